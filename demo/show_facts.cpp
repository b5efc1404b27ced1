/*
 * Turns the clock, camera stages, captions, flashes and music player into plain values for
 * display. One entry point samples the present moment, the other lists the marks of the whole
 * show. Both take captions from the same helper, so the caption reported now agrees with the
 * timeline.
 */
#include "demo/show_facts.h"

#include <algorithm>

#include "demo/camera_path.h"
#include "demo/demo_clock.h"
#include "music/sequencer.h"

namespace {

// A title shows while start < t < end, a scroll while start < t < end too.
std::vector<TimelineMark> captionMarks() {
    Captions marks;
    fillTitleCaptions(marks);
    std::vector<TimelineMark> list;
    // Marks include their start and exclude their end, so an exclusive start moves up by one:
    // start 100 and end 200 become {101, 200}, ticks 101 to 199.
    for (const TitleCaption& title : marks.titles)
        if (!title.text.empty()) list.push_back({title.start + 1, title.end, title.text});
    // The scroll records' timing without drawing their planes.
    for (int i = 0; i < ScrollCaptionCount; ++i) {
        const ScrollCaption scroll = scrollCaptionTiming(i);
        list.push_back({scroll.start + 1, scroll.end, ScrollCaptionTexts[size_t(i)]});
    }
    std::sort(list.begin(), list.end(), [](const TimelineMark& a, const TimelineMark& b) { return a.start < b.start; });
    return list;
}

}  // namespace

ShowFacts currentShowFacts() {
    ShowFacts facts;
    facts.tick = readDemoClock();
    facts.seconds = double(facts.tick) / ShowTicksPerSecond;
    facts.stage = cameraStageAt(facts.tick);
    for (const TimelineMark& mark : captionMarks()) {
        // The list is in start order and later matches overwrite, so of two overlapping captions
        // the later start wins.
        if (facts.tick >= mark.start && facts.tick < mark.end) facts.caption = mark.text;
    }
    const MusicPlayer& player = musicPlayer;
    if (player.musicPlaying && player.state && player.song) {
        const PlayerState& state = *player.state;
        facts.playing = true;
        facts.order = state.orderPosition;
        facts.pattern = state.patternNumber;
        // Reported less one, 5 as 4; 0 stays 0 rather than wrapping to 65535.
        facts.row = state.row > 0 ? uint16_t(state.row - 1) : 0;
        // Bounds the index into the player's channel array.
        const int channels = std::min<int>(player.song->numChannels, MaxChannels);
        for (int c = 0; c < channels; ++c) {
            const ChannelState& channel = state.channels[size_t(c)];
            facts.channels.push_back({channel.note, channel.instrument, channel.volume});
        }
    }
    return facts;
}

ShowTimeline showTimeline() {
    ShowTimeline timeline;
    timeline.endTick = ShowEndTick;
    timeline.stageStarts = cameraStageStarts();
    PaletteEffects effects;
    fillPaletteFlashes(effects);
    for (int i = 0; i < FlashCount; ++i) {
        const PaletteFlash& flash = effects.flashes[size_t(i)];
        // Start 100 with duration 10 gives {101, 110}: nine ticks.
        timeline.flashes[size_t(i)] = {flash.start + 1, flash.start + flash.duration, "flash"};
    }
    timeline.captions = captionMarks();
    return timeline;
}
