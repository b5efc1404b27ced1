/*
 * Lays captions and two pictures over a rendered frame, timed by the demo clock. Start-up fills
 * the records with fillTitleCaptions and prepareScrollCaptions and draws the first title with
 * drawOpeningCaption. The step functions then blend into what FrameBuffer already holds, so the
 * scene has to be drawn before them. Titles and both pictures fade by wearing down their own
 * source buffers, one notch per call and not per tick, so a step still has work to do when draw is
 * false. Scrolling captions take position and brightness from the clock alone.
 */
#include "demo/captions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "demo/demo_clock.h"
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "gfx/packed_picture.h"
#include "gfx/rounding.h"

Captions captions{};

const std::string_view OpeningCaption = "quorvantelle presents";

// Caption plane i holds text i. The double spaces leave 40-column gaps.
const std::array<std::string_view, ScrollCaptionCount> ScrollCaptionTexts = {
    "ibm deep blue vs ildor vetrunak rematch",
    "sited in new york  ny usa",
    "white  ibm deep blue",
    "black  ildor vetrunak",
    "ildor vetrunak",
    "the world chess greatmaster",
    "vivat le roi",
    "vivat cpu",
    "vivat ai",
};

namespace {

constexpr uint16_t OpeningCaptionX = 120;
// Has to equal the band of TitleTimings[0], which is what brings this text to the screen.
constexpr uint16_t OpeningCaptionY = 100;

// Times are in ticks, band and y are overlay rows, and fade is the number of levels a pixel loses
// per step.
struct TitleTiming {
    int32_t start, end;
    uint16_t band, x, y;
    uint8_t fade;
    std::string_view text;
};
// Record k shows the band that record k - 1 drew into (its y is record k's
// band) and draws the text that record k + 1 shows.
constexpr std::array<TitleTiming, TitleCaptionCount> TitleTimings = {{
    {650, 1020, 100, 20, 30, 3, "at november the 5th of year 1997"},
    {6240, 6500, 30, 100, 70, 5, "the ibm deep blue"},
    {6535, 6800, 70, 150, 190, 5, "finally defeated"},
    {6835, 7200, 190, 200, 90, 5, "le roi est mort"},
    {7300, 7600, 90, 200, 10, 5, ""},
}};

// from and to are columns and may lie off the screen, since scrollCaption clips sideways.
struct ScrollTiming {
    int32_t start, duration, from, to, row;
};
constexpr std::array<ScrollTiming, ScrollCaptionCount> ScrollTimings = {{
    {1300, 400, 300, -300, 310},
    {1450, 400, -50, 400, 240},
    {1800, 400, 300, -100, 100},
    {1850, 400, -100, 300, 350},
    {6835, 400, 300, 430, 50},
    {6935, 400, 300, 50, 360},
    {7840, 300, 300, 330, 330},
    {8200, 500, 20, 100, 80},
    {8300, 500, 450, 350, 300},
}};

// The closing picture: shown from this tick, fading one level a frame after
// the second one; its top left lands at screen row 309, column 460.
constexpr int32_t ClosingPictureTick = 8830;
constexpr int32_t ClosingFadeTick = 9200;
constexpr int ClosingRowShift = 309;
// The picture sits in buffer columns 80 to 239, so 80 + 380 = 460 is its first screen column and
// 619 its last.
constexpr int ClosingColumnShift = 380;

// The title picture: blended while 805 < t < 1400, darkened by an offset
// that shrinks until 1004, its buffer fading from 1001.
constexpr int32_t TitleBackgroundStart = 805;
constexpr int32_t TitleOffsetEnd = 1005;
constexpr int32_t TitleBackgroundEnd = 1400;
constexpr int32_t TitleFadeTick = 1000;
constexpr int TitleBackgroundLastRow = 180;
constexpr int TitleBackgroundFirstColumn = 100;
constexpr int TitleBackgroundLastColumn = 480;
constexpr int TitleBackgroundFade = 3;

}  // namespace

