// Writes the show's first theme, content/music/zarve.xm: a 14-channel piece in
// A minor (Am F C G) built from synthesised instruments: a chorused pad, a
// round bass, an organ lead with an echo, a plucked string arpeggio and three
// drums. Every sample is computed here; re-running the program reproduces the
// file byte for byte.
//
//   gen-first-theme OUTPUT.xm
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "music/xm_builder.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double BaseRate = 8363.0;  // playback rate of note C-4 with relative note 0

// A deterministic noise source, the same on every machine.
struct Noise {
    // The fixed start value is what makes the output repeatable. Each recipe creates its own
    // Noise, so a sample's data doesn't depend on which others were built before it.
    uint32_t state = 0x2545F491;
    double next() {
        state = state * 1664525u + 1013904223u;
        // Uses the upper 24 bits, because the low bits of such a generator repeat after short
        // periods. Subtracting 2^23 and dividing by it maps them to -1 up to just below 1.
        return (static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<double>(1 << 23);
    }
};

// Clamps before rounding, so a value beyond the range sticks at the limit and doesn't wrap round
// to the other sign. The range is symmetric, and -32768 is not used.
int16_t clip16(double v) { return static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)))); }
// Limits to 8 bits but returns int16_t, as frames of both widths go into the same list.
int16_t clip8(double v) { return static_cast<int16_t>(std::lround(std::fmax(-127.0, std::fmin(127.0, v)))); }

// Scales a buffer so that its peak reaches `peak`.
std::vector<double> normalise(std::vector<double> wave, double peak) {
    // The tiny start value keeps the division below defined for a silent buffer, which stays
    // silent.
    double top = 1e-9;
    for (double v : wave) top = std::fmax(top, std::fabs(v));
    for (double& v : wave) v *= peak / top;
    return wave;
}

// Two slightly detuned band-limited saws (128 and 129 cycles in 8192 frames):
// the loop closes exactly and the beating gives the chorus.
XmSampleSpec padSample() {
    // A cycle of 64 frames gives 8363 * 2 / 64, about 261 Hz, for C-4 with relative note 12. The
    // two voices drift apart by one cycle per loop, so they beat exactly once in each. The highest
    // partial has 10 * 129 = 1290 cycles, well below the limit of 4096.
    const int frames = 8192;
    std::vector<double> wave(frames);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        for (int h = 1; h <= 10; ++h) {
            double weight = 1.0 / std::pow(h, 1.4);
            v += weight * std::sin(2 * Pi * h * 128.0 * i / frames);
            // The phase offset grows with the partial, so the peaks of the two voices don't pile
            // up at the start of the loop.
            v += weight * std::sin(2 * Pi * h * 129.0 * i / frames + 0.7 * h);
        }
        wave[i] = v;
    }
    XmSampleSpec s;
    s.name = "pad";
    s.sixteenBit = true;
    for (double v : normalise(wave, 30000)) s.frames.push_back(clip16(v));
    s.loopStart = 0;
    s.loopLength = frames;
    s.loopType = 1;
    s.volume = 40;
    s.relativeNote = 12;
    return s;
}

XmSampleSpec bassSample() {
    const int frames = 256;  // four cycles of 64 frames
    std::vector<double> wave(frames);
    for (int i = 0; i < frames; ++i) {
        double phase = 2 * Pi * i / 64.0;
        // The partials are whole multiples of the 64-frame cycle, so all of them end a whole cycle
        // at frame 256 and the loop joins smoothly. Changing either length must keep this.
        wave[i] = std::sin(phase) + 0.45 * std::sin(2 * phase + 0.3) + 0.2 * std::sin(3 * phase + 0.9) +
                  0.08 * std::sin(4 * phase);
    }
    XmSampleSpec s;
    s.name = "bass";
    s.sixteenBit = true;
    for (double v : normalise(wave, 31000)) s.frames.push_back(clip16(v));
    s.loopLength = frames;
    s.loopType = 1;
    s.volume = 52;
    s.relativeNote = 12;
    return s;
}

XmSampleSpec leadSample() {
    // Eight cycles of 64 frames, the same cycle length as the bass and pad, so the same relative
    // note of 12 puts it in tune with them.
    const int frames = 512;
    std::vector<double> wave(frames);
    for (int i = 0; i < frames; ++i) {
        double phase = 2 * Pi * i / 64.0;
        wave[i] = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase) +
                  0.12 * std::sin(4 * phase) + 0.1 * std::sin(6 * phase);
    }
    XmSampleSpec s;
    s.name = "lead";
    for (double v : normalise(wave, 120)) s.frames.push_back(clip8(v));
    s.loopLength = frames;
    s.loopType = 1;
    s.volume = 44;
    s.relativeNote = 12;
    return s;
}

