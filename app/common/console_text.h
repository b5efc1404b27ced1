// Console bytes of the DOS text screen shown on a modern terminal: code page
// 437 translated to UTF-8, CR LF kept as the line end the terminal expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

// Shows the machine's console output on standard output, translated to
// UTF-8 unless ZARVE_CONSOLE=raw asks for the bytes unchanged.
// `before`, when given, runs before each write (a progress bar clears its line).
void echoConsoleToStdout(pc::Machine& machine, std::function<void()> before = {});
// The same, noting write failures in `echo`, which must outlive the machine's use of it.
void echoConsoleToStdout(pc::Machine& machine, ConsoleEcho& echo, std::function<void()> before = {});

}  // namespace app
