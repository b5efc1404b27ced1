// Rounding to the nearest whole number with halves to the even neighbour,
// the rule the show's arithmetic follows everywhere, computed without the
// floating-point rounding mode (global state a library may change): a
// conversion to an integer truncates whatever the mode, and the rests it
// leaves are exact.
#pragma once

#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

using Doubles2 = double __attribute__((vector_size(16)));
using Ints2 = int32_t __attribute__((vector_size(8)));

// The nearest whole numbers to a vector of values, into the int32_t vector
// of as many lanes, halves to the even one, lane by lane the same operations
// at every width (by reference: wide vectors do not cross calls by value).
// Each value lies within -2^31 .. 2^31 - 1: clamp it first where it may not.
// Without branches, as which way a value goes is as good as random.
template <typename Ints, typename Doubles>
[[gnu::always_inline]] inline void roundToNearest(const Doubles& value, Ints& nearest) {
#if defined(__wasm_simd128__)
    // WebAssembly has no rounding mode: its nearest always takes halves to
    // the even neighbour, and the conversion of a whole number is exact.
    constexpr int Lanes = sizeof(Doubles) / sizeof(double);
    static_assert(Lanes % 2 == 0);
    if constexpr (Lanes == 4) {
        // Two pairs, their whole numbers brought together in one register
        // rather than lane by lane.
        const v128_t low = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(wasm_f64x2_make(value[0], value[1])));
        const v128_t high = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(wasm_f64x2_make(value[2], value[3])));
        nearest = Ints(wasm_i32x4_shuffle(low, high, 0, 1, 4, 5));
        return;
    }
    for (int i = 0; i < Lanes; i += 2) {
        const v128_t pair = wasm_f64x2_make(value[i], value[i + 1]);
        const v128_t whole = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(pair));
        nearest[i] = wasm_i32x4_extract_lane(whole, 0);
        nearest[i + 1] = wasm_i32x4_extract_lane(whole, 1);
    }
#else
    const Ints whole = __builtin_convertvector(value, Ints);                      // toward zero
    const Doubles twice = 2 * (value - __builtin_convertvector(whole, Doubles));  // exact, -2 < twice < 2
    const Ints away = __builtin_convertvector(twice, Ints);                       // -1, 0, 1: halves away from 0
    const Ints exact = __builtin_convertvector(twice == __builtin_convertvector(away, Doubles), Ints);
    // 1 for a half beside an even whole number, which stays as it is.
    const Ints evenHalf = exact & ~whole & 1;
    nearest = whole + away - (away & -evenHalf);
#endif
}

// Two values at once.
inline Ints2 nearestInts(Doubles2 value) {
    Ints2 nearest;
    roundToNearest(value, nearest);
    return nearest;
}

inline int32_t nearestInt(double value) { return nearestInts(Doubles2{value, value})[0]; }
