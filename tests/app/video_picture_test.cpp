#include "app/picture/video_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/picture/dac_colours.h"

namespace {

struct Picture {
    Picture(int w, int h)
        : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(size_t(w / 2) * (h / 2)) {}
    app::YuvPlanes planes() { return {y.data(), u.data(), v.data(), width, width / 2, width / 2}; }
    int width, height;
    std::vector<uint8_t> y, u, v;
};

// BT.709 limited range of the primaries and greys, as any converter gives
// them: Y, Cb, Cr.
TEST(PictureScaler, KnownColoursBecomeTheirStandardValues) {
    const struct {
        uint8_t r, g, b, y, u, v;
    } cases[] = {{0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
                 {255, 0, 0, 63, 102, 240},   {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
                 {255, 255, 0, 219, 16, 138}, {0, 255, 255, 188, 154, 16},    {255, 0, 255, 78, 214, 230}};
    for (const auto& c : cases) {
        std::vector<uint8_t> rgb(size_t(app::FramePixels) * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
        Picture picture(1600, 1200);
        app::PictureScaler(1600, 1200).fromRgb(rgb.data(), picture.planes());
        EXPECT_EQ(picture.y[12345], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(picture.u[4321], c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(picture.v[4321], c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// An indexed frame through its palette's tables gives the very bytes of the
// same frame converted to RGB first, at every output size, and the loops of
// the sizes that repeat columns in a short pattern give the plain loops'
// bytes: each output pixel shows one show pixel, and each chroma sample is
// the mean of the four output pixels under it (so mixed colours at the
// edges of blocks come out the same every way).
TEST(PictureScaler, IndexedFramesMatchTheirRgbAtEverySize) {
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(size_t(app::FramePixels)), dac(size_t(app::DacBytes));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 3 == 0 ? uint8_t(random()) : pixels[i - 1];  // runs and single pixels
    for (uint8_t& entry : dac) entry = uint8_t(random() % 64);
    std::vector<uint8_t> rgb(size_t(app::FramePixels) * 3);
    app::frameToRgb(pixels.data(), dac.data(), rgb.data());
    const struct {
        int width, height;
        app::PictureArea area;
    } sizes[] = {{1600, 1200, {}},
                 {1280, 800, {}},
                 {640, 400, {}},
                 {1000, 750, {}},
                 {16, 16, {}},
                 {2562, 1602, {}},
                 {1920, 1200, {160, 0, 1600, 1200}},
                 {1280, 1024, {0, 32, 1280, 960}}};
    for (const auto& size : sizes) {
        Picture indexed(size.width, size.height), converted(size.width, size.height);
        app::PictureScaler scaler(size.width, size.height, size.area);
        scaler.fromIndexed(pixels.data(), dac.data(), indexed.planes());
        scaler.fromRgb(rgb.data(), converted.planes());
        EXPECT_EQ(indexed.y, converted.y) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.u, converted.u) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.v, converted.v) << size.width << "x" << size.height;
        Picture plain(size.width, size.height);
        app::PictureScaler(size.width, size.height, size.area, app::PicturePath::Plain)
            .fromIndexed(pixels.data(), dac.data(), plain.planes());
        EXPECT_EQ(indexed.y, plain.y) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.u, plain.u) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.v, plain.v) << size.width << "x" << size.height;
        // Output pixel x shows show column x * 640 / width.
        if (size.area.width != 0) continue;
        for (int x : {0, size.width / 3, size.width - 1}) {
            const int column = x * app::FrameWidth / size.width;
            const int row = (size.height - 1) * app::FrameHeight / size.height;
            Picture single(2, 2);
            const uint8_t* at = &rgb[(size_t(row) * app::FrameWidth + size_t(column)) * 3];
            std::vector<uint8_t> flat(size_t(app::FramePixels) * 3);
            for (size_t i = 0; i < flat.size(); i += 3) flat[i] = at[0], flat[i + 1] = at[1], flat[i + 2] = at[2];
            app::PictureScaler(2, 2).fromRgb(flat.data(), single.planes());
            EXPECT_EQ(converted.y[size_t(size.height - 1) * size_t(size.width) + size_t(x)], single.y[0])
                << size.width << "x" << size.height << " column " << x;
        }
    }
}

// The show's picture in the video frame: scaled into an area that keeps its
// aspect, with black bars around it, equal to the picture scaled alone.
TEST(PictureScaler, TheFittedAreaKeepsTheAspectCentredAtEvenPositions) {
    struct Case {
        int width, height, aspectWidth, aspectHeight;
        app::PictureArea area;
    };
    const Case cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},  // 16:9: bars left and right
        {1920, 1080, 8, 5, {96, 0, 1728, 1080}},   // square pixels, 16:10
        {1600, 1200, 4, 3, {0, 0, 1600, 1200}},    // the aspect's own shape: no bars
        {1280, 800, 8, 5, {0, 0, 1280, 800}},     {1280, 1024, 4, 3, {0, 32, 1280, 960}},  // 5:4: bars above and below
        {64, 40, 4, 3, {4, 0, 54, 40}},  // 53.3 rounds to 54; the left bar even
        {100, 100, 4, 3, {0, 12, 100, 76}},
    };
    for (const Case& c : cases) {
        const app::PictureArea area = app::fittedPicture(c.width, c.height, c.aspectWidth, c.aspectHeight);
        EXPECT_EQ(area.left, c.area.left) << c.width << "x" << c.height;
        EXPECT_EQ(area.top, c.area.top) << c.width << "x" << c.height;
        EXPECT_EQ(area.width, c.area.width) << c.width << "x" << c.height;
        EXPECT_EQ(area.height, c.area.height) << c.width << "x" << c.height;
    }
}

TEST(PictureScaler, BarsAreBlackAndThePictureIsTheOneScaledAlone) {
    // A frame of every index with a palette of distinct colours.
    std::vector<uint8_t> pixels(size_t(app::FramePixels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 640 * 13) & 0xFF);
    std::vector<uint8_t> dac(768);
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 11) % 64);
    const app::PictureArea areas[] = {{240, 0, 1440, 1080}, {0, 32, 1280, 960}, {4, 6, 54, 40}};
    const int sizes[][2] = {{1920, 1080}, {1280, 1024}, {64, 52}};
    for (size_t k = 0; k < std::size(areas); ++k) {
        const app::PictureArea& area = areas[k];
        SCOPED_TRACE(k);
        Picture framed(sizes[k][0], sizes[k][1]), alone(area.width, area.height);
        app::PictureScaler(framed.width, framed.height, area).fromIndexed(pixels.data(), dac.data(), framed.planes());
        app::PictureScaler(alone.width, alone.height).fromIndexed(pixels.data(), dac.data(), alone.planes());
        int wrong = 0;
        for (int y = 0; y < framed.height; ++y) {
            for (int x = 0; x < framed.width; ++x) {
                const bool inside =
                    x >= area.left && x < area.left + area.width && y >= area.top && y < area.top + area.height;
                const uint8_t want =
                    inside ? alone.y[size_t((y - area.top) * alone.width + x - area.left)] : uint8_t{16};
                wrong += framed.y[size_t(y * framed.width + x)] != want;
                if (x % 2 || y % 2) continue;
                const size_t at = size_t(y / 2 * framed.width / 2 + x / 2);
                const size_t from = size_t((y - area.top) / 2 * alone.width / 2 + (x - area.left) / 2);
                wrong += framed.u[at] != (inside ? alone.u[from] : uint8_t{128});
                wrong += framed.v[at] != (inside ? alone.v[from] : uint8_t{128});
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

const char* pathName(app::PicturePath path) {
    switch (path) {
    case app::PicturePath::Plain: return "plain";
    case app::PicturePath::Repeating: return "repeating";
    case app::PicturePath::Avx512: return "AVX-512";
    }
    return "?";
}

// Planes with rows longer than the picture, as the encoder's picture has
// them, filled with a byte no conversion writes: a loop that stores past a
// row's end or skips a byte shows.
struct PaddedPicture {
    PaddedPicture(int w, int h)
        : strideY(w + 40),
          strideC(w / 2 + 24),
          y(size_t(strideY) * size_t(h), 0xA5),
          u(size_t(strideC) * size_t(h / 2), 0xA5),
          v(size_t(strideC) * size_t(h / 2), 0xA5) {}
    app::YuvPlanes planes() { return {y.data(), u.data(), v.data(), strideY, strideC, strideC}; }
    int strideY, strideC;
    std::vector<uint8_t> y, u, v;
};

// The first differing byte of a plane, as "row r column c: got, expected".
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int stride) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "row " + std::to_string(i / size_t(stride)) + " column " + std::to_string(i % size_t(stride)) +
                   ": " + std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
    return "";
}

// Frames and palettes that catch faults in the lookups, the column picks and
// the chroma sums: every index (both halves of the 256-entry tables), edges
// of rows and of the frame, single pixels between runs, DAC bytes with their
// upper bits set (ignored, as the DAC ignores them), the extreme colours.
struct FrameCase {
    const char* name;
    // A pixel from its place, the pixel before it (in reading order) and a
    // random source.
    std::function<uint8_t(int x, int y, uint8_t before, std::mt19937& random)> pixel;
    std::function<uint8_t(int entry, int component, std::mt19937& random)> dac;
};
const FrameCase frameCases[] = {
    {"random indices, random palette", [](int, int, uint8_t, std::mt19937& r) { return uint8_t(r()); },
     [](int, int, std::mt19937& r) { return uint8_t(r() % 64); }},
    {"every index in every column, distinct colours",
     [](int x, int y, uint8_t, std::mt19937&) { return uint8_t(x + 7 * y); },
     [](int entry, int component, std::mt19937&) {
         return uint8_t((entry * (3 + 2 * component) + component * 21) % 64);
     }},
    {"row ends and the last row apart, primaries high in the palette",
     [](int x, int y, uint8_t, std::mt19937&) {
         if (y == app::FrameHeight - 1) return uint8_t(250 + x % 6);
         return x == 0 ? uint8_t(255) : x == app::FrameWidth - 1 ? uint8_t(129) : uint8_t(x % 2 ? 127 : 128);
     },
     [](int entry, int component, std::mt19937&) {
         // Entries 250..255 pure red, green, blue, yellow, cyan, magenta; 127-129 white, black, blue.
         const int primaries[6][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {0, 63, 63}, {63, 0, 63}};
         if (entry >= 250) return uint8_t(primaries[entry - 250][component]);
         if (entry == 127) return uint8_t(63);
         if (entry == 129) return uint8_t(component == 2 ? 63 : 0);
         return uint8_t(entry == 255 ? 63 : 0);
     }},
    {"runs and single pixels, DAC upper bits set",
     [](int, int, uint8_t before, std::mt19937& r) { return r() % 3 == 0 ? uint8_t(r()) : before; },
     [](int, int, std::mt19937& r) { return uint8_t(r()); }},
    {"one grey frame of the top index", [](int, int, uint8_t, std::mt19937&) { return uint8_t(255); },
     [](int entry, int, std::mt19937&) { return uint8_t(entry / 4); }},
};

// Output sizes and areas: the capture's (4:3, square pixels, bars beside
// and above the picture through --size), sizes whose repeat pattern is not
// 5:2 or 2:1, areas not a whole number of 64-column groups, sizes with
// fewer rows than the show, and sizes narrower than the show, which the
// wide loops leave to the others.
struct SizeCase {
    int width, height;
    app::PictureArea area;
};
const SizeCase sizeCases[] = {
    {1600, 1200, {}},
    {1280, 800, {}},
    {1920, 1080, app::fittedPicture(1920, 1080, 4, 3)},
    {1280, 720, app::fittedPicture(1280, 720, 4, 3)},
    {1920, 1080, app::fittedPicture(1920, 1080, 8, 5)},
    {1280, 1024, app::fittedPicture(1280, 1024, 4, 3)},
    {3840, 2160, app::fittedPicture(3840, 2160, 4, 3)},
    {2560, 1600, {}},
    {1000, 750, {}},
    {642, 402, {}},
    {640, 400, {}},
    {638, 398, {}},
    {96, 2002, {}},
    {16, 16, {}},
    {1280, 200, {}},  // fewer rows than the show: rows skipped
    {2000, 16, {}},
};

// Every path this processor runs gives the plain loops' bytes, on every
// frame case and size, and writes nothing outside the picture's rows.
TEST(PictureScaler, EveryPathGivesThePlainLoopsBytes) {
    std::vector<uint8_t> pixels(size_t(app::FramePixels)), dac(size_t(app::DacBytes));
    for (const FrameCase& frame : frameCases) {
        std::mt19937 random(11);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = frame.pixel(int(i % app::FrameWidth), int(i / app::FrameWidth), i ? pixels[i - 1] : 0, random);
        for (int entry = 0; entry < 256; ++entry)
            for (int component = 0; component < 3; ++component)
                dac[size_t(3 * entry + component)] = frame.dac(entry, component, random);
        for (const SizeCase& size : sizeCases) {
            PaddedPicture plain(size.width, size.height);
            app::PictureScaler(size.width, size.height, size.area, app::PicturePath::Plain)
                .fromIndexed(pixels.data(), dac.data(), plain.planes());
            for (app::PicturePath path : app::picturePaths()) {
                SCOPED_TRACE(std::string(frame.name) + ", " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + ", " + pathName(path) + " loops");
                PaddedPicture picture(size.width, size.height);
                app::PictureScaler scaler(size.width, size.height, size.area, path);
                // Twice through one scaler: what a frame leaves behind does
                // not change the next.
                for (int pass = 0; pass < 2; ++pass) scaler.fromIndexed(pixels.data(), dac.data(), picture.planes());
                EXPECT_EQ(firstDifference(picture.y, plain.y, picture.strideY), "") << "luma";
                EXPECT_EQ(firstDifference(picture.u, plain.u, picture.strideC), "") << "blue chroma";
                EXPECT_EQ(firstDifference(picture.v, plain.v, picture.strideC), "") << "red chroma";
            }
        }
    }
}

// The wide loops take every size the capture offers on a processor that has
// them, and leave areas narrower than the show to the other loops.
TEST(PictureScaler, TheWideLoopsTakeEveryAreaAtLeastAsWideAsTheShow) {
    const std::vector<app::PicturePath> paths = app::picturePaths();
    if (paths.back() != app::PicturePath::Avx512) GTEST_SKIP() << "this processor has no AVX-512 VBMI";
    for (const SizeCase& size : sizeCases) {
        const app::PictureScaler scaler(size.width, size.height, size.area, app::PicturePath::Avx512);
        const int areaWidth = size.area.width == 0 ? size.width : size.area.width;
        const app::PicturePath expected = areaWidth >= app::FrameWidth ? app::PicturePath::Avx512
                                          : areaWidth * 2 == app::FrameWidth * 5 || areaWidth == 2 * app::FrameWidth
                                              ? app::PicturePath::Repeating
                                              : app::PicturePath::Plain;
        EXPECT_EQ(pathName(scaler.path()), std::string(pathName(expected))) << size.width << "x" << size.height;
    }
    EXPECT_EQ(app::fastestPicturePath(), app::PicturePath::Avx512);
}

}  // namespace
