// Captions and picture overlays: title captions that appear in place and fade
// out, scroll captions that slide across the screen, the title picture at the
// beginning and the closing picture at the end. All of them add brightness
// into the FrameBuffer after the scene is rendered, clamped at 255.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int TitleCaptionCount = 5;
constexpr int ScrollCaptionCount = 9;
constexpr int TitleBandRows = 31;

struct TitleCaption {
    int32_t start = 0;      // the band shows while start < t < end
    int32_t end = 0;        // from the first frame with t >= end the record draws its own text
    uint16_t band = 0;      // first OverlayBuffer row shown
    uint16_t x = 0, y = 0;  // pen position of text in the OverlayBuffer
    uint8_t fade = 0;       // taken off each shown overlay pixel per frame
    uint8_t drawn = 0;      // 1 once text has been drawn
    std::string_view text;
};

struct ScrollCaption {
    int32_t start = 0;     // first tick of the slide
    int32_t duration = 0;  // ticks
    int32_t end = 0;       // start + duration; shows while start < t < end
    int32_t from = 0;      // screen column of plane column 0 at start
    int32_t to = 0;        // screen column of plane column 0 at end
    int32_t cur = 0;       // current screen column of plane column 0
    int32_t row = 0;       // screen row of plane row 0
    double rate = 0;       // columns per tick
};

struct Captions {
    std::array<TitleCaption, TitleCaptionCount> titles{};
    std::array<ScrollCaption, ScrollCaptionCount> scrolls{};
};

extern Captions captions;

// The text "quorvantelle presents", drawn before the first title shows.
extern const std::string_view OpeningCaption;
extern const std::array<std::string_view, ScrollCaptionCount> ScrollCaptionTexts;

// Start-up: the five title records, none drawn.
void fillTitleCaptions(Captions& state);
// Scroll record `i` (0..8) as start-up fills it.
ScrollCaption scrollCaptionTiming(int i);
// Start-up: clears the caption planes, draws the scroll texts into them and
// fills the nine scroll records.
void prepareScrollCaptions(Captions& state);
// Start-up: clears the OverlayBuffer and draws the opening caption into it.
void drawOpeningCaption();

// Frame steps, in this order after the scene; each reads the DemoClock itself.
// With `draw` false a step leaves the FrameBuffer alone but still advances
// what carries to the next frame (the fades of the pictures and the overlay,
// the scroll positions), for a frame nobody sees.
void closingPictureStep(bool draw = true);
void titleBackgroundStep(bool draw = true);
void titleCaptionStep(Captions& state, bool draw = true);
void scrollCaptionStep(Captions& state, bool draw = true);
