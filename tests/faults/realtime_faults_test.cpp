// The window program end to end, on the real-time machine: it is started on
// a terminal of its own (a pseudo-terminal), left to run into the show, and
// then stopped the ways a user or the system stops it: SIGINT (Ctrl-C),
// SIGTERM, SIGHUP (also the terminal itself hanging up), or the window's
// close button. Without an audio device, without a display and with broken
// sound settings it must still run. Every way out is the normal shut-down:
// the credits after the banner, the terminal's settings as they were, exit
// status 0 for the user's ways and 128 + the signal, with one line, for a
// signal from outside. A crash says so in one line and keeps its signal; a
// console nobody reads any more does not end the show. Only the program is
// signalled, never its group.
//
// The cases with a real window run only under Xvfb (ZARVE_TEST_DISPLAY=x11,
// see faults.cmake); the others use SDL's dummy drivers or none at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/files/crash_cleanup.h"
#include "tests/faults/window_close.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string FailureLine = "DEV_INIT: Device - ULTRASOUND DETECTION FAILED!";
const std::string Banner = "\xFA \xFA Z \xFA A \xFA R \xFA V \xFA E \xFA \xFA";
const std::string Credits = "  QUORVANTELLE.64k.BROSKEL2k\nKoLVE & Velskar5 & tiru in coop\n";

// HangUp signals the program; CloseTerminal closes the terminal it has as
// its controlling one, whose hang-up the system turns into SIGHUP.
enum class Stop { Interrupt, Terminate, HangUp, CloseTerminal, CloseWindow, Abort, Segfault, BusError };

// Where the console goes: a terminal, the same terminal with standard error
// on it too, the controlling terminal of a session of its own, a pipe whose reader leaves after the first bytes (`| head`),
// or a console held from the start whose reader is there but does not read:
// a terminal paused as by Ctrl-S, or a pipe already full.
enum class Console { Terminal, TerminalWithErrors, ControllingTerminal, PipeClosedEarly, PausedTerminal, FullPipe };

// How long a held console stays held.
constexpr auto HeldFor = 3s;

const char* stopName(Stop stop) {
    switch (stop) {
    case Stop::Interrupt: return "SIGINT";
    case Stop::Terminate: return "SIGTERM";
    case Stop::HangUp: return "SIGHUP";
    case Stop::CloseTerminal: return "terminal closed";
    case Stop::CloseWindow: return "window closed";
    case Stop::Abort: return "SIGABRT";
    case Stop::Segfault: return "SIGSEGV";
    case Stop::BusError: return "SIGBUS";
    }
    return "?";
}

// The signal sent, or the one the system sends for it.
int signalOf(Stop stop) {
    switch (stop) {
    case Stop::Terminate: return SIGTERM;
    case Stop::HangUp:
    case Stop::CloseTerminal: return SIGHUP;
    case Stop::Abort: return SIGABRT;
    case Stop::Segfault: return SIGSEGV;
    case Stop::BusError: return SIGBUS;
    default: return SIGINT;
    }
}

