/*
 * Runs the capture both in process, through resolveCaptureOptions and then runCapture, and as the
 * built zarve-capture program, and judges it by the files, output lines and exit codes it leaves.
 * Expected values come mostly from a second source: another run with the same options, a whole run
 * for a clip, a digest for printed hashes, or the WAV for the video's sound. These comparisons
 * need the show to be deterministic from its options. Option texts take effect only when resolved,
 * so a test that changes one after resolving must resolve again before running.
 */
#include "app/capture/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/offline_machine.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns and sample bytes as they are on disk. A file that cannot be
// opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CaptureTest : public ::testing::Test {
protected:
    // The last still, tick 299, lies just inside the 300 ticks of the run. The name separates the
    // outputs, so one test can run two captures side by side in the same folder.
    app::CaptureOptions shortRun(const std::string& name) {
        app::CaptureOptions options;
        options.untilTick = 300;
        options.stillsText = "0,100,299";
        options.stillDir = (dir / name).string();
        options.consolePath = (dir / (name + ".console")).string();
        options.wavPath = (dir / (name + ".wav")).string();
        options.ultrasnd = "220,1,1,5,5";
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT leaves with a plain return and this method has
        // to return the options.
        EXPECT_TRUE(app::resolveCaptureOptions(options, error)) << error;
        return options;
    }

    // Must stay above dir: members are initialised in the order of declaration, and dir takes its
    // path from this one.
    TempFolder folder{"capture"};
    const fs::path dir = folder.path();
};

TEST_F(CaptureTest, ShortRunWritesStillsAndTheExactConsoleBytes) {
    app::CaptureOptions options = shortRun("a");
    // Starts at a value that is not success, so a run that never sets it fails the check for 0.
    int status = -1;
    std::string error;
    ASSERT_TRUE(app::runCapture(options, status, error)) << error;
    EXPECT_EQ(status, 0);
    for (const char* still : {"tick-0000.png", "tick-0100.png", "tick-0299.png"})
        EXPECT_TRUE(fs::exists(dir / "a" / still)) << still;

    std::string console = readFile(options.consolePath);
    std::string head = std::string(BannerText) + "\r\n";
    std::string tail = std::string(CreditLine1) + "\r\n" + std::string(CreditLine2) + "\r\n";
    // ASSERT, because the cut below relies on both: substr throws when head is longer than the
    // console text.
    ASSERT_TRUE(console.starts_with(head)) << console;
    ASSERT_TRUE(console.ends_with(tail)) << console;
    // Between them only the progress marks of the uploaded samples.
    std::string middle = console.substr(head.size(), console.size() - head.size() - tail.size());
    // An empty middle also gives npos, so the number of marks is left open and only their kind is
    // checked.
    EXPECT_EQ(middle.find_first_not_of('\xFE'), std::string::npos);
}

