// Loads arbitrary bytes as a module and, when the loader accepts them, plays
// a few thousand player ticks on a device that keeps its voices sounding, so
// that effects, envelopes and fades all run. Every read of the image and
// every table index of the player is under the sanitizers here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "music/voice_channels.h"
#include "pc/offline_machine.h"
#include "sound/sound_driver.h"
#include "sound/timer_service.h"

namespace {

pc::OfflineMachine* machine = nullptr;  // for the progress marks on the console

bool yes() { return true; }
bool acceptSample(DeviceSample& sample) {
    // Reading the whole sample catches a length beyond its data.
    volatile int8_t sum = 0;
    for (uint32_t i = 0; i < sample.length; ++i) sum = static_cast<int8_t>(sum + sample.data.at(i));
    return true;
}
bool reserved(uint32_t) { return true; }
bool startPlayback(TimerRoutine) {
    soundDriver.tickCallPeriod = PlayerCallPeriod;
    return true;
}
bool stopPlayback(TimerRoutine) { return true; }
// Takes every request but keeps the voices sounding, and reads what a card
// would read from each voice.
void updateVoices() {
    for (VoiceChannel& voice : *soundDriver.voiceTable) {
        if ((voice.flags & StartVoice) && voice.sample != nullptr && voice.sample->length > 0) {
            volatile int8_t first = voice.sample->data.at(0);
            (void)first;
        }
        voice.flags &= Sounding;
    }
}

constexpr DeviceOps FuzzDeviceOps{yes,      yes,           acceptSample, reserved,
                                  reserved, startPlayback, stopPlayback, updateVoices};
SoundDevice fuzzDevice;

constexpr int TimerCalls = 6000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::MachineConfig config;
    config.cardMemoryKb = 0;
    machine = new pc::OfflineMachine(config);
    host::attachMachine(machine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetTimerService(timerService);
    resetSoundDriver(soundDriver);
    resetMusicPlayer(musicPlayer);
    registerModuleLoaders();
    fuzzDevice = SoundDevice{};
    fuzzDevice.ops = &FuzzDeviceOps;
    fuzzDevice.present = 1;
    fuzzDevice.maxVoices = 32;
    addSoundDevice(soundDriver, fuzzDevice);
    initSound();

    std::unique_ptr<Song> song;
    if (!loadModuleImage(std::span<const uint8_t>(data, size), song)) return 0;
    if (startMusic(*song)) {
        for (int call = 0; call < TimerCalls; ++call) playerTimerRoutine();
        stopMusic();
    }
    return 0;
}
