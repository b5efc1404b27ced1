/*
 * Checks the module loader by describing a module as an XmModuleSpec, turning it into bytes with
 * buildXmImage, often altering those bytes, and comparing the Song or LoadReport that
 * loadModuleImage leaves with known values. The loaders sit in a global list that SetUp fills
 * before each test, so a load finds a reader for the image. Many tests start from the same
 * two-pattern module, and the ones that patch bytes work out where a block begins from the fixed
 * XM header sizes and the packed sizes stored in the image. A change to that module therefore
 * shifts both the expected values and the patched places.
 */
#include <gtest/gtest.h>

#include <functional>

#include "music/module_loader.h"
#include "music/sequencer.h"
#include "music/xm_builder.h"

namespace {

// Holds the shared module description and the pointer that receives a loaded song. Tests change
// their own copy of the description before building the image, so one test's changes don't reach
// another.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { registerModuleLoaders(); }

    // Describes a module with two channels, two patterns, three order positions and one instrument
    // holding one sample. The sample's eight data bytes come last in the built image, and the
    // truncation tests depend on this: cutting even one byte takes away sample data.
    XmModuleSpec twoPatternModule() {
        XmModuleSpec layout;
        layout.name = "loader";
        layout.channels = 2;
        layout.orders = {0, 1, 0};
        XmPatternSpec& a = layout.addPattern(4);
        // The first cell has all five fields nonzero, so a decoder that drops or swaps a field is
        // noticed. Both cells are set before the next addPattern call, because a container that
        // grows may move its elements and leave the reference dangling.
        a.at(0, 0) = {49, 1, 0x30, 0x0F, 0x03};
        a.at(3, 1) = {97, 0, 0, 0, 0};
        layout.addPattern(2);
        XmInstrumentSpec instrument;
        instrument.name = "lead";
        XmSampleSpec sample;
        sample.frames = {0, 10, 20, 30, 20, 10, 0, -10};
        // The loop covers frames 2 to 5: start 2 plus length 4 gives the exclusive end 6 that the
        // loaded sample must show. Start and length are counted in frames here and are the same
        // number in bytes, as the sample is 8-bit.
        sample.loopStart = 2;
        sample.loopLength = 4;
        sample.loopType = 1;
        instrument.samples.push_back(sample);
        instrument.volumeEnvelope.type = 0x01;
        instrument.volumeEnvelope.points = {{0, 64}, {10, 0}};
        instrument.fadeOut = 300;
        layout.instruments.push_back(instrument);
        return layout;
    }

    // Receives the result of a load. A test may load into it several times; a successful load puts
    // the new song in place of the old one.
    std::unique_ptr<Song> song;
};

TEST_F(LoaderTest, ReadsHeaderPatternsInstrumentsAndSamples) {
    XmModuleSpec layout = twoPatternModule();
    layout.speed = 0x0312;  // only the low byte counts
    // Tempo is cut in the same way as speed: 0x017D becomes 0x7D, which is 125.
    layout.tempo = 0x017D;
    std::vector<uint8_t> image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    EXPECT_STREQ(song->name.data(), "loader");
    EXPECT_EQ(song->numChannels, 2);
    EXPECT_EQ(song->numPatterns, 2);
    EXPECT_EQ(song->numInstruments, 1);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->initialSpeed, 0x12);
    EXPECT_EQ(song->initialTempo, 0x7D);
    EXPECT_EQ(song->flags, 1);
    // The row counts differ (4 and 2), so patterns stored in the wrong slots would be noticed.
    EXPECT_EQ(song->patterns[0]->rowCount, 4);
    EXPECT_EQ(song->patterns[1]->rowCount, 2);
    // Pattern 2 is the empty pattern added after the file's last.
    ASSERT_NE(song->patterns[2], nullptr);
    EXPECT_EQ(song->patterns[2]->rowCount, 64);
    EXPECT_EQ(song->patterns[3], nullptr);

    // Instruments are numbered from 1 as in pattern cells, so the module's only instrument is in
    // slot 1. Samples within an instrument are numbered from 0.
    const Instrument& instrument = *song->instruments[1];
    EXPECT_STREQ(instrument.name.data(), "lead");
    EXPECT_EQ(instrument.sampleCount, 1);
    EXPECT_EQ(instrument.fadeOut, 300);
    EXPECT_EQ(instrument.volumeEnvelope.pointCount, 2);
    EXPECT_EQ(instrument.volumeEnvelope.points[1].x, 10);
    const Sample& sample = *instrument.samples[0];
    EXPECT_EQ(sample.length, 8u);
    EXPECT_EQ(sample.loopStart, 2u);
    EXPECT_EQ(sample.loopEnd, 6u);
    EXPECT_EQ(sample.mode, SampleLoop);
    // XM stores each sample as differences between neighbouring frames. Getting the original
    // frames back, including the step from 0 to -10, shows that the loader sums what the builder
    // subtracted.
    EXPECT_EQ(std::vector<int8_t>(sample.data.begin(), sample.data.end()),
              (std::vector<int8_t>{0, 10, 20, 30, 20, 10, 0, -10}));
    EXPECT_EQ(instrument.samples[1], nullptr);
}

