// Console bytes of the DOS text screen shown on a modern terminal: code page
// 437 translated to UTF-8, CR LF kept as the line end the terminal expects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace app {

// The UTF-8 text of one code page 437 byte.
std::string cp437ToUtf8(uint8_t byte);
std::string cp437ToUtf8(const uint8_t* bytes, size_t count);

}  // namespace app

namespace pc {
class Machine;
}

namespace app {

// Whether the echo reached standard output: the first failed write is kept
// and finish reports it (with a final flush) as one line.
struct ConsoleEcho {
    int errorCode = 0;
    bool finish(std::string& error);
};

// The console bytes as the screen showed them. Raw: the bytes unchanged.
// Otherwise code page 437 becomes UTF-8, and text written after the display
// came back from a graphics mode starts on a fresh line, as the mode set
// cleared the screen (the credits after the line of sample marks).
class ConsoleView {
public:
    explicit ConsoleView(bool raw) : raw_(raw) {}
    // `screenCleared`: the display was in a graphics mode since the last write.
    std::string render(const uint8_t* bytes, size_t count, bool screenCleared);
    bool atLineStart() const { return atLineStart_; }
    // Something else moved the terminal's cursor to a fresh line.
    void lineStarted() { atLineStart_ = true; }

private:
    bool raw_;
    bool atLineStart_ = true;
};

// The terminal that both the console and standard error go to was last
// left in the middle of a line: a crash line starts with a line end then.
// Read in a signal handler.
extern std::atomic<bool> consoleLeftMidLine;
static_assert(std::atomic<bool>::is_always_lock_free);

// Where the console echo and printOwnLine send their text instead of
// writing it themselves (the window program's ConsoleWriter); descriptor 1
// or 2 and the bytes. Set before the echo starts.
using ConsoleTextSink = std::function<void(int fd, std::string_view text)>;
void sendConsoleTextTo(ConsoleTextSink sink);

// Prints `line` on standard error on a line of its own: when the show's
// text on the same terminal stopped mid-line, a line end comes first.
void printOwnLine(const std::string& line);

// Shows the machine's console output on standard output, translated to
// UTF-8 unless ZARVE_CONSOLE=raw asks for the bytes unchanged; on a
// terminal, as the screen showed it (ConsoleView).
// `before`, when given, runs before each write (a progress bar clears its line).
void echoConsoleToStdout(pc::Machine& machine, std::function<void()> before = {});
// The same, noting write failures in `echo`, which must outlive the machine's use of it.
void echoConsoleToStdout(pc::Machine& machine, ConsoleEcho& echo, std::function<void()> before = {});

}  // namespace app
