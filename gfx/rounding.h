// Rounding to the nearest whole number with halves to the even neighbour,
// the rule the show's arithmetic follows everywhere, computed without the
// floating-point rounding mode (global state a library may change): a
// conversion to an integer truncates whatever the mode, and the rests it
// leaves are exact.
#pragma once

#include <cstdint>

using Doubles2 = double __attribute__((vector_size(16)));
using Ints2 = int32_t __attribute__((vector_size(8)));

// The nearest whole numbers to a vector of values, into the int32_t vector
// of as many lanes, halves to the even one, lane by lane the same operations
// at every width (by reference: wide vectors do not cross calls by value).
// Each value lies within -2^31 .. 2^31 - 1: clamp it first where it may not.
// Without branches, as which way a value goes is as good as random.
template <typename Ints, typename Doubles>
[[gnu::always_inline]] inline void roundToNearest(const Doubles& value, Ints& nearest) {
    const Ints whole = __builtin_convertvector(value, Ints);                      // toward zero
    const Doubles twice = 2 * (value - __builtin_convertvector(whole, Doubles));  // exact, -2 < twice < 2
    const Ints away = __builtin_convertvector(twice, Ints);                       // -1, 0, 1: halves away from 0
    const Ints exact = __builtin_convertvector(twice == __builtin_convertvector(away, Doubles), Ints);
    // 1 for a half beside an even whole number, which stays as it is.
    const Ints evenHalf = exact & ~whole & 1;
    nearest = whole + away - (away & -evenHalf);
}

// Two values at once.
inline Ints2 nearestInts(Doubles2 value) {
    Ints2 nearest;
    roundToNearest(value, nearest);
    return nearest;
}

inline int32_t nearestInt(double value) { return nearestInts(Doubles2{value, value})[0]; }
