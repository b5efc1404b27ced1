/*
 * Plays small XM modules through the player one tick at a time and checks what the voice and the
 * channel hold after each tick. Most cases are table rows: EffectsTest::run puts their cells into
 * channel 0, plays the module and collects one observed number per tick, to be compared with the
 * expected list. Since run clears the voice's request flags after each look, a flag counts only
 * for the tick that raised it. Tests that need an envelope or other sample defaults build their
 * module themselves and step the ticks by hand.
 */
#include <gtest/gtest.h>

#include <functional>

#include "player_fixture.h"

namespace {

using player_test::PlayerFixture;

// The octave is 12 notes and 4544 - 3776 = 768 period units, so 64 to a semitone.
constexpr uint8_t C4 = 49, C5 = 61;  // periods 4544 and 3776 for the test sample

// The length of `expected` also sets how many ticks are played. At speed 6, seven values cover row
// 0 and the first tick of row 1.
struct EffectCase {
    const char* name;
    std::vector<XmCell> rows;  // channel 0, rows 0.. at speed 6
    std::function<int(const VoiceChannel&, const ChannelState&)> observe;
    std::vector<int> expected;  // after each tick, from the first
};

int volume(const VoiceChannel& v, const ChannelState&) { return v.volume; }
int voicePeriod(const VoiceChannel& v, const ChannelState&) { return static_cast<int>(v.period); }
int voicePanning(const VoiceChannel& v, const ChannelState&) { return v.panning; }
int channelPanning(const VoiceChannel&, const ChannelState& c) { return c.panning; }
// 1 on a tick that raised the bit, else 0.
auto raised(uint16_t bit) {
    // The bit is captured by value, so the returned observer stays valid after this call.
    return [bit](const VoiceChannel& v, const ChannelState&) { return (v.flags & bit) ? 1 : 0; };
}
// -1 marks a tick without a position request, which keeps it apart from a request for offset 0.
int offsetIfSet(const VoiceChannel& v, const ChannelState&) {
    return (v.flags & SetPosition) ? static_cast<int>(v.sampleOffset) : -1;
}

// Writes long runs briefly: {{43, 6}, {38, 6}} stands for six ticks of 43 and then six of 38, one
// pair per row at speed 6.
std::vector<int> repeat(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (auto [value, count] : runs) out.insert(out.end(), count, value);
    return out;
}

class EffectsTest : public PlayerFixture {
protected:
    std::vector<int> run(const EffectCase& c) {
        XmModuleSpec layout = player_test::simpleModule({8});
        for (size_t r = 0; r < c.rows.size(); ++r) layout.patterns[0].at(static_cast<uint16_t>(r), 0) = c.rows[r];
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_TRUE(play(layout));
        std::vector<int> seen;
        while (seen.size() < c.expected.size()) {
            tick();
            seen.push_back(c.observe(voice(), channel()));
            // Done after the observation. Without it a StartVoice from tick 0 would still read as
            // raised on every later tick.
            voice().flags &= Sounding;  // the device took the requests
        }
        return seen;
    }
};

TEST_F(EffectsTest, EachCommandAsItsTableRowSays) {
    // The test sample has volume 40 and panning 128.
    const XmCell note{C4, 1, 0, 0, 0};
    // Slides skip the first tick of a row: A04 goes from 40 to 20 on ticks 1 to 5, and the seventh
    // value, tick 0 of row 1, stays at 20. Period slides move four units per step of the
    // parameter, so 320 takes 128 a tick, reaches 3904 within its row, holds for one tick and
    // lands on 3776. In the C50 case the first slide makes 80 - 1 = 79, limited to 64, and the
    // next gives 63.
    const EffectCase cases[] = {
        {"A04 slides down 4 on ticks 1..5", {{C4, 1, 0, 0x0A, 0x04}}, volume, {40, 36, 32, 28, 24, 20, 20}},
        {"A40 slides up, limited to 64", {{C4, 1, 0, 0x0A, 0x40}}, volume, {40, 44, 48, 52, 56, 60, 60}},
        {"A43 does not slide", {{C4, 1, 0, 0x0A, 0x43}}, volume, repeat({{40, 7}})},
        {"A00 does not slide (no memory)",
         {{C4, 1, 0, 0x0A, 0x08}, {0, 0, 0, 0x0A, 0x00}},
         volume,
         {40, 32, 24, 16, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"6xy slides like A", {{C4, 1, 0, 0x06, 0x20}}, volume, {40, 42, 44, 46, 48, 50}},
        {"volume column 10h..50h sets the volume",
         {{C4, 1, 0x30, 0, 0}, {0, 0, 0x50, 0, 0}},
         volume,
         repeat({{32, 6}, {64, 1}})},
        {"volume bytes 01h..0Fh and 51h..5Fh set nothing",
         {{C4, 1, 0x05, 0, 0}, {0, 0, 0x55, 0, 0}},
         volume,
         repeat({{40, 7}})},
        {"6x slides down on later ticks", {{C4, 1, 0x63, 0, 0}}, volume, {40, 37, 34, 31, 28, 25}},
        {"6x stops at 0", {{C4, 1, 0x6F, 0, 0}}, volume, {40, 25, 10, 0, 0, 0}},
        {"7x slides up to 64", {{C4, 1, 0x7A, 0, 0}}, volume, {40, 50, 60, 64, 64, 64}},
        {"8x fine slide down on tick 0", {{C4, 1, 0x85, 0, 0}}, volume, repeat({{35, 6}})},
        {"9x fine slide up on tick 0", {{C4, 1, 0x9F, 0, 0}}, volume, repeat({{55, 6}})},
        {"EA3 and EB5", {{C4, 1, 0, 0x0E, 0xA3}, {0, 0, 0, 0x0E, 0xB5}}, volume, repeat({{43, 6}, {38, 6}})},
        {"C50 keeps 80, the voice gets 64; A01 from 80 gives 64",
         {{C4, 1, 0, 0x0C, 0x50}, {0, 0, 0, 0x0A, 0x01}},
         volume,
         {64, 64, 64, 64, 64, 64, 64, 64, 63, 62, 61, 60}},
        {"EC3 cuts from tick 3 until the next row",
         {{C4, 1, 0, 0x0E, 0xC3}, note},
         volume,
         repeat({{40, 3}, {0, 3}, {40, 2}})},
        {"Cxx overrides the sample's default volume", {{C4, 1, 0, 0x0C, 0x10}}, volume, repeat({{16, 3}})},

        {"1xx slides the period up in pitch, 100 reuses it",
         {{C4, 1, 0, 0x01, 0x02}, {0, 0, 0, 0x01, 0x00}},
         voicePeriod,
         {4544, 4536, 4528, 4520, 4512, 4504, 4504, 4496}},
        {"2xx slides the period down in pitch",
         {{C4, 1, 0, 0x02, 0x03}},
         voicePeriod,
         {4544, 4556, 4568, 4580, 4592, 4604}},
        {"3xx glides to the note without restarting it, 300 goes on",
         {note, {C5, 1, 0, 0x03, 0x20}, {0, 0, 0, 0x03, 0x00}},
         voicePeriod,
         {4544, 4544, 4544, 4544, 4544, 4544, 4544, 4416, 4288, 4160, 4032, 3904, 3904, 3776, 3776}},
        {"3xx stops exactly on the target",
         {note, {C5, 1, 0, 0x03, 0xFF}},
         voicePeriod,
         {4544, 4544, 4544, 4544, 4544, 4544, 4544, 3776, 3776}},
        {"5xy glides and slides the volume",
         {note, {C5, 1, 0, 0x05, 0x02}},
         volume,
         {40, 40, 40, 40, 40, 40, 40, 38, 36, 34}},
        {"3xx keeps the note from starting",
         {note, {C5, 1, 0, 0x03, 0x20}},
         raised(StartVoice),
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"volume byte F5h keeps the note from starting", {{C4, 1, 0xF5, 0, 0}}, raised(StartVoice), {0, 0}},
        {"ED2 starts the note on tick 2", {{C4, 1, 0, 0x0E, 0xD2}}, raised(StartVoice), {0, 0, 1, 0, 0, 0, 0}},
        {"ED0 never starts the note in its row", {{C4, 1, 0, 0x0E, 0xD0}}, raised(StartVoice), repeat({{0, 12}})},
        {"ED9 never starts the note in its row", {{C4, 1, 0, 0x0E, 0xD9}}, raised(StartVoice), repeat({{0, 12}})},
        {"E93 restarts on ticks 0 and 3", {{C4, 1, 0, 0x0E, 0x93}}, raised(SetPosition), {1, 0, 0, 1, 0, 0}},
        {"9xx with a note starts at 256 x xx; 900 reuses it",
         {{C4, 1, 0, 0x09, 0x10}, {0, 0, 0, 0x09, 0x00}, {C4, 0, 0, 0x09, 0x00}},
         offsetIfSet,
         {4096, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4096}},
        {"volume byte C8h pans to 136", {{C4, 1, 0xC8, 0, 0}}, voicePanning, {136}},
        {"8xx pans the voice only", {{C4, 1, 0, 0x08, 0x20}}, voicePanning, {0x20}},
        {"8xx leaves the channel's panning", {{C4, 1, 0, 0x08, 0x20}}, channelPanning, {128}},
        {"8xx lasts until a row names an instrument",
         {{C4, 1, 0, 0x08, 0x20}, {C4, 0, 0, 0, 0}, {C4, 1, 0, 0, 0}},
         voicePanning,
         repeat({{0x20, 12}, {128, 1}})},
        {"key off without a volume envelope stops the voice",
         {note, {97, 0, 0, 0, 0}},
         raised(StopVoice),
         {1, 0, 0, 0, 0, 0, 1}},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once for the whole test. Taking the fixture down and up
        // again gives each case a fresh player, and the last SetUp is matched by gtest's own
        // TearDown.
        TearDown();
        SetUp();
        EXPECT_EQ(run(c), c.expected);
    }
}

TEST_F(EffectsTest, SpeedAndTempo) {
    const EffectCase cases[] = {
        {"F1F sets speed 31", {{0, 0, 0, 0x0F, 0x1F}}, nullptr, {31}},
        {"F00 sets speed 0", {{0, 0, 0, 0x0F, 0x00}}, nullptr, {0}},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EffectCase speed = c;
        // The speed belongs to the player's state, which the two observer arguments do not give.
        // The table therefore holds nullptr, and a copy of the case gets an observer bound to this
        // fixture before it runs.
        speed.observe = [this](const VoiceChannel&, const ChannelState&) { return int{state().speed}; };
        EXPECT_EQ(run(speed), c.expected);
    }
}

// The counterpart of the table's last case: with a volume envelope, key off (note 97) marks the
// note as released and leaves the rest to the envelope and fade-out.
TEST_F(EffectsTest, KeyOffWithAVolumeEnvelopeReleasesTheNote) {
    XmModuleSpec layout = player_test::simpleModule({8});
    layout.instruments[0].volumeEnvelope.type = EnvelopeOn;
    layout.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 64}};
    layout.patterns[0].at(0, 0) = {C4, 1, 0, 0, 0};
    layout.patterns[0].at(1, 0) = {97, 0, 0, 0, 0};
    ASSERT_TRUE(play(layout));
    // Six ticks play row 0; the seventh is the first of row 1, where the key off is read.
    for (int t = 0; t < 7; ++t) tick();
    EXPECT_TRUE(own().keyReleased);
    EXPECT_EQ(channel().note, 97);
    tick();
    tick();
    EXPECT_EQ(own().fadeVolume, 32768) << "a fade-out of 0 never fades";
}

