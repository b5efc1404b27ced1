#include "gfx/rasterisers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gfx/edge_stepping.h"
#include "gfx/frame_buffer.h"
#include "gfx/rounding.h"
#include "gfx/simd128_fillers.h"
#include "gfx/wide_fillers.h"

MapImage MapTexture{};
MapImage NoiseField{};

namespace {

using namespace edges;

// Per scan line the path through the middle corner (1) and the long edge (2),
// for x and the mapping coordinates: the mapped fillers trace into them the
// rows they draw when a triangle is too tall for fixed-point edges.
struct EdgeTables {
    EdgeTable edgeX1{}, edgeU1{}, edgeV1{};
    EdgeTable edgeX2{}, edgeU2{}, edgeV2{};
};

// What the fillers work in, and the path they take. The lift tables are the
// texel value plus an offset, limited to 255, one per offset, each filled
// when first needed: only a handful of offsets occur (two board shades, the
// highlight's 127 and 0).
struct FillerScratch {
    EdgeTables edges{};
    EdgeTable flatEdge1{}, flatEdge2{};                // the single-colour filler's two paths
    std::array<int32_t, ScreenWidth> spanTexel{};      // texel numbers of the span being drawn
    std::array<std::array<uint8_t, 256>, 256> lift{};  // by offset, then texel value
    std::array<bool, 256> lifted{};
    FillerPath path = FillerPath::Plain;
};
FillerScratch scratch{};

// The bare texels of a span beyond the 8.24 form: in 32.32 when that is exact,
// else with the stepper itself.
[[gnu::noinline]] void drawLongSpan(uint8_t* row, int x1, int u1, int v1, int x2, int u2, int v2, int left, int right,
                                    bool fixed) {
    const uint8_t* texture = MapTexture.data();
    const int columns = x1 - x2;
    if (fixed) {
        const FixedSpan<int64_t> fu = startLongSpan(u2, u1, columns, left - x2);
        const FixedSpan<int64_t> fv = startLongSpan(v2, v1, columns, left - x2);
        int64_t gu = fu.value, gv = fv.value;
        for (int x = left; x < right; ++x) {
            row[x] = texture[(int(gv >> 32) << 7) + int(gu >> 32)];
            gu += fu.step;
            gv += fv.step;
        }
        return;
    }
    EdgeStepper su = startEdge(u2, x2, u1, x1, left);
    EdgeStepper sv = startEdge(v2, x2, v1, x1, left);
    for (int x = left; x < right; ++x) {
        row[x] = texture[sv.value * MapSize + su.value];
        su.next();
        sv.next();
    }
}

// The table of texel value plus `offset`, limited to 255, filled when first
// needed.
const uint8_t* liftTable(uint8_t offset) {
    std::array<uint8_t, 256>& table = scratch.lift[offset];
    if (!scratch.lifted[offset]) {
        for (int t = 0; t < 256; ++t) table[size_t(t)] = uint8_t(std::min(t + int(offset), 255));
        scratch.lifted[offset] = true;
    }
    return table.data();
}

// How a triangle's spans may be mapped: every span in 8.24, or each span
// checked on its own.
enum class SpanForm { Short, Checked };

// One row of a mapped triangle: the span from column x2 (mapping u2, v2) to
// column x1 (u1, v1), swapped first when x1 < x2 so that x1 is the right end.
// The mapping is stepped across the columns as traceEdge would trace it
// along the span; column x1 itself is never drawn, so its special last value
// is not needed. Inlined into the row loop: it runs for every row of every mapped
// triangle.
[[gnu::always_inline]] inline void drawMappedSpan(uint8_t* row, int x1, int u1, int v1, int x2, int u2, int v2,
                                                  const uint8_t* lift, SpanForm form) {
    if (x1 < x2) {
        std::swap(x1, x2);
        std::swap(u1, u2);
        std::swap(v1, v2);
    }
    const int left = std::max(x2, 0);
    const int right = std::min(x1, ScreenWidth - 1);
    if (right <= left) return;
    const int columns = x1 - x2;
    const int count = right - left;
    const uint8_t* texture = MapTexture.data();
    bool shortForm = form == SpanForm::Short;
    if (!shortForm) {
        const uint64_t du = uint64_t(std::abs(u1 - u2)), dv = uint64_t(std::abs(v1 - v2));
        const bool inTexture = std::min({u1, u2, v1, v2}) >= 0 && std::max({u1, u2, v1, v2}) < MapSize;
        shortForm = inTexture && shortSpanExact(uint64_t(columns), std::max(du, dv));
        if (!shortForm) {
            drawLongSpan(row, x1, u1, v1, x2, u2, v2, left, right, longSpanExact(uint64_t(columns), std::max(du, dv)));
            for (int x = left; x < right; ++x) row[x] = lift[row[x]];
            return;
        }
    }
    const FixedSpan<uint32_t> fu = startShortSpan(u2, u1, columns, left - x2);
    const FixedSpan<uint32_t> fv = startShortSpan(v2, v1, columns, left - x2);
    uint32_t gu = fu.value, gv = fv.value;
    uint8_t* out = row + left;
#if ZARVE_SIMD128_FILLERS
    // Rows up to 398 only: 16 bytes from any column stay inside the frame.
    if (scratch.path == FillerPath::Simd128) {
        drawSpan128(out, count, gu, gv, fu.step, fv.step, lift);
        return;
    }
#endif
    if (count < 16) {
        // Short runs: one pass, no vector set-up.
        for (int n = 0; n < count; ++n) {
            out[n] = lift[texture[((gv >> ShortFraction) << 7) + (gu >> ShortFraction)]];
            gu += fu.step;
            gv += fv.step;
        }
        return;
    }
#if ZARVE_WIDE_FILLERS
    if (scratch.path == FillerPath::Avx512) {
        drawWideSpan(out, count, gu, gv, fu.step, fv.step, lift);
        return;
    }
#endif
    // The texel numbers first, four columns at a time, then the texels.
    std::array<int32_t, ScreenWidth>& texel = scratch.spanTexel;
    for (int n = 0; n < count; ++n) {
        texel[size_t(n)] = int32_t(((gv >> ShortFraction) << 7) + (gu >> ShortFraction));
        gu += fu.step;
        gv += fv.step;
    }
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        out[n] = lift[texture[texel[size_t(n)]]];
        out[n + 1] = lift[texture[texel[size_t(n) + 1]]];
        out[n + 2] = lift[texture[texel[size_t(n) + 2]]];
        out[n + 3] = lift[texture[texel[size_t(n) + 3]]];
    }
    for (; n < count; ++n) out[n] = lift[texture[texel[size_t(n)]]];
}

