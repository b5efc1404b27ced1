// The window's own small font for its panels (the timeline, the inspector):
// 5 x 7 pixel capitals, digits and a little punctuation, drawn over ARGB
// pixels. Lower case is shown as capitals; other characters as a blank.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

constexpr int PanelGlyphWidth = 5;
constexpr int PanelGlyphHeight = 7;
constexpr int PanelAdvance = PanelGlyphWidth + 1;
constexpr int PanelLineHeight = PanelGlyphHeight + 3;

// Draws `text` with its top left at (x, y) into `argb` (`width` x `height`
// pixels, one row after another), cut off at the edges.
void drawPanelText(uint32_t* argb, int width, int height, int x, int y, std::string_view text, uint32_t colour);
// Darkens the rectangle (x, y, w, h) to a quarter, cut off at the edges: the
// ground the panels are drawn on.
void shadePanel(uint32_t* argb, int width, int height, int x, int y, int w, int h);
void fillPanel(uint32_t* argb, int width, int height, int x, int y, int w, int h, uint32_t colour);

}  // namespace app
