// The committed font and picture against their format rules, and the packed
// forms built from them against the show's own unpackers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/pgm_file.h"
#include "gfx/font.h"
#include "gfx/packed_picture.h"

namespace {

PgmImage load(const std::string& relative) {
    PgmImage image;
    std::string error;
    EXPECT_TRUE(readPgm(std::string(ZARVE_SOURCE_DIR) + "/" + relative, image, error)) << error;
    return image;
}

// Ink of one glyph: the rows and columns (in its box) that hold visible ink.
struct Extent {
    int top = 99, bottom = -1, left = 99, right = -1;
};

Extent inkOf(const PgmImage& font, int glyph, int threshold = 6) {
    Extent e;
    for (int s = GlyphOffsets[glyph] + 1; s < GlyphOffsets[glyph + 1]; ++s) {
        for (int r = 0; r < FontHeight; ++r) {
            if (font.pixels[r * FontStripWidth + s] < threshold) continue;
            int c = s - GlyphOffsets[glyph] - 1;
            e.top = std::min(e.top, r), e.bottom = std::max(e.bottom, r);
            e.left = std::min(e.left, c), e.right = std::max(e.right, c);
        }
    }
    return e;
}

TEST(FontAsset, FormatAndSeparators) {
    PgmImage font = load("content/font/font.pgm");
    ASSERT_EQ(font.width, 650);
    ASSERT_EQ(font.height, 30);
    ASSERT_EQ(font.maxval, 15);
    for (uint16_t offset : GlyphOffsets)
        for (int r = 0; r < FontHeight; ++r) EXPECT_EQ(font.pixels[r * 650 + offset], 0) << offset << "," << r;
}

TEST(FontAsset, GlyphsFillTheirBoxesOnCommonLines) {
    PgmImage font = load("content/font/font.pgm");
    const std::string ascenders = "bdfhkl";
    const std::string descenders = "gjpqy";
    const std::string xHeight = "acemnorsuvwxz";
    for (int i = 0; i < GlyphCount; ++i) {
        char ch = GlyphCharacters[i];
        int width = GlyphOffsets[i + 1] - GlyphOffsets[i] - 1;
        Extent e = inkOf(font, i);
        SCOPED_TRACE(std::string(1, ch));
        // As wide as its box, with a pixel or so of side bearing.
        EXPECT_LE(e.left, 1);
        EXPECT_GE(e.right, width - 2);
        // One baseline, x-height, ascender and descender line.
        bool descends = descenders.find(ch) != std::string::npos;
        EXPECT_EQ(e.bottom, descends ? 28 : 22);
        if (ascenders.find(ch) != std::string::npos) {
            EXPECT_EQ(e.top, 2);
        }
        if (xHeight.find(ch) != std::string::npos) {
            EXPECT_TRUE(e.top == 9 || e.top == 10);
        }
        if (ch >= '0' && ch <= '9') {
            EXPECT_TRUE(e.top == 3 || e.top == 4);
        }
    }
}

TEST(FontAsset, PackedFontIsTheAsset) {
    PgmImage font = load("content/font/font.pgm");
    auto strip = std::make_unique<FontStripImage>();
    expandFontStrip(PackedFontPicture, *strip);
    for (int i = 0; i < FontStripWidth * FontHeight; ++i) ASSERT_EQ((*strip)[i], font.pixels[i] * 16) << i;
}

TEST(PictureAsset, FormatAndPackedRoundTrip) {
    PgmImage picture = load("content/picture/picture.pgm");
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 90);
    ASSERT_EQ(picture.maxval, 63);
    // Records: runs and literals of 1..255, the stream ending on a record.
    const uint8_t* s = ShowPicture.stream;
    size_t p = 0;
    while (p < ShowPicture.length) {
        if (s[p] > 0) {
            p += 2;
        } else {
            ASSERT_LT(p + 1, ShowPicture.length);
            ASSERT_GE(s[p + 1], 1);
            p += 2 + s[p + 1];
        }
    }
    EXPECT_EQ(p, ShowPicture.length);
    EXPECT_LT(ShowPicture.length, 14400);
    EXPECT_EQ(s[0], 255);  // the black top row and more as one run
    EXPECT_EQ(s[1], 0);
    auto work = std::make_unique<std::array<uint8_t, PictureWorkBytes>>();
    UnpackResult result = unpackPictureStream(ShowPicture, *work);
    EXPECT_TRUE(result.complete);
    for (int i = 0; i < 14400; ++i) ASSERT_EQ((*work)[i], picture.pixels[i]) << i;
}

TEST(PictureAsset, UsesTheFullRangeWithDarkEdges) {
    PgmImage picture = load("content/picture/picture.pgm");
    int darkest = 63, brightest = 0;
    long edge = 0, middle = 0;
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) {
            int v = picture.pixels[y * 160 + x];
            darkest = std::min(darkest, v), brightest = std::max(brightest, v);
            if (x == 0 || x == 159 || y == 0 || y == 89) edge = std::max<long>(edge, v);
            if (x > 60 && x < 100 && y > 25 && y < 65) middle += v;
        }
    }
    EXPECT_EQ(darkest, 0);
    EXPECT_GE(brightest, 60);
    // Laid over the scene it must not show a hard frame.
    EXPECT_LE(edge, 8);
    EXPECT_GT(middle / (39 * 39), 15);
}

}  // namespace
