/*
 * Translates a machine's console bytes from code page 437 to UTF-8 and echoes them to standard
 * output, or to a text sink when one is set. Each run of bytes passes through the shared
 * echoedConsole, whose render() also records whether the output stopped in the middle of a line.
 * printOwnLine() reads that state to put a message on a line of its own. Write errors gather in
 * the caller's ConsoleEcho, if it gave one, until finish() reports them.
 */
#include "app/terminal/console_text.h"

#include <array>

namespace app {
namespace {

// Code page 437, bytes 80h..FFh, as Unicode code points.
constexpr std::array<char16_t, 128> HighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the longest form needed, since the table's entries are 16-bit values with no
// surrogates. For example 0x2592 becomes E2 96 92: its top 4 bits, then two groups of 6.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string cp437ToUtf8(uint8_t byte) {
    std::string out;
    appendUtf8(out, byte < 0x80 ? char32_t(byte) : char32_t(HighHalf[byte - 0x80]));
    return out;
}

std::string cp437ToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    // A lower bound only: a byte from 80h up becomes two or three, and the string then grows.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        appendUtf8(out, bytes[i] < 0x80 ? char32_t(bytes[i]) : char32_t(HighHalf[bytes[i] - 0x80]));
    return out;
}

}  // namespace app

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/machine.h"

namespace app {

std::string ConsoleView::render(const uint8_t* bytes, size_t count, bool screenCleared) {
    std::string text;
    // Leaves the line state as it was, and keeps bytes[count - 1] below within the array.
    if (count == 0) return text;
    if (raw_) {
        text.assign(reinterpret_cast<const char*>(bytes), count);
    } else {
        if (screenCleared && !atLineStart_) text = "\r\n";
        text += cp437ToUtf8(bytes, count);
    }
    // Judged from the card's last byte rather than the text, so it holds for raw and translated
    // output alike.
    atLineStart_ = bytes[count - 1] == '\n';
    return text;
}

namespace {

// The console being echoed, for printOwnLine (one a process).
ConsoleView echoedConsole{true};
bool echoedToTerminal = false;
ConsoleTextSink textSink;

void echoTo(pc::Machine& machine, ConsoleEcho* echo, std::function<void()> before) {
    const char* mode = std::getenv("ZARVE_CONSOLE");
    bool raw = mode && std::string_view(mode) == "raw";
    echoedToTerminal = isatty(STDOUT_FILENO) != 0;
    echoedConsole = ConsoleView(raw);
    uint64_t framesSeen = machine.framesPresented();
    // The callback keeps a reference to the machine and the bare `echo` pointer, so both must live
    // as long as it may be called. framesSeen is its own copy, carried from one call to the next:
    // a changed frame count means a picture was shown since the last text.
    machine.setConsoleEcho([before, echo, &machine, framesSeen](const uint8_t* bytes, size_t count) mutable {
        if (before) before();
        // Only a terminal is shown as the screen was; a file or a pipe gets
        // the bytes in order, translated, nothing added.
        bool cleared = echoedToTerminal && machine.framesPresented() != framesSeen;
        framesSeen = machine.framesPresented();
        std::string text = echoedConsole.render(bytes, count, cleared);
        if (textSink) {
            textSink(STDOUT_FILENO, text);
            return;
        }
        bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        // The flush stands first in the condition so that it runs even after a short write.
        ok = std::fflush(stdout) == 0 && ok;  // a progress character shows at once
        // The first error is kept, as later ones may only follow from it; EIO stands in when errno
        // is unset.
        if (!ok && echo && echo->errorCode == 0) echo->errorCode = errno ? errno : EIO;
        if (echoedToTerminal && isatty(STDERR_FILENO)) consoleLeftMidLine = !echoedConsole.atLineStart();
    });
}

}  // namespace

std::atomic<bool> consoleLeftMidLine = false;

void sendConsoleTextTo(ConsoleTextSink sink) { textSink = std::move(sink); }

void printOwnLine(const std::string& line) {
    std::string text;
    if (!echoedConsole.atLineStart() && echoedToTerminal && isatty(STDERR_FILENO)) {
        text = "\r\n";
        // This line break does not pass through render(), so the view has to be told of it.
        echoedConsole.lineStarted();
    }
    text += line + "\n";
    if (textSink) {
        textSink(STDERR_FILENO, text);
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    consoleLeftMidLine = false;
}

void echoConsoleToStdout(pc::Machine& machine, std::function<void()> before) { echoTo(machine, nullptr, before); }

void echoConsoleToStdout(pc::Machine& machine, ConsoleEcho& echo, std::function<void()> before) {
    echoTo(machine, &echo, before);
}

bool ConsoleEcho::finish(std::string& error) {
    // Buffered text may fail only when flushed, so this comes before the verdict. The stream's
    // error flag, tested next, carries no cause and therefore gives EIO.
    if (std::fflush(stdout) != 0 && errorCode == 0) errorCode = errno ? errno : EIO;
    if (errorCode == 0 && std::ferror(stdout)) errorCode = EIO;
    if (errorCode == 0) return true;
    error = std::string("cannot write standard output: ") + std::strerror(errorCode);
    return false;
}

}  // namespace app
