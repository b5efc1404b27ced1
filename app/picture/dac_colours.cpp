#include "app/picture/dac_colours.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace app {
namespace {

// The three components of each colour scaled to 8 bits, one table each.
struct ComponentTables {
    alignas(64) uint8_t red[256], green[256], blue[256];
};

#if defined(__x86_64__) && defined(__GNUC__)
#define ZARVE_WIDE_RGB 1
#define ZARVE_VBMI     __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The table's byte for each of 64 indices: two-register permutes look up
// entries 0-127 and 128-255 by the low seven bits, the top bit chooses.
ZARVE_VBMI inline __m512i lookup64(const uint8_t* table, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index, _mm512_load_si512(table + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Output byte q of a block of 64 pixels is component q % 3 of pixel q / 3.
// Per 64-byte part of the block: the red and green lanes of a two-source
// permute (green from 64 on), the lanes blue fills and where it takes them.
struct RgbWeave {
    alignas(64) uint8_t redGreen[3][64]{};
    alignas(64) uint8_t blue[3][64]{};
    uint64_t blueLanes[3]{};
};
constexpr RgbWeave makeRgbWeave() {
    RgbWeave weave;
    for (int part = 0; part < 3; ++part) {
        for (int k = 0; k < 64; ++k) {
            const int q = 64 * part + k, pixel = q / 3, component = q % 3;
            weave.redGreen[part][k] = uint8_t(component == 1 ? 64 + pixel : pixel);
            weave.blue[part][k] = uint8_t(pixel);
            if (component == 2) weave.blueLanes[part] |= uint64_t(1) << k;
        }
    }
    return weave;
}
constexpr RgbWeave Weave = makeRgbWeave();

// 64 pixels at a time: the components looked up in registers, then woven
// into three 64-byte stores of red, green, blue triples. Returns how many
// pixels were converted (a multiple of 64).
ZARVE_VBMI size_t indexedToRgb64(const uint8_t* pixels, const ComponentTables& tables, uint8_t* rgb, size_t count) {
    __m512i redGreen[3], blue[3];
    for (int part = 0; part < 3; ++part) {
        redGreen[part] = _mm512_load_si512(Weave.redGreen[part]);
        blue[part] = _mm512_load_si512(Weave.blue[part]);
    }
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i index = _mm512_loadu_si512(pixels + i);
        const __m512i r = lookup64(tables.red, index);
        const __m512i g = lookup64(tables.green, index);
        const __m512i b = lookup64(tables.blue, index);
        for (int part = 0; part < 3; ++part) {
            const __m512i rg = _mm512_permutex2var_epi8(r, redGreen[part], g);
            const __m512i out = _mm512_mask_permutexvar_epi8(rg, __mmask64(Weave.blueLanes[part]), blue[part], b);
            _mm512_storeu_si512(rgb + 3 * i + 64 * part, out);
        }
    }
    return i;
}

bool hasWideRgb() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
#endif

}  // namespace

void indexedToRgb(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb, size_t pixelCount) {
    ComponentTables tables;
    for (int i = 0; i < 256; ++i) {
        tables.red[i] = dacTo8Bit(dac[3 * i]);
        tables.green[i] = dacTo8Bit(dac[3 * i + 1]);
        tables.blue[i] = dacTo8Bit(dac[3 * i + 2]);
    }
    size_t i = 0;
#if ZARVE_WIDE_RGB
    if (pixelCount >= 64 && hasWideRgb()) i = indexedToRgb64(pixels, tables, rgb, pixelCount);
#endif
    // Each colour's three components once, packed red first from the low
    // byte, so that a pixel is one load; four pixels make twelve bytes, stored
    // as one eight-byte and one four-byte word.
    uint32_t colour[256];
    for (int c = 0; c < 256; ++c)
        colour[c] = uint32_t(tables.red[c]) | uint32_t(tables.green[c]) << 8 | uint32_t(tables.blue[c]) << 16;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= pixelCount; i += 4) {
            const uint64_t c0 = colour[pixels[i]], c1 = colour[pixels[i + 1]], c2 = colour[pixels[i + 2]],
                           c3 = colour[pixels[i + 3]];
            const uint64_t first = c0 | c1 << 24 | c2 << 48;
            const uint32_t second = uint32_t(c2 >> 16 | c3 << 8);
            std::memcpy(rgb + 3 * i, &first, 8);
            std::memcpy(rgb + 3 * i + 8, &second, 4);
        }
    }
    for (uint8_t* out = rgb + 3 * i; i < pixelCount; ++i, out += 3) {
        out[0] = uint8_t(colour[pixels[i]]);
        out[1] = uint8_t(colour[pixels[i]] >> 8);
        out[2] = uint8_t(colour[pixels[i]] >> 16);
    }
}

void frameToRgb(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb) {
    indexedToRgb(pixels, dac, rgb, FramePixels);
}

}  // namespace app
