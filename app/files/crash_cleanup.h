// The last word of a program that a library brings down. x264's host library
// aborts when an allocation fails while it sets up an encoder, and the rate
// converter's library writes through a pointer its allocator did not give:
// under a tight address-space limit either ends the process at once, past
// every check of ours. The handler installed here removes the temporary
// files of the outputs still being written, so every name keeps what it had.
// When the process is close to its address-space limit the failure is an
// allocation's: it says so in one line and exits with 1. Any other crash is
// let through (core dump, 128 + the signal) once the temporaries are gone.
#pragma once

namespace app {

// Handles SIGABRT, SIGSEGV and SIGBUS so; `program` names the lines. A
// sanitizer build keeps its own SIGSEGV and SIGBUS reports.
void installCrashCleanup(const char* program);
// False in a sanitizer build, whose reports of SIGSEGV and SIGBUS are kept.
bool crashCleanupHandlesFaults();

// The temporary `name` in the folder open as `folderFd`, removed by the
// handler while it is registered. Both stay valid until it is forgotten.
// The slot number, or -1 when all are taken (the file is then not removed).
int registerCrashTemporary(int folderFd, const char* name);
void forgetCrashTemporary(int slot);

// What the handler does, callable directly: removes the registered
// temporaries; true when the address space left under RLIMIT_AS is less
// than the margin an allocation failure leaves. Async-signal-safe.
bool removeCrashTemporaries();
bool nearAddressSpaceLimit();

}  // namespace app
