#include "app/xm/xm_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "music/sequencer.h"
#include "music/xm_builder.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

XmModuleSpec toolModule() {
    XmModuleSpec layout;
    layout.name = "tool \"test\"";
    layout.channels = 2;
    layout.speed = 3;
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
    instrument.sampleMap[48] = 0;
    XmSampleSpec sample;
    sample.name = "sine";
    sample.sixteenBit = true;
    sample.frames.assign(100, 1000);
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

TEST(XmToolTest, InfoDescribesTheLoadedSong) {
    std::unique_ptr<Song> song;
    std::string error;
    ASSERT_TRUE(app::loadModuleBytes(buildXmImage(toolModule()), song, error)) << error;
    std::ostringstream out;
    app::writeSongJson(out, *song);
    std::string json = out.str();
    for (const char* expected : {
             "\"name\": \"tool \\\"test\\\"\"",
             "\"numChannels\": 2",
             "\"songLength\": 2",
             "\"initialSpeed\": 3",
             "\"orderTable\": [0, 0]",
             "{\"number\": 0, \"rowCount\": 4, \"packedSize\": ",
             "{\"number\": 1, \"rowCount\": 64, \"packedSize\": 128}",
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
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_PRED2(startsWith, rows[0],
                 "order\tpattern\trow\ttick\tspeed\ttempo\tnote0\tinstrument0\tperiod0\tfrequency0\tvolume0\tpanning0\t"
                 "flags0\tnote1");
    // Note 49, relative note -3, fine tune -5: period 4544 + 192 + 3. The
    // second channel's row sets tempo 64 and volume 20h - 16 = 16.
    EXPECT_EQ(rows[1], "0\t0\t0\t0\t3\t125\t49\t1\t4739\t7013\t48\t40\t77\t0\t0\t0\t0\t0\t0\t10");
    EXPECT_EQ(rows[2], "0\t0\t0\t1\t3\t125\t49\t1\t4739\t7013\t48\t40\t00\t0\t0\t0\t0\t0\t0\t00");
    EXPECT_EQ(rows[4], "0\t0\t1\t0\t3\t64\t49\t1\t4739\t7013\t48\t40\t10\t61\t1\t3971\t14026\t16\t40\t77");
    EXPECT_PRED2(startsWith, rows[7], "0\t0\t2\t0\t3\t64\t");
}

TEST(XmToolTest, RefusesWhatIsNotALoadableModule) {
    std::unique_ptr<Song> song;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(app::loadModuleFile("/nonexistent/module.xm", image, song, error));
    EXPECT_EQ(error, "/nonexistent/module.xm: cannot read the file: No such file or directory");
    EXPECT_FALSE(app::loadModuleBytes({'M', 'T', 'h', 'd'}, song, error));
    EXPECT_EQ(error, "not an Extended Module (XM) file");
    std::vector<uint8_t> cut = buildXmImage(toolModule());
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(app::loadModuleBytes(cut, song, error));
    EXPECT_NE(error.find("damaged"), std::string::npos);
    EXPECT_EQ(song, nullptr);
}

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
    ASSERT_TRUE(golden.good());
    std::istringstream actual(out.str());
    std::string expectedLine, actualLine;
    for (int line = 0; std::getline(golden, expectedLine); ++line) {
        ASSERT_TRUE(std::getline(actual, actualLine)) << "trace ends before line " << line;
        ASSERT_EQ(actualLine, expectedLine) << "first difference at tick " << line - 1;
    }
    EXPECT_FALSE(std::getline(actual, actualLine)) << "trace longer than the golden one";
}

}  // namespace
