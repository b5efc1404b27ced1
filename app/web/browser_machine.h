// The browser machine: the offline machine's rules (virtual time, costs,
// the same frames and samples as the capture), paced by the page. The copy
// that completes a frame returns at the next frame boundary as offline; when
// machine time has reached what the page granted, the show's loop waits there
// and the browser gets its turn (the page grants more time from its audio
// clock at the next animation frame).
#pragma once

#include <functional>

#include "pc/offline_machine.h"

namespace web {

class BrowserMachine : public pc::OfflineMachine {
public:
    explicit BrowserMachine(const pc::MachineConfig& config) : OfflineMachine(config) {}

    // While free-running (a seek's fast-forward) frame boundaries do not wait
    // for the page. Ending it asks the page again at the next boundary, since
    // machine time may have moved either way.
    void setFreeRunning(bool freeRunning);
    // Runs `work` free-running and keeps the page's grant as it was: for
    // work that puts machine time back where it found it (running ahead).
    template <typename Work>
    void runAside(Work work) {
        const bool was = freeRunning_;
        freeRunning_ = true;
        work();
        freeRunning_ = was;
    }

    // What the show does in an idle turn the page gives while it waits at a
    // frame boundary: work of up to `ms` that leaves the show as it found it
    // (running ahead), done there and then, before the wait goes on.
    void setIdleWork(std::function<void(double ms)> work) { idleWork_ = std::move(work); }

protected:
    void frameCompleted() override;

private:
    uint64_t granted_ = 0;  // machine time up to which the show may run
    bool freeRunning_ = false;
    std::function<void(double ms)> idleWork_;
};

}  // namespace web
