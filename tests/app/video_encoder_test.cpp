#include "app/mp4/video_encoder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <sched.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Returns standard output only and drops the exit status, so a command that fails shows up as
// empty or short output in the caller's checks. A caller that wants error messages has to add 2>&1
// to the command.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, count);
    pclose(pipe);
    return out;
}

// "key=value" lines of ffprobe for one stream ("v:0" or "a:0").
std::map<std::string, std::string> probe(const std::string& path, const std::string& stream) {
    const std::string text = run("ffprobe -v error -select_streams " + stream +
                                 " -show_entries stream=codec_name,profile,pix_fmt,width,height,sample_rate,"
                                 "channels,duration,nb_frames,color_space -of default=noprint_wrappers=1 '" +
                                 path + "'");
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // On a last line without a newline, end is npos and the length is huge; substr cuts it to
        // what is left, and the break below ends the loop.
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A missing stream gives an empty map. Looking up an absent key with [] then yields an empty
    // string, which fails the comparison instead of crashing.
    return fields;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Vertical bars 4 show pixels wide, black and white, moving by one pixel
// per frame so that every frame differs.
std::vector<uint8_t> barFrame(int frame) {
    std::vector<uint8_t> rgb(640 * 400 * 3);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            // In frame 0 columns 0 to 3 are black and 4 to 7 white; in frame 1 column 3 turns
            // white, since (3 + 1) / 4 is 1. The pattern repeats every 8 frames.
            const uint8_t v = ((x + frame) / 4) % 2 ? 255 : 0;
            uint8_t* p = &rgb[size_t(3 * (y * 640 + x))];
            p[0] = p[1] = p[2] = v;
        }
    return rgb;
}

// startFrame is the position in the whole tone, so blocks made one after another join without a
// jump in phase. Output is interleaved stereo with the same value on both sides.
std::vector<int16_t> sine(double hz, uint32_t rateHz, size_t frames, size_t startFrame = 0) {
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(startFrame + i) / rateHz;
        // A peak of 12000 stays well inside the 16-bit range.
        out[2 * i] = out[2 * i + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * t)));
    }
    return out;
}

class VideoEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::string file(const char* name) const { return folder.file(name); }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Encodes `frames` bar frames with a 440 Hz tone at 44100 Hz.
    bool encode(const std::string& path, const app::VideoSettings& settings, int frames, std::string& error) {
        app::VideoEncoder encoder;
        if (!encoder.open(path, settings, error)) return false;
        const size_t perFrame = 44100 / size_t(settings.framesPerSecond);
        for (int f = 0; f < frames; ++f) {
            if (!encoder.addFrame(barFrame(f).data())) break;
            const auto tone = sine(440, 44100, perFrame, size_t(f) * perFrame);
            encoder.addAudio(tone.data(), perFrame, 44100);
        }
        return encoder.finish(error);
    }
    TempFolder folder{"video"};
    const fs::path dir = folder.path();
};

TEST_F(VideoEncoderTest, DefaultOutputIsBrowserReadyH264AndAac) {
    std::string error;
    const std::string path = file("show.mp4");
    // Settings are left untouched here, so the size and formats checked below are the encoder's
    // defaults.
    ASSERT_TRUE(encode(path, app::VideoSettings{}, 10, error)) << error;

    auto video = probe(path, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], "1600");
    EXPECT_EQ(video["height"], "1200");
    EXPECT_EQ(video["nb_frames"], "10");
    EXPECT_EQ(video["color_space"], "bt709");
    auto audio = probe(path, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");

    // Fast start: the index (moov) comes before the media data (mdat).
    const auto bytes = readBytes(path);
    // Only the first 64 KiB are searched. If mdat is not found there it starts later than moov,
    // which is why the check below accepts npos.
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1 << 16));
    const size_t moov = head.find("moov"), mdat = head.find("mdat");
    ASSERT_NE(moov, std::string::npos);
    EXPECT_TRUE(mdat == std::string::npos || moov < mdat);

    // Nothing but the video is left in the folder.
    EXPECT_EQ(listing(), std::vector<std::string>{"show.mp4"});
}

