// The caption font: 36 glyphs (a to z, 0 to 9), 30 pixels high with 16
// brightness levels, stored side by side in one nibble-packed picture. Text is
// copied glyph by glyph, opaque within each glyph's box, into the overlay or
// into one of the caption planes that the scroll captions slide across.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int FontHeight = 30;
constexpr int FontStripWidth = 650;
constexpr int PackedFontRowBytes = FontStripWidth / 2;            // 325
constexpr int PackedFontBytes = PackedFontRowBytes * FontHeight;  // 9,750
constexpr int GlyphCount = 36;
constexpr uint8_t NoGlyph = GlyphCount;
constexpr uint16_t MissingGlyphAdvance = 20;
constexpr int CaptionPlaneCount = 9;
constexpr int CaptionPlaneWidth = 1000;
constexpr int CaptionPlaneBytes = CaptionPlaneWidth * FontHeight;  // 30,000

constexpr std::string_view GlyphCharacters = "abcdefghijklmnopqrstuvwxyz0123456789";

// Column of the separator before glyph i; glyph i lies strictly between
// GlyphOffsets[i] and GlyphOffsets[i + 1], and its advance is their difference.
constexpr std::array<uint16_t, GlyphCount + 1> GlyphOffsets = {
    0,   18,  35,  52,  72,  90,  107, 127, 145, 161, 178, 199, 213, 235, 251, 270, 287, 307, 324,
    343, 359, 379, 397, 416, 433, 451, 468, 488, 505, 523, 541, 559, 576, 596, 613, 632, 649,
};

// The built-in font picture: 30 rows of 325 bytes, low nibble the left pixel.
extern const std::array<uint8_t, PackedFontBytes> PackedFontPicture;

// 30 rows of 650 pixels, each 0, 16, ..., 240; pixel (r, c) at r * 650 + c.
using FontStripImage = std::array<uint8_t, FontStripWidth * FontHeight>;
extern FontStripImage FontStrip;

// Plane p, row r, column c is CaptionPlanes[p][c + 1000 * r].
using CaptionPlaneImage = std::array<uint8_t, CaptionPlaneBytes>;
extern std::array<CaptionPlaneImage, CaptionPlaneCount> CaptionPlanes;

// Unpacks a nibble picture into a strip (tests use their own pair).
void expandFontStrip(const std::array<uint8_t, PackedFontBytes>& packed, FontStripImage& strip);
// Start-up: builds the FontStrip from the built-in picture.
void expandFontStrip();
void clearCaptionPlanes();

// Index 0..35 of ch in GlyphCharacters, NoGlyph when ch has none.
uint8_t glyphIndex(uint8_t ch);
// Pen advance of ch in columns.
uint16_t glyphAdvance(uint8_t ch);

// Into the OverlayBuffer, cut off at column 639 and row 399.
void drawGlyph(uint8_t ch, uint16_t x, uint16_t y);
void drawText(uint16_t x, uint16_t y, std::string_view text);
// Into CaptionPlanes[plane], cut off at column 999 and below row 29.
void drawGlyphToPlane(uint8_t ch, uint16_t x, uint16_t y, uint16_t plane);
void drawTextToPlane(uint16_t x, uint16_t y, uint16_t plane, std::string_view text);