// A plucked string: a burst of noise recirculated through an averaging delay
// line of one period.
XmSampleSpec pluckSample() {
    // The length of the delay line sets the pitch. No loop is set: the sound decays by itself over
    // the 7000 frames.
    const int period = 64;
    const int frames = 7000;
    Noise noise;
    std::vector<double> line(period);
    for (double& v : line) v = noise.next();
    std::vector<double> wave(frames);
    for (int i = 0; i < frames; ++i) {
        int k = i % period;
        double v = line[k];
        wave[i] = v;
        // The average with the next value dulls the tone a little on each pass, and 0.996 makes it
        // die away. At k = 63 the neighbour is line[0], already rewritten in this pass; it holds
        // the very next output, so the rule is the same across the wrap.
        line[k] = 0.996 * 0.5 * (v + line[(k + 1) % period]);
    }
    XmSampleSpec s;
    s.name = "pluck";
    for (double v : normalise(wave, 120)) s.frames.push_back(clip8(v));
    s.volume = 40;
    s.relativeNote = 12;
    return s;
}

XmSampleSpec kickSample() {
    const int frames = 3200;
    std::vector<double> wave(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / BaseRate;
        double hz = 42 + 120 * std::exp(-t / 0.035);
        // Adds up the phase step by step while the pitch falls from 162 Hz towards 42 Hz.
        // Computing sin(2 * Pi * hz * t) from the changing pitch would give the wrong sweep.
        phase += 2 * Pi * hz / BaseRate;
        wave[i] = std::sin(phase) * std::exp(-t / 0.22);
    }
    XmSampleSpec s;
    s.name = "kick";
    for (double v : normalise(wave, 126)) s.frames.push_back(clip8(v));
    s.volume = 60;
    return s;
}

XmSampleSpec snareSample() {
    const int frames = 2600;
    Noise noise;
    std::vector<double> wave(frames);
    double low = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / BaseRate;
        // A one-pole low-pass that moves halfway to each new noise value and takes off the
        // harshest top. The 190 Hz tone mixed in below fades twice as fast, so it only colours the
        // attack.
        low += 0.5 * (noise.next() - low);
        wave[i] = low * std::exp(-t / 0.09) + 0.5 * std::sin(2 * Pi * 190 * t) * std::exp(-t / 0.045);
    }
    XmSampleSpec s;
    s.name = "snare";
    for (double v : normalise(wave, 120)) s.frames.push_back(clip8(v));
    s.volume = 44;
    return s;
}

// Made for playback at note C-6 (four times the base rate).
XmSampleSpec hatSample() {
    const int frames = 2400;
    // The decay is computed at the rate of C-6, two octaves above C-4, so writePattern must play
    // the hat at that note for the times to hold. 2400 frames last about 72 ms.
    const double rate = 4 * BaseRate;
    Noise noise;
    std::vector<double> wave(frames);
    double previous = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        double n = noise.next();
        wave[i] = (n - previous) * std::exp(-t / 0.018);  // a first difference keeps the top
        previous = n;
    }
    XmSampleSpec s;
    s.name = "hat";
    for (double v : normalise(wave, 100)) s.frames.push_back(clip8(v));
    s.volume = 26;
    return s;
}

// Wraps one sample as an instrument. Envelopes and fade-out are left as XmInstrumentSpec sets
// them; theme() fills them in for the sounds that are held.
XmInstrumentSpec instrument(const std::string& name, XmSampleSpec sample) {
    XmInstrumentSpec i;
    i.name = name;
    i.samples.push_back(std::move(sample));
    return i;
}

// Instrument numbers.
constexpr uint8_t Pad = 1, Bass = 2, Lead = 3, Pluck = 4, Kick = 5, Snare = 6, Hat = 7;
// Channels.
constexpr uint16_t KickChannel = 0, SnareChannel = 1, HatChannel = 2, BassChannel = 3, PadChannel = 4,
                   PluckChannel = 7, LeadChannel = 8, EchoChannel = 9, CounterChannel = 10,
                   HighPadChannel = 11, Channels = 14;
constexpr uint8_t KeyOff = 97;

