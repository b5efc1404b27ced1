/*
 * Checks how instrument envelopes and key-off fades move a voice's volume and panning from tick to
 * tick. The envelope tests build an Envelope by hand and step it directly, carrying point, tick
 * and value from one call to the next, so each result depends on the steps before it. The player
 * tests put the same data into a small module, play it and read the state after each timer call.
 * There the order matters: play, then tick, and applyChannelChanges before the final volume and
 * panning are read.
 */
#include <gtest/gtest.h>

#include "music/instruments.h"
#include "player_fixture.h"

namespace {

// Copies at most 12 points, but pointCount takes the size of the whole list, cut to 8 bits.
Envelope makeEnvelope(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t type = EnvelopeOn, uint8_t sustain = 0,
                      uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    Envelope e;
    e.type = type;
    e.pointCount = static_cast<uint8_t>(points.size());
    for (size_t i = 0; i < points.size() && i < 12; ++i) e.points[i] = {points[i].first, points[i].second};
    e.sustainPoint = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

// Values on successive ticks; the note is released from tick `releaseAt` on.
std::vector<int> run(const Envelope& e, int ticks, int releaseAt = 1 << 30, bool panning = false) {
    // Before the first step the value is 64 for volume or 32 for panning; an envelope without
    // points would leave it so.
    uint8_t point = 0, tick = 0, value = panning ? 32 : 64;
    std::vector<int> values;
    for (int t = 0; t < ticks; ++t) {
        // For panning the sustain flag stays true, so releaseAt has no effect there.
        bool sustainApplies = panning || t < releaseAt;
        stepEnvelope(e, sustainApplies, point, tick, value);
        values.push_back(value);
    }
    return values;
}

TEST(EnvelopeTest, ExampleEnvelopes) {
    struct Case {
        const char* name;
        Envelope envelope;
        int releaseAt;
        std::vector<int> expected;
    };
    const uint8_t SustainOn = EnvelopeOn | EnvelopeSustain;
    const uint8_t LoopOn = EnvelopeOn | EnvelopeLoop;
    // Between points the value moves in a straight line: 64 to 32 over 4 ticks is 8 less per tick.
    // In the odd slope, -64/3 is cut to -21, giving 64, 43, 22, and then the point's own 0 instead
    // of 1. Release at tick 5 still gives the sustain point's 64 on that tick, and 32 follows at
    // tick 6. With sustain on the loop end, the first released tick, 6, jumps straight to the loop
    // start's 30. 300 becomes 44 because 300 - 256 = 44.
    const Case cases[] = {
        {"two segments, the last point holds",
         makeEnvelope({{0, 64}, {4, 32}, {8, 32}}),
         1 << 30,
         {64, 56, 48, 40, 32, 32, 32, 32, 32, 32}},
        {"odd slope truncates towards zero", makeEnvelope({{0, 64}, {3, 0}}), 1 << 30, {64, 43, 22, 0, 0, 0}},
        {"sustain holds while the note is held",
         makeEnvelope({{0, 0}, {2, 64}, {4, 0}}, SustainOn, 1),
         1 << 30,
         {0, 32, 64, 64, 64, 64, 64}},
        {"after key-off the envelope leaves the sustain point",
         makeEnvelope({{0, 0}, {2, 64}, {4, 0}}, SustainOn, 1),
         5,
         {0, 32, 64, 64, 64, 64, 32, 0, 0, 0}},
        {"loop from point 1 to point 2 never gives the loop end's value",
         makeEnvelope({{0, 0}, {2, 64}, {4, 0}}, LoopOn, 0, 1, 2),
         1 << 30,
         {0, 32, 64, 32, 64, 32, 64, 32, 64}},
        {"sustain on the loop end: holds, then loops after key-off",
         makeEnvelope({{0, 10}, {2, 30}, {4, 50}}, SustainOn | EnvelopeLoop, 2, 1, 2),
         6,
         {10, 20, 30, 40, 50, 50, 30, 40, 30, 40}},
        {"a falling x gives its length as the distance",
         makeEnvelope({{4, 0}, {0, 64}}),
         1 << 30,
         {0, 16, 32, 48, 64, 64}},
        {"one point gives its value", makeEnvelope({{0, 17}}), 1 << 30, {17, 17, 17}},
        {"a segment of length 0 gives its start for one tick",
         makeEnvelope({{0, 10}, {0, 50}, {2, 0}}),
         1 << 30,
         {10, 50, 25, 0, 0}},
        {"values keep their low 8 bits", makeEnvelope({{0, 300}}), 1 << 30, {44}},
        {"a loop start beyond the points reads the last point",
         makeEnvelope({{0, 0}, {2, 64}, {4, 8}}, LoopOn, 0, 40, 2),
         1 << 30,
         {0, 32, 64, 36, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length of the expected list also sets how many ticks are run.
        EXPECT_EQ(run(c.envelope, static_cast<int>(c.expected.size()), c.releaseAt), c.expected);
    }
}

TEST(EnvelopeTest, EnvelopeWithoutPointsChangesNothing) {
    Envelope e = makeEnvelope({});
    uint8_t point = 0, tick = 0, value = 64;
    EXPECT_FALSE(stepEnvelope(e, true, point, tick, value));
    EXPECT_EQ(value, 64);
    e.pointCount = 200;  // a count beyond the points reads as 12 of them
    EXPECT_TRUE(stepEnvelope(e, true, point, tick, value));
}

TEST(EnvelopeTest, PanningSustainHoldsAfterKeyOff) {
    Envelope e = makeEnvelope({{0, 32}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeSustain, 1);
    // Release is asked for at tick 3, yet the 64 of point 1 holds to the end instead of falling
    // towards 0.
    EXPECT_EQ(run(e, 8, 3, true), (std::vector<int>{32, 48, 64, 64, 64, 64, 64, 64}));
}

class InstrumentProcessingTest : public player_test::PlayerFixture {};

TEST_F(InstrumentProcessingTest, FadeOutAfterKeyOffThenTheVoiceStops) {
    XmModuleSpec layout = player_test::simpleModule({16}, 1, 1);
    XmInstrumentSpec& instrument = layout.instruments[0];
    instrument.volumeEnvelope.type = EnvelopeOn;
    // A flat envelope, longer than the ticks run here, leaves the fade as the only thing that
    // changes the volume.
    instrument.volumeEnvelope.points = {{0, 64}, {100, 64}};
    instrument.fadeOut = 2701;
    layout.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    // Note 97 is the XM key-off; it starts the fade on the second tick.
    layout.patterns[0].at(1, 0) = {97, 0, 0, 0, 0};
    ASSERT_TRUE(play(layout));
    tick();
    EXPECT_EQ(own().fadeVolume, 32768);
    voice().flags = Sounding;
    std::vector<int> fade;
    int stoppedAfter = 0;
    // The bound of 14 ends the loop even if the voice never stops.
    for (int t = 1; t <= 14 && stoppedAfter == 0; ++t) {
        tick();
        fade.push_back(own().fadeVolume);
        if (voice().flags & StopVoice) stoppedAfter = t;
        if (t < 13) {
            EXPECT_TRUE(voice().flags & VolumeChanged);
        }
        // Clears the change and stop bits, so the next pass sees only what its own tick sets.
        voice().flags &= Sounding;
    }
    ASSERT_EQ(fade.size(), 13u);
    EXPECT_EQ(fade[0], 30067);
    EXPECT_EQ(fade[1], 27366);
    EXPECT_EQ(fade.back(), 0);
    // Twelve steps of 2701 leave 32768 - 32412 = 356, less than one step, so the thirteenth ends
    // at 0 and stops the voice.
    EXPECT_EQ(stoppedAfter, 13);
}

TEST_F(InstrumentProcessingTest, EnvelopesRunOnlyOnSoundingVoicesWithAnInstrument) {
    XmModuleSpec layout = player_test::simpleModule({16}, 2, 3);
    layout.instruments[0].volumeEnvelope.type = EnvelopeOn;
    // Volume falls by 16 a tick while panning rises by 16, so both reach 32 two ticks after the
    // note's own.
    layout.instruments[0].volumeEnvelope.points = {{0, 64}, {4, 0}};
    layout.instruments[0].panningEnvelope.type = EnvelopeOn;
    layout.instruments[0].panningEnvelope.points = {{0, 0}, {4, 64}};
    layout.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    layout.patterns[0].at(0, 1) = {49, 1, 0, 0, 0};
    ASSERT_TRUE(play(layout));
    tick();
    EXPECT_EQ(own(0).volumeEnvelopeValue, 64);
    EXPECT_EQ(own(0).panningEnvelopeValue, 0) << "point 0 in the note's own timer call";
    voice(1).flags &= static_cast<uint16_t>(~Sounding);  // the device saw it stop
    tick();
    tick();
    EXPECT_EQ(own(0).volumeEnvelopeValue, 32);
    EXPECT_EQ(own(0).panningEnvelopeValue, 32);
    EXPECT_EQ(own(1).volumeEnvelopeValue, 64) << "a stopped voice's envelope stays";
    applyChannelChanges(musicPlayer);
    EXPECT_EQ(voice(0).finalVolume, 20);  // 40 x 32 / 64
    EXPECT_EQ(voice(0).finalPanning, 128);
}

}  // namespace
