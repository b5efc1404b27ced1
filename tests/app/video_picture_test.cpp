// The show's picture in the video frame: scaled into an area that keeps its
// aspect, with black bars around it, equal to the picture scaled alone.
#include "app/picture/video_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host_types.h"

namespace {

TEST(VideoPictureTest, TheFittedAreaKeepsTheAspectCentredAtEvenPositions) {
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

struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {}
    app::YuvPlanes view() { return {y.data(), u.data(), v.data(), width, width / 2, width / 2}; }
};

TEST(VideoPictureTest, BarsAreBlackAndThePictureIsTheOneScaledAlone) {
    // A frame of every index with a palette of distinct colours.
    std::vector<uint8_t> pixels(size_t(host::FramePixels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 640 * 13) & 0xFF);
    std::vector<uint8_t> dac(768);
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 11) % 64);
    const app::PictureArea areas[] = {{240, 0, 1440, 1080}, {0, 32, 1280, 960}, {4, 6, 54, 40}};
    const int sizes[][2] = {{1920, 1080}, {1280, 1024}, {64, 52}};
    for (size_t k = 0; k < std::size(areas); ++k) {
        const app::PictureArea& area = areas[k];
        SCOPED_TRACE(k);
        Planes framed(sizes[k][0], sizes[k][1]), alone(area.width, area.height);
        app::PictureScaler(framed.width, framed.height, area).fromIndexed(pixels.data(), dac.data(), framed.view());
        app::PictureScaler(alone.width, alone.height).fromIndexed(pixels.data(), dac.data(), alone.view());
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

}  // namespace
