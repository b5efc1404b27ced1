// The real-time machine: the show's main flow runs on the calling thread and
// a clock thread advances machine time with real time, delivering the timer
// interrupts. With an audio device open, the clock is the audio callback
// (runClock), which renders the card sample by sample and so keeps the
// music's timing sample-accurate; without one, startTimerThread runs the same
// job against the steady clock. State shared by the two threads is guarded by
// one interrupt gate: the interrupt runs holding it, cli takes it, sti
// releases it, and a main-flow access to a shared device takes it for that
// access.
//
// Picture and sound share one clock. The show's loop is paced on machine time
// exactly as offline: the copy that completes a frame returns once machine
// time reaches the next frame boundary. Machine time runs ahead of what is
// heard by the audio device's latency, so finished frames wait in a short
// queue and each is shown when the sound of the machine time it was drawn
// from is heard: the frame on screen belongs to the show time of the sound
// being heard, whatever the device's latency.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

    // The machine time of the sound being heard now; false while it is not
    // known. Called on the main flow's thread while the clock runs. Without
    // one, what is heard is machine time itself (the timer thread's clock).
    using HeardClock = std::function<bool(uint64_t& clocks)>;
    void setHeardClock(HeardClock clock) { heardClock_ = std::move(clock); }
    // Pause: the clock stands. Once this returns no clock thread moves
    // machine time (runClock and the timer thread look under the gate), so
    // the main flow may take or restore a snapshot. Resuming goes on from
    // the machine's present time, wherever a restore put it.
    void setPaused(bool paused);
    bool paused() const { return paused_.load(); }
    // Free-running (with the clock paused): the copy that completes a frame
    // runs machine time to the next boundary itself and shows the frame at
    // once, as the offline machine does. For seeking and stepping.
    void setFreeRunning(bool freeRunning) { freeRunning_.store(freeRunning); }
    // After a seek: frames still waiting belong to the old course and go;
    // the sound heard starts again from the machine's present time.
    void restartPresentation();
    // Shows video memory as it is now (after a seek), at once.
    void presentNow();
    // Shows the newest waiting frame that is due, if any (the main flow's
    // thread, between steps); true when it did.
    bool presentDueFrame() { return frameSink_ && presentDue(); }
    // Tags each finished frame with a value (the show's tick); lastShownTag
    // gives the tag of the frame on the screen.
    void setFrameTag(std::function<int32_t()> tag) { frameTag_ = std::move(tag); }
    int32_t lastShownTag() const { return lastShownTag_; }
    // Called on the main flow's thread about every 10 ms while the frame
    // loop waits without showing a frame (the window's events).
    void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }
    // Runs `work` holding the gate: the clock thread stands meanwhile, so the
    // state behind the timer interrupt (the player, the card) reads whole.
    template <typename Work>
    void withGate(Work work) {
        lockShared();
        work();
        unlockShared();
    }

    // Shows the frames still waiting, each at its time (at the end of the
    // show, before the window closes); gives up after `limitMs`.
    void presentWaitingFrames(uint32_t limitMs = 500);

    // How the frames met the sound, for ZARVE_STATS.
    struct PresentationStats {
        uint64_t shown = 0;        // frames the window showed
        uint64_t late = 0;         // shown more than half a frame after their time
        uint64_t dropped = 0;      // finished but never shown: a newer one was due as well
        uint64_t repeated = 0;     // boundaries that kept the previous frame (no new one was ready)
        double meanOffsetMs = 0;   // heard time once shown minus the time the frame was drawn from
        double worstOffsetMs = 0;  // the largest in size, with its sign
    };
    PresentationStats presentationStats() const;

protected:
    void frameCompleted() override;
    // Free-running, a port access costs a clock, as offline: the show's
    // waits on machine time then end.
    void chargePortAccess() override;
    uint64_t retraceTime() override;
    void lockShared() override;
    void unlockShared() override;
    host::TimeOfDay timeOfDay() override;

private:
    struct WaitingFrame {
        uint64_t index = 0;
        uint64_t drawnFrom = 0;  // machine time when its drawing began
        std::vector<uint8_t> pixels;
        std::array<uint8_t, host::DacBytes> dac{};
        bool graphics = false;
        int32_t tag = 0;
    };
    void captureFrame(WaitingFrame& frame, uint64_t index);
    uint64_t boundaryTime(uint64_t index) const;
    uint64_t heardNow();
    // Shows the newest waiting frame that is due, if any; true when it did.
    bool presentDue();
    void show(WaitingFrame& frame, uint64_t heard);

    std::chrono::steady_clock::time_point start_;
    HeardClock heardClock_;
    uint64_t lastHeard_ = 0;
    std::deque<WaitingFrame> waiting_;
    std::vector<WaitingFrame> spare_;  // buffers of shown frames, for reuse
    uint64_t lastShownIndex_ = 0;
    uint64_t drawnFrom_ = 0;    // machine time at which the frame being drawn began
    double presentClocks_ = 0;  // how long showing a frame takes, smoothed
    PresentationStats stats_;
    double offsetSumMs_ = 0;
    std::mutex gate_;
    // The thread holding the gate and how deep: only that thread reads or
    // writes the depth and the cli mark, so they need no lock of their own.
    std::atomic<std::thread::id> gateOwner_{};
    int gateDepth_ = 0;
    bool cliHoldsGate_ = false;  // a cli of the owner holds one level of the gate
    std::thread timerThread_;
    std::atomic<bool> timerRunning_{false};
    std::atomic<bool> paused_{false};
    // Machine time is the steady clock plus this (less the time spent
    // paused, plus or minus the distance a seek moved); for the timer thread.
    std::atomic<int64_t> clockOffset_{0};
    std::atomic<bool> freeRunning_{false};  // read by the clock threads' port accesses too
    std::function<void()> idle_;
    std::function<int32_t()> frameTag_;
    int32_t lastShownTag_ = 0;
};

}  // namespace pc
