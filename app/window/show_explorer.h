// The show in the window as a run of frame steps, with what the window adds
// between two steps: Space pauses and resumes (the picture holds, the sound
// fades out and back in), Left/Right seek 5 s, Page Up/Page Down 30 s, Home
// goes to the start, comma and period step a frame back and on while
// paused, I shows the inspector. After a seek or on pause a timeline shows
// for 2 s. None of it draws into the show's frame or changes its course:
// a seek goes on from where the show is, or from the nearest snapshot when
// that is nearer, and runs the frames between without drawing them, so what
// follows equals the straight run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/window/audio_clock.h"
#include "app/window/sdl_display.h"
#include "demo/show_state.h"
#include "pc/realtime_machine.h"

namespace app {

// The inspector's lines for the show as it is now: tick and time, stage,
// caption, the song's order, pattern and row, each channel's note,
// instrument and volume, and the card's running voices. Reads the player
// and the card: call with the clock standing or holding the machine's gate.
std::vector<std::string> inspectorLines(pc::RealtimeMachine& machine);
// "1:05.20  TICK 3260  STAGE 3" and the caption showing, if any (the same
// reading of the show as the inspector's).
std::string timelineCaption(int32_t tick);
// The nine flashes' ticks, from the show's records.
std::vector<int32_t> flashTicks();

class ShowExplorer {
public:
    // `audio` and `display` may be null (no sound device, no window);
    // `sink` is the window's frame sink. `stopRequested` tells that the
    // show is to end (Ctrl-C, the window closed): a pause then lets go.
    ShowExplorer(pc::RealtimeMachine& machine, AudioClock* audio, SdlDisplay* display, pc::FrameSink* sink,
                 std::function<bool()> stopRequested);
    // The show from its start to its credits (start-up already run); the
    // exit code as runShow gives it.
    int run();

    // The controls as the keys give them, between two steps.
    void control(WindowControl control);
    void togglePause();
    // Puts the show at `tick` (cut to the show's span): the frame of that
    // moment on the screen, the sound from there. False when the show ended
    // on the way.
    bool seekTo(int32_t tick);
    // Comma: the frame before the one shown at `tick` (the first of its
    // moment).
    void stepBack(int32_t tick);
    bool paused() const { return paused_; }
    // Keeps a snapshot now and then (after each step; run does it).
    void keepSnapshot();
    // The tick of the frame on the screen.
    int32_t shownTick() const { return machine_.lastShownTag(); }

private:
    // After each step: snapshots, keys, and while paused the wait.
    void betweenSteps();
    void serviceWindow();
    void hold();
    void release();
    void refreshOverlay();

    pc::RealtimeMachine& machine_;
    AudioClock* audio_;
    SdlDisplay* display_;
    pc::FrameSink* sink_;
    std::function<bool()> stopRequested_;
    SnapshotStore store_{250, ShowCourse::WallClock};
    bool paused_ = false;
    bool ended_ = false;  // a seek ran into the show's end
    bool inspector_ = false;
    std::chrono::steady_clock::time_point timelineUntil_{};
    std::vector<double> marks_;
};

}  // namespace app
