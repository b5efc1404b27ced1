#include "gfx/font.h"

#include <algorithm>

#include "gfx/frame_buffer.h"

FontStripImage FontStrip{};
std::array<CaptionPlaneImage, CaptionPlaneCount> CaptionPlanes{};

namespace {

// Texts are counted byte strings: a count byte holds at most 255.
constexpr size_t MaxTextLength = 255;

// Copies glyph i column by column into a target of the given width and
// height with its pen at (x, y); pixels at or beyond the edges are skipped.
void copyGlyph(uint8_t i, uint32_t x, uint32_t y, uint8_t* target, uint32_t width, uint32_t height) {
    uint32_t first = GlyphOffsets[i];
    uint32_t next = GlyphOffsets[i + 1];
    for (uint32_t s = first + 1; s < next; ++s) {
        uint32_t tx = x + s - first;
        if (tx >= width) continue;
        for (uint32_t j = 0; j < FontHeight; ++j) {
            if (y + j >= height) break;
            target[(y + j) * width + tx] = FontStrip[j * FontStripWidth + s];
        }
    }
}

}  // namespace

void expandFontStrip(const std::array<uint8_t, PackedFontBytes>& packed, FontStripImage& strip) {
    for (int r = 0; r < FontHeight; ++r) {
        for (int j = 0; j < PackedFontRowBytes; ++j) {
            uint8_t b = packed[r * PackedFontRowBytes + j];
            strip[r * FontStripWidth + 2 * j] = uint8_t((b & 0x0F) * 16);
            strip[r * FontStripWidth + 2 * j + 1] = uint8_t(b & 0xF0);
        }
    }
}

void expandFontStrip() { expandFontStrip(PackedFontPicture, FontStrip); }

void clearCaptionPlanes() {
    for (CaptionPlaneImage& plane : CaptionPlanes) plane.fill(0);
}

uint8_t glyphIndex(uint8_t ch) {
    for (uint8_t i = 0; i < GlyphCount; ++i)
        if (uint8_t(GlyphCharacters[i]) == ch) return i;
    return NoGlyph;
}

uint16_t glyphAdvance(uint8_t ch) {
    uint8_t i = glyphIndex(ch);
    if (i == NoGlyph) return MissingGlyphAdvance;
    return uint16_t(GlyphOffsets[i + 1] - GlyphOffsets[i]);
}

void drawGlyph(uint8_t ch, uint16_t x, uint16_t y) {
    uint8_t i = glyphIndex(ch);
    if (i == NoGlyph) return;
    copyGlyph(i, x, y, OverlayBuffer.data(), ScreenWidth, ScreenHeight);
}

void drawText(uint16_t x, uint16_t y, std::string_view text) {
    for (char ch : text.substr(0, std::min(text.size(), MaxTextLength))) {
        drawGlyph(uint8_t(ch), x, y);
        x = uint16_t(x + glyphAdvance(uint8_t(ch)));  // the pen wraps past 65,535
    }
}

void drawGlyphToPlane(uint8_t ch, uint16_t x, uint16_t y, uint16_t plane) {
    uint8_t i = glyphIndex(ch);
    if (i == NoGlyph || plane >= CaptionPlaneCount) return;
    // A plane is exactly one glyph high, so rows from y + j = 30 on are
    // outside it and are not written.
    copyGlyph(i, x, y, CaptionPlanes[plane].data(), CaptionPlaneWidth, FontHeight);
}

void drawTextToPlane(uint16_t x, uint16_t y, uint16_t plane, std::string_view text) {
    for (char ch : text.substr(0, std::min(text.size(), MaxTextLength))) {
        drawGlyphToPlane(uint8_t(ch), x, y, plane);
        x = uint16_t(x + glyphAdvance(uint8_t(ch)));
    }
}