TEST_F(LoaderTest, PatternDataIsCopiedAndDecodes) {
    std::vector<uint8_t> image = buildXmImage(twoPatternModule());
    ASSERT_TRUE(loadModuleImage(image, song));
    const Pattern& pattern = *song->patterns[0];
    // decodePackedCell reads at this position and moves it past the cell, so it has to start at 0
    // to decode row 0, channel 0.
    uint32_t position = 0;
    PatternCell first = decodePackedCell(pattern.packedData.data(), pattern.packedSize, position);
    EXPECT_EQ(first.note, 49);
    EXPECT_EQ(first.instrument, 1);
    EXPECT_EQ(first.volume, 0x30);
    EXPECT_EQ(first.effect, 0x0F);
    EXPECT_EQ(first.parameter, 0x03);
}

// A cell is stored either as five plain bytes or as a flag byte followed by the fields its low
// bits name. The top bit tells them apart: note 49 has it clear, so five bytes are read, while
// 0x9F is 0x80 plus all five field bits, so six are. The decoded cell must be the same both ways.
TEST_F(LoaderTest, FullCellsDecodeAlikeUnpackedOrBehindAFlagByte) {
    struct Case {
        bool packEveryCell;
        uint8_t firstByte;
        uint32_t consumed;
    };
    for (const Case& c : {Case{false, 49, 5}, Case{true, 0x9F, 6}}) {
        SCOPED_TRACE(c.packEveryCell);
        XmModuleSpec layout = twoPatternModule();
        layout.packEveryCell = c.packEveryCell;
        layout.tracker = "cell layout";
        std::vector<uint8_t> image = buildXmImage(layout);
        // The tracker text begins at byte 38, after the 17-byte magic, the 20-byte module name and
        // one separator byte. The 11 characters of the text end before byte 49.
        EXPECT_EQ(std::string(image.begin() + 38, image.begin() + 49), "cell layout");
        ASSERT_TRUE(loadModuleImage(image, song));
        const Pattern& pattern = *song->patterns[0];
        // The stored bytes are checked before decoding, to show that the loader keeps the cell in
        // the form the file used and that each case really tests its own form.
        EXPECT_EQ(pattern.packedData[0], c.firstByte);
        uint32_t position = 0;
        PatternCell first = decodePackedCell(pattern.packedData.data(), pattern.packedSize, position);
        EXPECT_EQ(position, c.consumed);
        EXPECT_EQ(first.note, 49);
        EXPECT_EQ(first.instrument, 1);
        EXPECT_EQ(first.volume, 0x30);
        EXPECT_EQ(first.effect, 0x0F);
        EXPECT_EQ(first.parameter, 0x03);
    }
}

TEST_F(LoaderTest, RefusesImagesWithoutTheMagic) {
    std::vector<uint8_t> image = buildXmImage(twoPatternModule());
    image[16] = '_';  // the trailing space is part of the magic
    // A song is put in place first, so that the refused load can be seen to leave the caller's
    // pointer alone rather than clear or replace it.
    song = std::make_unique<Song>();
    Song* before = song.get();
    EXPECT_FALSE(loadModuleImage(image, song));
    EXPECT_EQ(song.get(), before);
    // The space is put back so that the wrong first letter is the only thing left to refuse.
    image[16] = ' ';
    image[0] = 'e';
    EXPECT_FALSE(loadModuleImage(image, song));
}

TEST_F(LoaderTest, EmptyLoaderListLoadsNothing) {
    // The list is global and stays empty when this test ends. The next test in this fixture gets
    // its loaders back only because SetUp registers them again.
    moduleLoaders = ModuleLoaderList{};
    EXPECT_FALSE(loadModule(song));
    std::vector<uint8_t> image = buildXmImage(twoPatternModule());
    EXPECT_FALSE(loadModuleImage(image, song));
}

