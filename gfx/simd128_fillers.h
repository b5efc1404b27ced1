// The fillers' 128-bit loops, written with the compiler's vector extensions
// so that one version serves WebAssembly SIMD (-msimd128) and the native
// 128-bit units alike: the same pixels as the plain loops in
// gfx/rasterisers.cpp, which choose them by the filler path
// (FillerPath::Simd128). Built with GCC or clang.
#pragma once

#include <cstdint>

#include "gfx/rasterisers.h"

#if defined(__GNUC__)
#define ZARVE_SIMD128_FILLERS 1

// The lifted texels of `count` (at least 1) columns of a span in 8.24 form,
// sixteen at a time: the texel numbers four lanes at a time, the texels
// loaded lane by lane, lifted by one saturating add of lift[0] (a lift table
// holds the texel plus its offset, limited to 255, so lift[0] is the offset)
// and stored sixteen at once. The last columns, fewer than sixteen, take
// only the groups of four that hold them and are merged into the sixteen
// bytes from the first of them, which must lie inside the frame.
void drawSpan128(uint8_t* out, int count, uint32_t gu, uint32_t gv, uint32_t su, uint32_t sv, const uint8_t* lift);

#endif
