#include "app/web/browser_machine.h"

#include <algorithm>
#include <cmath>

#include "app/web/page_imports.h"

namespace web {

bool BrowserMachine::mayGoOn() {
    while (now() >= granted_) {
        const double answer = zarve_wait(double(now()));
        if (answer < 0) return false;  // the page answers at a later turn
        grant(answer);
    }
    return true;
}

void BrowserMachine::grant(double clocks) {
    // Rounded up to whole clocks: a grant that falls inside the current clock
    // is taken as reached, so the page is asked again rather than at once and
    // forever.
    granted_ = uint64_t(std::ceil(std::max(clocks, 0.0)));
}

}  // namespace web