// Clearing drawn re-arms each record, so this has to run before the first titleCaptionStep.
void fillTitleCaptions(Captions& state) {
    for (int k = 0; k < TitleCaptionCount; ++k) {
        const TitleTiming& timing = TitleTimings[k];
        TitleCaption& record = state.titles[k];
        record.start = timing.start;
        record.end = timing.end;
        record.band = timing.band;
        record.x = timing.x;
        record.y = timing.y;
        record.fade = timing.fade;
        record.drawn = 0;
        record.text = timing.text;
    }
}

ScrollCaption scrollCaptionTiming(int i) {
    const ScrollTiming& timing = ScrollTimings[size_t(i)];
    ScrollCaption record;
    record.start = timing.start;
    record.duration = timing.duration;
    record.end = timing.start + timing.duration;
    record.from = timing.from;
    record.to = timing.to;
    record.cur = timing.from;
    record.row = timing.row;
    // The cast keeps the fraction: record 0 moves (-300 - 300) / 400 = -1.5 columns a tick, which
    // integer division would cut to -1.
    record.rate = double(timing.to - timing.from) / timing.duration;
    return record;
}

// Text, timing and plane share the index i, so the two tables must stay in the same order.
void prepareScrollCaptions(Captions& state) {
    clearCaptionPlanes();
    for (int i = 0; i < ScrollCaptionCount; ++i) {
        drawTextToPlane(0, 0, uint16_t(i), ScrollCaptionTexts[i]);
        state.scrolls[i] = scrollCaptionTiming(i);
    }
}

void drawOpeningCaption() {
    OverlayBuffer.fill(0);
    drawText(OpeningCaptionX, OpeningCaptionY, OpeningCaption);
}

namespace {

// The steps' loops, compiled once for frames that are drawn and once for
// frames that only advance, so that neither tests the choice per pixel.
template <bool Draw>
void closingPicture(int32_t t, FrameBufferImage& picture, FrameBufferImage& frame) {
    bool fading = t > ClosingFadeTick;
    if (!Draw && !fading) return;
    for (int r = 0; r < 90; ++r) {
        for (int c = 80; c < 240; ++c) {
            uint8_t& p = picture[r * ScreenWidth + c];
            if (p == 0) continue;
            if (Draw) {
                uint8_t& pixel = frame[(r + ClosingRowShift) * ScreenWidth + c + ClosingColumnShift];
                pixel = uint8_t(std::min(255, pixel + p));
            }
            // p is at least 1 here, so the decrement cannot wrap round to 255. It follows the
            // blend, so this frame still shows the old level.
            if (fading) --p;
        }
    }
}

template <bool Draw>
void titleBackground(int32_t t, int k, FrameBufferImage& background, FrameBufferImage& frame) {
    bool fading = t > TitleFadeTick;
    if (!Draw && !fading) return;
    for (int y = 0; y <= TitleBackgroundLastRow; ++y) {
        for (int x = TitleBackgroundFirstColumn; x <= TitleBackgroundLastColumn; ++x) {
            uint8_t& b = background[y * ScreenWidth + x];
            if (b == 0) continue;
            if (Draw) {
                uint8_t& pixel = frame[y * ScreenWidth + x];
                // Where b is smaller than k the scene gets darker: b = 10 over 60 with k = 50
                // gives 20. Pixels with b = 0 were skipped and keep the scene's value.
                pixel = uint8_t(std::clamp(b + pixel - k, 0, 255));
            }
            if (fading) b = uint8_t(std::max(0, b - TitleBackgroundFade));
        }
    }
}

template <bool Draw>
void titleBand(const TitleCaption& record, FrameBufferImage& overlay, FrameBufferImage& frame) {
    for (int y = record.band; y < record.band + TitleBandRows; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            uint8_t& v = overlay[y * ScreenWidth + x];
            if (v == 0) continue;
            if (Draw) {
                uint8_t& pixel = frame[y * ScreenWidth + x];
                pixel = uint8_t(std::min(255, pixel + v));
            }
            // Stops at zero when the fade does not divide the value: with fade 3, 10 goes to 7, 4,
            // 1 and 0.
            v = uint8_t(std::max(0, v - record.fade));
        }
    }
}

