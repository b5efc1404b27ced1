// The steady-run mixing loops of the GF1 model.
//
// Every path computes, per frame, the exact integer gf1Fetch gives, converts
// it to float, multiplies it by each gain and adds the product to the mix in
// one rounding each: the same operations in the same order, so the bits do
// not depend on the path. Paths beyond the build's baseline are compiled for
// their instruction set alone and chosen at run time; none uses fused
// multiply-adds, which would round once instead of twice.
#include "pc/gf1_mix.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZARVE_GF1_AVX2 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace pc {

namespace {

// The remainder of a run, one frame at a time.
uint32_t mixPortable(const int8_t* memory, float* left, float* right, size_t count, uint32_t position, int32_t step,
                     float gainLeft, float gainRight) {
    for (size_t i = 0; i < count; ++i) {
        float sample = float(gf1Fetch(memory, position));
        left[i] += sample * gainLeft;
        right[i] += sample * gainRight;
        position += uint32_t(step);
    }
    return position;
}

#if defined(__SSE2__)
// Four frames at a time: the byte pairs at the four addresses go through one
// multiply-add with the weights 512 - f and f, which is exactly s(A) * 512 +
// (s(A+1) - s(A)) * f. Returns the frames done (a multiple of four).
size_t mixSse2(const int8_t* memory, float* left, float* right, size_t count, uint32_t& position, int32_t step,
               float gainLeft, float gainRight) {
    const __m128i fractionMask = _mm_set1_epi32(511);
    const __m128i fullWeight = _mm_set1_epi32(512);
    const __m128 gainsLeft = _mm_set1_ps(gainLeft);
    const __m128 gainsRight = _mm_set1_ps(gainRight);
    const uint32_t delta = uint32_t(step);
    // The positions of four consecutive frames, advanced together.
    __m128i positions =
        _mm_set_epi32(int(position + 3 * delta), int(position + 2 * delta), int(position + delta), int(position));
    const __m128i advance = _mm_set1_epi32(int(4 * delta));
    auto pairAt = [memory](uint32_t address) {
        uint16_t bytes;
        std::memcpy(&bytes, memory + address, 2);
        return bytes;
    };
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i addresses = _mm_srli_epi32(positions, 9);
        uint32_t a0 = uint32_t(_mm_cvtsi128_si32(addresses));
        uint32_t a1 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(addresses, 0x55)));
        uint32_t a2 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(addresses, 0xAA)));
        uint32_t a3 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(addresses, 0xFF)));
        __m128i bytes = _mm_cvtsi32_si128(pairAt(a0) | int(pairAt(a1)) << 16);
        bytes = _mm_insert_epi16(bytes, pairAt(a2), 2);
        bytes = _mm_insert_epi16(bytes, pairAt(a3), 3);
        __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        __m128i fraction = _mm_and_si128(positions, fractionMask);
        __m128i weights = _mm_or_si128(_mm_sub_epi32(fullWeight, fraction), _mm_slli_epi32(fraction, 16));
        __m128 values = _mm_cvtepi32_ps(_mm_madd_epi16(samples, weights));
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(values, gainsLeft)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(values, gainsRight)));
        positions = _mm_add_epi32(positions, advance);
    }
    position = uint32_t(_mm_cvtsi128_si32(positions));
    return i;
}
#endif

