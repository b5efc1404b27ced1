#include "gfx/wide_fillers.h"

#if ZARVE_WIDE_FILLERS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "gfx/edge_stepping.h"
#include "gfx/frame_buffer.h"

namespace {

using namespace edges;

using Words16 = uint32_t __attribute__((vector_size(64)));

using Ints8 = int32_t __attribute__((vector_size(32)));
using Units8 = uint32_t __attribute__((vector_size(32)));
using Words8 = uint64_t __attribute__((vector_size(64)));
using Longs8 = int64_t __attribute__((vector_size(64)));

struct FixedEdges8 {
    Words8 value, step;
};

// startFixedEdge in eight lanes, the same operations lane by lane. The
// reciprocals are worked out for the `lanes` that use them (their dy is
// below 1024); the others' values are not read.
ZARVE_AVX512 inline FixedEdges8 startFixedEdges(Ints8 x0, Ints8 y0, Ints8 x1, Ints8 y1, Ints8 first, __mmask8 lanes) {
    // Unsigned, wrapping: lanes off the common path may hold any corners.
    const Units8 run = Units8(x1) - Units8(x0);
    const Units8 runSign = Units8(Ints8(run) >> 31);
    const Units8 dx = (run ^ runSign) - runSign;
    const Units8 dy = Units8(y1) - Units8(y0);
    const Units8 bias = (dx - 1) & Units8(dx >= dy);
    const Units8 n = (Units8(first) - Units8(y0)) * dx + bias;
    // The reciprocal ceil(2^32 / dy) = floor((2^32 + dy - 1) / dy), divided
    // in doubles rather than gathered from the table: the double quotient is
    // within 2^-21 of the exact one, whose fraction is at most 1 - 1 / dy, so
    // it truncates to the table's value. An edge that covers no row (dy = 0)
    // divides by 1 instead; its values are not read.
    const __m512d divisor = _mm512_cvtepu32_pd(__m256i(dy - Units8(dy == 0)));
    const __m512d dividend = _mm512_add_pd(_mm512_cvtepu32_pd(__m256i(dy - 1)), _mm512_set1_pd(4294967296.0));
    const Words8 r = Words8(_mm512_maskz_cvttpd_epu64(lanes, _mm512_maskz_div_pd(lanes, dividend, divisor)));
    const Words8 q = __builtin_convertvector(n, Words8) * r, step = __builtin_convertvector(dx, Words8) * r;
    const Words8 down = Words8(__builtin_convertvector(Ints8(runSign), Longs8));
    const Words8 start = Words8(__builtin_convertvector(x0, Longs8)) << 32;
    return {start + (q ^ down) + (down & (uint64_t(1) << 32)), (step ^ down) - down};
}

// The whole parts of eight 32.32 values.
ZARVE_AVX512 inline Ints8 whole(Words8 value) { return __builtin_convertvector(Longs8(value) >> 32, Ints8); }

// fillFixedRows eight rows at a time: each edge's x on eight rows at once
// (its value on row top + k is value + k * step, as stepping gives), the
// spans' ends clamped in vectors, then each row's span stored under a mask
// of its length, which reads and writes nothing past the span (row 399
// needs no care). Rows past `end` get an empty mask; a group with a span
// longer than 32 columns stores its rows one by one.
ZARVE_AVX512 void fillFixedRowsWide(uint8_t* row, int top, int split, int end, FixedEdge upper, FixedEdge lower,
                                    FixedEdge second, uint8_t colour) {
    const Words8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    Words8 up = upper.value + lanes * upper.step;
    Words8 low = lower.value + lanes * lower.step;
    Words8 sec = second.value + lanes * second.step;
    const __m256i pattern = _mm256_set1_epi8(char(colour));
    const Ints8 zero = {}, lastColumn = zero + (ScreenWidth - 1), rowLanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const Ints8 rowStarts = rowLanes * ScreenWidth;
    alignas(32) int32_t offset[8], count[8];
    alignas(32) uint32_t mask[8];
    for (int y = top; y < end; y += 8, row += 8 * ScreenWidth) {
        const Longs8 rows = Longs8(lanes) + y;
        // Within 16 bits every x fits 32 bits.
        const Ints8 p = whole(rows < split ? up : low), q = whole(sec);
        const Ints8 lo = p < q ? p : q, hi = p < q ? q : p;
        const Ints8 l = lo > zero ? lo : zero, r = hi < lastColumn ? hi : lastColumn;
        const Ints8 live = rowLanes < end - y;
        const Ints8 n = r > l ? r - l : zero;
        // An empty span's start stays on its row; rows past the end start
        // at the group's first.
        const Ints8 start = l < lastColumn ? l : lastColumn;
        const Ints8 offsets = live & (rowStarts + start);
        // The first n bits (all 32 for n = 32, as the shift gives 0 there).
        const Units8 one = Units8{} + 1;
        const Units8 masks = Units8(live) & (Units8(_mm256_sllv_epi32(__m256i(one), __m256i(n))) - one);
        std::memcpy(offset, &offsets, sizeof offset);
        std::memcpy(mask, &masks, sizeof mask);
        if (_mm256_movemask_ps(__m256(live & (n > 32))) == 0) [[likely]] {
            for (int k = 0; k < 8; ++k) _mm256_mask_storeu_epi8(row + offset[k], mask[k], pattern);
        } else {
            std::memcpy(count, &n, sizeof count);
            const int rowsHere = std::min(8, end - y);
            for (int k = 0; k < rowsHere; ++k) {
                uint8_t* span = row + offset[k];
                const int c = count[k];
                if (c <= 32) {
                    _mm256_mask_storeu_epi8(span, mask[k], pattern);
                    continue;
                }
                for (int j = 0; j + 32 < c; j += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(span + j), pattern);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(span + c - 32), pattern);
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

// GCC 12's AVX-512 headers fill the unused lanes of some operations with a
// deliberately undefined value, which its own warning then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A group of columns whose texels lie on fewer texture rows than this reads
// those rows whole; one that crosses more gathers its texels.
constexpr int WideSpanRows = 12;

// Byte 3 of each dword of two registers (the whole part of 8.24 coordinates),
// the first register's sixteen then the second's, twice over: one pair fills
// bytes 0..31 and another bytes 32..63.
constexpr std::array<uint8_t, 64> makeWholeParts() {
    std::array<uint8_t, 64> index{};
    for (size_t k = 0; k < 64; ++k) index[k] = uint8_t(((k & 31) << 2) + 3);
    return index;
}
constexpr std::array<uint8_t, 64> WholeParts = makeWholeParts();

// The whole parts of sixty-four 8.24 columns held in four registers.
ZARVE_AVX512 inline __m512i wholeParts(Words16 c0, Words16 c1, Words16 c2, Words16 c3, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(__m512i(c0), index, __m512i(c1));
    const __m512i high = _mm512_permutex2var_epi8(__m512i(c2), index, __m512i(c3));
    return _mm512_mask_blend_epi8(__mmask64(0xFFFFFFFF00000000u), low, high);
}

// The texels of sixteen columns, those in `columns`: each the aligned dword
// that holds the texel's byte (so no read leaves the texture), the byte
// shifted down.
ZARVE_AVX512 inline __m128i gatherTexels(Words16 u, Words16 v, const int* texture, __mmask64 columns) {
    const Words16 texel = ((v >> ShortFraction) << 7) + (u >> ShortFraction);
    const Words16 words = Words16(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16(columns), __m512i(texel >> 2), texture, 4));
    return _mm512_cvtepi32_epi8(__m512i(words >> ((texel & 3) << 3)));
}

}  // namespace

bool cpuHasWideFillers() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}

// The byte permute that picks the whole parts, and the 256-entry lift table
// in four registers.
struct SpanTables {
    __m512i whole, lift0, lift1, lift2, lift3;
};
ZARVE_AVX512 inline SpanTables loadSpanTables(const uint8_t* lift) {
    return {_mm512_loadu_si512(WholeParts.data()), _mm512_loadu_si512(lift), _mm512_loadu_si512(lift + 64),
            _mm512_loadu_si512(lift + 128), _mm512_loadu_si512(lift + 192)};
}

// drawWideSpan with its tables already in registers: inlined into the
// mapped rows' loop, which loads them once a triangle.
[[gnu::always_inline]] ZARVE_AVX512 inline void drawSpanGroups(uint8_t* out, int count, uint32_t gu, uint32_t gv,
                                                               uint32_t su, uint32_t sv, const SpanTables& tables) {
    const uint8_t* texture = MapTexture.data();
    const Words16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Words16 u0 = gu + lanes * su, v0 = gv + lanes * sv;
    Words16 u1 = u0 + 16 * su, v1 = v0 + 16 * sv, u2 = u0 + 32 * su, v2 = v0 + 32 * sv;
    Words16 u3 = u0 + 48 * su, v3 = v0 + 48 * sv;
    const uint32_t stepU = 64 * su, stepV = 64 * sv;
    const __m512i whole = tables.whole;
    for (int n = 0; n < count; n += 64) {
        // Lanes past the span's end may map outside the texture: their
        // texel numbers pick bytes of the rows loaded and are not stored.
        const int last = std::min(count - n, 64) - 1;
        const __mmask64 columns = _bzhi_u64(~uint64_t(0), uint32_t(last + 1));
        const __m512i u = wholeParts(u0, u1, u2, u3, whole);
        // The mapping is affine, so v is monotonic along the span: the
        // group's rows lie between its first and last columns' rows.
        const int firstRow = int((gv + uint32_t(n) * sv) >> ShortFraction);
        const int lastRow = int((gv + uint32_t(n + last) * sv) >> ShortFraction);
        const int low = std::min(firstRow, lastRow), high = std::max(firstRow, lastRow);
        __m512i texels;
        if (high - low < WideSpanRows) [[likely]] {
            // Each texture row the group touches, all 128 texels of it in two
            // registers, looked up by u for the columns on that row.
            const __m512i v = wholeParts(v0, v1, v2, v3, whole);
            texels = _mm512_setzero_si512();
            for (int r = low; r <= high; ++r) {
                const uint8_t* row = texture + r * MapSize;
                const __m512i found =
                    _mm512_permutex2var_epi8(_mm512_loadu_si512(row), u, _mm512_loadu_si512(row + 64));
                texels = _mm512_mask_mov_epi8(texels, _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(r))), found);
            }
        } else {
            // Many rows (the texture seen edge on): sixteen texels at a time.
            const int* words = reinterpret_cast<const int*>(texture);
            const __m256i t01 =
                _mm256_set_m128i(gatherTexels(u1, v1, words, columns >> 16), gatherTexels(u0, v0, words, columns));
            const __m256i t23 = _mm256_set_m128i(gatherTexels(u3, v3, words, columns >> 48),
                                                 gatherTexels(u2, v2, words, columns >> 32));
            texels = _mm512_inserti64x4(_mm512_castsi256_si512(t01), t23, 1);
        }
        const __m512i lowLift = _mm512_permutex2var_epi8(tables.lift0, texels, tables.lift1);
        const __m512i highLift = _mm512_permutex2var_epi8(tables.lift2, texels, tables.lift3);
        _mm512_mask_storeu_epi8(out + n, columns,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(texels), lowLift, highLift));
        u0 += stepU, u1 += stepU, u2 += stepU, u3 += stepU;
        v0 += stepV, v1 += stepV, v2 += stepV, v3 += stepV;
    }
}

