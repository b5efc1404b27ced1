// Sample synthesis for the soundtrack. Pitched sounds are sums of sinusoids
// whose frequencies sit on whole bins of their loop, so every loop is exactly
// periodic (no click at the loop point) and holds only partials below the
// output rate's Nyquist limit at the highest note the score plays. Drums are
// one-shots that end on silence, since a stopped card voice keeps outputting
// its last sample.
//
// A looped sample of period P has a loop of exactly P frames, which the card
// plays whole, interpolating from its last frame to its first. One more frame
// is stored after the loop, a copy of its first: players that interpolate
// into the next stored frame at the loop end join just as smoothly.
#include "tools/soundtrack/soundtrack.h"

#include <algorithm>
#include <cmath>

namespace soundtrack {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

// Deterministic noise: xorshift32.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    double next() {  // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (static_cast<double>(state) / 2147483648.0) - 1.0;
    }
    double phase() { return (next() + 1.0) * Pi; }
};

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Scales to the given peak and rounds to 8- or 16-bit frames.
void quantise(const std::vector<double>& wave, bool is16Bit, double peak, SynthSample& out) {
    double maxAbs = 1e-12;
    for (double v : wave) maxAbs = std::max(maxAbs, std::fabs(v));
    const double full = is16Bit ? 32767.0 : 127.0;
    const double scale = peak * full / maxAbs;
    out.frames.resize(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        const double v = std::nearbyint(wave[i] * scale);
        out.frames[i] = static_cast<int16_t>(std::clamp(v, -full, full));
    }
    out.is16Bit = is16Bit;
}

// One partial of a looped additive sound: `bin` whole cycles per loop of
// `period` frames; amplitude moves from `attackAmp` to `amp` over the attack.
struct Partial {
    double bin = 0;
    double amp = 0;
    double attackAmp = 0;
    double phase = 0;
};

// Attack of `attack` frames followed by a loop of `period` frames (and the
// copy of its first frame after it). Amplitudes settle at the end of the attack, so the
// loop region is exactly periodic.
std::vector<double> additive(const std::vector<Partial>& partials, uint32_t attack, uint32_t period,
                             uint32_t fadeInFrames) {
    const uint32_t length = attack + period + 1;
    std::vector<double> wave(length, 0.0);
    for (const Partial& p : partials) {
        const double step = TwoPi * p.bin / period;
        for (uint32_t i = 0; i < length; ++i) {
            const double mix = attack == 0 ? 1.0 : smoothstep(static_cast<double>(i) / attack);
            const double a = p.attackAmp + (p.amp - p.attackAmp) * mix;
            wave[i] += a * std::sin(step * i + p.phase);
        }
    }
    for (uint32_t i = 0; i < fadeInFrames && i < length; ++i) {
        wave[i] *= static_cast<double>(i) / fadeInFrames;
    }
    return wave;
}

void setLoop(SynthSample& out, uint32_t attack, uint32_t period) {
    out.loops = true;
    out.loopStart = attack;
    out.loopLength = period;
}

// Ends a one-shot on exact silence: a short fade, then a few zero frames.
void endOnSilence(std::vector<double>& wave, uint32_t fadeFrames) {
    const size_t n = wave.size();
    for (uint32_t i = 0; i < fadeFrames && i < n; ++i) {
        wave[n - 1 - i] *= static_cast<double>(i) / fadeFrames;
    }
    wave.insert(wave.end(), 8, 0.0);
}

// One-pole filters for the drum noise.
struct OnePole {
    double a = 0, y = 0;
    OnePole(double cutoffHz, double rateHz) : a(std::exp(-TwoPi * cutoffHz / rateHz)) {}
    double low(double x) { return y = (1.0 - a) * x + a * y; }
    double high(double x) { return x - low(x); }
};

// --- drums -------------------------------------------------------------

void kick(SynthSample& out) {
    const double rate = 12000.0;
    const uint32_t n = static_cast<uint32_t>(0.20 * rate);
    std::vector<double> wave(n);
    Noise noise;
    OnePole clickFilter(3000.0, rate);
    double phase = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / rate;
        const double f = 44.0 + 95.0 * std::exp(-t / 0.045) + 260.0 * std::exp(-t / 0.006);
        phase += TwoPi * f / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.13) * smoothstep(t / 0.0015);
        const double click = clickFilter.low(noise.next()) * std::exp(-t / 0.0025) * 0.9;
        wave[i] = body + click;
    }
    endOnSilence(wave, static_cast<uint32_t>(0.03 * rate));
    quantise(wave, false, 0.99, out);
    out.pitched = false;
    out.rateAtC4 = rate;
}

