#include "app/picture/dac_colours.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DacScale, SixBitsBecomeEightWithEndsExact) {
    // (v << 2) | (v >> 4): 0 -> 0, 63 -> 255, and the scale is monotonic.
    const struct { uint8_t in, out; } cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
    for (const auto& c : cases) EXPECT_EQ(app::dacTo8Bit(c.in), c.out) << int(c.in);
    for (int v = 1; v < 64; ++v) EXPECT_GT(app::dacTo8Bit(uint8_t(v)), app::dacTo8Bit(uint8_t(v - 1)));
    // The DAC keeps six bits: the top two bits of a byte change nothing.
    EXPECT_EQ(app::dacTo8Bit(0xC0 | 21), app::dacTo8Bit(21));
}

TEST(DacScale, FrameLooksUpEachIndexInItsOwnEntry) {
    std::vector<uint8_t> dac(app::DacBytes);
    for (int i = 0; i < 256; ++i) {
        dac[3 * i] = uint8_t(i % 64);
        dac[3 * i + 1] = uint8_t((i / 4) % 64);
        dac[3 * i + 2] = uint8_t(63 - i % 64);
    }
    std::vector<uint8_t> pixels(app::FramePixels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 640);
    std::vector<uint8_t> rgb(pixels.size() * 3);
    app::frameToRgb(pixels.data(), dac.data(), rgb.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int index = pixels[i];
        ASSERT_EQ(rgb[3 * i], app::dacTo8Bit(dac[3 * index])) << i;
        ASSERT_EQ(rgb[3 * i + 1], app::dacTo8Bit(dac[3 * index + 1])) << i;
        ASSERT_EQ(rgb[3 * i + 2], app::dacTo8Bit(dac[3 * index + 2])) << i;
    }
    // Short rows, whole groups of pixels (of 4 and of 64) and a remainder,
    // end exactly at their last byte.
    for (size_t count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 64, 65, 67, 127, 128, 129, 200}) {
        std::vector<uint8_t> out(3 * count + 4, 0xAB);
        app::indexedToRgb(pixels.data() + 100, dac.data(), out.data(), count);
        for (size_t i = 0; i < 3 * count; ++i)
            ASSERT_EQ(out[i], app::dacTo8Bit(dac[3 * pixels[100 + i / 3] + i % 3])) << count << " pixels, byte " << i;
        for (size_t i = 3 * count; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << count << " pixels, byte " << i;
    }
}

}  // namespace
