/*
 * Plays a module with the show's own sound start-up and sequencer on a machine attached to the
 * host layer. renderModule advances an offline machine in steps and passes its output to a sink,
 * while playModule lets a real-time machine run behind an audio clock. The sound code works on the
 * attached machine and on global state, so attaching comes before startModule, stopMusic before
 * the song is freed, and detaching before the machine is destroyed.
 */
#include "app/xm/module_render.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "app/window/audio_clock.h"
#include "app/terminal/interruption.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "pc/offline_machine.h"
#include "pc/realtime_machine.h"
#include "sound/gus_device.h"

namespace app {
namespace {

pc::MachineConfig cardConfig(uint32_t cardMemoryKb) {
    pc::MachineConfig config;
    config.cardMemoryKb = cardMemoryKb;
    config.environment["ULTRASND"] = "220,1,1,5,5";
    return config;
}

// The subsystems' start-up, the device, the module and the music, on the
// attached machine.
bool startModule(std::span<const uint8_t> image, std::unique_ptr<Song>& song, ModuleRenderReport& report,
                 std::string& error) {
    runSubsystemStartup();
    initSound();
    // The report below reads gusState and gusDevice, so a start-up that settled on another device
    // counts as a failure.
    if (soundDriver.currentDevice != &gusDevice) {
        error = "the sound card did not answer";
        return false;
    }
    if (!loadModuleImage(image, song)) {
        error = "not an XM module the player reads";
        return false;
    }
    if (!startMusic(*song)) {
        error = song->numChannels > MaxChannels ? "the player takes at most 32 channels" : "the music did not start";
        return false;
    }
    // The device refuses a sample that does not fit above the ones before it.
    report = {};
    report.rateHz = gusState.mixRate;
    uint32_t top = 0;
    for (uint32_t number = 1; number <= song->numInstruments && number <= MaxInstruments; ++number) {
        const Instrument* instrument = song->instruments[number].get();
        if (instrument == nullptr) continue;
        for (uint32_t s = 0; s < instrument->sampleCount && s < MaxInstrumentSamples; ++s) {
            const Sample* sample = instrument->samples[s].get();
            if (sample == nullptr || sample->length == 0) continue;
            ++report.samplesOffered;
            // The counts are worked out from the lengths, in instrument order. A refused sample
            // leaves top where it was, so a later, shorter one is tested against the same free
            // space.
            if (sampleFitsOnCard(sample->length, top, gusDevice.memorySize)) {
                top += sample->length;
            } else {
                ++report.samplesRefused;
            }
        }
    }
    return true;
}

// Passes on at most `limit` frames.
class LimitedSink : public pc::AudioSink {
public:
    LimitedSink(pc::AudioSink& sink, uint64_t limit) : sink_(sink), left_(limit) {}
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        // With 100 frames left, a block of 4096 passes 100 and later blocks pass none. The minimum
        // is never above frames, so the cast loses nothing.
        size_t passed = size_t(std::min<uint64_t>(frames, left_));
        if (passed > 0) sink_.audio(stereo, passed, rateHz);
        left_ -= passed;
    }
    bool full() const { return left_ == 0; }

private:
    pc::AudioSink& sink_;
    uint64_t left_;
};

}  // namespace

bool renderModule(std::span<const uint8_t> image, double seconds, uint32_t cardMemoryKb, pc::AudioSink& sink,
                  ModuleRenderReport& report, std::string& error) {
    pc::OfflineMachine machine(cardConfig(cardMemoryKb));
    host::attachMachine(&machine);
    std::unique_ptr<Song> song;
    bool started = startModule(image, song, report, error);
    if (started) {
        // What the card played before the music (the silent reset) is not wanted.
        machine.flushAudio();
        LimitedSink limited(sink, uint64_t(std::llround(seconds * report.rateHz)));
        machine.setAudioSink(&limited);
        const uint64_t step = pc::PitClockHz / 10;
        // Each step is a tenth of a second of machine time; what the last one yields beyond the
        // limit is cut by the sink. An interrupt ends the loop early, and the function still
        // returns true.
        while (!limited.full() && !interruptRequested()) {
            machine.advance(machine.now() + step);
            machine.flushAudio();
        }
        // The machine outlives limited, which dies with this block, so it must let go of the sink
        // first.
        machine.setAudioSink(nullptr);
        stopMusic();
    }
    host::attachMachine(nullptr);
    return started;
}

bool playModule(std::span<const uint8_t> image, double seconds, uint32_t cardMemoryKb, const std::atomic<bool>& stop,
                const std::function<void(const ModuleRenderReport&)>& started, ModuleRenderReport& report,
                std::string& error, bool acceptDiskDriver) {
    pc::RealtimeMachine machine(cardConfig(cardMemoryKb));
    host::attachMachine(&machine);
    bool played = false;
    {
        AudioClock clock(machine);
        if (!clock.open(acceptDiskDriver)) {
            error = "no audio output device";
        } else {
            std::unique_ptr<Song> song;
            played = startModule(image, song, report, error);
            if (played) {
                if (started) started(report);
                // Taken after the callback returns, so time spent there does not shorten the
                // music. The end is in machine clock ticks, and stop is polled between sleeps of
                // 20 ms.
                const uint64_t end = machine.now() + uint64_t(std::llround(seconds * double(pc::PitClockHz)));
                while (!stop.load() && machine.now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                stopMusic();
            }
            clock.close();
        }
    }
    host::attachMachine(nullptr);
    return played;
}

}  // namespace app