TEST_F(CaptureTest, SameOptionsGiveIdenticalFiles) {
    app::CaptureOptions a = shortRun("a"), b = shortRun("b");
    int status;
    std::string error;
    ASSERT_TRUE(app::runCapture(a, status, error)) << error;
    ASSERT_TRUE(app::runCapture(b, status, error)) << error;
    EXPECT_EQ(readFile(a.wavPath), readFile(b.wavPath));
    // Two WAVs with nothing but the 44-byte header would be equal too; this makes sure samples
    // were compared.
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
    // shortRun has already resolved once, before the video path and size were set; this second
    // pass takes them in.
    ASSERT_TRUE(app::resolveCaptureOptions(options, error)) << error;
    int status;
    ASSERT_TRUE(app::runCapture(options, status, error)) << error;
    const std::string raw = (dir / "v.raw").string();
    // Raw s16le output has no header, so its samples start at byte 0, while the WAV's start at
    // byte 44. Both are then interleaved 16-bit stereo at 44100 frames a second and can be
    // compared by index.
    const std::string decode = "ffmpeg -v error -i '" + options.videoPath +
                               "' -map 0:a:0 -af aresample=44100:resampler=soxr:precision=28 -f s16le -ac 2 '" + raw +
                               "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string wavBytes = readFile(options.wavPath), videoBytes = readFile(raw);
    ASSERT_GT(wavBytes.size(), 44u + 4 * 44100);
    const auto* wav = reinterpret_cast<const int16_t*>(wavBytes.data() + 44);
    const auto* video = reinterpret_cast<const int16_t*>(videoBytes.data());
    // A frame is two 16-bit samples, 4 bytes: a file of 200044 bytes holds 50000 frames.
    const size_t frames = (wavBytes.size() - 44) / 4;
    ASSERT_GE(videoBytes.size() / 4, frames) << "the video's sound is at least as long";
    // The lag that matches them best, over a second of music.
    auto correlation = [&](int lag) {
        double sum = 0;
        // Only the first channel is summed. A negative lag wraps when cast to size_t, and the
        // addition wraps it back: 44100 with lag -40 gives frame 44060. Starting a second in keeps
        // that index from going below zero.
        for (size_t i = 44100; i < 2 * 44100; ++i) sum += double(wav[2 * i]) * video[2 * (i + size_t(lag))];
        return sum;
    };
    int best = -40;
    // A strict comparison, so of equally good lags the lowest wins; 0 has to beat every negative
    // lag outright.
    for (int lag = -40; lag <= 40; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    EXPECT_EQ(best, 0) << "frames of lag";
    double signal = 0, difference = 0;
    // The margin is added to i instead of taken from frames, which is unsigned and would wrap for
    // a very short sound.
    for (size_t i = 0; i + 64 < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double a = wav[2 * i + size_t(c)], b = video[2 * i + size_t(c)];
            signal += a * a;
            difference += (a - b) * (a - b);
        }
    }
    // 30 dB means the signal's energy is 1000 times that of the difference. Identical sound
    // divides by zero, which gives infinity and passes.
    EXPECT_GT(10 * std::log10(signal / difference), 30.0) << "dB of signal to difference";
}

TEST_F(CaptureTest, OptionTextsAreCheckedWithOneLineErrors) {
    struct Case {
        const char* stills;
        const char* stillDir;
        const char* time;
        const char* size;
    };
    // Each row breaks one option and leaves the others harmless, so the refusal can be laid to
    // that option. The row with 1,x names a folder for this reason: stills without a folder are an
    // error of their own, tested by the row after it.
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
    // The list comes out sorted and without the repeated 300.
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
    // At 4:3 a height of 1080 takes a width of 1440, which leaves 480 columns, 240 on each side.
    // Square pixels make the picture 16:10, so 1728 wide with bars of 96. An empty area stands for
    // PictureArea's own defaults, expected without a size and with stretch; 800x600 is already 4:3
    // and gets its full area in numbers.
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
    // The ticks come out in ascending order, not as given: 0, 30, 99999, then the sound line. Tick
    // 99999 lies past the end of the run and still gets its line, marked none.
    ASSERT_EQ(lines.size(), 4u) << readFile(outPath);
    EXPECT_EQ(lines[2], "frame 99999 none");
    EXPECT_EQ(lines[3].rfind("sound ", 0), 0u);
    std::string digest = readFile(digestPath);
    for (size_t i = 0; i < 2; ++i) {
        std::istringstream fields(lines[i]);
        std::string kind, tick, index, clock, hash;
        // A printed line carries the tick asked for and then index, clock and hash; the digest's
        // line has no tick. The clock may be later than the tick, since a frame need not fall
        // exactly on it.
        fields >> kind >> tick >> index >> clock >> hash;
        EXPECT_EQ(kind, "frame");
        EXPECT_EQ(tick, i == 0 ? "0" : "30");
        EXPECT_GE(std::stoi(clock), std::stoi(tick));
        // The newlines on both sides make this match a whole digest line and not a part of a
        // longer one.
        EXPECT_NE(digest.find("\nframe " + index + " " + clock + " " + hash + "\n"), std::string::npos) << lines[i];
    }
}

