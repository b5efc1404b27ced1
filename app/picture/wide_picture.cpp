#include "app/picture/wide_picture.h"

#include <algorithm>
#include <array>

namespace app {
namespace {

constexpr size_t LumaGroup = 64;    // output columns a luma group stores
constexpr size_t ChromaGroup = 32;  // samples a chroma group sums
constexpr int LumaWindow = 128;     // bytes a luma group picks from (two registers)
constexpr int ChromaWindow = 64;    // words a chroma group picks from (two registers)

// Where a group's window starts, for show columns first..last: at the
// register-sized block that holds the first where the window still reaches
// the last (whole stores of the looked-up row are read back whole, which
// the processor forwards without waiting), else at the first.
int windowStart(int first, int last, int block, int window) {
    const int aligned = first / block * block;
    return last - aligned < window ? aligned : first;
}

}  // namespace

bool planWideColumns(const std::vector<int>& sourceX, WideColumns& columns) {
    const size_t width = sourceX.size();
    const size_t lumaGroups = (width + LumaGroup - 1) / LumaGroup;
    const size_t samples = width / 2;
    const size_t chromaGroups = (samples + ChromaGroup - 1) / ChromaGroup;
    columns = {};
    columns.width = int(width);
    columns.lumaStart.resize(lumaGroups);
    columns.lumaPick.resize(lumaGroups * LumaGroup);
    for (size_t group = 0; group < lumaGroups; ++group) {
        const int start = windowStart(sourceX[group * LumaGroup], sourceX[std::min(width, (group + 1) * LumaGroup) - 1],
                                      64, LumaWindow);
        columns.lumaStart[group] = start;
        for (size_t i = 0; i < LumaGroup && group * LumaGroup + i < width; ++i) {
            const int pick = sourceX[group * LumaGroup + i] - start;
            if (pick < 0 || pick >= LumaWindow) return false;
            columns.lumaPick[group * LumaGroup + i] = uint8_t(pick);
        }
    }
    columns.chromaStart.resize(chromaGroups);
    columns.leftPick.resize(chromaGroups * 2 * ChromaGroup);
    columns.rightPick.resize(chromaGroups * 2 * ChromaGroup);
    for (size_t group = 0; group < chromaGroups; ++group) {
        const int start = windowStart(sourceX[group * 2 * ChromaGroup],
                                      sourceX[std::min(width, (group + 1) * 2 * ChromaGroup) - 1], 32, ChromaWindow);
        columns.chromaStart[group] = start;
        for (size_t i = 0; i < ChromaGroup && group * ChromaGroup + i < samples; ++i) {
            const size_t sample = group * ChromaGroup + i;
            const int left = sourceX[2 * sample] - start, right = sourceX[2 * sample + 1] - start;
            if (left < 0 || right >= ChromaWindow) return false;
            for (size_t half = 0; half < 2; ++half) {
                columns.leftPick[2 * sample + half] = uint8_t(2 * left + int(half));
                columns.rightPick[2 * sample + half] = uint8_t(2 * right + int(half));
            }
        }
    }
    return true;
}

}  // namespace app

#if ZARVE_WIDE_PICTURE

#include <immintrin.h>

namespace app {
namespace {

// Byte picks that interleave a register of low bytes with one of high
// bytes into words: the first 32 words, then the last 32.
constexpr std::array<uint8_t, 64> interleave(int half) {
    std::array<uint8_t, 64> pick{};
    for (int i = 0; i < 32; ++i) {
        pick[size_t(2 * i)] = uint8_t(32 * half + i);
        pick[size_t(2 * i + 1)] = uint8_t(64 + 32 * half + i);
    }
    return pick;
}
alignas(64) constexpr std::array<uint8_t, 64> FirstWords = interleave(0);
alignas(64) constexpr std::array<uint8_t, 64> LastWords = interleave(1);

// Byte picks of the low byte of each word of two registers.
constexpr std::array<uint8_t, 64> lowBytes() {
    std::array<uint8_t, 64> pick{};
    for (int i = 0; i < 64; ++i) pick[size_t(i)] = uint8_t(2 * i);
    return pick;
}
alignas(64) constexpr std::array<uint8_t, 64> LowBytes = lowBytes();

// A 256-entry byte table held in four registers.
struct ByteTable {
    __m512i quarter[4];
};
ZARVE_PICTURE_AVX512 inline ByteTable loadTable(const uint8_t* table) {
    return {{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
             _mm512_loadu_si512(table + 192)}};
}

// 64 indices looked up: bits 0-6 pick a byte of the table's lower or upper
// half, bit 7 (`upper`) the half.
ZARVE_PICTURE_AVX512 inline __m512i lookUp(const ByteTable& table, __m512i index, __mmask64 upper) {
    const __m512i lower = _mm512_permutex2var_epi8(table.quarter[0], index, table.quarter[1]);
    const __m512i higher = _mm512_permutex2var_epi8(table.quarter[2], index, table.quarter[3]);
    return _mm512_mask_blend_epi8(upper, lower, higher);
}

// The store mask of the columns of a group that `remaining` columns are left
// for (all 64 unless it is the last).
inline __mmask64 groupColumns(size_t remaining) {
    return remaining >= 64 ? ~__mmask64(0) : (__mmask64(1) << remaining) - 1;
}

}  // namespace

bool cpuHasWidePicture() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

ZARVE_PICTURE_AVX512 void wideLumaRows(const WideColumns& columns, const uint8_t* indices, const WidePalette& palette,
                                       WideScratch& scratch, uint8_t* out, ptrdiff_t stride, int rows) {
    const ByteTable luma = loadTable(palette.luma);
    for (int x = 0; x < FrameWidth; x += 64) {
        const __m512i index = _mm512_loadu_si512(indices + x);
        _mm512_storeu_si512(scratch.luma + x, lookUp(luma, index, _mm512_movepi8_mask(index)));
    }
    const size_t width = size_t(columns.width);
    for (size_t group = 0, x = 0; x < width; ++group, x += LumaGroup) {
        const uint8_t* window = scratch.luma + columns.lumaStart[group];
        const __m512i pick = _mm512_loadu_si512(columns.lumaPick.data() + x);
        const __m512i shown =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(window), pick, _mm512_loadu_si512(window + 64));
        const __mmask64 store = groupColumns(width - x);
        uint8_t* row = out + x;
        for (int r = 0; r < rows; ++r, row += stride) _mm512_mask_storeu_epi8(row, store, shown);
    }
}

