// The real-time window: 640 x 400 indexed frames shown through the 6-bit DAC,
// at 4:3 by default (ZARVE_ASPECT=square shows square pixels), scaled with
// the window by pixel repetition and letterboxed to keep the aspect. Alt+Enter
// and F11 toggle full screen (without a window manager, as a borderless
// window covering the desktop), F12 saves a screenshot. Presents wait for the
// vertical blank where the driver can, so only whole frames are seen.
//
// Keys come out as PC scan codes (set 1) for the keyboard port. All calls
// belong on the thread that opened the window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/picture/dac_colours.h"

namespace app {

struct KeyEvent {
    uint8_t scanCode = 0;   // set 1 make code, 01h..7Fh
    bool extended = false;  // the key sends an E0h prefix first (arrows, right Ctrl, ...)
    bool pressed = true;    // make; false: break
    uint8_t character = 0;  // the character the BIOS would buffer for a press, or 0
    // The byte the keyboard port reads after this event.
    uint8_t code() const { return pressed ? scanCode : uint8_t(scanCode | 0x80); }
};

// The set 1 make code of an SDL key; `extended` tells whether it comes after
// an E0h prefix. 0 for keys a PC keyboard does not have.
uint8_t pcScanCode(SDL_Scancode key, bool& extended);

enum class DisplayAspect { FourThree, Square };

// The window's own keys for exploring the show, which never reach it.
enum class WindowControl {
    Pause,        // Space
    Inspector,    // I
    Back,         // Left: 5 s back
    Forward,      // Right: 5 s on
    FarBack,      // Page Up: 30 s back
    FarForward,   // Page Down: 30 s on
    Start,        // Home
    StepBack,     // comma: one frame back (paused)
    StepForward,  // period: one frame on (paused)
};

// What the window draws over the picture, never into the show's frame.
struct WindowOverlay {
    std::vector<std::string> panel;  // the inspector's lines, top left; none: no panel
    bool timeline = false;           // the bar along the bottom
    double position = 0;             // where the show is, 0..1
    std::vector<double> marks;       // the flashes, 0..1
    std::string caption;             // time, tick, stage or caption, above the bar
    bool empty() const { return panel.empty() && !timeline; }
};

// Where screenshots go: the pictures folder of the desktop when it exists
// ($XDG_PICTURES_DIR, else XDG_PICTURES_DIR of the user's user-dirs.dirs,
// else ~/Pictures), otherwise the current folder (an empty string).
std::string screenshotFolder();

// ZARVE_ASPECT: "square" for square pixels, unset, empty or "4:3" for 4:3.
// Any other value is reported on `warning` and means 4:3.
DisplayAspect displayAspectFromEnvironment(std::string& warning);

class SdlDisplay {
public:
    SdlDisplay() = default;
    ~SdlDisplay();
    SdlDisplay(const SdlDisplay&) = delete;
    SdlDisplay& operator=(const SdlDisplay&) = delete;

    // Opens the window (640 x 480 at 4:3, 640 x 400 square). False when
    // there is no display; the show then runs without a window.
    bool open();
    void close();
    bool isOpen() const { return window_ != nullptr; }

    // Shows 640 x 400 palette indices through `dac` (768 bytes, 6-bit).
    void present(const uint8_t* pixels, const uint8_t* dac);
    // Handles window and keyboard events: full screen, screenshots, quit,
    // and key presses and releases for takeKey.
    void pumpEvents();

    // The window was closed (or the program was asked to quit, or the
    // display was lost).
    bool quitRequested() const { return quit_; }
    // The connection to the display broke (the X server went away): the
    // window is gone and every call on it does nothing.
    bool displayLost() const { return lost_; }
    // The next key event in order of arrival; false when none is waiting.
    bool takeKey(KeyEvent& event);
    // The next of the window's own exploring keys; held keys repeat.
    bool takeControl(WindowControl& control);
    // Draws `overlay` over the frames from now on; with `redrawNow` at
    // once over the last one too.
    void setOverlay(WindowOverlay overlay, bool redrawNow = true);
    bool isKeyHeld(uint8_t scanCode, bool extended = false) const;

    bool isFullscreen() const;
    void toggleFullscreen();
    // Saves the last presented frame, 640 x 400, as zarve-YYYYMMDD-HHMMSS.png
    // (with -2, -3, ... when that name is taken) in screenshotFolder(), and
    // says where on stderr. `path` receives the file's path.
    bool saveScreenshot(std::string& path, std::string& error);
    // What the window shows now: the last frame drawn again at the window's
    // size with its letterbox, as RGB rows. For checks of the scaling.
    bool readBack(std::vector<uint8_t>& rgb, int& width, int& height);

    DisplayAspect aspect() const { return aspect_; }
    SDL_Window* window() const { return window_; }
    bool hasVsync() const { return vsync_; }

private:
    void draw();
    void drawOverlay(uint32_t* argb) const;
    // Notes a broken display connection; true once it is lost.
    bool checkLost();
    void handleKey(const SDL_KeyboardEvent& key);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool videoStarted_ = false;
    bool vsync_ = false;
    bool quit_ = false;
    bool lost_ = false;
    bool coveringDesktop_ = false;  // full screen as a borderless desktop-sized window
    SDL_Rect windowed_{};           // where the window was before
    DisplayAspect aspect_ = DisplayAspect::FourThree;
    std::deque<KeyEvent> keys_;
    std::deque<WindowControl> controls_;
    WindowOverlay overlay_;
    std::array<bool, 256> held_{};  // make code, + 128 when extended
    // The last frame, kept for screenshots and redraws.
    std::vector<uint8_t> pixels_;
    std::array<uint8_t, DacBytes> dac_{};
    std::vector<uint32_t> argb_;
};

}  // namespace app
