// The real-time machine's clock when an audio device is open. A feeder
// thread runs the machine forward while the sound waiting for the device is
// shorter than the machine's lead, so timer interrupts land at their exact
// samples and the machine's pace is the device's. The device's callback only
// copies converted sound out of the queue: neither drawing nor the gate
// between the machine's threads can hold it up. A callback that finds the
// queue short plays silence for the rest and counts an underrun: a stretch
// of silence the card did not make.
//
// The lead and the device buffer are sized for a loaded machine (a thread
// may wait tens of milliseconds for a core). That costs no sync: finished
// frames wait until their sound is heard.
//
// It also tells the machine time of the sound being heard. Each callback
// notes when the device asked and which machine time its first frame
// belongs to; that frame is heard after the device's latency, and time runs
// on from there at the wall clock's pace. SDL reports only its buffer: a
// sound server (PulseAudio, PipeWire) asks for a buffer when its queue runs
// low and plays it after what its sink still holds, a driver on the card
// (ALSA) plays the buffer it holds first. What SDL cannot report is the
// latency behind that: the card's FIFO, a wireless headset.
// ZARVE_AUDIO_LATENCY_MS adds a known figure for those to the estimate.
//
// Pausing stops the feeder (so machine time stands) and fades the device
// stream out over a few milliseconds; resuming fades the waiting sound back
// in. Only the device stream is faded: the card's output is untouched.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // The device went away (unplugged, the sound server ended). SDL goes on
    // asking for sound at the device's pace, so the clock keeps running.
    bool deviceLost() const { return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
    uint32_t deviceRateHz() const { return uint32_t(obtained_.freq); }
    uint32_t bufferFrames() const { return obtained_.samples; }
    // Stretches of silence the device was given because the queue ran dry.
    uint64_t underruns() const { return underruns_.load(); }
    // Device frames converted or inside the converter, waiting for the next
    // callbacks: how far the machine runs ahead of the device's buffer.
    uint32_t queuedFrames();
    // The device frames the feeder keeps waiting beyond the device's buffer.
    uint32_t leadFrames() const { return leadFrames_; }

    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override;

    // The machine time of the sound being heard now; false before the
    // device has asked for sound. While paused, the time the sound stopped.
    bool heardClocks(uint64_t& clocks);
    // The latency assumed between a callback and the sound of its first frame.
    double latencyMs() const { return latencySeconds_ * 1000.0; }
    uint32_t requestedBufferFrames() const { return RequestedBufferFrames; }
    // ZARVE_AUDIO_LATENCY_MS: milliseconds 0..1000 added to the estimate;
    // anything else is reported on `warning` and means 0.
    static double extraLatencyFromEnvironment(std::string& warning);

    void setPaused(bool paused);
    bool paused() const { return paused_.load(); }
    // After a seek moved the machine: the waiting sound belongs to the old
    // course and goes; the stream fades in from the machine's present time.
    void restart();
    // Paused: waits (at most a few buffers) until the callback has faded the
    // stream out, so that what follows starts from silence, not from the
    // middle of a wave.
    void waitUntilSilent();

    // About 46 ms at 44.1 kHz: a loaded machine's scheduler can keep that.
    static constexpr uint32_t RequestedBufferFrames = 2048;
    // The machine's lead beyond the device's buffer.
    static constexpr double LeadSeconds = 0.040;
    // The fade at a pause and a resume.
    static constexpr double RampSeconds = 0.005;

private:
    static void callback(void* user, Uint8* stream, int length);
    void fill(Uint8* stream, int length);
    void feed();
    // Where the device's stream is, extrapolated from the last callback
    // with the wall clock, `delaySeconds` ago.
    bool deviceClocks(double delaySeconds, uint64_t& clocks);

    pc::RealtimeMachine& machine_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_{};
    uint32_t leadFrames_ = 0;
    std::unique_ptr<RateConverter> converter_;
    uint32_t cardRate_ = 0;          // the card's rate in the last block
    uint64_t madeClocks_ = 0;        // machine time at the end of the last block
    std::mutex converterLock_;       // the card renders from both of the machine's threads
    std::condition_variable taken_;  // the callback took sound: the feeder may run
    std::thread feeder_;
    std::atomic<bool> feeding_{false};
    std::atomic<uint64_t> underruns_{0};
    bool starved_ = false;  // the last callback ran dry (callback thread only)
    // Pause: asked by the window, applied by the callback at its next buffer.
    std::atomic<bool> paused_{false};
    std::atomic<bool> silent_{true};      // the stream is faded out (written by the callback)
    std::atomic<bool> restarted_{false};  // the next buffer fades in
    // The last callback: when it came and the machine time of its first frame.
    std::mutex heardLock_;
    bool heardKnown_ = false;
    bool heardStands_ = false;  // paused and faded out: heard time stands at callbackClocks_
    std::chrono::steady_clock::time_point callbackTime_;
    uint64_t callbackClocks_ = 0;
    double latencySeconds_ = 0;
    std::vector<int16_t> scratch_;
};

}  // namespace app
