// Frame and sound checks of a run: for each chosen tick, the hash of the first
// show frame whose clock is at or after it, and one hash of the card's output
// from the start up to that last frame. Every build of the show prints the
// same lines for the same run, so a browser's run and a native one compare
// line by line:
//
//   frame TICK INDEX CLOCK HASH   the frame shown for TICK (INDEX: frame boundary, CLOCK: DemoClock)
//   frame TICK none               the show ended before reaching TICK
//   sound FRAMES HASH             the card's output up to the last of those frames
//
// Hashes are those of the digest (indices then DAC; little-endian samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/checks/show_digest.h"

namespace app {

class FrameChecks {
public:
    explicit FrameChecks(std::vector<int32_t> ticks);
    FrameChecks(const FrameChecks&) = delete;
    FrameChecks& operator=(const FrameChecks&) = delete;
    ~FrameChecks();

    // Every frame boundary; `showFrame` marks the show's own frames (graphics
    // on and at least one frame presented), the only ones a tick can choose.
    void frame(uint64_t index, int32_t clock, const uint8_t* pixels, const uint8_t* dac, bool graphics, bool showFrame);
    void sound(const int16_t* stereo, size_t frames);
    // The run ended: ticks it never reached are reported as such.
    void finish();

    // The next tick waiting for its frame; none once all have theirs.
    std::optional<int32_t> nextTick() const {
        return next_ < ticks_.size() ? std::optional<int32_t>(ticks_[next_]) : std::nullopt;
    }
    // True once every tick has its line and the sound line is written.
    bool done() const { return done_; }
    // The lines written so far, each ending with a newline.
    const std::string& text() const { return text_; }

private:
    void closeSound();

    std::vector<int32_t> ticks_;
    size_t next_ = 0;
    XXH3_state_t* sound_;
    uint64_t soundFrames_ = 0;
    std::string text_;
    bool done_ = false;
};

}  // namespace app