ZARVE_AVX512 void drawWideSpan(uint8_t* out, int count, uint32_t gu, uint32_t gv, uint32_t su, uint32_t sv,
                               const uint8_t* lift) {
    drawSpanGroups(out, count, gu, gv, su, sv, loadSpanTables(lift));
}

namespace {

// startShortSpan in eight lanes, the same operations lane by lane: the
// mapping from c2 (at the span's left end) to c1 over `columns`, started
// `skip` columns in, with the reciprocals of the columns `r`.
struct ShortSpans8 {
    Units8 value, step;
};
ZARVE_AVX512 inline ShortSpans8 startShortSpans(Ints8 c2, Ints8 c1, Units8 columns, Units8 skip, Units8 r) {
    // Unsigned, wrapping: lanes of rows past the triangle may hold any ends.
    const Units8 difference = Units8(c1) - Units8(c2);
    const Ints8 rising = c1 >= c2;
    const Units8 d = rising ? difference : -difference;
    const Units8 bias = (d - 1) & Units8(d >= columns);
    const Units8 quotient = (skip * d + bias) * r;
    const Units8 start = Units8(c2) << ShortFraction;
    const Units8 fall = ((Units8(c2) + 1) << ShortFraction) - 1 - quotient;
    const Units8 step = d * r;
    return {rising ? start + quotient : fall, rising ? step : Units8{} - step};
}

// A fixed-point edge on eight rows from the current one: on row k after it,
// value + k * step, as stepping gives.
ZARVE_AVX512 inline Words8 onRows(FixedEdge e) {
    const Words8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    return e.value + lanes * e.step;
}
ZARVE_AVX512 inline void advance(Words8& value, FixedEdge e) { value += 8 * e.step; }

}  // namespace

