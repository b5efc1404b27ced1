// The window program's console text, written by a thread of its own, so a
// reader that stops reading without going away (a full pipe, a terminal
// paused with Ctrl-S) never holds up the show: the text waits in order in a
// buffer and goes out once the reader comes back. Standard output and
// standard error share one queue when they are the same file, so their lines
// keep their order there; each has its own otherwise, so a stuck reader of
// one does not hold back the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace app {

class ConsoleWriter {
public:
    // A run through the whole show writes about 130 bytes, and a seek back
    // writes part of it again: this holds hundreds of runs. Text past it is
    // dropped and counted as unwritten.
    static constexpr size_t Capacity = 64 * 1024;

    // Starts the writers for descriptors 1 and 2.
    ConsoleWriter();
    // Text still queued is given up; a writer blocked in its write is left
    // to end with the process.
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    // Queues `text` for descriptor 1 or 2; never waits for the reader.
    void write(int fd, std::string_view text);
    // Waits until all the text queued so far is written (or its descriptor
    // failed) or `deadline` passes; true when nothing is left.
    bool waitUntilWritten(std::chrono::steady_clock::time_point deadline);
    // The error of the first failed write to standard output, or 0; the
    // text queued for it after that is dropped.
    int outputError() const;
    // Bytes for standard output not written: still queued, or dropped past
    // the capacity.
    size_t outputUnwritten() const;

    struct Queue;

private:
    std::shared_ptr<Queue> output_;
    std::shared_ptr<Queue> errors_;  // output_ itself when both are one file
};

}  // namespace app