void scrollCaption(const ScrollCaption& record, const CaptionPlaneImage& plane, int32_t k, FrameBufferImage& frame) {
    for (int r = 0; r < FontHeight; ++r) {
        for (int c = 0; c < CaptionPlaneWidth; ++c) {
            int v = plane[c + CaptionPlaneWidth * r];
            if (v == 0) continue;
            int column = c + record.cur;
            if (column <= 0 || column >= ScreenWidth - 1) continue;  // columns 0 and 639 stay as they are
            // Rows are not clipped, so a record's row plus FontHeight must stay within the screen.
            uint8_t& pixel = frame[(r + record.row) * ScreenWidth + column];
            // With v = 200 over a scene value of 40, k = 150 gives 90, while k = 250 gives -10 and
            // the pixel keeps its 40.
            int s = v + pixel - k;
            if (s > 255)
                s = 255;
            else if (s < pixel)
                s = pixel;  // never darker than the scene
            pixel = uint8_t(s);
        }
    }
}

}  // namespace

void closingPictureStep(bool draw) {
    int32_t t = readDemoClock();
    if (t <= ClosingPictureTick) return;
    draw ? closingPicture<true>(t, PictureBuffer, FrameBuffer) : closingPicture<false>(t, PictureBuffer, FrameBuffer);
}

void titleBackgroundStep(bool draw) {
    int32_t t = readDemoClock();
    int k = 0;
    // Falls from 50 at tick 806 to 50 - 199 / 4 = 1 at tick 1004, so the change to 0 at 1005 is
    // not a visible jump.
    if (t > TitleBackgroundStart && t < TitleOffsetEnd) k = 50 - (t - TitleBackgroundStart) / 4;
    if (t <= TitleBackgroundStart || t >= TitleBackgroundEnd) return;
    draw ? titleBackground<true>(t, k, TitleBackground, FrameBuffer)
         : titleBackground<false>(t, k, TitleBackground, FrameBuffer);
}

// A record shows its band between start and end, then on the first call at or after end puts the
// next title into the overlay. A late frame that misses the end tick still does this.
void titleCaptionStep(Captions& state, bool draw) {
    int32_t t = readDemoClock();
    for (TitleCaption& record : state.titles) {
        if (t <= record.start) continue;
        if (t < record.end) {
            draw ? titleBand<true>(record, OverlayBuffer, FrameBuffer)
                 : titleBand<false>(record, OverlayBuffer, FrameBuffer);
        } else if (record.drawn == 0) {
            // The overlay is shared, so leftovers of the previous title would show up in the next
            // band.
            OverlayBuffer.fill(0);
            drawText(record.x, record.y, record.text);
            // Without this mark, each later call would wipe the overlay and draw the text again at
            // full strength, undoing the fade of the record that shows it.
            record.drawn = 1;
        }
    }
}

void scrollCaptionStep(Captions& state, bool draw) {
    int32_t t = readDemoClock();
    for (int i = 0; i < ScrollCaptionCount; ++i) {
        ScrollCaption& record = state.scrolls[i];
        if (t <= record.start || t >= record.end) continue;
        // Brightest at the middle of the window: the offset grows by 1.5 a
        // tick towards either end.
        int32_t k = nearestInt(std::abs(double(t - (record.start + record.end) / 2)) * 1.5);
        // Worked out from the start and not added up, so skipped frames cause no drift: record 0
        // at tick 1500 is at 300 - 1.5 * 200 = 0. There k is 0 too, and it nears 300 at either
        // end, more than any pixel value, so the text fades in from nothing and out again.
        record.cur = nearestInt(record.from + record.rate * (t - record.start));
        if (draw) scrollCaption(record, CaptionPlanes[i], k, FrameBuffer);
    }
}
