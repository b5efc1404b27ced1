// Where the browser machine's frames and sound go. Playing, frames wait in a
// short queue until the audio clock reaches their boundary (the machine runs
// a little ahead of what is heard) and the card's output is handed to the
// page as planar float samples at the page's audio rate. Checking, frames
// and sound feed the frame checks only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/checks/frame_checks.h"
#include "app/picture/dac_colours.h"
#include "app/picture/rgba_frame.h"
#include "pc/offline_machine.h"

namespace web {

constexpr size_t ScreenPixels = app::FramePixels;

class PageOutput : public pc::FrameSink, public pc::AudioSink {
public:
    // `checks` null: playing, with sound at `audioRateHz`.
    PageOutput(pc::OfflineMachine& machine, std::unique_ptr<app::FrameChecks> checks, uint32_t audioRateHz);

    void frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) override;
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override;

    // The oldest queued frame whose boundary is at or before `time`, as RGBA;
    // null when no frame is due. One call shows one frame, so that a page
    // clock landing on two boundaries at once still shows both in turn; a due
    // frame more than `lateLimit` behind `time` is dropped when a newer one
    // is due too.
    const uint8_t* takeDueFrame(uint64_t time, uint64_t lateLimit);
    // Shows the newest frame and drops the rest (the show has ended).
    const uint8_t* takeLastFrame();
    // Of the frame last taken: graphics on, and its DemoClock value.
    bool lastGraphics() const { return lastGraphics_; }
    int32_t lastClock() const { return lastClock_; }
    uint64_t lastTime() const { return lastTime_; }  // its frame boundary, in machine time
    // What `describe` said of the show as that frame was made (the inspector's facts).
    const std::string& lastFacts() const { return lastFacts_; }
    void setDescriber(std::function<std::string()> describe) { describe_ = std::move(describe); }
    size_t queuedFrames() const { return count_; }
    // Graphics frames made but never handed to the page (late or crowded out).
    uint64_t droppedFrames() const { return dropped_; }

    // Sound produced since the last clearAudio.
    size_t audioFrames() const { return left_.size(); }
    const float* audioLeft() const { return left_.data(); }
    const float* audioRight() const { return right_.data(); }
    void clearAudio();

    app::FrameChecks* checks() { return checks_.get(); }

    // A seek begins: queued frames and sound are dropped, and until it ends
    // only frames of `tick` or later are taken (the seek's last steps draw
    // the frame of its target) and no sound. Checking, the same holds for
    // the whole run before `tick` (a check that starts there).
    void beginSeek(int32_t tick);
    void endSeek();

private:
    struct Slot {
        uint64_t time = 0;
        int32_t clock = 0;
        bool graphics = false;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> dac;
        std::string facts;
    };
    static constexpr size_t QueueSlots = 32;

    void dropOldest();
    const uint8_t* takeOldest();

    pc::OfflineMachine& machine_;
    std::unique_ptr<app::FrameChecks> checks_;
    uint32_t audioRate_;
    std::vector<Slot> slots_;
    size_t head_ = 0, count_ = 0;
    uint64_t dropped_ = 0;
    int32_t startTick_ = 0;
    bool seeking_ = false;
    app::RgbaFrame picture_;  // the frame last taken, as RGBA
    bool lastGraphics_ = false;
    int32_t lastClock_ = 0;
    uint64_t lastTime_ = 0;
    std::string lastFacts_;
    std::function<std::string()> describe_;
    std::vector<float> left_, right_;
    // Linear resampling when the card's rate is not the page's.
    double position_ = 0;  // output time in input frames after `previous_`
    float previous_[2] = {0, 0};
};

}  // namespace web
