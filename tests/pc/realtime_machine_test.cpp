#include "pc/realtime_machine.h"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
