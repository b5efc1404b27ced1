// Rounding to the nearest whole number with halves to the even neighbour,
// the rule the show's arithmetic follows everywhere, computed without the
// floating-point rounding mode (global state a library may change): a
// conversion to an integer truncates whatever the mode, and the rests it
// leaves are exact.
#pragma once

#include <cstdint>

using Doubles2 = double __attribute__((vector_size(16)));
using Ints2 = int32_t __attribute__((vector_size(8)));

// The nearest whole numbers to two values at once (the projection rounds x
// and y together), halves to the even one. Each value lies within -2^31 ..
// 2^31 - 1: clamp it first where it may not. Without branches, as which way
// a value goes is as good as random.
inline Ints2 nearestInts(Doubles2 value) {
    using Longs2 = int64_t __attribute__((vector_size(16)));
    const Ints2 whole = __builtin_convertvector(value, Ints2);                      // toward zero
    const Doubles2 twice = 2 * (value - __builtin_convertvector(whole, Doubles2));  // exact, -2 < twice < 2
    const Ints2 away = __builtin_convertvector(twice, Ints2);                       // -1, 0, 1: halves away from 0
    const Ints2 exact = __builtin_convertvector(Longs2(twice == __builtin_convertvector(away, Doubles2)), Ints2);
    // 1 for a half beside an even whole number, which stays as it is.
    const Ints2 evenHalf = exact & ~whole & 1;
    return whole + away - (away & -evenHalf);
}

inline int32_t nearestInt(double value) { return nearestInts(Doubles2{value, value})[0]; }
