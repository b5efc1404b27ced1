// Indexed frames as a canvas takes them: one RGBA word a pixel (red in the
// low byte, alpha 255) through the 6-bit DAC. A frame is converted again
// only where it or its colours changed since the frame before: most of the
// show's picture stays from one frame to the next (about five blocks of
// sixteen pixels in six), and sixteen indices compare in one 128-bit step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/picture/dac_colours.h"

namespace app {

// The 256 colours of `dac` (768 bytes, 6-bit components) as RGBA words.
void dacToRgbaWords(const uint8_t* dac, uint32_t* colours);

// Each of `count` indices as its colour's word, one after the other: the
// plain loop.
void indexedToRgba(const uint8_t* pixels, const uint32_t* colours, uint32_t* rgba, size_t count);

class RgbaFrame {
public:
    RgbaFrame();

    // The 640 x 400 frame `pixels` through `dac`, as words that stay until
    // the next call: the same as indexedToRgba of the whole frame.
    const uint32_t* show(const uint8_t* pixels, const uint8_t* dac);
    // Every pixel black (the text screen, which the canvas does not draw).
    const uint32_t* showBlack();

private:
    std::vector<uint32_t> words_;
    std::vector<uint8_t> indices_;  // what words_ show, through colours_, when kept_
    std::array<uint32_t, 256> colours_{};
    bool kept_ = false;
};

}  // namespace app
