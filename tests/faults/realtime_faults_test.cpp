// The window program end to end, on the real-time machine: it is started on
// a terminal of its own (a pseudo-terminal), left to run into the show, and
// then stopped the ways a user stops it: SIGINT (Ctrl-C), SIGTERM, or the
// window's close button. Without an audio device, without a display and
// with broken sound settings it must still run. Every way out is the normal
// shut-down: exit status 0, the credits after the banner, the terminal's
// settings as they were. Only the program is signalled, never its group.
//
// The cases with a real window run only under Xvfb (ZARVE_TEST_DISPLAY=x11,
// see faults.cmake); the others use SDL's dummy drivers or none at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

#include "tests/faults/window_close.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string FailureLine = "DEV_INIT: Device - ULTRASOUND DETECTION FAILED!";
const std::string Banner = "\xFA \xFA Z \xFA A \xFA R \xFA V \xFA E \xFA \xFA";
const std::string Credits = "  QUORVANTELLE.64k.BROSKEL2k\nKoLVE & Velskar5 & tiru in coop\n";

enum class Stop { Interrupt, Terminate, CloseWindow };

struct ProgramRun {
    int status = -1;      // exit status, or -1 when it did not exit by itself
    int signal = 0;       // the signal that ended it, if any
    std::string console;  // what the terminal received, carriage returns dropped
    bool terminalKept = false;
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
    // nullopt removes the variable), waits until the show is running, stops
    // it with `stop` and collects what it did.
    ProgramRun runAndStop(const std::map<std::string, std::optional<std::string>>& set, Stop stop) {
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

        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return run;
        }
        termios before{};
        tcgetattr(slave, &before);
        fs::path errPath = fs::temp_directory_path() / ("zarve-faults-" + std::to_string(getpid()) + ".err");
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, 0);
        posix_spawn_file_actions_adddup2(&actions, slave, 1);
        posix_spawn_file_actions_adddup2(&actions, err, 2);
        posix_spawn_file_actions_addclose(&actions, master);
        std::string path = program();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(err);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(spawned);
            ::close(master);
            ::close(slave);
            return run;
        }

        // The show runs once the samples are uploaded: the marks are on the
        // terminal. Give it half a second of frames, then stop it.
        std::string raw;
        auto readSome = [&](std::chrono::milliseconds wait) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, int(wait.count())) > 0 && (fd.revents & POLLIN)) {
                char buffer[4096];
                ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) raw.append(buffer, size_t(n));
            }
        };
        auto deadline = Clock::now() + 20s;
        while (raw.find('\xFE') == std::string::npos && Clock::now() < deadline) readSome(100ms);
        auto running = Clock::now() + 500ms;
        while (Clock::now() < running) readSome(50ms);

        bool stopped = false;
        if (stop == Stop::CloseWindow) {
            stopped = closeWindowTitled("ZARVE");
            EXPECT_TRUE(stopped) << "no window titled ZARVE";
        }
        if (!stopped) ::kill(pid, stop == Stop::Terminate ? SIGTERM : SIGINT);

        int wstatus = 0;
        deadline = Clock::now() + 15s;
        pid_t done = 0;
        while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < deadline) readSome(50ms);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "zarve did not end within 15 s of being stopped";
        }
        for (int i = 0; i < 5; ++i) readSome(20ms);
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
        termios after{};
        tcgetattr(slave, &after);
        run.terminalKept = sameSettings(before, after);
        ::close(master);
        ::close(slave);
        for (char c : raw)
            if (c != '\r') run.console += c;
        std::error_code ignored;
        std::ifstream errors(errPath);
        run.stderrText.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        fs::remove(errPath, ignored);
        return run;
    }

    // The console of a show that ran and shut down normally.
    static void expectNormalShutDown(const ProgramRun& run, bool failureLine) {
        EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
        EXPECT_EQ(run.status, 0);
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
    expectNormalShutDown(run, GetParam().failureLine);
    for (const std::string& warning : GetParam().warnings)
        EXPECT_NE(run.stderrText.find(warning), std::string::npos) << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Faults, HeadlessFaultsTest, ::testing::ValuesIn(HeadlessCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RealtimeFaultsTest, WindowClosedOrSignalledMidShowShutsDownNormally) {
    if (!underX11()) GTEST_SKIP() << "needs an X server: run under scripts/with-xvfb with ZARVE_TEST_DISPLAY=x11";
    const Env x11 = {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"ULTRASND", std::nullopt}};
    for (Stop stop : {Stop::CloseWindow, Stop::Interrupt, Stop::Terminate}) {
        SCOPED_TRACE(stop == Stop::CloseWindow ? "window closed" : stop == Stop::Interrupt ? "SIGINT" : "SIGTERM");
        expectNormalShutDown(runAndStop(x11, stop), false);
    }
}

}  // namespace
