#include "gfx/rasterisers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "demo/random.h"
#include "gfx/frame_buffer.h"

MapImage MapTexture{};
MapImage NoiseField{};
EdgeTables edgeTables{};

namespace {

// The single-colour filler's own two paths.
EdgeTable flatEdge1{};
EdgeTable flatEdge2{};

constexpr uint16_t ScreenLastRow = 400;
constexpr uint16_t SpanLastColumn = 640;
// Lines up to this long are stepped one point at a time; longer ones (far
// off-screen corners) are evaluated row by row in closed form, which gives
// the same table without walking millions of points.
constexpr int64_t SteppedLineLimit = 4096;

int64_t floorDiv(__int128 numerator, int64_t denominator) {
    return int64_t(numerator / denominator);  // both non-negative here
}

void traceLongEdge(int32_t x0, int32_t y0, bool xMajor, int64_t major, int64_t minor, int sx, int sy,
                   int16_t* table, uint16_t lastRow) {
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
        int64_t x = xMajor ? int64_t(x0) + sx * i
                           : int64_t(x0) + sx * floorDiv(__int128(k) * minor, major);
        table[y] = int16_t(x);
    }
}

// Corners sorted by y with the fillers' two bubble passes.
template <typename Corner>
void sortByY(Corner& a, Corner& b, Corner& c) {
    if (b.y < a.y) std::swap(a, b);
    if (c.y < b.y) std::swap(b, c);
    if (b.y < a.y) std::swap(a, b);
    if (c.y < b.y) std::swap(b, c);
}

// Adds `offset` to every texel, saturating at 255.
template <typename TexelOffset>
void drawMapped(MappedCorner a, MappedCorner b, MappedCorner c, TexelOffset offset) {
    EdgeTables& t = edgeTables;
    sortByY(a, b, c);
    traceEdge(a.x, a.y, b.x, b.y, t.edgeX1.data(), ScreenLastRow);
    traceEdge(b.x, b.y, c.x, c.y, t.edgeX1.data(), ScreenLastRow);
    traceEdge(a.x, a.y, c.x, c.y, t.edgeX2.data(), ScreenLastRow);
    traceEdge(a.u, a.y, b.u, b.y, t.edgeU1.data(), SpanLastColumn);
    traceEdge(b.u, b.y, c.u, c.y, t.edgeU1.data(), SpanLastColumn);
    traceEdge(a.u, a.y, c.u, c.y, t.edgeU2.data(), SpanLastColumn);
    traceEdge(a.v, a.y, b.v, b.y, t.edgeV1.data(), SpanLastColumn);
    traceEdge(b.v, b.y, c.v, c.y, t.edgeV1.data(), SpanLastColumn);
    traceEdge(a.v, a.y, c.v, c.y, t.edgeV2.data(), SpanLastColumn);

    int top = std::max<int>(a.y, 0);
    int bottom = std::min<int>(c.y, ScreenHeight - 1);
    if (bottom - top <= 0) return;
    for (int y = top; y < bottom; ++y) {
        if (t.edgeX1[y] < t.edgeX2[y]) {
            std::swap(t.edgeX1[y], t.edgeX2[y]);
            std::swap(t.edgeU1[y], t.edgeU2[y]);
            std::swap(t.edgeV1[y], t.edgeV2[y]);
        }
        const int x2 = t.edgeX2[y], x1 = t.edgeX1[y];
        const int left = std::max(x2, 0);
        const int right = std::min(x1, ScreenWidth - 1);
        if (right <= left) continue;  // nothing of this row shows
        uint8_t* row = FrameBuffer.data() + y * ScreenWidth;
        const int columns = x1 - x2;
        const int u2 = t.edgeU2[y], u1 = t.edgeU1[y], v2 = t.edgeV2[y], v1 = t.edgeV1[y];
        const int du = std::abs(u1 - u2), dv = std::abs(v1 - v2);
        if (du > columns || dv > columns) {
            // The mapping changes faster than the columns: step it into the span tables.
            traceSpanU(uint16_t(y));
            traceSpanV(uint16_t(y));
            for (int x = left; x < right; ++x) {
                int p = MapTexture[t.spanV[x] * MapSize + t.spanU[x]] + offset;
                row[x] = uint8_t(p > 255 ? 255 : p);
            }
            continue;
        }
        // One step per column: the same stepping as traceSpanU / traceSpanV,
        // done in registers while drawing, starting at the first visible column.
        const int su = u2 <= u1 ? 1 : -1, sv = v2 <= v1 ? 1 : -1;
        const int skip = left - x2;
        int nu = columns == 0 ? 0 : int(int64_t(skip) * du / columns);
        int nv = columns == 0 ? 0 : int(int64_t(skip) * dv / columns);
        int u = u2 + su * nu, v = v2 + sv * nv;
        int errU = (skip + 1) * du - (nu + 1) * columns;
        int errV = (skip + 1) * dv - (nv + 1) * columns;
        for (int x = left; x < right; ++x) {
            int p = MapTexture[v * MapSize + u] + offset;
            row[x] = uint8_t(p > 255 ? 255 : p);
            const int stepU = ~(errU >> 31), stepV = ~(errV >> 31);
            errU += du - (columns & stepU);
            u += su & stepU;
            errV += dv - (columns & stepV);
            v += sv & stepV;
        }
    }
}

}  // namespace

