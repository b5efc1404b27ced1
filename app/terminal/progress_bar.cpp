/*
 * Draws a progress line that rewrites itself in place on a terminal. update limits how often draw
 * runs, and draw prints what formatProgress builds from the tick and the time since construction.
 * drawn_ records whether a line is on the screen, so clear and endLine act only on one that is
 * there.
 */
#include "app/terminal/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

std::string clockText(double seconds) {
    // Rounded to whole seconds: 75.4 gives "1:15", 3725 gives "1:02:05", and a negative time
    // "0:00".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

int terminalColumns(FILE* out) {
    winsize size{};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string formatProgress(int32_t tick, int32_t totalTicks, uint32_t ticksPerSecond, double elapsedSeconds,
                           int columns) {
    // At least 1, so that an empty run does not divide by zero.
    const int32_t total = std::max(totalTicks, 1);
    const int32_t done = std::clamp(tick, 0, total);
    const double fraction = double(done) / total;
    const double showSeconds = double(done) / std::max<uint32_t>(ticksPerSecond, 1);

    char numbers[128];
    if (done > 0 && elapsedSeconds > 0.05) {
        // Time left assumes the average pace so far: 250 of 1000 ticks at 50 per second after 2 s
        // are 5 s of show, so 2.5x and 2 * 750 / 250 = 6 s left.
        const double speed = showSeconds / elapsedSeconds;
        const double left = elapsedSeconds * (total - done) / done;
        std::snprintf(numbers, sizeof numbers, " %5.1f%%  %.1fx real time  %s left", 100 * fraction, speed,
                      clockText(left).c_str());
    } else {
        std::snprintf(numbers, sizeof numbers, " %5.1f%%", 100 * fraction);
    }
    char head[48];
    std::snprintf(head, sizeof head, "tick %d/%d ", int(done), int(total));
    // One column spare so the line never wraps on the terminal.
    const int room = columns - 1 - int(std::strlen(head)) - int(std::strlen(numbers)) - 2;
    std::string line = head;
    // With under 10 cells to spare the bar is left out and the numbers stay. That example on 80
    // columns leaves 29 cells, 7 of them filled.
    if (room >= 10) {
        const int width = std::min(room, 40);
        // Rounded down, so the bar is full only at the last tick.
        const int filled = int(fraction * width);
        line.push_back('[');
        line.append(size_t(filled), '#');
        line.append(size_t(width - filled), '-');
        line.push_back(']');
    }
    line += numbers;
    if (int(line.size()) > columns - 1) line.resize(size_t(std::max(columns - 1, 0)));
    return line;
}

ProgressBar::ProgressBar(int32_t totalTicks, uint32_t ticksPerSecond, FILE* out)
    : out_(out), totalTicks_(totalTicks), ticksPerSecond_(ticksPerSecond) {
    active_ = out_ && isatty(fileno(out_));
    start_ = std::chrono::steady_clock::now();
    // One interval back, so the first update draws at once.
    lastDraw_ = start_ - RedrawInterval;
}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::update(int32_t tick) {
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    // The end is forced through once; a repeated update at the same final tick is skipped below.
    const bool atEnd = tick >= totalTicks_ && lastTick_ < totalTicks_;
    if (!atEnd && (now - lastDraw_ < RedrawInterval || tick == lastTick_)) return;
    lastDraw_ = now;
    lastTick_ = tick;
    draw(tick);
}

void ProgressBar::draw(int32_t tick) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = formatProgress(tick, totalTicks_, ticksPerSecond_, elapsed, terminalColumns(out_));
    // Back to the line's start, the text, then erase what an older, longer
    // line left to the right.
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!active_ || !drawn_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    drawn_ = false;
    // Forgets the tick, or an update with the same one would be skipped and the line stay erased.
    lastTick_ = -1;
}

void ProgressBar::endLine() {
    if (!active_ || !drawn_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    // Keeps the destructor's clear from acting after the line was ended.
    drawn_ = false;
    lastTick_ = -1;
}

}  // namespace app
