#include "demo/program_flow.h"

#include "demo/captions.h"
#include "demo/demo_clock.h"
#include "demo/palette_effects.h"
#include "demo/random.h"
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "gfx/packed_picture.h"
#include "host/host.h"
#include "sound/timer_service.h"

uint8_t escapePressed = 0;

namespace {

constexpr char BannerBytes[] = {
    '\xFA', ' ', '\xFA', ' ',
    'Z', ' ', '\xFA', ' ', 'A', ' ', '\xFA', ' ', 'R', ' ', '\xFA', ' ',
    'V', ' ', '\xFA', ' ', 'E', ' ', '\xFA', ' ',
    '\xFA',
};
constexpr std::string_view LineEnd = "\r\n";

void printLine(std::string_view text) {
    host::consoleWrite(text);
    host::consoleWrite(LineEnd);
}

uint32_t seedFromTimeOfDay() {
    host::TimeOfDay t = host::getTimeOfDay();
    return ((uint32_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

}  // namespace

const std::string_view BannerText(BannerBytes, sizeof BannerBytes);
const std::string_view CreditLine1 = "  QUORVANTELLE.64k.BROSKEL2k";
const std::string_view CreditLine2 = "KoLVE & Velskar5 & tiru in coop";

void runSubsystemStartup() {
    resetTimerService(timerService);
}

void pollEscape() {
    uint8_t scanCode = host::inPort8(0x60);
    host::flushKeyboardAndReadChar();
    escapePressed = scanCode == 0x01 ? 1 : 0;
}

int runShow() {
    // Start-up.
    printLine(BannerText);                                   // 1
    seedRandom(seedFromTimeOfDay());                         // 2
    addTimerRoutine(tickDemoClock, ClockPeriod);             // 5
    expandFontStrip();                                       // 6
    escapePressed = 0;                                       // 7
    fillPaletteFlashes(paletteEffects);                      // 9
    fillTitleCaptions(captions);
    prepareScrollCaptions(captions);                         // 10
    host::vbeSetMode(0x0100);                                // 11
    buildStartupPalette();                                   // 14
    drawPackedPicture(PictureBuffer);                        // 15
    buildTitleBackground();
    drawOpeningCaption();                                    // 19
    resetFadeIn(paletteEffects);                             // 20
    DemoClock.store(0);                                      // 22

    // The frame loop.
    for (;;) {
        fadeInStep(paletteEffects);                          // 1
        fadeOutStep();                                       // 2
        flashStep(paletteEffects);                           // 3
        clearFrameBuffer();                                  // 8
        closingPictureStep();                                // 10
        titleBackgroundStep();                               // 11
        titleCaptionStep(captions);                          // 12
        scrollCaptionStep(captions);                         // 13
        presentFrame();                                      // 14
        pollEscape();                                        // 15
        if (escapePressed != 0 || readDemoClock() >= ShowEndTick) break;  // 16
    }

    // Shut-down.
    removeTimerRoutine(tickDemoClock);                       // 2
    host::biosSetVideoMode(0x03);                            // 3
    printLine(CreditLine1);                                  // 4
    printLine(CreditLine2);
    return 0;                                                // 5
}
