// Palette fades and white flashes. They work on the DAC only: every colour is
// recomputed from the reference Palette each frame an effect is active, and
// the picture in the FrameBuffer is left alone.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t FadeInTicks = 250;
constexpr int32_t FadeOutStart = 9500;
constexpr int32_t FadeOutTicks = 300;
constexpr int FlashCount = 9;

struct PaletteFlash {
    int32_t start = 0;  // the flash shows while start < t < start + duration
    int32_t duration = 0;
    uint8_t done = 0;  // the exact Palette has been restored after it
};

struct PaletteEffects {
    std::array<PaletteFlash, FlashCount> flashes{};
    bool fadeInDone = false;  // the exact Palette was written after the fade-in
};

extern PaletteEffects paletteEffects;

// Start-up: the nine flash records, none done.
void fillPaletteFlashes(PaletteEffects& effects);
// Start-up: the fade-in starts again from black.
void resetFadeIn(PaletteEffects& effects);

// Frame steps, in this order; each reads the DemoClock itself.
void fadeInStep(PaletteEffects& effects);
void fadeOutStep();
void flashStep(PaletteEffects& effects);