// Adds `offset` to every texel, saturating at 255.
//
// The rows drawn are top .. bottom - 1 with bottom <= c.y, so every row read
// lies above c.y: path 1 is the edge a-b above row b.y and b-c from row b.y
// on (its trace overwrites row b.y), path 2 the edge a-c. Only those rows of
// the tables are traced.
void drawMapped(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t offset) {
    EdgeTables& t = scratch.edges;
    sortByY(a, b, c);
    const int top = std::max<int>(a.y, 0);
    const int bottom = std::min<int>(c.y, ScreenHeight - 1);
    if (bottom - top <= 0) return;
    // Spans lie between the corners' columns: all at or left of column 0, or
    // all at or right of column 639, leave nothing to draw.
    const int minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    if (maxX <= 0 || minX >= ScreenWidth - 1) return;

    // Spans are at most the triangle's width and their mapping differences
    // at most the corners' spread.
    const int spreadU = std::max({a.u, b.u, c.u}) - std::min({a.u, b.u, c.u});
    const int spreadV = std::max({a.v, b.v, c.v}) - std::min({a.v, b.v, c.v});
    const bool inTexture =
        std::min({a.u, b.u, c.u, a.v, b.v, c.v}) >= 0 && std::max({a.u, b.u, c.u, a.v, b.v, c.v}) < MapSize;
    const SpanForm form = inTexture && shortSpanExact(uint64_t(maxX - minX), uint64_t(std::max(spreadU, spreadV)))
                              ? SpanForm::Short
                              : SpanForm::Checked;
    const uint8_t* lift = liftTable(offset);
    uint8_t* row = FrameBuffer.data() + top * ScreenWidth;
    const int split = std::clamp<int>(b.y, top, bottom);

    if (fixedEdgesExact(uint64_t(std::max({maxX - minX, spreadU, spreadV})), uint64_t(c.y - a.y))) [[likely]] {
        // The edges stepped row by row as the tables would hold them.
        struct Edge {
            FixedEdge x, u, v;
        };
        auto startAt = [](MappedCorner p, MappedCorner q, int first) {
            return Edge{startFixedEdge(p.x, p.y, q.x, q.y, first), startFixedEdge(p.u, p.y, q.u, q.y, first),
                        startFixedEdge(p.v, p.y, q.v, q.y, first)};
        };
        Edge second = startAt(a, c, top);
#if ZARVE_WIDE_FILLERS
        if (form == SpanForm::Short && scratch.path == FillerPath::Avx512) {
            // Path 1 in one pass: b-c started back at row top (its values
            // are linear in the row), read from row split on.
            const Edge upper = startAt(a, b, top);
            Edge lower = startAt(b, c, split);
            for (FixedEdge* e : {&lower.x, &lower.u, &lower.v}) e->value -= uint64_t(split - top) * e->step;
            drawMappedRowsWide(row, top, split, bottom, {upper.x, upper.u, upper.v}, {lower.x, lower.u, lower.v},
                               {second.x, second.u, second.v}, lift);
            return;
        }
#endif
        auto drawRows = [&](Edge first, int y, int stop) {
            for (; y < stop; ++y, row += ScreenWidth) {
                drawMappedSpan(row, first.x.x(), first.u.x(), first.v.x(), second.x.x(), second.u.x(), second.v.x(),
                               lift, form);
                first.x.next();
                first.u.next();
                first.v.next();
                second.x.next();
                second.u.next();
                second.v.next();
            }
        };
        if (top < split) drawRows(startAt(a, b, top), top, split);
        if (split < bottom) drawRows(startAt(b, c, split), split, bottom);
        return;
    }

    traceRows(t.edgeX2.data(), a.x, a.y, c.x, c.y, top, bottom);
    traceRows(t.edgeU2.data(), a.u, a.y, c.u, c.y, top, bottom);
    traceRows(t.edgeV2.data(), a.v, a.y, c.v, c.y, top, bottom);
    if (top < split) {
        traceRows(t.edgeX1.data(), a.x, a.y, b.x, b.y, top, split);
        traceRows(t.edgeU1.data(), a.u, a.y, b.u, b.y, top, split);
        traceRows(t.edgeV1.data(), a.v, a.y, b.v, b.y, top, split);
    }
    if (split < bottom) {
        traceRows(t.edgeX1.data(), b.x, b.y, c.x, c.y, split, bottom);
        traceRows(t.edgeU1.data(), b.u, b.y, c.u, c.y, split, bottom);
        traceRows(t.edgeV1.data(), b.v, b.y, c.v, c.y, split, bottom);
    }
    for (int y = top; y < bottom; ++y, row += ScreenWidth)
        drawMappedSpan(row, t.edgeX1[y], t.edgeU1[y], t.edgeV1[y], t.edgeX2[y], t.edgeU2[y], t.edgeV2[y], lift, form);
}