TEST_F(LoaderTest, BuiltInModuleLoads) {
    ASSERT_TRUE(loadModule(song));
    // Only ranges are checked, so the built-in module may be exchanged for another without
    // changing this test, as long as it has 1 to 32 channels and at least one instrument.
    EXPECT_GE(song->numChannels, 1);
    EXPECT_LE(song->numChannels, 32);
    EXPECT_GE(song->numInstruments, 1);
}

// With no pattern in the file the loader still supplies pattern 0, and adds its usual extra empty
// pattern after it. numPatterns counts only the first, so slot 1 is filled although the count is
// 1.
TEST_F(LoaderTest, PatternCountZeroGivesTwoEmptyPatterns) {
    XmModuleSpec layout;
    layout.channels = 3;
    layout.orders = {0, 1, 5};
    std::vector<uint8_t> image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    EXPECT_EQ(song->numPatterns, 1);
    for (int number : {0, 1}) {
        const Pattern& pattern = *song->patterns[number];
        EXPECT_EQ(pattern.rowCount, 64);
        // An empty cell is the single byte 0x80, a flag byte that names no field. Three channels
        // by 64 rows make 192 such bytes.
        EXPECT_EQ(pattern.packedSize, 3u * 64);
        EXPECT_EQ(pattern.packedData, std::vector<uint8_t>(3 * 64, 0x80));
    }
    EXPECT_EQ(song->orderTable[2], 1);  // 5 names no pattern: the empty one
}

TEST_F(LoaderTest, OrderEntriesBeyondThePatternsAreRedirectedWithinTheSong) {
    XmModuleSpec layout;
    layout.channels = 1;
    // The patterns get numbers 0 to 22, which makes 23 the number of the added empty one. Orders
    // 30 and 24 are redirected to it, 22 keeps its own pattern, and 23 already names the empty
    // one. One row each tells the file's patterns from the empty one with its 64 rows.
    for (int i = 0; i < 23; ++i) layout.addPattern(1);
    layout.orders = {0, 30, 22, 23, 24};
    std::vector<uint8_t> image = buildXmImage(layout);
    image[xm_offset::OrderTable + 5] = 40;  // beyond the song length: left alone
    ASSERT_TRUE(loadModuleImage(image, song));
    EXPECT_EQ(song->orderTable[1], 23);
    EXPECT_EQ(song->orderTable[2], 22);
    EXPECT_EQ(song->orderTable[3], 23);
    EXPECT_EQ(song->orderTable[4], 23);
    EXPECT_EQ(song->orderTable[5], 40);
    EXPECT_EQ(song->patterns[23]->rowCount, 64);
}

