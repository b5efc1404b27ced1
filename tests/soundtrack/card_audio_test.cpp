// The built-in module as the show plays it: the player, the GUS device and
// the card model, rendered offline from the start of the music. The accents
// fall on the show's sync ticks, nothing clips, the true peak keeps 1 dB of
// headroom and the music never stops for more than a second before the
// fade-out. The figures are printed for tools/soundtrack/measure.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/xm/module_render.h"
#include "music/module_image.h"
#include "tools/soundtrack/soundtrack.h"

namespace {

struct Recording : pc::AudioSink {
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        samples.insert(samples.end(), stereo, stereo + frames * 2);
        rate = rateHz;
    }
    std::vector<int16_t> samples;
    uint32_t rate = 0;
};

constexpr double Pi = 3.14159265358979323846;
// One show tick: the demo clock's period of 23863 PIT input clocks.
constexpr double TickSeconds = 23863.0 / 1193180.0;

class CardAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        recording = new Recording;
        app::ModuleRenderReport report;
        std::string error;
        const std::vector<uint8_t> image(ModuleImage, ModuleImage + ModuleImageSize);
        rendered = app::renderModule(image, 9560 * TickSeconds, 1024, *recording, report, error);
        if (!rendered) std::printf("render failed: %s\n", error.c_str());
        refused = report.samplesRefused;
    }
    static void TearDownTestSuite() { delete recording; }

    // Energy of the mono mix in 1 ms steps (step h covers the frames from
    // h ms to h + 1 ms).
    static std::vector<double> msEnergy() {
        const std::vector<int16_t>& s = recording->samples;
        const uint64_t rate = recording->rate;
        const size_t frames = s.size() / 2;
        std::vector<double> energy(frames * 1000 / rate, 0.0);
        for (size_t h = 0; h < energy.size(); ++h) {
            const size_t first = h * rate / 1000, last = (h + 1) * rate / 1000;
            double sum = 0;
            for (size_t i = first; i < last; ++i) {
                const double m = (double(s[2 * i]) + s[2 * i + 1]) / 65536.0;
                sum += m * m;
            }
            energy[h] = sum / double(last - first) + 1e-12;
        }
        return energy;
    }

    static Recording* recording;
    static bool rendered;
    static uint32_t refused;
};
Recording* CardAudioTest::recording = nullptr;
bool CardAudioTest::rendered = false;
uint32_t CardAudioTest::refused = 0;

TEST_F(CardAudioTest, AccentsSoundWithinThirtyMillisecondsOfTheirTicks) {
    ASSERT_TRUE(rendered);
    EXPECT_EQ(refused, 0u);
    const std::vector<double> energy = msEnergy();
    const int syncTicks[] = {650, 800, 6000, 6240, 6535, 6835, 7300, 7840, 8830};
    std::printf("sync tick  onset offset (ms)  rise (dB)\n");
    // Onset strength at each millisecond: energy of the next 5 ms against
    // the 10 ms that end 2 ms before. An onset is a local maximum of at
    // least 6 dB; each tick takes the onset nearest to it.
    auto rise = [&](int ms) {
        double after = 0, before = 0;
        for (int k = 0; k < 5; ++k) after += energy[ms + k] / 5;
        for (int k = 3; k < 13; ++k) before += energy[ms - k] / 10;
        return 10.0 * std::log10(after / before);
    };
    for (int tick : syncTicks) {
        const double tickMs = tick * TickSeconds * 1000.0;
        const int centre = int(std::lround(tickMs));
        int best = -1;
        double bestRise = 0;
        for (int ms = centre - 100; ms <= centre + 100; ++ms) {
            if (ms < 20 || ms + 10 > int(energy.size())) continue;
            const double r = rise(ms);
            if (r < 6.0 || r < rise(ms - 1) || r < rise(ms + 1)) continue;
            if (best < 0 || std::abs(ms - centre) < std::abs(best - centre)) {
                best = ms;
                bestRise = r;
            }
        }
        ASSERT_GE(best, 0) << "no onset near tick " << tick;
        const double offset = best - tickMs;
        std::printf("%9d  %+17.1f  %9.1f\n", tick, offset, bestRise);
        EXPECT_LE(std::fabs(offset), 30.0) << "tick " << tick;
    }
}

