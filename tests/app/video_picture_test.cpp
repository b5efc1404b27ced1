#include "app/picture/video_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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
    } sizes[] = {{1600, 1200}, {1280, 800}, {640, 400}, {1000, 750}, {16, 16}, {2562, 1602}};
    for (const auto& size : sizes) {
        Picture indexed(size.width, size.height), converted(size.width, size.height);
        app::PictureScaler scaler(size.width, size.height);
        scaler.fromIndexed(pixels.data(), dac.data(), indexed.planes());
        scaler.fromRgb(rgb.data(), converted.planes());
        EXPECT_EQ(indexed.y, converted.y) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.u, converted.u) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.v, converted.v) << size.width << "x" << size.height;
        Picture plain(size.width, size.height);
        app::PictureScaler(size.width, size.height, true).fromIndexed(pixels.data(), dac.data(), plain.planes());
        EXPECT_EQ(indexed.y, plain.y) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.u, plain.u) << size.width << "x" << size.height;
        EXPECT_EQ(indexed.v, plain.v) << size.width << "x" << size.height;
        // Output pixel x shows show column x * 640 / width.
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

}  // namespace
