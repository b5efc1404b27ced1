/*
 * Drives the SDL window from outside: tests push made-up events into SDL's queue, let pumpEvents
 * consume them, then look at the keys handed on, the window state or the pixels read back. A
 * shared fixture supplies a striped 640x400 indexed frame with its palette, and a temporary
 * current folder that also receives the screenshots. The last three tests need no window and check
 * the scan code table, the aspect setting and the choice of screenshot folder. Environment
 * variables and the current folder belong to the whole process, so they are set before the call
 * that reads them and put back or overwritten between tests.
 */
#include "app/window/sdl_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include <SDL_syswm.h>
#include <unistd.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xlib.h>
#endif

#include "app/files/png_writer.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Tests run on SDL's dummy driver unless ZARVE_TEST_DISPLAY=x11 asks for the
// real one (the Xvfb run of this suite).
void chooseVideoDriver() {
    // An empty value counts as unset. Both branches overwrite SDL_VIDEODRIVER, so a second call
    // also undoes a driver name that a test has set itself.
    const char* wanted = std::getenv("ZARVE_TEST_DISPLAY");
    if (wanted && *wanted)
        setenv("SDL_VIDEODRIVER", wanted, 1);
    else
        setenv("SDL_VIDEODRIVER", "dummy", 1);
}

// Queues one key event, which SDL copies, so the local may go out of scope. Nothing reaches the
// display until pumpEvents runs. Pushing an event does not change SDL's own keyboard or modifier
// state, so a modifier exists only in the `mod` of the event that carries it.
void pushKey(SDL_Scancode code, SDL_Keycode symbol, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = symbol;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

// The display is left closed here because each test picks its environment first and then calls
// open() itself.
class SdlDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        chooseVideoDriver();
        // The square-pixel test leaves this variable set, so it is cleared before each test to get
        // the default 4:3 again.
        unsetenv("ZARVE_ASPECT");
        // Must be read before the switch to the temporary folder, since TearDown goes back to it.
        oldFolder = fs::current_path();
        fs::current_path(dir);
        setenv("XDG_PICTURES_DIR", dir.c_str(), 1);  // screenshots land here
        // A frame of vertical stripes in four colours, one per 160 columns,
        // with a one-pixel white frame so the edges are visible.
        pixels.assign(size_t(app::FramePixels), 0);
        // Border pixels get index 4 and the rest x / 160: columns 1 to 159 give 0, 160 to 319 give
        // 1, and column 638 gives 3.
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                pixels[size_t(y * 640 + x)] = uint8_t((x == 0 || y == 0 || x == 639 || y == 399) ? 4 : x / 160);
        // Palette entries are six-bit, so 63 is full brightness. Entries from 5 up stay black and
        // are not used by the frame.
        dac.assign(app::DacBytes, 0);
        const uint8_t colours[5][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {32, 16, 8}, {63, 63, 63}};
        for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 3; ++c) dac[size_t(3 * i + c)] = colours[i][c];
    }
    // Runs after a failed ASSERT too, so close() is also reached when open() did not succeed.
    void TearDown() override {
        display.close();
        fs::current_path(oldFolder);
    }
    // Declared before `dir`, which is initialised from it, and before `display`, so that the
    // display is destroyed while the folder object still exists.
    TempFolder folder{"display"};
    const fs::path dir = folder.path();
    app::SdlDisplay display;
    fs::path oldFolder;
    std::vector<uint8_t> pixels, dac;
};