TEST_F(VideoEncoderTest, StretchesJoinIntoOneStreamWhoseBytesIgnoreTheJobCount) {
    // 25 frames in stretches of 10: three encoders' output joined. One job,
    // three, and more jobs than stretches must give the same bytes; so must
    // three jobs on two processors, where the sound waits while every
    // processor has an encoder, and encoders started up before their
    // stretches for a count of frames told too high or too low, and with the
    // encoded pictures waiting for the mux in the spill file, all or some.
    app::VideoSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.segmentFrames = 10;
    std::string error;
    std::vector<uint8_t> first;
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    struct Case {
        int jobs;
        int processors;  // 0: all
        uint64_t expectedFrames;
        size_t keptBytes;
    };
    const size_t kept = app::VideoSettings{}.keptPacketBytes;
    for (const auto& [jobs, processors, expected, keptBytes] :
         {Case{1, 0, 0, kept}, Case{3, 0, 0, kept}, Case{8, 0, 0, kept}, Case{3, 2, 0, kept}, Case{3, 0, 25, kept},
          Case{8, 0, 1000, kept}, Case{2, 0, 9, kept}, Case{3, 0, 0, 0}, Case{1, 0, 0, 30000}}) {
        if (CPU_COUNT(&all) < processors) continue;
        settings.jobs = jobs;
        settings.expectedFrames = expected;
        settings.keptPacketBytes = keptBytes;
        // The encoders' threads take the affinity of the thread that starts
        // them.
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &few);
                ++taken;
            }
        if (processors > 0) {
            ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
            ASSERT_EQ(app::usableProcessors(), processors);
        }
        const std::string path = file(("jobs" + std::to_string(jobs) + "-" + std::to_string(processors) + "-" +
                                       std::to_string(expected) + "-" + std::to_string(keptBytes) + ".mp4")
                                          .c_str());
        const bool encoded = encode(path, settings, 25, error);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_TRUE(encoded) << error;
        const auto bytes = readBytes(path);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << jobs << " jobs on " << processors << " processors, " << expected
                                    << " frames expected, " << keptBytes << " bytes kept";
    }
    EXPECT_GT(first.size(), 1000u);

    // Every frame decodes, in order, with a key frame at each stretch's start.
    const std::string frames =
        run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type,key_frame "
            "-of csv=p=0 '" +
            file(("jobs1-0-0-" + std::to_string(kept) + ".mp4").c_str()) + "'");
    std::vector<int> keys;
    int count = 0;
    for (size_t start = 0; start < frames.size();) {
        const size_t end = frames.find('\n', start);
        const std::string line = frames.substr(start, end - start);
        if (!line.empty()) {
            if (line[0] == '1') keys.push_back(count);
            ++count;
        }
        start = end == std::string::npos ? frames.size() : end + 1;
    }
    EXPECT_EQ(count, 25);
    for (int start : {0, 10, 20})
        EXPECT_NE(std::find(keys.begin(), keys.end(), start), keys.end()) << "frame " << start;
    const std::string decodeErrors =
        run("ffmpeg -v error -i '" + file(("jobs1-0-0-" + std::to_string(kept) + ".mp4").c_str()) + "' -f null - 2>&1");
    EXPECT_EQ(decodeErrors, "");
}

// An indexed frame of moving bars through a palette that changes with it.
struct IndexedFrame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 400);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};
IndexedFrame indexedFrame(int frame) {
    IndexedFrame indexed;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) indexed.pixels[size_t(y * 640 + x)] = uint8_t(((x + frame) / 4 + y / 50) % 7);
    for (size_t i = 0; i < indexed.dac.size(); ++i) indexed.dac[i] = uint8_t((i * 5 + size_t(frame)) % 64);
    return indexed;
}

