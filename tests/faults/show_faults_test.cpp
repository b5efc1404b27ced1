// The whole show on the offline machine under each fault a user can meet:
// ULTRASND missing, empty, malformed or naming a port without a card, a card
// with little memory, a module the player refuses or the loader cannot read.
// Each case checks what the console shows, which device plays, whether the
// card is heard, and that the machine is left as the show found it: timer
// vector and rate restored, no lock left, interrupts enabled, text mode.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "pc/gf1.h"
#include "sound/gus_device.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "tests/support/offline_fixture.h"

namespace {

// Keeps the loudest sample the card sent.
struct PeakSink : pc::AudioSink {
    int peak = 0;
    size_t frames = 0;
    void audio(const int16_t* stereo, size_t count, uint32_t) override {
        for (size_t i = 0; i < count * 2; ++i) peak = std::max(peak, std::abs(int(stereo[i])));
        frames += count;
    }
};

enum class Plays { Card, Silent };

// The opening bars peak near 5000. A card that was reset but plays nothing
// gives at most the short step of its stopped voices through the line
// output's high-pass, a few hundred.
constexpr int HeardLevel = 2000;
constexpr int IdleLevel = 500;

struct FaultCase {
    const char* name;
    const char* ultrasnd;  // nullptr: not in the environment
    uint32_t cardMemoryKb;
    bool failureLine;
    Plays plays;
};

class ShowFaultsTest : public OfflineFixture {
protected:
    void TearDown() override {
        registerModuleLoaders();
        OfflineFixture::TearDown();
    }

    void attachWith(const char* ultrasnd, uint32_t cardMemoryKb) {
        pc::MachineConfig config;
        config.cardMemoryKb = cardMemoryKb;
        if (ultrasnd) config.environment["ULTRASND"] = ultrasnd;
        attach(config);
        machine->setAudioSink(&sink);
        bios = host::getInterruptVector(8);
    }

    // Runs the show with Esc held from `tick` on; `prepare` runs between the
    // subsystems' start-up and the main flow.
    int runUntil(int32_t tick, void (*prepare)() = nullptr) {
        machine->setKeyboardPoll([tick](pc::Keyboard& keyboard) {
            if (readDemoClock() >= tick) keyboard.scanCode = 0x01;
        });
        runSubsystemStartup();
        if (prepare) prepare();
        int status = runShow();
        machine->flushAudio();
        return status;
    }

