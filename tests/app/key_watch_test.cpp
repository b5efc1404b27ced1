// The key watch on a terminal of its own (a pseudo-terminal): a child
// process makes it its controlling terminal, watches it as zarve-xm play
// does, and is stopped each way a user or the system stops a play. Every way
// must end with the terminal's settings as they were, and the exit status
// must say a hang-up or a quit.
#include "app/terminal/key_watch.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum class Stop { Hangup, Quit, CtrlBackslash, Interrupt, Terminate, Escape };

struct Case {
    const char* name;
    Stop stop;
    int status;  // the child's exit status
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The child: its own session on the terminal, the watch, a line on `ready`
// once the terminal is raw, then a wait for the stop.
[[noreturn]] void watchInChild(int slave, int ready) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    int status = 90;
    {
        app::KeyWatch keys(slave);
        if (keys.watching() && write(ready, "r", 1) == 1) {
            for (int i = 0; i < 500 && !app::keyWatchStop.load(); ++i) std::this_thread::sleep_for(10ms);
            status = app::keyWatchStop.load() ? app::KeyWatch::exitStatus() : 91;
        }
    }
    _exit(status);
}

TEST(KeyWatch, EveryWayOfStoppingLeavesTheTerminalAsItWas) {
    const Case cases[] = {
        {"SIGHUP", Stop::Hangup, 129},  {"SIGQUIT", Stop::Quit, 131},    {"Ctrl-\\", Stop::CtrlBackslash, 131},
        {"SIGINT", Stop::Interrupt, 0}, {"SIGTERM", Stop::Terminate, 0}, {"Esc", Stop::Escape, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1, slave = -1, pipes[2];
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(pipe(pipes), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(master);
            close(pipes[0]);
            watchInChild(slave, pipes[1]);
        }
        close(pipes[1]);
        pollfd ready{pipes[0], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the watch did not start";
        termios during{};
        tcgetattr(slave, &during);
        EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo still on while watching";
        switch (c.stop) {
        case Stop::Hangup: kill(child, SIGHUP); break;
        case Stop::Quit: kill(child, SIGQUIT); break;
        case Stop::Interrupt: kill(child, SIGINT); break;
        case Stop::Terminate: kill(child, SIGTERM); break;
        case Stop::CtrlBackslash: ASSERT_EQ(write(master, "\x1c", 1), 1); break;
        case Stop::Escape: ASSERT_EQ(write(master, "\x1b", 1), 1); break;
        }
        int wstatus = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && (done = waitpid(child, &wstatus, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &wstatus, 0);
            ADD_FAILURE() << "the child did not end";
        }
        EXPECT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
        if (WIFEXITED(wstatus)) {
            EXPECT_EQ(WEXITSTATUS(wstatus), c.status);
        }
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(sameSettings(before, after)) << "terminal settings changed";
        close(pipes[0]);
        close(master);
        close(slave);
    }
}

}  // namespace
