// The fillers' AVX-512 loops (with VBMI), for processors that have them:
// the same pixels as the plain loops in gfx/rasterisers.cpp, which choose
// them by the filler path (FillerPath::Avx512). Built on x86-64 with GCC or
// clang only; the web build and other processors have the plain loops alone.
#pragma once

#include <cstdint>

#include "gfx/edge_stepping.h"
#include "gfx/rasterisers.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZARVE_WIDE_FILLERS 1
// Everything the wide loops use; cpuHasWideFillers checks for the same set.
#define ZARVE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi2")))

// Whether the processor has every instruction set the loops use.
bool cpuHasWideFillers();

// The lifted texels of `count` (at least one) columns of a span in 8.24
// form, sixty-four at a time: where a group's texels lie on a few texture
// rows, each of those rows is held whole in two registers and looked up by
// u; else they are gathered. Lifted through the 256-entry table held in four
// registers, the group is stored at once; the last stores only its columns.
ZARVE_AVX512 void drawWideSpan(uint8_t* out, int count, uint32_t gu, uint32_t gv, uint32_t su, uint32_t sv,
                               const uint8_t* lift);

// One path of a mapped triangle: its x and mapping coordinates, each stepped
// row by row in fixed point.
struct MappedEdge {
    edges::FixedEdge x, u, v;
};

// Rows top .. end - 1 of a mapped triangle whose spans are all in 8.24 form
// (in the texture, exact), path 1 `upper` above row split and `lower` from
// there on, path 2 `second`, all at row top: each span's ends, clipping and
// mapping set up for eight rows at once, then each span drawn, long ones by
// drawWideSpan.
ZARVE_AVX512 void drawMappedRowsWide(uint8_t* row, int top, int split, int end, const MappedEdge& upper,
                                     const MappedEdge& lower, const MappedEdge& second, const uint8_t* lift);

// What drawFlatTriangle works out before its rows, for eight triangles at
// once, lane by lane the same operations; then each triangle in turn fills
// its rows or, off the common path (a corner beyond 16 bits, edges too long
// for fixed point), is drawn by drawFlatTriangle itself.
ZARVE_AVX512 void drawFlatBatchWide(const FlatBatch& batch);

#endif
