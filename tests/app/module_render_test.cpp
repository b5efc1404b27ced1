// Modules played offline through the player, the GUS device and the card.
#include "app/xm/module_render.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/module_image.h"
#include "music/xm_builder.h"

namespace {

// Keeps what the renderer delivers: the samples joined into one run, and the rate of each
// delivery, so that a change of rate midway would show.
struct Recording : pc::AudioSink {
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        // A frame is a left and a right sample, so twice as many values as frames are copied.
        samples.insert(samples.end(), stereo, stereo + frames * 2);
        rates.push_back(rateHz);
    }
    std::vector<int16_t> samples;
    std::vector<uint32_t> rates;
};

// One note on each of `channels` channels of a looped square wave of
// `sampleBytes` bytes.
std::vector<uint8_t> squareModule(uint16_t channels, uint32_t sampleBytes) {
    XmModuleSpec layout;
    layout.channels = channels;
    layout.orders = {0};
    XmPatternSpec& pattern = layout.addPattern(64);
    // Even channels play instrument 1 and odd ones instrument 2, so both samples are in use from
    // two channels up, and half the channels still sound if the second sample is refused.
    for (uint16_t c = 0; c < channels; ++c) pattern.at(0, c) = XmCell{49, uint8_t(1 + c % 2), 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        XmInstrumentSpec instrument;
        instrument.name = "square";
        XmSampleSpec sample;
        sample.frames.resize(sampleBytes);
        // The level changes every 50 bytes, a period of 100. The sizes used in these tests are
        // multiples of 100, so the loop joins without a broken wave.
        for (uint32_t f = 0; f < sampleBytes; ++f) sample.frames[f] = (f / 50) % 2 ? 60 : -60;
        sample.loopStart = 0;
        sample.loopLength = sampleBytes;
        sample.loopType = 1;
        sample.volume = 64;
        instrument.samples.push_back(sample);
        layout.instruments.push_back(instrument);
    }
    return buildXmImage(layout);
}

// Root mean square, a measure of loudness. An empty recording gives 0/0, a NaN, which fails the
// greater-than checks as silence does.
double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

TEST(ModuleRenderTest, TheBuiltInModulePlaysAtTheCardsRateForTheTimeAsked) {
    std::vector<uint8_t> image(ModuleImage, ModuleImage + ModuleImageSize);
    Recording first;
    app::ModuleRenderReport report;
    std::string error;
    ASSERT_TRUE(app::renderModule(image, 3.0, 1024, first, report, error)) << error;
    EXPECT_EQ(report.samplesRefused, 0u);
    EXPECT_GT(report.samplesOffered, 0u);
    // The length is exact: three seconds of frames at the reported rate, rounded, times two for
    // stereo.
    EXPECT_EQ(first.samples.size(), size_t(std::llround(3.0 * report.rateHz)) * 2);
    for (uint32_t rate : first.rates) ASSERT_EQ(rate, report.rateHz);
    EXPECT_GT(rms(first.samples), 500.0) << "the music is heard";
    // The same run again gives the same samples.
    Recording second;
    ASSERT_TRUE(app::renderModule(image, 3.0, 1024, second, report, error)) << error;
    EXPECT_EQ(first.samples, second.samples);
}

TEST(ModuleRenderTest, ChannelsSetTheRateAndMemorySetsWhatFits) {
    struct Case {
        uint16_t channels;
        uint32_t sampleBytes;
        uint32_t memoryKb;
        uint32_t rateHz;
        uint32_t refused;
    };
    // Up to 14 voices the GUS runs at 44100 Hz, then at 617400 divided by the voices: 16 give
    // 38587 and 20 give 30870. The two large samples need 400000 bytes together, so 256 KB (262144
    // bytes) hold one of them and 512 KB (524288 bytes) hold both.
    const Case cases[] = {
        {4, 1000, 1024, 44100, 0},  {16, 1000, 1024, 38587, 0},
        {20, 1000, 1024, 30870, 0}, {8, 200000, 256, 44100, 1},  // the second sample no longer fits
        {8, 200000, 512, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.memoryKb << " KB");
        Recording recording;
        app::ModuleRenderReport report;
        std::string error;
        // A sample that does not fit is counted in the report and does not fail the render.
        ASSERT_TRUE(
            app::renderModule(squareModule(c.channels, c.sampleBytes), 0.5, c.memoryKb, recording, report, error))
            << error;
        EXPECT_EQ(report.rateHz, c.rateHz);
        EXPECT_EQ(report.samplesOffered, 2u);
        EXPECT_EQ(report.samplesRefused, c.refused);
        EXPECT_EQ(recording.samples.size(), size_t(std::llround(0.5 * c.rateHz)) * 2);
        EXPECT_GT(rms(recording.samples), 1000.0);
    }
}

TEST(ModuleRenderTest, RefusesWhatThePlayerCannotPlay) {
    Recording recording;
    app::ModuleRenderReport report;
    std::string error;
    std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'x', 'm'};
    EXPECT_FALSE(app::renderModule(text, 1.0, 1024, recording, report, error));
    EXPECT_FALSE(error.empty());
    // A well-formed module this time, refused for its 33 channels, one above the limit of 32.
    std::vector<uint8_t> wide = squareModule(33, 100);
    EXPECT_FALSE(app::renderModule(wide, 1.0, 1024, recording, report, error));
    EXPECT_TRUE(recording.samples.empty());
}

// play ends by itself after the time asked (the song's length, in
// zarve-xm): through SDL's disk driver, which takes the sound at about the
// device's pace, the file holds that long a stretch, not more.
TEST(ModuleRenderTest, PlayStopsAfterTheTimeAsked) {
    const std::string file = std::string(ZARVE_BINARY_DIR) + "/module-play-test.raw";
    // A file from an earlier run must not be measured in place of this one's.
    std::remove(file.c_str());
    // SDL picks its driver when audio is initialised, so these are set before playModule is
    // called.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    // Stays false for the whole call, so the time asked is what ends the play.
    const std::atomic<bool> stop{false};
    app::ModuleRenderReport report;
    std::string error;
    bool began = false;
    const bool played = app::playModule(
        squareModule(2, 400), 0.5, 1024, stop, [&](const app::ModuleRenderReport&) { began = true; }, report, error,
        true);
    // Cleared before the first check, since a skip or a failed ASSERT returns at once and would
    // leave the disk driver set for later tests.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!played && error == "no audio output device") GTEST_SKIP() << "SDL's disk audio driver is not available";
    ASSERT_TRUE(played) << error;
    EXPECT_TRUE(began);
    struct stat written;
    ASSERT_EQ(stat(file.c_str(), &written), 0);
    // 16-bit stereo at the device's rate (44.1 or 48 kHz): half a second,
    // with the device's buffer around it.
    const double seconds = double(written.st_size) / 4 / 44100;
    // Half a second at 44.1 kHz is 88200 bytes and comes out as 0.5; at 48 kHz it is 96000 bytes
    // and comes out as 0.54. The bounds leave room for both and for the buffer.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 1.5);
    std::remove(file.c_str());
}

}  // namespace
