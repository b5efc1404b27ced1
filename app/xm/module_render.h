// A module played by the show's own player on the GUS device and the card
// model, outside the show: offline into a sink, or in real time through the
// audio device. zarve-xm and the benchmarks use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pc/machine.h"

namespace app {

struct ModuleRenderReport {
    uint32_t rateHz = 0;          // the card's rate while the music played
    uint32_t samplesOffered = 0;  // samples of non-zero length
    uint32_t samplesRefused = 0;  // those that did not fit into card memory
};

// Plays `image` for `seconds` on the offline machine with `cardMemoryKb` of
// card memory and hands the card's output, from the start of the music on,
// to `sink` at the card's rate. False with a one-line error when the module
// is not accepted or the music does not start.
bool renderModule(std::span<const uint8_t> image, double seconds, uint32_t cardMemoryKb, pc::AudioSink& sink,
                  ModuleRenderReport& report, std::string& error);

// Plays `image` in real time through the default audio device for `seconds`
// of machine time or until `stop` is set; `started` is called once the music
// runs. False with a one-line error when the module is not accepted, the
// music does not start or there is no audio device (SDL's disk driver
// counts as one only with `acceptDiskDriver`, for tests).
bool playModule(std::span<const uint8_t> image, double seconds, uint32_t cardMemoryKb, const std::atomic<bool>& stop,
                const std::function<void(const ModuleRenderReport&)>& started, ModuleRenderReport& report,
                std::string& error, bool acceptDiskDriver = false);

}  // namespace app
