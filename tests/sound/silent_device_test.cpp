/*
 * Runs the sound driver and the music player against a device that makes no sound, on an offline
 * machine whose clock moves when a test advances it. The fixture registers that device with a
 * freshly reset driver, and the tests then go through initSound, channel allocation and startSound
 * in the order the driver expects. Playback is observed through a counting routine called from the
 * timer, and through the player's state once a module is loaded. Driver, device and player are
 * shared globals, so they are reset before each test.
 */
#include <gtest/gtest.h>

#include "music/module_loader.h"
#include "music/sequencer.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "tests/support/offline_fixture.h"

namespace {

int routineCalls = 0;
void countingRoutine() { ++routineCalls; }

class SilentDeviceTest : public OfflineFixture {
protected:
    void SetUp() override {
        pc::MachineConfig config;
        config.cardMemoryKb = 0;
        attach(config);
        // The driver must be reset before the device is added, since a reset also drops registered
        // devices.
        resetSoundDriver(soundDriver);
        resetSilentDevice(silentDevice);
        addSoundDevice(soundDriver, silentDevice);
        resetMusicPlayer(musicPlayer);
        registerModuleLoaders();
        routineCalls = 0;
    }
    void TearDown() override {
        // Music and sound stop while the machine still exists. stopSound just returns false when
        // nothing is playing, so tests that never start playback can pass through here too.
        stopMusic();
        stopSound();
        OfflineFixture::TearDown();
    }
};

TEST_F(SilentDeviceTest, DescriptorAndSelection) {
    EXPECT_EQ(silentDevice.name, "No Sound");
    EXPECT_EQ(silentDevice.present, 1);
    EXPECT_EQ(silentDevice.maxRate, 44100);
    EXPECT_EQ(silentDevice.maxVoices, 256);
    EXPECT_EQ(silentDevice.memorySize, 0u);
    EXPECT_EQ(soundDriver.deviceCount, 1u);
    EXPECT_TRUE(initSound());
    EXPECT_EQ(soundDriver.selectedDevice, 1);
    EXPECT_TRUE(soundDriver.soundReady);
    EXPECT_EQ(soundDriver.currentDevice, &silentDevice);
    EXPECT_TRUE(silentDevice.ops->reservedOp1(5));
    EXPECT_TRUE(silentDevice.ops->reservedOp2(5));
}

TEST_F(SilentDeviceTest, DriverWithoutDevicesStartsNothing) {
    resetSoundDriver(soundDriver);
    silentDevice.present = 0;
    EXPECT_FALSE(addSoundDevice(soundDriver, silentDevice));
    EXPECT_FALSE(initSound());
    EXPECT_EQ(soundDriver.selectedDevice, -1);
    EXPECT_FALSE(soundDriver.soundReady);
    Sample sample;
    EXPECT_FALSE(uploadSample(sample));
    EXPECT_FALSE(startSound(countingRoutine));
    EXPECT_FALSE(stopSound());
}

TEST_F(SilentDeviceTest, ChannelCountsAndTheVoiceTable) {
    initSound();
    EXPECT_FALSE(setChannelCount(33));
    EXPECT_TRUE(setChannelCount(32));
    EXPECT_EQ(soundDriver.channelCount, 32);
    EXPECT_FALSE(setChannelCount(40));
    EXPECT_EQ(soundDriver.channelCount, 32);

    ASSERT_TRUE(allocateChannels());
    // The pointer is kept to prove that the second call reuses the table, and the marker goes into
    // the last of the 32 records to prove that clearing reaches the end.
    VoiceTable* table = soundDriver.voiceTable;
    (*table)[31].flags = 0x55;
    ASSERT_TRUE(allocateChannels());
    EXPECT_EQ(soundDriver.voiceTable, table) << "allocated once, kept";
    EXPECT_EQ((*table)[31].flags, 0) << "zeroed on every allocation";
    ASSERT_TRUE(startSound(countingRoutine));
    EXPECT_FALSE(allocateChannels()) << "not while playing";
}

TEST_F(SilentDeviceTest, UpdateAcknowledgesEveryRecordInUseOrNot) {
    initSound();
    allocateChannels();
    setChannelCount(2);
    VoiceTable& table = *soundDriver.voiceTable;
    table[0].flags = 0x77;
    table[1].flags = 0x7F;
    table[31].flags = 0x7F;  // beyond the channels in use
    silentDevice.ops->updateVoices();
    EXPECT_EQ(table[0].flags, 0x00);
    EXPECT_EQ(table[1].flags, 0x00);
    EXPECT_EQ(table[31].flags, 0x00);
}

TEST_F(SilentDeviceTest, StartAndStopPlaybackThroughTheTimerService) {
    EXPECT_FALSE(stopSound()) << "nothing started";
    initSound();
    ASSERT_TRUE(startSound(countingRoutine));
    EXPECT_EQ(soundDriver.tickCallPeriod, 8522u);
    EXPECT_EQ(soundDriver.tickRoutine, countingRoutine);
    EXPECT_FALSE(startSound(countingRoutine)) << "already playing";
    machine->advance(machine->now() + pc::PitClockHz);
    // A period of 8522 input clocks gives 1193180 / 8522, about 140 calls a second. The tolerance
    // of one covers where the first and last interrupts fall.
    EXPECT_NEAR(routineCalls, 140, 1);
    EXPECT_TRUE(stopSound());
    EXPECT_FALSE(soundDriver.soundPlaying);
    int calls = routineCalls;
    // A tenth of a second would bring about 14 more calls if the routine were still registered.
    machine->advance(machine->now() + pc::PitClockHz / 10);
    EXPECT_EQ(routineCalls, calls);
    EXPECT_FALSE(stopSound());
}

TEST_F(SilentDeviceTest, BuiltInModulePlaysOnTheSilentDevice) {
    initSound();
    std::unique_ptr<Song> song;
    ASSERT_TRUE(loadModule(song));
    ASSERT_TRUE(startMusic(*song));
    // Loading writes one progress mark to the console per sample that has data, so empty samples
    // are left out of the expected count. Instruments are numbered from 1.
    int samples = 0;
    for (int i = 1; i <= song->numInstruments; ++i) {
        for (int s = 0; s < song->instruments[i]->sampleCount; ++s) {
            samples += song->instruments[i]->samples[s]->length > 0;
        }
    }
    std::vector<uint8_t> marks(samples, ProgressMark);
    EXPECT_EQ(machine->consoleBytes(), marks);
    // Ten seconds later the song has moved on by many rows.
    machine->advance(machine->now() + 10 * pc::PitClockHz);
    const PlayerState& state = *musicPlayer.state;
    // The row starts again when the song moves to the next order, so a low row alone does not mean
    // that the song stood still.
    EXPECT_TRUE(state.orderPosition > 0 || state.row > 8);
    EXPECT_TRUE(stopMusic());
}

}  // namespace