TEST_F(EffectsTest, RowWithOnlyAnInstrumentTakesTheDefaultsOfTheSampleOnTheVoice) {
    XmModuleSpec layout = player_test::simpleModule({8});
    layout.instruments[0].samples[0].volume = 50;
    layout.instruments[0].samples[0].panning = 30;
    layout.patterns[0].at(0, 0) = {C4, 1, 0x20, 0, 0};
    layout.patterns[0].at(1, 0) = {0, 1, 0, 0, 0};
    ASSERT_TRUE(play(layout));
    tick();
    // A volume byte of 0x20 sets 0x20 - 0x10 = 16, overriding the sample's 50. The later change to
    // 50 can then come only from row 1.
    EXPECT_EQ(voice().volume, 16);
    // Drops the start request of row 0 while the voice stays sounding, so that a StartVoice seen
    // at the end would have to come from a later tick.
    voice().flags = Sounding;
    // Five ticks finish row 0 and the sixth is the first of row 1, where the instrument number is
    // read.
    for (int t = 0; t < 6; ++t) tick();
    EXPECT_EQ(voice().volume, 50);
    EXPECT_EQ(voice().panning, 30);
    EXPECT_FALSE(voice().flags & StartVoice) << "an instrument alone starts no note";
}

}  // namespace
