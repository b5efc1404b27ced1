// The GF1 model's DAC and analog line stage.
//
// Each filter feeds back one multiply and one add per frame, in double
// precision, so a frame waits for the one before: the paths differ only in
// how the work around that chain is done (converting the mix, rounding it
// for the DAC and the output, storing), never in the chain's operations or
// their order.
#include "pc/gf1_line.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZARVE_GF1_AVX2 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace pc {

namespace {

// One frame at a time from frame `from` on.
void lineStagePortable(Gf1Line& line, const float* left, const float* right, Gf1MixFrame levels, size_t from,
                       size_t frames, int16_t* stereo) {
    Gf1MixFrame highPassInput = line.highPassInput;
    Gf1MixFrame highPassOutput = line.highPassOutput;
    Gf1MixFrame lowPass = line.lowPassOutput;
    const double highPassCoefficient = line.highPassCoefficient;
    const double lowPassCoefficient = line.lowPassCoefficient;
    const double lowPassKeep = 1.0 - lowPassCoefficient;
    for (size_t i = from; i < frames; ++i) {
        Gf1MixFrame input = __builtin_convertvector(gf1Dac(left, right, i, levels), Gf1MixFrame);
        highPassOutput = highPassCoefficient * highPassOutput + (input - highPassInput);
        highPassInput = input;
        lowPass = lowPassKeep * lowPass + lowPassCoefficient * highPassOutput;
        Gf1SamplePair out = gf1FloorSaturated(lowPass + 0.5);
        stereo[2 * i] = int16_t(out[0]);
        stereo[2 * i + 1] = int16_t(out[1]);
    }
    line.highPassInput = highPassInput;
    line.highPassOutput = highPassOutput;
    line.lowPassOutput = lowPass;
}

#if defined(ZARVE_GF1_AVX2)
#define ZARVE_AVX2_HELPER __attribute__((target("avx2"), always_inline)) inline

struct Avx2Line {
    __m256d offset, low, high, levels, half;
    __m128i offsetInteger;
    __m128d highPassCoefficient, lowPassCoefficient, lowPassKeep;
    __m128d highPassInput, highPassOutput, lowPass;
};

// Two frames offset and clamped to the output's range.
ZARVE_AVX2_HELPER __m256d clampedAvx2(const Avx2Line& line, __m256d value) {
    return _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(value, line.offset), line.low), line.high);
}

// The DAC's values of two frames, truncated in place: the offset value is
// whole and below 2^53, so this equals the integer conversion.
ZARVE_AVX2_HELPER __m256d dacAvx2(const Avx2Line& line, __m256d mix) {
    __m256d clamped = clampedAvx2(line, _mm256_add_pd(mix, line.levels));
    return _mm256_sub_pd(_mm256_round_pd(clamped, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), line.offset);
}

ZARVE_AVX2_HELPER __m128d filterAvx2(Avx2Line& line, __m128d input) {
    line.highPassOutput =
        _mm_add_pd(_mm_mul_pd(line.highPassCoefficient, line.highPassOutput), _mm_sub_pd(input, line.highPassInput));
    line.highPassInput = input;
    line.lowPass = _mm_add_pd(_mm_mul_pd(line.lowPassKeep, line.lowPass),
                              _mm_mul_pd(line.lowPassCoefficient, line.highPassOutput));
    return line.lowPass;
}

ZARVE_AVX2_HELPER __m128i outputAvx2(const Avx2Line& line, __m128d first, __m128d second) {
    __m256d pair = _mm256_insertf128_pd(_mm256_castpd128_pd256(first), second, 1);
    return _mm_sub_epi32(_mm256_cvttpd_epi32(clampedAvx2(line, _mm256_add_pd(pair, line.half))), line.offsetInteger);
}