// Core dumps of the crash cases stay unwritten while it lives.
class NoCoreDumps {
public:
    NoCoreDumps() {
        getrlimit(RLIMIT_CORE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreDumps() { setrlimit(RLIMIT_CORE, &saved_); }

private:
    rlimit saved_{};
};

struct ProgramRun {
    int status = -1;      // exit status, or -1 when it did not exit by itself
    int signal = 0;       // the signal that ended it, if any
    std::string console;  // what the terminal received, carriage returns dropped
    bool terminalKept = false;
    bool runningWhenStopped = false;  // it had not ended by itself
    std::string stderrText;
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class RealtimeFaultsTest : public ::testing::Test {
protected:
    static std::string program() { return std::string(ZARVE_BINARY_DIR) + "/zarve"; }

    // Starts zarve with the environment changed by `set` (a value of
    // nullopt removes the variable) and its console on `console`, waits
    // until the show is running, stops it with `stop` and collects what it
    // did. A held console is held for HeldFor, then read again when
    // `resume` says so (the show is stopped once its marks have come), or
    // else the show is stopped with its console still held.
    ProgramRun runAndStop(const std::map<std::string, std::optional<std::string>>& set, Stop stop,
                          Console console = Console::Terminal, bool resume = false) {
        ProgramRun run;
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env["ZARVE_CONSOLE"] = "raw";
        // SDL and the X11 client libraries keep allocations to the end.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        for (const auto& [name, value] : set) {
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        std::vector<std::string> entries;
        for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        // `master` is the side the test reads; `slave` the program's.
        int master = -1, slave = -1;
        const bool onPipe = console == Console::PipeClosedEarly || console == Console::FullPipe;
        const bool held = console == Console::PausedTerminal || console == Console::FullPipe;
        std::string filler;  // what fills the full pipe before the program writes
        if (onPipe) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "pipe: " << std::strerror(errno);
                return run;
            }
            master = ends[0];
            slave = ends[1];
        } else if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return run;
        }
        if (console == Console::FullPipe) {
            // Filled without blocking, then blocking again for the program.
            fcntl(slave, F_SETFL, O_NONBLOCK);
            const std::string block(4096, 'x');
            for (ssize_t n; (n = ::write(slave, block.data(), block.size())) > 0;) filler.append(block, 0, size_t(n));
            fcntl(slave, F_SETFL, 0);
        }
        if (console == Console::PausedTerminal) tcflow(slave, TCOOFF);
        termios before{};
        if (!onPipe) tcgetattr(slave, &before);
        fs::path errPath = fs::temp_directory_path() / ("zarve-faults-" + std::to_string(getpid()) + ".err");
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        std::string slaveName = onPipe ? "" : ptsname(master);
        if (console == Console::ControllingTerminal) {
            // A session leader that opens a terminal makes it its controlling one.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            posix_spawn_file_actions_addopen(&actions, 0, slaveName.c_str(), O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, 0, 1);
        } else if (onPipe) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, slave, 1);
        } else {
            posix_spawn_file_actions_adddup2(&actions, slave, 0);
            posix_spawn_file_actions_adddup2(&actions, slave, 1);
        }
        posix_spawn_file_actions_adddup2(&actions, console == Console::TerminalWithErrors ? slave : err, 2);
        posix_spawn_file_actions_addclose(&actions, master);
        std::string path = program();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        int spawned = 0;
        {
            std::optional<NoCoreDumps> noCores;
            if (stop == Stop::Abort || stop == Stop::Segfault || stop == Stop::BusError) noCores.emplace();
            spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(err);
        if (onPipe) {
            // The program holds the only writing end.
            ::close(slave);
            slave = -1;
        }
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(spawned);
            ::close(master);
            if (slave >= 0) ::close(slave);
            return run;
        }

        // The show runs once the samples are uploaded: the marks are on the
        // terminal. Give it half a second of frames, then stop it. A reader
        // that leaves does so at the first bytes, and the show goes on
        // writing its marks into the closed pipe.
        std::string raw;
        // A console held to the end is not read until the program has ended.
        bool reading = !held || resume;
        auto readSome = [&](std::chrono::milliseconds wait) {
            if (master < 0 || !reading) {
                std::this_thread::sleep_for(wait);
                return;
            }
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, int(wait.count())) > 0 && (fd.revents & POLLIN)) {
                char buffer[4096];
                ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) raw.append(buffer, size_t(n));
            }
        };
        auto deadline = Clock::now() + 20s;
        if (held) {
            std::this_thread::sleep_for(HeldFor);
            if (resume && console == Console::PausedTerminal) tcflow(slave, TCOON);
        }
        if (!reading) {
            // Stopped with its console still held.
        } else if (console == Console::PipeClosedEarly) {
            while (raw.empty() && Clock::now() < deadline) readSome(100ms);
            ::close(master);
            master = -1;
            // Long enough for the rest of the marks and a second of the show.
            readSome(2000ms);
        } else {
            while (raw.find('\xFE') == std::string::npos && Clock::now() < deadline) readSome(100ms);
        }
        auto running = Clock::now() + 500ms;
        while (Clock::now() < running && reading) readSome(50ms);

        int wstatus = 0;
        run.runningWhenStopped = waitpid(pid, &wstatus, WNOHANG) == 0;
        bool stopped = false;
        if (stop == Stop::CloseWindow) {
            stopped = closeWindowTitled("ZARVE");
            EXPECT_TRUE(stopped) << "no window titled ZARVE";
        }
        if (stop == Stop::CloseTerminal) {
            // The last descriptor of the terminal's side goes: it hangs up.
            ::close(master);
            master = -1;
            ::close(slave);
            slave = -1;
            stopped = true;
        }
        if (!stopped) ::kill(pid, signalOf(stop));

        deadline = Clock::now() + 15s;
        pid_t done = 0;
        while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < deadline) readSome(50ms);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "zarve did not end within 15 s of being stopped";
        }
        reading = true;
        for (int i = 0; i < 5; ++i) readSome(20ms);
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
        run.terminalKept = onPipe;  // a pipe has no settings to change
        if (slave >= 0 && !onPipe) {
            termios after{};
            tcgetattr(slave, &after);
            run.terminalKept = sameSettings(before, after);
        }
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        // A pipe stuck to the end is left with most of its filler unread.
        if (resume && !raw.starts_with(filler)) ADD_FAILURE() << "the pipe's first bytes did not come first";
        for (char c : raw.substr(std::min(filler.size(), raw.size())))
            if (c != '\r') run.console += c;
        std::error_code ignored;
        std::ifstream errors(errPath);
        run.stderrText.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        fs::remove(errPath, ignored);
        return run;
    }

    // The status and the last line of a show stopped by `stop` through its
    // shut-down: the user's ways end it like Esc, a signal from outside
    // says so.
    static void expectEnding(const ProgramRun& run, Stop stop) {
        EXPECT_TRUE(run.runningWhenStopped) << "it ended before it was stopped";
        EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
        if (stop == Stop::Interrupt || stop == Stop::CloseWindow) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.stderrText.find("interrupted"), std::string::npos) << run.stderrText;
        } else {
            EXPECT_EQ(run.status, 128 + signalOf(stop));
            const std::string line =
                std::string("zarve: interrupted by ") + (stop == Stop::Terminate ? "SIGTERM\n" : "SIGHUP\n");
            EXPECT_TRUE(run.stderrText.ends_with(line)) << run.stderrText;
        }
    }

    // The console of a show that ran and shut down normally.
    static void expectNormalShutDown(const ProgramRun& run, bool failureLine, Stop stop) {
        expectEnding(run, stop);
        EXPECT_TRUE(run.terminalKept) << "terminal settings changed";
        std::string head = (failureLine ? FailureLine + "\n" : "") + Banner + "\n";
        ASSERT_TRUE(run.console.starts_with(head)) << run.console;
        ASSERT_TRUE(run.console.ends_with(Credits)) << run.console;
        std::string marks = run.console.substr(head.size(), run.console.size() - head.size() - Credits.size());
        EXPECT_FALSE(marks.empty());
        EXPECT_EQ(marks.find_first_not_of('\xFE'), std::string::npos) << run.console;
    }

    static bool underX11() {
        const char* wanted = std::getenv("ZARVE_TEST_DISPLAY");
        return wanted && std::string(wanted) == "x11" && std::getenv("DISPLAY");
    }
};

