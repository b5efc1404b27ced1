// The soundtrack: the committed module is what the score compiles to, it
// stays within the player's subset and the show's limits, its pitched
// samples play in tune and band-limited on the card, its loops join without
// a step, its accents sit on the show's sync ticks, and standard players
// open it with the full length.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/soundtrack/soundtrack.h"

namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty vector, which
// parseXm turns into a module with ok false, so the tests fail on their assertions and not in
// here.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the score source, or an empty string when the file can't be opened. ZARVE_SOURCE_DIR
// comes from the build, so the tests don't depend on the working directory.
std::string scoreText() {
    std::ifstream in(std::string(ZARVE_SOURCE_DIR) + "/content/music/zarve.score");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small independent XM reader: just what the checks below look at.
struct XmCell {
    int note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};
// One sample after decoding: frames holds absolute values, not the deltas stored in the file, and
// the loop bounds are converted from bytes to frames so that they index frames directly.
struct XmSample {
    std::string name;
    bool is16Bit = false, loops = false;
    uint32_t loopStart = 0, loopLength = 0;  // frames
    int volume = 0, fineTune = 0, relativeNote = 0;
    std::vector<int> frames;  // in the sample's own resolution
};
// Holds the flag byte and the point count but not the points. In type, bit 1 switches the envelope
// on, bit 2 adds a sustain point and bit 4 a loop.
struct XmEnvelope {
    int type = 0, points = 0;
};
struct XmInstrument {
    XmEnvelope volume, panning;
    int fadeOut = 0;
    std::vector<XmSample> samples;
};
// The parsed module. It may be partly filled when parsing stops early, so a test must check ok
// before it trusts the patterns or instruments.
struct XmModule {
    int songLength = 0, restart = 0, channels = 0, flags = 0, speed = 0, tempo = 0;
    std::vector<int> order;
    std::vector<std::vector<std::vector<XmCell>>> patterns;  // [pattern][row][channel]
    std::vector<XmInstrument> instruments;
    bool ok = false;
};

// Little-endian cursor over bytes it doesn't own. A read past the end returns 0 and sets bad,
// which stays set, so parseXm can read on and test the flag later. Setting at directly is
// unchecked; the next read catches a position beyond the end.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool bad = false;
    int u8() {
        if (at >= bytes.size()) {
            bad = true;
            return 0;
        }
        return bytes[at++];
    }
    // Reinterprets the byte as signed, so 0xFF becomes -1; fine tune and relative note are stored
    // this way.
    int s8() { return static_cast<int8_t>(u8()); }
    int u16() {
        // The low byte is read in its own statement because C++ doesn't fix the order in which the
        // two operands of | are evaluated. Bytes 34 12 give 0x1234.
        const int lo = u8();
        return lo | (u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = static_cast<uint32_t>(u16());
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
};

// Walks the file front to back: header, patterns, then instruments with their samples. Every early
// return leaves ok false. Section starts are computed from the sizes stored in the file, so longer
// headers than the known fields are skipped correctly.
XmModule parseXm(const std::vector<uint8_t>& bytes) {
    XmModule m;
    Reader r{bytes};
    // 336 bytes are the 60 of the fixed start plus a 276-byte header: its 4-byte size, eight
    // 16-bit fields and the 256-entry order table.
    if (bytes.size() < 336 || std::string(bytes.begin(), bytes.begin() + 17) != "Extended Module: ") return m;
    r.at = 60;
    // The size counts from its own first byte at offset 60, which is why the patterns start at 60
    // + headerSize.
    const uint32_t headerSize = r.u32();
    m.songLength = r.u16();
    m.restart = r.u16();
    m.channels = r.u16();
    const int patterns = r.u16();
    const int instruments = r.u16();
    m.flags = r.u16();
    m.speed = r.u16();
    m.tempo = r.u16();
    // The table is read at its full 256 entries and then cut to the song length, so the unused
    // tail never reaches rowStarts.
    for (int i = 0; i < 256; ++i) m.order.push_back(r.u8());
    m.order.resize(m.songLength);
    r.at = 60 + headerSize;
    for (int p = 0; p < patterns && !r.bad; ++p) {
        const size_t start = r.at;
        const uint32_t headerLength = r.u32();
        r.u8();
        const int rows = r.u16();
        const int packed = r.u16();
        r.at = start + headerLength;
        // Remembers where the packed data must stop. The cells are decoded by row and channel
        // count alone, and the comparison after the loops proves that both agree.
        const size_t end = r.at + packed;
        std::vector<std::vector<XmCell>> grid(rows, std::vector<XmCell>(m.channels));
        for (int row = 0; row < rows; ++row) {
            for (int ch = 0; ch < m.channels; ++ch) {
                XmCell& c = grid[row][ch];
                const int first = r.u8();
                // With the high bit set, the low five bits say which fields follow: 0x83 is
                // followed by a note and an instrument only. Without it the byte is itself the
                // note, and the other four fields follow in full.
                if (first & 0x80) {
                    if (first & 0x01) c.note = r.u8();
                    if (first & 0x02) c.instrument = r.u8();
                    if (first & 0x04) c.volume = r.u8();
                    if (first & 0x08) c.effect = r.u8();
                    if (first & 0x10) c.parameter = r.u8();
                } else {
                    c.note = first;
                    c.instrument = r.u8();
                    c.volume = r.u8();
                    c.effect = r.u8();
                    c.parameter = r.u8();
                }
            }
        }
        // A pattern that decodes to more or fewer bytes than it declares makes the whole parse
        // fail, since everything after it would be read from the wrong place.
        if (r.at != end) return m;
        m.patterns.push_back(grid);
    }
    for (int i = 0; i < instruments && !r.bad; ++i) {
        const size_t start = r.at;
        const uint32_t size = r.u32();
        XmInstrument inst;
        // Skips the 4-byte size, the 22-byte name and the type byte to reach the sample count. The
        // envelope fields are only read for an instrument that has samples.
        r.at = start + 27;
        const int count = r.u16();
        if (count > 0) {
            // Offset 225 lies past the 96-byte note map and the two 48-byte envelope point tables.
            // The volume value comes before the panning value, both for the point counts here and
            // for the type bytes at 233.
            r.at = start + 225;
            inst.volume.points = r.u8();
            inst.panning.points = r.u8();
            r.at = start + 233;
            inst.volume.type = r.u8();
            inst.panning.type = r.u8();
            r.at = start + 239;
            inst.fadeOut = r.u16();
        }
        // Uses the stored size, not the current position, because the fields above were picked out
        // by offset and the reader may stand anywhere in the header.
        r.at = start + size;
        for (int s = 0; s < count; ++s) {
            XmSample sample;
            const uint32_t length = r.u32(), loopStart = r.u32(), loopLength = r.u32();
            sample.volume = r.u8();
            sample.fineTune = r.s8();
            const int type = r.u8();
            r.u8();
            sample.relativeNote = r.s8();
            r.u8();
            for (int k = 0; k < 22; ++k) {
                // Zero padding is dropped, so that isPitched can compare the name with a plain
                // string.
                const int ch = r.u8();
                if (ch) sample.name += static_cast<char>(ch);
            }
            sample.is16Bit = type & 0x10;
            sample.loops = type & 0x03;
            // The file gives length and loop in bytes. A 16-bit sample of 2048 bytes thus has 1024
            // frames.
            const uint32_t bytesPerFrame = sample.is16Bit ? 2 : 1;
            sample.loopStart = loopStart / bytesPerFrame;
            sample.loopLength = loopLength / bytesPerFrame;
            sample.frames.resize(length / bytesPerFrame);
            inst.samples.push_back(sample);
        }
        // The data of an instrument's samples follows after all of its sample headers, hence the
        // second loop over the same list.
        for (XmSample& sample : inst.samples) {
            // Each stored value is the difference from the frame before, and the sum wraps at the
            // sample's width: in 8 bits, deltas of 100 and 56 give 100 and then 156, which becomes
            // -100.
            int sum = 0;
            for (int& frame : sample.frames) {
                if (sample.is16Bit) {
                    sum = static_cast<int16_t>(sum + r.u16());
                } else {
                    sum = static_cast<int8_t>(sum + r.u8());
                }
                frame = sum;
            }
        }
        m.instruments.push_back(inst);
    }
    // Also demands that the last sample ends exactly at the end of the file, so stray or missing
    // bytes count as an error.
    m.ok = !r.bad && r.at == bytes.size();
    return m;
}

// The show's player and card: note to linear period to Hz, then the card's
// frequency register (1/512 frame steps at 44100 Hz for 14 voices).
double cardPlaybackRate(const XmSample& s, int note) {
    // Example: note 58 with relative note 12 and no fine tune gives n = 70 and period 3200. The
    // table entry 450075 shifted right by 4 is 28129 Hz, the control value is 653, its low bit is
    // dropped to 326, and the card plays at 326 / 512 * 44100, about 28079 Hz.
    const int n = note + s.relativeNote;
    // Fine tune counts 128 to a semitone and the period 64, so it is halved. The floor rounds
    // negative values down, -3 to -2, where integer division would round towards zero.
    const int fine = static_cast<int>(std::floor(s.fineTune / 2.0));
    const int period = 7680 - 64 * n - fine;
    const uint32_t entry =
        static_cast<uint32_t>(std::lround(8363.0 * std::pow(2.0, 6.0 - (period % 768 + 64) / 768.0)));
    const uint32_t hz = entry >> (period / 768);
    const uint32_t control = ((hz << 10) / 44100) & 0xFFFF;
    return (control >> 1) / 512.0 * 44100.0;
}
// The same period without the integer steps of the card. Note 49 with relative note 0 gives period
// 4544 and so exactly 8363 Hz; note 58 with relative note 12 gives about 28129.7 Hz against the
// card's 28079.
double exactPlaybackRate(const XmSample& s, int note) {
    const int n = note + s.relativeNote;
    const int period = 7680 - 64 * n - static_cast<int>(std::floor(s.fineTune / 2.0));
    return 8363.0 * std::pow(2.0, (4544 - period) / 768.0);
}

// The frames the card repeats: all of the loop.
std::vector<double> cardLoop(const XmSample& s) {
    // Frames before loopStart are left out, so the attack doesn't colour the spectrum. The loop
    // must lie inside the frames, as the indexing isn't checked.
    std::vector<double> loop;
    for (uint32_t i = 0; i < s.loopLength; ++i) loop.push_back(s.frames[s.loopStart + i]);
    return loop;
}

std::vector<double> magnitudes(const std::vector<double>& x) {
    // A direct Fourier sum, with a cost that grows with the square of the length. Bin k stands for
    // k whole cycles per loop. As the loop repeats exactly, its partials fall on whole bins and no
    // window is needed.
    const size_t n = x.size();
    std::vector<double> mag(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0, w = 1;
        const std::complex<double> step = std::polar(1.0, -2.0 * 3.14159265358979323846 * double(k) / double(n));
        for (size_t i = 0; i < n; ++i) {
            sum += x[i] * w;
            w *= step;
        }
        mag[k] = std::abs(sum);
    }
    return mag;
}

// The generator names each sample after its recipe.
bool isPitched(const XmSample& s) {
    // The match is exact. A recipe added under another name is passed over by the tuning test
    // until it is listed here.
    for (const char* name : {"bass", "pad", "lead", "pluck", "bell", "stab"})
        if (s.name == name) return true;
    return false;
}

// Reads and parses the module once for the whole suite. The tests share both objects and only read
// them, so they can run in any order.
class SoundtrackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bytes = new std::vector<uint8_t>(readFile(std::string(ZARVE_SOURCE_DIR) + "/content/music/zarve.xm"));
        module = new XmModule(parseXm(*bytes));
    }
    static void TearDownTestSuite() {
        delete module;
        delete bytes;
    }
    static std::vector<uint8_t>* bytes;
    static XmModule* module;

    // Tick at which each (order position, row) starts, with speed changes.
    static std::vector<std::pair<int, const std::vector<XmCell>*>> rowStarts() {
        std::vector<std::pair<int, const std::vector<XmCell>*>> starts;
        int tick = 0, speed = module->speed;
        // Goes straight down the order list and counts each row at full length. The returned
        // pointers refer to rows inside module and are valid only as long as it lives.
        for (int index : module->order) {
            for (const auto& row : module->patterns.at(index)) {
                // The speed is updated before the row's length is added, so a change already
                // applies to its own row: at speed 6, a row at tick 12 with F03 is followed by one
                // at tick 15. Parameters from 0x20 set the tempo instead and leave the tick count
                // alone.
                for (const XmCell& c : row)
                    if (c.effect == 0xF && c.parameter < 0x20) speed = c.parameter;
                starts.push_back({tick, &row});
                tick += speed;
            }
        }
        return starts;
    }
};
std::vector<uint8_t>* SoundtrackTest::bytes = nullptr;
XmModule* SoundtrackTest::module = nullptr;