// The 400 rows are stretched to 480 so that 640 columns make a 4:3 picture. The same frame is then
// shown in a wider and a taller window to see where the bars go.
TEST_F(SdlDisplayTest, FourThreeWindowScalesSharplyAndKeepsTheAspect) {
    ASSERT_TRUE(display.open()) << SDL_GetError();
    const char* wanted = std::getenv("ZARVE_TEST_DISPLAY");
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), wanted && *wanted ? wanted : "dummy");
    int w = 0, h = 0;
    SDL_GetWindowSize(display.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    display.present(pixels.data(), dac.data());

    // Only the frame's own colours and black bars appear: no blending.
    std::set<std::array<uint8_t, 3>> allowed = {{0, 0, 0}};
    // The allowed colours pass through the same six-to-eight-bit conversion as the display's, so a
    // pixel outside the set can only come from mixing neighbours.
    for (int i = 0; i < 5; ++i)
        allowed.insert({app::dacTo8Bit(dac[size_t(3 * i)]), app::dacTo8Bit(dac[size_t(3 * i + 1)]),
                        app::dacTo8Bit(dac[size_t(3 * i + 2)])});
    // Takes the expected window size, then the picture's offset and size within it. A failed
    // ASSERT in here leaves only the lambda, so the later window sizes are still tried.
    auto check = [&](int expectWidth, int expectHeight, int left, int top, int pictureWidth, int pictureHeight) {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        ASSERT_TRUE(display.readBack(rgb, width, height)) << SDL_GetError();
        ASSERT_EQ(width, expectWidth);
        ASSERT_EQ(height, expectHeight);
        // Rows are packed with no padding: three bytes a pixel, width * 3 a row.
        auto at = [&](int x, int y) {
            const uint8_t* p = &rgb[size_t(3 * (y * width + x))];
            return std::array<uint8_t, 3>{p[0], p[1], p[2]};
        };
        // Counted first and checked once, so that a blurred picture gives one failure and not one
        // for each pixel.
        int blended = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) blended += allowed.count(at(x, y)) == 0;
        EXPECT_EQ(blended, 0);
        const std::array<uint8_t, 3> black{0, 0, 0}, white{255, 255, 255};
        // The picture's white border sits exactly at the letterbox edges.
        EXPECT_EQ(at(left, top + pictureHeight / 2), white);
        EXPECT_EQ(at(left + pictureWidth - 1, top + pictureHeight / 2), white);
        EXPECT_EQ(at(left + pictureWidth / 2, top), white);
        EXPECT_EQ(at(left + pictureWidth / 2, top + pictureHeight - 1), white);
        // Without a bar there is no pixel outside the edge: left - 1 would be -1 and fall in
        // another row or before the buffer.
        if (left > 0) {
            EXPECT_EQ(at(left - 1, top + pictureHeight / 2), black);
        }
        if (top > 0) {
            EXPECT_EQ(at(left + pictureWidth / 2, top - 1), black);
        }
        // The four stripes in order across the picture.
        const std::array<uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255};
        // One eighth and five eighths are the middles of the first and third stripes: at 640 wide,
        // columns 80 and 400, and 400 / 160 is index 2, blue.
        EXPECT_EQ(at(left + pictureWidth / 8, top + pictureHeight / 2), red);
        EXPECT_EQ(at(left + pictureWidth * 5 / 8, top + pictureHeight / 2), blue);
    };
    check(640, 480, 0, 0, 640, 480);

    // A wide window: bars left and right, the picture 4:3 in the middle.
    SDL_SetWindowSize(display.window(), 1000, 480);
    display.pumpEvents();
    display.present(pixels.data(), dac.data());
    // Height limits the picture: 480 lines allow 640 columns, and (1000 - 640) / 2 leaves 180 on
    // each side.
    check(1000, 480, 180, 0, 640, 480);
    // A tall one: bars above and below.
    SDL_SetWindowSize(display.window(), 800, 900);
    display.pumpEvents();
    display.present(pixels.data(), dac.data());
    // Width limits it here: 800 columns need 600 lines, and (900 - 600) / 2 leaves 150 above and
    // below.
    check(800, 900, 0, 150, 800, 600);
}

// With square pixels the window opens at the frame's own 640x400. The enlarged window has room for
// 2 times across and 2.5 down, so the picture is 1280x800 with 100 lines left over at each end.
TEST_F(SdlDisplayTest, SquareAspectShowsSquarePixels) {
    setenv("ZARVE_ASPECT", "square", 1);
    ASSERT_TRUE(display.open()) << SDL_GetError();
    EXPECT_EQ(display.aspect(), app::DisplayAspect::Square);
    int w = 0, h = 0;
    SDL_GetWindowSize(display.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    SDL_SetWindowSize(display.window(), 1280, 1000);
    display.pumpEvents();
    display.present(pixels.data(), dac.data());
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(display.readBack(rgb, w, h));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1000);
    // 2x exactly, 100 lines of bar above: the white top border is rows 100, 101.
    EXPECT_EQ(rgb[size_t(3 * (99 * 1280 + 640))], 0);
    // The green byte tells the border from what lies under it: column 640 is frame column 320, in
    // the blue stripe, where green is 0. Two rows of 255 and then 0 show that one frame row became
    // exactly two.
    EXPECT_EQ(rgb[size_t(3 * (100 * 1280 + 640)) + 1], 255);
    EXPECT_EQ(rgb[size_t(3 * (101 * 1280 + 640)) + 1], 255);
    EXPECT_EQ(rgb[size_t(3 * (102 * 1280 + 640)) + 1], 0);
}

