#include "gfx/rasterisers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "gfx/frame_buffer.h"

MapImage MapTexture{};
MapImage NoiseField{};
EdgeTables edgeTables{};

namespace {

constexpr uint16_t SpanLastColumn = 640;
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

// Each step exchanges the pair only when the second is strictly higher. Both
// kinds of corner are eight bytes, exchanged by masking rather than a branch.
template <typename Corner>
void orderPair(Corner& p, Corner& q) {
    static_assert(sizeof(Corner) == sizeof(uint64_t));
    const uint64_t first = std::bit_cast<uint64_t>(p), second = std::bit_cast<uint64_t>(q);
    const uint64_t exchange = uint64_t(0) - uint64_t(q.y < p.y);
    const uint64_t difference = (first ^ second) & exchange;
    p = std::bit_cast<Corner>(first ^ difference);
    q = std::bit_cast<Corner>(second ^ difference);
}

// Corners sorted by y with the fillers' two bubble passes. The second pass's
// last step never exchanges: the first pass leaves the highest y in c.
template <typename Corner>
void sortByY(Corner& a, Corner& b, Corner& c) {
    orderPair(a, b);
    orderPair(b, c);
    orderPair(a, b);
}

// ceil(2^32 / n) for n = 1 .. 1023, a fixed-point reciprocal. For n * d <= 2^32,
// floor(n * ceil(2^32 / d) / 2^32) = n div d: the reciprocal's excess adds less
// than n / 2^32 <= 1 / d, and the fraction of n / d is at most 1 - 1 / d.
constexpr int ReciprocalCount = 1024;
constexpr std::array<uint64_t, ReciprocalCount> makeReciprocals() {
    std::array<uint64_t, ReciprocalCount> r{};
    for (uint64_t n = 1; n < ReciprocalCount; ++n) r[size_t(n)] = ((uint64_t(1) << 32) + n - 1) / n;
    return r;
}
constexpr std::array<uint64_t, ReciprocalCount> Reciprocal = makeReciprocals();

// n div d and n mod d, d > 0.
inline void divide(uint64_t n, uint64_t d, uint64_t& quotient, uint64_t& remainder) {
    if (d < ReciprocalCount && n <= 0xFFFFFFFFu && n * d <= (uint64_t(1) << 32)) {
        quotient = (n * Reciprocal[size_t(d)]) >> 32;
    } else {
        quotient = n / d;
    }
    remainder = n - quotient * d;
}

// What traceEdge leaves in its table, one row at a time. For a line from
// (x0, y0) down to (x1, y1) with y1 > y0, row y0 + k (k < y1 - y0) holds
// x0 + sx * floor((k * dx + bias) / dy): bias is dx - 1 for an x-major line
// (the last x it visits on the row) and 0 for a y-major one (the x it has on
// arriving). The quotient is stepped with its remainder, so a filler gets the
// same values without walking every point or touching rows it never draws.
// The last row y1 is left out: the fillers never need it (see below).
struct EdgeStepper {
    int64_t value = 0;  // the value on the current row
    int64_t rest = 0;   // remainder of the numerator, 0 <= rest < rows
    int64_t whole = 0;  // sx * (dx div dy)
    int64_t part = 0;   // dx mod dy
    int64_t rows = 1;   // dy
    int64_t sign = 1;   // sx

    void next() {
        rest += part;
        const int64_t carry = rest >= rows ? -1 : 0;
        rest -= rows & carry;
        value += whole + (sign & carry);
    }
};

// The stepper of the line (x0, y0)-(x1, y1), y0 <= first < y1, at row first.
// Corners are at most 32 bits wide, so every product fits 64 bits unsigned.
EdgeStepper startEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t first) {
    EdgeStepper e;
    const uint64_t dx = uint64_t(x0 <= x1 ? x1 - x0 : x0 - x1);
    const uint64_t dy = uint64_t(y1 - y0);
    const uint64_t k = uint64_t(first - y0);
    e.rows = int64_t(dy);
    e.sign = x0 <= x1 ? 1 : -1;
    uint64_t steps = 0, rest = 0;
    if (dx < dy) {
        // y-major: at most one step along x per row, no bias.
        e.part = int64_t(dx);
        if (k != 0) divide(k * dx, dy, steps, rest);
    } else {
        uint64_t whole = 0, part = 0;
        divide(dx, dy, whole, part);
        e.whole = e.sign * int64_t(whole);
        e.part = int64_t(part);
        if (k == 0) {
            // (dx - 1) div dy from dx div dy.
            steps = part != 0 ? whole : whole - 1;
            rest = part != 0 ? part - 1 : dy - 1;
        } else {
            divide(k * dx + dx - 1, dy, steps, rest);
        }
    }
    e.value = x0 + e.sign * int64_t(steps);
    e.rest = int64_t(rest);
    return e;
}

