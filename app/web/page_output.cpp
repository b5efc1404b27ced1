#include "app/web/page_output.h"

#include <cstring>

#include "demo/demo_clock.h"

namespace web {

PageOutput::PageOutput(pc::OfflineMachine& machine, std::unique_ptr<app::FrameChecks> checks, uint32_t audioRateHz)
    : machine_(machine), checks_(std::move(checks)), audioRate_(audioRateHz) {
    if (checks_) return;
    slots_.resize(QueueSlots);
    for (Slot& slot : slots_) {
        slot.pixels.resize(ScreenPixels);
        slot.dac.resize(app::DacBytes);
    }
}

void PageOutput::frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) {
    int32_t clock = readDemoClock();
    if (clock < startTick_) return;
    if (checks_) {
        checks_->frame(index, clock, pixels, dac, graphics, graphics && machine_.framesPresented() > 0);
        return;
    }
    // The machine runs no further ahead than the queue holds; should the page
    // fall behind anyway, the oldest frame makes room.
    if (count_ == slots_.size()) dropOldest();
    Slot& slot = slots_[(head_ + count_) % slots_.size()];
    slot.time = machine_.now();
    slot.clock = clock;
    slot.graphics = graphics;
    if (describe_) slot.facts = describe_();
    if (graphics) {
        std::memcpy(slot.pixels.data(), pixels, ScreenPixels);
        std::memcpy(slot.dac.data(), dac, app::DacBytes);
    }
    ++count_;
}

void PageOutput::dropOldest() {
    if (slots_[head_].graphics) ++dropped_;
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

const uint8_t* PageOutput::takeDueFrame(uint64_t time, uint64_t lateLimit) {
    while (count_ > 1 && slots_[(head_ + 1) % slots_.size()].time <= time && slots_[head_].time + lateLimit < time)
        dropOldest();
    if (count_ == 0 || slots_[head_].time > time) return nullptr;
    return takeOldest();
}

const uint8_t* PageOutput::takeLastFrame() {
    if (count_ == 0) return nullptr;
    while (count_ > 1) dropOldest();
    return takeOldest();
}

const uint8_t* PageOutput::takeOldest() {
    Slot* due = &slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    lastGraphics_ = due->graphics;
    lastClock_ = due->clock;
    lastTime_ = due->time;
    lastFacts_.swap(due->facts);
    // The text screen is not drawn on the canvas: the page shows the console text over it.
    const uint32_t* words = due->graphics ? picture_.show(due->pixels.data(), due->dac.data()) : picture_.showBlack();
    return reinterpret_cast<const uint8_t*>(words);
}

void PageOutput::beginSeek(int32_t tick) {
    seeking_ = true;
    startTick_ = tick;
    head_ = count_ = 0;
    clearAudio();
    position_ = 0;
    previous_[0] = previous_[1] = 0;
}

void PageOutput::endSeek() {
    seeking_ = false;
    if (!checks_) startTick_ = 0;
}

void PageOutput::audio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    // Checking, the sound counts from the first card frame delivered once the
    // clock has reached the start, as the capture counts it; playing, from
    // the end of the seek, where the page's sound clock starts again.
    if (checks_ ? readDemoClock() < startTick_ : seeking_) return;
    if (checks_) {
        checks_->sound(stereo, frames);
        return;
    }
    constexpr float Scale = 1.0f / 32768.0f;
    if (rateHz == audioRate_) {
        for (size_t i = 0; i < frames; ++i) {
            left_.push_back(float(stereo[2 * i]) * Scale);
            right_.push_back(float(stereo[2 * i + 1]) * Scale);
        }
        if (frames > 0) {
            previous_[0] = left_.back();
            previous_[1] = right_.back();
            position_ = 0;
        }
        return;
    }
    double step = double(rateHz) / audioRate_;
    for (size_t i = 0; i < frames; ++i) {
        float next[2] = {float(stereo[2 * i]) * Scale, float(stereo[2 * i + 1]) * Scale};
        for (; position_ < 1.0; position_ += step) {
            float t = float(position_);
            left_.push_back(previous_[0] + (next[0] - previous_[0]) * t);
            right_.push_back(previous_[1] + (next[1] - previous_[1]) * t);
        }
        position_ -= 1.0;
        previous_[0] = next[0];
        previous_[1] = next[1];
    }
}

void PageOutput::clearAudio() {
    left_.clear();
    right_.clear();
}

}  // namespace web