using Env = std::map<std::string, std::optional<std::string>>;

struct HeadlessCase {
    const char* name;
    Env env;
    Stop stop;
    bool failureLine;
    std::vector<std::string> warnings = {};  // lines expected on stderr
};

Env dummyDrivers(Env changes) {
    Env env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"ULTRASND", std::nullopt}};
    for (auto& [name, value] : changes) env[name] = value;
    return env;
}

const HeadlessCase HeadlessCases[] = {
    // An audio driver that does not exist: no device opens at all.
    {"NoAudioDevice", dummyDrivers({{"SDL_AUDIODRIVER", "zarve-no-such-driver"}}), Stop::Interrupt, false},
    {"NoDisplay",
     dummyDrivers({{"SDL_VIDEODRIVER", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}),
     Stop::Terminate, false},
    {"UltrasndEmpty", dummyDrivers({{"ULTRASND", ""}}), Stop::Interrupt, true},
    {"UltrasndMalformed", dummyDrivers({{"ULTRASND", "2A0,1,1,5,5"}}), Stop::Terminate, true},
    {"UltrasndPortWithNoCard", dummyDrivers({{"ULTRASND", "300,1,1,5,5"}}), Stop::Interrupt, false},
    {"HungUp", dummyDrivers({}), Stop::HangUp, false},
    {"BadWindowSettings",
     dummyDrivers({{"ZARVE_FPS", "0"}, {"ZARVE_ASPECT", "wide"}}),
     Stop::Terminate,
     false,
     {"zarve: ZARVE_FPS=0 is not a frame rate from 1 to 1000; using 50\n",
      "zarve: ZARVE_ASPECT: 'wide' is neither 4:3 nor square; showing 4:3\n"}},
};

class HeadlessFaultsTest : public RealtimeFaultsTest, public ::testing::WithParamInterface<HeadlessCase> {};

TEST_P(HeadlessFaultsTest, RunsAndShutsDownNormally) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    ProgramRun run = runAndStop(GetParam().env, GetParam().stop);
    expectNormalShutDown(run, GetParam().failureLine, GetParam().stop);
    for (const std::string& warning : GetParam().warnings)
        EXPECT_NE(run.stderrText.find(warning), std::string::npos) << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Faults, HeadlessFaultsTest, ::testing::ValuesIn(HeadlessCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RealtimeFaultsTest, WindowClosedOrSignalledMidShowShutsDownNormally) {
    if (!underX11()) GTEST_SKIP() << "needs an X server: run under scripts/with-xvfb with ZARVE_TEST_DISPLAY=x11";
    const Env x11 = {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"ULTRASND", std::nullopt}};
    for (Stop stop : {Stop::CloseWindow, Stop::Interrupt, Stop::Terminate, Stop::HangUp}) {
        SCOPED_TRACE(stopName(stop));
        expectNormalShutDown(runAndStop(x11, stop), false, stop);
    }
}

