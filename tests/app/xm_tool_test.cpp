/*
 * Builds small XM modules in memory, loads them through app::loadModuleBytes and checks the tool's
 * results: refusal messages, the JSON description and the tick-by-tick trace. The builders
 * toolModule and twoInstruments supply the specs that buildXmImage turns into file bytes, which a
 * test may damage before loading. A successful load fills the song that writeSongJson or
 * traceModule then reads. The last test instead loads a module file from the source tree and
 * compares its trace with a stored one.
 */
#include "app/xm/xm_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "music/sequencer.h"
#include "music/xm_builder.h"

namespace {

// A named function so that EXPECT_PRED2 can call it and print both strings when the check fails.
bool startsWith(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

// The expected JSON and trace texts below repeat these values literally, so a change here needs
// the same change there.
XmModuleSpec toolModule() {
    XmModuleSpec layout;
    layout.name = "tool \"test\"";
    layout.channels = 2;
    layout.speed = 3;
    // The one pattern is played twice, which gives a song length of 2 with a single pattern in the
    // file.
    layout.orders = {0, 0};
    XmPatternSpec& p = layout.addPattern(4);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    p.at(1, 1) = {61, 1, 0x20, 0x0F, 0x40};  // tempo 64
    XmInstrumentSpec instrument;
    instrument.name = "bell";
    instrument.fadeOut = 77;
    instrument.volumeEnvelope.type = 3;
    instrument.volumeEnvelope.points = {{0, 64}, {8, 20}};
    instrument.volumeEnvelope.sustainPoint = 1;
    // Notes count from 1 and the map from 0, so note 49 looks up entry 48.
    instrument.sampleMap[48] = 0;
    XmSampleSpec sample;
    sample.name = "sine";
    sample.sixteenBit = true;
    sample.frames.assign(100, 1000);
    // Start and length are given here, while the JSON shows start and end: 10 and 10 + 50 = 60.
    sample.loopStart = 10;
    sample.loopLength = 50;
    sample.loopType = 2;
    sample.volume = 48;
    sample.fineTune = -5;
    sample.panning = 40;
    sample.relativeNote = -3;
    instrument.samples.push_back(sample);
    layout.instruments.push_back(instrument);
    return layout;
}

// One pattern, two instruments of one 8-bit sample each.
XmModuleSpec twoInstruments() {
    XmModuleSpec layout;
    layout.channels = 2;
    layout.orders = {0};
    XmPatternSpec& p = layout.addPattern(4);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    p.at(1, 1) = {49, 2, 0, 0, 0};
    for (const char* name : {"one", "two"}) {
        XmInstrumentSpec instrument;
        instrument.name = name;
        XmSampleSpec sample;
        // At 8 bits, 200 frames are 200 bytes of data, the size that the offsets in the refusal
        // test count on.
        sample.frames.assign(200, 10);
        instrument.samples.push_back(sample);
        layout.instruments.push_back(instrument);
    }
    return layout;
}

// Returns 32 bits, not 16, so that le32 can shift the upper half by 16 without overflowing a
// signed int.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

TEST(XmToolTest, RefusalsNameTheFieldWhereItIsAndTheLimit) {
    const std::vector<uint8_t> good = buildXmImage(twoInstruments());
    // Where the builder put things: the pattern, then each instrument's
    // header, its sample header and its 200 bytes of data.
    const size_t pattern = xm_offset::FirstPattern;
    // A pattern holds its header length in its first four bytes and its packed data size at byte
    // 7; the two together lead to the first instrument.
    const size_t first = pattern + le32(good, pattern) + le16(good, pattern + 7);
    const size_t firstSample = first + le32(good, first);
    // Skips a 40-byte sample header and the 200 data bytes.
    const size_t second = firstSample + 40 + 200;
    const size_t secondSample = second + le32(good, second);
    const size_t secondData = secondSample + 40;
    // Confirms the computed offsets against the real size. If the builder's layout changed, the
    // edits below would hit other bytes and the messages would mislead.
    ASSERT_EQ(good.size(), secondData + 200);
    const std::string damaged = "damaged or unsupported XM module: ";
    struct Case {
        const char* fault;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string error;
    };
    // Each change puts one fault into a fresh copy of the good image, so the message can only be
    // about that field. The whole text is compared, including the byte position and the permitted
    // range.
    const Case cases[] = {
        {"ends early", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); },
         damaged + "the file ends at byte " + std::to_string(good.size() - 10) +
             ", inside the data of instrument 2, sample 1 (200 bytes from byte " + std::to_string(secondData) + ")"},
        {"17 samples", [&](std::vector<uint8_t>& b) { b[first + 27] = 17; },
         damaged + "instrument 1: sample count 17 at byte " + std::to_string(first + 27) + ": at most 16"},
        {"file version 1.02", [](std::vector<uint8_t>& b) { b[58] = 0x02; },
         "unsupported XM module: file version 1.02 at byte 58: the player reads the layout of version 1.04 only"},
        {"packed samples", [&](std::vector<uint8_t>& b) { b[secondSample + 17] = 0xAD; },
         "unsupported XM module: instrument 2, sample 1 is packed (ADPCM, sample header at byte " +
             std::to_string(secondSample) + "): the player reads plain delta-coded 8- and 16-bit samples only"},
        {"33 channels", [](std::vector<uint8_t>& b) { b[xm_offset::Channels] = 33; },
         damaged + "channel count 33 at byte 68: at most 32"},
        {"no song", [](std::vector<uint8_t>& b) { b[xm_offset::SongLength] = 0; },
         damaged + "song length 0 at byte 64: 1 to 256"},
        {"pattern of no rows", [&](std::vector<uint8_t>& b) { b[pattern + 5] = 0; },
         damaged + "pattern 0: row count 0 at byte " + std::to_string(pattern + 5) + ": 1 to 256"},
        {"13 envelope points", [&](std::vector<uint8_t>& b) { b[second + 225] = 13; },
         damaged + "instrument 2: volume envelope points 13 at byte " + std::to_string(second + 225) + ": at most 12"},
        {"header cut short", [](std::vector<uint8_t>& b) { b.resize(200); },
         damaged + "the file ends at byte 200, inside the module header (336 bytes from byte 0)"},
    };
    std::unique_ptr<Song> song;
    std::string error;
    // The undamaged image must load first; otherwise the refusals below could have a cause other
    // than the changed byte.
    ASSERT_TRUE(app::loadModuleBytes(good, song, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<uint8_t> image = good;
        c.change(image);
        // Drops the song of the good load, so that the null check after the refusal does not
        // depend on whether the loader clears an old song.
        song.reset();
        EXPECT_FALSE(app::loadModuleBytes(image, song, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(song, nullptr);
    }

    // Trailing empty instrument headers cut short load, and say so.
    std::vector<uint8_t> cut = good;
    // The header now promises four instruments while the data ends right after the second, exactly
    // where the third header would start.
    putLe16(cut, xm_offset::Instruments, 4);
    std::string notice;
    ASSERT_TRUE(app::loadModuleBytes(cut, song, error, &notice)) << error;
    EXPECT_EQ(notice, "the file ends at byte " + std::to_string(good.size()) +
                          ", inside the header of instrument 3; instruments 3 to 4 are read as empty");
    // The notice still holds the text of the load before, so a load with nothing to report must
    // empty it.
    ASSERT_TRUE(app::loadModuleBytes(good, song, error, &notice)) << error;
    EXPECT_EQ(notice, "");
}

TEST(XmToolTest, InfoDescribesTheLoadedSong) {
    std::unique_ptr<Song> song;
    std::string error;
    ASSERT_TRUE(app::loadModuleBytes(buildXmImage(toolModule()), song, error)) << error;
    std::ostringstream out;
    app::writeSongJson(out, *song);
    std::string json = out.str();
    // Each text is searched for on its own, so the order of the parts and fields not listed here
    // are not checked. The quotes in the module's name must come out escaped.
    for (const char* expected : {
             "\"name\": \"tool \\\"test\\\"\"",
             "\"numChannels\": 2",
             "\"songLength\": 2",
             "\"initialSpeed\": 3",
             "\"orderTable\": [0, 0]",
             "{\"number\": 0, \"rowCount\": 4, \"packedSize\": ",
             // The pattern the loader adds is marked.
             "{\"number\": 1, \"rowCount\": 64, \"packedSize\": 128, \"addedByLoader\": true}",
             "\"name\": \"bell\", \"sampleCount\": 1, \"fadeOut\": 77",
             "\"volumeEnvelope\": {\"type\": 3, \"pointCount\": 2, \"sustainPoint\": 1, \"loopStart\": 0, "
             "\"loopEnd\": 0, \"points\": [[0, 64], [8, 20]]}",
             // After loading: frames, 8-bit, the loop in frames.
             "{\"name\": \"sine\", \"length\": 100, \"loopStart\": 10, \"loopEnd\": 60, \"volume\": 48, "
             "\"fineTune\": -5, \"mode\": 24, \"panning\": 40, \"relativeNote\": -3}",
         }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin\n" << json;
    }
}

TEST(XmToolTest, TraceHasOneLinePerTick) {
    std::unique_ptr<Song> song;
    std::string error;
    ASSERT_TRUE(app::loadModuleBytes(buildXmImage(toolModule()), song, error)) << error;
    std::ostringstream out;
    ASSERT_TRUE(app::traceModule(out, *song, 7, error)) << error;
    std::istringstream lines(out.str());
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // One heading line and seven ticks. At speed 3 the ticks of row 0 are rows[1] to rows[3],
    // those of row 1 rows[4] to rows[6], and row 2 starts at rows[7].
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_PRED2(
        startsWith, rows[0],
        "time\torder\tpattern\trow\ttick\tspeed\ttempo\tnote0\tinstrument0\tperiod0\tfrequency0\tvolume0\tpanning0\t"
        "flags0\tnote1");
    // Note 49, relative note -3, fine tune -5: period 4544 + 192 + 3. The
    // second channel's row sets tempo 64 and volume 20h - 16 = 16. The time
    // is the player's: a call every 8522 input clocks from the second timer
    // interrupt on, a tick at 125 bpm every 23863 clocks gathered.
    EXPECT_EQ(rows[1], "0.0286\t0\t0\t0\t0\t3\t125\t49\t1\t4739\t7013\t48\t40\t77\t0\t0\t0\t0\t0\t0\t10");
    EXPECT_EQ(rows[2], "0.0500\t0\t0\t0\t1\t3\t125\t49\t1\t4739\t7013\t48\t40\t00\t0\t0\t0\t0\t0\t0\t00");
    // Note 61 is twelve semitones above note 49: the period drops by 12 * 64 = 768, from 4739 to
    // 3971, and the frequency doubles from 7013 to 14026.
    EXPECT_EQ(rows[4], "0.0928\t0\t0\t1\t0\t3\t64\t49\t1\t4739\t7013\t48\t40\t10\t61\t1\t3971\t14026\t16\t40\t77");
    // The new tempo shows in the time: these three ticks took 0.2071 - 0.0928 = 0.1143 s, against
    // 0.0642 s for the three at tempo 125.
    EXPECT_PRED2(startsWith, rows[7], "0.2071\t0\t0\t2\t0\t3\t64\t");
}

TEST(XmToolTest, RefusesWhatIsNotALoadableModule) {
    std::unique_ptr<Song> song;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(app::loadModuleFile("/nonexistent/module.xm", image, song, error));
    EXPECT_EQ(error, "/nonexistent/module.xm: cannot read the file: No such file or directory");
    // Bytes without the XM signature get the plain "not an XM file" message, not the one for
    // damaged modules.
    EXPECT_FALSE(app::loadModuleBytes({'M', 'T', 'h', 'd'}, song, error));
    EXPECT_EQ(error, "not an Extended Module (XM) file");
    std::vector<uint8_t> cut = buildXmImage(toolModule());
    // A single byte missing from the sample data is enough for a refusal, unlike the missing empty
    // instruments that load with a notice.
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(app::loadModuleBytes(cut, song, error));
    EXPECT_NE(error.find("damaged"), std::string::npos);
    EXPECT_EQ(song, nullptr);
}

// The period is a truncated quotient, yet the tempo must come back exactly: 125 gives 5965900 /
// 250 = 23863, which must return 125. Neighbouring tempos stay distinct up to the top, where 254
// gives 11743 and 255 gives 11697. Zero is left out because it would divide by zero.
TEST(XmToolTest, TempoOfTickPeriodInvertsSetTempo) {
    for (uint32_t bpm = 1; bpm <= 255; ++bpm) {
        ASSERT_EQ(app::tempoOfTickPeriod(5965900 / (2 * bpm)), bpm);
    }
}

}  // namespace

namespace {

// The trace of the fuzz seed that uses every effect, compared line by line
// with the committed one. Regenerate with
//   build/zarve-xm trace fuzz/corpus/xm_player/effects.xm --ticks 400 > tests/app/golden/effects_trace.tsv
TEST(XmToolTest, TraceOfTheEffectsModuleMatchesTheGoldenTrace) {
    const std::string source = ZARVE_SOURCE_DIR;
    std::unique_ptr<Song> song;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(app::loadModuleFile(source + "/fuzz/corpus/xm_player/effects.xm", image, song, error)) << error;
    std::ostringstream out;
    ASSERT_TRUE(app::traceModule(out, *song, 400, error)) << error;
    std::ifstream golden(source + "/tests/app/golden/effects_trace.tsv");
    // Without this check an unreadable golden file would end the loop at once, and the failure
    // would wrongly say that the trace is too long.
    ASSERT_TRUE(golden.good());
    std::istringstream actual(out.str());
    std::string expectedLine, actualLine;
    for (int line = 0; std::getline(golden, expectedLine); ++line) {
        ASSERT_TRUE(std::getline(actual, actualLine)) << "trace ends before line " << line;
        ASSERT_EQ(actualLine, expectedLine) << "first difference at tick " << line - 1;
    }
    // The loop ends with the golden file, so a line still left in the trace is one too many.
    EXPECT_FALSE(std::getline(actual, actualLine)) << "trace longer than the golden one";
}

}  // namespace