// Stretches fed side by side, each in order, a slice at a time in whatever
// order the encoders run low, give the bytes of the same frames given one
// after another.
TEST_F(VideoEncoderTest, StretchesFedSideBySideGiveTheBytesOfFramesInOrder) {
    app::VideoSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.segmentFrames = 40;  // longer than a slice
    constexpr int Frames = 90, Planned = 87;
    const size_t perFrame = 44100 / size_t(settings.framesPerSecond);
    const auto tone = sine(440, 44100, perFrame * Frames);
    auto add = [](app::VideoEncoder& encoder, int f, bool inOrder) {
        const IndexedFrame frame = indexedFrame(f);
        return inOrder ? encoder.addIndexedFrame(frame.pixels.data(), frame.dac.data())
                       : encoder.addIndexedFrameAt(uint64_t(f), frame.pixels.data(), frame.dac.data());
    };
    std::string error;
    std::vector<uint8_t> inOrder;
    {
        settings.jobs = 2;
        app::VideoEncoder encoder;
        ASSERT_TRUE(encoder.open(file("order.mp4"), settings, error)) << error;
        ASSERT_TRUE(encoder.addAudio(tone.data(), perFrame * Frames, 44100));
        for (int f = 0; f < Frames; ++f) ASSERT_TRUE(add(encoder, f, true)) << encoder.error();
        ASSERT_TRUE(encoder.finish(error)) << error;
        inOrder = readBytes(file("order.mp4"));
    }
    // Fed as the encoders ask (the capture's way), and in turn seven frames
    // at a time whatever they ask.
    for (const auto& [jobs, asked] : {std::pair{3, true}, {1, false}, {3, false}, {8, false}}) {
        settings.jobs = jobs;
        app::VideoEncoder encoder;
        const std::string path = file(("side" + std::to_string(jobs) + ".mp4").c_str());
        ASSERT_TRUE(encoder.open(path, settings, error)) << error;
        ASSERT_TRUE(encoder.addAudio(tone.data(), perFrame * Frames, 44100));
        // The last frames come after the planned ones, in order.
        encoder.planFrames(Planned);
        std::vector<int> next = {0, 40, 80};
        auto end = [&](size_t stretch) { return std::min(int(stretch + 1) * 40, Planned); };
        if (asked) {
            for (int64_t stretch; (stretch = encoder.stretchToFeed()) >= 0;)
                for (int& f = next[size_t(stretch)]; f < end(size_t(stretch)) && !encoder.stretchFed(size_t(stretch));)
                    ASSERT_TRUE(add(encoder, f++, false)) << encoder.error();
        } else {
            for (bool more = true; more;) {
                more = false;
                for (size_t stretch = 0; stretch < next.size(); ++stretch)
                    for (int n = 0; n < 7 && next[stretch] < end(stretch); ++n, more = true)
                        ASSERT_TRUE(add(encoder, next[stretch]++, false)) << encoder.error();
            }
        }
        ASSERT_EQ(next, (std::vector<int>{40, 80, Planned})) << jobs << " jobs";
        for (int f = Planned; f < Frames; ++f) ASSERT_TRUE(add(encoder, f, false)) << encoder.error();
        ASSERT_TRUE(encoder.finish(error)) << error;
        EXPECT_TRUE(readBytes(path) == inOrder) << jobs << " jobs" << (asked ? ", fed as asked" : ", fed in turn");
    }
    EXPECT_GT(inOrder.size(), 1000u);
}

// Frames given by number out of their stretch's order, or a stretch left
// short: one line, no file.
TEST_F(VideoEncoderTest, FramesByNumberOutOfOrderOrMissingFailInOneLine) {
    app::VideoSettings settings;
    settings.width = 160;
    settings.height = 100;
    settings.segmentFrames = 10;
    settings.jobs = 2;
    struct Case {
        std::vector<int> frames;
        const char* expected;
    };
    const std::vector<int> shortStretch = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21};
    for (const Case& c :
         {Case{{0, 1, 3}, "frame 3 came out of order"}, Case{{10, 11, 0, 1, 11}, "frame 11 came out of order"},
          Case{shortStretch, "frames 12 on were never given"}, Case{{1}, "frame 1 came out of order"}}) {
        app::VideoEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.open(file("out.mp4"), settings, error)) << error;
        bool added = true;
        for (int f : c.frames) {
            const IndexedFrame frame = indexedFrame(f);
            added = added && encoder.addIndexedFrameAt(uint64_t(f), frame.pixels.data(), frame.dac.data());
        }
        EXPECT_FALSE(encoder.finish(error)) << c.expected;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find("out.mp4"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(listing().empty()) << c.expected;
    }
}