// The same stepping for lines whose ends lie within 16 bits, where every
// product fits 32 bits, kept in 32-bit registers.
struct ShortEdge {
    int32_t value = 0, rest = 0, whole = 0, part = 0, rows = 1, sign = 1;

    int32_t x() const { return value; }
    void next() {
        rest += part;
        const int32_t carry = rest >= rows ? -1 : 0;
        rest -= rows & carry;
        value += whole + (sign & carry);
    }
};

// The same values in 32.32 fixed point, one add a row: the whole part of
// x0 * 2^32 + n * ceil(2^32 / dy) is x0 + n div dy while n * dy <= 2^32 (as
// for Reciprocal), and n grows by dx a row. Counting down, the whole part of
// (x0 + 1) * 2^32 - 1 - q is x0 - floor(q / 2^32).
// Unsigned, so that the sums wrap as the two's complement values they stand
// for: a falling edge's start and step are formed with wrapping terms.
struct FixedEdge {
    uint64_t value = 0, step = 0;

    int32_t x() const { return int32_t(int64_t(value) >> 32); }
    void next() { value += step; }
};

// True when every edge of a triangle at most `width` wide and `height` high
// may be a FixedEdge: each numerator is below dx * dy + dx.
bool fixedEdgesExact(uint64_t width, uint64_t height) {
    return height < ReciprocalCount && (width * height + width) * height <= (uint64_t(1) << 32);
}

// Without branches on the edge's direction and slope: they change from edge
// to edge. `down` is all ones for an edge whose x falls; the count down then
// adds 2^32 - 1 - q = ~q + 2^32 and steps by -step = ~step + 1.
[[gnu::always_inline]] inline FixedEdge startFixedEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t first) {
    const int32_t run = x1 - x0;
    const int32_t runSign = run >> 31;
    const uint32_t dx = uint32_t((run ^ runSign) - runSign);
    const uint32_t dy = uint32_t(y1 - y0);
    const uint32_t bias = (dx - 1) & (uint32_t(0) - uint32_t(dx >= dy));
    const uint32_t n = uint32_t(first - y0) * dx + bias;
    const uint64_t r = Reciprocal[dy];
    const uint64_t q = n * r, step = dx * r;
    const uint64_t down = uint64_t(int64_t(runSign));
    return {(uint64_t(int64_t(x0)) << 32) + (q ^ down) + (down & (uint64_t(1) << 32)), (step ^ down) - down};
}

// Inlined: three of these start every flat triangle. The quotients come from
// the reciprocal table when it is exact: always for dx div dy, whose product
// is below 2^32 with both ends in 16 bits, and for the first row's numerator
// whenever the edge starts on that row (only the bias counts then).
[[gnu::always_inline]] inline ShortEdge startShortEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t first) {
    ShortEdge e;
    const uint32_t dx = uint32_t(x0 <= x1 ? x1 - x0 : x0 - x1);
    const uint32_t dy = uint32_t(y1 - y0);
    const uint32_t k = uint32_t(first - y0);
    e.rows = int32_t(dy);
    e.sign = x0 <= x1 ? 1 : -1;
    // Numerator k * dx + bias, below dx * dy.
    const uint32_t n = k * dx + (dx >= dy ? dx - 1 : 0);
    uint32_t steps, whole;
    if (dy < ReciprocalCount) [[likely]] {
        const uint64_t r = Reciprocal[dy];
        whole = uint32_t((uint64_t(dx) * r) >> 32);
        steps = uint64_t(n) * dy <= (uint64_t(1) << 32) ? uint32_t((uint64_t(n) * r) >> 32) : n / dy;
    } else {
        whole = dx / dy;
        steps = n / dy;
    }
    // A y-major edge has whole 0 and part dx, as the quotient gives.
    e.whole = e.sign * int32_t(whole);
    e.part = int32_t(dx - whole * dy);
    e.value = x0 + e.sign * int32_t(steps);
    e.rest = int32_t(n - steps * dy);
    return e;
}

