/*
 * Runs a capture up to tick 560 with a trace path set, then reads back the tab-separated trace
 * that the run leaves on disk. The fixture owns a temporary folder and wraps the two capture
 * calls, and each test picks the trace path. One test checks the columns, the row order and the
 * final piece positions, then compares a second run line by line; the other checks the error for a
 * path that cannot be opened.
 */
#include "app/capture/capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An empty field between tabs is kept, but one after a trailing tab is dropped, so a row with an
// empty last column fails the size check.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

class StateTraceTest : public ::testing::Test {
protected:
    bool capture(const std::string& tracePath, std::string& error) {
        app::CaptureOptions options;
        options.untilTick = 560;
        options.cardMemoryKb = 0;
        options.tracePath = tracePath;
        if (!app::resolveCaptureOptions(options, error)) return false;
        int status = -1;
        return app::runCapture(options, status, error);
    }

    TempFolder folder{"trace"};
    // Must stay below folder, since members are initialised in declaration order.
    const fs::path dir = folder.path();
};

TEST_F(StateTraceTest, OneLinePerFrameWithEveryColumn) {
    std::string error;
    std::string path = (dir / "a.tsv").string();
    ASSERT_TRUE(capture(path, error)) << error;

    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::vector<std::string> header = splitTabs(line);
    ASSERT_EQ(header.size(), 6u + 16 + 3 * 32);
    EXPECT_EQ(header[1], "clock");
    EXPECT_EQ(header.back(), "z32");

    // Frame numbers must rise strictly from at least 1, while the clock may start at 0 and repeat
    // between rows.
    long previousFrame = 0, previousClock = -1;
    int lines = 0;
    std::vector<std::string> last;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = splitTabs(line);
        ASSERT_EQ(fields.size(), header.size()) << line;
        long frame = std::stol(fields[0]);
        long clock = std::stol(fields[1]);
        EXPECT_GT(frame, previousFrame);
        EXPECT_GE(clock, previousClock);
        previousFrame = frame;
        previousClock = clock;
        ++lines;
        last = fields;
    }
    // The show ran until tick 560 at one frame per tick.
    EXPECT_GE(lines, 550);
    EXPECT_GE(previousClock, 559);

    // By then every piece has dropped onto the centre of a cell.
    ASSERT_EQ(last.size(), header.size());
    for (int piece = 1; piece <= 32; ++piece) {
        // Piece 1 starts at column 22 and piece 32 at 115, so its z is column 117, the last of
        // 118.
        size_t column = 6 + 16 + 3 * (piece - 1);
        double x = std::stod(last[column]), y = std::stod(last[column + 1]), z = std::stod(last[column + 2]);
        EXPECT_EQ(z, 0) << "piece " << piece;
        // Centres lie at -1050, -750 and so on in steps of 300; x = -750 gives 300, remainder 0.
        EXPECT_EQ(std::fmod(x + 1050, 300), 0) << "piece " << piece;
        EXPECT_EQ(std::fmod(y + 1050, 300), 0) << "piece " << piece;
    }

    // A second run in the same process starts from the same state.
    std::string again = (dir / "b.tsv").string();
    ASSERT_TRUE(capture(again, error)) << error;
    std::ifstream a(path), b(again);
    std::string lineA, lineB;
    for (int n = 0; std::getline(a, lineA); ++n) {
        ASSERT_TRUE(std::getline(b, lineB)) << "second trace ends at line " << n;
        ASSERT_EQ(lineA, lineB) << "first difference at line " << n;
    }
    EXPECT_FALSE(std::getline(b, lineB));
}

TEST_F(StateTraceTest, UnwritablePathIsAOneLineError) {
    std::string error;
    EXPECT_FALSE(capture((dir / "missing" / "trace.tsv").string(), error));
    EXPECT_NE(error.find("trace.tsv"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
