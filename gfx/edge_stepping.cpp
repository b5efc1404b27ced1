#include "gfx/edge_stepping.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Lines up to this long are stepped one point at a time; longer ones (far
// off-screen corners) are evaluated row by row in closed form, which gives
// the same table without walking millions of points.
constexpr int64_t SteppedLineLimit = 4096;

int64_t floorDiv(__int128 numerator, int64_t denominator) {
    return int64_t(numerator / denominator);  // both non-negative here
}

void traceLongEdge(int32_t x0, int32_t y0, bool xMajor, int64_t major, int64_t minor, int sx, int sy, int16_t* table,
                   uint16_t lastRow) {
    if (y0 > lastRow) return;  // the stepper stops at its first point
    // Rows visited: offsets k = 0 .. rowSpan from y0, each y0 + sy * k.
    const int64_t rowSpan = xMajor ? minor : major;
    int64_t kFirst, kLast;
    if (sy > 0) {
        kFirst = y0 < 0 ? -int64_t(y0) : 0;
        kLast = std::min<int64_t>(rowSpan, int64_t(lastRow) - y0);
    } else {
        kFirst = 0;
        kLast = std::min<int64_t>(rowSpan, y0);
    }
    for (int64_t k = kFirst; k <= kLast; ++k) {
        int64_t y = int64_t(y0) + sy * k;
        int64_t i;  // index of the last point on this row
        if (xMajor) {
            // Point i lies on row offset floor(i * minor / major).
            i = k == minor ? major : floorDiv(__int128(k + 1) * major - 1, minor);
        } else {
            i = k;
        }
        int64_t x = xMajor ? int64_t(x0) + sx * i : int64_t(x0) + sx * floorDiv(__int128(k) * minor, major);
        table[y] = int16_t(x);
    }
}

}  // namespace

void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t* table, uint16_t lastRow) {
    const int64_t dx = std::llabs(int64_t(x1) - x0);
    const int64_t dy = std::llabs(int64_t(y1) - y0);
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const int sx = x0 <= x1 ? 1 : -1;
    const int sy = y0 <= y1 ? 1 : -1;
    if (major > SteppedLineLimit) {
        traceLongEdge(x0, y0, xMajor, major, minor, sx, sy, table, lastRow);
        return;
    }
    if (y0 > lastRow) return;  // the stepper stops at its first point
    // The error term is not doubled: it starts at minor - major. After i
    // steps, n = floor(i * minor / major) of them went along the minor axis
    // and the error is (i + 1) * minor - (n + 1) * major.
    if (!xMajor) {
        // One row per step: only the steps on rows 0 .. lastRow are walked.
        int64_t first, last;
        if (sy > 0) {
            first = y0 < 0 ? -int64_t(y0) : 0;
            last = std::min<int64_t>(major, int64_t(lastRow) - y0);
        } else {
            first = 0;
            last = std::min<int64_t>(major, y0);
        }
        if (first > last) return;
        int64_t n = major == 0 ? 0 : first * minor / major;
        int64_t x = x0 + sx * n;
        int64_t err = (first + 1) * minor - (n + 1) * major;
        const int64_t y = y0 + sy * first;
        // Branch-free stepping: step is all ones when the error is not negative.
        const int64_t dxStep = sx;
        int16_t* row = table + y;
        for (int64_t i = first; i <= last; ++i) {
            *row = int16_t(x);
            row += sy;
            const int64_t step = ~(err >> 63);
            err += minor - (major & step);
            x += dxStep & step;
        }
        return;
    }
    int64_t err = minor - major;
    int64_t x = x0, y = y0;
    for (int64_t i = 0; i <= major; ++i) {
        if (y > lastRow) return;
        if (y >= 0) table[y] = int16_t(x);
        x += sx;
        if (err < 0) {
            err += minor;
        } else {
            err += minor - major;
            y += sy;
        }
    }
}