// Rows first .. stop - 1 of the line's table, y0 <= first < stop <= y1.
void traceRows(int16_t* table, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int first, int stop) {
    EdgeStepper e = startEdge(x0, y0, x1, y1, first);
    for (int y = first; y < stop; ++y) {
        table[y] = int16_t(e.value);
        e.next();
    }
}

// A mapping coordinate across a span in fixed point with F fraction bits:
// the whole part of `value` is the coordinate at the current column. Column
// k of the span from c2 (at x2) to c1 (at x1) has c2 + s * floor((k * d +
// bias) / columns), the stepper's value, and (k * d + bias) * ceil(2^F /
// columns) / 2^F has the same whole part while (k * d + bias) * columns <=
// 2^F (as for Reciprocal). Every numerator used is below columns * d + d.
template <typename Value>
struct FixedSpan {
    Value value = 0, step = 0;
};

// 8.24 in 32 bits, for coordinates 0..127: four columns to a vector register.
constexpr int ShortFraction = 24;
constexpr std::array<uint32_t, ReciprocalCount> makeShortReciprocals() {
    std::array<uint32_t, ReciprocalCount> r{};
    for (uint32_t n = 1; n < ReciprocalCount; ++n) r[n] = ((uint32_t(1) << ShortFraction) + n - 1) / n;
    return r;
}
constexpr std::array<uint32_t, ReciprocalCount> ShortReciprocal = makeShortReciprocals();

bool shortSpanExact(uint64_t columns, uint64_t d) {
    return columns < ReciprocalCount && (columns + 1) * d * columns <= (uint64_t(1) << ShortFraction);
}

// Unsigned: one step past the last column drawn may leave the range, and
// wraps harmlessly there.
FixedSpan<uint32_t> startShortSpan(int c2, int c1, int columns, int skip) {
    const uint32_t d = uint32_t(c1 >= c2 ? c1 - c2 : c2 - c1);
    const uint32_t bias = d >= uint32_t(columns) ? d - 1 : 0;
    const uint32_t r = ShortReciprocal[size_t(columns)];
    const uint32_t quotient = (uint32_t(skip) * d + bias) * r;
    // Counting down, the whole part of (c2 + 1) - q - 2^-F is c2 - floor(q).
    if (c1 >= c2) return {(uint32_t(c2) << ShortFraction) + quotient, d * r};
    return {((uint32_t(c2) + 1) << ShortFraction) - 1 - quotient, uint32_t(0) - d * r};
}

// 32.32 in 64 bits, for any 16-bit coordinates and longer spans.
bool longSpanExact(uint64_t columns, uint64_t d) {
    return columns < ReciprocalCount && (columns + 1) * d * columns <= (uint64_t(1) << 32);
}

FixedSpan<int64_t> startLongSpan(int c2, int c1, int columns, int skip) {
    const uint64_t d = uint64_t(c1 >= c2 ? c1 - c2 : c2 - c1);
    const uint64_t bias = d >= uint64_t(columns) ? d - 1 : 0;
    const uint64_t r = Reciprocal[size_t(columns)];
    const int64_t quotient = int64_t((uint64_t(skip) * d + bias) * r);
    if (c1 >= c2) return {(int64_t(c2) << 32) + quotient, int64_t(d * r)};
    return {(int64_t(c2 + 1) << 32) - 1 - quotient, -int64_t(d * r)};
}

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

// Texel value plus an offset, limited to 255, one table per offset, each
// filled when first needed. Only a handful of offsets occur (two board
// shades, the highlight's 127 and 0).
struct LiftTables {
    std::array<std::array<uint8_t, 256>, 256> value{};
    std::array<bool, 256> filled{};
};
LiftTables liftTables{};

const uint8_t* liftTable(uint8_t offset) {
    std::array<uint8_t, 256>& table = liftTables.value[offset];
    if (!liftTables.filled[offset]) {
        for (int t = 0; t < 256; ++t) table[size_t(t)] = uint8_t(std::min(t + int(offset), 255));
        liftTables.filled[offset] = true;
    }
    return table.data();
}

// How a triangle's spans may be mapped: every span in 8.24, or each span
// checked on its own.
enum class SpanForm { Short, Checked };

