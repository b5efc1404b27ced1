#include "pc/realtime_machine.h"

#include <algorithm>
#include <cmath>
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
    if (paused_.load()) {
        unlockShared();
        return;
    }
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
            // Sleeps until the next timer interrupt is due: from a quarter
            // of a millisecond (a frame boundary is then met that closely)
            // to two.
            uint64_t sleepClocks = 2 * PitClockHz / 1000;
            const uint64_t wall = wallClocks();
            lockShared();
            if (!paused_.load()) {
                const int64_t shifted = int64_t(wall) + clockOffset_.load();
                const uint64_t target = shifted > 0 ? uint64_t(shifted) : 0;
                if (target > now()) advanceTo(target);
                if (nextInterrupt_ > now()) sleepClocks = std::min(sleepClocks, nextInterrupt_ - now());
            }
            unlockShared();
            sleepClocks = std::max<uint64_t>(sleepClocks, PitClockHz / 4000);
            std::this_thread::sleep_for(std::chrono::nanoseconds(sleepClocks * 1000000000ull / PitClockHz));
        }
    });
}

void RealtimeMachine::setPaused(bool paused) {
    if (!paused) {
        clockOffset_.store(int64_t(now()) - int64_t(wallClocks()));
    }
    paused_.store(paused);
    // A clock thread inside its step finishes it before the gate is free.
    lockShared();
    unlockShared();
}

void RealtimeMachine::restartPresentation() {
    for (WaitingFrame& frame : waiting_) spare_.push_back(std::move(frame));
    waiting_.clear();
    lastHeard_ = now();
    drawnFrom_ = now();
    lastShownIndex_ = 0;
}

void RealtimeMachine::captureFrame(WaitingFrame& frame, uint64_t index) {
    frame.index = index;
    frame.drawnFrom = drawnFrom_;
    frame.pixels.assign(svga_.memory.begin(), svga_.memory.begin() + host::FramePixels);
    std::copy(dac_.colors.begin(), dac_.colors.end(), frame.dac.begin());
    frame.graphics = svga_.graphics;
    frame.tag = frameTag_ ? frameTag_() : 0;
}

void RealtimeMachine::presentNow() {
    if (!frameSink_) return;
    WaitingFrame frame;
    captureFrame(frame, frameIndex_);
    frameSink_->frame(frame.index, frame.pixels.data(), frame.dac.data(), frame.graphics);
    lastShownTag_ = frame.tag;
}

void RealtimeMachine::stopTimerThread() {
    if (!timerRunning_.exchange(false)) return;
    if (timerThread_.joinable()) timerThread_.join();
}

void RealtimeMachine::chargePortAccess() {
    if (!freeRunning_) return;
    lockShared();
    advanceTo(now() + 1);
    unlockShared();
}

uint64_t RealtimeMachine::retraceTime() {
    if (freeRunning_) return now();
    // The show reads the status port only to wait for the retrace to start:
    // it sleeps through most of that wait instead of spinning on the port,
    // and spins only for the last half millisecond.
    uint64_t clocks = wallClocks();
    if (inVerticalRetrace(inputStatus_, clocks)) return clocks;
    const uint64_t start = nextRetraceStart(inputStatus_, clocks);
    const uint64_t margin = PitClockHz / 2000;
    if (start > clocks + 2 * margin) {
        std::this_thread::sleep_for(std::chrono::nanoseconds((start - clocks - margin) * 1000000000ull / PitClockHz));
        clocks = wallClocks();
    }
    return clocks;
}

uint64_t RealtimeMachine::boundaryTime(uint64_t index) const { return index * PitClockHz / config_.framesPerSecond; }

uint64_t RealtimeMachine::heardNow() {
    uint64_t heard = now();
    if (heardClock_) {
        // Never ahead of what was made; while the device has not asked yet
        // (after a seek), the picture waits where it is.
        uint64_t clocks = 0;
        heard = heardClock_(clocks) ? std::min(clocks, heard) : std::min(lastHeard_, heard);
    }
    // Estimates from successive device buffers may step back a little.
    lastHeard_ = std::max(lastHeard_, heard);
    return lastHeard_;
}

