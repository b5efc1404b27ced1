#include "app/terminal/interruption.h"

namespace app {

volatile std::sig_atomic_t interruptingSignal = 0;

namespace {

extern "C" void noteInterrupt(int signal) {
    if (interruptingSignal == 0) interruptingSignal = signal;
}

}  // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked calls return with EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const char* interruptName() {
    switch (interruptingSignal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

}  // namespace app