void snare(SynthSample& out) {
    const double rate = 16000.0;
    const uint32_t n = static_cast<uint32_t>(0.13 * rate);
    std::vector<double> wave(n);
    Noise noise;
    OnePole high1(900.0, rate), high2(900.0, rate), low(7500.0, rate);
    double p1 = 0, p2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / rate;
        p1 += TwoPi * (178.0 + 60.0 * std::exp(-t / 0.01)) / rate;
        p2 += TwoPi * 331.0 / rate;
        const double body = (std::sin(p1) * std::exp(-t / 0.045) + 0.45 * std::sin(p2) * std::exp(-t / 0.025));
        const double hiss = low.low(high2.high(high1.high(noise.next())));
        const double attack = smoothstep(t / 0.001);
        wave[i] = attack * (0.8 * body + 1.9 * hiss * (0.35 * std::exp(-t / 0.012) + std::exp(-t / 0.05)));
    }
    endOnSilence(wave, static_cast<uint32_t>(0.03 * rate));
    quantise(wave, false, 0.99, out);
    out.pitched = false;
    out.rateAtC4 = rate;
}

void hat(SynthSample& out) {
    const double rate = 44100.0;
    const uint32_t n = static_cast<uint32_t>(0.042 * rate);
    std::vector<double> wave(n);
    Noise noise;
    OnePole h1(6500.0, rate), h2(6500.0, rate);
    const double metal[6] = {3407.0, 5113.0, 6779.0, 8231.0, 9907.0, 11311.0};
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / rate;
        double ring = 0;
        for (int k = 0; k < 6; ++k) ring += std::sin(TwoPi * metal[k] * t + k) / 6.0;
        const double hiss = h2.high(h1.high(noise.next()));
        wave[i] = smoothstep(t / 0.0005) * std::exp(-t / 0.011) * (hiss * 1.6 + ring * 0.35);
    }
    endOnSilence(wave, static_cast<uint32_t>(0.01 * rate));
    quantise(wave, false, 0.99, out);
    out.pitched = false;
    out.rateAtC4 = rate;
}

// Periodic band-limited noise: random-phase sinusoids on the loop's bins,
// shaped by `gain(frequencyHz)`.
template <typename Gain>
std::vector<double> loopNoise(uint32_t period, double rate, double lowHz, double highHz, Gain gain, uint32_t seed) {
    Noise noise;
    noise.state = seed;
    std::vector<double> wave(period + 1, 0.0);
    const double binHz = rate / period;
    const uint32_t first = static_cast<uint32_t>(std::ceil(lowHz / binHz));
    const uint32_t last = std::min<uint32_t>(period / 2 - 1, static_cast<uint32_t>(highHz / binHz));
    for (uint32_t b = first; b <= last; ++b) {
        const double a = gain(b * binHz);
        const double ph = noise.phase();
        // Rotate a unit phasor instead of calling sin for every frame.
        const double c = std::cos(TwoPi * b / period), s = std::sin(TwoPi * b / period);
        double x = std::cos(ph), y = std::sin(ph);
        for (uint32_t i = 0; i <= period; ++i) {
            wave[i] += a * y;
            const double nx = x * c - y * s;
            y = x * s + y * c;
            x = nx;
        }
    }
    // Start the loop at its quietest frame (turning a loop changes nothing of
    // its sound): the card stores the samples back to back, and a one-shot
    // stored just before this one ends by interpolating into its first frame.
    size_t quietest = 0;
    for (size_t i = 1; i < period; ++i)
        if (std::fabs(wave[i]) < std::fabs(wave[quietest])) quietest = i;
    std::rotate(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(quietest), wave.begin() + period);
    wave[period] = wave[0];
    return wave;
}

void crash(SynthSample& out) {
    const double rate = 44100.0;
    const uint32_t period = 3072;
    auto gain = [](double f) {
        const double hp = (f / 3500.0) * (f / 3500.0);
        return hp / (1.0 + hp) / std::sqrt(1.0 + std::pow(f / 15000.0, 6.0)) / std::sqrt(f / 1000.0);
    };
    std::vector<double> wave = loopNoise(period, rate, 400.0, 20000.0, gain, 0x1234567u);
    quantise(wave, false, 0.99, out);
    setLoop(out, 0, period);
    out.pitched = false;
    out.rateAtC4 = rate;
}

void riser(SynthSample& out) {
    const double rate = 22050.0;
    const uint32_t period = 2048;
    auto gain = [](double f) {
        const double band = 1.0 / (1.0 + std::pow(f / 6000.0, 4.0));
        return band / std::sqrt(f / 500.0);
    };
    std::vector<double> wave = loopNoise(period, rate, 150.0, 10000.0, gain, 0xBADC0DEu);
    // Quieter than full scale: its volume slides climb to the top of the
    // range, past the song's mix level.
    quantise(wave, false, 0.4, out);
    setLoop(out, 0, period);
    out.pitched = false;
    out.rateAtC4 = rate;
}

