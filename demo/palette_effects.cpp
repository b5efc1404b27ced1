#include "demo/palette_effects.h"

#include <cmath>

#include "demo/demo_clock.h"
#include "gfx/frame_buffer.h"
#include "gfx/rounding.h"

PaletteEffects paletteEffects{};

namespace {

struct FlashTime {
    int32_t start;
    int32_t duration;
};
// Flash k (1..9) at index k - 1; most mark the start of a camera stage.
constexpr std::array<FlashTime, FlashCount> FlashTimes = {{
    {650, 30},
    {800, 70},
    {6000, 25},
    {6240, 80},
    {6535, 80},
    {6835, 80},
    {7300, 80},
    {7840, 80},
    {8830, 120},
}};

uint8_t paletteComponent(int index, int component) { return Palette[index * 3 + component]; }

void writeExactPalette() {
    for (int i = 0; i < 256; ++i)
        setDacColor(uint8_t(i), paletteComponent(i, 0), paletteComponent(i, 1), paletteComponent(i, 2));
}

}  // namespace

void fillPaletteFlashes(PaletteEffects& effects) {
    for (int k = 0; k < FlashCount; ++k) {
        effects.flashes[k].start = FlashTimes[k].start;
        effects.flashes[k].duration = FlashTimes[k].duration;
        effects.flashes[k].done = 0;
    }
}

void resetFadeIn(PaletteEffects& effects) { effects.fadeInDone = false; }

void fadeInStep(PaletteEffects& effects) {
    if (readDemoClock() < FadeInTicks) {
        double t = readDemoClock();
        for (int i = 0; i < 256; ++i) {
            uint8_t rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(nearestInt(paletteComponent(i, c) * t / FadeInTicks));
            setDacColor(uint8_t(i), rgb[0], rgb[1], rgb[2]);
        }
    } else if (!effects.fadeInDone) {
        writeExactPalette();
        effects.fadeInDone = true;
    }
}

void fadeOutStep() {
    if (readDemoClock() <= FadeOutStart) return;
    double t = readDemoClock() - FadeOutStart;
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            int value = paletteComponent(i, c);
            // A frame that starts more than 300 ticks into the fade would
            // subtract more than the colour holds; the DAC would take the
            // wrapped byte as a bright colour, so hold black instead.
            int darkened = value - nearestInt(value * t / FadeOutTicks);
            rgb[c] = uint8_t(darkened < 0 ? 0 : darkened);
        }
        setDacColor(uint8_t(i), rgb[0], rgb[1], rgb[2]);
    }
}

void flashStep(PaletteEffects& effects) {
    int32_t t = readDemoClock();
    for (PaletteFlash& flash : effects.flashes) {
        if (t <= flash.start) continue;
        if (t < flash.start + flash.duration) {
            // Pull every colour towards white by f, falling from just below 1
            // to just above 0 over the flash.
            double f = double(flash.start + flash.duration - t) / flash.duration;
            waitVerticalRetrace();
            for (int i = 0; i < 256; ++i) {
                uint8_t rgb[3];
                for (int c = 0; c < 3; ++c) {
                    int value = paletteComponent(i, c);
                    rgb[c] = uint8_t(value + nearestInt((63 - value) * f));
                }
                setDacColor(uint8_t(i), rgb[0], rgb[1], rgb[2]);
            }
        } else if (flash.done == 0) {
            writeExactPalette();
            flash.done = 1;
        }
    }
}