// The terminal the show was started from goes away (a closed terminal
// window, a dropped ssh session): the show still ends through its shut-down,
// its credits written into nothing, and exits with SIGHUP's status and one
// line; its failed console writes are the hang-up's doing and go unsaid.
TEST_F(RealtimeFaultsTest, TheTerminalHangingUpEndsTheShowThroughItsShutDown) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    ProgramRun run = runAndStop(dummyDrivers({}), Stop::CloseTerminal, Console::ControllingTerminal);
    expectEnding(run, Stop::CloseTerminal);
    EXPECT_EQ(run.stderrText, "zarve: interrupted by SIGHUP\n");
    EXPECT_TRUE(run.console.starts_with(Banner)) << run.console;
}

// `zarve | head -1`: the reader leaves after the banner. The show goes on in
// its window (still running seconds later, then stopped by Ctrl-C through
// its shut-down), one line says the console was lost, and the status says
// that not everything was written.
TEST_F(RealtimeFaultsTest, AConsoleReaderThatLeavesCostsTheShowNothing) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    ProgramRun run = runAndStop(dummyDrivers({}), Stop::Interrupt, Console::PipeClosedEarly);
    EXPECT_TRUE(run.runningWhenStopped) << "the show ended with its console";
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.stderrText.starts_with("zarve: cannot write standard output: Broken pipe")) << run.stderrText;
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
}

// The worst lateness of a frame against its sound in ZARVE_STATS's line, in
// milliseconds, or a day when the line is missing.
double worstLatenessMs(const std::string& stderrText) {
    const size_t at = stderrText.find("worst ");
    return at == std::string::npos ? 86400e3 : std::strtod(stderrText.c_str() + at + 6, nullptr);
}

