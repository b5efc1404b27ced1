#include "app/capture/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The WAV and the MP4's sound come from the same card frames through the same
// converter: decoded (and brought to the WAV's rate by a separate, precise
// resampler) the MP4's sound is the WAV's, in time to the frame and within
// the AAC codec's error.
TEST_F(CaptureTest, TheVideosSoundIsTheWavsWithinTheCodecsError) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    app::CaptureOptions options = shortRun("v");
    options.videoPath = (dir / "v.mp4").string();
    options.sizeText = "160x100";
    std::string error;
    ASSERT_TRUE(app::resolveCaptureOptions(options, error)) << error;
    int status;
    ASSERT_TRUE(app::runCapture(options, status, error)) << error;
    const std::string raw = (dir / "v.raw").string();
    const std::string decode = "ffmpeg -v error -i '" + options.videoPath +
                               "' -map 0:a:0 -af aresample=44100:resampler=soxr:precision=28 -f s16le -ac 2 '" + raw +
                               "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string wavBytes = readFile(options.wavPath), videoBytes = readFile(raw);
    ASSERT_GT(wavBytes.size(), 44u + 4 * 44100);
    const auto* wav = reinterpret_cast<const int16_t*>(wavBytes.data() + 44);
    const auto* video = reinterpret_cast<const int16_t*>(videoBytes.data());
    const size_t frames = (wavBytes.size() - 44) / 4;
    ASSERT_GE(videoBytes.size() / 4, frames) << "the video's sound is at least as long";
    // The lag that matches them best, over a second of music.
    auto correlation = [&](int lag) {
        double sum = 0;
        for (size_t i = 44100; i < 2 * 44100; ++i) sum += double(wav[2 * i]) * video[2 * (i + size_t(lag))];
        return sum;
    };
    int best = -40;
    for (int lag = -40; lag <= 40; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    EXPECT_EQ(best, 0) << "frames of lag";
    double signal = 0, difference = 0;
    for (size_t i = 0; i + 64 < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double a = wav[2 * i + size_t(c)], b = video[2 * i + size_t(c)];
            signal += a * a;
            difference += (a - b) * (a - b);
        }
    }
    EXPECT_GT(10 * std::log10(signal / difference), 30.0) << "dB of signal to difference";
}

TEST_F(CaptureTest, OptionTextsAreCheckedWithOneLineErrors) {
    struct Case {
        const char* stills;
        const char* stillDir;
        const char* time;
        const char* size;
    };
    const Case bad[] = {
        {"1,x", "d", "", ""},    {"5", "", "", ""},     {"", "", "24:00:00", ""},
        {"", "", "12:00", ""},   {"", "", "1:2:3", ""}, {"", "", "+1:-0:05", ""},
        {"", "", "", "640x401"}, {"", "", "", "x400"},  {"", "", "", "8x8"},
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

// --hashes prints the check lines alone on standard output (the web page's
// reference), and each frame line hashes the same frame the digest does.
// A --size of another shape keeps the picture's aspect with bars unless
// --stretch asks for the whole frame.
TEST_F(CaptureTest, AVideoSizeOfAnotherShapeGetsBarsUnlessStretched) {
    struct Case {
        const char* size;
        const char* aspect;
        bool stretch;
        app::PictureArea area;
    };
    const Case cases[] = {
        {"", "4:3", false, {}},
        {"1920x1080", "4:3", false, {240, 0, 1440, 1080}},
        {"1920x1080", "square", false, {96, 0, 1728, 1080}},
        {"1920x1080", "4:3", true, {}},
        {"800x600", "4:3", false, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.aspect + (c.stretch ? " stretched" : ""));
        app::CaptureOptions options;
        options.sizeText = c.size;
        options.aspect = c.aspect;
        options.stretch = c.stretch;
        std::string error;
        ASSERT_TRUE(app::resolveCaptureOptions(options, error)) << error;
        EXPECT_EQ(options.videoPicture.left, c.area.left);
        EXPECT_EQ(options.videoPicture.top, c.area.top);
        EXPECT_EQ(options.videoPicture.width, c.area.width);
        EXPECT_EQ(options.videoPicture.height, c.area.height);
    }
}

TEST_F(CaptureTest, HashesPrintTheCheckLinesOfTheDigestsFrames) {
    std::string program = std::string(ZARVE_BINARY_DIR) + "/zarve-capture";
    fs::path digestPath = dir / "run.digest", outPath = dir / "run.out";
    std::string command = program + " --until 60 --hashes 30,0,99999 --digest " + digestPath.string() + " >" +
                          outPath.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream out(readFile(outPath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << readFile(outPath);
    EXPECT_EQ(lines[2], "frame 99999 none");
    EXPECT_EQ(lines[3].rfind("sound ", 0), 0u);
    std::string digest = readFile(digestPath);
    for (size_t i = 0; i < 2; ++i) {
        std::istringstream fields(lines[i]);
        std::string kind, tick, index, clock, hash;
        fields >> kind >> tick >> index >> clock >> hash;
        EXPECT_EQ(kind, "frame");
        EXPECT_EQ(tick, i == 0 ? "0" : "30");
        EXPECT_GE(std::stoi(clock), std::stoi(tick));
        EXPECT_NE(digest.find("\nframe " + index + " " + clock + " " + hash + "\n"), std::string::npos) << lines[i];
    }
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
