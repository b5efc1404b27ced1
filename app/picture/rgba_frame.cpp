/*
 * Turns indexed frames into RGBA words, redoing only what changed. Each show() builds colour words
 * from the DAC, then converts the whole frame or just the blocks that differ from the kept
 * indices. A skipped block is right only while words, indices and colours agree.
 */
#include "app/picture/rgba_frame.h"

#include <algorithm>
#include <cstring>

namespace app {
namespace {

constexpr uint32_t OpaqueBlack = 0xFF000000u;
constexpr size_t Block = 16;

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words2 = uint64_t __attribute__((vector_size(16)));

// Whether the sixteen indices at `a` and `b` are the same.
inline bool sameBlock(const uint8_t* a, const uint8_t* b) {
    Bytes16 x, y;
    std::memcpy(&x, a, Block);
    std::memcpy(&y, b, Block);
    const Words2 differ = Words2(x ^ y);
    return (differ[0] | differ[1]) == 0;
}

}  // namespace

void dacToRgbaWords(const uint8_t* dac, uint32_t* colours) {
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = dac + 3 * i;
        // Red 63 with green and blue 0 gives 0xFF0000FF.
        colours[i] =
            OpaqueBlack | uint32_t(dacTo8Bit(c[2])) << 16 | uint32_t(dacTo8Bit(c[1])) << 8 | uint32_t(dacTo8Bit(c[0]));
    }
}

void indexedToRgba(const uint8_t* pixels, const uint32_t* colours, uint32_t* rgba, size_t count) {
    for (size_t i = 0; i < count; ++i) rgba[i] = colours[pixels[i]];
}

RgbaFrame::RgbaFrame() : words_(FramePixels, OpaqueBlack), indices_(FramePixels) {}

const uint32_t* RgbaFrame::show(const uint8_t* pixels, const uint8_t* dac) {
    std::array<uint32_t, 256> colours;
    dacToRgbaWords(dac, colours.data());
    // Equal indices mean equal words only under the same colours, so one changed entry, even an
    // unused one, converts the whole frame.
    if (!kept_ || colours != colours_) {
        colours_ = colours;
        indexedToRgba(pixels, colours_.data(), words_.data(), FramePixels);
        std::memcpy(indices_.data(), pixels, FramePixels);
        kept_ = true;
        return words_.data();
    }
    // 640 x 400 pixels make 16,000 whole blocks, so the loop needs no tail.
    static_assert(FramePixels % Block == 0);
    for (size_t i = 0; i < FramePixels; i += Block) {
        if (sameBlock(pixels + i, indices_.data() + i)) continue;
        std::memcpy(indices_.data() + i, pixels + i, Block);
        indexedToRgba(pixels + i, colours_.data(), words_.data() + i, Block);
    }
    return words_.data();
}

const uint32_t* RgbaFrame::showBlack() {
    std::fill(words_.begin(), words_.end(), OpaqueBlack);
    // The indices no longer describe the words; without this, an unchanged next frame would stay
    // black.
    kept_ = false;
    return words_.data();
}

}  // namespace app