TEST_F(LoaderTest, SampleDecoding) {
    // Expected loop positions are in frames, while the stored ones are in bytes. For 16-bit
    // samples the loader has to halve them.
    struct Case {
        const char* name;
        bool sixteenBit;
        std::vector<uint8_t> raw;
        uint8_t loopType;
        uint32_t loopStartBytes, loopLengthBytes;
        std::vector<int8_t> frames;
        uint32_t loopStart, loopEnd;
        uint8_t mode;
    };
    // Deltas are summed with wrap-around: 10 + 246 = 256 gives 0, and 100 + 100 = 200 gives -56.
    // For 16-bit data the sum is kept in 16 bits and its high byte becomes the frame: 0x8000 gives
    // -128, then adding 0x7F00 gives 0xFF00, which is -1, and the odd fifth byte is dropped. A
    // 16-bit loop at byte 6 with 10 bytes becomes frames 3 to 8. Loop type 3 sets both loop bits
    // and counts as ping-pong.
    const Case cases[] = {
        {"8-bit deltas", false, {10, 246, 5}, 0, 0, 0, {10, 0, 5}, 0, 0, 0},
        {"8-bit sum wraps", false, {100, 100, 100}, 0, 0, 0, {100, -56, 44}, 0, 0, 0},
        {"16-bit deltas and compaction", true, {0x00, 0x01, 0x00, 0x01}, 0, 0, 0, {1, 2}, 0, 0, 0},
        {"16-bit loop halved", true, std::vector<uint8_t>(20, 0), 1, 6, 10, std::vector<int8_t>(10, 0), 3, 8,
         SampleLoop},
        {"16-bit odd length", true, {0x00, 0x80, 0x00, 0x7F, 0x55}, 0, 0, 0, {-128, -1}, 0, 0, 0},
        {"ping-pong with both bits",
         false,
         std::vector<uint8_t>(16, 1),
         3,
         4,
         8,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         4,
         12,
         SampleLoop | SampleBidi},
        {"16-bit forward loop", true, std::vector<uint8_t>(8, 0), 1, 0, 8, std::vector<int8_t>(4, 0), 0, 4, SampleLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmModuleSpec layout;
        layout.orders = {0};
        XmInstrumentSpec instrument;
        XmSampleSpec sample;
        sample.sixteenBit = c.sixteenBit;
        // The raw bytes go into the image as they are, so each case decides the stored deltas
        // itself.
        sample.rawData = c.raw;
        sample.loopType = c.loopType;
        instrument.samples.push_back(sample);
        layout.instruments.push_back(instrument);
        std::vector<uint8_t> image = buildXmImage(layout);
        // Loop fields in bytes, as stored; the builder counts frames.
        size_t sampleHeader = image.size() - c.raw.size() - 40;
        // The only sample's data ends the image and its 40-byte header comes just before, so the
        // header is found by counting back from the end. Loop start is at offset 4 of it and loop
        // length at offset 8.
        putLe32(image, sampleHeader + 4, c.loopStartBytes);
        putLe32(image, sampleHeader + 8, c.loopLengthBytes);
        ASSERT_TRUE(loadModuleImage(image, song));
        const Sample& s = *song->instruments[1]->samples[0];
        // This stops the case when the length is wrong, as the next line uses it to limit the
        // range it compares.
        ASSERT_EQ(s.length, c.frames.size());
        EXPECT_EQ(std::vector<int8_t>(s.data.begin(), s.data.begin() + s.length), c.frames);
        EXPECT_EQ(s.loopStart, c.loopStart);
        EXPECT_EQ(s.loopEnd, c.loopEnd);
        EXPECT_EQ(s.mode, c.mode);
    }
}

// An instrument with no samples has a shorter header and no sample headers behind it. If the
// loader skipped the wrong number of bytes, the instrument after it would be read from the wrong
// place, so that one's name and sample length are checked too.
TEST_F(LoaderTest, InstrumentWithoutSamplesConsumesOnlyItsHeader) {
    XmModuleSpec layout = twoPatternModule();
    // The silent instrument goes in front and moves "lead" from number 1 to number 2.
    layout.instruments.insert(layout.instruments.begin(), [] {
        XmInstrumentSpec silent;
        silent.name = "silent";
        return silent;
    }());
    std::vector<uint8_t> image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    const Instrument& empty = *song->instruments[1];
    EXPECT_STREQ(empty.name.data(), "silent");
    EXPECT_EQ(empty.sampleCount, 0);
    for (const auto& slot : empty.samples) EXPECT_EQ(slot, nullptr);
    EXPECT_STREQ(song->instruments[2]->name.data(), "lead");
    EXPECT_EQ(song->instruments[2]->samples[0]->length, 8u);
}

TEST_F(LoaderTest, ValuesThatAreClippedToKeepTheModulePlayable) {
    XmModuleSpec layout = twoPatternModule();
    layout.patterns[1].rows = 256;
    // The cell grid has to match the new row count: 256 rows by 2 channels are 512 cells.
    layout.patterns[1].cells.assign(256 * 2, XmCell{});
    layout.restartPosition = 3;  // the song has three positions
    // The loop would run from frame 6 to 106, but the sample has 8 frames, so the end is cut to 8
    // and the loop stays on.
    layout.instruments[0].samples[0].loopStart = 6;
    layout.instruments[0].samples[0].loopLength = 100;
    std::vector<uint8_t> image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    // A pattern of 256 rows is accepted, but the loaded song counts 255 of them.
    EXPECT_EQ(song->patterns[1]->rowCount, 255);
    // Positions run from 0 to 2, so restart position 3 names none and falls back to the beginning.
    EXPECT_EQ(song->restartPosition, 0);
    const Sample& sample = *song->instruments[1]->samples[0];
    EXPECT_EQ(sample.loopStart, 6u);
    EXPECT_EQ(sample.loopEnd, 8u);
    EXPECT_EQ(sample.mode, SampleLoop);

    layout.instruments[0].samples[0].loopStart = 9;  // entirely past the end: no loop
    image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    EXPECT_EQ(song->instruments[1]->samples[0]->mode, 0);
}

TEST_F(LoaderTest, EveryTruncationIsRefused) {
    std::vector<uint8_t> image = buildXmImage(twoPatternModule());
    // Each proper prefix is tried, from no bytes to all but the last. The full image is loaded
    // afterwards to show that the missing bytes alone caused the refusals.
    for (size_t size = 0; size < image.size(); ++size) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + size);
        ASSERT_FALSE(loadModuleImage(prefix, song)) << "prefix of " << size << " bytes";
    }
    EXPECT_TRUE(loadModuleImage(image, song));
}

