#include "app/picture/rgba_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

Frame testDac() {
    Frame dac(app::DacBytes);
    for (int i = 0; i < 256; ++i) {
        dac[size_t(3 * i)] = uint8_t(i % 64);
        dac[size_t(3 * i + 1)] = uint8_t((i / 4) % 64);
        dac[size_t(3 * i + 2)] = uint8_t(63 - i % 64);
    }
    return dac;
}

// The first pixel where `words` differ from the plain loop over the whole
// frame, or an empty string.
std::string differenceFromPlain(const uint32_t* words, const Frame& pixels, const Frame& dac) {
    uint32_t colours[256];
    app::dacToRgbaWords(dac.data(), colours);
    std::vector<uint32_t> plain(app::FramePixels);
    app::indexedToRgba(pixels.data(), colours, plain.data(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        if (words[i] != plain[i])
            return "pixel " + std::to_string(i) + " is " + std::to_string(words[i]) + ", the plain loop's " +
                   std::to_string(plain[i]);
    return {};
}

TEST(RgbaFrame, ColoursAreRedFirstAndOpaque) {
    Frame dac(app::DacBytes);
    dac[3 * 7] = 63;
    dac[3 * 7 + 1] = 16;
    dac[3 * 7 + 2] = 0xC1;  // the DAC keeps six bits: 1
    uint32_t colours[256];
    app::dacToRgbaWords(dac.data(), colours);
    EXPECT_EQ(colours[7], 0xFF0441FFu);
    EXPECT_EQ(colours[0], 0xFF000000u);
}

TEST(RgbaFrame, EachFrameEqualsThePlainLoop) {
    // A sequence of frames as the page shows them, each step changing the
    // picture, the colours or neither; every frame is compared whole.
    struct Step {
        const char* what;
        void (*change)(Frame& pixels, Frame& dac);
    };
    const Step steps[] = {
        {"the first frame", [](Frame&, Frame&) {}},
        {"the same again", [](Frame&, Frame&) {}},
        {"the first pixel", [](Frame& p, Frame&) { p[0] ^= 0x55; }},
        {"the last pixel", [](Frame& p, Frame&) { p[p.size() - 1] ^= 0x0F; }},
        {"one pixel inside a block", [](Frame& p, Frame&) { p[640 * 200 + 333] += 1; }},
        {"the last of a block and the first of the next",
         [](Frame& p, Frame&) {
             p[16 * 1001 - 1] += 3;
             p[16 * 1001] += 3;
         }},
        {"a row", [](Frame& p, Frame&) { std::fill(p.begin() + 640 * 77, p.begin() + 640 * 78, uint8_t(9)); }},
        {"one colour", [](Frame&, Frame& d) { d[3 * 200 + 1] = uint8_t((d[3 * 200 + 1] + 5) % 64); }},
        {"only the bits the DAC ignores", [](Frame&, Frame& d) { d[3 * 31] |= 0xC0; }},
        {"colours and pixels at once",
         [](Frame& p, Frame& d) {
             d[3 * 5 + 2] = uint8_t((d[3 * 5 + 2] + 1) % 64);
             p[640 * 399] = 5;
         }},
        {"the whole picture", [](Frame& p, Frame&) {
             for (uint8_t& pixel : p) pixel = uint8_t(255 - pixel);
         }}};
    Frame pixels(app::FramePixels), dac = testDac();
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 640);
    app::RgbaFrame frame;
    for (const Step& step : steps) {
        step.change(pixels, dac);
        EXPECT_EQ(differenceFromPlain(frame.show(pixels.data(), dac.data()), pixels, dac), "") << step.what;
    }
}

TEST(RgbaFrame, RandomChangesEqualThePlainLoop) {
    // Scattered pixels, runs and now and then a colour, over many frames;
    // between some of them the text screen (all black) is shown, after which
    // a frame with the very same pixels must be drawn again whole.
    std::mt19937 generator(41);
    std::uniform_int_distribution<size_t> where(0, app::FramePixels - 1);
    std::uniform_int_distribution<int> value(0, 255), runs(0, 40), length(1, 700), colour(0, 767);
    Frame pixels(app::FramePixels), dac = testDac();
    for (uint8_t& pixel : pixels) pixel = uint8_t(value(generator));
    app::RgbaFrame frame;
    for (int n = 0; n < 60; ++n) {
        for (int run = runs(generator); run > 0; --run) {
            const size_t start = where(generator);
            const size_t end = std::min(pixels.size(), start + size_t(length(generator)));
            const uint8_t v = uint8_t(value(generator));
            for (size_t i = start; i < end; ++i) pixels[i] = v;
        }
        if (n % 7 == 3) dac[size_t(colour(generator))] = uint8_t(value(generator) % 64);
        if (n % 11 == 5) {
            const uint32_t* black = frame.showBlack();
            for (size_t i = 0; i < app::FramePixels; ++i) ASSERT_EQ(black[i], 0xFF000000u) << "frame " << n;
        }
        ASSERT_EQ(differenceFromPlain(frame.show(pixels.data(), dac.data()), pixels, dac), "") << "frame " << n;
    }
}

}  // namespace