void buildMapTexture() {
    for (int r = 0; r < MapSize; ++r)
        for (int c = 0; c < MapSize; ++c) NoiseField[r * MapSize + c] = uint8_t(randomBelow(60));

    // Three smoothing passes, column by column and in place: cells already
    // visited in a pass are read with their new values. Neighbours wrap.
    for (int pass = 0; pass < 3; ++pass) {
        for (int c = 0; c < MapSize; ++c) {
            for (int r = 0; r < MapSize; ++r) {
                int left = NoiseField[r * MapSize + (c + MapSize - 1) % MapSize];
                int right = NoiseField[r * MapSize + (c + 1) % MapSize];
                int above = NoiseField[((r + MapSize - 1) % MapSize) * MapSize + c];
                int below = NoiseField[((r + 1) % MapSize) * MapSize + c];
                NoiseField[r * MapSize + c] = uint8_t((left + right + above + below) / 4);
            }
        }
    }

    MapTexture.fill(0);
    for (int r = 0; r < MapSize; ++r) {
        for (int c = 0; c < MapSize; ++c) {
            double radius = std::sqrt(double((64 - r) * (64 - r) + (64 - c) * (64 - c)));
            int value = NoiseField[r * MapSize + c] + int(std::nearbyint((60 - radius) * 2));
            MapTexture[r * MapSize + c] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
}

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

void traceSpanU(uint16_t row) {
    EdgeTables& t = edgeTables;
    traceEdge(t.edgeU2[row], t.edgeX2[row], t.edgeU1[row], t.edgeX1[row], t.spanU.data(), SpanLastColumn);
}

void traceSpanV(uint16_t row) {
    EdgeTables& t = edgeTables;
    traceEdge(t.edgeV2[row], t.edgeX2[row], t.edgeV1[row], t.edgeX1[row], t.spanV.data(), SpanLastColumn);
}

void drawTexturedTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t brightness) {
    drawMapped(a, b, c, int(brightness));
}

void drawHighlightTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t flag) {
    drawMapped(a, b, c, flag == 1 ? 127 : 0);
}

void drawFlatTriangle(FlatCorner a, FlatCorner b, FlatCorner c, uint8_t colour) {
    sortByY(a, b, c);
    traceEdge(a.x, a.y, b.x, b.y, flatEdge1.data(), ScreenLastRow);
    traceEdge(b.x, b.y, c.x, c.y, flatEdge1.data(), ScreenLastRow);
    traceEdge(a.x, a.y, c.x, c.y, flatEdge2.data(), ScreenLastRow);

    int top = std::max<int32_t>(a.y, 0);
    int bottom = std::min<int32_t>(c.y, ScreenHeight - 1);
    if (bottom - top <= 0) return;
    for (int y = top; y <= bottom; ++y) {
        int l = flatEdge2[y], r = flatEdge1[y];
        if (l > r) std::swap(l, r);
        l = std::max(l, 0);
        r = std::min(r, ScreenWidth - 1);
        if (r > l) std::memset(FrameBuffer.data() + y * ScreenWidth + l, colour, size_t(r - l));
    }
}