// --- pitched -----------------------------------------------------------

// Finishes a pitched loop with `cycles` periods of the fundamental in
// `period` frames.
void pitchedLoop(SynthSample& out, uint32_t attack, uint32_t period, uint32_t cycles) {
    setLoop(out, attack, period);
    out.pitched = true;
    out.rateAtA4 = 440.0 * static_cast<double>(period) / cycles;
}

// Low-pass shape over harmonic number: 1 below `cutoff`, falling 24 dB per
// octave above it.
double rolloff(double h, double cutoff) { return 1.0 / std::sqrt(1.0 + std::pow(h / cutoff, 4.0)); }

void bass(SynthSample& out) {
    // 2 cycles per 1024 frames: 512 frames a cycle keeps the card's frequency
    // steps fine down to A1; the bright attack lasts one cycle. Harmonics to 40 stay below 7 kHz at the top note.
    const uint32_t period = 1024, cycles = 2, attack = 512;
    std::vector<Partial> partials;
    for (int h = 1; h <= 40; ++h) {
        const double odd = (h % 2) ? 1.25 : 1.0;
        Partial p;
        p.bin = h * cycles;
        p.amp = odd / h * rolloff(h, 5.0) * (h == 1 ? 1.6 : 1.0);
        p.attackAmp = odd / h * rolloff(h, 22.0) * (h == 1 ? 1.6 : 1.0);
        partials.push_back(p);
    }
    quantise(additive(partials, attack, period, 0), true, 0.99, out);
    pitchedLoop(out, attack, period, cycles);
}

void pad(SynthSample& out) {
    // 32 cycles per loop with slightly detuned copies of the upper harmonics
    // on the neighbouring bins: a slow, exactly periodic chorus.
    const uint32_t period = 4096, cycles = 32;
    Noise noise;
    noise.state = 0x51A7E5u;
    std::vector<Partial> partials;
    for (int h = 1; h <= 20; ++h) {
        const double a = std::pow(h, -1.15) * rolloff(h, 9.0);
        const double centre = h * cycles;
        partials.push_back({centre, a * (h == 1 ? 1.3 : 0.7), 0, noise.phase()});
        if (h >= 3) {
            partials.push_back({centre - 1, a * 0.4, 0, noise.phase()});
            partials.push_back({centre + 1, a * 0.4, 0, noise.phase()});
        }
        if (h >= 6) {
            partials.push_back({centre - 2, a * 0.2, 0, noise.phase()});
            partials.push_back({centre + 2, a * 0.2, 0, noise.phase()});
        }
    }
    for (Partial& p : partials) p.attackAmp = p.amp;
    quantise(additive(partials, 0, period, 0), false, 0.99, out);
    pitchedLoop(out, 0, period, cycles);
}

void lead(SynthSample& out) {
    // A warm, hollow lead with a faint shimmer: the second and third
    // harmonics have quiet companions one bin away, so they beat once per
    // 24-cycle loop.
    const uint32_t cycles = 24, spc = 64, period = cycles * spc, attack = 8 * spc;
    const double amps[12] = {1.0, 0.32, 0.45, 0.10, 0.20, 0.05, 0.09, 0.03, 0.05, 0.02, 0.025, 0.012};
    std::vector<Partial> partials;
    for (int h = 1; h <= 12; ++h) {
        Partial p;
        p.bin = h * cycles;
        p.amp = amps[h - 1];
        p.attackAmp = amps[h - 1] * (1.0 + 1.5 * (h - 1) / 11.0);
        partials.push_back(p);
        if (h == 2 || h == 3) {
            partials.push_back({h * cycles + 1.0, amps[h - 1] * 0.12, amps[h - 1] * 0.12, 1.0});
        }
    }
    quantise(additive(partials, attack, period, 0), false, 0.99, out);
    pitchedLoop(out, attack, period, cycles);
}

void pluck(SynthSample& out) {
    // Bright at the attack, settling to a soft tone; harmonics to 20 stay
    // below 18 kHz at A5.
    const uint32_t period = 1536, cycles = 16, attack = 6 * 96;
    std::vector<Partial> partials;
    for (int h = 1; h <= 20; ++h) {
        Partial p;
        p.bin = h * cycles;
        p.amp = 1.0 / h * rolloff(h, 2.5);
        p.attackAmp = 1.0 / h * rolloff(h, 14.0) * ((h % 2) ? 1.0 : 0.7);
        partials.push_back(p);
    }
    quantise(additive(partials, attack, period, 0), false, 0.99, out);
    pitchedLoop(out, attack, period, cycles);
}