// A reader that is there but stops reading: a terminal paused with Ctrl-S,
// or a pipe already full whose reader takes nothing (`zarve | sleep 1000`).
// The show never waits for its console: it plays on, no frame shown late by
// the time the console was held (a show that waited shows one about that
// late). A reader that comes back gets every byte, in order; one still stuck
// when the show ends costs a bounded wait, one line and status 1.
TEST_F(RealtimeFaultsTest, AConsoleReaderThatStopsReadingNeverHoldsUpTheShow) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    const std::string stuckLine = "zarve: cannot write standard output: its reader stopped reading; ";
    for (Console console : {Console::PausedTerminal, Console::FullPipe}) {
        for (bool resume : {true, false}) {
            SCOPED_TRACE(std::string(console == Console::FullPipe ? "full pipe" : "paused terminal") +
                         (resume ? ", read again" : ", stuck to the end"));
            ProgramRun run = runAndStop(dummyDrivers({{"ZARVE_STATS", "1"}}), Stop::Interrupt, console, resume);
            const double halfHeldMs = std::chrono::duration<double, std::milli>(HeldFor).count() / 2;
            EXPECT_LT(worstLatenessMs(run.stderrText), halfHeldMs) << run.stderrText;
            if (resume) {
                expectNormalShutDown(run, false, Stop::Interrupt);
                EXPECT_EQ(run.stderrText.find("cannot write"), std::string::npos) << run.stderrText;
                continue;
            }
            EXPECT_TRUE(run.runningWhenStopped) << "it ended before it was stopped";
            EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
            EXPECT_EQ(run.status, 1);
            const size_t line = run.stderrText.rfind("zarve: cannot write");
            ASSERT_NE(line, std::string::npos) << run.stderrText;
            EXPECT_EQ(run.stderrText.find("zarve: cannot write"), line) << "said twice: " << run.stderrText;
            EXPECT_EQ(run.stderrText.compare(line, stuckLine.size(), stuckLine), 0) << run.stderrText;
            EXPECT_TRUE(run.stderrText.ends_with(" bytes not written\n")) << run.stderrText;
            EXPECT_GT(std::atoi(run.stderrText.c_str() + line + stuckLine.size()), 0) << run.stderrText;
        }
    }
}

// On the terminal the show writes to, a crash line after the sample marks
// starts on a line of its own (the marks end no line).
TEST_F(RealtimeFaultsTest, ACrashLineStartsOnAFreshLineOfTheTerminal) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    ProgramRun run = runAndStop(dummyDrivers({}), Stop::Abort, Console::TerminalWithErrors);
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_TRUE(run.console.ends_with("\xFE\nzarve: aborted; no file was replaced\n")) << run.console;
}

// A crash of the window program (here a signal sent as a fault would raise
// it) says so in one line and still ends by its signal, so its status and
// core dump stay. A sanitizer build keeps its own fault reports.
TEST_F(RealtimeFaultsTest, ACrashSaysSoInOneLineAndKeepsItsSignal) {
    if (underX11()) GTEST_SKIP() << "runs without Xvfb";
    const struct {
        Stop stop;
        const char* line;
        bool fault;
    } cases[] = {
        {Stop::Abort, "zarve: aborted; no file was replaced\n", false},
        {Stop::Segfault, "zarve: segmentation fault; no file was replaced\n", true},
        {Stop::BusError, "zarve: bus error; no file was replaced\n", true},
    };
    for (const auto& crash : cases) {
        if (crash.fault && !app::crashCleanupHandlesFaults()) continue;
        SCOPED_TRACE(stopName(crash.stop));
        ProgramRun run = runAndStop(dummyDrivers({}), crash.stop);
        EXPECT_TRUE(run.runningWhenStopped);
        EXPECT_EQ(run.signal, signalOf(crash.stop));
        EXPECT_EQ(run.stderrText, crash.line);
        EXPECT_TRUE(run.terminalKept) << "terminal settings changed";
    }
}

}  // namespace