// "A-3" -> the XM note number.
uint8_t note(const char* name) {
    // Offsets from C, as octaves change at C and not at A. A-3 gives 3 * 12 + 9 + 1 = 46 and C-4
    // gives 49. The name must be a capital A to G, then - or #, then one digit; nothing else is
    // checked.
    static const int semitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int s = semitone[name[0] - 'A'];
    if (name[1] == '#') ++s;
    int octave = name[2] - '0';
    return static_cast<uint8_t>(octave * 12 + s + 1);
}

// The harmony of one bar. tones feeds the pad, and its last two also the counter line, the last
// alone the high pad; arp holds the four plucked notes, played twice per bar.
struct Chord {
    const char* root;  // bass note
    const char* tones[3];
    const char* arp[4];
};
// Am F C G, one bar each.
const Chord Progression[4] = {
    {"A-1", {"A-3", "C-4", "E-4"}, {"A-4", "C-5", "E-5", "C-5"}},
    {"F-1", {"A-3", "C-4", "F-4"}, {"F-4", "A-4", "C-5", "A-4"}},
    {"C-2", {"G-3", "C-4", "E-4"}, {"C-5", "E-5", "G-5", "E-5"}},
    {"G-1", {"G-3", "B-3", "D-4"}, {"G-4", "B-4", "D-5", "B-4"}},
};

// Says which voices writePattern fills. fullDrums has an effect only together with drums, and
// melody, an index into Melodies, only with lead.
struct Parts {
    bool pad = false, bass = false, drums = false, fullDrums = false, pluck = false, lead = false,
         counter = false, highPad = false;
    int melody = 0;
};

// Lead lines: one entry per row pair of a 64-row pattern (".": hold, "^": release).
const char* const Melodies[3][32] = {
    {"E-5", ".", ".", "D-5", "C-5", ".", "D-5", ".", "C-5", ".", "A-4", ".", ".", ".", "^", ".",
     "G-4", ".", "A-4", "C-5", "D-5", ".", "E-5", ".", "D-5", ".", ".", ".", "B-4", ".", "^", "."},
    {"A-5", ".", "G-5", ".", "E-5", ".", ".", "D-5", "C-5", ".", "D-5", "E-5", ".", ".", "^", ".",
     "E-5", ".", "G-5", ".", "E-5", "D-5", "C-5", ".", "D-5", ".", ".", ".", ".", ".", "^", "."},
    {"C-5", ".", ".", ".", "E-5", ".", ".", ".", "F-5", ".", "E-5", ".", "C-5", ".", "^", ".",
     "G-5", ".", ".", "A-5", "G-5", ".", "E-5", ".", "D-5", ".", "E-5", ".", "D-5", ".", "^", "."},
};

