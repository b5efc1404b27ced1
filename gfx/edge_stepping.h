// How the triangle fillers step along a line: the exact values traceEdge
// leaves in its table, one row (or one column of a span) at a time, with an
// integer error term or in fixed point where that is exact, and the corners
// sorted by y. Shared by the plain and the AVX-512 fillers, which must give
// the same pixels.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// Records one x per row of the line (x0, y0)-(x1, y1) into table, rows 0 ..
// lastRow; an x-major line leaves on each row the last x it visited there.
// The reference for what the steppers below give.
void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t* table, uint16_t lastRow);

namespace edges {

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
inline constexpr int ReciprocalCount = 1024;
constexpr std::array<uint64_t, ReciprocalCount> makeReciprocals() {
    std::array<uint64_t, ReciprocalCount> r{};
    for (uint64_t n = 1; n < ReciprocalCount; ++n) r[size_t(n)] = ((uint64_t(1) << 32) + n - 1) / n;
    return r;
}
inline constexpr std::array<uint64_t, ReciprocalCount> Reciprocal = makeReciprocals();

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
inline EdgeStepper startEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t first) {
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
inline bool fixedEdgesExact(uint64_t width, uint64_t height) {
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
inline void traceRows(int16_t* table, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int first, int stop) {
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
inline constexpr int ShortFraction = 24;
constexpr std::array<uint32_t, ReciprocalCount> makeShortReciprocals() {
    std::array<uint32_t, ReciprocalCount> r{};
    for (uint32_t n = 1; n < ReciprocalCount; ++n) r[n] = ((uint32_t(1) << ShortFraction) + n - 1) / n;
    return r;
}
inline constexpr std::array<uint32_t, ReciprocalCount> ShortReciprocal = makeShortReciprocals();

inline bool shortSpanExact(uint64_t columns, uint64_t d) {
    return columns < ReciprocalCount && (columns + 1) * d * columns <= (uint64_t(1) << ShortFraction);
}

// Unsigned: one step past the last column drawn may leave the range, and
// wraps harmlessly there.
inline FixedSpan<uint32_t> startShortSpan(int c2, int c1, int columns, int skip) {
    const uint32_t d = uint32_t(c1 >= c2 ? c1 - c2 : c2 - c1);
    const uint32_t bias = d >= uint32_t(columns) ? d - 1 : 0;
    const uint32_t r = ShortReciprocal[size_t(columns)];
    const uint32_t quotient = (uint32_t(skip) * d + bias) * r;
    // Counting down, the whole part of (c2 + 1) - q - 2^-F is c2 - floor(q).
    if (c1 >= c2) return {(uint32_t(c2) << ShortFraction) + quotient, d * r};
    return {((uint32_t(c2) + 1) << ShortFraction) - 1 - quotient, uint32_t(0) - d * r};
}

// 32.32 in 64 bits, for any 16-bit coordinates and longer spans.
inline bool longSpanExact(uint64_t columns, uint64_t d) {
    return columns < ReciprocalCount && (columns + 1) * d * columns <= (uint64_t(1) << 32);
}

inline FixedSpan<int64_t> startLongSpan(int c2, int c1, int columns, int skip) {
    const uint64_t d = uint64_t(c1 >= c2 ? c1 - c2 : c2 - c1);
    const uint64_t bias = d >= uint64_t(columns) ? d - 1 : 0;
    const uint64_t r = Reciprocal[size_t(columns)];
    const int64_t quotient = int64_t((uint64_t(skip) * d + bias) * r);
    if (c1 >= c2) return {(int64_t(c2) << 32) + quotient, int64_t(d * r)};
    return {(int64_t(c2 + 1) << 32) - 1 - quotient, -int64_t(d * r)};
}

}  // namespace edges