TEST_F(LoaderTest, InconsistentImagesAreRefused) {
    const std::vector<uint8_t> good = buildXmImage(twoPatternModule());
    const size_t pattern0 = xm_offset::FirstPattern;
    // A pattern header has 9 bytes, with the packed size in its bytes 7 and 8, low byte first.
    // Adding both to the start of one pattern gives the start of the next, and after the last
    // pattern, the first instrument.
    const size_t pattern1 = pattern0 + 9 + (good[pattern0 + 7] | good[pattern0 + 8] << 8);
    const size_t instrument = pattern1 + 9 + (good[pattern1 + 7] | good[pattern1 + 8] << 8);
    // The full instrument header takes 263 bytes, and the sample header follows it directly.
    const size_t sampleHeader = instrument + 263;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> alter;
    };
    // Counts are set just outside their limits, such as 33 channels where 32 are allowed. The huge
    // sizes also guard the end-of-file check against wrapping: 0xFFFFFFFF added to the first
    // pattern's offset in 32 bits would land one byte before it, seemingly inside the image. A
    // header size of 200 stops before the fade-out field, and a sample length of 9 asks for one
    // byte more than there is.
    const Case cases[] = {
        {"33 channels", [](auto& m) { putLe16(m, xm_offset::Channels, 33); }},
        {"129 instruments", [](auto& m) { putLe16(m, xm_offset::Instruments, 129); }},
        {"257 patterns", [](auto& m) { putLe16(m, xm_offset::Patterns, 257); }},
        {"song length 0", [](auto& m) { putLe16(m, xm_offset::SongLength, 0); }},
        {"song length 257", [](auto& m) { putLe16(m, xm_offset::SongLength, 257); }},
        {"header size past the end", [](auto& m) { putLe32(m, xm_offset::HeaderSize, 0xFFFFFFF0); }},
        {"header size too small", [](auto& m) { putLe32(m, xm_offset::HeaderSize, 4); }},
        {"pattern header length huge", [=](auto& m) { putLe32(m, pattern0, 0xFFFFFFFF); }},
        {"pattern header length short", [=](auto& m) { putLe32(m, pattern0, 5); }},
        {"pattern of 0 rows", [=](auto& m) { putLe16(m, pattern0 + 5, 0); }},
        {"pattern of 257 rows", [=](auto& m) { putLe16(m, pattern0 + 5, 257); }},
        {"packed data past the end", [=](auto& m) { putLe16(m, pattern1 + 7, 0xFFFF); }},
        {"more patterns than present", [](auto& m) { putLe16(m, xm_offset::Patterns, 40); }},
        {"instrument header size huge", [=](auto& m) { putLe32(m, instrument, 0x7FFFFFFF); }},
        {"instrument header without fade-out", [=](auto& m) { putLe32(m, instrument, 200); }},
        {"17 samples", [=](auto& m) { putLe16(m, instrument + 27, 17); }},
        {"13 volume envelope points", [=](auto& m) { m[instrument + 225] = 13; }},
        {"13 panning envelope points", [=](auto& m) { m[instrument + 226] = 13; }},
        {"sample data past the end", [=](auto& m) { putLe32(m, sampleHeader, 9); }},
        {"sample length huge", [=](auto& m) { putLe32(m, sampleHeader, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        // Each case alters a fresh copy, so only one thing is wrong at a time.
        std::vector<uint8_t> image = good;
        c.alter(image);
        EXPECT_FALSE(loadModuleImage(image, song)) << c.name;
    }
    std::vector<uint8_t> trailing = good;
    trailing.resize(good.size() + 100, 0xEE);
    EXPECT_TRUE(loadModuleImage(trailing, song)) << "bytes after the last sample are ignored";
}

// Modules whose last, empty instrument headers the end of the file cuts
// short load with those instruments empty; a cut that takes away anything
// that holds a sample is still refused.
TEST_F(LoaderTest, TrailingEmptyInstrumentHeadersCutShortAreReadAsEmpty) {
    XmModuleSpec layout = twoPatternModule();
    // These become instruments 2, 3 and 4. The middle one has no name, so an instrument read as
    // empty and one that is merely unnamed look alike there; the checks use the names of 2 and 4.
    for (const char* name : {"pad", "", "tail"}) {
        XmInstrumentSpec empty;
        empty.name = name;
        layout.instruments.push_back(empty);
    }
    const std::vector<uint8_t> good = buildXmImage(layout);
    const size_t pattern0 = xm_offset::FirstPattern;
    const size_t pattern1 = pattern0 + 9 + (good[pattern0 + 7] | good[pattern0 + 8] << 8);
    const size_t lead = pattern1 + 9 + (good[pattern1 + 7] | good[pattern1 + 8] << 8);
    // Skips the first instrument: 263 bytes of header, 40 of sample header and 8 of data.
    const size_t pad = lead + 263 + 40 + 8;  // then 29-byte empty headers
    const size_t tail = pad + 2 * 29;
    // The cuts below rely on these offsets. If the builder laid the headers out differently, the
    // test stops here instead of cutting in unintended places.
    ASSERT_EQ(good.size(), tail + 29);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> cut;
        uint32_t firstCut;  // 0: refused
        const char* tailName;
    };
    // The first case announces 6 instruments where 4 are present, so 5 is the first one cut. A
    // name starts 4 bytes into its header, so a file ending 6 bytes in keeps "ta". A header that
    // claims 263 bytes but has 29 still gives its whole name. In the case that announces a sample,
    // resize lengthens the file with zeros, so the sample count is there to be read and leads to
    // refusal.
    const Case cases[] = {
        {"two more instruments announced than present", [](auto& m) { putLe16(m, xm_offset::Instruments, 6); }, 5,
         "tail"},
        {"the last header ends inside its name", [=](auto& m) { m.resize(tail + 6); }, 4, "ta"},
        {"the last header claims 263 bytes", [=](auto& m) { putLe32(m, tail, 263); }, 4, "tail"},
        {"the file ends at the last header", [=](auto& m) { m.resize(tail); }, 4, ""},
        {"the file ends inside the third", [=](auto& m) { m.resize(pad + 29 + 3); }, 3, ""},
        {"a cut header announces a sample",
         [=](auto& m) {
             putLe16(m, tail + 27, 1);
             m.resize(tail + 100);
         },
         0, ""},
        {"the first instrument's header is cut", [=](auto& m) { m.resize(lead + 20); }, 0, ""},
        {"the sample data is cut", [=](auto& m) { m.resize(pad - 2); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = good;
        c.cut(image);
        // Emptying the pointer makes sure that the song checked below comes from this load and not
        // from the case before.
        song.reset();
        LoadReport report;
        ASSERT_EQ(loadModuleImage(image, song, &report), c.firstCut != 0);
        EXPECT_EQ(report.firstCutInstrument, c.firstCut);
        EXPECT_EQ(report.refusal.refused, c.firstCut == 0);
        // A refused load leaves the pointer empty, so there is no song to look at.
        if (c.firstCut == 0) continue;
        EXPECT_EQ(song->instruments[1]->samples[0]->length, 8u);
        EXPECT_STREQ(song->instruments[2]->name.data(), "pad");
        EXPECT_STREQ(song->instruments[4]->name.data(), c.tailName);
        // Starts at 2 because instrument 1 holds the sample, and runs to the loaded count so that
        // instruments which were only announced are covered too.
        for (uint32_t n = 2; n <= song->numInstruments; ++n) EXPECT_EQ(song->instruments[n]->sampleCount, 0) << n;
    }
    LoadReport report;
    ASSERT_TRUE(loadModuleImage(good, song, &report));
    // Instruments are numbered from 1, so 0 can mean that none was cut.
    EXPECT_EQ(report.firstCutInstrument, 0u);
}

// The refusal names the first rule broken: the part, the field, where it is
// and its limit, or the block the image ends inside.
TEST_F(LoaderTest, TheFirstRefusalIsRecorded) {
    const std::vector<uint8_t> good = buildXmImage(twoPatternModule());
    const size_t pattern0 = xm_offset::FirstPattern;
    const size_t pattern1 = pattern0 + 9 + (good[pattern0 + 7] | good[pattern0 + 8] << 8);
    const size_t instrument = pattern1 + 9 + (good[pattern1 + 7] | good[pattern1 + 8] << 8);
    // The sample's data follows the 263-byte instrument header and the 40-byte sample header.
    const size_t data = instrument + 263 + 40;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> alter;
        LoadRefusal expected;
    };
    // Builds the record for a field outside its limits. endsEarly and the sample number keep their
    // defaults, which the loop below compares as well.
    auto refusal = [](ModulePart part, uint32_t number, const char* field, uint64_t offset, uint64_t value,
                      uint64_t minimum, uint64_t maximum) {
        return LoadRefusal{.refused = true,
                           .part = part,
                           .number = number,
                           .field = field,
                           .offset = offset,
                           .value = value,
                           .minimum = minimum,
                           .maximum = maximum};
    };
    // Builds the record for a block that the image ends inside. Here value is the size of the
    // block, and the limits stay at their defaults.
    auto endsInside = [](ModulePart part, uint32_t number, uint32_t sample, const char* field, uint64_t offset,
                         uint64_t size) {
        return LoadRefusal{.refused = true,
                           .endsEarly = true,
                           .part = part,
                           .number = number,
                           .sample = sample,
                           .field = field,
                           .offset = offset,
                           .value = size};
    };
    // Stands for the maximum of a header length, which has only a lower limit of its own.
    const uint64_t none = UINT64_MAX;
    // With both the song length and the channel count wrong, the song length at byte 64 is
    // reported, as it is checked before the channel count at byte 68. Patterns are numbered from
    // 0, but instruments and samples from 1. For cut sample data the value is the full 8 bytes the
    // block needs, not the 7 that remain.
    const Case cases[] = {
        {"header cut", [](auto& m) { m.resize(200); },
         endsInside(ModulePart::Module, 0, 0, "the module header", 0, 336)},
        {"33 channels and 0 positions", [](auto& m) { putLe16(m, xm_offset::Channels, 33), putLe16(m, 64, 0); },
         refusal(ModulePart::Module, 0, "song length", 64, 0, 1, 256)},
        {"33 channels", [](auto& m) { putLe16(m, xm_offset::Channels, 33); },
         refusal(ModulePart::Module, 0, "channel count", 68, 33, 0, 32)},
        {"pattern of 0 rows", [=](auto& m) { putLe16(m, pattern1 + 5, 0); },
         refusal(ModulePart::Pattern, 1, "row count", pattern1 + 5, 0, 1, 256)},
        {"pattern header of 5 bytes", [=](auto& m) { putLe32(m, pattern0, 5); },
         refusal(ModulePart::Pattern, 0, "header length", pattern0, 5, 9, none)},
        {"17 samples", [=](auto& m) { putLe16(m, instrument + 27, 17); },
         refusal(ModulePart::Instrument, 1, "sample count", instrument + 27, 17, 0, 16)},
        {"header without fade-out", [=](auto& m) { putLe32(m, instrument, 200); },
         refusal(ModulePart::Instrument, 1, "header size", instrument, 200, 241, none)},
        {"13 panning points", [=](auto& m) { m[instrument + 226] = 13; },
         refusal(ModulePart::Instrument, 1, "panning envelope points", instrument + 226, 13, 0, 12)},
        {"sample data cut", [](auto& m) { m.pop_back(); }, endsInside(ModulePart::Sample, 1, 1, "the data", data, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = good;
        c.alter(image);
        LoadReport report;
        ASSERT_FALSE(loadModuleImage(image, song, &report));
        const LoadRefusal& r = report.refusal;
        const LoadRefusal& e = c.expected;
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.endsEarly, e.endsEarly);
        EXPECT_EQ(r.part, e.part);
        EXPECT_EQ(r.number, e.number);
        EXPECT_EQ(r.sample, e.sample);
        // The field names are compared as text, because equal string literals need not have the
        // same address.
        EXPECT_STREQ(r.field, e.field);
        EXPECT_EQ(r.offset, e.offset);
        EXPECT_EQ(r.value, e.value);
        EXPECT_EQ(r.minimum, e.minimum);
        EXPECT_EQ(r.maximum, e.maximum);
    }
}

}  // namespace
