// How long the threads of this process have waited for a processor: the
// scheduler's run-queue wait (the second number of each thread's
// /proc/self/task/N/schedstat), summed. A real-time test reads it around
// what it times, so that a delay the machine's load imposed is told apart
// from one the code under test made. 0 where the system does not keep it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

inline std::chrono::nanoseconds runQueueWait() {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        uint64_t running = 0, waiting = 0;
        if (stat >> running >> waiting) total += waiting;
    }
    return std::chrono::nanoseconds(total);
}
