// The one rate converter between the card and everything that plays or
// stores its sound at a host rate: the WAV, the MP4's sound and the audio
// device. The card's frames arrive at its mix rate (617400 Hz / active
// voices), which changes when a driver sets the voice count; the converter
// holds each frame for its time on the card's 617400 Hz clock and resamples
// that held signal with libsoxr to one fixed output rate. So a change of the
// card's rate joins in time, with no gap, no repeat and no click, and the
// output's first frame is the card's first (no leading delay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace app {

class RateConverter {
public:
    // Output rates from 8 kHz to 384 kHz (others are brought into that range).
    explicit RateConverter(uint32_t outputRateHz);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Stereo frames (left, right interleaved) at `rateHz`, which may differ
    // from the last block's. Frames at rate 0 carry no time and are dropped.
    void push(const int16_t* stereo, size_t frames, uint32_t rateHz);
    // End of the input: the filter's last frames come out; later pushes
    // start a new stream.
    void finish();
    // Converted frames waiting to be pulled.
    size_t available() const { return (output_.size() - taken_) / 2; }
    // Moves up to `frames` converted frames into `stereo`; returns how many.
    size_t pull(int16_t* stereo, size_t frames);
    // Output frames still inside the filter: how far the output lags the input.
    double delayFrames() const;
    uint32_t outputRateHz() const { return outputRateHz_; }

private:
    void convertHeld();

    uint32_t outputRateHz_;
    soxr* resampler_ = nullptr;
    uint32_t rateHz_ = 0;          // the rate of the last block
    uint64_t holdPhase_ = 0;       // card clock ticks owed to the frames so far, times the rate
    std::vector<int16_t> held_;    // frames repeated on the card clock, not yet converted
    std::vector<int16_t> output_;  // converted frames from `taken_` on
    size_t taken_ = 0;
};

}  // namespace app
