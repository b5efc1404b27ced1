// Indexed frames shown through the 6-bit DAC as 8-bit RGB, for pictures and
// windows alike. The frame's geometry is the machine's graphics mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_types.h"

namespace app {

using host::DacBytes;
using host::FrameHeight;
using host::FramePixels;
using host::FrameWidth;

// A DAC component (6 bits; the upper two bits of the byte are ignored, as the
// DAC ignores them) scaled to 8 bits so that 0 stays 0 and 63 becomes 255.
constexpr uint8_t dacTo8Bit(uint8_t value) {
    value &= 0x3F;
    return uint8_t((value << 2) | (value >> 4));
}

// Writes `pixelCount` RGB triples into `rgb`: each index of `pixels` looked up
// in `dac` (768 bytes, 6-bit components).
void indexedToRgb(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb, size_t pixelCount);
// The same for a whole 640 x 400 frame; `rgb` holds 768,000 bytes.
void frameToRgb(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb);

}  // namespace app
