// A show frame as the H.264 encoder takes it: 640 x 400 pixels (indexed
// through the 6-bit DAC, or RGB) scaled by whole-pixel repetition to an area
// of the output (all of it, or a centred area with black bars around) and
// turned into BT.709 limited-range YUV 4:2:0. A show pixel never blurs into
// its neighbour; a chroma sample is the mean of the four output pixels it
// covers, so colour edges lose as little as 4:2:0 allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/picture/wide_picture.h"

namespace app {

struct YuvPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
};

// Where the show's picture lies in an output frame; the rest is black.
// Positions and sizes are even, so no chroma sample straddles a bar's edge.
// A width of 0 stands for the whole frame.
struct PictureArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The largest area of aspect aspectWidth:aspectHeight that fits a frame of
// width x height, centred: bars left and right on a wider frame, above and
// below on a taller one, none when the aspect is the frame's.
PictureArea fittedPicture(int width, int height, int aspectWidth, int aspectHeight);

// The loops a scaler runs, all giving the same bytes: the plain ones, for
// any size; those of the areas that repeat show columns in a short pattern
// (1600 and 1280 across), else the plain ones; the AVX-512 ones for indexed
// frames on areas at least as wide as the show, else the repeating ones.
enum class PicturePath : uint8_t { Plain, Repeating, Avx512 };

// The paths this processor runs, the plain loops first.
std::vector<PicturePath> picturePaths();
PicturePath fastestPicturePath();

class PictureScaler {
public:
    // Output size: even, at least 2 x 2; the area within it, even.
    PictureScaler(int width, int height, PictureArea area = {}, PicturePath path = fastestPicturePath());

    void fromIndexed(const uint8_t* pixels, const uint8_t* dac, const YuvPlanes& out);
    void fromRgb(const uint8_t* rgb, const YuvPlanes& out);

    // The loops indexed frames take at this size (at most the path asked for).
    PicturePath path() const { return path_; }

private:
    // The output rows of a frame: those above and below the area black, the
    // rest in runs of rows that show the same show rows (luma: one; chroma:
    // two, `top` and `bottom`), their bars black, each run given to `run`
    // with the area's part of its first row.
    template <typename Run>
    void lumaRuns(const YuvPlanes& out, Run run) const;  // run(row, rows, from)
    template <typename Run>
    void chromaRuns(const YuvPlanes& out, Run run) const;  // run(u, v, rows, top, bottom)
    template <typename Pixels>
    void scale(const Pixels& pixels, const YuvPlanes& out);
    // The same for an indexed frame through the AVX-512 loops.
    void scaleWide(const uint8_t* pixels, const YuvPlanes& out);
    // The area's chroma samples rounded up to whole groups of 64.
    size_t paddedSamples() const { return size_t(area_.width / 2 + 63) / 64 * 64; }
    // One output row of the area's luma, and the chroma pair sums of one
    // show row.
    template <typename Pixels>
    void lumaRow(const Pixels& pixels, size_t start, uint8_t* row) const;
    template <typename Pixels>
    void pairSumsRow(const Pixels& pixels, size_t start, uint32_t* sums) const;
    // The same where `Outputs` output columns show `Sources` show columns.
    template <int Outputs, int Sources, typename Pixels>
    void lumaRowRepeating(const Pixels& pixels, size_t start, uint8_t* row) const;
    template <int Outputs, int Sources, typename Pixels>
    void pairSumsRowRepeating(const Pixels& pixels, size_t start, uint32_t* sums) const;

    int width_;
    int height_;
    PictureArea area_;
    PicturePath path_ = PicturePath::Plain;
    int repeat_ = 0;            // 5: five output columns for two show columns; 2: two for one; 0: neither
    std::vector<int> sourceX_;  // output column of the area -> show column
    std::vector<int> sourceY_;  // output row of the area -> show row
    // An indexed frame's colours: luma, and both chroma values in 1/64 steps
    // packed in one word (blue low, red high; four of them add up without
    // carrying from one half into the other).
    uint8_t lumaOf_[256] = {};
    uint32_t chromaOf_[256] = {};
    // An RGB frame at show size, the same two.
    std::vector<uint8_t> luma_;
    std::vector<uint32_t> chroma_;
    // Sums of the two columns under each chroma sample, for two show rows.
    std::vector<uint32_t> pairs_;
    // The AVX-512 loops' layout, tables and rows; the pair sums of two show
    // rows, blue and red apart.
    WideColumns wideColumns_;
    WidePalette widePalette_;
    WideScratch wideScratch_;
    std::vector<uint16_t> widePairs_;
};

}  // namespace app
