#include "demo/program_flow.h"

#include <algorithm>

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
FrameLoop frameLoop;

namespace {

constexpr char BannerBytes[] = {
    '\xFA', ' ',    '\xFA', ' ', 'Z', ' ',    '\xFA', ' ', 'A', ' ',    '\xFA', ' ',    'R',
    ' ',    '\xFA', ' ',    'V', ' ', '\xFA', ' ',    'E', ' ', '\xFA', ' ',    '\xFA',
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
    DemoClock.store(0);  // a second run in the same process starts where a fresh one does
    resetTimerService(timerService);
    resetSoundDriver(soundDriver);
    resetGusDevice(gusDevice);  // reads ULTRASND
    resetSilentDevice(silentDevice);
    addSoundDevice(soundDriver, gusDevice);  // the card first, when present
    addSoundDevice(soundDriver, silentDevice);
    resetMusicPlayer(musicPlayer);
    registerModuleLoaders();
}

void pollEscape() {
    uint8_t scanCode = host::inPort8(0x60);
    host::flushKeyboardAndReadChar();
    escapePressed = scanCode == 0x01 ? 1 : 0;
}

namespace {

// The start-up phases, in the order runShow calls them.

// The banner, the random seed, the sound device and the module, then the demo
// clock's routine. False when the module does not load: the show ends there.
bool startSound() {
    printLine(BannerText);
    seedRandom(seedFromTimeOfDay());
    initSound();
    if (!loadModule(song)) return false;
    addTimerRoutine(tickDemoClock, ClockPeriod);
    return true;
}

// What the captions and the board are drawn from: the font strip, the board's
// texture, the flash table, the caption bitmaps.
void prepareCaptionsAndTextures() {
    expandFontStrip();
    escapePressed = 0;
    buildMapTexture(randomBelow);
    resetFillers();
    fillPaletteFlashes(paletteEffects);
    fillTitleCaptions(captions);
    prepareScrollCaptions(captions);
}

// The graphics mode, the chess set and its camera, the palette, the pictures.
void prepareScene() {
    host::vbeSetMode(0x0100);
    buildObjects();
    resetProjection();
    setCameraStart(Camera);
    buildStartupPalette();
    drawPackedPicture(PictureBuffer);
    buildTitleBackground();
}

// The pieces' tracks, the opening caption and the state of every timed
// effect before the first frame.
void prepareChoreography() {
    resetTracks(pieceTracks);
    addAllIntroKeys(pieceTracks);
    appendGameScript(pieceTracks);
    finishTracks(pieceTracks);
    drawOpeningCaption();
    resetFadeIn(paletteEffects);
    resetHighlights();
    kingFall.kingFallAngle = 0;
    resetCameraPath(cameraPath);
}

// The music starts and the timeline's tick 0 is now.
void startTimeline() {
    startMusic(*song);
    DemoClock.store(0);
    kingFall.lastFallTick = 0;
}

}  // namespace

bool startShow() {
    frameLoop = FrameLoop{};
    if (!startSound()) return false;
    prepareCaptionsAndTextures();
    prepareScene();
    prepareChoreography();
    startTimeline();
    return true;
}

bool stepShow(bool draw) {
    const int32_t before = readDemoClock();
    fadeInStep(paletteEffects);
    fadeOutStep();
    flashStep(paletteEffects);
    evaluateTracks(pieceTracks);
    cameraStep(cameraPath, Camera);
    introHighlightStep();
    kingFallStep(kingFall);
    if (draw) {
        clearFrameBuffer();
        renderScene(Camera, sceneHighlights());
    }
    closingPictureStep(draw);
    titleBackgroundStep(draw);
    titleCaptionStep(captions, draw);
    scrollCaptionStep(captions, draw);
    presentFrame(draw);
    pollEscape();
    frameLoop.pictureCurrent = draw;
    frameLoop.lastStepTicks = readDemoClock() - before;
    return escapePressed == 0 && readDemoClock() < ShowEndTick;
}

int32_t stepReach() { return 2 * std::max(frameLoop.lastStepTicks, int32_t(1)) + 1; }

void endShow() {
    stopMusic();
    removeTimerRoutine(tickDemoClock);
    host::biosSetVideoMode(0x03);
    printLine(CreditLine1);
    printLine(CreditLine2);
}

int runShow() {
    if (!startShow()) return 0;
    while (stepShow()) {}
    endShow();
    return 0;
}