TEST_F(VideoEncoderTest, ScalingRepeatsPixelsWithoutBlur) {
    // 640 -> 1280 across, 400 -> 800 down: each show pixel is a 2x2 block, so
    // bar edges fall on even columns and no column between is grey.
    app::VideoSettings settings;
    settings.width = 1280;
    settings.height = 800;
    std::string error;
    const std::string path = file("sharp.mp4");
    ASSERT_TRUE(encode(path, settings, 1, error)) << error;
    const std::string grey = run("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(grey.size(), size_t(1280 * 800));
    // Row 400 of 800, the middle of the picture, at one byte per pixel.
    const uint8_t* row = reinterpret_cast<const uint8_t*>(grey.data()) + 400 * 1280;
    int soft = 0;
    for (int x = 0; x < 1280; ++x) {
        // Show columns 0 to 3 of frame 0 are black and become output columns 0 to 7; columns 8 to
        // 15 are white. The limits of 50 and 200 leave room for compression loss but not for a
        // blended edge.
        const bool white = (x / 8) % 2 == 1;  // bars of 4 show pixels, 8 output pixels
        // Limited-range luma: black near 16, white near 235.
        if (white ? row[x] < 200 : row[x] > 50) ++soft;
    }
    EXPECT_EQ(soft, 0);
}

TEST_F(VideoEncoderTest, SoundIsPaddedToThePictureAndRateChangesConverted) {
    app::VideoSettings settings;
    settings.width = 160;
    settings.height = 100;
    std::string error;
    // One second of picture; 0.5 s of a 1 kHz tone at 44100 Hz, then 1 s of
    // it at 22050 Hz: 1.5 s of sound in all, all at 1 kHz.
    {
        app::VideoEncoder encoder;
        ASSERT_TRUE(encoder.open(file("rates.mp4"), settings, error)) << error;
        // 50 frames make one second at the default rate. All pictures go in before any sound, so
        // the two need not be fed in step.
        for (int f = 0; f < 50; ++f) ASSERT_TRUE(encoder.addFrame(barFrame(f).data())) << encoder.error();
        const auto first = sine(1000, 44100, 22050);
        ASSERT_TRUE(encoder.addAudio(first.data(), 22050, 44100));
        // Starting at frame 11025 of a 22050 Hz tone is 0.5 s, exactly where the first part ended,
        // so the phase runs on through the rate change.
        const auto second = sine(1000, 22050, 22050, 11025);
        // 50 pieces of 441 frames, 20 ms each. A converter that lost or doubled samples at the
        // joins would shift the crossing counts below.
        for (size_t at = 0; at < 22050; at += 441) ASSERT_TRUE(encoder.addAudio(second.data() + 2 * at, 441, 22050));
        ASSERT_TRUE(encoder.finish(error)) << error;
    }
    const std::string pcm = run("ffmpeg -v error -i '" + file("rates.mp4") + "' -map 0:a:0 -f s16le -ac 1 -");
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
    // One channel of 16-bit samples, so two bytes each.
    const size_t count = pcm.size() / 2;
    EXPECT_NEAR(double(count) / 48000, 1.5, 0.05);
    // Rising zero crossings in each half: about 1000 per second.
    auto crossings = [&](size_t from, size_t to) {
        int n = 0;
        // Each comparison adds 0 or 1. A tone crosses zero upwards once per period, so the count
        // is its frequency times the length of the window.
        for (size_t i = from + 1; i < to; ++i) n += samples[i - 1] < 0 && samples[i] >= 0;
        return n;
    };
    // The window holds 14400 samples, 0.3 s, so 300 crossings. Both windows keep clear of the
    // start, the end and the rate change at 0.5 s.
    EXPECT_NEAR(crossings(4800, 19200), 300, 3);   // 0.1 s .. 0.4 s
    // 38400 samples are 0.8 s. Had the 22050 Hz samples been taken as 44100 Hz, the tone would be
    // at twice its pitch here.
    EXPECT_NEAR(crossings(28800, 67200), 800, 3);  // 0.6 s .. 1.4 s

    // No sound at all: a silent track as long as the picture.
    {
        app::VideoEncoder encoder;
        ASSERT_TRUE(encoder.open(file("silent.mp4"), settings, error)) << error;
        for (int f = 0; f < 25; ++f) ASSERT_TRUE(encoder.addFrame(barFrame(f).data()));
        ASSERT_TRUE(encoder.finish(error)) << error;
    }
    auto audio = probe(file("silent.mp4"), "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    // The fallback "0" lets a missing duration fail the comparison; std::stod would throw on an
    // empty string.
    EXPECT_NEAR(std::stod(audio["duration"].empty() ? "0" : audio["duration"]), 0.5, 0.05);
}

TEST_F(VideoEncoderTest, BadSettingsAreRefusedInOneLineBeforeAnyFile) {
    app::VideoSettings small;
    small.width = 160;
    small.height = 100;
    struct Case {
        const char* what;
        app::VideoSettings settings;
        std::string path;
        const char* named;  // in the message
    };
    std::vector<Case> cases;
    // Each case starts from a copy of the valid small settings and then spoils one value through
    // cases.back(), so the refusal can only come from that value.
    cases.push_back({"odd width", small, file("x.mp4"), "161x100"});
    cases.back().settings.width = 161;
    cases.push_back({"unknown preset", small, file("x.mp4"), "'warpspeed'"});
    cases.back().settings.preset = "warpspeed";
    cases.push_back({"rate factor past 51", small, file("x.mp4"), "rate factor"});
    cases.back().settings.crf = 52;
    cases.push_back({"rate factor not a number", small, file("x.mp4"), "rate factor"});
    // NaN compares false with any bound, so a check that only asks "below the minimum" or "above
    // the maximum" would let it through.
    cases.back().settings.crf = std::nan("");
    cases.push_back({"no stretch length", small, file("x.mp4"), "stretch"});
    cases.back().settings.segmentFrames = 0;
    // Here the settings are valid and only the path is bad.
    cases.push_back({"missing folder", small, file("no/such/folder/x.mp4"), "no/such/folder"});
    for (const Case& c : cases) {
        app::VideoEncoder encoder;
        std::string error;
        EXPECT_FALSE(encoder.open(c.path, c.settings, error)) << c.what;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        EXPECT_FALSE(encoder.isOpen()) << c.what;
    }
    // Neither the shared x.mp4 nor a temporary may have been created by the refused calls.
    EXPECT_TRUE(listing().empty());
}

TEST_F(VideoEncoderTest, FailuresAndAbandonLeaveTheOldFileAndNoTemporaries) {
    app::VideoSettings settings;
    settings.width = 160;
    settings.height = 100;
    settings.segmentFrames = 10;
    { std::ofstream(file("keep.mp4")) << "old"; }
    std::string error;
    // One encoder serves all three parts, so each open also proves that the failed finish or the
    // abandon before it left the object ready for use.
    app::VideoEncoder encoder;

    // Finishing without frames.
    ASSERT_TRUE(encoder.open(file("keep.mp4"), settings, error)) << error;
    EXPECT_FALSE(encoder.finish(error));
    EXPECT_NE(error.find("no frames"), std::string::npos) << error;

    // Abandoning while every encoder is busy.
    ASSERT_TRUE(encoder.open(file("keep.mp4"), settings, error)) << error;
    // 60 frames are six stretches of 10, so work is handed out before abandon is called.
    for (int f = 0; f < 60; ++f) ASSERT_TRUE(encoder.addFrame(barFrame(f).data())) << encoder.error();
    encoder.abandon();
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.mp4"});

    // The file cannot be written at the end (its temporary has become a
    // folder): one line naming the file, the old one untouched.
    ASSERT_TRUE(encoder.open(file("keep.mp4"), settings, error)) << error;
    for (int f = 0; f < 25; ++f) ASSERT_TRUE(encoder.addFrame(barFrame(f).data())) << encoder.error();
    std::string temporary;
    // While encoding, the folder holds the old file and one temporary, so whatever is not keep.mp4
    // is the temporary.
    for (const std::string& name : listing())
        if (name != "keep.mp4") temporary = file(name.c_str());
    ASSERT_FALSE(temporary.empty());
    fs::remove(temporary);
    // A folder under the temporary's name makes the final write fail even for a user whom file
    // permissions would not stop.
    fs::create_directory(temporary);
    EXPECT_FALSE(encoder.finish(error));
    EXPECT_NE(error.find("keep.mp4"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The user's name for the file, never the temporary one.
    EXPECT_EQ(error.find(fs::path(temporary).filename().string()), std::string::npos) << error;
    // The test made this folder itself, so it has to be removed before the listing is checked.
    fs::remove(temporary);
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.mp4"});
    // The three bytes of "old" written at the start.
    EXPECT_EQ(readBytes(file("keep.mp4")).size(), 3u);
}

TEST(VideoSize, AspectNamesAndLimits) {
    int w = 0, h = 0;
    ASSERT_TRUE(app::videoSizeForAspect("4:3", w, h));
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);
    ASSERT_TRUE(app::videoSizeForAspect("square", w, h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    EXPECT_FALSE(app::videoSizeForAspect("16:9", w, h));
    EXPECT_TRUE(app::isValidVideoSize(640, 480));
    EXPECT_FALSE(app::isValidVideoSize(641, 480));
    EXPECT_FALSE(app::isValidVideoSize(640, 0));
    // 8194 is even, so this refusal comes from the upper size limit and not from the rule about
    // odd sizes.
    EXPECT_FALSE(app::isValidVideoSize(8194, 480));
}

TEST(VideoJobs, OnePerProcessorFewerForPicturesTooLargeForTheMemory) {
    const int processors = app::usableProcessors();
    ASSERT_GE(processors, 1);
    // A small picture gets every processor; a larger one never more jobs
    // than a smaller one, and always at least one.
    EXPECT_EQ(app::defaultVideoJobs(16, 16, app::DefaultVideoPreset), processors);
    int previous = processors;
    for (int side : {640, 1600, 4096, 8192}) {
        const int jobs = app::defaultVideoJobs(side, side, app::DefaultVideoPreset);
        EXPECT_GE(jobs, 1) << side;
        EXPECT_LE(jobs, previous) << side;
        previous = jobs;
    }
    // The default settings' jobs stay within the default limit.
    const app::VideoMemory memory = app::estimateVideoMemory(1600, 1200, app::DefaultVideoPreset);
    const int jobs = app::defaultVideoJobs(1600, 1200, app::DefaultVideoPreset);
    EXPECT_LE(memory.fixed + jobs * memory.perJob, app::DefaultVideoMemoryLimit);
}

TEST(VideoJobs, SlowerPresetsAndLargerPicturesTakeMoreMemoryAndFewerJobs) {
    double previous = 0;
    for (const std::string& preset : app::videoPresets()) {
        const double perJob = app::estimateVideoMemory(1600, 1200, preset).perJob;
        EXPECT_GE(perJob, previous) << preset;
        previous = perJob;
    }
    EXPECT_LT(app::estimateVideoMemory(1280, 800, "superfast").perJob,
              app::estimateVideoMemory(1600, 1200, "superfast").perJob);
    const app::VideoMemory memory{100e6, 50e6};
    const struct {
        double bytes;
        int processors, jobs;
    } cases[] = {{1.2e9, 64, 11}, {1.2e9, 4, 4}, {250e6, 64, 2}, {150e6, 64, 1}, {10e6, 64, 1}, {1e15, 8, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(app::videoJobsWithin(c.bytes, memory, c.processors), c.jobs) << c.bytes << " " << c.processors;
}

// The job count from the memory the process may still take, over a table of
// rooms: never more than the room holds by the estimate (one job at least),
// and the address space as well as the resident memory counted.
TEST(VideoJobs, FollowTheMemoryAndAddressSpaceLeft) {
    constexpr uint64_t MB = uint64_t(1) << 20, GB = uint64_t(1) << 30;
    struct Case {
        const char* name;
        int width, height;
        const char* preset;
        app::MemoryRoom room;
        int least, most;
    };
    const Case cases[] = {
        {"nothing known: the default limit", 1600, 1200, "superfast", {0, 0}, 2, 15},
        {"a small picture, plenty of memory: every processor", 320, 200, "superfast", {64 * GB, 0}, 15, 15},
        {"a control group with 600 MB left", 1600, 1200, "superfast", {600 * MB, 0}, 1, 2},
        {"a full control group: one", 1600, 1200, "superfast", {1, 0}, 1, 1},
        {"2 GB of address space", 1600, 1200, "superfast", {64 * GB, 2 * GB - 300 * MB}, 2, 5},
        {"address space for less than one: one", 1600, 1200, "superfast", {64 * GB, 100 * MB}, 1, 1},
    };
    for (const Case& c : cases) {
        const int jobs = app::videoJobsFor(c.width, c.height, c.preset, 15, c.room);
        EXPECT_GE(jobs, c.least) << c.name;
        EXPECT_LE(jobs, c.most) << c.name;
        const app::VideoMemory memory = app::estimateVideoMemory(c.width, c.height, c.preset);
        if (jobs > 1 && c.room.residentBytes > 0) {
            EXPECT_LE(memory.fixed + jobs * memory.perJob, double(c.room.residentBytes) / 2) << c.name;
        }
        if (jobs > 1 && c.room.addressSpaceBytes > 0) {
            EXPECT_LE(jobs * (1.6 * memory.perJob + double(72 * MB)), double(c.room.addressSpaceBytes)) << c.name;
        }
    }
    // At 8K one job peaks at about 2.5 GB: the estimate is of that order,
    // not the 8 GB that left a machine with 21 GB free one job.
    const double perJob8K = app::estimateVideoMemory(7680, 4320, "superfast").perJob;
    EXPECT_GT(perJob8K, 1.5 * GB);
    EXPECT_LT(perJob8K, 3.0 * GB);
}

// The room read from a tree laid out as /proc and /sys/fs/cgroup are: the
// least of the system's available memory and every group's limit less its
// use along the path, version 2 and version 1 alike.
TEST(VideoJobs, MemoryRoomReadsTheSystemAndTheControlGroups) {
    namespace fs = std::filesystem;
    const TempFolder memory("memory");
    const fs::path& root = memory.path();
    auto put = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    put("meminfo", "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n");
    put("statm", "1000 200 0 0 0 0 0\n");
    put("cgroup/a/memory.max", "max\n");
    put("cgroup/a/memory.current", "100\n");
    put("cgroup/a/b/memory.max", "3000000000\n");
    put("cgroup/a/b/memory.current", "1000000000\n");
    put("cgroup/memory/c/memory.limit_in_bytes", "9223372036854771712\n");
    put("cgroup/memory/c/memory.usage_in_bytes", "5\n");
    put("cgroup/memory/memory.limit_in_bytes", "1500000000\n");
    put("cgroup/memory/memory.usage_in_bytes", "500000000\n");
    struct Case {
        const char* groups;
        uint64_t resident;
    };
    const Case cases[] = {
        {"", 8000000ull * 1024},              // no group: the system's
        {"0::/a\n", 8000000ull * 1024},       // no limit up the path
        {"0::/a/b\n", 2000000000},            // the child's limit less its use
        {"4:memory:/c\n0::/\n", 1000000000},  // version 1: the root's limit
        {"4:cpu,memory:/c/\n", 1000000000},   // shared with another controller
    };
    for (const Case& c : cases) {
        put("self-cgroup", c.groups);
        app::MemorySources sources{(root / "meminfo").string(), (root / "self-cgroup").string(),
                                   (root / "cgroup").string(), (root / "statm").string(), false};
        const app::MemoryRoom room = app::memoryRoom(sources);
        EXPECT_EQ(room.residentBytes, c.resident) << c.groups;
        EXPECT_EQ(room.addressSpaceBytes, 0u) << c.groups;
    }
}

}  // namespace
