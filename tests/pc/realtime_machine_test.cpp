#include "pc/realtime_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"

namespace {

TEST(RealtimeMachineTest, TimerThreadKeepsTheShowsClockAtFiftyTicksASecond) {
    pc::MachineConfig config;
    config.environment["ULTRASND"] = "220,1,1,5,5";
    pc::RealtimeMachine machine(config);
    machine.setKeyboardPoll([](pc::Keyboard& keyboard) {
        if (readDemoClock() >= 25) keyboard.scanCode = 0x01;
    });
    host::InterruptVector bios = machine.getVector(8);
    host::attachMachine(&machine);
    resetFrameBuffers();
    machine.startTimerThread();
    auto start = std::chrono::steady_clock::now();
    runSubsystemStartup();
    int status = runShow();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    machine.stopTimerThread();
    host::attachMachine(nullptr);

    EXPECT_EQ(status, 0);
    EXPECT_GE(readDemoClock(), 25);
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 3.0);
    // The frame rate holds at 50: about one frame per tick.
    EXPECT_NEAR(double(machine.framesPresented()), 26.0, 6.0);
    EXPECT_TRUE(machine.locks().empty());
    EXPECT_EQ(machine.getVector(8).handler, bios.handler);
}

// A slow frame rate holds too: waiting long for a boundary is not a stall.
TEST(RealtimeMachineTest, TwoFramesASecondHoldOnTheTimerThread) {
    pc::MachineConfig config;
    config.environment["ULTRASND"] = "220,1,1,5,5";
    config.framesPerSecond = 2;
    pc::RealtimeMachine machine(config);
    machine.setKeyboardPoll([](pc::Keyboard& keyboard) {
        if (readDemoClock() >= 100) keyboard.scanCode = 0x01;
    });
    struct Count : pc::FrameSink {
        void frame(uint64_t, const uint8_t*, const uint8_t*, bool) override { ++shown; }
        int shown = 0;
    } sink;
    machine.setFrameSink(&sink);
    host::attachMachine(&machine);
    resetFrameBuffers();
    machine.startTimerThread();
    runSubsystemStartup();
    EXPECT_EQ(runShow(), 0);
    machine.presentWaitingFrames();
    machine.stopTimerThread();
    host::attachMachine(nullptr);
    // Two seconds of show at two frames a second.
    EXPECT_NEAR(double(machine.framesPresented()), 5.0, 1.5);
    EXPECT_EQ(sink.shown, int(machine.framesPresented()));
}

}  // namespace

namespace {

// A sound device 60 ms behind the machine: each finished frame must wait
// until the sound of the time it was drawn from is heard, and no longer.
TEST(RealtimeMachineTest, FramesWaitForTheSoundOfTheirTime) {
    pc::MachineConfig config;
    config.cardMemoryKb = 0;
    pc::RealtimeMachine machine(config);
    const uint64_t latency = 60 * pc::PitClockHz / 1000;
    machine.setHeardClock([&machine, latency](uint64_t& clocks) {
        clocks = machine.now() > latency ? machine.now() - latency : 0;
        return true;
    });
    struct Shown : pc::FrameSink {
        explicit Shown(pc::RealtimeMachine& m) : machine(m) {}
        void frame(uint64_t, const uint8_t* pixels, const uint8_t*, bool) override {
            shownAt.push_back(machine.now());
            firstPixel.push_back(pixels[0]);
        }
        pc::RealtimeMachine& machine;
        std::vector<uint64_t> shownAt;
        std::vector<uint8_t> firstPixel;
    } sink(machine);
    machine.setFrameSink(&sink);
    machine.vbeSetMode(0x100);
    host::attachMachine(&machine);
    machine.startTimerThread();
    std::vector<uint8_t> window(65536);
    auto draw = [&](uint8_t value) {
        std::fill(window.begin(), window.end(), value);
        for (uint16_t bank = 0; bank < 4; ++bank) {
            machine.vbeSetWindowPosition(0, bank);
            machine.copyToConventional(0xA000, 0, window.data(), bank == 3 ? 59392 : 65536);
        }
    };
    draw(0);  // the first frame is drawn from the machine's start
    std::vector<uint64_t> drawnFrom;
    for (uint8_t frame = 1; frame <= 10; ++frame) {
        drawnFrom.push_back(machine.now());
        draw(frame);
    }
    machine.presentWaitingFrames(1000);
    machine.stopTimerThread();
    host::attachMachine(nullptr);

    ASSERT_EQ(sink.shownAt.size(), drawnFrom.size() + 1);
    sink.shownAt.erase(sink.shownAt.begin());
    sink.firstPixel.erase(sink.firstPixel.begin());
    std::vector<int64_t> lateness;
    for (size_t i = 0; i < drawnFrom.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.firstPixel[i], i + 1);  // each frame as it was drawn
        // Shown once its time was heard (the window may start a little
        // before, by how long showing takes).
        EXPECT_GE(sink.shownAt[i] + pc::PitClockHz / 500, drawnFrom[i] + latency);
        lateness.push_back(int64_t(sink.shownAt[i]) - int64_t(drawnFrom[i] + latency));
    }
    // And not held back longer: a busy machine may delay one or two.
    std::nth_element(lateness.begin(), lateness.begin() + 5, lateness.end());
    EXPECT_LT(lateness[5], int64_t(pc::PitClockHz / 100)) << "median lateness in PIT clocks";
    pc::RealtimeMachine::PresentationStats stats = machine.presentationStats();
    EXPECT_EQ(stats.shown, drawnFrom.size() + 1);
    EXPECT_EQ(stats.dropped, 0u);
}

}  // namespace
