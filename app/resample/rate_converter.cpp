#include "app/resample/rate_converter.h"

#include <soxr.h>

#include <algorithm>

#include "pc/gf1.h"

namespace app {
namespace {

constexpr size_t HeldBlockFrames = 4096;

soxr_t createResampler(uint32_t outputRateHz) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // rounded: the same frames give the same bytes
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // Small transform blocks keep what waits in the filter to a few
    // milliseconds, which the real-time path needs.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 10;
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(pc::Gf1ClockHz, outputRateHz, 2, &error, &io, &quality, &runtime);
    return error ? nullptr : resampler;
}

}  // namespace

RateConverter::RateConverter(uint32_t outputRateHz)
    : outputRateHz_(std::clamp<uint32_t>(outputRateHz, 8000, 384000)), resampler_(createResampler(outputRateHz_)) {
    held_.reserve(2 * HeldBlockFrames);
}

RateConverter::~RateConverter() {
    if (resampler_) soxr_delete(resampler_);
}

void RateConverter::push(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    if (rateHz == 0 || !resampler_) return;
    if (rateHz != rateHz_) {
        // The new rate's first frame starts on the next tick of the card clock.
        rateHz_ = rateHz;
        holdPhase_ = 0;
    }
    // Frame k spans the ticks from k * clock / rate to (k + 1) * clock / rate:
    // `whole` of them, or one more when the owed phase passes the rate. The
    // phase stays below the rate, so one comparison replaces the division.
    const uint64_t whole = pc::Gf1ClockHz / rateHz, part = pc::Gf1ClockHz % rateHz;
    for (size_t i = 0; i < frames; ++i) {
        holdPhase_ += part;
        const bool extra = holdPhase_ >= rateHz;
        if (extra) holdPhase_ -= rateHz;
        const size_t copies = size_t(whole) + (extra ? 1 : 0);
        const size_t at = held_.size();
        held_.resize(at + 2 * copies);
        int16_t* out = held_.data() + at;
        for (size_t c = 0; c < copies; ++c) {
            out[2 * c] = stereo[2 * i];
            out[2 * c + 1] = stereo[2 * i + 1];
        }
        if (held_.size() >= 2 * HeldBlockFrames) convertHeld();
    }
    convertHeld();
}

void RateConverter::convertHeld() {
    size_t frames = held_.size() / 2;
    size_t used = 0;
    while (used < frames) {
        size_t room = (frames - used) * outputRateHz_ / pc::Gf1ClockHz + 64;
        size_t start = output_.size();
        output_.resize(start + 2 * room);
        size_t consumed = 0, produced = 0;
        soxr_process(resampler_, held_.data() + 2 * used, frames - used, &consumed, output_.data() + start, room,
                     &produced);
        output_.resize(start + 2 * produced);
        used += consumed;
        if (consumed == 0 && produced == 0) break;
    }
    held_.clear();
}

void RateConverter::finish() {
    if (!resampler_) return;
    convertHeld();
    for (;;) {
        const size_t room = 1024;
        size_t start = output_.size();
        output_.resize(start + 2 * room);
        size_t produced = 0;
        soxr_process(resampler_, nullptr, 0, nullptr, output_.data() + start, room, &produced);
        output_.resize(start + 2 * produced);
        if (produced == 0) break;
    }
    soxr_clear(resampler_);
    rateHz_ = 0;
    holdPhase_ = 0;
}

size_t RateConverter::pull(int16_t* stereo, size_t frames) {
    size_t count = std::min(frames, available());
    std::copy_n(output_.begin() + std::ptrdiff_t(taken_), 2 * count, stereo);
    taken_ += 2 * count;
    if (taken_ == output_.size()) {
        output_.clear();
        taken_ = 0;
    } else if (taken_ > 2 * HeldBlockFrames && taken_ > output_.size() / 2) {
        output_.erase(output_.begin(), output_.begin() + std::ptrdiff_t(taken_));
        taken_ = 0;
    }
    return count;
}

double RateConverter::delayFrames() const { return resampler_ ? soxr_delay(resampler_) : 0.0; }

}  // namespace app
