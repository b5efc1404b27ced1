// The real-time machine's clock when an audio device is open: the audio
// callback runs the machine forward until it has produced the card samples
// the device asks for, so timer interrupts land at their exact samples.
// The card's output goes to the device through the rate converter that every
// output shares.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/common/rate_converter.h"
#include "pc/realtime_machine.h"

namespace app {

class AudioClock : public pc::AudioSink {
public:
    explicit AudioClock(pc::RealtimeMachine& machine) : machine_(machine) {}
    ~AudioClock() override { close(); }

    // Opens the default audio device and starts the clock. False when there
    // is no usable device; SDL's dummy driver does not keep real time and
    // counts as none, nor does its disk driver unless `acceptDiskDriver`
    // (tests: it writes the sound to a file at about the device's pace).
    bool open(bool acceptDiskDriver = false);
    void close();
    bool isOpen() const { return device_ != 0; }
    uint32_t deviceRateHz() const { return uint32_t(obtained_.freq); }
    uint32_t bufferFrames() const { return obtained_.samples; }
    uint64_t underruns() const { return underruns_.load(); }
    // Device frames converted or inside the converter, waiting for the next
    // callbacks: how far the machine runs ahead of the device's buffer.
    uint32_t queuedFrames();

    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override;

private:
    static void callback(void* user, Uint8* stream, int length);
    void fill(Uint8* stream, int length);

    pc::RealtimeMachine& machine_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_{};
    std::unique_ptr<RateConverter> converter_;
    uint32_t cardRate_ = 0;  // the card's rate in the last block
    std::mutex converterLock_;  // the card renders from both threads
    std::atomic<uint64_t> underruns_{0};
};

}  // namespace app
