// What an inspector or a timeline shows of the show: where it is now (tick,
// stage, caption, the song's position, each channel's note) and where its
// marks lie (the stages, captions and flashes). Read between two frame steps.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "demo/captions.h"
#include "demo/palette_effects.h"

constexpr int ShowTicksPerSecond = 50;

struct ChannelFacts {
    uint8_t note = 0;        // the channel's note, 1..96 (0: none yet, 97: key off)
    uint8_t instrument = 0;  // 1..128, 0: none yet
    int16_t volume = 0;      // 0..64
};

struct ShowFacts {
    int32_t tick = 0;
    double seconds = 0;  // tick / 50
    int stage = 0;       // the camera's stage 1..8, 0 between two
    // The caption showing: a title's or a scroll's text, empty when none.
    std::string_view caption;
    bool playing = false;  // the music: order, pattern and row below
    uint16_t order = 0;
    uint16_t pattern = 0;
    uint16_t row = 0;  // the row playing
    std::vector<ChannelFacts> channels;
};

// The facts of this moment.
ShowFacts currentShowFacts();

struct TimelineMark {
    int32_t start = 0;  // first tick
    int32_t end = 0;    // first tick after it
    std::string_view text;
};

struct ShowTimeline {
    int32_t endTick = 0;
    std::array<int32_t, 8> stageStarts{};  // stage s at index s - 1
    std::array<TimelineMark, FlashCount> flashes{};
    std::vector<TimelineMark> captions;  // titles and scrolls, by start
};

// The show's marks, the same in every run.
ShowTimeline showTimeline();
