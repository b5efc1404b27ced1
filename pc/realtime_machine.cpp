#include "pc/realtime_machine.h"

#include <ctime>

namespace pc {

RealtimeMachine::RealtimeMachine(const MachineConfig& config)
    : Machine(config), start_(std::chrono::steady_clock::now()) {}

RealtimeMachine::~RealtimeMachine() { stopTimerThread(); }

uint64_t RealtimeMachine::wallClocks() const {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return uint64_t(ns) * PitClockHz / 1000000000ull;
}

void RealtimeMachine::lockShared() {
    const std::thread::id self = std::this_thread::get_id();
    if (gateOwner_.load(std::memory_order_relaxed) != self) {
        gate_.lock();
        gateOwner_.store(self, std::memory_order_relaxed);
    }
    ++gateDepth_;
}

void RealtimeMachine::unlockShared() {
    if (--gateDepth_ > 0) return;
    gateOwner_.store(std::thread::id(), std::memory_order_relaxed);
    gate_.unlock();
}

void RealtimeMachine::cli() {
    // The flag's gate is taken once however often cli runs before sti.
    lockShared();
    if (cliHoldsGate_) {
        unlockShared();
    } else {
        cliHoldsGate_ = true;
    }
    Machine::cli();
}

void RealtimeMachine::sti() {
    Machine::sti();
    if (gateOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id() && cliHoldsGate_) {
        cliHoldsGate_ = false;
        unlockShared();
    }
}

void RealtimeMachine::runClock(uint64_t clocks) {
    lockShared();
    advanceTo(now() + clocks);
    // The card's output up to the new time, not only up to the last
    // interrupt: the audio callback then runs the machine just as far as the
    // device needs, whatever the timer's period, which keeps latency low.
    renderCardTo(now());
    unlockShared();
}

void RealtimeMachine::startTimerThread() {
    if (timerRunning_.exchange(true)) return;
    timerThread_ = std::thread([this] {
        while (timerRunning_.load()) {
            uint64_t target = wallClocks();
            lockShared();
            if (target > now()) advanceTo(target);
            unlockShared();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
}

void RealtimeMachine::stopTimerThread() {
    if (!timerRunning_.exchange(false)) return;
    if (timerThread_.joinable()) timerThread_.join();
}

void RealtimeMachine::frameCompleted() {
    // Hold the frame rate: the copy returns at the next boundary of the wall
    // clock, where the finished frame is shown.
    uint64_t fps = config_.framesPerSecond;
    uint64_t index = wallClocks() * fps / PitClockHz + 1;
    uint64_t boundary = index * PitClockHz / fps;
    auto due = start_ + std::chrono::nanoseconds(boundary * 1000000000ull / PitClockHz);
    std::this_thread::sleep_until(due);
    frameIndex_ = index;
    if (frameSink_) frameSink_->frame(index, svga_.memory.data(), dac_.colors.data(), svga_.graphics);
}

host::TimeOfDay RealtimeMachine::timeOfDay() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec), uint8_t(ms / 10)};
}

}  // namespace pc
