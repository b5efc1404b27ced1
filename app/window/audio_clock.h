// The real-time machine's clock when an audio device is open: the audio
// callback runs the machine forward until it has produced the card samples
// the device asks for, so timer interrupts land at their exact samples.
// The card's output goes to the device through the rate converter that every
// output shares.
//
// It also tells the machine time of the sound being heard. Each callback
// notes when the device asked and which machine time its first frame
// belongs to; that frame is heard after the device's latency, and time runs
// on from there at the wall clock's pace. SDL reports only its buffer: a
// sound server (PulseAudio, PipeWire) asks for a buffer when its queue runs
// low and plays it next, a driver on the card (ALSA) plays the buffer it
// holds first. What SDL cannot report is the latency behind that: the sound
// server's own buffering, the card's FIFO, a wireless headset.
// ZARVE_AUDIO_LATENCY_MS adds a known figure for those to the estimate.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/resample/rate_converter.h"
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

    // The machine time of the sound being heard now; false before the
    // device has asked for sound.
    bool heardClocks(uint64_t& clocks);
    // The latency assumed between a callback and the sound of its first frame.
    double latencyMs() const { return latencySeconds_ * 1000.0; }
    uint32_t requestedBufferFrames() const { return RequestedBufferFrames; }
    // ZARVE_AUDIO_LATENCY_MS: milliseconds 0..1000 added to the estimate;
    // anything else is reported on `warning` and means 0.
    static double extraLatencyFromEnvironment(std::string& warning);

    static constexpr uint32_t RequestedBufferFrames = 512;

private:
    static void callback(void* user, Uint8* stream, int length);
    void fill(Uint8* stream, int length);

    pc::RealtimeMachine& machine_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_{};
    std::unique_ptr<RateConverter> converter_;
    uint32_t cardRate_ = 0;     // the card's rate in the last block
    std::mutex converterLock_;  // the card renders from both threads
    std::atomic<uint64_t> underruns_{0};
    // The last callback: when it came and the machine time of its first frame.
    std::mutex heardLock_;
    bool heardKnown_ = false;
    std::chrono::steady_clock::time_point callbackTime_;
    uint64_t callbackClocks_ = 0;
    double latencySeconds_ = 0;
};

}  // namespace app
