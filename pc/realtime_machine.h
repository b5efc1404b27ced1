// The real-time machine: the show's main flow runs on the calling thread and
// a clock thread advances machine time with real time, delivering the timer
// interrupts. With an audio device open, the clock is the audio callback
// (runClock), which renders the card sample by sample and so keeps the
// music's timing sample-accurate; without one, startTimerThread runs the same
// job against the steady clock. State shared by the two threads is guarded by
// one interrupt gate: the interrupt runs holding it, cli takes it, sti
// releases it, and a main-flow access to a shared device takes it for that
// access.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "pc/machine.h"

namespace pc {

class RealtimeMachine : public Machine {
public:
    explicit RealtimeMachine(const MachineConfig& config);
    ~RealtimeMachine() override;

    // Advances machine time by `clocks` (the clock thread's step).
    void runClock(uint64_t clocks);
    // A thread that keeps machine time level with the steady clock.
    void startTimerThread();
    void stopTimerThread();
    // PIT input clocks since the machine was made, by the steady clock.
    uint64_t wallClocks() const;

    void cli() override;
    void sti() override;

protected:
    void frameCompleted() override;
    uint64_t retraceTime() override { return wallClocks(); }
    void lockShared() override;
    void unlockShared() override;
    host::TimeOfDay timeOfDay() override;

private:
    std::chrono::steady_clock::time_point start_;
    std::mutex gate_;
    // The thread holding the gate and how deep: only that thread reads or
    // writes the depth and the cli mark, so they need no lock of their own.
    std::atomic<std::thread::id> gateOwner_{};
    int gateDepth_ = 0;
    bool cliHoldsGate_ = false;  // a cli of the owner holds one level of the gate
    std::thread timerThread_;
    std::atomic<bool> timerRunning_{false};
};

}  // namespace pc