TEST_F(SoundtrackTest, CommittedModuleIsWhatTheScoreCompilesTo) {
    std::vector<uint8_t> compiled;
    std::string error, report;
    ASSERT_TRUE(soundtrack::compileScore(scoreText(), compiled, error, report)) << error;
    // A differing size ends the test here. The contents are then compared through a bool, which
    // keeps a mismatch from printing both byte arrays.
    ASSERT_EQ(compiled.size(), bytes->size()) << "regenerate with: build/gen-soundtrack";
    EXPECT_TRUE(compiled == *bytes) << "regenerate with: build/gen-soundtrack";
}

TEST_F(SoundtrackTest, ScoreErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string head = "instrument k synth=kick vol=64 note=C-4\nchannel a k\n";
    const Case cases[] = {
        {"pattern p 4\n  a: x x x x x\norder p\n", "score line 4: channel 'a' runs past"},
        {"pattern p 4\n  a: x:400\norder p\n", "score line 4: command '400' is not played"},
        {"pattern p 4\n  a: x:E60\norder p\n", "score line 4: command 'E60' is not played"},
        {"pattern p 4\n  a: H-4\norder p\n", "score line 4: bad note 'H-4'"},
        {"pattern p 4\n  a: @nothing\norder p\n", "score line 4: unknown phrase 'nothing'"},
        {"pattern p 4\n  a: x\norder @5 p\n", "arrangement: mark @5 falls on tick 0"},
        {"instrument z synth=violin\n", "score line 3: unknown synth 'violin'"},
        {"phrase a: x x\nphrase b: @ax256 @ax256\nphrase c: @bx256\npattern p 4\n  a: @cx256\norder p\n",
         "score line 7: a track expands to more than 4096 steps"},
        {"pattern p 4\n  a: x*99999999999\norder p\n", "score line 4: bad length"},
    };
    for (const Case& c : cases) {
        // Fresh outputs for each case, so a message left by an earlier one can't satisfy the
        // search below.
        std::vector<uint8_t> out;
        std::string error, report;
        EXPECT_FALSE(soundtrack::compileScore(head + c.text, out, error, report)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(SoundtrackTest, ModuleStaysWithinThePlayersSubset) {
    ASSERT_TRUE(module->ok);
    EXPECT_LE(bytes->size(), 65536u);
    EXPECT_EQ(module->channels, 14);
    EXPECT_EQ(module->tempo, 125);
    EXPECT_EQ(module->flags & 1, 1);  // linear frequencies
    EXPECT_EQ(module->restart, 0);
    EXPECT_LE(module->instruments.size(), 128u);
    // Effect 0 is missing on purpose of the check: a cell with effect 0 but a parameter is an
    // arpeggio in XM and fails, while a cell with both at zero is empty and isn't tested.
    const std::set<int> effects = {0x1, 0x2, 0x3, 0x5, 0x6, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xF};
    // The sub-commands of effect E, held in the parameter's high four bits: E93 has parameter 0x93
    // and is looked up as 9.
    const std::set<int> extended = {0x9, 0xA, 0xB, 0xC, 0xD};
    for (size_t p = 0; p < module->patterns.size(); ++p) {
        for (const auto& row : module->patterns[p]) {
            for (const XmCell& c : row) {
                if (c.effect || c.parameter) {
                    EXPECT_TRUE(effects.count(c.effect) || (c.effect == 0xE && extended.count(c.parameter >> 4)))
                        << "pattern " << p << " effect " << c.effect << " " << c.parameter;
                }
                // Accepted volume bytes are none (0), set volume 0x10 to 0x50 for 0 to 64, the
                // slides from 0x60 to 0x9F, and panning at 0xC0 to 0xCF.
                const int v = c.volume;
                EXPECT_TRUE(v == 0 || (v >= 0x10 && v <= 0x50) || (v >= 0x60 && v <= 0x9F) || (v >> 4) == 0xC)
                    << "pattern " << p << " volume byte " << v;
                EXPECT_TRUE(c.note <= 97) << "pattern " << p;
                EXPECT_LE(c.instrument, static_cast<int>(module->instruments.size()));
            }
        }
    }
    // These counts make sure that the module really uses the features; without them a module that
    // lacks them all would pass the checks in the loop.
    int sixteenBit = 0, panningEnvelopes = 0, sustains = 0, loops = 0;
    for (const XmInstrument& inst : module->instruments) {
        ASSERT_EQ(inst.samples.size(), 1u);
        sixteenBit += inst.samples[0].is16Bit;
        panningEnvelopes += (inst.panning.type & 1) && inst.panning.points >= 2;
        ASSERT_TRUE(inst.volume.type & 1) << inst.samples[0].name;
        sustains += (inst.volume.type & 2) != 0;
        loops += (inst.volume.type & 4) != 0;
        // A sound that holds (sustain) must fade after its key-off.
        if (inst.volume.type & 2) {
            EXPECT_GT(inst.fadeOut, 0) << inst.samples[0].name;
        }
    }
    EXPECT_GE(sixteenBit, 2);
    EXPECT_GE(panningEnvelopes, 1);
    EXPECT_GE(sustains, 1);
    EXPECT_GE(loops, 1);
}

TEST_F(SoundtrackTest, LoopsJoinWithoutAStepAndOneShotsEndInSilence) {
    ASSERT_TRUE(module->ok);
    for (size_t k = 0; k < module->instruments.size(); ++k) {
        const XmSample& s = module->instruments[k].samples[0];
        // full / 127 is the tolerance of one 8-bit step in the sample's own resolution: 1 for 8
        // bits, 258 for 16.
        const int full = s.is16Bit ? 32767 : 127;
        if (!s.loops) {
            ASSERT_FALSE(s.frames.empty());
            EXPECT_EQ(s.frames.back(), 0) << s.name;
            // The card holds the samples back to back and a one-shot's last
            // frame interpolates into the next sample's first: it starts silent.
            if (k + 1 < module->instruments.size()) {
                const XmSample& next = module->instruments[k + 1].samples[0];
                ASSERT_FALSE(next.frames.empty());
                EXPECT_LE(std::abs(next.frames[0]), (next.is16Bit ? 32767 : 127) / 127) << s.name << ", " << next.name;
            }
            continue;
        }
        ASSERT_GE(s.loopLength, 1024u) << s.name;
        // The card goes from the loop's last frame to its first as from one
        // frame to the next: the join is no larger than the steps inside.
        // The frame stored after the loop repeats its first, for players that
        // interpolate into it.
        ASSERT_LT(s.loopStart + s.loopLength, s.frames.size()) << s.name;
        const int first = s.frames[s.loopStart], last = s.frames[s.loopStart + s.loopLength - 1];
        int largestStep = 0;
        // Starts at the loop's second frame, so the step from the attack into the loop isn't
        // counted. With a largest inner step of 9, an 8-bit loop may jump by at most 10 at its
        // join.
        for (uint32_t i = s.loopStart + 1; i < s.loopStart + s.loopLength; ++i)
            largestStep = std::max(largestStep, std::abs(s.frames[i] - s.frames[i - 1]));
        EXPECT_LE(std::abs(first - last), largestStep + full / 127) << s.name;
        EXPECT_LE(std::abs(first - s.frames[s.loopStart + s.loopLength]), full / 127) << s.name;
    }
}

TEST_F(SoundtrackTest, PitchedSamplesPlayInTuneAndBandLimited) {
    ASSERT_TRUE(module->ok);
    // The notes each instrument plays.
    std::map<int, std::set<int>> notes;
    // Keyed by the instrument number in the cell, which starts at 1, hence the + 1 at the lookup
    // below. Key-offs and notes without an instrument number are left out.
    for (const auto& pattern : module->patterns)
        for (const auto& row : pattern)
            for (const XmCell& c : row)
                if (c.note >= 1 && c.note <= 96 && c.instrument) notes[c.instrument].insert(c.note);
    int checked = 0;
    for (size_t i = 0; i < module->instruments.size(); ++i) {
        const XmSample& s = module->instruments[i].samples[0];
        if (!isPitched(s)) continue;
        ++checked;
        const std::vector<double> loop = cardLoop(s);
        const std::vector<double> mag = magnitudes(loop);
        // Takes the strongest bin as the pitch and starts at 1 so that a constant offset can't
        // win. With 8 cycles in 1024 frames it is 8, or 1/128 cycle per frame.
        size_t fundamental = 1;
        for (size_t k = 1; k < mag.size(); ++k)
            if (mag[k] > mag[fundamental]) fundamental = k;
        const double cyclesPerFrame = static_cast<double>(fundamental) / static_cast<double>(loop.size());
        // A4 = 440 Hz on the card and on an exact linear-frequency player.
        const double cardA4 = cardPlaybackRate(s, 58) * cyclesPerFrame;
        // Note 58 is A-4: 4 octaves of 12, 9 semitones above C, and 1 because numbering starts
        // there.
        const double exactA4 = exactPlaybackRate(s, 58) * cyclesPerFrame;
        EXPECT_NEAR(1200.0 * std::log2(cardA4 / 440.0), 0.0, 5.0) << s.name;
        EXPECT_NEAR(1200.0 * std::log2(exactA4 / 440.0), 0.0, 5.0) << s.name;
        double total = 0;
        for (double m : mag) total += m * m;
        for (int note : notes[static_cast<int>(i) + 1]) {
            const double rate = cardPlaybackRate(s, note);
            const double wanted = 440.0 * std::pow(2.0, (note - 58) / 12.0);
            // Every played note within 8 cents on the card (its frequency
            // register rounds down to 1/512 frame steps).
            EXPECT_NEAR(1200.0 * std::log2(rate * cyclesPerFrame / wanted), 0.0, 8.0) << s.name << " note " << note;
            // Energy at or above 20 kHz at the output stays 40 dB down (the
            // 8-bit frames' own rounding noise lies near -50 dB).
            double above = 0;
            // Bin k sounds at k * rate / length Hz. The bins end at half the rate, so a note
            // played at less than 40000 Hz has none to count; the added 1e-30 then keeps the
            // logarithm finite at -300 dB.
            for (size_t k = 1; k < mag.size(); ++k)
                if (static_cast<double>(k) * rate / static_cast<double>(loop.size()) >= 20000.0)
                    above += mag[k] * mag[k];
            EXPECT_LT(10.0 * std::log10(above / total + 1e-30), -40.0) << s.name << " note " << note;
        }
    }
    // Guards against a pass in which no sample name matched and nothing was measured.
    EXPECT_GE(checked, 4);
}

TEST_F(SoundtrackTest, AccentsLandOnTheShowsSyncTicks) {
    ASSERT_TRUE(module->ok);
    const auto starts = rowStarts();
    // The card sounds a row about 1.4 ticks after the player starts it, so
    // each accent's row starts one tick before its sync tick.
    const int leadTicks = 1;
    const int syncTicks[] = {650, 800, 6000, 6240, 6535, 6835, 7300, 7840, 8830};
    for (int sync : syncTicks) {
        const std::vector<XmCell>* row = nullptr;
        for (const auto& [tick, cells] : starts)
            if (tick == sync - leadTicks) row = cells;
        ASSERT_NE(row, nullptr) << "no row starts at tick " << sync;
        int notes = 0;
        // Counts real notes only, since a key-off (97) on the row makes no sound.
        for (const XmCell& c : *row) notes += c.note >= 1 && c.note <= 96;
        // Kick or crash plus a chord: at least four notes at once.
        EXPECT_TRUE((*row)[0].note || (*row)[3].note) << "tick " << sync;
        EXPECT_GE(notes, 4) << "tick " << sync;
    }
    // Nothing starts after the show's end.
    for (const auto& [tick, cells] : starts)
        if (tick >= 9800) {
            // Key-offs are still allowed here, so held notes can be released after the last tick
            // of the show.
            for (const XmCell& c : *cells) EXPECT_TRUE(c.note == 0 || c.note == 97) << "tick " << tick;
        }
}

TEST_F(SoundtrackTest, StandardPlayersOpenItWithTheFullLength) {
    int error = 0;
    const char* message = nullptr;
    // The four null pointers leave out the log and error callbacks; a failure is reported through
    // error and message instead.
    openmpt_module* mpt = openmpt_module_create_from_memory2(bytes->data(), bytes->size(), nullptr, nullptr, nullptr,
                                                             nullptr, &error, &message, nullptr);
    ASSERT_NE(mpt, nullptr) << (message ? message : "");
    // At tempo 125 a tick lasts 2.5 / 125 s, or 20 ms, so the show's 9800 ticks take 196 s.
    EXPECT_GE(openmpt_module_get_duration_seconds(mpt), 196.0);
    EXPECT_EQ(openmpt_module_get_num_channels(mpt), 14);
    openmpt_module_destroy(mpt);

    // libxmp needs this order: create, load, start the player, and then the reverse to end,
    // release and free. The bytes stay owned by the suite.
    xmp_context xmp = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(xmp, bytes->data(), static_cast<long>(bytes->size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(xmp, &info);
    ASSERT_NE(info.mod, nullptr);
    EXPECT_EQ(info.mod->chn, 14);
    ASSERT_EQ(xmp_start_player(xmp, 44100, 0), 0);
    xmp_frame_info frame{};
    xmp_get_frame_info(xmp, &frame);
    // total_time is in milliseconds and is an estimate for the whole song, so no frame has to be
    // played first.
    EXPECT_GE(frame.total_time, 196000);
    xmp_end_player(xmp);
    xmp_release_module(xmp);
    xmp_free_context(xmp);
}

}  // namespace
