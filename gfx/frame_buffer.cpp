/*
 * Keeps the picture, overlay and palette in memory and carries them to the display hardware
 * through the host layer. A frame is composed in FrameBuffer, then copied out bank by bank.
 * Palette is separate from the DAC: setPaletteEntry changes memory alone, setDacColor the hardware
 * alone.
 */
#include "gfx/frame_buffer.h"

#include <algorithm>

#include "host/host.h"

FrameBufferImage FrameBuffer{};
FrameBufferImage OverlayBuffer{};
std::array<uint8_t, host::DacBytes> Palette{};

void clearFrameBuffer() { FrameBuffer.fill(0); }

void resetFrameBuffers() {
    FrameBuffer.fill(0);
    OverlayBuffer.fill(0);
    Palette.fill(0);
}

void setVideoWindow(uint16_t bank) { host::vbeSetWindowPosition(0, bank); }

void presentFrame(bool draw) {
    // Four windows of window A at A000h; the last one holds the remaining
    // 59,392 bytes, so nothing beyond the image is written.
    constexpr uint32_t Window = 65536;
    for (uint16_t bank = 0; bank < 4; ++bank) {
        uint32_t offset = bank * Window;
        uint32_t count = std::min<uint32_t>(Window, ScreenBytes - offset);
        setVideoWindow(bank);
        host::copyToConventional(0xA000, 0, draw ? FrameBuffer.data() + offset : nullptr, count);
    }
}

void waitVerticalRetrace() {
    // Lets a retrace already under way end first, so the second loop returns at the start of a new
    // one.
    while (host::inPort8(0x3DA) & 0x08) {}
    while (!(host::inPort8(0x3DA) & 0x08)) {}
}

void setDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // One index write, then exactly three data writes: the DAC takes them in red, green, blue
    // order.
    host::outPort8(0x3C8, index);
    host::outPort8(0x3C9, red);
    host::outPort8(0x3C9, green);
    host::outPort8(0x3C9, blue);
}

void getDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    host::outPort8(0x3C7, index);
    red = host::inPort8(0x3C9);
    green = host::inPort8(0x3C9);
    blue = host::inPort8(0x3C9);
}

void setPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // The product is an int, so index 255 gives 765 without wrapping.
    Palette[index * 3] = red;
    Palette[index * 3 + 1] = green;
    Palette[index * 3 + 2] = blue;
}

void buildStartupPalette() {
    // Stays within 6 bits: 255 gives 63, 63, 51.
    for (int i = 0; i < 256; ++i) setDacColor(uint8_t(i), uint8_t(i / 4), uint8_t(i / 4), uint8_t(i / 5));
    for (int i = 0; i < 256; ++i) {
        uint8_t red, green, blue;
        getDacColor(uint8_t(i), red, green, blue);
        setPaletteEntry(uint8_t(i), red, green, blue);
        // Blackened only after the read-back, which would otherwise store zeros.
        setDacColor(uint8_t(i), 0, 0, 0);
    }
}