TEST_F(SdlDisplayTest, KeysBecomeScanCodesInOrder) {
    ASSERT_TRUE(display.open()) << SDL_GetError();
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    // Shift itself is not pushed; the capital letter expected below comes from this event's
    // modifier alone.
    pushKey(SDL_SCANCODE_A, SDLK_a, true, KMOD_LSHIFT);
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    pushKey(SDL_SCANCODE_B, SDLK_b, false);  // never pressed: dropped
    display.pumpEvents();
    // Held keys are already up to date after pumpEvents, before any key is taken from the queue.
    // The extended flag is part of a key's identity: 0x48 is the Up arrow with it and keypad 8
    // without.
    EXPECT_TRUE(display.isKeyHeld(0x48, true));
    EXPECT_FALSE(display.isKeyHeld(0x48, false));
    EXPECT_FALSE(display.isKeyHeld(0x01));

    std::vector<std::pair<uint8_t, bool>> codes;
    app::KeyEvent event;
    uint8_t shiftedA = 0;
    while (display.takeKey(event)) {
        // code() folds the direction into the byte: a release is the make code with the top bit
        // set, so Escape, 0x01, comes back as 0x81.
        codes.push_back({event.code(), event.extended});
        if (event.scanCode == 0x1E) shiftedA = event.character;
    }
    const std::vector<std::pair<uint8_t, bool>> expected = {{0x01, false}, {0x48, true}, {0x1E, false}, {0x81, false}};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(shiftedA, 'A');

    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    // A repeat is handed on as a second make code, and the key stays held, since no release came
    // between.
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true, KMOD_NONE, true);  // typematic repeat
    display.pumpEvents();
    ASSERT_TRUE(display.takeKey(event));
    EXPECT_EQ(event.character, 0x1B);
    ASSERT_TRUE(display.takeKey(event));
    EXPECT_EQ(event.code(), 0x01);
    EXPECT_TRUE(display.isKeyHeld(0x01));
    EXPECT_FALSE(display.quitRequested());
}

TEST_F(SdlDisplayTest, WindowKeysToggleFullScreenAndSaveScreenshots) {
    ASSERT_TRUE(display.open()) << SDL_GetError();
    display.present(pixels.data(), dac.data());
    // The checks compare with this starting state, so they hold whether the window opens full
    // screen or not.
    const bool before = display.isFullscreen();
    pushKey(SDL_SCANCODE_F11, SDLK_F11, true);
    pushKey(SDL_SCANCODE_F11, SDLK_F11, false);
    display.pumpEvents();
    EXPECT_NE(display.isFullscreen(), before);
#ifdef SDL_VIDEO_DRIVER_X11
    // Left out when the window began full screen, because F11 has then just made it smaller.
    if (!before && std::string(SDL_GetCurrentVideoDriver()) == "x11") {
        // With or without a window manager the window comes to cover the desktop.
        SDL_Rect desktop{};
        ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(display.window()), &desktop), 0);
        // The X server's own geometry: SDL's bookkeeping reports the desktop
        // size even when nothing took the request (no window manager).
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo reads the version to learn which layout the caller has, so it must
        // be filled in before the call.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(display.window(), &info));
        int width = 0, height = 0;
        // X handles the resize asynchronously, so the size is polled for up to 100 rounds of 10
        // ms, about a second, with events pumped to keep the exchange going.
        for (int wait = 0; wait < 100 && (width != desktop.w || height != desktop.h); ++wait) {
            SDL_Delay(10);
            display.pumpEvents();
            XWindowAttributes attributes;
            if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
                width = attributes.width;
                height = attributes.height;
            }
        }
        EXPECT_EQ(width, desktop.w);
        EXPECT_EQ(height, desktop.h);
    }
