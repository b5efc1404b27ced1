#include "demo/program_flow.h"

#include "demo/camera_path.h"
#include "demo/captions.h"
#include "demo/chess_game.h"
#include "demo/demo_clock.h"
#include "demo/palette_effects.h"
#include "demo/random.h"
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/packed_picture.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"
#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "sound/gus_device.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "sound/timer_service.h"

uint8_t escapePressed = 0;
std::unique_ptr<Song> song;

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
    resetTimerService(timerService);                         // 1
    resetSoundDriver(soundDriver);                           // 2
    resetGusDevice(gusDevice);                               // 3
    resetSilentDevice(silentDevice);                         // 4
    addSoundDevice(soundDriver, gusDevice);                  // 5: card first, when present
    addSoundDevice(soundDriver, silentDevice);
    resetMusicPlayer(musicPlayer);                           // 6
    registerModuleLoaders();                                 // 7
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
    initSound();                                             // 3
    if (!loadModule(song)) return 0;                         // 4
    addTimerRoutine(tickDemoClock, ClockPeriod);             // 5
    expandFontStrip();                                       // 6
    escapePressed = 0;                                       // 7
    buildMapTexture(randomBelow);                            // 8
    fillPaletteFlashes(paletteEffects);                      // 9
    fillTitleCaptions(captions);
    prepareScrollCaptions(captions);                         // 10
    host::vbeSetMode(0x0100);                                // 11
    buildObjects();                                          // 12
    setCameraStart(Camera);                                  // 13
    buildStartupPalette();                                   // 14
    drawPackedPicture(PictureBuffer);                        // 15
    buildTitleBackground();
    resetTracks(pieceTracks);                                // 16
    addAllIntroKeys(pieceTracks);
    appendGameScript(pieceTracks);                           // 17
    finishTracks(pieceTracks);                               // 18
    drawOpeningCaption();                                    // 19
    resetFadeIn(paletteEffects);                             // 20
    resetHighlights();
    kingFall.kingFallAngle = 0;
    resetCameraPath(cameraPath);
    startMusic(*song);                                       // 21
    DemoClock.store(0);                                      // 22
    kingFall.lastFallTick = 0;

    // The frame loop.
    for (;;) {
        fadeInStep(paletteEffects);                          // 1
        fadeOutStep();                                       // 2
        flashStep(paletteEffects);                           // 3
        evaluateTracks(pieceTracks);                         // 4
        cameraStep(cameraPath, Camera);                      // 5
        introHighlightStep();                                // 6
        kingFallStep(kingFall);                              // 7
        clearFrameBuffer();                                  // 8
        renderScene(Camera, sceneHighlights());              // 9
        closingPictureStep();                                // 10
        titleBackgroundStep();                               // 11
        titleCaptionStep(captions);                          // 12
        scrollCaptionStep(captions);                         // 13
        presentFrame();                                      // 14
        pollEscape();                                        // 15
        if (escapePressed != 0 || readDemoClock() >= ShowEndTick) break;  // 16
    }

    // Shut-down.
    stopMusic();                                             // 1
    removeTimerRoutine(tickDemoClock);                       // 2
    host::biosSetVideoMode(0x03);                            // 3
    printLine(CreditLine1);                                  // 4
    printLine(CreditLine2);
    return 0;                                                // 5
}
