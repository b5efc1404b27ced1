/*
 * Runs the caption and picture steps at chosen ticks and compares the resulting pixels with values
 * computed in the tests. Time enters through DemoClock, and the steps add onto the global
 * FrameBuffer, so what it held before a call is part of the result. Title captions share one
 * OverlayBuffer: a record shows what lies there while its window is open, and once it has ended it
 * draws the text for the next record. Scroll captions read a plane of their own. Title and picture
 * fades change the source buffers, so a repeated call at the same tick gives a different frame.
 */
#include "demo/captions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "demo/demo_clock.h"
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "gfx/packed_picture.h"

namespace {

// The show's own font, records, opening caption and pictures, as start-up
// leaves them.
class CaptionsTest : public ::testing::Test {
protected:
    // The font strip is expanded before any caption is drawn, since glyphs come from it. The
    // opening caption must already lie in the overlay because title record 0 shows it without
    // drawing it first.
    void SetUp() override {
        resetFrameBuffers();
        resetPictureBuffers();
        expandFontStrip();
        fillTitleCaptions(state);
        prepareScrollCaptions(state);
        drawOpeningCaption();
        DemoClock.store(0);
    }
    // The buffers, strip and clock are globals that outlive the fixture, so they are emptied here
    // to keep pixels and time out of later tests.
    void TearDown() override {
        resetFrameBuffers();
        resetPictureBuffers();
        clearCaptionPlanes();
        FontStrip.fill(0);
        DemoClock.store(0);
    }

    // The OverlayBuffer as it looks with only text drawn at (x, y).
    static std::unique_ptr<FrameBufferImage> textImage(uint16_t x, uint16_t y, std::string_view text) {
        // Drawing uses the real overlay, so its contents are saved and put back; a test can call
        // this midway without disturbing the text or fade under test.
        auto saved = std::make_unique<FrameBufferImage>(OverlayBuffer);
        OverlayBuffer.fill(0);
        drawText(x, y, text);
        auto image = std::make_unique<FrameBufferImage>(OverlayBuffer);
        OverlayBuffer = *saved;
        return image;
    }
    // Clearing first makes the frame hold this step's output alone; without it, successive frames
    // would add up.
    void titleFrame(int32_t t) {
        DemoClock.store(t);
        clearFrameBuffer();
        titleCaptionStep(state);
    }
    static bool frameIsBlack() {
        for (uint8_t v : FrameBuffer)
            if (v != 0) return false;
        return true;
    }
    // The frame shows exactly rows band .. band + 30 of image, black elsewhere.
    static ::testing::AssertionResult frameShowsBand(const FrameBufferImage& image, int band) {
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                // The reference image has its text at the same screen rows, so both are indexed
                // alike. The band is inclusive, 31 rows for a 30-row font.
                uint8_t expected = y >= band && y <= band + 30 ? image[y * ScreenWidth + x] : 0;
                if (FrameBuffer[y * ScreenWidth + x] != expected)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
            }
        }
        return ::testing::AssertionSuccess();
    }

    Captions state;
};

TEST_F(CaptionsTest, EachTitleTextShowsInItsWindow) {
    struct Shown {
        int32_t start, end;
        int band;
        uint16_t x, y;
        std::string_view text;
    };
    const Shown shown[] = {
        {650, 1020, 100, 120, 100, "quorvantelle presents"},
        {6240, 6500, 30, 20, 30, "at november the 5th of year 1997"},
        {6535, 6800, 70, 100, 70, "the ibm deep blue"},
        {6835, 7200, 190, 150, 190, "finally defeated"},
        {7300, 7600, 90, 200, 90, "le roi est mort"},
    };
    int32_t previousEnd = 0;
    for (const Shown& s : shown) {
        auto image = textImage(s.x, s.y, s.text);
        // Between windows nothing shows, and the overlay already holds the text.
        titleFrame(previousEnd + 1);
        EXPECT_TRUE(frameIsBlack()) << s.text;
        titleFrame(s.start);
        EXPECT_TRUE(frameIsBlack()) << s.text;
        EXPECT_TRUE(OverlayBuffer == *image) << s.text;
        titleFrame(s.start + 1);
        EXPECT_TRUE(frameShowsBand(*image, s.band)) << s.text;
        // Only one visible frame has run in this window so far, so the text has lost 3 levels. It
        // must still show here, hundreds of ticks later, because the fade counts frames and not
        // ticks.
        titleFrame(s.end - 1);
        EXPECT_FALSE(frameIsBlack()) << s.text;
        previousEnd = s.end;
    }
    titleFrame(7600);
    EXPECT_TRUE(frameIsBlack());
    for (uint8_t v : OverlayBuffer) ASSERT_EQ(v, 0);  // the empty text
    for (const TitleCaption& record : state.titles) EXPECT_EQ(record.drawn, 1);
}

