// Esc and the stopping signals while something plays in real time. On a
// terminal the input is set to deliver each key at once without echo, and a
// thread watches it for Esc; the terminal is put back as it was when the
// watch ends. SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT
// (Ctrl-\) only ask the play to stop, so that every way out passes the
// restore: left to their default, the last two would end the program with
// the terminal still without echo.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

#include <termios.h>

namespace app {

// Set by Esc or one of the signals; what the player polls.
extern std::atomic<bool> keyWatchStop;
// The signal that asked to stop, or 0 (Esc, or nothing yet).
extern volatile std::sig_atomic_t keyWatchSignal;

class KeyWatch {
public:
    // Watches `fd` when it is a terminal; catches the signals in any case.
    explicit KeyWatch(int fd);
    ~KeyWatch();  // the terminal as it was, the signals to their defaults
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // A terminal is watched: Esc stops.
    bool watching() const { return watching_; }
    // 128 + the signal for SIGHUP and SIGQUIT, which end a program; 0 for
    // Esc, SIGINT and SIGTERM, the ways a user stops the play.
    static int exitStatus();

private:
    void watch();
    int fd_;
    termios saved_{};
    bool restore_ = false;
    bool watching_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace app