#if defined(__x86_64__) && defined(__GNUC__)
#define ZARVE_WIDE_FILLERS 1
// Everything the wide fillers use; hasWideFillers checks for the same set.
#define ZARVE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi2")))

// The lifted texels of `count` (at least 16) columns of a span in 8.24 form,
// sixteen at a time: the texels' dwords gathered (each the aligned one that
// holds the texel's byte, so no read leaves the texture), the byte shifted
// out, lifted through the 256-entry table held in four registers, and the
// sixteen bytes stored at once; the last group stores only its columns.
using Words16 = uint32_t __attribute__((vector_size(64)));

// GCC 12's AVX-512 headers fill the unused lanes of some operations with a
// deliberately undefined value, which its own warning then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
ZARVE_AVX512 void drawWideSpan(uint8_t* out, int count, uint32_t gu, uint32_t gv, uint32_t su, uint32_t sv,
                               const uint8_t* lift) {
    const int* texture = reinterpret_cast<const int*>(MapTexture.data());
    const Words16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Words16 u = gu + lanes * su, v = gv + lanes * sv;
    const __m512i lift0 = _mm512_loadu_si512(lift), lift1 = _mm512_loadu_si512(lift + 64);
    const __m512i lift2 = _mm512_loadu_si512(lift + 128), lift3 = _mm512_loadu_si512(lift + 192);
    for (int n = 0; n < count; n += 16) {
        // Lanes past the span's end may map outside the texture: they load
        // and store nothing.
        const int left = count - n;
        const __mmask16 columns = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        const Words16 texel = ((v >> ShortFraction) << 7) + (u >> ShortFraction);
        const Words16 words =
            Words16(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), columns, __m512i(texel >> 2), texture, 4));
        const __m128i texels = _mm512_cvtepi32_epi8(__m512i(words >> ((texel & 3) << 3)));
        const __m512i bytes = _mm512_zextsi128_si512(texels);
        const __m512i low = _mm512_permutex2var_epi8(lift0, bytes, lift1);
        const __m512i high = _mm512_permutex2var_epi8(lift2, bytes, lift3);
        const __m128i lifted = _mm512_castsi512_si128(_mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high));
        _mm_mask_storeu_epi8(out + n, columns, lifted);
        u += 16 * su;
        v += 16 * sv;
    }
}
#pragma GCC diagnostic pop

bool hasWideFillers() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}
#else
bool hasWideFillers() { return false; }
#endif
// Read once: the fillers ask for every span and every batch.
bool wideFillers = hasWideFillers();

// Texel numbers of the span being drawn, one per column.
std::array<int32_t, ScreenWidth> spanTexel{};

// One row of a mapped triangle: the span from column x2 (mapping u2, v2) to
// column x1 (u1, v1), swapped first when x1 < x2 so that x1 is the right end.
// The mapping is stepped across the columns as traceSpanU and traceSpanV step
// it; column x1 itself is never drawn, so its special last value is not
// needed. Inlined into the row loop: it runs for every row of every mapped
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
    if (wideFillers) {
        drawWideSpan(out, count, gu, gv, fu.step, fv.step, lift);
        return;
    }
#endif
    // The texel numbers first, four columns at a time, then the texels.
    std::array<int32_t, ScreenWidth>& texel = spanTexel;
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
    EdgeTables& t = edgeTables;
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

#if ZARVE_WIDE_FILLERS
using Ints8 = int32_t __attribute__((vector_size(32)));
using Units8 = uint32_t __attribute__((vector_size(32)));
using Words8 = uint64_t __attribute__((vector_size(64)));
using Longs8 = int64_t __attribute__((vector_size(64)));

struct FixedEdges8 {
    Words8 value, step;
};

