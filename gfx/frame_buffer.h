// The memory image of the screen, the overlay that receives title text, the
// reference palette, and the operations that talk to the VGA DAC, the input
// status register and the VBE window to show a frame.
#pragma once

#include <array>
#include <cstdint>

#include "host/host_types.h"

constexpr int ScreenWidth = host::FrameWidth;
constexpr int ScreenHeight = host::FrameHeight;
constexpr int ScreenBytes = host::FramePixels;

// Pixel (x, y) is byte y * 640 + x; one palette index per byte.
using FrameBufferImage = std::array<uint8_t, ScreenBytes>;
extern FrameBufferImage FrameBuffer;
extern FrameBufferImage OverlayBuffer;
// 256 entries of red, green, blue in the DAC's 6-bit scale; entry i at 3 * i.
extern std::array<uint8_t, host::DacBytes> Palette;

void clearFrameBuffer();  // fills the whole FrameBuffer with 0
// Copies the FrameBuffer to the screen. With `draw` false the copy keeps its
// effects on the machine (the window positions, the completed frame) but
// moves no pixels: the screen keeps the last frame drawn.
void presentFrame(bool draw = true);
void setVideoWindow(uint16_t bank);
void waitVerticalRetrace();
void setDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void getDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void setPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Start-up: programs the ramp into the DAC, reads it back into Palette and
// leaves every DAC entry black.
void buildStartupPalette();
// Puts the three buffers back to zero (tests and a fresh start).
void resetFrameBuffers();
