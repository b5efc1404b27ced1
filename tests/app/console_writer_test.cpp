#include "app/terminal/console_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Standard output on a pipe of the test's for as long as it lives, filled
// to the brim at the start, so the writer's first write waits for the
// test to read.
class FullPipeOnStdout {
public:
    FullPipeOnStdout() {
        saved_ = dup(STDOUT_FILENO);
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        reader_ = ends[0];
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        for (ssize_t n; (n = ::write(ends[1], block.data(), block.size())) > 0;) filled_ += size_t(n);
        fcntl(ends[1], F_SETFL, 0);
        dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    }
    ~FullPipeOnStdout() {
        dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        if (reader_ >= 0) ::close(reader_);
    }
    bool ready() const { return reader_ >= 0 && filled_ > 0; }

    // Reads the filler back, then `count` bytes of what the writer sent.
    std::string drain(size_t count) {
        std::string text;
        char buffer[4096];
        while (text.size() < filled_ + count) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        return text.substr(std::min(filled_, text.size()));
    }
    // The reader goes away.
    void close() {
        ::close(reader_);
        reader_ = -1;
    }

private:
    int saved_ = -1;
    int reader_ = -1;
    size_t filled_ = 0;
};

// What the writer holds while its reader does not read: everything up to
// its capacity, in order, delivered once the reader comes back; the rest
// is dropped and counted. The writes themselves never wait.
TEST(ConsoleWriter, HoldsTheTextWhileTheReaderWaitsAndDeliversItInOrder) {
    // Looked at once standard output is the test's again: a failure said
    // into the full pipe would wait for ever.
    std::string sent, received;
    const size_t dropped = 200;
    bool writesWaited = true, writtenWhileHeld = true, writtenAfter = false;
    size_t unwrittenWhileHeld = 0, unwrittenAfter = 0;
    int error = -1;
    {
        FullPipeOnStdout pipe;
        ASSERT_TRUE(pipe.ready());
        app::ConsoleWriter writer;
        const auto start = Clock::now();
        for (int i = 0; sent.size() + 100 <= app::ConsoleWriter::Capacity; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            writer.write(1, line);
            sent += line;
        }
        writer.write(1, std::string(dropped, '!'));
        writesWaited = Clock::now() - start > 5s;
        writtenWhileHeld = writer.waitUntilWritten(Clock::now() + 50ms);
        unwrittenWhileHeld = writer.outputUnwritten();
        received = pipe.drain(sent.size());
        writtenAfter = writer.waitUntilWritten(Clock::now() + 10s);
        unwrittenAfter = writer.outputUnwritten();
        error = writer.outputError();
    }
    EXPECT_FALSE(writesWaited) << "a write waited for the reader";
    EXPECT_FALSE(writtenWhileHeld);
    EXPECT_EQ(unwrittenWhileHeld, sent.size() + dropped);
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(writtenAfter);
    EXPECT_EQ(unwrittenAfter, dropped);
    EXPECT_EQ(error, 0);
}

// A reader that goes away fails the write: the error is kept, the text
// queued after it is given up, and the writer does not wait for it.
TEST(ConsoleWriter, AReaderThatLeavesKeepsItsErrorAndTheRestIsGivenUp) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    {
        FullPipeOnStdout pipe;
        ASSERT_TRUE(pipe.ready());
        app::ConsoleWriter writer;
        writer.write(1, "banner\n");
        pipe.close();
        EXPECT_TRUE(writer.waitUntilWritten(Clock::now() + 10s));
        EXPECT_EQ(writer.outputError(), EPIPE);
        writer.write(1, "credits\n");
        EXPECT_TRUE(writer.waitUntilWritten(Clock::now() + 10s));
        EXPECT_EQ(writer.outputError(), EPIPE);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