#if defined(__wasm_simd128__)
// Four frames at a time in WebAssembly's 128-bit vectors: each frame's byte
// pair loaded into a 16-bit lane, widened to two 16-bit samples, and one dot
// product with the weights 512 - f and f, which is exactly s(A) * 512 +
// (s(A+1) - s(A)) * f; then converted, scaled by each gain and added, each
// with its own rounding. Returns the frames done (a multiple of four).
size_t mixSimd128(const int8_t* memory, float* left, float* right, size_t count, uint32_t& position, int32_t step,
                  float gainLeft, float gainRight) {
    const uint32_t delta = uint32_t(step);
    v128_t positions = wasm_u32x4_make(position, position + delta, position + 2 * delta, position + 3 * delta);
    const v128_t advance = wasm_i32x4_splat(int32_t(4 * delta));
    const v128_t fractionMask = wasm_i32x4_splat(511);
    const v128_t fullWeight = wasm_i32x4_splat(512);
    const v128_t gainsLeft = wasm_f32x4_splat(gainLeft);
    const v128_t gainsRight = wasm_f32x4_splat(gainRight);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const v128_t addresses = wasm_u32x4_shr(positions, 9);
        v128_t pairs = wasm_i32x4_splat(0);
        pairs = wasm_v128_load16_lane(memory + wasm_u32x4_extract_lane(addresses, 0), pairs, 0);
        pairs = wasm_v128_load16_lane(memory + wasm_u32x4_extract_lane(addresses, 1), pairs, 1);
        pairs = wasm_v128_load16_lane(memory + wasm_u32x4_extract_lane(addresses, 2), pairs, 2);
        pairs = wasm_v128_load16_lane(memory + wasm_u32x4_extract_lane(addresses, 3), pairs, 3);
        const v128_t samples = wasm_i16x8_extend_low_i8x16(pairs);
        const v128_t fraction = wasm_v128_and(positions, fractionMask);
        const v128_t weights = wasm_v128_or(wasm_i32x4_sub(fullWeight, fraction), wasm_i32x4_shl(fraction, 16));
        const v128_t values = wasm_f32x4_convert_i32x4(wasm_i32x4_dot_i16x8(samples, weights));
        wasm_v128_store(left + i, wasm_f32x4_add(wasm_v128_load(left + i), wasm_f32x4_mul(values, gainsLeft)));
        wasm_v128_store(right + i, wasm_f32x4_add(wasm_v128_load(right + i), wasm_f32x4_mul(values, gainsRight)));
        positions = wasm_i32x4_add(positions, advance);
    }
    position = wasm_u32x4_extract_lane(positions, 0);
    return i;
}
#endif

#if defined(ZARVE_GF1_AVX2)
// The largest step (in 1/512 of a byte) at which four consecutive frames
// fetch within 16 bytes: from the first address to the last one's partner,
// (511 + 3 * step) / 512 + 1 bytes past the first.
constexpr uint32_t WindowStepLimit = (15 * 512 - 512) / 3;

#define ZARVE_AVX2_HELPER __attribute__((target("avx2"), always_inline)) inline

struct Avx2Mix {
    __m256i fractionMask, fullWeight, spread, pairBias;
    __m256 gainsLeft, gainsRight;
};

// The samples of eight frames at `positions`, four in each 128-bit half.
// Each half loads the 16 bytes from its lowest address on and shuffles each
// frame's byte pair out of them, into the high byte of two 16-bit words (the
// arithmetic shift down sign-extends them); then the multiply-add as in the
// SSE2 path. `Down`: the positions fall, so a half's lowest address is its
// last frame's.
template <bool Down>
ZARVE_AVX2_HELPER __m256 samplesAvx2(const Avx2Mix& mix, const int8_t* memory, __m256i positions) {
    __m256i addresses = _mm256_srli_epi32(positions, 9);
    __m128i lowHalf = _mm256_castsi256_si128(addresses);
    __m128i highHalf = _mm256_extracti128_si256(addresses, 1);
    uint32_t lowBase = uint32_t(Down ? _mm_extract_epi32(lowHalf, 3) : _mm_cvtsi128_si32(lowHalf));
    uint32_t highBase = uint32_t(Down ? _mm_extract_epi32(highHalf, 3) : _mm_cvtsi128_si32(highHalf));
    __m256i bases = _mm256_shuffle_epi32(addresses, Down ? 0xFF : 0x00);
    __m256i offsets = _mm256_sub_epi32(addresses, bases);
    __m256i pairs = _mm256_add_epi32(_mm256_shuffle_epi8(offsets, mix.spread), mix.pairBias);
    __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + lowBase))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + highBase)), 1);
    __m256i samples = _mm256_srai_epi16(_mm256_shuffle_epi8(window, pairs), 8);
    __m256i fraction = _mm256_and_si256(positions, mix.fractionMask);
    __m256i weights = _mm256_or_si256(_mm256_sub_epi32(mix.fullWeight, fraction), _mm256_slli_epi32(fraction, 16));
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(samples, weights));
}

