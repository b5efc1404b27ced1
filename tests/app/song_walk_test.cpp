// The song as the player plays it: its length to the end or the first loop
// back, on the player's own clock, and the ignored effects heard in it.
#include "app/xm/song_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/xm/xm_tool.h"
#include "music/xm_builder.h"

namespace {

// Two channels, one instrument of one 8-bit sample; patterns added by the cases.
XmModuleSpec songOf(std::vector<uint8_t> orders) {
    XmModuleSpec layout;
    layout.channels = 2;
    layout.speed = 3;
    layout.orders = std::move(orders);
    XmInstrumentSpec instrument;
    instrument.name = "one";
    XmSampleSpec sample;
    sample.frames.assign(200, 10);
    instrument.samples.push_back(sample);
    layout.instruments.push_back(instrument);
    return layout;
}

std::unique_ptr<Song> load(const XmModuleSpec& layout) {
    std::unique_ptr<Song> song;
    std::string error;
    EXPECT_TRUE(app::loadModuleBytes(buildXmImage(layout), song, error)) << error;
    return song;
}

// The player's clock, modelled: a call every 8522 input clocks adds 8522 to
// an accumulator, and a tick is made when it reaches the tick period
// (5965900 / (2 x bpm)). The timer service makes the first call at its
// second interrupt (a routine runs once its elapsed time exceeds its
// period). The time of tick n, in seconds.
double tickSeconds(uint64_t n, uint32_t bpm) {
    const uint64_t period = 5965900 / (2 * bpm);
    uint64_t accumulator = 0, calls = 0;
    for (uint64_t made = 0; made < n;) {
        ++calls;
        accumulator += 8522;
        if (accumulator >= period) {
            accumulator -= period;
            ++made;
        }
    }
    return double((calls + 1) * 8522) / 1193180.0;
}

TEST(SongWalkTest, TheSongEndsAtItsEndOrItsFirstLoopBack) {
    struct Case {
        const char* name;
        XmModuleSpec layout;
        uint32_t rows;
        app::WalkEnd end;
        uint16_t nextOrder, nextRow;
        const char* described;
    };
    std::vector<Case> cases;
    {
        XmModuleSpec layout = songOf({0, 0});
        layout.addPattern(4).at(0, 0) = {49, 1, 0, 0, 0};
        cases.push_back({"two plays of one pattern", layout, 8, app::WalkEnd::OrderTableEnd, 0, 0,
                         "the end of the order table, then order 0, row 0"});
    }
    {
        XmModuleSpec layout = songOf({0, 1});
        layout.restartPosition = 1;
        layout.addPattern(4);
        layout.addPattern(2);
        cases.push_back({"a restart position", layout, 6, app::WalkEnd::OrderTableEnd, 1, 0,
                         "the end of the order table, then order 1, row 0"});
    }
    {
        XmModuleSpec layout = songOf({0, 1});
        layout.addPattern(4).at(2, 1) = {0, 0, 0, 0x0B, 0x00};  // jump to order 0
        layout.addPattern(4);
        cases.push_back(
            {"a position jump back", layout, 3, app::WalkEnd::JumpBack, 0, 0, "a jump back to order 0, row 0"});
    }
    {
        XmModuleSpec layout = songOf({0, 1});
        layout.addPattern(2);
        layout.addPattern(4).at(1, 0) = {0, 0, 0, 0x0B, 0x00};  // from the last position back to the first
        cases.push_back({"a position jump back from the last position", layout, 4, app::WalkEnd::JumpBack, 0, 0,
                         "a jump back to order 0, row 0"});
    }
    {
        XmModuleSpec layout = songOf({0, 1});
        layout.addPattern(8).at(1, 0) = {0, 0, 0, 0x0D, 0x02};  // break to row 2 of the next
        layout.addPattern(4).at(3, 0) = {0, 0, 0, 0x0D, 0x01};  // and back into order 0 at row 1
        // A break on the last position goes on past the end of the order table.
        cases.push_back({"pattern breaks", layout, 4, app::WalkEnd::OrderTableEnd, 0, 1,
                         "the end of the order table, then order 0, row 1"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> song = load(c.layout);
        app::SongWalk walk;
        std::string error;
        ASSERT_TRUE(app::walkSong(*song, app::MaxWalkSeconds, walk, error)) << error;
        EXPECT_EQ(walk.rows, c.rows);
        EXPECT_EQ(walk.ticks, uint64_t{c.rows} * 3);
        EXPECT_EQ(walk.end, c.end);
        EXPECT_EQ(walk.nextOrder, c.nextOrder);
        EXPECT_EQ(walk.nextRow, c.nextRow);
        EXPECT_EQ(app::describeWalkEnd(walk), c.described);
        // The end is the start of the row played again: one tick after the last.
        EXPECT_NEAR(walk.seconds, tickSeconds(walk.ticks + 1, 125), 1e-4);
    }
}

TEST(SongWalkTest, TempoChangesAndTheLimitAreTheirs) {
    XmModuleSpec layout = songOf({0});
    XmPatternSpec& p = layout.addPattern(64);
    p.at(0, 0) = {0, 0, 0, 0x0F, 0x40};  // 64 bpm from the first row
    std::unique_ptr<Song> song = load(layout);
    app::SongWalk walk;
    std::string error;
    ASSERT_TRUE(app::walkSong(*song, app::MaxWalkSeconds, walk, error)) << error;
    EXPECT_EQ(walk.ticks, 64u * 3);
    // The first tick runs at 125 bpm; it sets 64 for the ones after it.
    const double at125 = tickSeconds(1, 125);
    // (Within three calls: the accumulator's carry at the change is not modelled.)
    EXPECT_NEAR(walk.seconds, at125 + tickSeconds(64 * 3, 64), 3 * 8522 / 1193180.0);

    ASSERT_TRUE(app::walkSong(*song, 1.5, walk, error)) << error;
    EXPECT_EQ(walk.end, app::WalkEnd::Limit);
    EXPECT_EQ(walk.seconds, 1.5);
    EXPECT_EQ(app::describeWalkEnd(walk), "more than 2 s without an end");
    EXPECT_LT(walk.rows, 64u);
}

TEST(SongWalkTest, IgnoredEffectsAreCountedInTheCellsPlayedWithTheirFirstTime) {
    XmModuleSpec layout = songOf({0, 1});
    XmPatternSpec& p = layout.addPattern(8);
    p.at(0, 0) = {49, 1, 0, 0x00, 0x37};    // arpeggio
    p.at(1, 0) = {0, 0, 0, 0x00, 0x47};     // arpeggio
    p.at(2, 0) = {49, 1, 0, 0x00, 0x00};    // no effect
    p.at(3, 0) = {0, 0, 0, 0x06, 0x01};     // vibrato + volume slide: the slide plays
    p.at(4, 0) = {0, 0, 0, 0x0F, 0x06};     // speed: played
    p.at(5, 0) = {0, 0, 0, 0x21, 0x12};     // extra fine portamento up
    p.at(0, 1) = {49, 1, 0, 0x04, 0x44};    // vibrato
    p.at(1, 1) = {0, 0, 0, 0x0E, 0x52};     // set finetune
    p.at(2, 1) = {0, 0, 0xB4, 0x0A, 0x0F};  // volume-column vibrato; the volume slide plays
    p.at(3, 1) = {0, 0, 0, 0x13, 0x12};     // no tracker defines effect J
    p.at(4, 1) = {0, 0, 0, 0x0E, 0x93};     // retrigger: played
    p.at(5, 1) = {0, 0, 0x30, 0x10, 0x40};  // global volume; the column's volume plays
    p.at(6, 1) = {0, 0, 0, 0x0D, 0x00};     // break: row 7 is never played
    p.at(7, 0) = {0, 0, 0, 0x07, 0x11};     // tremolo, never heard
    XmPatternSpec& q = layout.addPattern(4);
    q.at(1, 0) = {0, 0, 0, 0x00, 0x12};  // arpeggio, heard once more
    XmPatternSpec& unplayed = layout.addPattern(4);
    for (uint16_t row = 0; row < 4; ++row) unplayed.at(row, 0) = {0, 0, 0, 0x00, 0x37};
    std::unique_ptr<Song> song = load(layout);
    app::SongWalk walk;
    std::string error;
    ASSERT_TRUE(app::walkSong(*song, app::MaxWalkSeconds, walk, error)) << error;
    std::ostringstream listed;
    for (const app::IgnoredEffect& e : walk.ignored) listed << e.code << '=' << e.cells << ' ';
    EXPECT_EQ(listed.str(), "0xy=3 4xy=1 6xy=1 Gxx=1 X1x/X2x=1 E5x=1 volume Bx=1 effect 13h=1 ");
    EXPECT_EQ(walk.ignored[0].firstHeardSeconds, walk.ignored[1].firstHeardSeconds);  // both on the first row
    EXPECT_NEAR(walk.ignored[0].firstHeardSeconds, tickSeconds(1, 125), 1e-4);
    EXPECT_NEAR(walk.ignored[2].firstHeardSeconds, tickSeconds(3 * 3 + 1, 125), 1e-4);  // row 3
    EXPECT_TRUE(app::ignoredEffectsSummary(walk.ignored)
                    .starts_with("this module uses effects the player ignores: 0xy arpeggio (3 cells, first heard at "
                                 "0:00.03), 4xy vibrato (1 cell, first heard at 0:00.03), 6xy vibrato (its volume "
                                 "slide plays) (1 cell, first heard at 0:00.21), "))
        << app::ignoredEffectsSummary(walk.ignored);

    // Up to a limit only what is heard before it.
    ASSERT_TRUE(app::walkSong(*song, tickSeconds(2 * 3 + 1, 125) + 1e-6, walk, error)) << error;
    listed.str("");
    for (const app::IgnoredEffect& e : walk.ignored) listed << e.code << '=' << e.cells << ' ';
    EXPECT_EQ(listed.str(), "0xy=2 4xy=1 E5x=1 volume Bx=1 ");
    EXPECT_EQ(app::ignoredEffectsSummary({}), "");

    std::ostringstream json;
    app::writeSongJson(json, *song, &walk);
    EXPECT_NE(
        json.str().find("{\"effect\": \"0xy\", \"name\": \"arpeggio\", \"cells\": 2, \"firstHeardSeconds\": 0.029}"),
        std::string::npos)
        << json.str();
}

}  // namespace