// Writes `count` bytes of `colour`; spans are mostly a few bytes long, so
// short ones are written with overlapping stores rather than a call.
inline void fillSpan(uint8_t* p, int count, uint8_t colour) {
    if (count >= 16) {
        std::memset(p, colour, size_t(count));
    } else if (count >= 8) {
        const uint64_t pattern = 0x0101010101010101u * colour;
        std::memcpy(p, &pattern, 8);
        std::memcpy(p + count - 8, &pattern, 8);
    } else if (count >= 4) {
        const uint32_t pattern = 0x01010101u * colour;
        std::memcpy(p, &pattern, 4);
        std::memcpy(p + count - 4, &pattern, 4);
    } else {
        p[0] = colour;
        p[count / 2] = colour;
        p[count - 1] = colour;
    }
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));

// Bytes 16 - n .. 31 - n have their first n bytes set, for n = 0 .. 16.
constexpr std::array<uint8_t, 32> SpanMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A span of a flat row from column `left`, `count` bytes, any count: up to
// 16 bytes are written by merging the colour into the 16 bytes there, the
// others written back as they were, so that the common short span costs no
// branch on its length. Needs 16 bytes from `p` inside the buffer.
inline void fillRowSpan(uint8_t* p, int count, Bytes16 colour) {
    if (count <= 16) [[likely]] {
        Bytes16 mask, old;
        std::memcpy(&mask, SpanMask.data() + 16 - std::max(count, 0), 16);
        std::memcpy(&old, p, 16);
        const Bytes16 merged = (colour & mask) | (old & ~mask);
        std::memcpy(p, &merged, 16);
        return;
    }
    for (int k = 0; k + 16 < count; k += 16) std::memcpy(p + k, &colour, 16);
    std::memcpy(p + count - 16, &colour, 16);
}