// Eight frames at a time, then the last one to seven frames as a group of
// eight whose frames past the run repeat its last position (so that they
// fetch within memory) and leave the mix as it was: the buffers need seven
// frames of room past `count`.
template <bool Down>
__attribute__((target("avx2"))) uint32_t mixAvx2(const int8_t* memory, float* left, float* right, size_t count,
                                                 uint32_t position, int32_t step, float gainLeft, float gainRight) {
    Avx2Mix mix;
    mix.fractionMask = _mm256_set1_epi32(511);
    mix.fullWeight = _mm256_set1_epi32(512);
    // Offset d of a frame's address in its window, in byte 0 of its word:
    // copied to bytes 1 and 3, then 0x80 (zero) added in bytes 0 and 2 and 1
    // in byte 3, giving the shuffle's bytes (zero, d, zero, d + 1).
    mix.spread = _mm256_setr_epi8(-128, 0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12, -128, 0,
                                  -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12);
    mix.pairBias = _mm256_set1_epi32(0x01800080);
    mix.gainsLeft = _mm256_set1_ps(gainLeft);
    mix.gainsRight = _mm256_set1_ps(gainRight);
    const uint32_t delta = uint32_t(step);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i positions =
        _mm256_add_epi32(_mm256_set1_epi32(int(position)), _mm256_mullo_epi32(_mm256_set1_epi32(int(delta)), lanes));
    const __m256i advance = _mm256_set1_epi32(int(8 * delta));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 values = samplesAvx2<Down>(mix, memory, positions);
        _mm256_storeu_ps(left + i, _mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_mul_ps(values, mix.gainsLeft)));
        _mm256_storeu_ps(right + i, _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_mul_ps(values, mix.gainsRight)));
        positions = _mm256_add_epi32(positions, advance);
    }
    position += uint32_t(i) * delta;
    const size_t rest = count - i;
    if (rest == 0) return position;
    __m256i inRun = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(rest)), lanes);
    __m256i last = _mm256_set1_epi32(int(position + uint32_t(rest - 1) * delta));
    __m256 values = samplesAvx2<Down>(mix, memory, _mm256_blendv_epi8(last, positions, inRun));
    __m256 keep = _mm256_castsi256_ps(inRun);
    __m256 mixLeft = _mm256_loadu_ps(left + i);
    __m256 mixRight = _mm256_loadu_ps(right + i);
    __m256 sumLeft = _mm256_add_ps(mixLeft, _mm256_mul_ps(values, mix.gainsLeft));
    __m256 sumRight = _mm256_add_ps(mixRight, _mm256_mul_ps(values, mix.gainsRight));
    _mm256_storeu_ps(left + i, _mm256_blendv_ps(mixLeft, sumLeft, keep));
    _mm256_storeu_ps(right + i, _mm256_blendv_ps(mixRight, sumRight, keep));
    return position + uint32_t(rest) * delta;
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

std::vector<Gf1MixPath> gf1MixPaths() {
    std::vector<Gf1MixPath> paths{Gf1MixPath::Portable};
#if defined(__wasm_simd128__)
    paths.push_back(Gf1MixPath::Simd128);
#endif
#if defined(__SSE2__)
    paths.push_back(Gf1MixPath::Sse2);
#endif
#if defined(ZARVE_GF1_AVX2)
    if (cpuHasAvx2()) paths.push_back(Gf1MixPath::Avx2);
#endif
    return paths;
}

Gf1MixPath fastestGf1MixPath() {
#if defined(__wasm_simd128__)
    return Gf1MixPath::Simd128;
#else
#if defined(ZARVE_GF1_AVX2)
    if (cpuHasAvx2()) return Gf1MixPath::Avx2;
#endif
#if defined(__SSE2__)
    return Gf1MixPath::Sse2;
#else
    return Gf1MixPath::Portable;
#endif
#endif
}

uint32_t gf1MixRun(Gf1MixPath path, const int8_t* memory, float* left, float* right, size_t count, uint32_t position,
                   int32_t step, float gainLeft, float gainRight) {
    size_t done = 0;
#if defined(ZARVE_GF1_AVX2)
    // Steps too large for the windows take the SSE2 path.
    if (path == Gf1MixPath::Avx2 && uint32_t(step < 0 ? -step : step) <= WindowStepLimit) {
        return step < 0 ? mixAvx2<true>(memory, left, right, count, position, step, gainLeft, gainRight)
                        : mixAvx2<false>(memory, left, right, count, position, step, gainLeft, gainRight);
    }
#endif
#if defined(__wasm_simd128__)
    if (path == Gf1MixPath::Simd128) done = mixSimd128(memory, left, right, count, position, step, gainLeft, gainRight);
#endif
#if defined(__SSE2__)
    if (path != Gf1MixPath::Portable && count >= 4) {
        done = mixSse2(memory, left, right, count, position, step, gainLeft, gainRight);
    }
#endif
    return mixPortable(memory, left + done, right + done, count - done, position, step, gainLeft, gainRight);
}

}  // namespace pc