// startFixedEdge in eight lanes, the same operations lane by lane. The
// reciprocals are looked up for the `lanes` that use them (their dy is
// below 1024); the others' values are not read.
ZARVE_AVX512 inline FixedEdges8 startFixedEdges(Ints8 x0, Ints8 y0, Ints8 x1, Ints8 y1, Ints8 first, __mmask8 lanes) {
    // Unsigned, wrapping: lanes off the common path may hold any corners.
    const Units8 run = Units8(x1) - Units8(x0);
    const Units8 runSign = Units8(Ints8(run) >> 31);
    const Units8 dx = (run ^ runSign) - runSign;
    const Units8 dy = Units8(y1) - Units8(y0);
    const Units8 bias = (dx - 1) & Units8(dx >= dy);
    const Units8 n = (Units8(first) - Units8(y0)) * dx + bias;
    const Words8 r = Words8(_mm512_mask_i32gather_epi64(
        _mm512_setzero_si512(), lanes, __m256i(dy & (Units8{} + (ReciprocalCount - 1))), Reciprocal.data(), 8));
    const Words8 q = __builtin_convertvector(n, Words8) * r, step = __builtin_convertvector(dx, Words8) * r;
    const Words8 down = Words8(__builtin_convertvector(Ints8(runSign), Longs8));
    const Words8 start = Words8(__builtin_convertvector(x0, Longs8)) << 32;
    return {start + (q ^ down) + (down & (uint64_t(1) << 32)), (step ^ down) - down};
}

// fillFixedRows eight rows at a time: each edge's x on eight rows at once
// (its value on row top + k is value + k * step, as stepping gives), the
// spans' ends clamped in vectors, then each row's span stored under a mask
// of its length, which reads and writes nothing past the span (row 399
// needs no care).
ZARVE_AVX512 void fillFixedRowsWide(uint8_t* row, int top, int split, int end, FixedEdge upper, FixedEdge lower,
                                    FixedEdge second, uint8_t colour) {
    const Words8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    Words8 up = upper.value + lanes * upper.step;
    Words8 low = lower.value + lanes * lower.step;
    Words8 sec = second.value + lanes * second.step;
    const __m128i pattern = _mm_set1_epi8(char(colour));
    const Longs8 zero = {}, lastColumn = zero + (ScreenWidth - 1);
    alignas(32) int32_t left[8], count[8];
    for (int y = top; y < end; y += 8, row += 8 * ScreenWidth) {
        const Longs8 rows = Longs8(lanes) + y;
        const Longs8 p = Longs8(rows < split ? up : low) >> 32, q = Longs8(sec) >> 32;
        const Longs8 lo = p < q ? p : q, hi = p < q ? q : p;
        const Longs8 l = lo > zero ? lo : zero, r = hi < lastColumn ? hi : lastColumn;
        const Longs8 n = r > l ? r - l : zero;
        // An empty span's start stays on its row.
        const Longs8 start = l < lastColumn ? l : lastColumn;
        const Ints8 starts = __builtin_convertvector(start, Ints8), counts = __builtin_convertvector(n, Ints8);
        std::memcpy(left, &starts, sizeof left);
        std::memcpy(count, &counts, sizeof count);
        const int rowsHere = std::min(8, end - y);
        for (int k = 0; k < rowsHere; ++k) {
            uint8_t* span = row + k * ScreenWidth + left[k];
            const int c = count[k];
            if (c <= 16) [[likely]] {
                _mm_mask_storeu_epi8(span, __mmask16(_bzhi_u32(0xFFFF, uint32_t(c))), pattern);
            } else {
                for (int j = 0; j + 16 < c; j += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(span + j), pattern);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(span + c - 16), pattern);
            }
        }
        up += 8 * upper.step;
        low += 8 * lower.step;
        sec += 8 * second.step;
    }
}

// sortByY's step in eight lanes: the pair is exchanged only where the
// second is strictly higher.
ZARVE_AVX512 inline void orderPairs(Ints8& px, Ints8& py, Ints8& qx, Ints8& qy) {
    const Ints8 exchange = qy < py;
    const Ints8 x = px, y = py;
    px = exchange ? qx : px;
    py = exchange ? qy : py;
    qx = exchange ? x : qx;
    qy = exchange ? y : qy;
}