// WAV frames before the card's sound of `tick` (the capture's machine and
// environment; no drawing needed for the sound). Each card frame lasts
// 617400 / rate ticks of the card's clock, a stretch at one rate a whole
// number of them; the WAV's 44100 frames a second count from time 0.
uint64_t wavFramesBefore(int32_t tick) {
    // ticks sums the stretches already closed, and frames counts the open one at the current rate.
    struct Count : pc::AudioSink {
        int32_t tick;
        uint64_t ticks = 0, frames = 0;
        uint32_t rate = 0;
        void audio(const int16_t*, size_t count, uint32_t rateHz) override {
            if (readDemoClock() >= tick) return;
            // Has to come before the new rate is stored, because close converts the counted frames
            // at the old one. On the first block the rate is still 0 and nothing is added.
            if (rateHz != rate) close();
            rate = rateHz;
            frames += count;
        }
        void close() {
            // Multiplies before dividing so that no fraction is lost per frame: 100 frames at
            // 44100 Hz are 1400 ticks, 14 each.
            if (rate) ticks += frames * 617400 / rate;
            frames = 0;
        }
    } count;
    count.tick = tick;
    pc::MachineConfig config;
    config.environment["ULTRASND"] = "220,1,1,5,5";
    pc::OfflineMachine machine(config);
    // The sink is in place before the startup runs, so sound made during startup counts as well.
    machine.setAudioSink(&count);
    host::attachMachine(&machine);
    runSubsystemStartup();
    if (startShow()) {
        // Steps until the clock has passed the tick; the sink itself drops blocks that arrive once
        // the clock has reached it.
        while (readDemoClock() <= tick && stepShow(false)) {}
        endShow();
    }
    // The host holds a pointer to the local machine, so it is detached before the machine is
    // destroyed.
    host::attachMachine(nullptr);
    // The last stretch has had no rate change to close it.
    count.close();
    // Rounds up, counting each WAV frame that begins before this time: 14 ticks give 1 frame, 15
    // ticks give 2.
    return (count.ticks * 44100 + 617400 - 1) / 617400;
}

// A clip from --from is the same stretch of the whole run: the same frames
// (by index), the same motion lines, and the WAV from the card frame the tick
// begins with, to the last few milliseconds (where the converter's filter
// holds the clip's own ending).
TEST_F(CaptureTest, FromStartsEveryOutputAtItsTickAsTheWholeRunHasIt) {
    auto capture = [&](const std::string& name, int32_t from) {
        app::CaptureOptions options;
        options.fromTick = from;
        options.untilTick = 700;
        options.ultrasnd = "220,1,1,5,5";
        options.digestPath = (dir / (name + ".digest")).string();
        options.wavPath = (dir / (name + ".wav")).string();
        options.tracePath = (dir / (name + ".trace")).string();
        std::string error;
        EXPECT_TRUE(app::resolveCaptureOptions(options, error)) << error;
        int status = -1;
        EXPECT_TRUE(app::runCapture(options, status, error)) << error;
        return options;
    };
    const app::CaptureOptions whole = capture("whole", 0), clip = capture("clip", 400);
    // Keeps the lines that start with kind and then a digit, and whose field number clockField,
    // counted from 0, is at least from. Digest lines have the clock in field 2; trace lines have
    // no leading word, so kind is empty and the field is 0. A line no longer than kind reads the
    // terminating null there and is dropped.
    auto lines = [](const std::string& path, const std::string& kind, int clockField, int32_t from) {
        std::istringstream in(readFile(path));
        std::vector<std::string> kept;
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with(kind) || !std::isdigit(static_cast<unsigned char>(line[kind.size()]))) continue;
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i <= clockField; ++i) fields >> field;
            if (std::stoi(field) >= from) kept.push_back(line);
        }
        return kept;
    };
    const auto clipFrames = lines(clip.digestPath, "frame ", 2, 0);
    // Guards against two empty lists comparing equal.
    ASSERT_GT(clipFrames.size(), 250u);
    EXPECT_EQ(clipFrames, lines(whole.digestPath, "frame ", 2, 400));
    EXPECT_EQ(lines(clip.digestPath, "trace ", 2, 0), lines(whole.digestPath, "trace ", 2, 400));
    const auto clipTrace = lines(clip.tracePath, "", 0, 0);
    ASSERT_FALSE(clipTrace.empty());
    // The whole run is cut at the clock of the clip's own first trace line, not at 400.
    EXPECT_EQ(clipTrace, lines(whole.tracePath, "", 0, std::stoi(clipTrace[0])));

    const std::string wholeWav = readFile(whole.wavPath), clipWav = readFile(clip.wavPath);
    const size_t start = size_t(wavFramesBefore(400));
    const size_t tail = 441;  // 10 ms
    ASSERT_GT(clipWav.size(), 44 + 4 * (44100 + tail));
    ASSERT_GE(wholeWav.size(), 44 + 4 * start + clipWav.size() - 44);
    // The headers are left out, as they describe files of different length. The clip's frame 0 is
    // matched with the whole run's frame start, 4 bytes a frame, and the last 441 frames are not
    // compared.
    EXPECT_EQ(clipWav.substr(44, clipWav.size() - 44 - 4 * tail),
              wholeWav.substr(44 + 4 * start, clipWav.size() - 44 - 4 * tail));
}

