// The real-time machine's audio clock feeding a device: SDL's disk driver
// stands in for one, taking a buffer about every buffer's length.
#include "app/window/audio_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "demo/program_flow.h"
#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "sound/sound_driver.h"

namespace {

// A real-time machine whose audio clock plays into SDL's disk driver, the
// show's sound started and its music playing. Each test's stream goes to a
// file named after the test.
class AudioClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::string(ZARVE_BINARY_DIR) + "/audio-clock-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        pc::MachineConfig config;
        config.environment["ULTRASND"] = "220,1,1,5,5";
        machine = std::make_unique<pc::RealtimeMachine>(config);
        host::attachMachine(machine.get());
        clock = std::make_unique<app::AudioClock>(*machine);
        const bool opened = clock->open(true);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        if (!opened) {
            host::attachMachine(nullptr);
            GTEST_SKIP() << "SDL's disk audio driver is not available";
        }
        runSubsystemStartup();
        ASSERT_TRUE(initSound());
        ASSERT_TRUE(loadModule(song));
        ASSERT_TRUE(startMusic(*song));
    }

    // What the device was given, as bytes; the file is removed.
    std::vector<char> deviceBytes() const {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(file.c_str());
        return bytes;
    }

    std::string file;
    std::unique_ptr<pc::RealtimeMachine> machine;
    std::unique_ptr<app::AudioClock> clock;
    std::unique_ptr<Song> song;
};

TEST_F(AudioClockTest, TheShowsMusicReachesTheDeviceWithoutUnderrunOrLag) {
    uint64_t startClocks = machine->now();
    auto start = std::chrono::steady_clock::now();
    uint32_t mostQueued = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        mostQueued = std::max(mostQueued, clock->queuedFrames());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    double machineSeconds = double(machine->now() - startClocks) / pc::PitClockHz;
    stopMusic();
    uint32_t rate = clock->deviceRateHz();
    uint32_t buffer = clock->bufferFrames();
    uint64_t underruns = clock->underruns();
    clock->close();
    host::attachMachine(nullptr);

    EXPECT_EQ(underruns, 0u);
    // The machine runs ahead of what the device has taken by its buffer and
    // what waits in the converter: one buffer and the lead, no further.
    double aheadSeconds = double(mostQueued + buffer) / rate;
    EXPECT_LT(aheadSeconds, 2.0 * buffer / rate + app::AudioClock::LeadSeconds + 0.010)
        << mostQueued << " frames queued, buffer " << buffer;
    EXPECT_NEAR(machineSeconds, 1.0, 0.3) << "machine time follows the device";
    // What the device got is the music.
    const std::vector<char> bytes = deviceBytes();
    ASSERT_GT(bytes.size(), size_t(rate));
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t sample = int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    EXPECT_GT(peak, 1000);
}

// Paused, the clock and the sound heard stand; the device stream fades out
// into silence and, resumed, fades back in from where it stopped.
TEST_F(AudioClockTest, APauseStopsTheClockAndFadesTheDeviceStream) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    clock->setPaused(true);
    machine->setPaused(true);
    // Two device buffers for the fade to be played.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const uint64_t stood = machine->now();
    uint64_t heardBefore = 0, heardAfter = 0;
    ASSERT_TRUE(clock->heardClocks(heardBefore));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(clock->heardClocks(heardAfter));
    EXPECT_EQ(machine->now(), stood);
    EXPECT_EQ(heardAfter, heardBefore);
    machine->setPaused(false);
    clock->setPaused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GT(machine->now(), stood);
    stopMusic();
    const uint64_t underruns = clock->underruns();
    clock->close();
    host::attachMachine(nullptr);
    EXPECT_EQ(underruns, 0u) << "a pause is not an underrun";

    const std::vector<char> bytes = deviceBytes();
    std::vector<int> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    // The longest run of silence is the pause.
    size_t bestStart = 0, bestLength = 0;
    for (size_t i = 0; i < left.size();) {
        size_t j = i;
        while (j < left.size() && left[j] == 0) ++j;
        if (j - i > bestLength) bestStart = i, bestLength = j - i;
        i = j + 1;
    }
    const size_t rate = 44100;
    ASSERT_GT(bestLength, rate / 5) << "no pause in the device stream";
    ASSERT_GT(bestStart, rate / 10);
    ASSERT_LT(bestStart + bestLength + rate / 10, left.size());
    // Music on either side, and no step into or out of the silence: the
    // last and first few milliseconds are faded.
    auto peak = [&](size_t from, size_t to) {
        int most = 0;
        for (size_t i = from; i < to; ++i) most = std::max(most, std::abs(left[i]));
        return most;
    };
    const size_t end = bestStart + bestLength;
    EXPECT_GT(peak(bestStart - rate / 10, bestStart), 1000);
    EXPECT_GT(peak(end, end + rate / 10), 1000);
    EXPECT_LT(peak(bestStart - 20, bestStart), peak(bestStart - rate / 10, bestStart) / 10);
    EXPECT_LT(peak(end, end + 20), peak(end, end + rate / 10) / 10);
}

}  // namespace
