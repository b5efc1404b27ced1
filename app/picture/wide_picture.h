// The picture scaler's AVX-512 loops (with VBMI), for processors that have
// them: the same bytes as PictureScaler's plain loops, which choose them by
// the picture path (PicturePath::Avx512). An indexed show row is looked up
// sixty-four pixels at a time in the palette's tables held in registers, and
// its output columns are picked from the looked-up row by byte and word
// permutes, sixty-four luma and thirty-two chroma columns at a time. Built on
// x86-64 with GCC or clang only; other processors and the web build have the
// plain loops alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/picture/dac_colours.h"

namespace app {

// Which show column each output column of an area takes, laid out for the
// byte permutes. Luma: groups of 64 output columns, each group's show
// columns read from a 128-byte window of the looked-up row. Chroma: groups
// of 32 samples (64 output columns), each sample the sum of its two columns'
// values, picked as byte pairs from a 64-word window.
struct WideColumns {
    int width = 0;                   // output columns of the area
    std::vector<int> lumaStart;      // a group's window: its first show column
    std::vector<uint8_t> lumaPick;   // 64 a group: the show column, from the window's start
    std::vector<int> chromaStart;    // a chroma group's window: its first show column
    std::vector<uint8_t> leftPick;   // 64 a group: each sample's left column's two bytes in the window
    std::vector<uint8_t> rightPick;  // and its right column's
};

// A palette's colours as the wide loops look them up: luma, and each
// chroma value (1/64 steps, below 2^14) as its low and high byte.
struct WidePalette {
    alignas(64) uint8_t luma[256] = {};
    alignas(64) uint8_t blueLow[256] = {};
    alignas(64) uint8_t blueHigh[256] = {};
    alignas(64) uint8_t redLow[256] = {};
    alignas(64) uint8_t redHigh[256] = {};
};

// Scratch rows of one show row, looked up, with room past the end for the
// last groups' windows.
struct WideScratch {
    alignas(64) uint8_t luma[FrameWidth + 128] = {};
    alignas(64) uint16_t blue[FrameWidth + 64] = {};
    alignas(64) uint16_t red[FrameWidth + 64] = {};
};

// The layout for an area whose output column x shows show column
// sourceX[x], or false when a group's show columns lie too far apart for
// its window (areas narrower than the show).
bool planWideColumns(const std::vector<int>& sourceX, WideColumns& columns);

}  // namespace app

#if defined(__x86_64__) && defined(__GNUC__)
#define ZARVE_WIDE_PICTURE 1
// Everything the wide loops use; cpuHasWidePicture checks for the same set.
#define ZARVE_PICTURE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace app {

// Whether the processor has every instruction set the loops use.
bool cpuHasWidePicture();

// One show row (FrameWidth indices) as luma, stored into `rows` output rows from
// `out` on, `stride` apart: the area's columns of each.
ZARVE_PICTURE_AVX512 void wideLumaRows(const WideColumns& columns, const uint8_t* indices, const WidePalette& palette,
                                       WideScratch& scratch, uint8_t* out, ptrdiff_t stride, int rows);

// One show row's pair sums: for each chroma sample of the area, the sum of
// the chroma values of its two output columns, blue and red. Both hold the
// sample count rounded up to 64.
ZARVE_PICTURE_AVX512 void widePairSums(const WideColumns& columns, const uint8_t* indices, const WidePalette& palette,
                                       WideScratch& scratch, uint16_t* blue, uint16_t* red);

// `count` samples of both chroma planes from the pair sums of their two show
// rows: the mean of the four values, rounded, kept in 16..240; stored into
// `rows` rows of each plane.
ZARVE_PICTURE_AVX512 void wideChromaRows(const uint16_t* topBlue, const uint16_t* topRed, const uint16_t* bottomBlue,
                                         const uint16_t* bottomRed, size_t count, uint8_t* u, ptrdiff_t strideU,
                                         uint8_t* v, ptrdiff_t strideV, int rows);

}  // namespace app

#endif