// Rows y .. stop - 1 of a flat triangle between two edges, from `row`, the
// row y; leaves row at stop and `second` stepped on. Row 399 takes the plain
// fill: 16 bytes from its span's start could reach past the buffer's end.
template <typename Edge>
[[gnu::always_inline]] inline void fillFlatRows(uint8_t*& row, int y, int stop, Edge first, Edge& second,
                                                uint8_t colour) {
    Bytes16 pattern;
    std::memset(&pattern, colour, 16);
    const int mergeStop = std::min(stop, ScreenHeight - 1);
    for (; y < mergeStop; ++y, row += ScreenWidth) {
        const int32_t p = first.x(), q = second.x();
        const int l = std::max(std::min(p, q), 0);
        const int r = std::min(std::max(p, q), ScreenWidth - 1);
        // An empty span merges nothing at its row's start.
        fillRowSpan(row + (r > l ? l : 0), r - l, pattern);
        first.next();
        second.next();
    }
    for (; y < stop; ++y, row += ScreenWidth) {
        const int32_t p = first.x(), q = second.x();
        const int l = std::max(std::min(p, q), 0);
        const int r = std::min(std::max(p, q), ScreenWidth - 1);
        if (r > l) fillSpan(row + l, r - l, colour);
        first.next();
        second.next();
    }
}

// One row of a flat triangle between columns p and q.
[[gnu::always_inline]] inline void fillFlatRow(uint8_t* row, int32_t p, int32_t q, Bytes16 pattern) {
    const int32_t low = p < q ? p : q, high = p < q ? q : p;
    const int l = low > 0 ? low : 0;
    const int r = high < ScreenWidth - 1 ? high : ScreenWidth - 1;
    // An empty span merges nothing at its row's start.
    fillRowSpan(row + (r > l ? l : 0), r - l, pattern);
}

// Rows top .. end - 1 of a flat triangle whose path 1 is `upper` above row
// split and `lower` from there on, path 2 `second`, all at row top.
void fillFixedRows(uint8_t* row, int top, int split, int end, FixedEdge upper, FixedEdge lower, FixedEdge second,
                   uint8_t colour) {
    Bytes16 pattern;
    std::memset(&pattern, colour, 16);
    const int mergeStop = std::min(end, ScreenHeight - 1);
    int y = top;
    for (; y < mergeStop; ++y, row += ScreenWidth) {
        fillFlatRow(row, (y < split ? upper : lower).x(), second.x(), pattern);
        upper.next();
        lower.next();
        second.next();
    }
    if (y < end) {
        // Row 399: the plain fill, as 16 bytes from its span's start could
        // reach past the buffer's end.
        const int32_t p = (y < split ? upper : lower).x(), q = second.x();
        const int l = std::max(std::min(p, q), 0);
        const int r = std::min(std::max(p, q), ScreenWidth - 1);
        if (r > l) fillSpan(row + l, r - l, colour);
    }
}

}  // namespace

void buildMapTexture(const RandomBelow& randomBelow) {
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
            int value = NoiseField[r * MapSize + c] + nearestInt((60 - radius) * 2);
            MapTexture[r * MapSize + c] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
}

void drawFlatTriangles(const FlatBatch& batch) {
#if ZARVE_WIDE_FILLERS
    if (scratch.path == FillerPath::Avx512) {
        drawFlatBatchWide(batch);
        return;
    }
#endif
    for (int i = 0; i < batch.count; ++i) {
        const size_t n = size_t(i);
        drawFlatTriangle({batch.ax[n], batch.ay[n]}, {batch.bx[n], batch.by[n]}, {batch.cx[n], batch.cy[n]},
                         batch.colour[n]);
    }
}

