// zarve: the show in a window with sound, on the real-time machine.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/files/crash_cleanup.h"
#include "app/terminal/console_text.h"
#include "app/terminal/console_writer.h"
#include "app/terminal/interruption.h"
#include "app/terminal/option_values.h"
#include "app/terminal/standard_descriptors.h"
#include "app/terminal/version.h"
#include "app/window/audio_clock.h"
#include "app/window/sdl_display.h"
#include "app/window/show_explorer.h"
#include "app/window/window_settings.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/realtime_machine.h"

namespace {

// Frames go to the window, which also delivers the keys to the keyboard
// controller as scan codes.
class WindowSink : public pc::FrameSink {
public:
    // Keeps references only, so the display and the machine that owns the keyboard must outlive
    // the sink.
    WindowSink(app::SdlDisplay& display, pc::Keyboard& keyboard) : display_(display), keyboard_(keyboard) {}
    // Events are pumped even when the frame isn't graphics, so keys and closing the window work
    // then too. Input is handled only as often as frames arrive: at 50 a second, a key may wait
    // about 20 ms.
    void frame(uint64_t, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        if (graphics) display_.present(pixels, dac);
        display_.pumpEvents();
        app::KeyEvent key;
        // Empties the queue, so several presses and releases within one frame all arrive, in the
        // order the display hands them out.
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

constexpr const char* Usage =
    "zarve: plays the ZARVE show in a window with sound, on a virtual PC, and ends\n"
    "after 196 seconds with the show's credits. It takes no arguments.\n"
    "\n"
    "Usage: zarve [-h | --help | --version]\n"
    "  -h, --help   prints this text; --version prints the version and the commit\n"
    "\n"
    "Keys: Esc ends the show (as do closing the window, Ctrl-C, SIGTERM and SIGHUP);\n"
    "      Alt+Enter or F11 toggles full screen; F12 saves a PNG screenshot;\n"
    "      Space pauses and resumes; Left/Right seek 5 s, Page Up/Page Down 30 s,\n"
    "      Home goes to the start; comma/period step a frame back/on while paused;\n"
    "      I shows the inspector (tick, stage, caption, song position, channels).\n"
    "\n"
    "Environment:\n"
    "  ZARVE_FPS=N               frames per second, 1 to 1000 (default 50)\n"
    "  ZARVE_ASPECT=4:3|square   the picture at 4:3 (default) or with square pixels\n"
    "  ZARVE_CONSOLE=raw         console bytes unchanged (code page 437), not UTF-8\n"
    "  ZARVE_STATS=1             at exit, how the frames met the sound\n"
    "  ZARVE_AUDIO_LATENCY_MS=N  sound latency the audio device does not report\n"
    "  ULTRASND=...              the sound card's settings (default 220,1,1,5,5)\n"
    "  SDL_VIDEODRIVER, SDL_AUDIODRIVER   SDL's choice of display and sound\n"
    "\n"
    "More in the manual page zarve(6) and in docs/programs.md beside the source.\n";

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

void printStats(const pc::RealtimeMachine& machine, const app::AudioClock& audio, bool windowed) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (audio.isOpen()) {
        app::printOwnLine(
            formatted("zarve: stats: sound on %s at %u Hz, buffer of %u frames (asked %u), latency taken as %.1f ms, "
                      "%llu underruns",
                      driver ? driver : "?", audio.deviceRateHz(), audio.bufferFrames(), audio.requestedBufferFrames(),
                      audio.latencyMs(), static_cast<unsigned long long>(audio.underruns())));
    } else {
        app::printOwnLine("zarve: stats: no sound device; the timer thread kept time");
    }
    if (!windowed) {
        app::printOwnLine(formatted("zarve: stats: no window; %llu frames drawn",
                                    static_cast<unsigned long long>(machine.framesPresented())));
        return;
    }
    pc::RealtimeMachine::PresentationStats stats = machine.presentationStats();
    app::printOwnLine(
        formatted("zarve: stats: %llu frames shown, %llu late, %llu dropped, %llu repeated; picture against sound: "
                  "mean %+.1f ms, worst %+.1f ms",
                  static_cast<unsigned long long>(stats.shown), static_cast<unsigned long long>(stats.late),
                  static_cast<unsigned long long>(stats.dropped), static_cast<unsigned long long>(stats.repeated),
                  stats.meanOffsetMs, stats.worstOffsetMs));
}

// How long the exit waits for a console reader that stopped reading, and
// then for the last lines on standard error.
constexpr std::chrono::seconds ConsoleExitWait{2};
constexpr std::chrono::milliseconds LastLinesWait{500};

int playShow(app::ConsoleWriter& console) {
    pc::MachineConfig config;
    std::string warning;
    config.framesPerSecond = app::framesPerSecondFromEnvironment(warning);
    if (!warning.empty()) app::printOwnLine("zarve: " + warning);
    config.environment = pc::defaultEnvironment(config.cardMemoryKb);
    pc::RealtimeMachine machine(config);
    // A console nobody reads any more (a pipe into `head`, a terminal that
    // hung up) costs the show nothing: the window plays on.
    app::echoConsoleToStdout(machine);

    app::SdlDisplay display;
    bool windowed = display.open();
    WindowSink sink(display, machine.keyboard());
    if (windowed) machine.setFrameSink(&sink);
    // Attach before the clock starts: its interrupts reach the BIOS handler,
    // which finds the machine through host/.
    host::attachMachine(&machine);
    app::AudioClock audio(machine);
    {
        // The audio device's and the clock's threads leave the signals to
        // the show's own thread.
        app::InterruptBlock block;
        if (audio.open()) {
            machine.setHeardClock([&audio](uint64_t& clocks) { return audio.heardClocks(clocks); });
        } else {
            machine.startTimerThread();
        }
    }

    // A closed window, a lost display or a stopping signal reads as Esc
    // held, so the show shuts down normally and prints its credits. A lost
    // sound device leaves the clock running on SDL's pace: the show goes on
    // silent.
    bool displayLost = false, soundLost = false, consoleLost = false;
    machine.setKeyboardPoll([&](pc::Keyboard& keys) {
        if (display.displayLost() && !displayLost) {
            displayLost = true;
            app::printOwnLine("zarve: lost the connection to the display; ending the show");
        }
        if (audio.deviceLost() && !soundLost) {
            soundLost = true;
            app::printOwnLine("zarve: lost the sound device; going on without sound");
        }
        // Said once; after a hang-up the failed write is the signal's doing,
        // which the last line tells.
        const int consoleError = console.outputError();
        if (consoleError != 0 && !consoleLost && !app::interruptRequested()) {
            consoleLost = true;
            app::printOwnLine(std::string("zarve: cannot write standard output: ") + std::strerror(consoleError) +
                              "; going on without the console");
        }
        if (app::interruptRequested() || display.quitRequested()) keys.hold(0x01);
    });

    // The show's thread draws and presents the frames: ahead of ordinary work
    // where the system allows it, so that a loaded machine shows them in time.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    runSubsystemStartup();
    app::ShowExplorer explorer(machine, audio.isOpen() ? &audio : nullptr, windowed ? &display : nullptr, &sink,
                               [&display] { return app::interruptRequested() || display.quitRequested(); });
    int status = explorer.run();
    machine.presentWaitingFrames();
    if (app::statsFromEnvironment()) printStats(machine, audio, windowed);
    // Stop the clock before detaching: its interrupts still reach the BIOS handler.
    machine.setHeardClock({});
    audio.close();
    machine.stopTimerThread();
    host::attachMachine(nullptr);
    display.close();
    // On a lost display SDL's own clean-up would wait for X events that
    // never come: the process ends without it.
    if (!display.displayLost()) SDL_Quit();
    // The reader gets a while to take what is still waiting; a console
    // that failed or is not read by then says so and the status tells.
    bool consoleKept = console.waitUntilWritten(std::chrono::steady_clock::now() + ConsoleExitWait);
    const int consoleError = console.outputError();
    const bool signalledFromOutside = app::interruptRequested() && app::interruptingSignal != SIGINT;
    if (consoleError != 0) {
        consoleKept = false;
        if (!consoleLost && !signalledFromOutside)
            app::printOwnLine(std::string("zarve: cannot write standard output: ") + std::strerror(consoleError));
    } else if (!consoleKept) {
        const size_t unwritten = console.outputUnwritten();
        if (unwritten > 0)
            app::printOwnLine("zarve: cannot write standard output: its reader stopped reading; " +
                              std::to_string(unwritten) + " bytes not written");
        else
            consoleKept = true;  // only standard error is stuck
    }
    // Ctrl-C is the user's way to end the show, like Esc; a signal from
    // outside (kill, a terminal that hung up) says in the status that the
    // show was ended so.
    int exitStatus = (displayLost || !consoleKept) && status == 0 ? 1 : status;
    if (signalledFromOutside) {
        app::printOwnLine(std::string("zarve: interrupted by ") + app::interruptName());
        exitStatus = app::interruptExitStatus();
    }
    // The last lines, if standard error is read at all.
    console.waitUntilWritten(std::chrono::steady_clock::now() + LastLinesWait);
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (!app::openClosedStandardDescriptors()) {
        std::fprintf(stderr, "zarve: a standard descriptor is closed and /dev/null cannot be opened\n");
        return 1;
    }
    // SIGINT, SIGTERM and SIGHUP end the show through its shut-down (each is
    // noted and read as Esc held); a reader of the console that has gone
    // fails the write instead of ending the program; a crash says so.
    app::catchInterrupts(app::BlockedCalls::Restart);
    app::installCrashCleanup("zarve");
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (help || (argc == 2 && std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(help ? Usage : (app::versionLine("zarve") + "\n").c_str(), stdout);
        std::string error;
        if (!app::flushStandardStreams(error)) {
            std::fprintf(stderr, "zarve: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc > 1) {
        // Anything else is refused before a window opens or a note plays.
        std::fprintf(stderr, "zarve: '%s' is not an option; usage: zarve [--help | --version]\n", argv[1]);
        return 2;
    }
    // The console and the program's own lines go out through a writer of
    // their own: a reader that stops reading never holds up the show.
    app::ConsoleWriter console;
    app::sendConsoleTextTo([&console](int fd, std::string_view text) { console.write(fd, text); });
    const int status = playShow(console);
    app::sendConsoleTextTo({});
    return status;
}
