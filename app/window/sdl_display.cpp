#include "app/window/sdl_display.h"

#include <SDL_syswm.h>
#if defined(ZARVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/terminal/console_text.h"
#include "app/files/png_writer.h"
#include "app/window/panel_font.h"

namespace app {
namespace {

constexpr int Width = FrameWidth;
constexpr int Height = FrameHeight;

// What a 4:3 monitor shows of 640 x 400: the same picture 480 lines high.
constexpr int FourThreeHeight = 480;

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_PICTURES_DIR="$HOME/..." from user-dirs.dirs, with $HOME expanded.
std::string userDirsPictures(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string path = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(path);
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        return value;
    }
    return {};
}

// Whether `renderer` draws through OpenGL implemented on the CPU (Mesa's
// llvmpipe or softpipe).
bool rendersOnSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned int GlRenderer = 0x1F01;
    const unsigned char* name = getString(GlRenderer);
    if (!name) return false;
    const std::string text(reinterpret_cast<const char*>(name));
    return text.find("llvmpipe") != std::string::npos || text.find("softpipe") != std::string::npos ||
           text.find("Software Rasterizer") != std::string::npos;
}

// Whether the machine has a GPU that OpenGL could draw with (a DRM render
// node). Without one, Mesa would draw OpenGL on the CPU with a thread per
// core.
bool hasGpuDevice() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::strcmp(software, "0") != 0) return false;
    for (int node = 128; node < 136; ++node)
        if (fileExists("/dev/dri/renderD" + std::to_string(node))) return true;
    return false;
}

// Whether a window manager runs on the window's X display (it announces
// itself on the root window). Other video drivers have their compositor.
bool hasWindowManager(SDL_Window* window) {
#if defined(ZARVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
#else
    (void)window;
    return true;
#endif
}

#if defined(ZARVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
// A lost X connection: Xlib would print two lines and exit the process. The
// window is marked lost instead, and Xlib's later calls on the dead
// connection return at once.
std::atomic<bool> xConnectionLost{false};
int quietIoError(Display*) { return 0; }
void markConnectionLost(Display*, void*) { xConnectionLost.store(true); }
#endif

void watchForLostDisplay(SDL_Window* window) {
#if defined(ZARVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    xConnectionLost.store(false);
    XSetIOErrorHandler(quietIoError);
    XSetIOErrorExitHandler(info.info.x11.display, markConnectionLost, nullptr);
#else
    (void)window;
#endif
}

bool displayConnectionLost() {
#if defined(ZARVE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    return xConnectionLost.load();
#else
    return false;
#endif
}

}  // namespace

uint8_t pcScanCode(SDL_Scancode key, bool& extended) {
    extended = false;
    // Letters in the order of SDL's scan codes (A..Z) to their set 1 codes.
    static constexpr uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) return Letters[key - SDL_SCANCODE_A];
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0)  // 1..9, 0: 02h..0Bh
        return uint8_t(0x02 + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10)  // 3Bh..44h
        return uint8_t(0x3B + (key - SDL_SCANCODE_F1));
    switch (key) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    default: break;
    }
    // The keys added by the 101-key keyboard reuse old codes after E0h.
    extended = true;
    switch (key) {
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_DELETE: return 0x53;
    default: break;
    }
    extended = false;
    return 0;
}

std::string screenshotFolder() {
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures && isFolder(pictures)) return pictures;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string fromUserDirs = userDirsPictures(home);
        if (isFolder(fromUserDirs)) return fromUserDirs;
        if (isFolder(std::string(home) + "/Pictures")) return std::string(home) + "/Pictures";
    }
    return {};
}

DisplayAspect displayAspectFromEnvironment(std::string& warning) {
    warning.clear();
    const char* value = std::getenv("ZARVE_ASPECT");
    if (!value || !*value || std::strcmp(value, "4:3") == 0) return DisplayAspect::FourThree;
    if (std::strcmp(value, "square") == 0) return DisplayAspect::Square;
    warning = std::string("ZARVE_ASPECT: '") + value + "' is neither 4:3 nor square; showing 4:3";
    return DisplayAspect::FourThree;
}

SdlDisplay::~SdlDisplay() { close(); }