std::vector<FillerPath> fillerPaths() {
    std::vector<FillerPath> paths{FillerPath::Plain};
#if ZARVE_SIMD128_FILLERS
    paths.push_back(FillerPath::Simd128);
#endif
#if ZARVE_WIDE_FILLERS
    if (cpuHasWideFillers()) paths.push_back(FillerPath::Avx512);
#endif
    return paths;
}

FillerPath fastestFillerPath() {
#if ZARVE_WIDE_FILLERS
    if (cpuHasWideFillers()) return FillerPath::Avx512;
#endif
#if defined(__wasm_simd128__)
    return FillerPath::Simd128;
#else
    // Natively the plain loops are the faster (bench/paths measures both):
    // the 128-bit loops' texel loads, one lane at a time, cost more there
    // than they save.
    return FillerPath::Plain;
#endif
}

void useFillerPath(FillerPath path) { scratch.path = path; }

void resetFillers() {
    // The edge and span tables are written before they are read.
    scratch.lifted.fill(false);
    scratch.path = fastestFillerPath();
}

void drawTexturedTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t brightness) {
    drawMapped(a, b, c, brightness);
}

void drawHighlightTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t flag) {
    drawMapped(a, b, c, flag == 1 ? 127 : 0);
}

// Rows top .. bottom are drawn with bottom <= c.y. Row c.y, when it is drawn,
// holds c.x on both paths and so fills nothing; the rows that fill lie above
// it, where path 1 is a-b above row b.y and b-c from there on, path 2 is a-c.
// The tables keep the low 16 bits of x, and so does each row here.
void drawFlatTriangle(FlatCorner a, FlatCorner b, FlatCorner c, uint8_t colour) {
    sortByY(a, b, c);
    const int top = std::max<int32_t>(a.y, 0);
    const int bottom = std::min<int32_t>(c.y, ScreenHeight - 1);
    if (bottom - top <= 0) return;
    const int32_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const int end = std::min<int32_t>(c.y, bottom + 1);
    const int split = std::clamp<int32_t>(b.y, top, end);
    uint8_t* row = FrameBuffer.data() + top * ScreenWidth;
    if (minX >= INT16_MIN && maxX <= INT16_MAX && a.y >= INT16_MIN && c.y <= INT16_MAX) {
        // Without wrapping to 16 bits, spans lie between the corners' columns.
        if (maxX <= 0 || minX >= ScreenWidth - 1) return;
        if (fixedEdgesExact(uint64_t(maxX - minX), uint64_t(c.y - a.y))) [[likely]] {
            // Path 1 in one loop: a-b above the split row, b-c from there on,
            // b-c started back at row top (its values are linear in the row).
            // Edges that cover no row are started all the same and not read.
            const FixedEdge second = startFixedEdge(a.x, a.y, c.x, c.y, top);
            const FixedEdge upper = startFixedEdge(a.x, a.y, b.x, b.y, top);
            FixedEdge lower = startFixedEdge(b.x, b.y, c.x, c.y, split);
            lower.value -= uint64_t(split - top) * lower.step;
            fillFixedRows(row, top, split, end, upper, lower, second, colour);
        } else {
            ShortEdge second = startShortEdge(a.x, a.y, c.x, c.y, top);
            if (top < split) fillFlatRows(row, top, split, startShortEdge(a.x, a.y, b.x, b.y, top), second, colour);
            if (split < end) fillFlatRows(row, split, end, startShortEdge(b.x, b.y, c.x, c.y, split), second, colour);
        }
        return;
    }
    EdgeTable& path1 = scratch.flatEdge1;
    EdgeTable& path2 = scratch.flatEdge2;
    traceRows(path2.data(), a.x, a.y, c.x, c.y, top, end);
    if (top < split) traceRows(path1.data(), a.x, a.y, b.x, b.y, top, split);
    if (split < end) traceRows(path1.data(), b.x, b.y, c.x, c.y, split, end);
    for (int y = top; y < end; ++y, row += ScreenWidth) {
        int l = path2[y], r = path1[y];
        if (l > r) std::swap(l, r);
        l = std::max(l, 0);
        r = std::min(r, ScreenWidth - 1);
        if (r > l) fillSpan(row + l, r - l, colour);
    }
}