TEST_F(CaptionsTest, TitleTextIsRedrawnOnceAtTheFirstFrameAfterItsEnd) {
    auto november = textImage(20, 30, "at november the 5th of year 1997");
    titleFrame(1019);
    // The end tick is already outside the window: the old text is not shown, and the next one is
    // drawn but waits for its own window.
    titleFrame(1020);
    EXPECT_TRUE(frameIsBlack());
    EXPECT_TRUE(OverlayBuffer == *november);
    EXPECT_EQ(state.titles[0].drawn, 1);
    // Later frames leave it alone, whatever is in the overlay.
    OverlayBuffer[5] = 99;
    titleFrame(1021);
    titleFrame(4000);
    EXPECT_EQ(OverlayBuffer[5], 99);
}

TEST_F(CaptionsTest, TitleFadesPerFrame) {
    auto opening = textImage(120, 100, OpeningCaption);
    // Three frames at one tick fade three times by 3.
    for (int frame = 0; frame < 3; ++frame) titleFrame(700);
    int checked = 0;
    for (int i = 0; i < ScreenBytes; ++i) {
        int v = (*opening)[i];
        if (v == 0) continue;
        // The step adds the overlay first and fades it afterwards. A pixel of 100 shows as 100,
        // 97, 94 over the three frames, leaving 91 in the overlay.
        ASSERT_EQ(FrameBuffer[i], std::max(0, v - 6)) << i;
        ASSERT_EQ(OverlayBuffer[i], std::max(0, v - 9)) << i;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    // Added onto the scene, clamped at 255.
    DemoClock.store(701);
    FrameBuffer.fill(250);
    titleCaptionStep(state);
    int v = (*opening)[110 * ScreenWidth + 130];
    int expected = v == 0 ? 250 : std::min(255, 250 + std::max(0, v - 9));
    EXPECT_EQ(FrameBuffer[110 * ScreenWidth + 130], expected);
    // After 80 frames the text is gone, long before its window closes.
    for (int frame = 0; frame < 80; ++frame) titleFrame(800);
    // Font levels reach at most 15 * 16 = 240, so 80 fades of 3 empty even the brightest pixel.
    titleFrame(1000);
    EXPECT_TRUE(frameIsBlack());
}

TEST_F(CaptionsTest, SlowMachineStillDrawsEveryTextInOrder) {
    // One frame at 7000: records 0 to 2 draw in turn, record 3 then shows the
    // text that record 2 drew.
    auto finally = textImage(150, 190, "finally defeated");
    titleFrame(7000);
    EXPECT_TRUE(frameShowsBand(*finally, 190));
}

// Record 0 moves 1.5 columns left per tick from 300 at tick 1300, so 1301 gives 298.5 and 1303
// gives 295.5. Halves go to the even neighbour, 298 and 296; rounding away from zero would give
// 299. Record 1 moves right by 1.125 per tick from -50 at 1450.
TEST_F(CaptionsTest, ScrollPositionAndOffsetRoundHalvesToEven) {
    struct Case {
        int record;
        int32_t t;
        int32_t cur;
    };
    // clang-format off
    const Case cases[] = {
        {0, 1301, 298},  // 298.5
        {0, 1303, 296},  // 295.5
        {0, 1500, 0},    {0, 1699, -298},  // -298.5
        {1, 1451, -49},  // -48.875
        {1, 1849, 399},  // 398.875
        {4, 6837, 301},  // 300.65
        {6, 7841, 300},  // 300.1
    };
    // clang-format on
    for (const Case& c : cases) {
        fillTitleCaptions(state);
        prepareScrollCaptions(state);
        DemoClock.store(c.t);
        scrollCaptionStep(state);
        EXPECT_EQ(state.scrolls[c.record].cur, c.cur) << c.record << " at " << c.t;
    }
    // Outside its window a record keeps its position.
    prepareScrollCaptions(state);
    // The start tick itself is outside the window, so the position stays at its prepared 300.
    DemoClock.store(1300);
    scrollCaptionStep(state);
    EXPECT_EQ(state.scrolls[0].cur, 300);
    EXPECT_DOUBLE_EQ(state.scrolls[1].rate, 1.125);
    EXPECT_EQ(state.scrolls[8].end, 8800);
}

TEST_F(CaptionsTest, ScrollTextAddsOverTheSceneAndSkipsTheEdgeColumns) {
    // At 1450 record 0 stands at column 75 with offset 75 and runs past the
    // right edge; no other record shows.
    FrameBuffer.fill(10);
    DemoClock.store(1450);
    scrollCaptionStep(state);
    const CaptionPlaneImage& plane = CaptionPlanes[0];
    int brighter = 0;
    for (int y = 0; y < ScreenHeight; ++y) {
        ASSERT_EQ(FrameBuffer[y * ScreenWidth], 10);
        ASSERT_EQ(FrameBuffer[y * ScreenWidth + 639], 10);
    }
    for (int r = 0; r < FontHeight; ++r) {
        for (int c = 0; c < CaptionPlaneWidth; ++c) {
            int column = c + 75;
            if (column <= 0 || column >= 639) continue;
            int v = plane[c + 1000 * r];
            // The scene value is the lower bound: a text level of 200 gives 200 + 10 - 75 = 135,
            // while 60 would give -5 and leaves the scene at 10.
            int expected = std::clamp(v + 10 - 75, 10, 255);
            if (v == 0) expected = 10;
            ASSERT_EQ(FrameBuffer[(r + 310) * ScreenWidth + column], expected) << c << "," << r;
            // Counting lit pixels near the right edge proves that text really reached it, so the
            // clipping was exercised.
            if (expected > 10 && column > 600) ++brighter;
        }
    }
    EXPECT_GT(brighter, 0);
    // Near the ends of its window the offset hides the text entirely and the
    // scene never darkens.
    FrameBuffer.fill(200);
    DemoClock.store(1310);
    scrollCaptionStep(state);
    for (uint8_t v : FrameBuffer) ASSERT_EQ(v, 200);
}

TEST_F(CaptionsTest, ScrollTextAtTheMiddleOfItsWindowIsAtFullBrightness) {
    DemoClock.store(1650);  // record 1's middle, at column 175; record 0 ends at 1700
    scrollCaptionStep(state);
    const CaptionPlaneImage& plane = CaptionPlanes[1];
    for (int r = 0; r < FontHeight; ++r) {
        // Stopping at 460 keeps the columns below 635, clear of the skipped edge column 639.
        for (int c = 0; c < 460; ++c) {
            int v = plane[c + 1000 * r];
            if (v > 0) {
                ASSERT_GE(FrameBuffer[(r + 240) * ScreenWidth + c + 175], v) << c << "," << r;
            }
        }
    }
}

TEST_F(CaptionsTest, ClosingPictureInTheCornerFadesFrom9201) {
    drawPackedPicture(PictureBuffer);
    auto original = std::make_unique<FrameBufferImage>(PictureBuffer);
    DemoClock.store(8830);
    closingPictureStep();
    EXPECT_TRUE(frameIsBlack());
    DemoClock.store(8831);
    closingPictureStep();
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            bool inside = y >= 309 && y <= 398 && x >= 460 && x <= 619;
            // The picture occupies columns 80 to 239 of its buffer, so screen column 460 reads
            // column 80, and row 309 reads row 0.
            uint8_t expected = inside ? (*original)[(y - 309) * ScreenWidth + x - 380] : 0;
            ASSERT_EQ(FrameBuffer[y * ScreenWidth + x], expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(PictureBuffer == *original);
    // From 9201 every nonzero pixel loses one level per frame, after it is added.
    DemoClock.store(9201);
    for (int frame = 0; frame < 2; ++frame) {
        clearFrameBuffer();
        closingPictureStep();
    }
    for (int r = 0; r < 90; ++r) {
        for (int c = 80; c < 240; ++c) {
            int p = (*original)[r * ScreenWidth + c];
            ASSERT_EQ(PictureBuffer[r * ScreenWidth + c], std::max(0, p - 2));
            // The second frame adds what the first fade left: a pixel of 10 shows as 9 and ends at
            // 8 in the buffer, and a pixel of 1 is already gone.
            ASSERT_EQ(FrameBuffer[(r + 309) * ScreenWidth + c + 380], p > 1 ? p - 1 : 0);
        }
    }
    // Added onto the scene, clamped.
    FrameBuffer.fill(250);
    closingPictureStep();
    EXPECT_EQ(FrameBuffer[0], 250);
    EXPECT_EQ(*std::max_element(FrameBuffer.begin(), FrameBuffer.end()), 255);
}

TEST_F(CaptionsTest, TitleBackgroundOffsetAndFade) {
    drawPackedPicture(PictureBuffer);
    buildTitleBackground();
    auto background = std::make_unique<FrameBufferImage>(TitleBackground);
    struct Case {
        int32_t t;
        int k;
        bool shows, fades;
    };
    // The offsets follow 50 - (t - 805) / 4 in whole numbers, held at 0: at 900, 95 / 4 is 23,
    // leaving 27. Both window ends, 805 and 1400, are excluded, and fading begins at 1001.
    const Case cases[] = {
        {805, 0, false, false}, {806, 50, true, false}, {900, 27, true, false},
        {1000, 2, true, false}, {1001, 1, true, true},  {1004, 1, true, true},
        {1005, 0, true, true},  {1399, 0, true, true},  {1400, 0, false, false},
    };
    for (const Case& c : cases) {
        // Fading cases change the background, so every case starts from the saved copy.
        TitleBackground = *background;
        FrameBuffer.fill(30);
        DemoClock.store(c.t);
        titleBackgroundStep();
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                int b = (*background)[y * ScreenWidth + x];
                bool inside = c.shows && b > 0 && y <= 180 && x >= 100 && x <= 480;
                // Unlike the scroll text, this may darken the scene: a background level of 10 with
                // offset 50 gives 10 + 30 - 50, clamped to 0. Zero background pixels leave the
                // scene untouched.
                int pixel = inside ? std::clamp(b + 30 - c.k, 0, 255) : 30;
                int after = inside && c.fades ? std::max(0, b - 3) : b;
                ASSERT_EQ(FrameBuffer[y * ScreenWidth + x], pixel) << c.t << " at " << x << "," << y;
                ASSERT_EQ(TitleBackground[y * ScreenWidth + x], after) << c.t << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
