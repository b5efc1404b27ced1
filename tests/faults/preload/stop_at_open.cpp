// Preloaded (LD_PRELOAD) into a program by the fault table: just before the
// program first opens by name a path that holds $ZARVE_STOP_AT_OPEN, it
// stops itself (SIGSTOP), so that the table can signal it at exactly that
// point, such as the MP4's muxer starting on its temporary, and then let it
// go on. Opens relative to a folder's descriptor are left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> stopped{false};

void stopBefore(const char* path) {
    const char* wanted = std::getenv("ZARVE_STOP_AT_OPEN");
    if (!wanted || !*wanted || !path || !std::strstr(path, wanted)) return;
    if (stopped.exchange(true)) return;
    raise(SIGSTOP);
}

using OpenFunction = int (*)(const char*, int, ...);

int openThrough(const char* name, const char* path, int flags, va_list args) {
    // The mode is there only when the call may create the file.
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    stopBefore(path);
    const auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openThrough("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openThrough("open64", path, flags, args);
    va_end(args);
    return fd;
}