// What drawFlatTriangle works out before its rows, for eight triangles at
// once, lane by lane the same operations; then each triangle in turn fills
// its rows or, off the common path (a corner beyond 16 bits, edges too long
// for fixed point), is drawn by drawFlatTriangle itself.
ZARVE_AVX512 void drawFlatBatchWide(const FlatBatch& t) {
    Ints8 ax, ay, bx, by, cx, cy;
    std::memcpy(&ax, t.ax.data(), sizeof ax);
    std::memcpy(&ay, t.ay.data(), sizeof ay);
    std::memcpy(&bx, t.bx.data(), sizeof bx);
    std::memcpy(&by, t.by.data(), sizeof by);
    std::memcpy(&cx, t.cx.data(), sizeof cx);
    std::memcpy(&cy, t.cy.data(), sizeof cy);
    orderPairs(ax, ay, bx, by);
    orderPairs(bx, by, cx, cy);
    orderPairs(ax, ay, bx, by);
    const Ints8 zero = {};
    const Ints8 top = ay > zero ? ay : zero;
    const Ints8 bottom = cy < ScreenHeight - 1 ? cy : zero + (ScreenHeight - 1);
    const Ints8 end = cy < bottom + 1 ? cy : bottom + 1;
    const Ints8 aboveTop = by < top ? top : by;
    const Ints8 split = end < aboveTop ? end : aboveTop;
    const Ints8 minAB = ax < bx ? ax : bx, maxAB = ax < bx ? bx : ax;
    const Ints8 minX = minAB < cx ? minAB : cx, maxX = maxAB < cx ? cx : maxAB;
    const Ints8 within16 = (minX >= INT16_MIN) & (maxX <= INT16_MAX) & (ay >= INT16_MIN) & (cy <= INT16_MAX);
    const Ints8 offScreen = (maxX <= 0) | (minX >= ScreenWidth - 1);
    // fixedEdgesExact in 64 bits: within 16 bits its products cannot wrap
    // (elsewhere they may, unsigned, and are not used).
    const Longs8 width = __builtin_convertvector(maxX, Longs8) - __builtin_convertvector(minX, Longs8);
    const Longs8 height = __builtin_convertvector(cy, Longs8) - __builtin_convertvector(ay, Longs8);
    const Words8 w = Words8(width), h = Words8(height);
    const Ints8 exact =
        __builtin_convertvector((height < 1024) & Longs8((w * h + w) * h <= (uint64_t(1) << 32)), Ints8);
    const Ints8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const Ints8 draws = (lane < t.count) & (bottom - top > zero) & ~(within16 & offScreen);
    const Ints8 fast = draws & within16 & exact;
    const __mmask8 fastLanes = __mmask8(_mm256_movemask_ps(__m256(fast)));

    const FixedEdges8 second = startFixedEdges(ax, ay, cx, cy, top, fastLanes);
    const FixedEdges8 upper = startFixedEdges(ax, ay, bx, by, top, fastLanes);
    FixedEdges8 lower = startFixedEdges(bx, by, cx, cy, split, fastLanes);
    lower.value -= __builtin_convertvector(Units8(split - top), Words8) * lower.step;

    for (int i = 0; i < t.count; ++i) {
        if (!draws[i]) continue;
        if (!fast[i]) {
            drawFlatTriangle({t.ax[size_t(i)], t.ay[size_t(i)]}, {t.bx[size_t(i)], t.by[size_t(i)]},
                             {t.cx[size_t(i)], t.cy[size_t(i)]}, t.colour[size_t(i)]);
            continue;
        }
        fillFixedRowsWide(FrameBuffer.data() + top[i] * ScreenWidth, top[i], split[i], end[i],
                          FixedEdge{upper.value[i], upper.step[i]}, FixedEdge{lower.value[i], lower.step[i]},
                          FixedEdge{second.value[i], second.step[i]}, t.colour[size_t(i)]);
    }
}
#endif

// The single-colour filler's own two paths.
EdgeTable flatEdge1{};
EdgeTable flatEdge2{};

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

void drawFlatTriangles(const FlatBatch& batch) {
#if ZARVE_WIDE_FILLERS
    if (wideFillers) {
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

bool wideFillersAvailable() { return hasWideFillers(); }

void useWideFillers(bool on) { wideFillers = on && hasWideFillers(); }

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
    traceRows(flatEdge2.data(), a.x, a.y, c.x, c.y, top, end);
    if (top < split) traceRows(flatEdge1.data(), a.x, a.y, b.x, b.y, top, split);
    if (split < end) traceRows(flatEdge1.data(), b.x, b.y, c.x, c.y, split, end);
    for (int y = top; y < end; ++y, row += ScreenWidth) {
        int l = flatEdge2[y], r = flatEdge1[y];
        if (l > r) std::swap(l, r);
        l = std::max(l, 0);
        r = std::min(r, ScreenWidth - 1);
        if (r > l) fillSpan(row + l, r - l, colour);
    }
}