void bell(SynthSample& out) {
    // Two-operator FM, modulator at 3.5 times the carrier: the spectrum is
    // harmonic on half the fundamental, so two cycles repeat exactly. The
    // index falls from 2.6 to 0.7 over the attack.
    const uint32_t period = 1536, cycles = 16, attack = 4 * 96;
    const uint32_t length = attack + period + 1;
    std::vector<double> wave(length);
    for (uint32_t i = 0; i < length; ++i) {
        const double x = static_cast<double>(i) / period;
        const double index = 0.7 + 1.9 * (1.0 - smoothstep(static_cast<double>(i) / attack));
        wave[i] = std::sin(TwoPi * cycles * x + index * std::sin(TwoPi * 3.5 * cycles * x)) +
                  0.25 * std::sin(TwoPi * 2 * cycles * x);
    }
    quantise(wave, true, 0.99, out);
    pitchedLoop(out, attack, period, cycles);
}

void stab(SynthSample& out) {
    // Brass-like: the brightness swells during the attack and settles.
    const uint32_t period = 1536, cycles = 12, attack = 4 * 128;
    std::vector<Partial> partials;
    for (int h = 1; h <= 20; ++h) {
        Partial p;
        p.bin = h * cycles;
        p.amp = 1.0 / h * rolloff(h, 7.0);
        p.attackAmp = 1.0 / h * rolloff(h, 16.0);
        partials.push_back(p);
    }
    quantise(additive(partials, attack, period, 0), false, 0.99, out);
    pitchedLoop(out, attack, period, cycles);
}

// The instruments by recipe name.
struct Recipe {
    const char* name;
    void (*make)(SynthSample& out);
};
constexpr Recipe Recipes[] = {{"kick", kick},   {"snare", snare}, {"hat", hat},  {"crash", crash},
                              {"riser", riser}, {"bass", bass},   {"pad", pad},  {"lead", lead},
                              {"pluck", pluck}, {"bell", bell},   {"stab", stab}};

}  // namespace

bool synthesise(const std::string& recipe, SynthSample& out) {
    out = SynthSample{};
    for (const Recipe& known : Recipes) {
        if (recipe == known.name) {
            known.make(out);
            return true;
        }
    }
    return false;
}

namespace {

// Relative note and fine tune for a tuning in linear period units (1/768
// octave) above note 49 playing at 8363 Hz.
void split(long total, int8_t& relativeNote, int8_t& fineTune) {
    const long semis = static_cast<long>(std::floor(static_cast<double>(total + 32) / 64.0));
    relativeNote = static_cast<int8_t>(semis);
    fineTune = static_cast<int8_t>((total - semis * 64) * 2);  // -64..62, even: the player halves it
}

// The playback rate of note 58 on the show's card: the player's
// period table rounds to whole Hz, the card's frequency register to 1/512
// frame steps at 44100 Hz (14 voices), always downwards.
double cardRateAtA4(int8_t relativeNote, int8_t fineTune) {
    const int period = 7680 - 64 * (58 + relativeNote) - static_cast<int>(std::floor(fineTune / 2.0));
    const uint32_t entry =
        static_cast<uint32_t>(std::lround(8363.0 * std::pow(2.0, 6.0 - (period % 768 + 64) / 768.0)));
    const uint32_t hz = entry >> (period / 768);
    return (((hz << 10) / 44100) >> 1) / 512.0 * 44100.0;
}

}  // namespace

void tuning(const SynthSample& sample, int8_t& relativeNote, int8_t& fineTune) {
    // Note 49 (C-4) plays at 8363 Hz; 768 linear period units per octave,
    // 64 per semitone.
    if (!sample.pitched) {
        split(std::lround(768.0 * std::log2(sample.rateAtC4 / 8363.0)), relativeNote, fineTune);
        return;
    }
    // Note 58 must play at rateAtA4. The card rounds its step down, so
    // among the settings within 4 units (6 cents) of the exact one take the
    // one whose worse error, on the card or on an exact player, is smallest.
    const double exact = 768.0 * std::log2(sample.rateAtA4 / 8363.0) - 9 * 64;
    const long nearest = std::lround(exact);
    double bestError = 1e9;
    for (long total = nearest - 4; total <= nearest + 4; ++total) {
        int8_t rel = 0, ft = 0;
        split(total, rel, ft);
        const double card = 1200.0 * std::log2(cardRateAtA4(rel, ft) / sample.rateAtA4);
        const double ideal = 1200.0 * (static_cast<double>(total) - exact) / 768.0;
        const double error = std::max(std::fabs(card), std::fabs(ideal));
        if (error < bestError) {
            bestError = error;
            relativeNote = rel;
            fineTune = ft;
        }
    }
}

}  // namespace soundtrack
