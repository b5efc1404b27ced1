/*
 * Checks that a helper thread runs with SIGINT, SIGTERM and SIGHUP blocked while the thread that
 * starts it keeps them open, and that an inner block's end does not lift an outer one. The probe
 * reads the mask of the thread it runs on, so the helper must call it itself and hand the result
 * back through a captured variable, read after the join.
 */
#include "app/terminal/interruption.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

namespace {

// Which of the interrupting signals the calling thread has blocked.
struct Blocked {
    bool interrupt = false, terminate = false, hangUp = false;
};
Blocked blockedHere() {
    sigset_t mask;
    // With a null new set the call just reads the mask, whatever its first argument.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return {sigismember(&mask, SIGINT) == 1, sigismember(&mask, SIGTERM) == 1, sigismember(&mask, SIGHUP) == 1};
}

TEST(InterruptBlock, HelperThreadsNeverTakeTheSignalsAndTheStarterKeepsItsMask) {
    const Blocked before = blockedHere();
    ASSERT_FALSE(before.interrupt || before.terminate || before.hangUp) << "the test runs with the signals open";
    Blocked inHelper;
    std::thread helper = app::startHelperThread([&inHelper] { inHelper = blockedHere(); });
    helper.join();
    EXPECT_TRUE(inHelper.interrupt && inHelper.terminate && inHelper.hangUp);
    const Blocked after = blockedHere();
    EXPECT_FALSE(after.interrupt || after.terminate || after.hangUp);

    // A block nested in one already there leaves it as it was.
    {
        app::InterruptBlock outer;
        { app::InterruptBlock inner; }
        const Blocked held = blockedHere();
        EXPECT_TRUE(held.interrupt && held.terminate && held.hangUp);
    }
    const Blocked released = blockedHere();
    EXPECT_FALSE(released.interrupt || released.terminate || released.hangUp);
}

}  // namespace