ZARVE_PICTURE_AVX512 void widePairSums(const WideColumns& columns, const uint8_t* indices, const WidePalette& palette,
                                       WideScratch& scratch, uint16_t* blue, uint16_t* red) {
    const ByteTable blueLow = loadTable(palette.blueLow), blueHigh = loadTable(palette.blueHigh);
    const ByteTable redLow = loadTable(palette.redLow), redHigh = loadTable(palette.redHigh);
    const __m512i firstWords = _mm512_loadu_si512(FirstWords.data()), lastWords = _mm512_loadu_si512(LastWords.data());
    for (int x = 0; x < FrameWidth; x += 64) {
        const __m512i index = _mm512_loadu_si512(indices + x);
        const __mmask64 upper = _mm512_movepi8_mask(index);
        const __m512i bl = lookUp(blueLow, index, upper), bh = lookUp(blueHigh, index, upper);
        const __m512i rl = lookUp(redLow, index, upper), rh = lookUp(redHigh, index, upper);
        _mm512_storeu_si512(scratch.blue + x, _mm512_permutex2var_epi8(bl, firstWords, bh));
        _mm512_storeu_si512(scratch.blue + x + 32, _mm512_permutex2var_epi8(bl, lastWords, bh));
        _mm512_storeu_si512(scratch.red + x, _mm512_permutex2var_epi8(rl, firstWords, rh));
        _mm512_storeu_si512(scratch.red + x + 32, _mm512_permutex2var_epi8(rl, lastWords, rh));
    }
    const size_t samples = size_t(columns.width / 2);
    for (size_t group = 0, c = 0; c < samples; ++group, c += ChromaGroup) {
        const size_t start = size_t(columns.chromaStart[group]);
        // Words picked as byte pairs: one permute of bytes is cheaper than
        // one of words.
        const __m512i left = _mm512_loadu_si512(columns.leftPick.data() + 2 * c);
        const __m512i right = _mm512_loadu_si512(columns.rightPick.data() + 2 * c);
        // Each value is below 2^14: two of them add up within a word.
        const __m512i b0 = _mm512_loadu_si512(scratch.blue + start), b1 = _mm512_loadu_si512(scratch.blue + start + 32);
        _mm512_storeu_si512(blue + c, _mm512_add_epi16(_mm512_permutex2var_epi8(b0, left, b1),
                                                       _mm512_permutex2var_epi8(b0, right, b1)));
        const __m512i r0 = _mm512_loadu_si512(scratch.red + start), r1 = _mm512_loadu_si512(scratch.red + start + 32);
        _mm512_storeu_si512(
            red + c, _mm512_add_epi16(_mm512_permutex2var_epi8(r0, left, r1), _mm512_permutex2var_epi8(r0, right, r1)));
    }
}

// The chroma value of 32 samples: (top + bottom + 128) >> 8 in 16..240. The
// four values' sum is below 2^16 (4 x 15360 + 128).
ZARVE_PICTURE_AVX512 inline __m512i chromaMeans(const uint16_t* top, const uint16_t* bottom) {
    const __m512i sum = _mm512_add_epi16(_mm512_loadu_si512(top), _mm512_loadu_si512(bottom));
    const __m512i mean = _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(128)), 8);
    return _mm512_min_epu16(_mm512_max_epu16(mean, _mm512_set1_epi16(16)), _mm512_set1_epi16(240));
}

ZARVE_PICTURE_AVX512 void wideChromaRows(const uint16_t* topBlue, const uint16_t* topRed, const uint16_t* bottomBlue,
                                         const uint16_t* bottomRed, size_t count, uint8_t* u, ptrdiff_t strideU,
                                         uint8_t* v, ptrdiff_t strideV, int rows) {
    const __m512i lowBytes = _mm512_loadu_si512(LowBytes.data());
    for (size_t c = 0; c < count; c += 64) {
        const __m512i blue = _mm512_permutex2var_epi8(chromaMeans(topBlue + c, bottomBlue + c), lowBytes,
                                                      chromaMeans(topBlue + c + 32, bottomBlue + c + 32));
        const __m512i red = _mm512_permutex2var_epi8(chromaMeans(topRed + c, bottomRed + c), lowBytes,
                                                     chromaMeans(topRed + c + 32, bottomRed + c + 32));
        const __mmask64 store = groupColumns(count - c);
        uint8_t* rowU = u + c;
        uint8_t* rowV = v + c;
        for (int r = 0; r < rows; ++r, rowU += strideU, rowV += strideV) {
            _mm512_mask_storeu_epi8(rowU, store, blue);
            _mm512_mask_storeu_epi8(rowV, store, red);
        }
    }
}

}  // namespace app

#endif