TEST_F(CardAudioTest, NothingClipsAndTheTruePeakKeepsOneDecibel) {
    ASSERT_TRUE(rendered);
    const std::vector<int16_t>& s = recording->samples;
    size_t clipped = 0;
    for (int16_t v : s) clipped += v >= 32767 || v <= -32767;
    EXPECT_EQ(clipped, 0u);
    // Four-times oversampled peak (a 64-tap windowed sinc per phase), taken
    // around every sample that comes within 4.5 dB of the limit.
    const int taps = 32;
    std::vector<std::vector<double>> phases(3, std::vector<double>(2 * taps));
    for (int p = 0; p < 3; ++p) {
        const double frac = (p + 1) / 4.0;
        for (int k = -taps + 1; k <= taps; ++k) {
            const double x = k - frac;
            const double window = 0.5 + 0.5 * std::cos(Pi * x / taps);
            phases[p][k + taps - 1] = (std::fabs(x) < 1e-9 ? 1.0 : std::sin(Pi * x) / (Pi * x)) * window;
        }
    }
    double peak = 0;
    const size_t frames = s.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double v = std::fabs(s[2 * i + ch] / 32768.0);
            peak = std::max(peak, v);
            if (v < 0.6 || i < size_t(taps) || i + taps >= frames) continue;
            for (const auto& phase : phases) {
                double sum = 0;
                for (int k = -taps + 1; k <= taps; ++k) sum += phase[k + taps - 1] * s[2 * (i + k) + ch] / 32768.0;
                peak = std::max(peak, std::fabs(sum));
            }
        }
    }
    const double truePeakDb = 20.0 * std::log10(peak);
    std::printf("true peak %.2f dBTP, clipped samples %zu\n", truePeakDb, clipped);
    EXPECT_LE(truePeakDb, -1.0);
}

TEST_F(CardAudioTest, NoSilenceLongerThanASecondBeforeTheFadeOut) {
    ASSERT_TRUE(rendered);
    const std::vector<double> energy = msEnergy();
    // Silence: 50 ms windows below -60 dBFS.
    const size_t endMs = size_t(9500 * TickSeconds * 1000.0);
    int run = 0, longest = 0;
    for (size_t w = 0; (w + 1) * 50 <= std::min(endMs, energy.size()); ++w) {
        double sum = 0;
        for (size_t k = 0; k < 50; ++k) sum += energy[w * 50 + k] / 50;
        run = 10.0 * std::log10(sum) < -60.0 ? run + 50 : 0;
        longest = std::max(longest, run);
    }
    std::printf("longest silence before tick 9500: %d ms\n", longest);
    EXPECT_LE(longest, 1000);
}

// Frequency of the strongest component within 2 % of `expectedHz`: a
// Hann-windowed scan of the left channel in 0.5 Hz steps, then in 0.02 Hz
// steps around the best.
double measuredPitch(const std::vector<int16_t>& stereo, uint32_t rate, double fromSeconds, double seconds,
                     double expectedHz) {
    const size_t first = size_t(fromSeconds * rate), count = size_t(seconds * rate);
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = stereo[2 * (first + i)] * (0.5 - 0.5 * std::cos(2.0 * Pi * double(i) / double(count)));
    auto power = [&](double hz) {
        double re = 0, im = 0;
        const double step = 2.0 * Pi * hz / rate;
        for (size_t i = 0; i < count; ++i) {
            re += x[i] * std::cos(step * double(i));
            im += x[i] * std::sin(step * double(i));
        }
        return re * re + im * im;
    };
    auto scan = [&](double from, double to, double step) {
        double bestHz = from, bestPower = -1;
        for (double hz = from; hz <= to; hz += step) {
            const double p = power(hz);
            if (p > bestPower) {
                bestPower = p;
                bestHz = hz;
            }
        }
        return bestHz;
    };
    const double coarse = scan(expectedHz * 0.98, expectedHz * 1.02, 0.5);
    return scan(coarse - 0.5, coarse + 0.5, 0.02);
}

TEST(CardPitchTest, EachPitchedInstrumentSoundsItsNoteInTuneOnTheCard) {
    struct Case {
        const char* recipe;
        const char* note;
        double hz;
    };
    // A4 = 440 Hz, and A2 for the bass, which never plays that high.
    const Case cases[] = {{"bass", "A-2", 110.0},  {"pad", "A-4", 440.0},  {"lead", "A-4", 440.0},
                          {"pluck", "A-4", 440.0}, {"bell", "A-4", 440.0}, {"stab", "A-4", 440.0}};
    for (const Case& c : cases) {
        const std::string score = std::string("song speed 6 tempo 125\n") + "instrument i synth=" + c.recipe +
                                  " vol=64 venv=0:64,1:64 vsus=1\nchannel a i\npattern p 32\n  a: " + c.note +
                                  "*32\norder p\n";
        std::vector<uint8_t> image;
        std::string error, report;
        ASSERT_TRUE(soundtrack::compileScore(score, image, error, report)) << error;
        Recording recording;
        app::ModuleRenderReport renderReport;
        ASSERT_TRUE(app::renderModule(image, 1.6, 1024, recording, renderReport, error)) << error;
        const double hz = measuredPitch(recording.samples, recording.rate, 0.4, 1.0, c.hz);
        const double cents = 1200.0 * std::log2(hz / c.hz);
        std::printf("%-6s %s: %.2f Hz (%+.1f cents)\n", c.recipe, c.note, hz, cents);
        EXPECT_NEAR(cents, 0.0, 5.0) << c.recipe;
    }
}

}  // namespace