ZARVE_AVX512 void drawMappedRowsWide(uint8_t* row, int top, int split, int end, const MappedEdge& upper,
                                     const MappedEdge& lower, const MappedEdge& second, const uint8_t* lift) {
    // Each edge's value on eight rows at once.
    Words8 upperX = onRows(upper.x), upperU = onRows(upper.u), upperV = onRows(upper.v);
    Words8 lowerX = onRows(lower.x), lowerU = onRows(lower.u), lowerV = onRows(lower.v);
    Words8 secondX = onRows(second.x), secondU = onRows(second.u), secondV = onRows(second.v);
    const Ints8 zero = {}, lastColumn = zero + (ScreenWidth - 1);
    const uint8_t* texture = MapTexture.data();
    const SpanTables tables = loadSpanTables(lift);
    alignas(32) int32_t left[8], count[8];
    alignas(32) uint32_t startU[8], startV[8], stepU[8], stepV[8];
    for (int y = top; y < end; y += 8, row += 8 * ScreenWidth) {
        const Longs8 above = Longs8{0, 1, 2, 3, 4, 5, 6, 7} + y < split;
        Ints8 x1 = whole(above ? upperX : lowerX), u1 = whole(above ? upperU : lowerU);
        Ints8 v1 = whole(above ? upperV : lowerV);
        Ints8 x2 = whole(secondX), u2 = whole(secondU), v2 = whole(secondV);
        // x1 becomes the right end; column x1 itself is not drawn.
        const Ints8 exchange = x1 < x2;
        const Ints8 rightX = exchange ? x2 : x1, leftX = exchange ? x1 : x2;
        const Ints8 rightU = exchange ? u2 : u1, leftU = exchange ? u1 : u2;
        const Ints8 rightV = exchange ? v2 : v1, leftV = exchange ? v1 : v2;
        const Ints8 l = leftX > zero ? leftX : zero, r = rightX < lastColumn ? rightX : lastColumn;
        // Spans are at most the triangle's width, below 1024 columns; rows
        // past `end` may hold any value and are only kept in range, so their
        // differences wrap as unsigned lanes.
        const Units8 columns = (Units8(rightX) - Units8(leftX)) & (ReciprocalCount - 1);
        const Units8 skip = Units8(l) - Units8(leftX);
        const Units8 reciprocal =
            Units8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(ShortReciprocal.data()), __m256i(columns), 4));
        const ShortSpans8 su = startShortSpans(leftU, rightU, columns, skip, reciprocal);
        const ShortSpans8 sv = startShortSpans(leftV, rightV, columns, skip, reciprocal);
        const Ints8 n = Ints8(Units8(r) - Units8(l));
        std::memcpy(left, &l, sizeof left);
        std::memcpy(count, &n, sizeof count);
        std::memcpy(startU, &su.value, sizeof startU);
        std::memcpy(startV, &sv.value, sizeof startV);
        std::memcpy(stepU, &su.step, sizeof stepU);
        std::memcpy(stepV, &sv.step, sizeof stepV);
        const int rowsHere = std::min(8, end - y);
        for (int k = 0; k < rowsHere; ++k) {
            const int c = count[k];
            if (c <= 0) continue;
            uint8_t* out = row + k * ScreenWidth + left[k];
            uint32_t gu = startU[k], gv = startV[k];
            if (c >= 16) {
                drawSpanGroups(out, c, gu, gv, stepU[k], stepV[k], tables);
                continue;
            }
            for (int j = 0; j < c; ++j) {
                out[j] = lift[texture[((gv >> ShortFraction) << 7) + (gu >> ShortFraction)]];
                gu += stepU[k];
                gv += stepV[k];
            }
        }
        advance(upperX, upper.x), advance(upperU, upper.u), advance(upperV, upper.v);
        advance(lowerX, lower.x), advance(lowerU, lower.u), advance(lowerV, lower.v);
        advance(secondX, second.x), advance(secondU, second.u), advance(secondV, second.v);
    }
}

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

#pragma GCC diagnostic pop

#endif