void RealtimeMachine::show(WaitingFrame& frame, uint64_t heard) {
    auto before = std::chrono::steady_clock::now();
    frameSink_->frame(frame.index, frame.pixels.data(), frame.dac.data(), frame.graphics);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    presentClocks_ += (took * double(PitClockHz) - presentClocks_) / 8;
    // The frame is on screen once the window has shown it.
    heard = std::max(heard, heardNow());
    double offsetMs = (double(heard) - double(frame.drawnFrom)) * 1000.0 / double(PitClockHz);
    double frameMs = 1000.0 / double(config_.framesPerSecond);
    ++stats_.shown;
    if (offsetMs > frameMs / 2) ++stats_.late;
    if (lastShownIndex_ != 0 && frame.index > lastShownIndex_ + 1) stats_.repeated += frame.index - lastShownIndex_ - 1;
    lastShownIndex_ = frame.index;
    lastShownTag_ = frame.tag;
    offsetSumMs_ += offsetMs;
    if (std::fabs(offsetMs) > std::fabs(stats_.worstOffsetMs)) stats_.worstOffsetMs = offsetMs;
}

bool RealtimeMachine::presentDue() {
    // A frame is due once the sound of the machine time it was drawn from is
    // heard. Showing takes a while (the window's copy and present): start
    // that much before.
    uint64_t heard = heardNow();
    uint64_t due = heard + uint64_t(presentClocks_);
    size_t ready = 0;
    while (ready < waiting_.size() && waiting_[ready].drawnFrom <= due) ++ready;
    if (ready == 0) return false;
    // Only the newest due frame is worth showing; older ones are too late.
    stats_.dropped += ready - 1;
    show(waiting_[ready - 1], heard);
    for (size_t i = 0; i < ready; ++i) {
        spare_.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    return true;
}

void RealtimeMachine::frameCompleted() {
    // The boundary after the finished frame, on machine time as offline.
    uint64_t index = now() * config_.framesPerSecond / PitClockHz + 1;
    if (freeRunning_) {
        // Seeking or stepping: no clock runs, the frame goes out at once.
        lockShared();
        advanceTo(boundaryTime(index));
        unlockShared();
        frameIndex_ = index;
        presentNow();
        drawnFrom_ = now();
        return;
    }
    if (frameSink_) {
        WaitingFrame frame;
        if (!spare_.empty()) {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
        captureFrame(frame, index);
        waiting_.push_back(std::move(frame));
    }
    // Return at the boundary, showing waiting frames as they fall due. A
    // device that stops taking sound stops machine time: once it has stood
    // for a quarter of a second the oldest frame is shown anyway (so the
    // window's events are handled and Esc or closing it still end the show)
    // and the loop goes on with the clock standing. Paused, the clock stands
    // on purpose and the loop waits. Frames may wait for a quarter of a
    // second of sound: far more than any device's latency.
    const size_t mostWaiting = std::max<size_t>(8, config_.framesPerSecond / 4);
    const uint64_t boundary = boundaryTime(index);
    uint64_t seen = now();
    auto moved = std::chrono::steady_clock::now();
    auto idled = moved;
    for (;;) {
        const bool shown = frameSink_ && presentDue();
        if (now() >= boundary && waiting_.size() < mostWaiting) break;
        const auto wall = std::chrono::steady_clock::now();
        if (idle_ && !shown && wall - idled > std::chrono::milliseconds(10)) {
            idled = wall;
            idle_();
        }
        if (now() != seen || paused_.load()) {
            seen = now();
            moved = wall;
        } else if (wall - moved > std::chrono::milliseconds(250)) {
            if (!waiting_.empty()) {
                show(waiting_.front(), heardNow());
                spare_.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
            break;
        }
        // Sleeps until the boundary or the next waiting frame falls due,
        // whichever comes first (machine time runs at the wall clock's
        // pace): from a quarter of a millisecond to ten.
        uint64_t untilClocks = now() < boundary ? boundary - now() : PitClockHz / 100;
        if (!waiting_.empty()) {
            const uint64_t due = heardNow() + uint64_t(presentClocks_);
            const uint64_t next = waiting_.front().drawnFrom;
            untilClocks = std::min(untilClocks, next > due ? next - due : 0);
        }
        untilClocks = std::clamp<uint64_t>(untilClocks, PitClockHz / 4000, PitClockHz / 100);
        std::this_thread::sleep_for(std::chrono::nanoseconds(untilClocks * 1000000000ull / PitClockHz));
    }
    frameIndex_ = index;
    drawnFrom_ = now();
}

void RealtimeMachine::presentWaitingFrames(uint32_t limitMs) {
    if (!frameSink_) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!waiting_.empty() && std::chrono::steady_clock::now() < until) {
        if (!presentDue()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stats_.dropped += waiting_.size();
    waiting_.clear();
}

RealtimeMachine::PresentationStats RealtimeMachine::presentationStats() const {
    PresentationStats stats = stats_;
    if (stats.shown > 0) stats.meanOffsetMs = offsetSumMs_ / double(stats.shown);
    return stats;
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
