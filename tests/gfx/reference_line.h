// The point-by-point line stepper the rasterisers' edge tracing must match:
// one x per row of the line (x0, y0)-(x1, y1) into table rows 0 .. lastRow,
// an x-major line leaving on each row the last x it visited there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

template <typename Table>
void stepReferenceLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Table& table, int lastRow) {
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int sx = x0 <= x1 ? 1 : -1, sy = y0 <= y1 ? 1 : -1;
    int64_t err = minor - major, x = x0, y = y0;
    for (int64_t i = 0; i <= major; ++i) {
        if (y > lastRow) return;
        if (y >= 0) table[size_t(y)] = int16_t(x);
        if (err < 0) {
            err += minor;
            if (xMajor)
                x += sx;
            else
                y += sy;
        } else {
            err += minor - major;
            x += sx;
            y += sy;
        }
    }
}