bool SdlDisplay::open() {
    if (window_) return true;
    std::string warning;
    aspect_ = displayAspectFromEnvironment(warning);
    if (!warning.empty()) printOwnLine("zarve: " + warning);
    quit_ = false;
    keys_.clear();
    controls_.clear();
    overlay_ = {};
    held_.fill(false);
    pixels_.assign(size_t(Width) * Height, 0);
    dac_.fill(0);
    argb_.assign(size_t(Width) * Height, 0xFF000000u);

    // Without a display and without a driver asked for by name there is
    // nothing to show on: no video driver at all (SDL would fall back to
    // its offscreen driver and render every frame in software for nobody).
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!driver || !*driver) && (!x11 || !*x11) && (!wayland || !*wayland)) return false;
    // Sharp scaling: every texel a block of whole screen pixels.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    videoStarted_ = true;
    const int logicalHeight = aspect_ == DisplayAspect::Square ? Height : FourThreeHeight;
    window_ = SDL_CreateWindow("ZARVE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, logicalHeight,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
        close();
        return false;
    }
    lost_ = false;
    watchForLostDisplay(window_);
    // With a GPU, prefer a renderer that waits for the vertical blank and
    // take any other before giving up on the window. Without one, SDL's
    // software renderer, presenting its surface straight to the window
    // (not through an OpenGL texture): no GL stack is loaded at all.
    const bool gpu = hasGpuDevice();
    if (gpu) {
        for (Uint32 flags : {Uint32(SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC),
                             Uint32(SDL_RENDERER_PRESENTVSYNC), Uint32(0)}) {
            renderer_ = SDL_CreateRenderer(window_, -1, flags);
            if (renderer_) break;
        }
        if (renderer_ && rendersOnSoftwareGl(renderer_)) {
            // OpenGL drawn by the CPU after all (a virtual X server): SDL's
            // own software renderer does the same job on this thread.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
    }
    if (!renderer_) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) {
        close();
        return false;
    }
    SDL_RendererInfo info;
    vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // The logical size keeps the aspect at any window size: the rest of the
    // window is black bars.
    SDL_RenderSetLogicalSize(renderer_, Width, logicalHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
    if (!texture_) {
        close();
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    draw();
    SDL_RenderPresent(renderer_);
    return true;
}

void SdlDisplay::close() {
    if (lost_) {
        // Nothing of the window can be destroyed on a dead connection.
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        videoStarted_ = false;
        return;
    }
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

void SdlDisplay::draw() {
    int pitch = 0;
    // One ARGB value per DAC entry, then one lookup per pixel.
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | uint32_t(dacTo8Bit(dac_[3 * i])) << 16 | uint32_t(dacTo8Bit(dac_[3 * i + 1])) << 8 |
                     uint32_t(dacTo8Bit(dac_[3 * i + 2]));
    if (!overlay_.empty()) {
        // With an overlay the frame is converted into a copy first.
        for (size_t i = 0; i < pixels_.size(); ++i) argb_[i] = colours[pixels_[i]];
        drawOverlay(argb_.data());
        SDL_UpdateTexture(texture_, nullptr, argb_.data(), Width * 4);
    } else if (void* locked = nullptr; SDL_LockTexture(texture_, nullptr, &locked, &pitch) == 0) {
        for (int y = 0; y < Height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + size_t(y) * size_t(pitch));
            const uint8_t* source = pixels_.data() + size_t(y) * Width;
            for (int x = 0; x < Width; ++x) row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
}

bool SdlDisplay::checkLost() {
    if (!lost_ && window_ && displayConnectionLost()) {
        lost_ = true;
        quit_ = true;
    }
    return lost_;
}

void SdlDisplay::drawOverlay(uint32_t* argb) const {
    constexpr uint32_t Text = 0xFFE8E8E8u, Bar = 0xFF606060u, Done = 0xFFD0A040u, Mark = 0xFFFFFFFFu;
    if (!overlay_.panel.empty()) {
        int longest = 0;
        for (const std::string& line : overlay_.panel) longest = std::max(longest, int(line.size()));
        const int h = int(overlay_.panel.size()) * PanelLineHeight + 6;
        shadePanel(argb, Width, Height, 4, 4, longest * PanelAdvance + 8, h);
        for (size_t i = 0; i < overlay_.panel.size(); ++i)
            drawPanelText(argb, Width, Height, 8, 8 + int(i) * PanelLineHeight, overlay_.panel[i], Text);
    }
    if (overlay_.timeline) {
        constexpr int Left = 16, Right = Width - 16, BarY = Height - 14;
        shadePanel(argb, Width, Height, 8, BarY - 16, Width - 16, 28);
        drawPanelText(argb, Width, Height, Left, BarY - 12, overlay_.caption, Text);
        fillPanel(argb, Width, Height, Left, BarY, Right - Left, 4, Bar);
        const int at = Left + int(std::clamp(overlay_.position, 0.0, 1.0) * (Right - Left));
        fillPanel(argb, Width, Height, Left, BarY, at - Left, 4, Done);
        for (double mark : overlay_.marks)
            fillPanel(argb, Width, Height, Left + int(std::clamp(mark, 0.0, 1.0) * (Right - Left)), BarY - 3, 1, 10,
                      Mark);
        fillPanel(argb, Width, Height, at - 1, BarY - 4, 3, 12, Done);
    }
}

void SdlDisplay::setOverlay(WindowOverlay overlay, bool redrawNow) {
    overlay_ = std::move(overlay);
    if (!redrawNow || !window_ || lost_) return;
    draw();
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::present(const uint8_t* pixels, const uint8_t* dac) {
    if (!window_ || checkLost()) return;
    std::memcpy(pixels_.data(), pixels, pixels_.size());
    std::memcpy(dac_.data(), dac, dac_.size());
    draw();
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::handleKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const SDL_Scancode code = key.keysym.scancode;
    // The window's own keys never reach the show. The release of Enter
    // after Alt+Enter is dropped below, as the show never saw it pressed.
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (enter && down && (key.keysym.mod & KMOD_ALT))) {
        if (down && !key.repeat) toggleFullscreen();
        return;
    }
    if (code == SDL_SCANCODE_F12) {
        if (down && !key.repeat) {
            std::string path, error;
            if (!saveScreenshot(path, error)) printOwnLine("zarve: " + error);
        }
        return;
    }

    // The exploring keys: Space and I once a press, the others repeat
    // while held.
    static constexpr struct {
        SDL_Scancode key;
        WindowControl control;
        bool repeats;
    } Controls[] = {
        {SDL_SCANCODE_SPACE, WindowControl::Pause, false},
        {SDL_SCANCODE_I, WindowControl::Inspector, false},
        {SDL_SCANCODE_LEFT, WindowControl::Back, true},
        {SDL_SCANCODE_RIGHT, WindowControl::Forward, true},
        {SDL_SCANCODE_PAGEUP, WindowControl::FarBack, true},
        {SDL_SCANCODE_PAGEDOWN, WindowControl::FarForward, true},
        {SDL_SCANCODE_HOME, WindowControl::Start, false},
        {SDL_SCANCODE_COMMA, WindowControl::StepBack, true},
        {SDL_SCANCODE_PERIOD, WindowControl::StepForward, true},
    };
    for (const auto& entry : Controls) {
        if (entry.key != code) continue;
        // A burst of repeats waiting is one step at a time: at most two
        // wait, so a held key never runs on after it is let go.
        if (down && (entry.repeats || !key.repeat) && controls_.size() < 2) controls_.push_back(entry.control);
        return;
    }

    KeyEvent event;
    event.scanCode = pcScanCode(code, event.extended);
    if (event.scanCode == 0) return;
    const size_t slot = event.scanCode + (event.extended ? 128u : 0u);
    // A release of a key the show never saw pressed (focus changes, the
    // window's own keys) is dropped.
    if (!down && !held_[slot]) return;
    event.pressed = down;
    held_[slot] = down;
    if (down) {
        const SDL_Keycode symbol = key.keysym.sym;
        if (symbol == SDLK_RETURN || symbol == SDLK_KP_ENTER) {
            event.character = 0x0D;
        } else if (symbol > 0 && symbol < 0x7F) {
            event.character = uint8_t(symbol);
            const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
            const bool caps = (key.keysym.mod & KMOD_CAPS) != 0;
            if (symbol >= 'a' && symbol <= 'z' && shift != caps) event.character = uint8_t(symbol - 'a' + 'A');
        }
    }
    keys_.push_back(event);
}

void SdlDisplay::pumpEvents() {
    if (!window_ || checkLost()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handleKey(event.key); break;
        default: break;
        }
    }
}

bool SdlDisplay::takeKey(KeyEvent& event) {
    if (keys_.empty()) return false;
    event = keys_.front();
    keys_.pop_front();
    return true;
}

bool SdlDisplay::takeControl(WindowControl& control) {
    if (controls_.empty()) return false;
    control = controls_.front();
    controls_.pop_front();
    return true;
}

bool SdlDisplay::isKeyHeld(uint8_t scanCode, bool extended) const {
    return held_[(scanCode & 0x7F) + (extended ? 128u : 0u)];
}

bool SdlDisplay::isFullscreen() const {
    return window_ && (coveringDesktop_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
}

void SdlDisplay::toggleFullscreen() {
    if (!window_) return;
    const bool full = !isFullscreen();
    SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
    if (!coveringDesktop_ && (hasWindowManager(window_) || !full)) {
        SDL_SetWindowFullscreen(window_, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    // Without a window manager nothing acts on the full-screen request: a
    // borderless window the size of the desktop does the same.
    if (full) {
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &desktop) != 0) return;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, desktop.x, desktop.y);
        SDL_SetWindowSize(window_, desktop.w, desktop.h);
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    coveringDesktop_ = full;
}

bool SdlDisplay::saveScreenshot(std::string& path, std::string& error) {
    if (!window_) {
        error = "screenshot: no window is open";
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "zarve-%Y%m%d-%H%M%S", &local);
    std::string folder = screenshotFolder();
    if (folder.empty()) {
        char here[4096];
        folder = getcwd(here, sizeof here) ? here : ".";
    }
    const std::string base = folder + "/" + stamp;
    path = base + ".png";
    for (int n = 2; fileExists(path); ++n) path = base + "-" + std::to_string(n) + ".png";
    if (!writeFramePng(path, pixels_.data(), dac_.data(), error)) return false;
    printOwnLine("zarve: screenshot saved to " + path);
    return true;
}

bool SdlDisplay::readBack(std::vector<uint8_t>& rgb, int& width, int& height) {
    if (!window_ || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    draw();
    // Reading the whole output needs the logical scaling off for the call.
    int logicalWidth = 0, logicalHeight = 0;
    SDL_RenderGetLogicalSize(renderer_, &logicalWidth, &logicalHeight);
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    SDL_RenderSetViewport(renderer_, nullptr);
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0;
    SDL_RenderSetLogicalSize(renderer_, logicalWidth, logicalHeight);
    return ok;
}

}  // namespace app
