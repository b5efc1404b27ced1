/*
 * Checks what the show reports about itself in two ways: live facts read while it runs, and a
 * timeline obtained without starting it. The first test starts the show once and fast-forwards
 * that same run from case to case, so each case depends on the ones before it. The second compares
 * the timeline with fixed ticks, the camera path and the caption counts.
 */
#include "demo/show_facts.h"

#include <gtest/gtest.h>

#include "demo/camera_path.h"
#include "demo/program_flow.h"
#include "demo/show_state.h"
#include "tests/support/offline_fixture.h"

namespace {

class ShowFactsTest : public OfflineFixture {};

TEST_F(ShowFactsTest, FactsAlongTheShowNameItsStageCaptionAndSongPosition) {
    runSubsystemStartup();
    ASSERT_TRUE(startShow());
    struct Case {
        int32_t tick;
        int stage;
        std::string_view caption;
    };
    // Ticks must rise, since the song order is compared from case to case. Tick 6240 is the last
    // before stage 2 starts at 6241 and reports stage 0.
    const Case cases[] = {
        {100, 1, ""},
        {700, 1, "at november the 5th of year 1997"},
        {1400, 1, ScrollCaptionTexts[0]},
        {6240, 0, ""},
        {6300, 2, "the ibm deep blue"},
        {7700, 5, ""},
        {9000, 8, ""},
    };
    uint16_t lastOrder = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(fastForwardTo(c.tick));
        const ShowFacts facts = currentShowFacts();
        // At 50 frames a second every step is one tick: the run lands on it.
        ASSERT_EQ(facts.tick, c.tick);
        EXPECT_DOUBLE_EQ(facts.seconds, c.tick / 50.0);
        EXPECT_EQ(facts.stage, c.stage) << c.tick;
        EXPECT_EQ(facts.caption, c.caption) << c.tick;
        EXPECT_TRUE(facts.playing) << c.tick;
        EXPECT_GE(facts.order, lastOrder) << "the song moves on";
        EXPECT_LT(facts.row, 256);
        EXPECT_FALSE(facts.channels.empty());
        // A single channel may have no note, so one sounding channel is enough.
        bool anyNote = false;
        for (const ChannelFacts& channel : facts.channels) {
            EXPECT_LE(channel.volume, 64);
            anyNote = anyNote || channel.note != 0;
        }
        EXPECT_TRUE(anyNote) << c.tick;
        lastOrder = facts.order;
    }
}

TEST_F(ShowFactsTest, TheTimelineMarksTheStagesFlashesAndCaptionsInOrder) {
    const ShowTimeline timeline = showTimeline();
    EXPECT_EQ(timeline.endTick, ShowEndTick);
    EXPECT_EQ(timeline.stageStarts, (std::array<int32_t, 8>{0, 6241, 6536, 6836, 7301, 7841, 8201, 8831}));
    // Stages count from 1 but the array from 0: stage 2 is read from index 1, tick 6241.
    for (int stage = 1; stage <= 8; ++stage)
        EXPECT_EQ(cameraStageAt(timeline.stageStarts[size_t(stage - 1)]), stage) << stage;
    // The end is exclusive: the flash shows from 651 to 679, and 680 restores the palette.
    EXPECT_EQ(timeline.flashes[0].start, 651);
    EXPECT_EQ(timeline.flashes[0].end, 680);
    for (size_t i = 1; i < timeline.flashes.size(); ++i)
        EXPECT_GT(timeline.flashes[i].start, timeline.flashes[i - 1].start);
    ASSERT_EQ(timeline.captions.size(), size_t(TitleCaptionCount - 1 + ScrollCaptionCount));  // one title is empty
    // Unlike flashes, captions may share a start tick.
    for (size_t i = 1; i < timeline.captions.size(); ++i)
        EXPECT_GE(timeline.captions[i].start, timeline.captions[i - 1].start);
    for (const TimelineMark& mark : timeline.captions) {
        EXPECT_LT(mark.start, mark.end);
        EXPECT_FALSE(mark.text.empty());
    }
}

}  // namespace