// Appends one pattern of four bars, 16 rows each. Cells are written as note, instrument, volume,
// effect, parameter. Later writes to a cell replace earlier ones, so the order of the blocks
// matters wherever they share a channel.
void writePattern(XmModuleSpec& spec, const Parts& parts) {
    XmPatternSpec& p = spec.addPattern(64);
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = Progression[bar];
        int base = bar * 16;
        if (parts.pad) {
            for (int v = 0; v < 3; ++v) {
                // The pad's chord tones enter one tick apart, like a strum.
                p.at(base, PadChannel + v) = {note(chord.tones[v]), Pad, 0, v ? uint8_t(0x0E) : uint8_t(0),
                                              v ? uint8_t(0xD0 + v) : uint8_t(0)};
                // Releases the chord one row before the next bar, so that its fade begins before
                // the new chord enters.
                p.at(base + 15, PadChannel + v) = {KeyOff, 0, 0, 0, 0};
            }
        }
        if (parts.highPad) {
            // Plays the chord's top tone an octave higher. Volume bytes start at 0x10 for 0, so
            // 0x28 means volume 24.
            p.at(base, HighPadChannel) = {static_cast<uint8_t>(note(chord.tones[2]) + 12), Pad, 0x28, 0, 0};
            p.at(base + 15, HighPadChannel) = {KeyOff, 0, 0, 0, 0};
        }
        if (parts.bass) {
            const int steps[] = {0, 3, 6, 8, 10, 12, 14};
            for (int step : steps) {
                uint8_t n = note(chord.root);
                if (step == 6 || step == 14) n = static_cast<uint8_t>(n + 12);  // octave jumps
                p.at(base + step, BassChannel) = {n, Bass, 0, 0, 0};
            }
            // Ends the bar's first bass note a row before the next one at step 3, which leaves a
            // short gap.
            p.at(base + 2, BassChannel) = {KeyOff, 0, 0, 0, 0};
        }
        if (parts.drums) {
            for (int beat = 0; beat < 4; ++beat) {
                // Kick on rows 0, 4, 8 and 12 of the bar, snare on 4 and 12, hat halfway between
                // the beats. fullDrums adds quieter hats on the beat and on its last row.
                p.at(base + beat * 4, KickChannel) = {note("C-4"), Kick, 0, 0, 0};
                if (beat % 2 == 1) p.at(base + beat * 4, SnareChannel) = {note("C-4"), Snare, 0, 0, 0};
                p.at(base + beat * 4 + 2, HatChannel) = {note("C-6"), Hat, 0, 0, 0};
                if (parts.fullDrums) {
                    p.at(base + beat * 4, HatChannel) = {note("C-6"), Hat, 0x20, 0, 0};
                    p.at(base + beat * 4 + 3, HatChannel) = {note("C-6"), Hat, 0x18, 0, 0};
                }
            }
            // A fill that closes the four bars. With E93 the last snare is struck again every 3
            // ticks, so at speed 6 it sounds at ticks 0 and 3 of its row.
            if (parts.fullDrums && bar == 3) {
                p.at(base + 14, SnareChannel) = {note("C-4"), Snare, 0x28, 0, 0};
                p.at(base + 15, SnareChannel) = {note("C-4"), Snare, 0x34, 0x0E, 0x93};  // a roll
                p.at(base + 10, KickChannel) = {note("C-4"), Kick, 0x30, 0, 0};
            }
        }
        if (parts.pluck) {
            for (int step = 0; step < 16; ++step) {
                if (step % 2 != 0) continue;
                // The volume column holds the loudness, 48 on the beat and 32 off it. The panning
                // goes through effect 8 in the cell below, 0x50 lying left and 0xB0 right of the
                // centre at 0x80.
                uint8_t volume = step % 4 == 0 ? 0x40 : 0x30;
                // Alternate left and right with the volume column's panning.
                p.at(base + step, PluckChannel) = {note(chord.arp[(step / 2) % 4]), Pluck, volume, 0x08,
                                                   static_cast<uint8_t>(step % 4 == 0 ? 0x50 : 0xB0)};
            }
        }
        if (parts.counter) {
            // The chord's upper tones on the lead instrument at volume 8, in the second half of
            // the bar and released at its end.
            p.at(base + 8, CounterChannel) = {note(chord.tones[1]), Lead, 0x18, 0, 0};
            p.at(base + 12, CounterChannel) = {note(chord.tones[2]), Lead, 0x18, 0, 0};
            p.at(base + 15, CounterChannel) = {KeyOff, 0, 0, 0, 0};
        }
    }
    if (parts.lead) {
        const char* const* line = Melodies[parts.melody];
        for (int i = 0; i < 32; ++i) {
            std::string n = line[i];
            // A hold writes nothing, so the note already playing goes on.
            if (n == ".") continue;
            XmCell cell = n == "^" ? XmCell{KeyOff, 0, 0, 0, 0} : XmCell{note(n.c_str()), Lead, 0, 0, 0};
            // Notes that follow a held note glide into place.
            if (n != "^" && i > 0 && std::string(line[i - 1]) != "." && std::string(line[i - 1]) != "^" && i % 4 != 0) {
                // Taken only if the entry just before is itself a note and i isn't a multiple of
                // 4: in the first melody, C-5 at entry 19 glides from A-4. Effect 3 slides to the
                // new pitch, and the cell has no instrument number so that the sound isn't started
                // afresh.
                cell.effect = 0x03;
                cell.parameter = 0x30;
                cell.instrument = 0;
            }
            p.at(static_cast<uint16_t>(2 * i), LeadChannel) = cell;
            // The echo repeats the line three rows later, softer and to the right.
            XmCell echo = cell;
            // Plain notes are set to volume 16. Glides get no volume and keep the level of the
            // echo already sounding, and key-offs are copied unchanged.
            if (echo.note != KeyOff) {
                echo.volume = 0x20;
                if (echo.effect == 0x03) echo.volume = 0;
            }
            // Entry 30 lands on row 63, the last one. Entry 31 would fall on row 65 and is
            // dropped, not carried into the next pattern.
            uint16_t row = static_cast<uint16_t>(2 * i + 3);
            if (row < 64) p.at(row, EchoChannel) = echo;
        }
    }
}

// Builds an envelope from pairs of tick and value, with values from 0 to 64. sustain is the index
// of the point to hold until key-off; a negative index sets none.
XmEnvelopeSpec envelope(std::vector<std::pair<uint16_t, uint16_t>> points, int sustain) {
    XmEnvelopeSpec e;
    e.points = std::move(points);
    e.type = 0x01;
    if (sustain >= 0) {
        e.type |= 0x02;
        e.sustainPoint = static_cast<uint8_t>(sustain);
    }
    return e;
}

