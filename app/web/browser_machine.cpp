#include "app/web/browser_machine.h"

#include "app/web/page_imports.h"

namespace web {

void BrowserMachine::frameCompleted() {
    OfflineMachine::frameCompleted();
    // Suspends the show until the page grants more time; the page may also
    // answer at once.
    while (now() >= granted_) granted_ = uint64_t(zarve_wait(double(now())));
}

}  // namespace web