// Four frames at a time: the mix converted and rounded for the DAC two frames
// to a register, the filters frame by frame on 128-bit halves, the output
// rounded two frames to a register and stored as eight 16-bit values at
// once. Returns the frames done.
__attribute__((target("avx2"))) size_t lineStageAvx2(Gf1Line& state, const float* left, const float* right,
                                                     Gf1MixFrame levels, size_t frames, int16_t* stereo) {
    Avx2Line line;
    line.offset = _mm256_set1_pd(Gf1FloorOffset);
    line.low = _mm256_set1_pd(Gf1FloorOffset - 32767);
    line.high = _mm256_set1_pd(Gf1FloorOffset + 32767);
    line.levels = _mm256_set_pd(levels[1], levels[0], levels[1], levels[0]);
    line.half = _mm256_set1_pd(0.5);
    line.offsetInteger = _mm_set1_epi32(int32_t(Gf1FloorOffset));
    line.highPassCoefficient = _mm_set1_pd(state.highPassCoefficient);
    line.lowPassCoefficient = _mm_set1_pd(state.lowPassCoefficient);
    line.lowPassKeep = _mm_set1_pd(1.0 - state.lowPassCoefficient);
    line.highPassInput = __m128d(state.highPassInput);
    line.highPassOutput = __m128d(state.highPassOutput);
    line.lowPass = __m128d(state.lowPassOutput);
    size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 lefts = _mm_loadu_ps(left + i);
        __m128 rights = _mm_loadu_ps(right + i);
        __m256d inputs01 = dacAvx2(line, _mm256_cvtps_pd(_mm_unpacklo_ps(lefts, rights)));
        __m256d inputs23 = dacAvx2(line, _mm256_cvtps_pd(_mm_unpackhi_ps(lefts, rights)));
        __m128d out0 = filterAvx2(line, _mm256_castpd256_pd128(inputs01));
        __m128d out1 = filterAvx2(line, _mm256_extractf128_pd(inputs01, 1));
        __m128d out2 = filterAvx2(line, _mm256_castpd256_pd128(inputs23));
        __m128d out3 = filterAvx2(line, _mm256_extractf128_pd(inputs23, 1));
        __m128i samples = _mm_packs_epi32(outputAvx2(line, out0, out1), outputAvx2(line, out2, out3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(stereo + 2 * i), samples);
    }
    state.highPassInput = Gf1MixFrame(line.highPassInput);
    state.highPassOutput = Gf1MixFrame(line.highPassOutput);
    state.lowPassOutput = Gf1MixFrame(line.lowPass);
    return i;
}
#endif

#if defined(__wasm_simd128__)
struct Simd128Line {
    v128_t offset, low, high, levels, half, offsetInteger;
    v128_t highPassCoefficient, lowPassCoefficient, lowPassKeep;
    v128_t highPassInput, highPassOutput, lowPass;
};

// A frame's values offset and clamped to the output's range (pmin and pmax
// are the comparisons of the portable clamp).
inline v128_t clampedSimd128(const Simd128Line& line, v128_t value) {
    return wasm_f64x2_pmin(wasm_f64x2_pmax(wasm_f64x2_add(value, line.offset), line.low), line.high);
}

// The DAC's value of a frame, truncated in place: the offset value is whole
// and below 2^53, so this equals the integer conversion.
inline v128_t dacSimd128(const Simd128Line& line, v128_t mix) {
    return wasm_f64x2_sub(wasm_f64x2_trunc(clampedSimd128(line, wasm_f64x2_add(mix, line.levels))), line.offset);
}

inline v128_t filterSimd128(Simd128Line& line, v128_t input) {
    line.highPassOutput = wasm_f64x2_add(wasm_f64x2_mul(line.highPassCoefficient, line.highPassOutput),
                                         wasm_f64x2_sub(input, line.highPassInput));
    line.highPassInput = input;
    line.lowPass = wasm_f64x2_add(wasm_f64x2_mul(line.lowPassKeep, line.lowPass),
                                  wasm_f64x2_mul(line.lowPassCoefficient, line.highPassOutput));
    return line.lowPass;
}

