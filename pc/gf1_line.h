// The GF1 model's output stage over one chunk: the DAC, which rounds the
// voices' sum to 16 bits and saturates it, and the analog line stage after
// it (a DC-blocking high-pass, then a low-pass). Like the mixing loops it has
// paths that give the same bits on every CPU (pc/gf1_mix.h chooses).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/gf1_mix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

// Left and right of one frame in the output stage, and its rounded pair.
typedef double Gf1MixFrame __attribute__((vector_size(16)));
typedef int32_t Gf1SamplePair __attribute__((vector_size(8)));

// The line stage's filters: coefficients for the mix rate in force, and
// their state between chunks.
struct Gf1Line {
    double highPassCoefficient = 0;
    double lowPassCoefficient = 0;
    Gf1MixFrame highPassInput{0, 0};
    Gf1MixFrame highPassOutput{0, 0};
    Gf1MixFrame lowPassOutput{0, 0};
};

// Values rounded down to whole numbers and saturated at +-32767. An offset
// keeps them positive, so that the conversion (which truncates) floors.
constexpr double Gf1FloorOffset = 1 << 20;

inline Gf1SamplePair gf1FloorSaturated(Gf1MixFrame value) {
    const Gf1MixFrame low{Gf1FloorOffset - 32767, Gf1FloorOffset - 32767};
    const Gf1MixFrame high{Gf1FloorOffset + 32767, Gf1FloorOffset + 32767};
    Gf1MixFrame shifted = value + Gf1FloorOffset;
#if defined(__SSE2__)
    shifted = Gf1MixFrame(_mm_min_pd(_mm_max_pd(__m128d(shifted), __m128d(low)), __m128d(high)));
#else
    shifted = shifted < low ? low : shifted;
    shifted = shifted > high ? high : shifted;
#endif
    return __builtin_convertvector(shifted, Gf1SamplePair) - int32_t(Gf1FloorOffset);
}

// The DAC's value of frame i of the mix, `levels` added (0.5 included, so
// that it rounds to nearest).
inline Gf1SamplePair gf1Dac(const float* left, const float* right, size_t i, Gf1MixFrame levels) {
    return gf1FloorSaturated(Gf1MixFrame{double(left[i]), double(right[i])} + levels);
}

// Runs `frames` frames of the mix through the DAC and the line stage into
// `stereo` (left, right interleaved) and carries the filters' state on.
void gf1LineStage(Gf1MixPath path, Gf1Line& line, const float* left, const float* right, Gf1MixFrame levels,
                  size_t frames, int16_t* stereo);

}  // namespace pc