#endif
    // The Return inside the Alt pair is the second toggle and brings back the starting state.
    // Alt's own press and release still go to the show.
    pushKey(SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_LALT, SDLK_LALT, false);
    display.pumpEvents();
    EXPECT_EQ(display.isFullscreen(), before);

    pushKey(SDL_SCANCODE_F12, SDLK_F12, true);
    pushKey(SDL_SCANCODE_F12, SDLK_F12, false);
    // Two presses with a release between them, so both count as fresh presses and each takes a
    // screenshot.
    pushKey(SDL_SCANCODE_F12, SDLK_F12, true);
    display.pumpEvents();
    // Only Alt itself reached the show.
    std::vector<uint8_t> codes;
    app::KeyEvent event;
    while (display.takeKey(event)) codes.push_back(event.code());
    // 0x38 and 0xB8 are Alt down and up. F11, F12 and Return are window keys here and must leave
    // neither a press nor a release behind.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x38, 0xB8}));

    // Two screenshots in the same second get distinct names; each is the frame.
    std::vector<std::string> shots;
    for (const auto& entry : fs::directory_iterator(dir)) shots.push_back(entry.path().filename().string());
    std::sort(shots.begin(), shots.end());
    // The pictures variable points at this folder, so every file found is taken for a screenshot
    // and has to pass the checks below.
    ASSERT_GE(shots.size(), 2u);
    for (const std::string& name : shots) {
        EXPECT_EQ(name.rfind("zarve-", 0), 0u) << name;
        // A lower bound, because a name made distinct within the same second may be longer than
        // the plain pattern.
        EXPECT_GE(name.size(), std::string("zarve-YYYYMMDD-HHMMSS.png").size()) << name;
        app::PngImage image;
        std::string error;
        // The bare file name is enough because SetUp made this folder the current one.
        ASSERT_TRUE(app::readPng(name, image, error)) << error;
        std::vector<uint8_t> rgb(size_t(app::FramePixels) * 3);
        app::frameToRgb(pixels.data(), dac.data(), rgb.data());
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 400);
        // The file holds the 640x400 frame converted through the palette, not the window's
        // stretched 640x480 picture.
        EXPECT_TRUE(image.pixels == rgb) << name;
    }
}

TEST_F(SdlDisplayTest, ClosingTheWindowAsksToQuit) {
    ASSERT_TRUE(display.open()) << SDL_GetError();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event carries the real window's number, as a close from the desktop would.
    close.window.windowID = SDL_GetWindowID(display.window());
    SDL_PushEvent(&close);
    display.pumpEvents();
    EXPECT_TRUE(display.quitRequested());
}

TEST_F(SdlDisplayTest, NoDisplayMeansNoWindowAndHarmlessCalls) {
    // Overrides the driver chosen in SetUp with a name SDL does not know, so that open() has to
    // fail. The calls after it must then cope with a display that has no window.
    setenv("SDL_VIDEODRIVER", "zarve-no-such-driver", 1);
    EXPECT_FALSE(display.open());
    EXPECT_FALSE(display.isOpen());
    display.present(pixels.data(), dac.data());
    display.pumpEvents();
    app::KeyEvent event;
    EXPECT_FALSE(display.takeKey(event));
    EXPECT_FALSE(display.quitRequested());
    std::string path, error;
    EXPECT_FALSE(display.saveScreenshot(path, error));
    // The dummy driver afterwards still opens: nothing was left half set up.
    chooseVideoDriver();
    EXPECT_TRUE(display.open()) << SDL_GetError();
}

TEST(PcScanCode, TableOfKeys) {
    const struct {
        SDL_Scancode key;
        uint8_t code;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false},  {SDL_SCANCODE_1, 0x02, false},      {SDL_SCANCODE_0, 0x0B, false},
        {SDL_SCANCODE_Q, 0x10, false},       {SDL_SCANCODE_P, 0x19, false},      {SDL_SCANCODE_A, 0x1E, false},
        {SDL_SCANCODE_L, 0x26, false},       {SDL_SCANCODE_Z, 0x2C, false},      {SDL_SCANCODE_M, 0x32, false},
        {SDL_SCANCODE_RETURN, 0x1C, false},  {SDL_SCANCODE_SPACE, 0x39, false},  {SDL_SCANCODE_F1, 0x3B, false},
        {SDL_SCANCODE_F10, 0x44, false},     {SDL_SCANCODE_F11, 0x57, false},    {SDL_SCANCODE_F12, 0x58, false},
        {SDL_SCANCODE_LSHIFT, 0x2A, false},  {SDL_SCANCODE_RSHIFT, 0x36, false}, {SDL_SCANCODE_KP_5, 0x4C, false},
        {SDL_SCANCODE_UP, 0x48, true},       {SDL_SCANCODE_DOWN, 0x50, true},    {SDL_SCANCODE_LEFT, 0x4B, true},
        {SDL_SCANCODE_RIGHT, 0x4D, true},    {SDL_SCANCODE_RCTRL, 0x1D, true},   {SDL_SCANCODE_RALT, 0x38, true},
        {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_DELETE, 0x53, true},  {SDL_SCANCODE_APPLICATION, 0, false},
    };
    for (const auto& c : cases) {
        // Starts out true, so the plain keys pass only if the function writes false itself. The
        // last case expects code 0, which stands for a key without a PC code.
        bool extended = true;
        EXPECT_EQ(app::pcScanCode(c.key, extended), c.code) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(extended, c.extended) << SDL_GetScancodeName(c.key);
    }
    // No two keys share a code, and every code is a make code.
    std::map<std::pair<uint8_t, bool>, int> seen;
    // Goes through the whole SDL range, so a key added to the table with a code already in use is
    // caught without a case of its own.
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        bool extended = false;
        const uint8_t code = app::pcScanCode(SDL_Scancode(key), extended);
        if (code == 0) continue;
        EXPECT_LT(code, 0x80);
        // The extended flag is part of the map key: Return and keypad Enter share 0x1C and differ
        // only in it. emplace reports false when the pair is already there.
        EXPECT_TRUE(seen.emplace(std::make_pair(code, extended), key).second)
            << "code " << int(code) << " twice: " << SDL_GetScancodeName(SDL_Scancode(key));
    }
    // Keeps the loop from passing merely because the function returned 0 for nearly everything.
    EXPECT_GE(seen.size(), 100u);
}

