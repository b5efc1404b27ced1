#include "app/terminal/progress_bar.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

TEST(ProgressText, ShowsTickPercentSpeedAndTimeLeft) {
    // 980 of 9800 ticks (19.6 s of show) in 4 s: 4.9x, 36 s to go.
    const std::string line = app::formatProgress(980, 9800, 50, 4.0, 100);
    EXPECT_NE(line.find("tick 980/9800"), std::string::npos) << line;
    EXPECT_NE(line.find("10.0%"), std::string::npos) << line;
    EXPECT_NE(line.find("4.9x real time"), std::string::npos) << line;
    EXPECT_NE(line.find("0:36 left"), std::string::npos) << line;
    EXPECT_NE(line.find("[####------"), std::string::npos) << line;
    EXPECT_LT(line.size(), 100u);
}

TEST(ProgressText, EdgesAndNarrowTerminals) {
    // Nothing done yet: no speed or estimate to divide by zero.
    const std::string start = app::formatProgress(0, 9800, 50, 0.0, 80);
    EXPECT_NE(start.find("0.0%"), std::string::npos) << start;
    EXPECT_EQ(start.find("left"), std::string::npos) << start;
    // Past the end and before the start are clamped.
    EXPECT_NE(app::formatProgress(12000, 9800, 50, 10.0, 80).find("100.0%"), std::string::npos);
    EXPECT_NE(app::formatProgress(-5, 9800, 50, 10.0, 80).find("tick 0/9800"), std::string::npos);
    // Long runs show hours; a zero total does not divide by zero.
    EXPECT_NE(app::formatProgress(1, 9800, 50, 10.0, 120).find("27:13:10 left"), std::string::npos);
    EXPECT_FALSE(app::formatProgress(0, 0, 50, 1.0, 80).empty());
    // The line always fits the terminal, dropping the bar first.
    for (int columns : {20, 40, 60, 80, 200}) {
        const std::string line = app::formatProgress(4321, 9800, 50, 12.5, columns);
        EXPECT_LE(int(line.size()), columns - 1) << columns << ": " << line;
    }
    EXPECT_EQ(app::formatProgress(4321, 9800, 50, 12.5, 40).find('['), std::string::npos);
}

TEST(ProgressBar, SilentWhenNotATerminal) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        app::ProgressBar bar(100, 50, file);
        EXPECT_FALSE(bar.isActive());
        for (int tick = 0; tick <= 100; ++tick) bar.update(tick);
        bar.clear();
    }
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

TEST(ProgressBar, DrawsOnATerminalAndClearsTheLine) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    {
        app::ProgressBar bar(100, 50, terminal);
        EXPECT_TRUE(bar.isActive());
        bar.update(10);
        bar.update(11);   // within a tenth of a second: not drawn
        bar.update(100);  // the end is always drawn
    }
    std::fclose(terminal);
    std::string seen;
    char block[4096];
    pollfd waiting{master, POLLIN, 0};
    while (poll(&waiting, 1, 200) > 0 && (waiting.revents & POLLIN)) {
        const ssize_t count = read(master, block, sizeof block);
        if (count <= 0) break;
        seen.append(block, size_t(count));
    }
    close(master);
    EXPECT_NE(seen.find("tick 10/100"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("tick 11/100"), std::string::npos) << seen;
    EXPECT_NE(seen.find("tick 100/100"), std::string::npos) << seen;
    // Ends by erasing its line, leaving the cursor at the start of it.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");
}

}  // namespace
