// Ctrl-C, SIGTERM and SIGHUP for the programs. The handler only notes
// the signal; the work checks the note, stops within a frame, removes what
// it had half written and the program exits with 128 + the signal's number.
//
// The handler is installed without SA_RESTART, so a call blocked on a slow
// reader or a child process returns at once with EINTR and its caller can
// look at the note; the window program asks for its calls to go on.
//
// SIGPIPE (the reader of a pipe has gone) and SIGXFSZ (a file has reached the
// size limit) are ignored instead: the write that met the condition then
// fails with EPIPE or EFBIG and is reported like any other failed write.
#pragma once

#include <signal.h>

#include <csignal>
#include <thread>
#include <utility>

namespace app {

// The signal that asked the program to stop, or 0.
extern volatile std::sig_atomic_t interruptingSignal;

// What a call blocked when one of the signals comes does: return at once
// with EINTR, or go on as if nothing came (the window, which looks at the
// note once a frame and needs its writes to the console and the display
// finished, also while it shuts down).
enum class BlockedCalls { Return, Restart };

// Installs the handler for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ.
void catchInterrupts(BlockedCalls blocked = BlockedCalls::Return);
// Ignores SIGPIPE and SIGXFSZ alone.
void ignoreWriteSignals();
inline bool interruptRequested() { return interruptingSignal != 0; }
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline int interruptExitStatus() { return 128 + int(interruptingSignal); }
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* interruptName();

// SIGINT, SIGTERM and SIGHUP blocked on the calling thread while it lives. A
// thread started meanwhile keeps them blocked, so such a signal goes to a
// thread that watches for it (the program's own), never to a helper: a call
// blocked there returns with EINTR and its caller sees the note.
class InterruptBlock {
public:
    InterruptBlock();
    ~InterruptBlock();
    InterruptBlock(const InterruptBlock&) = delete;
    InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
    sigset_t previous_;
};

// Every thread the programs start is started so: `work` runs on a thread
// with those signals blocked.
template <typename Work>
std::thread startHelperThread(Work&& work) {
    InterruptBlock block;
    return std::thread(std::forward<Work>(work));
}

}  // namespace app