XmModuleSpec theme() {
    XmModuleSpec spec;
    spec.name = "zarve: first theme";
    spec.channels = Channels;
    // Six ticks of 20 ms make a row 120 ms long, so a bar lasts 1.92 s and a pattern 7.68 s.
    spec.speed = 6;
    spec.tempo = 125;

    XmInstrumentSpec pad = instrument("pad", padSample());
    // Swells for 20 ticks (0.4 s), settles at 50 and holds there until key-off. The fade-out then
    // ends the looped sample; a larger number fades faster, so the bass at 3000 stops far sooner
    // than the pad at 420.
    pad.volumeEnvelope = envelope({{0, 0}, {20, 64}, {40, 50}}, 2);
    pad.fadeOut = 420;
    // A slow sway between left and right, looping over its three points.
    pad.panningEnvelope = envelope({{0, 22}, {96, 42}, {192, 22}}, -1);
    // The loop flag makes the envelope run from point 0 to 2 again and again. Both ends have the
    // value 22, so there is no jump, and one sway takes 192 ticks, or 3.84 s.
    pad.panningEnvelope.type |= 0x04;
    pad.panningEnvelope.loopStart = 0;
    pad.panningEnvelope.loopEnd = 2;
    spec.instruments.push_back(pad);

    XmInstrumentSpec bass = instrument("bass", bassSample());
    bass.volumeEnvelope = envelope({{0, 64}, {6, 48}, {30, 36}}, 2);
    bass.fadeOut = 3000;
    spec.instruments.push_back(bass);

    XmInstrumentSpec lead = instrument("lead", leadSample());
    lead.volumeEnvelope = envelope({{0, 0}, {2, 64}, {10, 52}, {60, 40}}, 3);
    lead.fadeOut = 900;
    spec.instruments.push_back(lead);

    // The order of the pushes must match the constants Pad to Hat, which count from 1: the cells
    // name instruments by these numbers, and the lines below index with them minus 1.
    spec.instruments.push_back(instrument("pluck", pluckSample()));
    spec.instruments.push_back(instrument("kick", kickSample()));
    spec.instruments.push_back(instrument("snare", snareSample()));
    spec.instruments.push_back(instrument("hat", hatSample()));
    // Static positions on a scale with its centre at 128: snare and hat to the right, pluck to the
    // left. The pluck's cells all set their own panning and so override this one.
    spec.instruments[Snare - 1].samples[0].panning = 150;
    spec.instruments[Hat - 1].samples[0].panning = 170;
    spec.instruments[Pluck - 1].samples[0].panning = 96;

    // Voices that aren't named stay off.
    Parts intro{.pad = true};
    Parts rise{.pad = true, .bass = true, .pluck = true};
    Parts groove{.pad = true, .bass = true, .drums = true, .pluck = true};
    Parts song1{.pad = true, .bass = true, .drums = true, .fullDrums = true, .pluck = true, .lead = true,
                .melody = 0};
    // Starts as a copy, so a change to song1 above also reaches song2 and, through it, the finale.
    Parts song2 = song1;
    song2.melody = 1;
    song2.counter = true;
    Parts bridge{.pad = true, .bass = true, .lead = true, .highPad = true, .melody = 2};
    Parts finale = song2;
    finale.highPad = true;
    // The place in this list is the pattern number that the orders below refer to. Inserting a
    // part in the middle shifts all later numbers.
    for (const Parts& parts : {intro, rise, groove, song1, song2, bridge, finale}) writePattern(spec, parts);
    // 0 intro, 1 rise, 2 groove, 3..4 the tune, 5 bridge, 6 finale; the song
    // returns to the groove.
    spec.orders = {0, 1, 2, 3, 4, 2, 5, 3, 6, 6};
    // Counts positions in the order list, not patterns. After the last entry, playback goes on at
    // position 2 and leaves out the intro and the rise.
    spec.restartPosition = 2;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a wrong call and 1 a failed write, so a build step can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen-first-theme OUTPUT.xm\n");
        return 2;
    }
    std::vector<uint8_t> image = buildXmImage(theme());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A failed open is caught here as well, because writing to a stream that didn't open leaves it
    // in the failed state.
    if (!out) {
        std::fprintf(stderr, "gen-first-theme: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[1], image.size());
    return 0;
}
