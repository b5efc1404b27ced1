#include "app/files/crash_cleanup.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "app/terminal/console_text.h"

namespace app {
namespace {

// More than a run ever has open at once: its outputs and a picture or two.
constexpr int SlotCount = 64;
constexpr size_t NameBytes = 256;
// A failed allocation in a thread means the next arena (64 MB, mapped as
// 128 MB to align it) or an encoder's picture did not fit: this much left
// at most, with room for what other threads freed since.
constexpr unsigned long long FailureMargin = 256ull << 20;

struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    int folderFd = -1;
    char name[NameBytes] = {};
};
Slot slots[SlotCount];

char programName[64] = "program";
unsigned long long pageBytes = 4096;  // read at install: sysconf is no signal-safe call

// Writes to standard error, giving up after a second with no room: a
// terminal paused with Ctrl-S must not keep the process from ending.
void say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        if (poll(&room, 1, 1000) != 1 || !(room.revents & POLLOUT)) return;
        const ssize_t count = ::write(STDERR_FILENO, text, left);
        if (count <= 0) return;
        text += count;
        left -= size_t(count);
    }
}

// Reads a decimal number from the start of /proc/self/statm (pages mapped).
unsigned long long mappedBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long pages = 0;
    for (ssize_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
    return pages * pageBytes;
}

// The thread whose crash is being handled, or 0.
std::atomic<pid_t> crashingThread{0};

[[noreturn]] void defaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void onCrash(int signal) {
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t first = 0;
    if (!crashingThread.compare_exchange_strong(first, self)) {
        // Another thread's crash is being handled and ends the process; a
        // fault within the handler itself takes the default action.
        if (first != self)
            for (;;) pause();
        defaultAction(signal);
    }
    removeCrashTemporaries();
    // After the console's text stopped mid-line on the same terminal (the
    // sample marks), the line starts on a line of its own.
    if (consoleLeftMidLine.load()) say("\r\n");
    if (nearAddressSpaceLimit()) {
        say(programName);
        say(": out of memory; no file was replaced\n");
        _exit(1);
    }
    say(programName);
    say(signal == SIGABRT ? ": aborted" : signal == SIGBUS ? ": bus error" : ": segmentation fault");
    say("; no file was replaced\n");
    // The default action ends the process, with its core dump.
    defaultAction(signal);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerHandlesFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizerHandlesFaults = true;
#else
constexpr bool SanitizerHandlesFaults = false;
#endif
#else
constexpr bool SanitizerHandlesFaults = false;
#endif

}  // namespace

void installCrashCleanup(const char* program) {
    std::strncpy(programName, program, sizeof programName - 1);
    pageBytes = (unsigned long long)sysconf(_SC_PAGESIZE);
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    // The signal stays blocked on its thread while handled: a second fault
    // there ends the process at once.
    action.sa_flags = 0;
    sigaction(SIGABRT, &action, nullptr);
    if (!SanitizerHandlesFaults) {
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
    }
}

bool crashCleanupHandlesFaults() { return !SanitizerHandlesFaults; }

int registerCrashTemporary(int folderFd, const char* name) {
    if (std::strlen(name) >= NameBytes) return -1;
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
        slots[i].folderFd = folderFd;
        std::strcpy(slots[i].name, name);
        slots[i].ready.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetCrashTemporary(int slot) {
    if (slot < 0 || slot >= SlotCount) return;
    slots[slot].ready.store(false, std::memory_order_release);
    slots[slot].used.store(false, std::memory_order_release);
}

bool removeCrashTemporaries() {
    bool removed = false;
    for (Slot& slot : slots) {
        if (!slot.ready.load(std::memory_order_acquire)) continue;
        if (::unlinkat(slot.folderFd, slot.name, 0) == 0) removed = true;
    }
    return removed;
}

bool nearAddressSpaceLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const unsigned long long mapped = mappedBytes();
    return mapped == 0 || mapped + FailureMargin >= (unsigned long long)limit.rlim_cur;
}

}  // namespace app
