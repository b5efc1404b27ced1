/*
 * Moves console text to the terminal on helper threads, so the show only copies bytes under a
 * mutex. ConsoleWriter::write appends a chunk to a Queue; its run loop writes the front chunk with
 * the lock released, then books off the bytes under the lock. The condition variable wakes both
 * the loop (text or a stop) and waitUntilWritten (nothing left). Once a write fails, that
 * descriptor's chunks are dropped and later text for it is refused.
 */
#include "app/terminal/console_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/terminal/console_text.h"
#include "app/terminal/interruption.h"

namespace app {

struct ConsoleWriter::Queue {
    struct Chunk {
        int fd = 1;
        std::string text;
        size_t written = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    // Deque elements stay where they are while others are added, so the
    // writer can write from the front one with the lock released.
    std::deque<Chunk> chunks;
    // Unwritten bytes of both descriptors, held to Capacity; outputQueued is the share for
    // descriptor 1.
    size_t queuedBytes = 0;
    size_t outputQueued = 0;
    size_t outputDropped = 0;
    int outputError = 0;
    // Indexed by descriptor number, 1 or 2, hence three slots.
    bool failed[3] = {};
    // True while the thread is inside its write without the lock; the destructor chooses between
    // join and detach by it.
    bool writing = false;
    bool stopping = false;
    // Both descriptors are terminals: the writer keeps consoleLeftMidLine.
    bool tracksLine = false;
    std::thread thread;

    void run();
    void drop(int fd);
};

namespace {

// Device and inode together identify a file; when fstat fails the two count as different and each
// gets its own queue.
bool sameFile(int a, int b) {
    struct stat first {
    }, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Writes what it can of `bytes`, waiting as long as the reader takes; the
// count written, or -1 with errno set.
ssize_t writeSome(int fd, const char* bytes, size_t count) {
    for (;;) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written >= 0 || errno != EINTR) return written;
    }
}

}  // namespace

// Call with the mutex held.
void ConsoleWriter::Queue::drop(int fd) {
    for (auto chunk = chunks.begin(); chunk != chunks.end();) {
        if (chunk->fd != fd) {
            ++chunk;
            continue;
        }
        // The front chunk may be partly written and those bytes are already booked off: of 100
        // bytes with 30 written, 70 are subtracted here.
        const size_t left = chunk->text.size() - chunk->written;
        queuedBytes -= left;
        if (fd == 1) outputQueued -= left;
        chunk = chunks.erase(chunk);
    }
}

void ConsoleWriter::Queue::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !chunks.empty(); });
        // Tested before the chunks are looked at, so a stop gives up text still queued.
        if (stopping) return;
        Chunk& chunk = chunks.front();
        const int fd = chunk.fd;
        const char* bytes = chunk.text.data() + chunk.written;
        const size_t count = chunk.text.size() - chunk.written;
        writing = true;
        lock.unlock();
        const ssize_t written = writeSome(fd, bytes, count);
        // Copied at once, as taking the lock again may change errno.
        const int error = errno;
        // Judged by the last byte that really went out: a short write of 3 bytes from "abc\n"
        // leaves the terminal mid-line.
        if (written > 0 && tracksLine) consoleLeftMidLine.store(bytes[written - 1] != '\n');
        lock.lock();
        writing = false;
        if (written > 0) {
            chunk.written += size_t(written);
            queuedBytes -= size_t(written);
            if (fd == 1) outputQueued -= size_t(written);
            if (chunk.written == chunk.text.size()) chunks.pop_front();
        } else {
            // A reader that has gone (or a full disk): the rest for this
            // descriptor is given up, and the first error kept.
            failed[fd] = true;
            // A write that returns 0 sets no errno, so EIO stands in for it.
            if (fd == 1 && outputError == 0) outputError = written == 0 ? EIO : error;
            drop(fd);
        }
        changed.notify_all();
    }
}

ConsoleWriter::ConsoleWriter() {
    const bool terminals = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    auto start = [terminals](std::shared_ptr<Queue> queue) {
        // Set before the thread starts, since run reads it without the lock.
        queue->tracksLine = terminals;
        // The thread holds the queue too: it may outlive the writer.
        queue->thread = startHelperThread([queue] { queue->run(); });
        return queue;
    };
    output_ = start(std::make_shared<Queue>());
    errors_ = sameFile(STDOUT_FILENO, STDERR_FILENO) ? output_ : start(std::make_shared<Queue>());
}

ConsoleWriter::~ConsoleWriter() {
    for (const std::shared_ptr<Queue>& queue : {output_, errors_}) {
        if (!queue->thread.joinable()) continue;  // the shared queue, done already
        bool blocked = false;
        {
            // Both under one lock: if no write is under way, the thread sees `stopping` before it
            // could begin another, so the join ends soon.
            std::lock_guard lock(queue->mutex);
            queue->stopping = true;
            blocked = queue->writing;
        }
        queue->changed.notify_all();
        if (blocked)
            queue->thread.detach();
        else
            queue->thread.join();
    }
}

void ConsoleWriter::write(int fd, std::string_view text) {
    if (text.empty() || (fd != 1 && fd != 2)) return;
    Queue& queue = fd == 1 ? *output_ : *errors_;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.failed[fd]) return;
        // Text goes in whole or not at all: with 65000 bytes queued, 600 more are dropped, but a
        // later 500 still fit under 65536.
        if (queue.queuedBytes + text.size() > Capacity) {
            if (fd == 1) queue.outputDropped += text.size();
            return;
        }
        queue.chunks.push_back({fd, std::string(text), 0});
        queue.queuedBytes += text.size();
        if (fd == 1) queue.outputQueued += text.size();
    }
    queue.changed.notify_all();
}

bool ConsoleWriter::waitUntilWritten(std::chrono::steady_clock::time_point deadline) {
    bool done = true;
    for (const std::shared_ptr<Queue>& queue : {output_, errors_}) {
        std::unique_lock lock(queue->mutex);
        // The wait stands left of `&&`, so the second queue is waited for even when the first ran
        // out of time.
        done = queue->changed.wait_until(lock, deadline, [&] { return queue->chunks.empty(); }) && done;
    }
    return done;
}

int ConsoleWriter::outputError() const {
    std::lock_guard lock(output_->mutex);
    return output_->outputError;
}

size_t ConsoleWriter::outputUnwritten() const {
    std::lock_guard lock(output_->mutex);
    return output_->outputQueued + output_->outputDropped;
}

}  // namespace app