// Stills and checks at late ticks are reached without drawing the frames
// before them, and are the frames a drawn run shows there.
TEST_F(CaptureTest, LateChecksSkipTheDrawingAndMatchTheDrawnRun) {
    const std::string program = std::string(ZARVE_BINARY_DIR) + "/zarve-capture";
    const fs::path digestPath = dir / "drawn.digest", outPath = dir / "late.out";
    ASSERT_EQ(std::system((program + " --until 2000 --digest " + digestPath.string() + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((program + " --hashes 1990,2000 >" + outPath.string() + " 2>/dev/null").c_str()), 0);
    std::istringstream out(readFile(outPath));
    const std::string digest = readFile(digestPath);
    int frames = 0;
    for (std::string line; std::getline(out, line);) {
        if (!line.starts_with("frame ")) continue;
        std::istringstream fields(line);
        std::string kind, tick, index, clock, hash;
        fields >> kind >> tick >> index >> clock >> hash;
        EXPECT_NE(digest.find("\nframe " + index + " " + clock + " " + hash + "\n"), std::string::npos) << line;
        ++frames;
    }
    // Without this count, a run that printed no frame lines would pass the loop unchecked.
    EXPECT_EQ(frames, 2);
}

TEST_F(CaptureTest, BadFromValuesGetOneLineAndExitTwo) {
    const std::string program = std::string(ZARVE_BINARY_DIR) + "/zarve-capture";
    const fs::path errPath = dir / "err";
    // Besides malformed numbers, these cover a start past the last tick, 9800, and a start later
    // than the end, a hash or a still that was asked for.
    const char* bad[] = {
        "--from -1",
        "--from x",
        "--from 1.5",
        "--from 9801",
        "--from 500 --until 400",
        "--from 500 --hashes 600,100",
        "--from 500 --stills 100 --still-dir stills",
    };
    for (const char* args : bad) {
        const int raw = std::system((program + " " + args + " >/dev/null 2>" + errPath.string()).c_str());
        // system returns a wait status, not the exit code; WEXITSTATUS means something only after
        // WIFEXITED holds.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << args;
        const std::string err = readFile(errPath);
        EXPECT_TRUE(err.starts_with("zarve-capture: ")) << args << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << err;
    }
    // The last tick is a clip of one frame.
    const fs::path outPath = dir / "last.out";
    ASSERT_EQ(std::system((program + " --from 9800 --hashes 9800 >" + outPath.string() + " 2>/dev/null").c_str()), 0);
    EXPECT_TRUE(readFile(outPath).starts_with("frame 9800 ")) << readFile(outPath);
}

TEST_F(CaptureTest, ProgramExitsTwoOnABadOptionAndZeroOnHelp) {
    std::string program = std::string(ZARVE_BINARY_DIR) + "/zarve-capture";
    // A missing program would show up below only as the shell's exit code 127; this names the
    // cause.
    ASSERT_TRUE(fs::exists(program));
    auto run = [&](const std::string& args) {
        int raw = std::system((program + " " + args + " >/dev/null 2>&1").c_str());
        // -1 matches neither expected code, so an abnormal end cannot pass for an exit.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run("--no-such-option"), 2);
    EXPECT_EQ(run("--card-memory 300"), 2);
    EXPECT_EQ(run("--help"), 0);
}

}  // namespace