    std::string console() const {
        const auto& bytes = machine->consoleBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string line(std::string_view text) { return std::string(text) + "\r\n"; }
    static std::string credits() { return line(CreditLine1) + line(CreditLine2); }
    // The console of a show that ran: optional failure line, banner, one
    // mark per sample, credits.
    void expectShowConsole(bool failureLine) const {
        std::string text = console();
        std::string head = (failureLine ? line(GusFailureLine) : "") + line(BannerText);
        ASSERT_TRUE(text.starts_with(head)) << text;
        ASSERT_TRUE(text.ends_with(credits())) << text;
        std::string marks = text.substr(head.size(), text.size() - head.size() - credits().size());
        EXPECT_EQ(marks.find_first_not_of(char(ProgressMark)), std::string::npos) << text;
    }
    // What every way out of the show must leave behind.
    void expectMachineRestored() const {
        EXPECT_EQ(host::getInterruptVector(8).handler, bios.handler);
        EXPECT_EQ(host::getInterruptVector(8).selector, bios.selector);
        EXPECT_TRUE(machine->locks().empty());
        EXPECT_EQ(machine->pit().reload, 65536u);
        EXPECT_TRUE(machine->interruptFlag());
        EXPECT_FALSE(timerService.installed);
        EXPECT_FALSE(machine->graphicsMode());
        EXPECT_FALSE(musicPlayer.musicPlaying);
        EXPECT_FALSE(soundDriver.soundPlaying);
    }

    PeakSink sink;
    host::InterruptVector bios{};
};

TEST_F(ShowFaultsTest, SettingsAndCardsGiveTheirDeviceAndConsole) {
    const FaultCase cases[] = {
        {"ULTRASND missing, card fitted", nullptr, 1024, true, Plays::Silent},
        {"ULTRASND empty", "", 1024, true, Plays::Silent},
        {"port in hex letters", "2A0,1,1,5,5", 1024, true, Plays::Silent},
        {"four numbers", "220,1,1,5", 1024, true, Plays::Silent},
        {"words", "SET ULTRASND", 1024, true, Plays::Silent},
        {"only separators", " , ,", 1024, true, Plays::Silent},
        {"no card at the port", "240,1,1,5,5", 1024, false, Plays::Silent},
        {"no card fitted", "220,1,1,5,5", 0, false, Plays::Silent},
        {"dollar and spaces", "$220 1 1 5 5", 1024, false, Plays::Card},
        {"256 KB card", "220,1,1,5,5", 256, false, Plays::Card},
        {"1 MB card", "220,1,1,5,5", 1024, false, Plays::Card},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        attachWith(c.ultrasnd, c.cardMemoryKb);
        EXPECT_EQ(runUntil(120), 0);
        expectShowConsole(c.failureLine);
        EXPECT_GE(readDemoClock(), 120);
        // The silent device is always last in the list; the card is first
        // whenever its settings were read, whether or not it answers.
        ASSERT_GE(soundDriver.deviceCount, 1u);
        EXPECT_EQ(soundDriver.deviceList[soundDriver.deviceCount - 1], &silentDevice);
        EXPECT_EQ(soundDriver.deviceCount, c.failureLine ? 1u : 2u);
        EXPECT_EQ(soundDriver.currentDevice, c.plays == Plays::Card ? &gusDevice : &silentDevice);
        // The player runs on either device: the song advances.
        EXPECT_GT(musicPlayer.playerTicks, 100u);
        if (c.plays == Plays::Card) {
            EXPECT_EQ(gusDevice.memorySize, c.cardMemoryKb * 1024);
            EXPECT_GT(sink.peak, HeardLevel);
        } else {
            EXPECT_EQ(sink.peak, 0);
        }
        EXPECT_GT(sink.frames, 0u);
        expectMachineRestored();
    }
}

// A copy of the XM reader whose last step hands the player something the
// built-in module never is.
ModuleLoader hookedLoader;

void installHookedLoader(void (*finish)(ModuleLoader&)) {
    hookedLoader = ModuleLoader{};
    hookedLoader.begin = xmLoader.begin;
    hookedLoader.detect = xmLoader.detect;
    hookedLoader.readHeader = xmLoader.readHeader;
    hookedLoader.readPatterns = xmLoader.readPatterns;
    hookedLoader.readInstruments = xmLoader.readInstruments;
    hookedLoader.finish = finish;
    moduleLoaders = ModuleLoaderList{};
    moduleLoaders.loaders[moduleLoaders.count++] = &hookedLoader;
}

int countSamples(const Song& song) {
    int count = 0;
    for (uint32_t i = 1; i <= song.numInstruments; ++i)
        for (uint32_t s = 0; s < song.instruments[i]->sampleCount; ++s)
            if (song.instruments[i]->samples[s]->length > 0) ++count;
    return count;
}

TEST_F(ShowFaultsTest, SamplesThatDoNotFitTheCardAreRefusedAndTheRestPlay) {
    attachWith("220,1,1,5,5", 256);
    // The first sample grows to 300,000 frames: more than the card holds.
    EXPECT_EQ(runUntil(150,
                       [] {
                           installHookedLoader([](ModuleLoader& loader) {
                               Sample& big = *loader.song->instruments[1]->samples[0];
                               big.data.resize(300000);
                               for (size_t i = 0; i < big.data.size(); ++i) big.data[i] = int8_t((i * 7) & 0x3F);
                               big.length = uint32_t(big.data.size());
                               big.loopStart = 0;
                               big.loopEnd = big.length;
                           });
                       }),
              0);
    expectShowConsole(false);
    ASSERT_NE(song, nullptr);
    std::string text = console();
    EXPECT_EQ(std::count(text.begin(), text.end(), char(ProgressMark)), countSamples(*song));
    EXPECT_EQ(soundDriver.currentDevice, &gusDevice);
    // Everything but the big sample is on the card, packed from address 0
    // in upload order; the big one never got an address.
    const int8_t* card = pc::gf1Memory(*machine->card());
    uint32_t top = 0;
    for (uint32_t i = 2; i <= song->numInstruments; ++i) {
        for (uint32_t s = 0; s < song->instruments[i]->sampleCount; ++s) {
            const Sample& sample = *song->instruments[i]->samples[s];
            if (sample.length == 0) continue;
            EXPECT_EQ(sample.deviceAddress, top) << "instrument " << i;
            // The memory test at shut-down rewrites one byte per 256 KB bank.
            for (uint32_t k = 0; k < sample.length; ++k) {
                if ((top + k) % 0x40000 == 0) continue;
                ASSERT_EQ(card[top + k], sample.data[k]) << "instrument " << i;
            }
            top += sample.length;
        }
    }
    EXPECT_GT(top, 0u);
    EXPECT_LE(top + 1, 256u * 1024);
    EXPECT_EQ(song->instruments[1]->samples[0]->deviceAddress, 0u);
    EXPECT_GT(sink.peak, HeardLevel);
    expectMachineRestored();
}

TEST_F(ShowFaultsTest, ModuleOverThirtyTwoChannelsRunsTheShowSilent) {
    attachWith("220,1,1,5,5", 1024);
    EXPECT_EQ(runUntil(150, [] { installHookedLoader([](ModuleLoader& loader) { loader.song->numChannels = 33; }); }),
              0);
    // The player refuses before it uploads anything: no marks, no sound,
    // and the show's own clock still runs to its end.
    EXPECT_EQ(console(), line(BannerText) + credits());
    EXPECT_GE(readDemoClock(), 150);
    EXPECT_EQ(musicPlayer.playerTicks, 0u);
    EXPECT_LT(sink.peak, IdleLevel);
    expectMachineRestored();
}

TEST_F(ShowFaultsTest, ModuleThatFailsToLoadEndsTheProgramAfterTheBanner) {
    struct LoadCase {
        const char* name;
        void (*prepare)();
    };
    const LoadCase cases[] = {
        {"no reader registered", [] { moduleLoaders = ModuleLoaderList{}; }},
        {"the reader refuses the image",
         [] {
             installHookedLoader(nullptr);
             hookedLoader.detect = [](ModuleLoader&) { return false; };
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        attachWith(nullptr, 1024);
        EXPECT_EQ(runUntil(10, c.prepare), 0);
        EXPECT_EQ(console(), line(GusFailureLine) + line(BannerText));
        EXPECT_EQ(machine->svga().mode, 0x03);
        EXPECT_EQ(machine->framesPresented(), 0u) << "nothing was drawn";
        expectMachineRestored();
        registerModuleLoaders();
    }
}

}  // namespace
