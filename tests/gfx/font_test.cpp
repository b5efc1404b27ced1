#include "gfx/font.h"

#include <gtest/gtest.h>

#include "gfx/frame_buffer.h"

namespace {

// A strip in which every pixel names its column: FontStrip[j][s] = s mod 239
// + 1, never 0, with row 5 all zero so that opaque copying shows.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFrameBuffers();
        clearCaptionPlanes();
        for (int j = 0; j < FontHeight; ++j)
            for (int s = 0; s < FontStripWidth; ++s)
                FontStrip[j * FontStripWidth + s] = uint8_t(j == 5 ? 0 : s % 239 + 1);
    }
    void TearDown() override {
        FontStrip.fill(0);
        resetFrameBuffers();
        clearCaptionPlanes();
    }
    static uint8_t columnValue(int s) { return uint8_t(s % 239 + 1); }
    static uint8_t overlay(int x, int y) { return OverlayBuffer[y * ScreenWidth + x]; }
    // True when screen columns first..last of row y hold glyph i's strip
    // columns in order.
    static bool holdsGlyph(int i, int first, int y) {
        for (int s = GlyphOffsets[i] + 1; s < GlyphOffsets[i + 1]; ++s)
            if (overlay(first + s - GlyphOffsets[i] - 1, y) != columnValue(s)) return false;
        return true;
    }
};

TEST(FontStrip, ExpandsLowNibbleToTheLeftPixel) {
    std::array<uint8_t, PackedFontBytes> packed{};
    packed[0] = 0x3A;
    packed[PackedFontRowBytes * 29 + 324] = 0xF1;
    FontStripImage strip{};
    expandFontStrip(packed, strip);
    EXPECT_EQ(strip[0], 0xA0);
    EXPECT_EQ(strip[1], 0x30);
    EXPECT_EQ(strip[29 * FontStripWidth + 648], 0x10);
    EXPECT_EQ(strip[29 * FontStripWidth + 649], 0xF0);
    EXPECT_EQ(strip[2], 0);
}

TEST(FontStrip, GlyphIndexMatchesExactBytesOnly) {
    struct Case {
        uint8_t ch;
        uint8_t index;
        uint16_t advance;
    };
    const Case cases[] = {
        {'a', 0, 18},  {'l', 11, 14}, {'m', 12, 22}, {'z', 25, 17}, {'0', 26, 20},  {'9', 35, 17},
        {'A', 36, 20}, {' ', 36, 20}, {'.', 36, 20}, {0, 36, 20},   {0xE1, 36, 20}, {'a' + 128, 36, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyphIndex(c.ch), c.index) << int(c.ch);
        EXPECT_EQ(glyphAdvance(c.ch), c.advance) << int(c.ch);
    }
}

TEST_F(FontTest, LetterSpaceLetterPlacement) {
    OverlayBuffer.fill(9);
    drawText(100, 50, "a b");
    // a in x+1..x+17, its pen column and separator untouched.
    EXPECT_TRUE(holdsGlyph(0, 101, 50));
    EXPECT_EQ(overlay(100, 50), 9);
    EXPECT_EQ(overlay(118, 50), 9);
    // The space draws nothing for 20 columns; b follows with its pen at x + 38.
    for (int x = 118; x <= 138; ++x) EXPECT_EQ(overlay(x, 60), 9) << x;
    EXPECT_TRUE(holdsGlyph(1, 139, 50));
    EXPECT_EQ(overlay(155, 50), 9);
    // Rows y .. y + 29 only.
    EXPECT_EQ(overlay(101, 49), 9);
    EXPECT_EQ(overlay(101, 80), 9);
    EXPECT_TRUE(holdsGlyph(0, 101, 79));
}

TEST_F(FontTest, GlyphBoxIsOpaque) {
    OverlayBuffer.fill(77);
    drawGlyph('m', 10, 20);
    // Row 5 of the strip is zero: the box's zeros replace what was there.
    for (int x = 11; x <= 31; ++x) EXPECT_EQ(overlay(x, 25), 0) << x;
    EXPECT_EQ(overlay(10, 25), 77);
    EXPECT_EQ(overlay(32, 25), 77);
}

TEST_F(FontTest, MissingGlyphsDrawNothingAndAdvanceTwenty) {
    OverlayBuffer.fill(3);
    drawText(0, 0, "");
    drawText(0, 0, "AB ?");
    drawGlyph('Q', 0, 0);
    for (uint8_t v : OverlayBuffer) ASSERT_EQ(v, 3);
    drawText(0, 0, "Zz");
    EXPECT_TRUE(holdsGlyph(25, 21, 0));
    EXPECT_EQ(overlay(20, 0), 3);
}

TEST_F(FontTest, CutOffAtTheRightAndBottomEdges) {
    OverlayBuffer.fill(1);
    drawGlyph('a', 630, 390);
    // Columns 631..639 of rows 390..399; nothing wraps into the next row.
    for (int x = 631; x <= 639; ++x) {
        EXPECT_EQ(overlay(x, 390), columnValue(x - 630));
        EXPECT_EQ(overlay(x, 399), columnValue(x - 630));
    }
    for (int x = 0; x < 10; ++x) EXPECT_EQ(overlay(x, 391), 1) << x;
    // A pen past the edge writes nothing at all.
    drawGlyph('b', 640, 0);
    drawGlyph('b', 0, 400);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(overlay(1, y), 1);
}

TEST_F(FontTest, PenWrapsAtSixteenBits) {
    drawText(65530, 0, "ab");
    // a lies beyond the screen; b's pen is (65530 + 18) mod 65536 = 12.
    EXPECT_TRUE(holdsGlyph(1, 13, 0));
    EXPECT_EQ(overlay(12, 0), 0);
}

TEST_F(FontTest, PlaneTextCutAtColumn999) {
    drawTextToPlane(0, 0, 3, "ab");
    const CaptionPlaneImage& plane = CaptionPlanes[3];
    for (int s = 1; s < 18; ++s) EXPECT_EQ(plane[s + 1000 * 7], columnValue(s));
    EXPECT_EQ(plane[19 + 1000 * 7], columnValue(19));
    EXPECT_EQ(plane[0], 0);
    drawGlyphToPlane('a', 990, 0, 4);
    for (int c = 991; c <= 999; ++c) EXPECT_EQ(CaptionPlanes[4][c + 1000 * 29], columnValue(c - 990));
    // Nothing spills into the next row or another plane.
    for (int c = 0; c < 10; ++c) EXPECT_EQ(CaptionPlanes[4][c + 1000 * 1], 0);
    for (uint8_t v : CaptionPlanes[5]) ASSERT_EQ(v, 0);
}

TEST_F(FontTest, PlaneCallsOutsideThePlanesWriteNothing) {
    // A row offset would put rows past the plane's 30; a plane number past 8
    // names no plane. Both are skipped rather than written elsewhere.
    drawGlyphToPlane('a', 0, 10, 0);
    for (int r = 10; r < 30; ++r) EXPECT_EQ(CaptionPlanes[0][1 + 1000 * r], r == 15 ? 0 : columnValue(1));
    EXPECT_EQ(CaptionPlanes[1][1], 0);
    drawTextToPlane(0, 0, 9, "abc");
    drawTextToPlane(0, 0, 65535, "abc");
    for (int p = 1; p < CaptionPlaneCount; ++p)
        for (uint8_t v : CaptionPlanes[p]) ASSERT_EQ(v, 0);
}

}  // namespace
