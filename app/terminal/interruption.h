// Ctrl-C and SIGTERM for the offline tools. The handler only notes the
// signal; the work checks the note, stops within a frame, removes what it had
// half written and the program exits with 128 + the signal's number.
//
// The handler is installed without SA_RESTART, so a call blocked on a slow
// reader or a child process returns at once with EINTR and its caller can
// look at the note.
#pragma once

#include <csignal>

namespace app {

// The signal that asked the program to stop, or 0.
extern volatile std::sig_atomic_t interruptingSignal;

// Installs the handler for SIGINT and SIGTERM.
void catchInterrupts();
inline bool interruptRequested() { return interruptingSignal != 0; }
// 130 for SIGINT, 143 for SIGTERM.
inline int interruptExitStatus() { return 128 + int(interruptingSignal); }
// "SIGINT" or "SIGTERM".
const char* interruptName();

}  // namespace app
