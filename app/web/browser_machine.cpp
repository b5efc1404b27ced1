#include "app/web/browser_machine.h"

#include <cmath>

#include "app/web/page_imports.h"

namespace web {

void BrowserMachine::setFreeRunning(bool freeRunning) {
    freeRunning_ = freeRunning;
    granted_ = 0;
}

void BrowserMachine::frameCompleted() {
    OfflineMachine::frameCompleted();
    if (freeRunning_) return;
    // Suspends the show until the page grants more time; the page may also
    // answer at once. A grant is rounded up to whole clocks: one that falls
    // inside the current clock is taken as reached, so the page is asked
    // again rather than at once and forever. A negative answer is an idle
    // turn of that many milliseconds, after which the show waits on.
    while (now() >= granted_) {
        const double answer = zarve_wait(double(now()));
        if (answer < 0) {
            if (idleWork_) idleWork_(-answer);
            continue;
        }
        granted_ = uint64_t(std::ceil(answer));
    }
}

}  // namespace web
