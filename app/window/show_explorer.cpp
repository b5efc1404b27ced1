#include "app/window/show_explorer.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "demo/show_facts.h"
#include "pc/gf1.h"

namespace app {
namespace {

constexpr int32_t NearSeekTicks = 5 * ShowTicksPerSecond;
constexpr int32_t FarSeekTicks = 30 * ShowTicksPerSecond;
constexpr auto TimelineShown = std::chrono::seconds(2);

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// "C#4" for notes 1..96, "OFF" for the key-off note, "---" for none.
std::string noteName(uint8_t note) {
    static constexpr const char* Names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) return "---";
    if (note > 96) return "OFF";
    return std::string(Names[(note - 1) % 12]) + char('0' + (note - 1) / 12);
}

}  // namespace

std::string timelineCaption(int32_t tick) {
    const ShowFacts facts = currentShowFacts();
    const int32_t hundredths = tick * 100 / ShowTicksPerSecond;
    std::string text =
        format("%d:%02d.%02d  TICK %d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100, tick);
    if (facts.stage > 0) text += format("  STAGE %d", facts.stage);
    if (!facts.caption.empty()) text += "  '" + std::string(facts.caption) + "'";
    return text;
}

std::vector<int32_t> flashTicks() {
    std::vector<int32_t> ticks;
    for (const TimelineMark& flash : showTimeline().flashes) ticks.push_back(flash.start);
    return ticks;
}

std::vector<std::string> inspectorLines(pc::RealtimeMachine& machine) {
    const ShowFacts facts = currentShowFacts();
    std::vector<std::string> lines;
    lines.push_back(format("TICK %d  TIME %.2f S  STAGE %d", facts.tick, facts.seconds, facts.stage));
    lines.push_back("CAPTION " + (facts.caption.empty() ? std::string("-") : "'" + std::string(facts.caption) + "'"));
    if (facts.playing) {
        lines.push_back(format("ORDER %u  PATTERN %u  ROW %u", unsigned(facts.order), unsigned(facts.pattern),
                               unsigned(facts.row)));
        for (size_t c = 0; c < facts.channels.size(); ++c) {
            const ChannelFacts& channel = facts.channels[c];
            lines.push_back(format("CH%-2zu %s  INS %2u  VOL %2d", c + 1, noteName(channel.note).c_str(),
                                   unsigned(channel.instrument), int(channel.volume)));
        }
    } else {
        lines.push_back("MUSIC STOPPED");
    }
    if (const pc::Gf1* card = machine.card()) {
        std::string running;
        int count = 0;
        for (uint32_t v = 0; v < card->activeVoices; ++v) {
            if (!pc::gf1VoiceRunning(*card, v)) continue;
            ++count;
            running += format(" %u", unsigned(v));
        }
        lines.push_back(format("CARD %u VOICES, %d RUNNING:", unsigned(card->activeVoices), count) + running);
    } else {
        lines.push_back("NO CARD");
    }
    return lines;
}

ShowExplorer::ShowExplorer(pc::RealtimeMachine& machine, AudioClock* audio, SdlDisplay* display, pc::FrameSink* sink,
                           std::function<bool()> stopRequested)
    : machine_(machine), audio_(audio), display_(display), sink_(sink), stopRequested_(std::move(stopRequested)) {
    machine_.setFrameTag([] { return readDemoClock(); });
}

int ShowExplorer::run() {
    if (!startShow()) return 0;
    for (const int32_t tick : flashTicks()) marks_.push_back(double(tick) / ShowEndTick);
    keepSnapshot();
    while (!ended_ && stepShow(true)) betweenSteps();
    if (paused_) release();
    machine_.setFreeRunning(false);
    if (display_) display_->setOverlay({}, false);
    endShow();
    return 0;
}

void ShowExplorer::keepSnapshot() {
    // The clock thread stands while it is taken.
    machine_.withGate([this] { store_.keep(); });
}

void ShowExplorer::betweenSteps() {
    keepSnapshot();
    WindowControl next;
    while (display_ && !ended_ && display_->takeControl(next)) control(next);
    refreshOverlay();
    while (paused_ && !ended_) {
        if (stopRequested_()) {
            release();
            paused_ = false;
            break;
        }
        serviceWindow();
        if (!paused_) break;
        refreshOverlay();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ShowExplorer::serviceWindow() {
    if (!display_) return;
    display_->pumpEvents();
    KeyEvent key;
    while (display_->takeKey(key)) {
        if (key.pressed) {
            machine_.keyboard().press(key.scanCode, key.character);
        } else {
            machine_.keyboard().release(key.scanCode);
        }
        // Esc ends the show through its own shut-down, which needs it to run.
        if (key.pressed && key.scanCode == 0x01 && paused_) togglePause();
    }
    // Frames that fell due before the sound stopped.
    machine_.presentDueFrame();
    WindowControl next;
    while (!ended_ && display_->takeControl(next)) control(next);
}

void ShowExplorer::control(WindowControl control) {
    const int32_t tick = shownTick();
    switch (control) {
    case WindowControl::Pause: togglePause(); break;
    case WindowControl::Inspector: inspector_ = !inspector_; break;
    case WindowControl::Back: seekTo(tick - NearSeekTicks); break;
    case WindowControl::Forward: seekTo(tick + NearSeekTicks); break;
    case WindowControl::FarBack: seekTo(tick - FarSeekTicks); break;
    case WindowControl::FarForward: seekTo(tick + FarSeekTicks); break;
    case WindowControl::Start: seekTo(0); break;
    case WindowControl::StepBack:
        if (paused_) stepBack(tick);
        break;
    case WindowControl::StepForward:
        if (paused_) seekTo(tick + 1);
        break;
    }
    refreshOverlay();
}

void ShowExplorer::stepBack(int32_t tick) {
    // A seek lands on the first frame at or after its tick, and a frame may
    // move the clock by more than one tick (below 50 frames a second, or
    // where a timer interrupt fell against the frame): the tick before can
    // land on the frame shown again. Then the one before that, until an
    // earlier frame shows.
    for (int32_t target = tick - 1; target >= 0; --target)
        if (!seekTo(target) || shownTick() < tick) return;
}

void ShowExplorer::togglePause() {
    paused_ = !paused_;
    if (paused_) {
        hold();
        timelineUntil_ = std::chrono::steady_clock::now() + TimelineShown;
    } else {
        release();
    }
}

void ShowExplorer::hold() {
    if (audio_) audio_->setPaused(true);
    machine_.setPaused(true);
}

void ShowExplorer::release() {
    machine_.setFreeRunning(false);
    machine_.setPaused(false);
    if (audio_) audio_->setPaused(false);
}

bool ShowExplorer::seekTo(int32_t tick) {
    // The last second stays reachable: a seek never runs into the end.
    tick = std::clamp<int32_t>(tick, 0, ShowEndTick - ShowTicksPerSecond);
    hold();
    // The sound playing fades out first: the seek's new sound then fades in
    // from silence, with no step between the two.
    if (audio_) audio_->waitUntilSilent();
    // The frames and the sound on the way are nobody's.
    machine_.setFreeRunning(true);
    machine_.setFrameSink(nullptr);
    if (audio_) machine_.setAudioSink(nullptr);
    const bool reached = store_.seek(tick);
    machine_.setFrameSink(sink_);
    if (audio_) machine_.setAudioSink(audio_);
    machine_.restartPresentation();
    if (audio_) audio_->restart();
    machine_.presentNow();
    if (!reached) ended_ = true;
    timelineUntil_ = std::chrono::steady_clock::now() + TimelineShown;
    if (!paused_) release();
    return reached;
}

void ShowExplorer::refreshOverlay() {
    if (!display_) return;
    WindowOverlay overlay;
    const bool timeline = std::chrono::steady_clock::now() < timelineUntil_;
    // The facts read the player, which the clock thread moves: under the gate.
    machine_.withGate([&] {
        if (inspector_) overlay.panel = inspectorLines(machine_);
        if (!timeline) return;
        const int32_t tick = shownTick();
        overlay.timeline = true;
        overlay.position = double(tick) / ShowEndTick;
        overlay.marks = marks_;
        overlay.caption = timelineCaption(tick) + (paused_ ? "  PAUSED" : "");
    });
    // While paused nothing else draws: the overlay goes up at once.
    display_->setOverlay(std::move(overlay), paused_);
}

}  // namespace app
