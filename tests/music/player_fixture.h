// A player on a test device: the device records every updateVoices call and
// acknowledges nothing unless asked, so the flags a player tick raised stay
// visible; `Sounding` stays set so envelopes and fades keep running.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/module_loader.h"
#include "music/sequencer.h"
#include "music/voice_channels.h"
#include "music/xm_builder.h"
#include "pc/offline_machine.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"

namespace player_test {

inline int updateCalls = 0;
inline bool clearFlagsOnUpdate = false;

inline bool testTrue() { return true; }
inline bool testUpload(DeviceSample&) { return true; }
inline bool testReserved(uint32_t) { return true; }
inline bool testStart(TimerRoutine) {
    soundDriver.tickCallPeriod = PlayerCallPeriod;
    return true;
}
inline bool testStop(TimerRoutine) { return true; }
inline void testUpdate() {
    ++updateCalls;
    if (!clearFlagsOnUpdate) return;
    for (VoiceChannel& voice : *soundDriver.voiceTable) voice.flags &= Sounding;
}

inline constexpr DeviceOps TestDeviceOps{testTrue,     testTrue,  testUpload, testReserved,
                                         testReserved, testStart, testStop,   testUpdate};

// One instrument with one looping 8-bit sample of 64 frames.
inline XmInstrumentSpec simpleInstrument(uint8_t volume = 40, uint8_t panning = 128) {
    XmInstrumentSpec instrument;
    instrument.name = "test";
    XmSampleSpec sample;
    sample.name = "square";
    for (int i = 0; i < 8192; ++i) sample.frames.push_back(i % 32 < 16 ? 60 : -60);
    sample.loopStart = 0;
    sample.loopLength = 8192;
    sample.loopType = 1;
    sample.volume = volume;
    sample.panning = panning;
    instrument.samples.push_back(sample);
    return instrument;
}

// A module of `channels` channels, one instrument, and one pattern per entry
// of `rows`, played in order.
inline XmModuleSpec simpleModule(std::vector<uint16_t> rows, uint16_t channels = 1, uint16_t speed = 6) {
    XmModuleSpec layout;
    layout.name = "test";
    layout.channels = channels;
    layout.speed = speed;
    layout.tempo = 125;
    for (size_t i = 0; i < rows.size(); ++i) {
        layout.addPattern(rows[i]);
        layout.orders.push_back(static_cast<uint8_t>(i));
    }
    layout.instruments.push_back(simpleInstrument());
    return layout;
}

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        pc::MachineConfig config;
        config.cardMemoryKb = 0;
        machine = std::make_unique<pc::OfflineMachine>(config);
        host::attachMachine(machine.get());
        updateCalls = 0;
        clearFlagsOnUpdate = false;
        device = SoundDevice{};
        device.ops = &TestDeviceOps;
        device.name = "test";
        device.present = 1;
        device.maxVoices = 32;
        startPlayerAlone(device);
        initSound();
    }
    void TearDown() override {
        stopMusic();
        resetMusicPlayer(musicPlayer);
        host::attachMachine(nullptr);
    }

    bool load(const XmModuleSpec& layout) {
        std::vector<uint8_t> image = buildXmImage(layout);
        return loadModuleImage(image, song);
    }
    bool play(const XmModuleSpec& layout) { return load(layout) && startMusic(*song); }

    // Runs timer calls up to and including the next player tick.
    void tick() {
        uint32_t ticks = musicPlayer.playerTicks;
        while (musicPlayer.playerTicks == ticks) playerTimerRoutine();
    }
    // The next player tick and the apply call after it.
    void tickAndApply() {
        tick();
        applyChannelChanges(musicPlayer);
    }
    PlayerState& state() { return *musicPlayer.state; }
    ChannelState& channel(int c = 0) { return musicPlayer.state->channels[c]; }
    VoiceChannel& voice(int c = 0) { return (*soundDriver.voiceTable)[c]; }
    PlayerVoice& own(int c = 0) { return musicPlayer.voices[size_t(c)]; }

    std::unique_ptr<pc::OfflineMachine> machine;
    SoundDevice device;
    std::unique_ptr<Song> song;
};

}  // namespace player_test
