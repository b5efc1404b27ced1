// The browser machine: the offline machine's rules (virtual time, costs,
// the same frames and samples as the capture), paced by the page. The copy
// that completes a frame returns at the next frame boundary as offline;
// between two of the show's steps the loop asks whether it may go on, and
// once machine time has reached what the page granted the page has its
// turn: it grants more time from its audio clock at once or at a later
// animation frame.
#pragma once

#include "pc/offline_machine.h"

namespace web {

class BrowserMachine : public pc::OfflineMachine {
public:
    explicit BrowserMachine(const pc::MachineConfig& config) : OfflineMachine(config) {}

    // True while machine time is below the page's grant. At the grant the
    // page is asked (zarve_wait): it answers at once, or later through
    // grant(), and until then this is false.
    bool mayGoOn();
    // The page's answer: the machine time up to which the show may run.
    void grant(double clocks);
    // The page is asked again at the next step: after a seek machine time
    // may have moved either way.
    void forgetGrant() { granted_ = 0; }

private:
    uint64_t granted_ = 0;  // machine time up to which the show may run
};

}  // namespace web
