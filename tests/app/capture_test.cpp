#include "app/common/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/program_flow.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zarve-capture-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    app::CaptureOptions shortRun(const std::string& name) {
        app::CaptureOptions options;
        options.untilTick = 300;
        options.stillsText = "0,100,299";
        options.stillDir = (dir / name).string();
        options.consolePath = (dir / (name + ".console")).string();
        options.wavPath = (dir / (name + ".wav")).string();
        options.ultrasnd = "220,1,1,5,5";
        std::string error;
        EXPECT_TRUE(app::resolveCaptureOptions(options, error)) << error;
        return options;
    }

    fs::path dir;
};

TEST_F(CaptureTest, ShortRunWritesStillsAndTheExactConsoleBytes) {
    app::CaptureOptions options = shortRun("a");
    int status = -1;
    std::string error;
    ASSERT_TRUE(app::runCapture(options, status, error)) << error;
    EXPECT_EQ(status, 0);
    for (const char* still : {"tick-0000.png", "tick-0100.png", "tick-0299.png"})
        EXPECT_TRUE(fs::exists(dir / "a" / still)) << still;

    std::string console = readFile(options.consolePath);
    std::string head = std::string(BannerText) + "\r\n";
    std::string tail = std::string(CreditLine1) + "\r\n" + std::string(CreditLine2) + "\r\n";
    ASSERT_TRUE(console.starts_with(head)) << console;
    ASSERT_TRUE(console.ends_with(tail)) << console;
    // Between them only the progress marks of the uploaded samples.
    std::string middle = console.substr(head.size(), console.size() - head.size() - tail.size());
    EXPECT_EQ(middle.find_first_not_of('\xFE'), std::string::npos);
}

TEST_F(CaptureTest, SameOptionsGiveIdenticalFiles) {
    app::CaptureOptions a = shortRun("a"), b = shortRun("b");
    int status;
    std::string error;
    ASSERT_TRUE(app::runCapture(a, status, error)) << error;
    ASSERT_TRUE(app::runCapture(b, status, error)) << error;
    EXPECT_EQ(readFile(a.wavPath), readFile(b.wavPath));
    EXPECT_GT(readFile(a.wavPath).size(), 44u);
    for (const char* still : {"tick-0000.png", "tick-0100.png", "tick-0299.png"})
        EXPECT_EQ(readFile(dir / "a" / still), readFile(dir / "b" / still)) << still;
}

TEST_F(CaptureTest, OptionTextsAreCheckedWithOneLineErrors) {
    struct Case {
        const char* stills;
        const char* stillDir;
        const char* time;
        const char* size;
    };
    const Case bad[] = {
        {"1,x", "d", "", ""}, {"5", "", "", ""}, {"", "", "24:00:00", ""}, {"", "", "12:00", ""}, {"", "", "1:2:3", ""}, {"", "", "+1:-0:05", ""},
        {"", "", "", "640x401"}, {"", "", "", "x400"}, {"", "", "", "8x8"},
    };
    for (const Case& c : bad) {
        app::CaptureOptions options;
        options.stillsText = c.stills;
        options.stillDir = c.stillDir;
        options.timeOfDayText = c.time;
        options.sizeText = c.size;
        std::string error;
        EXPECT_FALSE(app::resolveCaptureOptions(options, error)) << c.stills << c.time << c.size;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    app::CaptureOptions options;
    options.stillsText = "300,0,300";
    options.stillDir = "d";
    options.timeOfDayText = "23:59:58";
    options.aspect = "square";
    std::string error;
    ASSERT_TRUE(app::resolveCaptureOptions(options, error)) << error;
    EXPECT_EQ(options.stills, (std::vector<int32_t>{0, 300}));
    EXPECT_EQ(options.videoWidth, 1280);
    EXPECT_EQ(options.hours, 23);
}

TEST_F(CaptureTest, ProgramExitsTwoOnABadOptionAndZeroOnHelp) {
    std::string program = std::string(ZARVE_BINARY_DIR) + "/zarve-capture";
    ASSERT_TRUE(fs::exists(program));
    auto run = [&](const std::string& args) {
        int raw = std::system((program + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run("--no-such-option"), 2);
    EXPECT_EQ(run("--card-memory 300"), 2);
    EXPECT_EQ(run("--help"), 0);
}

}  // namespace
