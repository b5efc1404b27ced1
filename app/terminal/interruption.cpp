/*
 * Records the first SIGINT, SIGTERM or SIGHUP in interruptingSignal for the program to poll, and
 * lets a thread hold these signals off while an InterruptBlock lives.
 */
#include "app/terminal/interruption.h"

#include <pthread.h>

#include <initializer_list>

namespace app {

volatile std::sig_atomic_t interruptingSignal = 0;

namespace {

extern "C" void noteInterrupt(int signal) {
    // A later signal does not replace the first: SIGINT followed by SIGTERM still gives exit
    // status 130.
    if (interruptingSignal == 0) interruptingSignal = signal;
}

}  // namespace

void ignoreWriteSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr);
}

void catchInterrupts(BlockedCalls blocked) {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = blocked == BlockedCalls::Restart ? SA_RESTART : 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    ignoreWriteSignals();
}

InterruptBlock::InterruptBlock() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    // The old mask is kept whole, so signals the thread had blocked before stay blocked after the
    // destructor.
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

InterruptBlock::~InterruptBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

const char* interruptName() {
    switch (interruptingSignal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

}  // namespace app
