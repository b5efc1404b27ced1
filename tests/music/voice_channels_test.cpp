/*
 * Checks the arithmetic that turns notes, volumes and pannings into what a voice plays, then the
 * channel calls that use it. The first tests use bare structs and tables of expected results. The
 * fixture tests start a small song and follow one route: a channel call stores a value in the
 * voice and raises change flags, and applyChannelChanges turns flagged values into frequency,
 * final volume and final panning. Voice state carries over from step to step within a test, so the
 * flags are cleared by hand wherever the next check needs an exact value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "player_fixture.h"

namespace {

using player_test::PlayerFixture;

TEST(LinearFrequencyTableTest, MatchesTheFormula) {
    EXPECT_EQ(LinearFrequencyTable[0], 505192u);
    // Entry 704 is a whole octave step: (704 + 64) / 768 is 1, so it holds 8363 * 2^5 = 267616,
    // and shifting it right by 5 gives 8363 again.
    EXPECT_EQ(LinearFrequencyTable[704], 267616u);
    EXPECT_EQ(LinearFrequencyTable[767], 252824u);
    for (int i = 0; i < 768; ++i) {
        double hz = 8363.0 * std::exp2(6.0 - (i + 64) / 768.0);
        ASSERT_EQ(LinearFrequencyTable[i], static_cast<uint32_t>(std::lround(hz))) << "entry " << i;
        if (i > 0) {
            ASSERT_LT(LinearFrequencyTable[i], LinearFrequencyTable[i - 1]);
        }
    }
}

TEST(VoiceMathTest, NotePeriodsAndFrequencies) {
    struct Case {
        uint32_t note;
        int8_t relativeNote;
        int8_t fineTune;
        uint32_t period;
        uint32_t hz;
    };
    // The periods follow 7680 - 64 * (note + relative note) - fine tune / 2, with the half rounded
    // down: fine tune -15 counts as -8, so 4544 becomes 4552, while 15 counts as 7 and gives 4537.
    // Sums of 0 to 118 are in range; 96 + 23 = 119 and 1 - 2 = -1 give period 0, as does note 97.
    const Case cases[] = {
        {49, 0, 0, 4544, 8363}, {61, 0, 0, 3776, 16726}, {37, 0, 0, 5312, 4181},    {49, 0, 127, 4481, 0},
        {49, 0, -15, 4552, 0},  {49, 0, 15, 4537, 0},    {49, 0, -128, 4608, 7893}, {1, 0, 0, 7616, 0},
        {96, 22, 0, 128, 0},    {96, 22, 127, 65, 0},    {96, 23, 0, 0, 0},         {1, -2, 0, 0, 0},
        {97, 0, 0, 0, 0},       {0, 0, 0, 7680, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " relative " << int{c.relativeNote} << " fine tune "
                                        << int{c.fineTune});
        Sample sample;
        sample.relativeNote = c.relativeNote;
        sample.fineTune = c.fineTune;
        EXPECT_EQ(notePeriod(&sample, c.note), c.period);
        // An hz of 0 in the table means the frequency is not checked for that row.
        if (c.hz != 0) {
            EXPECT_EQ(frequencyOfPeriod(c.period), c.hz);
        }
    }
    EXPECT_EQ(notePeriod(nullptr, 49), 0u);
    // A period splits into a table index, period % 768, and a right shift, period / 768. 14591 is
    // 18 * 768 + 767, the last period looked up this way; from 14592, which is 19 * 768, the
    // result is 0.
    EXPECT_EQ(frequencyOfPeriod(14591), LinearFrequencyTable[767] >> 18);
    EXPECT_EQ(frequencyOfPeriod(14592), 0u);
    EXPECT_EQ(frequencyOfPeriod(65535), 0u);
}

TEST(VoiceMathTest, FinalVolumeAndPanning) {
    struct VolumeCase {
        uint8_t volume;
        uint16_t fade;
        uint8_t envelope;
        uint8_t global;
        uint8_t expected;
    };
    // Full scale is 64 for volume and envelope, 32768 for fade and 128 for global. The last row
    // shows that fractions are dropped between the steps: 33 faded by 32767 / 32768 is 32, and 32
    // * 63 / 64 is 31, where a single division at the end would give 32. An envelope of 255 gives
    // no more than 64.
    const VolumeCase volumes[] = {
        {64, 32768, 64, 128, 64}, {40, 16384, 64, 128, 20},  {64, 32768, 33, 128, 33}, {64, 32768, 64, 64, 32},
        {64, 0, 64, 128, 0},      {64, 32768, 255, 128, 64}, {33, 32767, 63, 128, 31},
    };
    for (const VolumeCase& c : volumes) {
        VoiceChannel voice;
        PlayerVoice own;
        voice.volume = c.volume;
        own.fadeVolume = c.fade;
        own.volumeEnvelopeValue = c.envelope;
        EXPECT_EQ(finalVolumeOf(voice, own, c.global), c.expected)
            << int{c.volume} << " " << c.fade << " " << int{c.envelope} << " " << int{c.global};
    }
    struct PanningCase {
        uint8_t panning;
        uint8_t envelope;
        uint8_t expected;
    };
    // An envelope of 32 leaves the panning alone; other values move it by (envelope - 32) * (128 -
    // |panning - 128|) / 32, rounded down. So 200 with 48 gives 200 + 16 * 56 / 32 = 228, and 10
    // with 31 gives 9. A result of 256 is held at 255.
    const PanningCase pannings[] = {
        {128, 0, 0},    {128, 32, 128}, {200, 48, 228}, {64, 64, 128}, {64, 0, 0},      {128, 64, 255},
        {255, 64, 255}, {255, 0, 254},  {0, 64, 0},     {10, 31, 9},   {200, 255, 255},
    };
    for (const PanningCase& c : pannings) {
        VoiceChannel voice;
        PlayerVoice own;
        voice.panning = c.panning;
        own.panningEnvelopeValue = c.envelope;
        EXPECT_EQ(finalPanningOf(voice, own), c.expected) << int{c.panning} << " with " << int{c.envelope};
    }
}

class VoiceChannelTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        XmModuleSpec layout = player_test::simpleModule({64}, 4);
        XmInstrumentSpec second = player_test::simpleInstrument();
        second.sampleMap[10] = 1;    // note 11: empty slot
        second.sampleMap[11] = 200;  // note 12: beyond the 16 slots
        // Puts note 90 at 90 + 40 = 130, past the highest playable sum of 118.
        second.samples[0].relativeNote = 40;
        layout.instruments.push_back(second);
        ASSERT_TRUE(play(layout));
    }
};

TEST_F(VoiceChannelTest, PlayChannelNoteRaisesEveryChangeAndSetsThePeriod) {
    EXPECT_TRUE(playChannelNote(musicPlayer, 2, 1, 49));
    EXPECT_EQ(voice(2).flags, 0x77);
    EXPECT_EQ(voice(2).period, 4544u);
    EXPECT_EQ(voice(2).sample, song->instruments[1]->samples[0].get());
    EXPECT_EQ(own(2).sample, song->instruments[1]->samples[0].get());
    EXPECT_EQ(own(2).instrument, song->instruments[1].get());
    EXPECT_EQ(voice(2).sampleOffset, 0u);
    // The note itself only sets the period; the frequency is worked out here.
    applyChannelChanges(musicPlayer);
    EXPECT_EQ(voice(2).frequency, 8363u);
}

TEST_F(VoiceChannelTest, NotesThatCannotStart) {
    struct Case {
        const char* name;
        uint16_t instrument;
        uint16_t note;
        bool takesSample;  // the voice refers to the new sample anyway
    };
    const Case cases[] = {
        {"instrument 0", 0, 49, false},
        {"instrument beyond the song", 3, 49, false},
        {"note 0", 1, 0, false},
        {"note 97", 1, 97, false},
        {"map entry naming an empty slot", 2, 11, false},
        {"map entry beyond the slots", 2, 12, false},
        {"note out of range after the relative note", 2, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty voice, so a sample or flag found afterwards comes from this call.
        voice(1) = VoiceChannel{};
        EXPECT_FALSE(playChannelNote(musicPlayer, 1, c.instrument, c.note));
        EXPECT_EQ(voice(1).flags, 0);
        EXPECT_EQ(voice(1).sample != nullptr, c.takesSample);
    }
    EXPECT_FALSE(playChannelNote(musicPlayer, 32, 1, 49));
}

TEST_F(VoiceChannelTest, SettersStoreAndRaiseTheirFlags) {
    EXPECT_TRUE(setChannelVolume(0, 80));
    EXPECT_EQ(voice(0).volume, 64);
    setChannelVolume(0, 200);
    EXPECT_EQ(voice(0).volume, 64);
    setChannelVolume(0, 12);
    EXPECT_EQ(voice(0).volume, 12);
    // An exact match: the volume setter raises this flag and no other.
    EXPECT_EQ(voice(0).flags, VolumeChanged);
    EXPECT_FALSE(setChannelVolume(40, 1));

    setChannelPanning(0, 99);
    EXPECT_EQ(voice(0).panning, 99);
    EXPECT_EQ(voice(0).flags, VolumeChanged | PanningChanged);

    setChannelPeriod(musicPlayer, 0, 1000);
    EXPECT_EQ(voice(0).period, 0u) << "no sample on the voice";
    // Gives the voice a sample, without which the period above was not stored.
    playChannelNote(musicPlayer, 0, 1, 49);
    voice(0).flags = 0;
    setChannelPeriod(musicPlayer, 0, 1000);
    EXPECT_EQ(voice(0).period, 1000u);
    EXPECT_EQ(voice(0).flags, FrequencyChanged);
    EXPECT_EQ(getChannelPeriod(0), 1000u);

    setChannelOffset(0, 777);
    EXPECT_EQ(voice(0).sampleOffset, 777u);
    // Tests one bit only, since FrequencyChanged is still raised from the period change.
    EXPECT_TRUE(voice(0).flags & SetPosition);

    voice(0).flags = 0;
    own(0).keyReleased = true;
    own(0).fadeVolume = 5;
    resetChannelEnvelopes(musicPlayer, 0);
    // The panning envelope value is reset to its neutral 32 as well, yet only VolumeChanged is
    // raised.
    EXPECT_EQ(voice(0).flags, VolumeChanged);
    EXPECT_FALSE(own(0).keyReleased);
    EXPECT_EQ(own(0).fadeVolume, 32768);
    EXPECT_EQ(own(0).volumeEnvelopeValue, 64);
    EXPECT_EQ(own(0).panningEnvelopeValue, 32);

    voice(0).flags = 0;
    keyOffChannel(musicPlayer, 0);
    EXPECT_EQ(voice(0).flags, StopVoice) << "no volume envelope: stop at once";
    voice(0).flags = 0;
    // Changes the instrument the voice is already playing, so the next key-off sees the envelope
    // without a new note.
    song->instruments[1]->volumeEnvelope.type = EnvelopeOn;
    keyOffChannel(musicPlayer, 0);
    EXPECT_EQ(voice(0).flags, 0) << "a volume envelope: released, not stopped";
    EXPECT_TRUE(own(0).keyReleased);
    voice(3) = VoiceChannel{};
    own(3) = PlayerVoice{};
    keyOffChannel(musicPlayer, 3);
    EXPECT_EQ(voice(3).flags, 0) << "no instrument: nothing";
    EXPECT_FALSE(own(3).keyReleased);
}

TEST_F(VoiceChannelTest, ApplyComputesOnlyWhatChangedAndAlwaysCallsTheDevice) {
    playChannelNote(musicPlayer, 0, 1, 61);
    // The note has raised the change flags, which the direct writes to the fields below rely on.
    // The results are 40 * 16384 / 32768 = 20 and 200 + 16 * 56 / 32 = 228.
    setChannelVolume(0, 40);
    own(0).volumeEnvelopeValue = 64;
    own(0).fadeVolume = 16384;
    voice(0).panning = 200;
    own(0).panningEnvelopeValue = 48;
    // Later checks count from here, so calls made while the song was started do not matter.
    int calls = player_test::updateCalls;
    applyChannelChanges(musicPlayer);
    EXPECT_EQ(player_test::updateCalls, calls + 1);
    EXPECT_EQ(voice(0).frequency, 16726u);
    EXPECT_EQ(voice(0).finalVolume, 20);
    EXPECT_EQ(voice(0).finalPanning, 228);
    EXPECT_EQ(voice(0).flags, 0x77) << "the flags are the device's to clear";

    // With no change flag raised, the new volume and period must be ignored; applied, they would
    // give 32 and 8363.
    voice(0).flags = Sounding;
    voice(0).volume = 64;
    voice(0).period = 4544;
    applyChannelChanges(musicPlayer);
    EXPECT_EQ(voice(0).finalVolume, 20);
    EXPECT_EQ(voice(0).frequency, 16726u);

    // VolumeChanged is raised this time, so only the channel count of 0 keeps the final volume
    // from becoming 32.
    soundDriver.channelCount = 0;
    voice(0).flags = VolumeChanged;
    applyChannelChanges(musicPlayer);
    EXPECT_EQ(voice(0).finalVolume, 20) << "no channels in use: no voice touched";
    EXPECT_EQ(player_test::updateCalls, calls + 3);
}

}  // namespace
