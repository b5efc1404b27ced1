/*
 * Plays small modules on the fixture's test device by calling the timer routine directly, and
 * checks where the song stands after each player tick. A timer call either hands voice changes to
 * the device or, once enough time has accumulated, runs a player tick; a row starts when the tick
 * counter returns to 0. The tests follow that chain from call to tick, row and order position,
 * then through jumps, tempo changes and starting and stopping. Player and driver are global, so
 * the fixture's set-up and tear-down must surround each song.
 */
#include <gtest/gtest.h>

#include <set>

#include "player_fixture.h"

namespace {

using player_test::PlayerFixture;
using player_test::simpleModule;

// (order position, row playing) after each player tick.
struct Position {
    int order;
    int row;
    bool operator==(const Position&) const = default;
};
// Lets a failed comparison print the position in words instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(order " << p.order << ", row " << p.row << ")";
}

class SequencerTest : public PlayerFixture {
protected:
    // Once a row has started, the player's row already names the next one, so the row playing is
    // one less. Before the first tick this gives -1.
    Position position() { return {state().orderPosition, state().row - 1}; }
    // Ticks until the next row starts; returns how many ticks that took.
    int ticksToNextRow() {
        // The loop ticks before it tests, because the counter is usually already 0 when this is
        // called and would end it at once.
        int ticks = 0;
        do {
            tick();
            ++ticks;
        } while (state().tick != 0);
        return ticks;
    }
};

TEST_F(SequencerTest, FirstTickIsTheThirdTimerCallAndRowsFollowEverySpeedTicks) {
    XmModuleSpec layout = simpleModule({64});
    layout.speed = 18;
    ASSERT_TRUE(play(layout));
    // Each call adds 8522 to the accumulated time. Two calls give 17044, short of the period of
    // 23863, and the third gives 25566, which is enough for a tick.
    EXPECT_EQ(state().tickPeriod, 23863u);
    // The counter starts at speed - 1, so the very first tick completes it and begins row 0
    // without waiting out a whole row.
    EXPECT_EQ(state().tick, 17);
    EXPECT_EQ(soundDriver.tickCallPeriod, 8522u);
    playerTimerRoutine();
    playerTimerRoutine();
    EXPECT_EQ(state().row, 0) << "the first two calls only apply";
    EXPECT_EQ(player_test::updateCalls, 2);
    playerTimerRoutine();
    EXPECT_EQ(player_test::updateCalls, 2) << "a tick call hands nothing to the device";
    EXPECT_EQ(position(), (Position{0, 0}));
    EXPECT_EQ(state().tick, 0);
    EXPECT_EQ(ticksToNextRow(), 18);
    EXPECT_EQ(position(), (Position{0, 1}));
}

TEST_F(SequencerTest, FiftyTicksASecondAt125BpmWithOneOrTwoApplyCallsBetween) {
    ASSERT_TRUE(play(simpleModule({64})));
    int ticks = 0;
    int applyRun = 0;
    std::set<int> gaps;
    // At 140 calls a second this is 100 seconds of playing.
    const int calls = 140 * 100;
    for (int call = 0; call < calls; ++call) {
        uint32_t before = state().tickAccumulator;
        playerTimerRoutine();
        // A call that only applies changes adds exactly 8522 to the accumulator; any other result
        // means that the call ran a tick. What exceeds the period is carried over, so ticks are
        // two or three calls apart and no time is lost.
        if (state().tickAccumulator != before + 8522) {
            // The calls before the first tick don't lie between two ticks, so that run is left
            // out.
            if (ticks > 0) gaps.insert(applyRun);
            ++ticks;
            applyRun = 0;
        } else {
            ++applyRun;
        }
    }
    // 100 s of calls: 100 x 140 x 8522 / 23863 = 4999.7 ticks.
    EXPECT_EQ(ticks, 4999);
    // Each call that ran no tick updated the device exactly once.
    EXPECT_EQ(player_test::updateCalls, calls - ticks);
    EXPECT_EQ(gaps, (std::set<int>{1, 2}));
}

