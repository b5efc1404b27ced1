#include "app/picture/video_picture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "app/picture/dac_colours.h"

namespace app {
namespace {

// BT.709 limited range in fixed point. Luma: 16 + 219 (0.2126 R + 0.7152 G
// + 0.0722 B) / 255 in 1/65536 steps. Chroma: 128 + 224 (B - Y) / 1.8556 /
// 255 and 128 + 224 (R - Y) / 1.5748 / 255 in 1/(64 * 65536) steps, so that
// four of them add up without rounding before the mean is taken.
constexpr int64_t LumaR = 11966, LumaG = 40254, LumaB = 4064;          // sum 219/255 * 65536
constexpr int64_t BlueR = -422130, BlueG = -1420074, BlueB = 1842204;  // each row sums to 0: greys
constexpr int64_t RedR = 1842204, RedG = -1673285, RedB = -168919;     // have no colour

struct Yuv {
    uint8_t y;
    int32_t blue64;
    int32_t red64;
};

Yuv toYuv(int r, int g, int b) {
    const int64_t luma = (int64_t(16) << 16) + LumaR * r + LumaG * g + LumaB * b + (1 << 15);
    const int64_t blue = (int64_t(128 * 64) << 16) + BlueR * r + BlueG * g + BlueB * b + (1 << 15);
    const int64_t red = (int64_t(128 * 64) << 16) + RedR * r + RedG * g + RedB * b + (1 << 15);
    return {uint8_t(luma >> 16), int32_t(blue >> 16), int32_t(red >> 16)};
}

// Both chroma values of a colour in one word: blue in the low half, red in
// the high. Each lies in 1024..15360, so four of them add up in each half.
uint32_t packedChroma(const Yuv& colour) { return uint32_t(colour.blue64) | uint32_t(colour.red64) << 16; }

// The mean of four chroma values in 1/64 steps, rounded, kept in 16..240.
uint8_t chromaMean(uint32_t sum) { return uint8_t(std::clamp((sum + 128) >> 8, 16u, 240u)); }

// A row of both chroma planes from the pair sums of its two show rows (the
// rows do not overlap, which lets the loop run wide).
void chromaRow(const uint32_t* __restrict top, const uint32_t* __restrict bottom, uint8_t* __restrict u,
               uint8_t* __restrict v, size_t count) {
    for (size_t x = 0; x < count; ++x) {
        const uint32_t sum = top[x] + bottom[x];
        u[x] = chromaMean(sum & 0xffff);
        v[x] = chromaMean(sum >> 16);
    }
}

// An indexed frame's pixels through its palette's tables.
struct IndexedPixels {
    const uint8_t* pixels;
    const uint8_t* lumaOf;
    const uint32_t* chromaOf;
    uint8_t luma(size_t i) const { return lumaOf[pixels[i]]; }
    uint32_t chroma(size_t i) const { return chromaOf[pixels[i]]; }
};

// An RGB frame's pixels, converted at show size.
struct ConvertedPixels {
    const uint8_t* lumas;
    const uint32_t* chromas;
    uint8_t luma(size_t i) const { return lumas[i]; }
    uint32_t chroma(size_t i) const { return chromas[i]; }
};

constexpr uint8_t BlackLuma = 16;  // limited range
constexpr uint8_t NoChroma = 128;

// The slot of the two that holds show row `row`'s pair sums, made there by
// `make(slot)` when neither does: rows come in order, so the slot of the
// older row is the one reused.
template <typename Make>
size_t pairSlot(int (&summedRows)[2], int row, Make make) {
    for (size_t slot = 0; slot < 2; ++slot)
        if (summedRows[slot] == row) return slot;
    const size_t slot = summedRows[0] < summedRows[1] ? 0 : 1;
    summedRows[slot] = row;
    make(slot);
    return slot;
}

PictureArea wholeFrameOr(PictureArea area, int width, int height) {
    if (area.width == 0) return {0, 0, width, height};
    return area;
}

}  // namespace

PictureArea fittedPicture(int width, int height, int aspectWidth, int aspectHeight) {
    // Even sizes, rounded to the nearest even pixel count.
    auto even = [](int64_t numerator, int64_t denominator) {
        return int((numerator + denominator) / (2 * denominator) * 2);
    };
    PictureArea area{0, 0, width, height};
    if (int64_t(width) * aspectHeight > int64_t(height) * aspectWidth) {
        area.width = std::min(width, even(int64_t(height) * aspectWidth, aspectHeight));
    } else {
        area.height = std::min(height, even(int64_t(width) * aspectHeight, aspectWidth));
    }
    area.left = (width - area.width) / 4 * 2;
    area.top = (height - area.height) / 4 * 2;
    return area;
}

std::vector<PicturePath> picturePaths() {
    std::vector<PicturePath> paths{PicturePath::Plain, PicturePath::Repeating};
#if ZARVE_WIDE_PICTURE
    if (cpuHasWidePicture()) paths.push_back(PicturePath::Avx512);
#endif
    return paths;
}

PicturePath fastestPicturePath() { return picturePaths().back(); }

PictureScaler::PictureScaler(int width, int height, PictureArea area, PicturePath path)
    : width_(width),
      height_(height),
      area_(wholeFrameOr(area, width, height)),
      sourceX_(size_t(area_.width)),
      sourceY_(size_t(area_.height)),
      pairs_(size_t(area_.width)) {
    assert(width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0);
    assert(area_.width >= 2 && area_.height >= 2 && area_.left % 2 == 0 && area_.top % 2 == 0 && area_.width % 2 == 0 &&
           area_.height % 2 == 0 && area_.left + area_.width <= width && area_.top + area_.height <= height);
    // Output pixel x of the area shows show pixel floor(x * 640 / width):
    // 2 or 3 output columns for each show column at 1600 across.
    for (int x = 0; x < area_.width; ++x) sourceX_[size_t(x)] = int(int64_t(x) * FrameWidth / area_.width);
    for (int y = 0; y < area_.height; ++y) sourceY_[size_t(y)] = int(int64_t(y) * FrameHeight / area_.height);
    if (path == PicturePath::Plain) return;
    if (area_.width * 2 == FrameWidth * 5) repeat_ = 5;
    if (area_.width == FrameWidth * 2) repeat_ = 2;
    if (repeat_ != 0) path_ = PicturePath::Repeating;
#if ZARVE_WIDE_PICTURE
    if (path == PicturePath::Avx512 && cpuHasWidePicture() && planWideColumns(sourceX_, wideColumns_)) {
        path_ = PicturePath::Avx512;
        // Two show rows' pair sums, blue and red, each whole groups of 64,
        // and room to start them on a 64-byte boundary.
        widePairs_.resize(4 * paddedSamples() + 32);
    }
#endif
}

void PictureScaler::fromIndexed(const uint8_t* pixels, const uint8_t* dac, const YuvPlanes& out) {
    // A palette has 256 colours: each is converted once a frame.
    const bool wide = path_ == PicturePath::Avx512;
    for (int i = 0; i < 256; ++i) {
        const Yuv colour = toYuv(dacTo8Bit(dac[3 * i]), dacTo8Bit(dac[3 * i + 1]), dacTo8Bit(dac[3 * i + 2]));
        lumaOf_[i] = colour.y;
        chromaOf_[i] = packedChroma(colour);
        if (!wide) continue;
        widePalette_.luma[i] = colour.y;
        widePalette_.blueLow[i] = uint8_t(colour.blue64);
        widePalette_.blueHigh[i] = uint8_t(colour.blue64 >> 8);
        widePalette_.redLow[i] = uint8_t(colour.red64);
        widePalette_.redHigh[i] = uint8_t(colour.red64 >> 8);
    }
    if (wide) return scaleWide(pixels, out);
    scale(IndexedPixels{pixels, lumaOf_, chromaOf_}, out);
}

void PictureScaler::fromRgb(const uint8_t* rgb, const YuvPlanes& out) {
    luma_.resize(size_t(FramePixels));
    chroma_.resize(size_t(FramePixels));
    for (size_t i = 0; i < size_t(FramePixels); ++i) {
        const Yuv colour = toYuv(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        luma_[i] = colour.y;
        chroma_[i] = packedChroma(colour);
    }
    scale(ConvertedPixels{luma_.data(), chroma_.data()}, out);
}

template <typename Run>
void PictureScaler::lumaRuns(const YuvPlanes& out, Run run) const {
    const int areaRight = area_.left + area_.width;
    const size_t rightBar = size_t(width_ - areaRight);
    for (int y = 0; y < height_;) {
        uint8_t* row = out.y + ptrdiff_t(y) * out.strideY;
        const int inArea = y - area_.top;
        if (inArea < 0 || inArea >= area_.height) {
            std::memset(row, BlackLuma, size_t(width_));
            ++y;
            continue;
        }
        const int from = sourceY_[size_t(inArea)];
        int rows = 1;
        while (inArea + rows < area_.height && sourceY_[size_t(inArea + rows)] == from) ++rows;
        for (int r = 0; r < rows && (area_.left > 0 || rightBar > 0); ++r) {
            uint8_t* barred = row + ptrdiff_t(r) * out.strideY;
            std::memset(barred, BlackLuma, size_t(area_.left));
            std::memset(barred + areaRight, BlackLuma, rightBar);
        }
        run(row + area_.left, rows, from);
        y += rows;
    }
}

template <typename Run>
void PictureScaler::chromaRuns(const YuvPlanes& out, Run run) const {
    const size_t chromaWidth = size_t(area_.width / 2), chromaLeft = size_t(area_.left / 2);
    const size_t chromaRightBar = size_t(width_ / 2) - chromaLeft - chromaWidth;
    for (int y = 0; y < height_ / 2;) {
        uint8_t* rowU = out.u + ptrdiff_t(y) * out.strideU;
        uint8_t* rowV = out.v + ptrdiff_t(y) * out.strideV;
        const int inArea = 2 * y - area_.top;
        if (inArea < 0 || inArea >= area_.height) {
            std::memset(rowU, NoChroma, size_t(width_ / 2));
            std::memset(rowV, NoChroma, size_t(width_ / 2));
            ++y;
            continue;
        }
        const int top = sourceY_[size_t(inArea)], bottom = sourceY_[size_t(inArea + 1)];
        int rows = 1;
        while (inArea + 2 * rows < area_.height && sourceY_[size_t(inArea + 2 * rows)] == top &&
               sourceY_[size_t(inArea + 2 * rows + 1)] == bottom)
            ++rows;
        for (int r = 0; r < rows && (chromaLeft > 0 || chromaRightBar > 0); ++r) {
            uint8_t* barredU = rowU + ptrdiff_t(r) * out.strideU;
            uint8_t* barredV = rowV + ptrdiff_t(r) * out.strideV;
            std::memset(barredU, NoChroma, chromaLeft);
            std::memset(barredV, NoChroma, chromaLeft);
            std::memset(barredU + chromaLeft + chromaWidth, NoChroma, chromaRightBar);
            std::memset(barredV + chromaLeft + chromaWidth, NoChroma, chromaRightBar);
        }
        run(rowU + chromaLeft, rowV + chromaLeft, rows, top, bottom);
        y += rows;
    }
}

template <typename Pixels>
void PictureScaler::scale(const Pixels& pixels, const YuvPlanes& out) {
    const size_t areaWidth = size_t(area_.width);
    lumaRuns(out, [&](uint8_t* row, int rows, int from) {
        lumaRow(pixels, size_t(from) * FrameWidth, row);
        for (int r = 1; r < rows; ++r) std::memcpy(row + ptrdiff_t(r) * out.strideY, row, areaWidth);
    });
    // A chroma sample covers two output columns and two output rows: the
    // two columns' sum is formed once for each show row it is needed for.
    const size_t chromaWidth = size_t(area_.width / 2);
    int summedRows[2] = {-1, -1};
    auto pairSums = [&](int row) -> const uint32_t* {
        const size_t slot = pairSlot(summedRows, row, [&](size_t free) {
            pairSumsRow(pixels, size_t(row) * FrameWidth, pairs_.data() + free * chromaWidth);
        });
        return pairs_.data() + slot * chromaWidth;
    };
    chromaRuns(out, [&](uint8_t* u, uint8_t* v, int rows, int top, int bottom) {
        const uint32_t* topSums = pairSums(top);
        const uint32_t* bottomSums = pairSums(bottom);
        for (int r = 0; r < rows; ++r)
            chromaRow(topSums, bottomSums, u + ptrdiff_t(r) * out.strideU, v + ptrdiff_t(r) * out.strideV, chromaWidth);
    });
}

void PictureScaler::scaleWide(const uint8_t* pixels, const YuvPlanes& out) {
#if ZARVE_WIDE_PICTURE
    lumaRuns(out, [&](uint8_t* row, int rows, int from) {
        wideLumaRows(wideColumns_, pixels + size_t(from) * FrameWidth, widePalette_, wideScratch_, row, out.strideY,
                     rows);
    });
    // Blue and red sums apart, each row's on whole 64-byte lines: a vector
    // store that straddles two lines costs both.
    const size_t padded = paddedSamples();
    uint16_t* const pairs = widePairs_.data() + (64 - reinterpret_cast<uintptr_t>(widePairs_.data()) % 64) % 64 / 2;
    int summedRows[2] = {-1, -1};
    auto pairSums = [&](int row) -> const uint16_t* {
        const size_t slot = pairSlot(summedRows, row, [&](size_t free) {
            uint16_t* blue = pairs + 2 * free * padded;
            widePairSums(wideColumns_, pixels + size_t(row) * FrameWidth, widePalette_, wideScratch_, blue,
                         blue + padded);
        });
        return pairs + 2 * slot * padded;
    };
    chromaRuns(out, [&](uint8_t* u, uint8_t* v, int rows, int top, int bottom) {
        const uint16_t* topSums = pairSums(top);
        const uint16_t* bottomSums = pairSums(bottom);
        wideChromaRows(topSums, topSums + padded, bottomSums, bottomSums + padded, size_t(area_.width / 2), u,
                       out.strideU, v, out.strideV, rows);
    });
#else
    (void)pixels;
    (void)out;
#endif
}

template <typename Pixels>
void PictureScaler::lumaRow(const Pixels& pixels, size_t start, uint8_t* row) const {
    if (repeat_ == 5) return lumaRowRepeating<5, 2>(pixels, start, row);
    if (repeat_ == 2) return lumaRowRepeating<2, 1>(pixels, start, row);
    for (int x = 0; x < area_.width; ++x) row[x] = pixels.luma(start + size_t(sourceX_[size_t(x)]));
}

template <typename Pixels>
void PictureScaler::pairSumsRow(const Pixels& pixels, size_t start, uint32_t* sums) const {
    if (repeat_ == 5) return pairSumsRowRepeating<5, 2>(pixels, start, sums);
    if (repeat_ == 2) return pairSumsRowRepeating<2, 1>(pixels, start, sums);
    for (size_t x = 0; x < size_t(area_.width / 2); ++x)
        sums[x] = pixels.chroma(start + size_t(sourceX_[2 * x])) + pixels.chroma(start + size_t(sourceX_[2 * x + 1]));
}

// Output column k of each group of `Outputs` shows show column k * Sources /
// Outputs of its group of `Sources`: each show column is looked up once.
template <int Outputs, int Sources, typename Pixels>
void PictureScaler::lumaRowRepeating(const Pixels& pixels, size_t start, uint8_t* row) const {
    for (int from = 0; from < FrameWidth; from += Sources, row += Outputs) {
        uint8_t luma[Sources];
        for (int j = 0; j < Sources; ++j) luma[j] = pixels.luma(start + size_t(from + j));
        for (int k = 0; k < Outputs; ++k) row[k] = luma[k * Sources / Outputs];
    }
}

// A chroma sample covers output columns 2c and 2c + 1: groups of twice
// `Outputs` columns when `Outputs` is odd.
template <int Outputs, int Sources, typename Pixels>
void PictureScaler::pairSumsRowRepeating(const Pixels& pixels, size_t start, uint32_t* sums) const {
    constexpr int GroupOutputs = Outputs % 2 == 0 ? Outputs : 2 * Outputs;
    constexpr int GroupSources = GroupOutputs / Outputs * Sources;
    for (int from = 0; from < FrameWidth; from += GroupSources, sums += GroupOutputs / 2) {
        uint32_t chroma[GroupSources];
        for (int j = 0; j < GroupSources; ++j) chroma[j] = pixels.chroma(start + size_t(from + j));
        for (int c = 0; c < GroupOutputs / 2; ++c)
            sums[c] = chroma[2 * c * Sources / Outputs] + chroma[(2 * c + 1) * Sources / Outputs];
    }
}

}  // namespace app
