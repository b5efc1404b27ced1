// The show's sound and music steps: device list and selection, the built-in
// module, one progress mark per uploaded sample under the banner, the music
// running from the clock's tick 0 and stopped at the end.
#include <string>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "sound/gus_device.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "tests/support/offline_fixture.h"

namespace {

class MusicStartupTest : public OfflineFixture {
protected:
    std::string console() const {
        const auto& bytes = machine->consoleBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    // Runs the show with Esc held from `tick` on.
    int runUntil(int32_t tick) {
        machine->setKeyboardPoll([tick](pc::Keyboard& keyboard) {
            if (readDemoClock() >= tick) keyboard.scanCode = 0x01;
        });
        runSubsystemStartup();
        return runShow();
    }
    static std::string marksFor(const Song& song) {
        std::string marks;
        for (uint32_t i = 1; i <= song.numInstruments; ++i) {
            for (uint32_t s = 0; s < song.instruments[i]->sampleCount; ++s) {
                if (song.instruments[i]->samples[s]->length > 0) marks += static_cast<char>(ProgressMark);
            }
        }
        return marks;
    }
    std::string banner() const { return std::string(BannerText) + "\r\n"; }
    std::string credits() const { return std::string(CreditLine1) + "\r\n" + std::string(CreditLine2) + "\r\n"; }
};

TEST_F(MusicStartupTest, WithoutACardTheSilentDevicePlaysFromTickZero) {
    pc::MachineConfig config;
    config.cardMemoryKb = 0;
    attach(config);
    EXPECT_EQ(runUntil(100), 0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(console(), std::string(GusFailureLine) + "\r\n" + banner() + marksFor(*song) + credits());
    EXPECT_EQ(soundDriver.deviceCount, 1u);
    EXPECT_EQ(soundDriver.currentDevice, &silentDevice);
    EXPECT_FALSE(musicPlayer.musicPlaying);
    EXPECT_FALSE(soundDriver.soundPlaying);
    // Player ticks come at 2 x bpm / 5 a second, clock ticks at 50: between
    // 32 and 255 bpm the ratio lies in 0.256..2.04.
    int32_t clock = readDemoClock();
    EXPECT_GE(musicPlayer.playerTicks, uint32_t(clock * 0.256) - 2);
    EXPECT_LE(musicPlayer.playerTicks, uint32_t(clock * 2.04) + 2);
}

TEST_F(MusicStartupTest, WithACardTheCardIsTriedFirst) {
    EXPECT_EQ(runUntil(20), 0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(console(), banner() + marksFor(*song) + credits());
    EXPECT_EQ(soundDriver.deviceCount, 2u);
    EXPECT_EQ(soundDriver.deviceList[0], &gusDevice);
    EXPECT_EQ(soundDriver.deviceList[1], &silentDevice);
    EXPECT_EQ(soundDriver.currentDevice, &gusDevice);
    EXPECT_GT(musicPlayer.playerTicks, 0u);
}

TEST_F(MusicStartupTest, ShowEndsAfterTheBannerWhenTheModuleDoesNotLoad) {
    runSubsystemStartup();
    moduleLoaders = ModuleLoaderList{};  // no reader: loadModule fails
    EXPECT_EQ(runShow(), 0);
    EXPECT_EQ(console(), banner());
    EXPECT_FALSE(machine->graphicsMode());
    EXPECT_FALSE(timerService.installed);
    registerModuleLoaders();
}

}  // namespace