TEST_F(SequencerTest, ShortPatternsAdvanceTheOrder) {
    ASSERT_TRUE(play(simpleModule({4, 4})));
    std::vector<int> rowTicks;
    // At speed 6 the four rows start at ticks 0, 6, 12 and 18. Tick 24 starts row 0 of the next
    // order position.
    for (int t = 0; t <= 24; ++t) {
        tick();
        if (state().tick == 0) rowTicks.push_back(t);
        if (t == 18) {
            EXPECT_EQ(position(), (Position{0, 3}));
        }
    }
    EXPECT_EQ(rowTicks, (std::vector<int>{0, 6, 12, 18, 24}));
    EXPECT_EQ(position(), (Position{1, 0}));
}

TEST_F(SequencerTest, SongWrapsToTheRestartPosition) {
    XmModuleSpec layout = simpleModule({2, 2, 2});
    // At speed 1 each tick starts a row, so every position recorded is a new row.
    layout.speed = 1;
    layout.restartPosition = 1;
    ASSERT_TRUE(play(layout));
    std::vector<Position> seen;
    for (int t = 0; t < 10; ++t) {
        tick();
        seen.push_back(position());
    }
    EXPECT_EQ(seen,
              (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST_F(SequencerTest, BreaksAndJumps) {
    struct Case {
        const char* name;
        std::vector<uint16_t> rows;  // one pattern per order position
        uint16_t restart;
        // Effects on row 0 of order 0: (channel, effect, parameter).
        std::vector<std::array<uint8_t, 3>> effects;
        Position expected;  // position at the next row
    };
    // The digits of a break parameter are read as decimal, so 0x25 means row 25. A row that the
    // target pattern lacks becomes row 0, as with row 10 of a 10-row pattern, and a jump past the
    // end goes to the last position. Channels are handled in order: a break after a jump keeps the
    // jump's position and sets the row, while a jump after a break sets the row back to 0.
    const Case cases[] = {
        {"D10 on the last position continues at the restart position", {4}, 0, {{0, 0x0D, 0x10}}, {0, 0}},
        {"D10 into a long pattern", {2, 20}, 0, {{0, 0x0D, 0x10}}, {1, 10}},
        {"D10 into a pattern of 10 rows starts it at row 0", {2, 10}, 0, {{0, 0x0D, 0x10}}, {1, 0}},
        {"D09 into a pattern of 10 rows", {2, 10}, 0, {{0, 0x0D, 0x09}}, {1, 9}},
        {"D25", {2, 40, 4}, 0, {{0, 0x0D, 0x25}}, {1, 25}},
        {"B05 in a song of 4 positions jumps to the last", {2, 2, 2, 8}, 0, {{0, 0x0B, 0x05}}, {3, 0}},
        {"B02", {2, 2, 8, 2}, 0, {{0, 0x0B, 0x02}}, {2, 0}},
        {"B then D in a later channel", {2, 2, 20}, 0, {{0, 0x0B, 0x02}, {1, 0x0D, 0x12}}, {2, 12}},
        {"D then B in a later channel", {2, 2, 20}, 0, {{0, 0x0D, 0x12}, {1, 0x0B, 0x02}}, {2, 0}},
        {"two breaks: the later channel's row", {2, 20}, 0, {{0, 0x0D, 0x05}, {1, 0x0D, 0x07}}, {1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new start is refused while a song plays, so each case rebuilds the player. The calls
        // stay balanced, as the test framework makes the first SetUp and the last TearDown itself.
        TearDown();
        SetUp();
        XmModuleSpec layout = simpleModule(c.rows, 2, 3);
        layout.restartPosition = c.restart;
        for (const auto& [channel, effect, parameter] : c.effects) {
            layout.patterns[0].at(0, channel).effect = effect;
            layout.patterns[0].at(0, channel).parameter = parameter;
        }
        ASSERT_TRUE(play(layout));
        tick();
        ASSERT_EQ(position(), (Position{0, 0}));
        ticksToNextRow();
        EXPECT_EQ(position(), c.expected);
    }
}

TEST_F(SequencerTest, B00OnTheLastRowOfTheLastPositionGoesBackToTheStart) {
    XmModuleSpec layout = simpleModule({2, 2}, 1, 1);
    // The jump waits until its own row has played, so order 1, row 1 still appears before the
    // return to order 0.
    layout.patterns[1].at(1, 0) = {0, 0, 0, 0x0B, 0x00};
    ASSERT_TRUE(play(layout));
    std::vector<Position> seen;
    for (int t = 0; t < 6; ++t) {
        tick();
        seen.push_back(position());
    }
    EXPECT_EQ(seen, (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));
}

TEST_F(SequencerTest, SpeedZeroMakesARowOf256Ticks) {
    XmModuleSpec layout = simpleModule({4});
    // Speed 0 takes effect on row 1 and makes it last 256 ticks, as if an 8-bit counter had to go
    // all the way round. The speed of 3 on row 2 shows that playing then continues normally.
    layout.patterns[0].at(1, 0) = {0, 0, 0, 0x0F, 0x00};
    layout.patterns[0].at(2, 0) = {0, 0, 0, 0x0F, 0x03};
    ASSERT_TRUE(play(layout));
    tick();
    EXPECT_EQ(ticksToNextRow(), 6);
    EXPECT_EQ(state().speed, 0);
    EXPECT_EQ(ticksToNextRow(), 256);
    EXPECT_EQ(position(), (Position{0, 2}));
    EXPECT_EQ(ticksToNextRow(), 3);
}

TEST_F(SequencerTest, TempoFromEffectAndSetTempo) {
    XmModuleSpec layout = simpleModule({4});
    // 0x1F is the highest parameter that sets the speed, and 0x20 the lowest that sets the tempo.
    // The first therefore leaves the tick period alone.
    layout.patterns[0].at(0, 0) = {0, 0, 0, 0x0F, 0x1F};
    layout.patterns[0].at(1, 0) = {0, 0, 0, 0x0F, 0x20};
    ASSERT_TRUE(play(layout));
    tick();
    EXPECT_EQ(state().speed, 31);
    EXPECT_EQ(state().tickPeriod, 23863u);
    ticksToNextRow();
    EXPECT_EQ(state().tickPeriod, 93217u);  // 32 bpm
    setTempo(musicPlayer, 255);
    EXPECT_EQ(state().tickPeriod, 11697u);
    uint32_t accumulator = state().tickAccumulator;
    // A tempo of 0 is ignored: neither the period nor the time already accumulated changes.
    setTempo(musicPlayer, 0);
    EXPECT_EQ(state().tickPeriod, 11697u);
    EXPECT_EQ(state().tickAccumulator, accumulator);
}

TEST_F(SequencerTest, CellDecoding) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PatternCell cell;
        uint32_t consumed;
    };
    // The low five bits of a flag byte name the note, instrument, volume, effect and parameter, in
    // that order. 0x98 therefore brings only effect and parameter. Effect 0x0E is split by the
    // high digit of its parameter: D3 gives effect 0x31 with 3, and 93 gives 0x2D with 3. Fields
    // missing at the end of the data become 0, and the position stops at the end.
    const Case cases[] = {
        {"flag byte alone", {0x80}, {}, 1},
        {"note and instrument", {0x83, 49, 1}, {49, 1, 0, 0, 0}, 3},
        {"unpacked cell", {49, 2, 0x40, 0x0C, 0x20}, {49, 2, 0x40, 0x0C, 0x20}, 5},
        {"E D3 becomes note delay 3", {0x98, 0x0E, 0xD3}, {0, 0, 0, 0x31, 3}, 3},
        {"E 93 becomes retrigger 3", {0x0A, 0, 0, 0x0E, 0x93}, {10, 0, 0, 0x2D, 3}, 5},
        {"bits 20h and 40h are ignored", {0xE4, 0x30}, {0, 0, 0x30, 0, 0}, 2},
        {"short data gives missing fields 0", {0x9F, 49, 1}, {49, 1, 0, 0, 0}, 3},
        {"unpacked cell cut short", {49, 2}, {49, 2, 0, 0, 0}, 2},
        {"no data", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t position = 0;
        PatternCell cell = decodePackedCell(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), position);
        EXPECT_EQ(cell.note, c.cell.note);
        EXPECT_EQ(cell.instrument, c.cell.instrument);
        EXPECT_EQ(cell.volume, c.cell.volume);
        EXPECT_EQ(cell.effect, c.cell.effect);
        EXPECT_EQ(cell.parameter, c.cell.parameter);
        EXPECT_EQ(position, c.consumed);
    }
}

TEST_F(SequencerTest, ShortPackedDataPlaysAsEmptyRows) {
    XmModuleSpec layout = simpleModule({8}, 2);
    layout.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    std::vector<uint8_t> image = buildXmImage(layout);
    ASSERT_TRUE(loadModuleImage(image, song));
    Pattern& pattern = *song->patterns[0];
    // The size is lowered after loading, so the player itself has to cope with data that ends
    // early.
    pattern.packedSize = 3;  // only the first cell
    ASSERT_TRUE(startMusic(*song));
    tick();
    const UnpackedPattern& grid = *musicPlayer.unpackedPattern;
    EXPECT_EQ(grid[0][0].note, 49);
    for (int row = 0; row < 8; ++row) {
        // Row 0 is checked from channel 1 on, because channel 0 holds the one cell that was
        // present.
        for (int c = row == 0 ? 1 : 0; c < 2; ++c) EXPECT_EQ(grid[row][c].note, 0) << row << "," << c;
    }
}

TEST_F(SequencerTest, StartAndStop) {
    XmModuleSpec layout = simpleModule({4});
    layout.instruments.push_back(player_test::simpleInstrument());
    layout.instruments.push_back(player_test::simpleInstrument());
    layout.instruments[1].samples.clear();  // no sample: nothing to upload
    ASSERT_TRUE(play(layout));
    EXPECT_TRUE(musicPlayer.musicPlaying);
    EXPECT_TRUE(soundDriver.soundPlaying);
    EXPECT_EQ(soundDriver.channelCount, 1);
    EXPECT_EQ(musicPlayer.globalVolume, 128);
    const std::vector<uint8_t>& console = machine->consoleBytes();
    // Two of the three instruments have a sample, and one progress mark is written for each of
    // those.
    EXPECT_EQ(console, (std::vector<uint8_t>{ProgressMark, ProgressMark}));

    tick();
    PlayerState* before = musicPlayer.state.get();
    uint16_t row = state().row;
    EXPECT_FALSE(startMusic(*song)) << "already playing";
    // The same state object and row show that the refused start left the running song alone; the
    // unchanged mark count shows that it uploaded nothing again.
    EXPECT_EQ(musicPlayer.state.get(), before);
    EXPECT_EQ(state().row, row);
    EXPECT_EQ(console.size(), 2u);

    EXPECT_TRUE(stopMusic());
    EXPECT_FALSE(musicPlayer.musicPlaying);
    EXPECT_EQ(musicPlayer.state, nullptr);
    EXPECT_EQ(musicPlayer.unpackedPattern, nullptr);
    EXPECT_FALSE(stopMusic());
    playerTimerRoutine();  // a late call after the stop does nothing

    ASSERT_TRUE(startMusic(*song)) << "a later start begins again";
    tick();
    EXPECT_EQ(state().orderPosition, 0);
    // The row is 1 because row 0 has just started and the player already points past it.
    EXPECT_EQ(state().row, 1);
}

TEST_F(SequencerTest, SongsBeyond32ChannelsAreNotStarted) {
    ASSERT_TRUE(load(simpleModule({4})));
    // The count is changed in the loaded song, because the loader itself refuses 33 channels.
    song->numChannels = 33;
    EXPECT_FALSE(startMusic(*song));
    EXPECT_FALSE(musicPlayer.musicPlaying);
    EXPECT_FALSE(soundDriver.soundPlaying);
    song->numChannels = 32;
    EXPECT_TRUE(startMusic(*song));
}

}  // namespace