// Unset and empty both mean 4:3 without a word; an unknown value such as 16:9 also gives 4:3 but
// must fill in a warning.
TEST(DisplayAspect, FromTheEnvironment) {
    const struct {
        const char* value;
        app::DisplayAspect aspect;
        bool warns;
    } cases[] = {
        {nullptr, app::DisplayAspect::FourThree, false}, {"", app::DisplayAspect::FourThree, false},
        {"4:3", app::DisplayAspect::FourThree, false},   {"square", app::DisplayAspect::Square, false},
        {"16:9", app::DisplayAspect::FourThree, true},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("ZARVE_ASPECT", c.value, 1);
        else
            unsetenv("ZARVE_ASPECT");
        std::string warning;
        EXPECT_EQ(app::displayAspectFromEnvironment(warning), c.aspect) << (c.value ? c.value : "unset");
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
    }
    unsetenv("ZARVE_ASPECT");
}

// Where F12 puts its file, from the desktop's settings and what exists.
TEST(ScreenshotFolder, PicturesFolderWhenThereElseTheCurrentOne) {
    const TempFolder pictures("pictures");
    const fs::path& root = pictures.path();
    const fs::path home = root / "home";
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made under home
        std::string userDirs;              // user-dirs.dirs, when not empty
        std::string pictures;              // XDG_PICTURES_DIR ("-": unset)
        std::string expected;              // under home; "" for the current folder
    };
    const Case cases[] = {
        {"environment names an existing folder", {"Shots", "Pictures"}, "", "Shots", "Shots"},
        {"environment names a missing folder", {"Pictures"}, "", "Gone", "Pictures"},
        {"user-dirs.dirs names the folder", {"Bilder", "Pictures"}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"", "-", "Bilder"},
        {"user-dirs.dirs names a missing folder", {"Pictures"}, "XDG_PICTURES_DIR=\"$HOME/Fotos\"", "-", "Pictures"},
        {"no pictures folder at all", {}, "", "-", ""},
    };
    const char* oldHome = std::getenv("HOME");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the root itself as well; create_directories makes it again, so no folder from
        // the case before can be found.
        fs::remove_all(root);
        fs::create_directories(home / ".config");
        for (const std::string& folder : c.folders) fs::create_directories(home / folder);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before screenshotFolder() is called.
        if (!c.userDirs.empty())
            std::ofstream(home / ".config" / "user-dirs.dirs") << "# made by the test\n" << c.userDirs << "\n";
        setenv("HOME", home.c_str(), 1);
        // A setting from the caller's desktop could otherwise lead the search away from the
        // .config folder made above.
        unsetenv("XDG_CONFIG_HOME");
        if (c.pictures == "-")
            unsetenv("XDG_PICTURES_DIR");
        else
            setenv("XDG_PICTURES_DIR", (home / c.pictures).c_str(), 1);
        EXPECT_EQ(app::screenshotFolder(), c.expected.empty() ? std::string() : (home / c.expected).string());
    }
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
}

}  // namespace
