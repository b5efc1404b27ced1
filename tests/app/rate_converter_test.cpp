// The rate converter measured on tones: in tune, in time with the card, the
// same however the input is split, and a change of the card's rate mid-stream
// without a gap or a click.
#include "app/resample/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Amplitude = 20000;
constexpr double ToneHz = 250;

// One stretch of the card's output: a tone that runs on in time across
// stretches, sampled at the stretch's rate.
struct Stretch {
    uint32_t rateHz;
    size_t frames;
};

// The tone at `seconds`, as the card's frames hold it: each frame holds the
// value at its start, so the held signal lags by half a frame.
std::vector<int16_t> tone(const std::vector<Stretch>& stretches) {
    std::vector<int16_t> out;
    double start = 0;
    for (const Stretch& s : stretches) {
        for (size_t i = 0; i < s.frames; ++i) {
            double t = start + double(i) / s.rateHz;
            int16_t v = int16_t(std::lround(Amplitude * std::sin(2 * Pi * ToneHz * t)));
            out.push_back(v);
            out.push_back(int16_t(-v));
        }
        start += double(s.frames) / s.rateHz;
    }
    return out;
}

std::vector<int16_t> convert(app::RateConverter& converter, const std::vector<Stretch>& stretches,
                             const std::vector<int16_t>& input, size_t block) {
    std::vector<int16_t> out;
    size_t at = 0;
    for (const Stretch& s : stretches) {
        for (size_t done = 0; done < s.frames;) {
            size_t n = std::min(block, s.frames - done);
            converter.push(input.data() + 2 * (at + done), n, s.rateHz);
            done += n;
            std::vector<int16_t> part(2 * converter.available());
            converter.pull(part.data(), part.size() / 2);
            out.insert(out.end(), part.begin(), part.end());
        }
        at += s.frames;
    }
    converter.finish();
    std::vector<int16_t> part(2 * converter.available());
    converter.pull(part.data(), part.size() / 2);
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The largest distance of the left channel from the ideal tone, delayed by
// half a frame of the stretch each output frame falls in, away from the
// first and last 5 ms (where the filter has no signal on one side).
double largestError(const std::vector<int16_t>& out, uint32_t outputRateHz, const std::vector<Stretch>& stretches) {
    double largest = 0;
    const size_t edge = outputRateHz / 200;
    for (size_t k = edge; k + edge < out.size() / 2; ++k) {
        double t = double(k) / outputRateHz, start = 0, lag = 0;
        for (const Stretch& s : stretches) {
            lag = 0.5 / s.rateHz;
            if (t < start + double(s.frames) / s.rateHz) break;
            start += double(s.frames) / s.rateHz;
        }
        double ideal = Amplitude * std::sin(2 * Pi * ToneHz * (t - lag));
        largest = std::max(largest, std::abs(out[2 * k] - ideal));
    }
    return largest;
}

// Rates whose held frames' images lie above the output's band: the tone
// comes out clean.
TEST(RateConverterTest, TheCardsRatesComeOutInTuneAndInTime) {
    for (uint32_t outputRate : {44100u, 48000u}) {
        for (uint32_t cardRate : {44100u, 41160u, 38587u, 30870u}) {
            SCOPED_TRACE(testing::Message() << cardRate << " Hz to " << outputRate << " Hz");
            const std::vector<Stretch> stretches = {{cardRate, cardRate / 2}};
            app::RateConverter converter(outputRate);
            std::vector<int16_t> out = convert(converter, stretches, tone(stretches), 700);
            // Half a second, to the frame: nothing lost, nothing added.
            EXPECT_NEAR(double(out.size() / 2), double(cardRate / 2) / cardRate * outputRate, 1.0);
            // The tone itself, in phase with the card (no leading delay):
            // within 1% of its amplitude.
            EXPECT_LT(largestError(out, outputRate, stretches), 0.01 * Amplitude);
            // The right channel is the left negated.
            for (size_t k = 0; k < out.size() / 2; ++k) ASSERT_NEAR(out[2 * k + 1], -out[2 * k], 1) << k;
        }
    }
}

// The left channel over `window` frames from `at`, Hann-weighted, correlated
// with a complex exponential at `hz`.
std::complex<double> component(const std::vector<int16_t>& out, size_t at, size_t window, double hz, uint32_t rateHz) {
    std::complex<double> sum = 0;
    std::complex<double> turn = std::polar(1.0, -2 * Pi * hz * double(at) / rateHz);
    const std::complex<double> step = std::polar(1.0, -2 * Pi * hz / rateHz);
    for (size_t i = 0; i < window; ++i, turn *= step) {
        double w = 0.5 - 0.5 * std::cos(2 * Pi * double(i) / double(window));
        sum += w * out[2 * (at + i)] * turn;
    }
    return sum;
}

// A change from 14 voices to a card reset's 32 and back, to 16 and to 20.
// Where the held frames' images fall into the output's band (32 voices) the
// waveform is not a clean tone, so the tone is measured in windows: inside
// each stretch it keeps its amplitude and its phase (a gap, a repeat or a
// time step at a change would shift every later phase), and no window, over
// a change or not, has more than a trace between 1 and 8 kHz (a filter that
// restarted at a change would click there). The trace at a change to 32
// voices, near -50 dB, is the onset of the held frames' images themselves.
TEST(RateConverterTest, ARateChangeMidStreamLeavesNoGapOrClick) {
    const std::vector<std::vector<Stretch>> cases = {
        {{44100, 13230}, {19293, 3858}, {44100, 13230}},
        {{44100, 8820}, {38587, 7717}},
        {{44100, 8820}, {30870, 6174}, {44100, 4410}},
    };
    for (uint32_t outputRate : {44100u, 48000u}) {
        for (const auto& stretches : cases) {
            SCOPED_TRACE(testing::Message() << "to " << outputRate << " Hz, from " << stretches[0].rateHz << " to "
                                            << stretches[1].rateHz);
            app::RateConverter converter(outputRate);
            std::vector<int16_t> out = convert(converter, stretches, tone(stretches), 512);
            double seconds = 0;
            for (const Stretch& s : stretches) seconds += double(s.frames) / s.rateHz;
            // As long as the input, to a frame or two (each change starts on
            // the next tick of the card clock).
            EXPECT_NEAR(double(out.size() / 2), seconds * outputRate, 2.0);

            const size_t window = 1024;
            const double binHz = double(outputRate) / window;
            const double gain = window / 2.0 * Amplitude / 2;  // the tone's correlation with the Hann window
            const double margin = double(window) / outputRate;
            double worstPhase = 0, worstAmplitude = 0, worstBand = 0;
            for (size_t at = outputRate / 100; at + window + outputRate / 100 < out.size() / 2; at += 256) {
                std::complex<double> measured = component(out, at, window, ToneHz, outputRate);
                double band = 0;
                for (double hz = std::ceil(1000 / binHz) * binHz; hz <= 8000; hz += binHz)
                    band += std::norm(component(out, at, window, hz, outputRate));
                worstBand = std::max(worstBand, band / std::norm(measured));
                // The stretch the whole window lies in, if any, and the ideal
                // tone's lag there: half a frame. A sine is the exponential's
                // imaginary part.
                double from = double(at) / outputRate, start = 0;
                for (const Stretch& s : stretches) {
                    double end = start + double(s.frames) / s.rateHz;
                    if (from >= start + margin && from + 2 * margin <= end) {
                        double lag = 0.5 / s.rateHz;
                        std::complex<double> expected = gain * std::polar(1.0, -2 * Pi * ToneHz * lag - Pi / 2);
                        worstPhase = std::max(worstPhase, std::abs(std::arg(measured / expected)));
                        worstAmplitude = std::max(worstAmplitude, std::abs(std::abs(measured) / gain - 1));
                    }
                    start = end;
                }
            }
            EXPECT_LT(worstPhase, 0.006) << "radians";
            EXPECT_LT(worstAmplitude, 0.01);
            EXPECT_LT(10 * std::log10(worstBand + 1e-30), -45.0) << "dB from 1 to 8 kHz against the tone";
        }
    }
}

TEST(RateConverterTest, OutputDoesNotDependOnHowTheInputIsSplit) {
    const std::vector<Stretch> stretches = {{44100, 10000}, {19293, 3000}, {44100, 5000}};
    const std::vector<int16_t> input = tone(stretches);
    app::RateConverter whole(48000), pieces(48000);
    std::vector<int16_t> a = convert(whole, stretches, input, 100000);
    std::vector<int16_t> b = convert(pieces, stretches, input, 37);
    EXPECT_EQ(a, b);
    // After finish the converter starts a fresh stream.
    std::vector<int16_t> again = convert(whole, stretches, input, 64);
    EXPECT_EQ(a, again);
}

}  // namespace
