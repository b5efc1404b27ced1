// A one-line progress bar on stderr for long offline runs: the tick reached,
// the percentage, the render speed against real time and the time left. It
// draws only when its stream is a terminal; otherwise it writes nothing, so
// logs and pipes stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace app {

// The bar's text for `tick` of `totalTicks` after `elapsedSeconds` of wall
// time, at `ticksPerSecond` ticks per second of show, fitted into `columns`.
std::string formatProgress(int32_t tick, int32_t totalTicks, uint32_t ticksPerSecond, double elapsedSeconds,
                           int columns);

class ProgressBar {
public:
    // Draws on `out` (stderr by default) when it is a terminal.
    explicit ProgressBar(int32_t totalTicks, uint32_t ticksPerSecond = 50, FILE* out = stderr);
    ~ProgressBar();  // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool isActive() const { return active_; }
    // Redraws at most ten times a second, and always when `tick` reaches
    // the end.
    void update(int32_t tick);
    // Erases the line, so that other output can go to the terminal; the next
    // update draws it again.
    void clear();
    // Ends a drawn line with a newline, leaving it on the terminal (a run
    // that stopped early shows how far it got).
    void endLine();

private:
    void draw(int32_t tick);

    FILE* out_;
    bool active_ = false;
    bool drawn_ = false;
    int32_t totalTicks_;
    uint32_t ticksPerSecond_;
    int32_t lastTick_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace app
