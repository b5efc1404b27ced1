// The single main flow: start-up, the frame loop and shut-down, in their
// fixed order. Every step is an operation of another module.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "music/module.h"

extern uint8_t escapePressed;
// The song that loadModule fills and startMusic plays.
extern std::unique_ptr<Song> song;

// Counted console texts.
extern const std::string_view BannerText;  // 25 bytes, the title spaced between dots
extern const std::string_view CreditLine1;
extern const std::string_view CreditLine2;

// What the frame loop carries between frames besides the show's records.
struct FrameLoop {
    bool pictureCurrent = true;  // the screen holds the last frame stepped (it was drawn)
    int32_t lastStepTicks = 0;   // clock ticks the last frame step took
};
extern FrameLoop frameLoop;

// The subsystems' one-time start-up steps, in their fixed order; runs before
// the banner.
void runSubsystemStartup();
void pollEscape();

// The show as a start, a step per frame and an end; runShow is the three in
// a row. A run can also start from a snapshot (demo/show_state.h) taken
// between two steps.
//
// Start-up through the start of the timeline (banner, sound, module, scene,
// choreography): the show is then before its first frame. False when the
// module does not load; the show then ends at once (exit code 0, no credits).
bool startShow();
// One frame: the palette, the motion, the scene, the overlays, the copy to
// the screen, the keyboard. With `draw` false nothing is drawn and no pixel
// copied, while every port access, and so the machine's course, stays the
// same, and what carries to the next frame still advances: for fast-forward.
// True while the show goes on (no Esc, the clock before the end).
bool stepShow(bool draw = true);
// How far the clock may get in the next step, with room to spare: a frame
// wanted at tick T is on the screen when the steps from T - stepReach() on
// are drawn.
int32_t stepReach();
// Shut-down: the music stops, text mode, the credits.
void endShow();
// The program entry: start-up, frame loop, shut-down. Returns the exit code.
int runShow();