// Two frames' outputs rounded down and saturated, as four 32-bit values.
inline v128_t outputSimd128(const Simd128Line& line, v128_t first, v128_t second) {
    const v128_t a = wasm_i32x4_trunc_sat_f64x2_zero(clampedSimd128(line, wasm_f64x2_add(first, line.half)));
    const v128_t b = wasm_i32x4_trunc_sat_f64x2_zero(clampedSimd128(line, wasm_f64x2_add(second, line.half)));
    return wasm_i32x4_sub(wasm_i32x4_shuffle(a, b, 0, 1, 4, 5), line.offsetInteger);
}

// Four frames at a time in WebAssembly's 128-bit vectors: each frame's left
// and right as a pair of doubles through the DAC and the filters, the four
// frames' outputs narrowed to eight 16-bit values stored at once. Returns
// the frames done.
size_t lineStageSimd128(Gf1Line& state, const float* left, const float* right, Gf1MixFrame levels, size_t frames,
                        int16_t* stereo) {
    Simd128Line line;
    line.offset = wasm_f64x2_splat(Gf1FloorOffset);
    line.low = wasm_f64x2_splat(Gf1FloorOffset - 32767);
    line.high = wasm_f64x2_splat(Gf1FloorOffset + 32767);
    line.levels = v128_t(levels);
    line.half = wasm_f64x2_splat(0.5);
    line.offsetInteger = wasm_i32x4_splat(int32_t(Gf1FloorOffset));
    line.highPassCoefficient = wasm_f64x2_splat(state.highPassCoefficient);
    line.lowPassCoefficient = wasm_f64x2_splat(state.lowPassCoefficient);
    line.lowPassKeep = wasm_f64x2_splat(1.0 - state.lowPassCoefficient);
    line.highPassInput = v128_t(state.highPassInput);
    line.highPassOutput = v128_t(state.highPassOutput);
    line.lowPass = v128_t(state.lowPassOutput);
    size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const v128_t lefts = wasm_v128_load(left + i);
        const v128_t rights = wasm_v128_load(right + i);
        const v128_t frames01 = wasm_i32x4_shuffle(lefts, rights, 0, 4, 1, 5);
        const v128_t frames23 = wasm_i32x4_shuffle(lefts, rights, 2, 6, 3, 7);
        const v128_t out0 = filterSimd128(line, dacSimd128(line, wasm_f64x2_promote_low_f32x4(frames01)));
        const v128_t out1 = filterSimd128(
            line, dacSimd128(line, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(frames01, frames01, 2, 3, 0, 1))));
        const v128_t out2 = filterSimd128(line, dacSimd128(line, wasm_f64x2_promote_low_f32x4(frames23)));
        const v128_t out3 = filterSimd128(
            line, dacSimd128(line, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(frames23, frames23, 2, 3, 0, 1))));
        wasm_v128_store(stereo + 2 * i,
                        wasm_i16x8_narrow_i32x4(outputSimd128(line, out0, out1), outputSimd128(line, out2, out3)));
    }
    state.highPassInput = Gf1MixFrame(line.highPassInput);
    state.highPassOutput = Gf1MixFrame(line.highPassOutput);
    state.lowPassOutput = Gf1MixFrame(line.lowPass);
    return i;
}
#endif

}  // namespace

void gf1LineStage(Gf1MixPath path, Gf1Line& line, const float* left, const float* right, Gf1MixFrame levels,
                  size_t frames, int16_t* stereo) {
    size_t done = 0;
#if defined(ZARVE_GF1_AVX2)
    if (path == Gf1MixPath::Avx2) done = lineStageAvx2(line, left, right, levels, frames, stereo);
#endif
#if defined(__wasm_simd128__)
    if (path == Gf1MixPath::Simd128) done = lineStageSimd128(line, left, right, levels, frames, stereo);
#endif
    lineStagePortable(line, left, right, levels, done, frames, stereo);
}

}  // namespace pc
