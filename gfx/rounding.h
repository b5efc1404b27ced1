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

// The nearest whole numbers to two values at once (the projection rounds x
// and y together), halves to the even one. Each value lies within -2^31 ..
// 2^31 - 1: clamp it first where it may not. Without branches, as which way
// a value goes is as good as random.
inline Ints2 nearestInts(Doubles2 value) {
#if defined(__wasm_simd128__)
    // WebAssembly has no rounding mode: its nearest always takes halves to
    // the even neighbour, and the conversion of a whole number is exact.
    const v128_t whole = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(v128_t(value)));
    return Ints2{wasm_i32x4_extract_lane(whole, 0), wasm_i32x4_extract_lane(whole, 1)};
#else
    using Longs2 = int64_t __attribute__((vector_size(16)));
    const Ints2 whole = __builtin_convertvector(value, Ints2);                      // toward zero
    const Doubles2 twice = 2 * (value - __builtin_convertvector(whole, Doubles2));  // exact, -2 < twice < 2
    const Ints2 away = __builtin_convertvector(twice, Ints2);                       // -1, 0, 1: halves away from 0
    const Ints2 exact = __builtin_convertvector(Longs2(twice == __builtin_convertvector(away, Doubles2)), Ints2);
    // 1 for a half beside an even whole number, which stays as it is.
    const Ints2 evenHalf = exact & ~whole & 1;
    return whole + away - (away & -evenHalf);
#endif
}

inline int32_t nearestInt(double value) { return nearestInts(Doubles2{value, value})[0]; }
