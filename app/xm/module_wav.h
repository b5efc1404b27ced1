// The WAV file of a module rendered on the card: the card's output at its
// own mix rate, or converted to a host rate (44.1 or 48 kHz), written
// beside its name and put in place when complete, or in place on a FIFO or
// device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/files/output_file.h"
#include "app/files/wav_writer.h"
#include "app/resample/rate_converter.h"
#include "pc/machine.h"

namespace app {

class ModuleWavSink : public pc::AudioSink {
public:
    // The status for an output path that can be no output.
    static constexpr int BadOutputStatus = 2;

    // rateHz 0 keeps the card's rate (the first sound's).
    explicit ModuleWavSink(uint32_t rateHz);
    // Opened before the render. A path that cannot be an output is refused
    // (BadOutputStatus), and so is the module itself (through any name: it
    // would be replaced by its own recording); one that cannot be written
    // fails (1).
    int open(const std::string& path, const std::string& modulePath, std::string& error);
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override;
    // The converter's last frames, then the file closed and put in place;
    // without any sound an empty WAV at `cardRateHz` (or the chosen rate).
    bool finish(uint32_t cardRateHz, std::string& error);

private:
    void write(const int16_t* stereo, size_t frames, uint32_t rateHz);
    void drain();

    uint32_t rateHz_;
    std::unique_ptr<RateConverter> converter_;
    std::array<int16_t, 2 * 4096> converted_{};
    OutputFile file_;
    WavWriter wav_;
    std::string error_;  // the first failure, kept for finish
};

}  // namespace app
