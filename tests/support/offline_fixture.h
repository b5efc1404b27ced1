// A fresh offline machine attached to host/ for the length of a test, with
// the show's global state put back to its start.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "demo/demo_clock.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "pc/offline_machine.h"
#include "sound/timer_service.h"

class OfflineFixture : public ::testing::Test {
protected:
    void SetUp() override { attach(standardConfig()); }

    // A fitted card at 220h and the environment that names it.
    static pc::MachineConfig standardConfig() {
        pc::MachineConfig config;
        config.environment["ULTRASND"] = "220,1,1,5,5";
        return config;
    }
    void TearDown() override { host::attachMachine(nullptr); }

    void attach(pc::MachineConfig config) {
        machine = std::make_unique<pc::OfflineMachine>(config);
        host::attachMachine(machine.get());
        resetTimerService(timerService);
        resetFrameBuffers();
        DemoClock.store(0);
    }

    std::unique_ptr<pc::OfflineMachine> machine;
};
