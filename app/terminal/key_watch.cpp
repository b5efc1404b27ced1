/*
 * Turns Esc and the stopping signals into one flag, keyWatchStop, which ends the watching thread
 * as well as the play. A KeyWatch resets the shared flag and signal when it is built, so only one
 * should live at a time.
 */
#include "app/terminal/key_watch.h"

#include <poll.h>
#include <unistd.h>

#include <initializer_list>

#include "app/terminal/interruption.h"

namespace app {

std::atomic<bool> keyWatchStop{false};
volatile std::sig_atomic_t keyWatchSignal = 0;

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void noteStop(int signal) {
    if (keyWatchSignal == 0) keyWatchSignal = signal;
    keyWatchStop.store(true);
}

}  // namespace

KeyWatch::KeyWatch(int fd) : fd_(fd) {
    keyWatchStop.store(false);
    keyWatchSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // Installed before the terminal changes, so a signal in between cannot end the program with
    // echo off; the destructor keeps the reverse order.
    for (int signal : StopSignals) sigaction(signal, &action, nullptr);
    if (isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        restore_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
        watching_ = true;
        thread_ = startHelperThread([this] { watch(); });
    }
}

KeyWatch::~KeyWatch() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    if (restore_) tcsetattr(fd_, TCSANOW, &saved_);
    for (int signal : StopSignals) std::signal(signal, SIG_DFL);
}

int KeyWatch::exitStatus() {
    const int signal = keyWatchSignal;
    return signal == SIGHUP || signal == SIGQUIT ? 128 + signal : 0;
}

void KeyWatch::watch() {
    while (!done_.load() && !keyWatchStop.load()) {
        pollfd input{fd_, POLLIN, 0};
        // The 50 ms limit bounds how long the destructor's join waits for done_ to be noticed.
        if (poll(&input, 1, 50) <= 0) continue;
        char key = 0;
        const ssize_t count = read(fd_, &key, 1);
        if (count == 1 && key == 0x1B) keyWatchStop.store(true);
        // The terminal hung up: nothing more will come from it.
        if (count == 0 || (input.revents & (POLLHUP | POLLERR))) return;
    }
}

}  // namespace app
