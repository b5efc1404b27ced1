// What zarve-xm says about modules: a refusal names the field, where it is
// and the limit; the effects the player ignores are counted per cell.
#include "app/xm/module_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "app/xm/xm_tool.h"
#include "music/xm_builder.h"

namespace {

// One pattern, two instruments of one 8-bit sample each.
XmModuleSpec twoInstruments() {
    XmModuleSpec layout;
    layout.channels = 2;
    layout.orders = {0};
    // The cells below are note, instrument, volume column, effect and effect parameter. Both notes
    // carry effect 0 with parameter 0, which counts as no effect; the effects test relies on that
    // for its module without ignored effects.
    XmPatternSpec& p = layout.addPattern(4);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    p.at(1, 1) = {49, 2, 0, 0, 0};
    for (const char* name : {"one", "two"}) {
        XmInstrumentSpec instrument;
        instrument.name = name;
        XmSampleSpec sample;
        // 200 eight-bit frames take 200 bytes in the file, the figure the offsets in the refusal
        // test are built on.
        sample.frames.assign(200, 10);
        instrument.samples.push_back(sample);
        layout.instruments.push_back(instrument);
    }
    return layout;
}

// Little-endian reads without a bounds check, so the caller must pass an offset inside the image.
// The bytes 0x50 0x01 give 0x0150, which is 336. The result is 32 bits wide so that le32 can shift
// the upper half left by 16 without losing it.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

TEST(ModuleCheckTest, RefusalsNameTheFieldWhereItIsAndTheLimit) {
    const std::vector<uint8_t> good = buildXmImage(twoInstruments());
    // Where the builder put things: the pattern, then each instrument's
    // header, its sample header and its 200 bytes of data.
    const size_t pattern = xm_offset::FirstPattern;
    // A pattern starts with its header's length in four bytes and holds the size of its packed
    // cells in two bytes at offset 7; both together lead to the first instrument.
    const size_t first = pattern + le32(good, pattern) + le16(good, pattern + 7);
    const size_t firstSample = first + le32(good, first);
    // A sample header of 40 bytes and then the 200 bytes of data lie between one instrument's
    // sample header and the next instrument.
    const size_t second = firstSample + 40 + 200;
    const size_t secondSample = second + le32(good, second);
    const size_t secondData = secondSample + 40;
    // The computed end must meet the real end of the image. If the builder laid things out
    // differently, the cases below would patch the wrong bytes and test some other fault.
    ASSERT_EQ(good.size(), secondData + 200);
    const std::string damaged = "damaged or unsupported XM module: ";
    struct Case {
        const char* fault;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string error;
    };
    // Each change makes one fault in a copy of the good image, and the expected text is built from
    // the same offsets, so a moved header moves both. Cutting 10 bytes off the end, for example,
    // still leaves 190 of the last sample's 200 bytes, and the message must name that sample and
    // where its data begins.
    const Case cases[] = {
        {"ends early", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); },
         damaged + "the file ends at byte " + std::to_string(good.size() - 10) +
             ", inside the data of instrument 2, sample 1 (200 bytes from byte " + std::to_string(secondData) + ")"},
        {"17 samples", [&](std::vector<uint8_t>& b) { b[first + 27] = 17; },
         damaged + "instrument 1: sample count 17 at byte " + std::to_string(first + 27) +
             ": the player takes at most 16 per instrument"},
        {"file version 1.02", [](std::vector<uint8_t>& b) { b[58] = 0x02; },
         "unsupported XM module: file version 1.02 at byte 58: the player reads the layout of version 1.04 only"},
        {"packed samples", [&](std::vector<uint8_t>& b) { b[secondSample + 17] = 0xAD; },
         "unsupported XM module: instrument 2, sample 1 is packed (ADPCM, sample header at byte " +
             std::to_string(secondSample) + "): the player reads plain delta-coded 8- and 16-bit samples only"},
        {"33 channels", [](std::vector<uint8_t>& b) { b[xm_offset::Channels] = 33; },
         damaged + "channel count 33 at byte 68: the player mixes at most 32"},
        {"no song", [](std::vector<uint8_t>& b) { b[xm_offset::SongLength] = 0; },
         damaged + "song length 0 at byte 64: 1 to 256"},
        {"pattern of no rows", [&](std::vector<uint8_t>& b) { b[pattern + 5] = 0; },
         damaged + "pattern 0: row count 0 at byte " + std::to_string(pattern + 5) + ": 1 to 256"},
        {"13 envelope points", [&](std::vector<uint8_t>& b) { b[second + 225] = 13; },
         damaged + "instrument 2: volume envelope of 13 points at byte " + std::to_string(second + 225) +
             ": at most 12"},
        {"header cut short", [](std::vector<uint8_t>& b) { b.resize(200); },
         damaged + "the file ends at byte 200, inside the module header (336 bytes from byte 0)"},
    };
    std::unique_ptr<Song> song;
    std::string error;
    // The unchanged image has to load first; otherwise a refusal below could come from something
    // other than the change.
    ASSERT_TRUE(app::loadModuleBytes(good, song, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<uint8_t> image = good;
        c.change(image);
        // The earlier load left a song here. Clearing it makes the null check below show that a
        // refused module hands nothing out.
        song.reset();
        EXPECT_FALSE(app::loadModuleBytes(image, song, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(song, nullptr);
    }
}

// One pattern mixes effects the player plays, ignores or has never heard of. Its cells are listed
// first as code and count, then as the sentence for the user, then as JSON, all from the same
// loaded song.
TEST(ModuleCheckTest, EffectsThePlayerIgnoresAreCountedPerCell) {
    XmModuleSpec layout = twoInstruments();
    XmPatternSpec& p = layout.addPattern(8);
    layout.orders = {0, 1};
    p.at(0, 0) = {49, 1, 0, 0x00, 0x37};    // arpeggio
    p.at(1, 0) = {0, 0, 0, 0x00, 0x47};     // arpeggio
    p.at(2, 0) = {49, 1, 0, 0x00, 0x00};    // no effect
    p.at(3, 0) = {0, 0, 0, 0x06, 0x01};     // vibrato + volume slide: the slide plays
    p.at(4, 0) = {0, 0, 0, 0x0F, 0x06};     // speed: played
    p.at(5, 0) = {0, 0, 0, 0x21, 0x12};     // extra fine portamento up
    p.at(0, 1) = {49, 2, 0, 0x04, 0x44};    // vibrato
    p.at(1, 1) = {0, 0, 0, 0x0E, 0x52};     // set finetune
    p.at(2, 1) = {0, 0, 0xB4, 0x0A, 0x0F};  // volume-column vibrato; the volume slide plays
    p.at(3, 1) = {0, 0, 0, 0x13, 0x12};     // no tracker defines effect J
    p.at(4, 1) = {0, 0, 0, 0x0E, 0x93};     // retrigger: played
    p.at(5, 1) = {0, 0, 0x30, 0x10, 0x40};  // global volume; the column's volume plays
    std::unique_ptr<Song> song;
    std::string error;
    ASSERT_TRUE(app::loadModuleBytes(buildXmImage(layout), song, error)) << error;
    const std::vector<app::IgnoredEffect> effects = app::ignoredEffects(*song);
    std::ostringstream listed;
    // The entries are joined in the order they come back, so the expected text fixes the order as
    // well as the counts. The two arpeggio cells at rows 0 and 1 make 0xy=2, while row 2, with
    // parameter 0, adds nothing.
    for (const app::IgnoredEffect& e : effects) listed << e.code << '=' << e.cells << ' ';
    EXPECT_EQ(listed.str(), "0xy=2 4xy=1 6xy=1 Gxx=1 X1x/X2x=1 E5x=1 volume Bx=1 effect 13h=1 ");
    EXPECT_EQ(app::ignoredEffectsSummary(effects),
              "this module uses effects the player ignores: 0xy arpeggio (2 cells), 4xy vibrato (1 cell), "
              "6xy vibrato + volume slide (1 cell), Gxx global volume (1 cell), "
              "X1x/X2x extra fine portamento (1 cell), E5x finetune (1 cell), volume Bx vibrato (1 cell), "
              "effect 13h that no XM tracker defines (1 cell); it will not sound as composed");
    std::ostringstream json;
    app::writeSongJson(json, *song);
    EXPECT_NE(json.str().find("{\"effect\": \"0xy\", \"name\": \"arpeggio\", \"cells\": 2}"), std::string::npos)
        << json.str();

    // The first module uses only what the player plays.
    ASSERT_TRUE(app::loadModuleBytes(buildXmImage(twoInstruments()), song, error)) << error;
    EXPECT_TRUE(app::ignoredEffects(*song).empty());
    // An empty list gives empty text, not a warning that names no effects.
    EXPECT_EQ(app::ignoredEffectsSummary({}), "");
}

}  // namespace
