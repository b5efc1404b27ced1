// zarve: the show in a window with sound, on the real-time machine.
#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/common/audio_clock.h"
#include "app/common/console_text.h"
#include "app/common/sdl_display.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/realtime_machine.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

uint32_t framesPerSecondFromEnvironment() {
    const char* text = std::getenv("ZARVE_FPS");
    if (!text || !*text) return 50;
    char* end = nullptr;
    long fps = std::strtol(text, &end, 10);
    if (*end != '\0' || fps < 1 || fps > 1000) {
        std::fprintf(stderr, "zarve: ZARVE_FPS=%s is not a frame rate from 1 to 1000; using 50\n", text);
        return 50;
    }
    return uint32_t(fps);
}

// Frames go to the window, which also delivers the keys to the keyboard
// controller as scan codes.
class WindowSink : public pc::FrameSink {
public:
    WindowSink(app::SdlDisplay& display, pc::Keyboard& keyboard) : display_(display), keyboard_(keyboard) {}
    void frame(uint64_t, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        if (graphics) display_.present(pixels, dac);
        display_.pumpEvents();
        app::KeyEvent key;
        while (display_.takeKey(key)) {
            if (key.pressed) {
                keyboard_.press(key.scanCode, key.character);
            } else {
                keyboard_.release(key.scanCode);
            }
        }
    }

private:
    app::SdlDisplay& display_;
    pc::Keyboard& keyboard_;
};

}  // namespace

int main(int argc, char** argv) {
    (void)argv;
    if (argc > 1) std::fprintf(stderr, "zarve: takes no arguments; ignoring them\n");
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    pc::MachineConfig config;
    config.framesPerSecond = framesPerSecondFromEnvironment();
    config.environment = pc::defaultEnvironment(config.cardMemoryKb);
    pc::RealtimeMachine machine(config);
    app::echoConsoleToStdout(machine);

    app::SdlDisplay display;
    bool windowed = display.open();
    WindowSink sink(display, machine.keyboard());
    if (windowed) machine.setFrameSink(&sink);
    // A closed window or Ctrl-C reads as Esc held, so the show shuts down
    // normally and prints its credits.
    machine.setKeyboardPoll([&display](pc::Keyboard& keys) {
        if (interrupted.load() || display.quitRequested()) keys.scanCode = 0x01;
    });

    // Attach before the clock starts: its interrupts reach the BIOS handler,
    // which finds the machine through host/.
    host::attachMachine(&machine);
    app::AudioClock audio(machine);
    if (!audio.open()) machine.startTimerThread();

    runSubsystemStartup();
    int status = runShow();
    // Stop the clock before detaching: its interrupts still reach the BIOS handler.
    audio.close();
    machine.stopTimerThread();
    host::attachMachine(nullptr);
    display.close();
    SDL_Quit();
    return status;
}
