/*
 * Runs the show on the offline machine and checks how it ends: by its own clock or by Esc from a
 * scripted keyboard. A test that needs keys installs a poll callback first, then run() does the
 * start-up and the show on the same thread of control, and the console bytes and machine state are
 * compared afterwards. The callback's poll count serves as the time base, so a key lands on an
 * exact poll.
 */
#include "demo/program_flow.h"

#include <algorithm>
#include <string>

#include "tests/support/offline_fixture.h"

namespace {

class ProgramFlowTest : public OfflineFixture {
protected:
    std::string console() const {
        const auto& bytes = machine->consoleBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    int run() {
        runSubsystemStartup();
        return runShow();
    }
};

TEST_F(ProgramFlowTest, BannerAndCreditsAreTheExactBytes) {
    // The space after each \xFA also ends the hex escape, which would otherwise swallow a
    // following A or E. Thirteen symbols and twelve spaces give the 25 bytes.
    const std::string banner = "\xFA \xFA Z \xFA A \xFA R \xFA V \xFA E \xFA \xFA";
    EXPECT_EQ(std::string(BannerText), banner);
    EXPECT_EQ(BannerText.size(), 25u);
    EXPECT_EQ(CreditLine1.size(), 28u);
    EXPECT_EQ(CreditLine2.size(), 31u);
}

TEST_F(ProgramFlowTest, WholeTimelineRunsToTheEndAndTakesEverythingDown) {
    // Read before the show starts, so the handler found at the end can be compared with the one
    // that was there first.
    host::InterruptVector bios = host::getInterruptVector(8);
    EXPECT_EQ(run(), 0);
    EXPECT_GE(readDemoClock(), ShowEndTick);
    // The clock may pass the end tick by at most two.
    EXPECT_LT(readDemoClock(), ShowEndTick + 3);
    std::string text = console();
    EXPECT_TRUE(text.starts_with(std::string(BannerText) + "\r\n"));
    EXPECT_TRUE(text.ends_with(std::string(CreditLine1) + "\r\n" + std::string(CreditLine2) + "\r\n"));
    EXPECT_FALSE(machine->graphicsMode());
    EXPECT_EQ(host::getInterruptVector(8).handler, bios.handler);
    EXPECT_TRUE(machine->locks().empty());
    // 65536 is the timer chip's full count, the BIOS default rate.
    EXPECT_EQ(machine->pit().reload, 65536u);
    EXPECT_FALSE(timerService.installed);
}

TEST_F(ProgramFlowTest, HeldEscapeEndsTheShowAfterThatFrame) {
    int polls = 0;
    machine->setKeyboardPoll([&](pc::Keyboard& keyboard) {
        // Esc is pressed once and never released; a count still at 30 proves no further poll
        // followed.
        if (++polls == 30) keyboard.press(0x01, 0x1B);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(polls, 30);
    EXPECT_TRUE(console().ends_with(std::string(CreditLine2) + "\r\n"));
}

TEST_F(ProgramFlowTest, TapShorterThanAPollStillEndsTheShowAtThatPoll) {
    int polls = 0;
    machine->setKeyboardPoll([&](pc::Keyboard& keyboard) {
        if (++polls == 10) {
            keyboard.press(0x01, 0x1B);
            keyboard.release(0x01);  // released before the poll reads the port
        }
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(polls, 10);
    EXPECT_TRUE(console().ends_with(std::string(CreditLine2) + "\r\n"));
}

TEST_F(ProgramFlowTest, OtherKeysDoNotStopTheShowNorPileUp) {
    int polls = 0;
    machine->setKeyboardPoll([&](pc::Keyboard& keyboard) {
        ++polls;
        // 'a' held and repeating for the rest of the show, let go now and then.
        if (polls > 10 && polls % 2 == 0) keyboard.press(0x1E, 'a');
        if (polls % 14 == 0) keyboard.release(0x1E);
        // Checked after this poll's own press, so a single leftover key from an earlier poll would
        // make it two.
        EXPECT_LE(keyboard.typeAhead.size(), 1u);  // the buffer is emptied every frame
        if (polls == 400) keyboard.press(0x01, 0x1B);
    });
    EXPECT_EQ(run(), 0);
    // The codes sent before Esc are read first, one a poll.
    EXPECT_GE(polls, 400);
    // Leaves up to 19 polls after the press for the codes queued ahead of Esc.
    EXPECT_LT(polls, 400 + 20);
}
}  // namespace
