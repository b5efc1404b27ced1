#include "pc/realtime_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "tests/support/run_queue_wait.h"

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
// A loaded machine may hold the machine's threads back: the frame loop then
// looks too late and finds two frames due, of which it shows the newer. So
// each frame not shown, and each frame shown late, must be accounted for by
// the time the process's threads waited for a processor meanwhile; on a
// quiet machine that is none. A virtual machine's host may also take the
// processor away unseen by that count: a frame not shown is then accounted
// for by the loop's own looks at the clock, as they came late or found the
// clock jumped.
TEST(RealtimeMachineTest, FramesWaitForTheSoundOfTheirTime) {
    using Ms = std::chrono::duration<double, std::milli>;
    pc::MachineConfig config;
    config.cardMemoryKb = 0;
    pc::RealtimeMachine machine(config);
    const uint64_t latency = 60 * pc::PitClockHz / 1000;
    // Each look of the frame loop at the heard clock: when, and the machine
    // time then.
    struct Look {
        std::chrono::steady_clock::time_point wall;
        uint64_t machineTime;
    };
    std::vector<Look> looks;
    looks.reserve(1 << 16);
    machine.setHeardClock([&machine, &looks, latency](uint64_t& clocks) {
        if (looks.size() < looks.capacity()) looks.push_back({std::chrono::steady_clock::now(), machine.now()});
        clocks = machine.now() > latency ? machine.now() - latency : 0;
        return true;
    });
    struct Shown : pc::FrameSink {
        Shown(pc::RealtimeMachine& m, const std::vector<Look>& l) : machine(m), looks(l) {}
        void frame(uint64_t, const uint8_t* pixels, const uint8_t*, bool) override {
            const auto start = std::chrono::steady_clock::now();
            shownAt.push_back(machine.now());
            firstPixel.push_back(pixels[0]);
            waitedBefore.push_back(runQueueWait());
            looksBefore.push_back(looks.size());
            longestShow = std::max<Ms>(longestShow, std::chrono::steady_clock::now() - start);
        }
        pc::RealtimeMachine& machine;
        const std::vector<Look>& looks;
        std::vector<uint64_t> shownAt;
        std::vector<uint8_t> firstPixel;
        std::vector<std::chrono::nanoseconds> waitedBefore;  // the process's run-queue wait so far
        std::vector<size_t> looksBefore;                     // the loop's looks so far
        Ms longestShow{0};
    } sink(machine, looks);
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
    const std::chrono::nanoseconds waitedAtStart = runQueueWait();
    std::vector<uint64_t> drawnFrom = {0};  // the first frame is drawn from the machine's start
    draw(0);
    for (uint8_t frame = 1; frame <= 10; ++frame) {
        drawnFrom.push_back(machine.now());
        draw(frame);
    }
    machine.presentWaitingFrames(1000);
    machine.stopTimerThread();
    host::attachMachine(nullptr);

    auto clocksMs = [](int64_t clocks) { return double(clocks) * 1000.0 / double(pc::PitClockHz); };
    // How far the loop's looks from `first` to `last` show it held back: a
    // look more than the loop's longest sleep (10 ms) after the one before,
    // or a clock that moved more than the wall clock between them (its
    // thread held back, then catching up) beyond its 2 ms step.
    auto heldBack = [&](size_t first, size_t last) {
        Ms held{0};
        for (size_t j = std::max<size_t>(first, 1); j < last; ++j) {
            const Ms wall = looks[j].wall - looks[j - 1].wall;
            const Ms clock{clocksMs(int64_t(looks[j].machineTime - looks[j - 1].machineTime))};
            held += std::max(Ms{0}, wall - Ms{10}) + std::max(Ms{0}, clock - wall - Ms{2});
        }
        return held;
    };
    ASSERT_FALSE(sink.shownAt.empty());
    EXPECT_EQ(sink.firstPixel.back(), drawnFrom.size() - 1) << "the last frame is always shown";
    // The frame loop looks at least every 10 ms and a frame is the newest
    // due one for a frame's time (20 ms): passing over one takes a delay of
    // 10 ms or more.
    const Ms frameLooksApart{10};
    uint64_t notShown = 0;
    std::vector<double> lateness;
    for (size_t i = 0; i < sink.shownAt.size(); ++i) {
        SCOPED_TRACE(i);
        const int drawn = sink.firstPixel[i];  // each frame as it was drawn
        const int previous = i == 0 ? -1 : sink.firstPixel[i - 1];
        ASSERT_GT(drawn, previous) << "frames in the order they were drawn";
        const uint64_t passedOver = uint64_t(drawn - previous - 1);
        const Ms waited = sink.waitedBefore[i] - (i == 0 ? waitedAtStart : sink.waitedBefore[i - 1]);
        const Ms looksLate = heldBack(i == 0 ? 0 : sink.looksBefore[i - 1], sink.looksBefore[i]);
        EXPECT_GE(std::max(waited, looksLate), double(passedOver) * frameLooksApart)
            << passedOver << " frames not shown on a machine that held its threads back for " << waited.count()
            << " ms, and its looks at the clock for " << looksLate.count() << " ms";
        notShown += passedOver;
        // The first frame's time is heard from the start.
        if (drawn == 0) continue;
        // Shown once its time was heard: the window may start before by how
        // long showing takes, which the machine estimates from the showings
        // so far (and 2 ms of slack for its own timing of them).
        const int64_t late = int64_t(sink.shownAt[i]) - int64_t(drawnFrom[size_t(drawn)] + latency);
        EXPECT_GE(clocksMs(late) + 2.0 + sink.longestShow.count(), 0.0) << "shown before its sound was heard";
        lateness.push_back(clocksMs(late) - waited.count());
    }
    // And not held back longer than the machine's load explains: the timer
    // thread moves machine time at least every 2 ms, and the frame loop
    // wakes for the frame's time, so half a frame is ample.
    std::nth_element(lateness.begin(), lateness.begin() + lateness.size() / 2, lateness.end());
    EXPECT_LT(lateness[lateness.size() / 2], 10.0) << "median lateness in ms, less the threads' waits";
    pc::RealtimeMachine::PresentationStats stats = machine.presentationStats();
    EXPECT_EQ(stats.shown, sink.shownAt.size());
    EXPECT_EQ(stats.dropped, notShown);
}

}  // namespace
