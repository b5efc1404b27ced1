// zarve-web: the show in a web page, on the browser machine. The page calls
// web_configure with its URL query, then web_start (at once to check frames,
// after the play button's click to play); while the show runs it takes the
// due frames and the new sound at each animation frame and passes the keys.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "app/terminal/console_text.h"
#include "app/checks/frame_checks.h"
#include "app/web/browser_machine.h"
#include "app/web/page_imports.h"
#include "app/web/page_output.h"
#include "app/web/page_query.h"
#include "app/web/page_facts_json.h"
#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "demo/show_state.h"
#include "host/host.h"

namespace {

web::PageQuery query;
host::TimeOfDay startAt{};
int32_t startTick = 0;            // where the show starts: ?from=, or the page's #t=
std::optional<int32_t> seekTick;  // asked for by the page, done between two steps
std::unique_ptr<SnapshotStore> snapshots;
std::unique_ptr<web::BrowserMachine> machine;
std::unique_ptr<web::PageOutput> output;
bool checkDone = false;

// Check lines go to the page as they come; once all are known the show is
// ended with Esc held, since nothing more is asked of it.
void passCheckLines() {
    app::FrameChecks* checks = output->checks();
    if (!checks || checkDone || !checks->done()) return;
    checkDone = true;
    zarve_check_lines(checks->text().c_str());
}

// Goes to `tick` (the snapshots choose from where); the frames nobody sees
// are not drawn. Checking keeps no snapshots: its one seek, to where the
// checks start, goes forward from the start. The page hears of the machine
// time and tick where the show goes on. False when the show ended on the way.
bool seekTo(int32_t tick) {
    output->beginSeek(tick);
    const bool reached = snapshots ? snapshots->seek(tick) : fastForwardTo(tick);
    machine->forgetGrant();
    output->endSeek();
    if (!output->checks()) zarve_seeked(double(machine->now()), readDemoClock(), reached ? 1 : 0);
    return reached;
}

// Running ahead: the page has no threads, so in its idle turns, while the
// show waits for the page between two steps (playing or paused), the show
// runs on past the snapshots kept, keeps snapshots there and is put back.
// Soon after play starts they reach the end of the show, and a seek forward
// then costs what one back does. The page decides when and for how long.
struct RunningAhead {
    double spentMs = 0, longestMs = 0;
} ahead;

void runAheadSlice(double sliceMs) {
    if (!snapshots || snapshots->reachesEnd()) return;
    const double start = emscripten_get_now();
    // Nobody sees or hears those steps; the page's grant still holds after,
    // as they put machine time back where they found it.
    machine->setFrameSink(nullptr);
    machine->setAudioSink(nullptr);
    const double until = start + sliceMs;
    snapshots->runAhead([until] { return emscripten_get_now() < until; });
    machine->setFrameSink(output.get());
    machine->setAudioSink(output.get());
    const double end = emscripten_get_now();
    ahead.spentMs += end - start;
    ahead.longestMs = std::max(ahead.longestMs, end - start);
}

// The show from its start to its end as steps that the page drives:
// web_start runs the start-up and the first steps, and whenever the page
// answers a wait at a later turn, web_resume goes on from there.
bool playing = false;

// Ends the run: the show's own shut-down when it started, then the last of
// the sound and the checks, and the page hears of the exit status (0, as
// on every path of the show).
void finishShow(bool started) {
    playing = false;
    if (started) endShow();
    snapshots.reset();
    machine->flushAudio();
    host::attachMachine(nullptr);
    if (app::FrameChecks* done = output->checks()) {
        done->finish();
        passCheckLines();
    }
    zarve_show_ended(0);
}

// Steps the show, going where the page asks between two steps, until the
// page takes its turn (machine time has reached its grant and it answers
// later) or the show ends.
void playSteps() {
    do {
        if (seekTick) {
            const int32_t tick = *seekTick;
            seekTick.reset();
            if (!seekTo(tick)) return finishShow(true);
        }
        if (!stepShow(true)) return finishShow(true);
        if (snapshots) snapshots->keep();
    } while (machine->mayGoOn());
}

void playShow(bool checking) {
    if (!startShow()) return finishShow(false);
    playing = true;
    if (!checking) {
        snapshots = std::make_unique<SnapshotStore>();
        snapshots->keep();
    }
    if (startTick > 0 && !seekTo(startTick)) return finishShow(true);
    playSteps();
}

host::TimeOfDay startTime(bool checking) {
    if (query.hours) return {*query.hours, *query.minutes, *query.seconds, 0};
    if (checking) return {12, 0, 0, 0};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec), 0};
}

}  // namespace

extern "C" {

// Reads the page's settings and decides, once, between checking frames (1)
// and playing (0); the page follows that answer.
EMSCRIPTEN_KEEPALIVE int web_configure(const char* search) {
    query = web::parsePageQuery(search ? search : "");
    for (const std::string& line : query.messages) zarve_notice(line.c_str());
    startAt = startTime(!query.checkTicks.empty());
    startTick = query.checkTicks.empty() ? std::min(query.fromTick, ShowEndTick - 1) : query.fromTick;
    return query.checkTicks.empty() ? 0 : 1;
}

// Playing: the show starts at `tick` (the page's #t=) instead.
EMSCRIPTEN_KEEPALIVE void web_start_at(int tick) {
    if (query.checkTicks.empty()) startTick = std::clamp(tick, 0, ShowEndTick - 1);
}

// Asks the show to go to `tick` before its next frame; the page hears of it
// through zarve_seeked. A later ask replaces one not yet done.
EMSCRIPTEN_KEEPALIVE void web_seek(int tick) {
    if (machine && query.checkTicks.empty()) seekTick = std::clamp(tick, 0, ShowEndTick - 1);
}

// The virtual start time the show will use (it seeds the show's choices), in
// seconds after midnight.
EMSCRIPTEN_KEEPALIVE int web_start_time() { return startAt.hours * 3600 + startAt.minutes * 60 + startAt.seconds; }

// Starts the show and runs it until the page first takes its turn (see
// web_resume), or to its end.
EMSCRIPTEN_KEEPALIVE void web_start(int audioRateHz) {
    bool checking = !query.checkTicks.empty();
    pc::MachineConfig config;
    config.framesPerSecond = query.framesPerSecond;
    config.startTime = startAt;
    if (query.ultrasnd) {
        if (*query.ultrasnd != "none") config.environment["ULTRASND"] = *query.ultrasnd;
    } else {
        config.environment = pc::defaultEnvironment(config.cardMemoryKb);
    }
    machine = std::make_unique<web::BrowserMachine>(config);
    std::unique_ptr<app::FrameChecks> checks;
    if (checking) checks = std::make_unique<app::FrameChecks>(query.checkTicks);
    output = std::make_unique<web::PageOutput>(*machine, std::move(checks), uint32_t(audioRateHz));
    machine->setFrameSink(output.get());
    machine->setAudioSink(output.get());
    if (!checking) output->setDescriber([] { return web::factsJson(machine->card()); });
    machine->setConsoleEcho(
        [](const uint8_t* bytes, size_t count) { zarve_console(app::cp437ToUtf8(bytes, count).c_str()); });
    if (checking) {
        machine->setKeyboardPoll([](pc::Keyboard& keyboard) {
            passCheckLines();
            if (checkDone) keyboard.scanCode = 0x01;
        });
    }

    if (checking && startTick > 0) output->beginSeek(startTick);  // the checks start there

    host::attachMachine(machine.get());
    runSubsystemStartup();
    playShow(checking);
}

// The page's answer to a wait it did not answer at once: the machine time up
// to which the show may run; the show goes on from where it waits.
EMSCRIPTEN_KEEPALIVE void web_resume(double granted) {
    if (!playing) return;
    machine->grant(granted);
    if (machine->mayGoOn()) playSteps();
}

// An idle turn of the page, while the show waits for it between two steps:
// the show runs ahead for up to `ms` and is put back where it waits.
EMSCRIPTEN_KEEPALIVE void web_run_ahead(double ms) {
    if (playing && ms > 0) runAheadSlice(ms);
}

// The oldest frame due at machine time `time` as 640 x 400 RGBA, or 0; due
// frames more than `lateLimit` behind are dropped while a newer one is due.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_take_frame(double time, double lateLimit) {
    return output ? output->takeDueFrame(uint64_t(time), uint64_t(lateLimit)) : nullptr;
}
// The show has ended: the last frame it made, or 0 when none is left.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_take_last_frame() { return output ? output->takeLastFrame() : nullptr; }
EMSCRIPTEN_KEEPALIVE double web_frames_dropped() { return output ? double(output->droppedFrames()) : 0.0; }
EMSCRIPTEN_KEEPALIVE int web_frame_graphics() { return output && output->lastGraphics() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int web_frame_clock() { return output ? output->lastClock() : 0; }
EMSCRIPTEN_KEEPALIVE double web_frame_time() { return output ? double(output->lastTime()) : 0.0; }
// The facts of the frame last taken (JSON), and the show's marks (JSON).
EMSCRIPTEN_KEEPALIVE const char* web_frame_facts() { return output ? output->lastFacts().c_str() : "{}"; }
EMSCRIPTEN_KEEPALIVE const char* web_timeline() {
    static const std::string timeline = web::timelineJson();
    return timeline.c_str();
}
// The memory the snapshots kept so far hold together, in bytes.
EMSCRIPTEN_KEEPALIVE double web_snapshot_bytes() { return snapshots ? double(snapshots->memoryBytes()) : 0.0; }
// The snapshots kept reach the end of the show (running ahead is done).
EMSCRIPTEN_KEEPALIVE int web_snapshots_complete() { return snapshots && snapshots->reachesEnd() ? 1 : 0; }
// The time spent running ahead so far, and its longest slice, in ms.
EMSCRIPTEN_KEEPALIVE double web_run_ahead_ms() { return ahead.spentMs; }
EMSCRIPTEN_KEEPALIVE double web_run_ahead_longest_ms() { return ahead.longestMs; }
EMSCRIPTEN_KEEPALIVE int web_queued_frames() { return output ? int(output->queuedFrames()) : 0; }

// Sound made since the last web_audio_clear: frame count and the two channels.
EMSCRIPTEN_KEEPALIVE int web_audio_frames() { return output ? int(output->audioFrames()) : 0; }
EMSCRIPTEN_KEEPALIVE const float* web_audio_left() { return output->audioLeft(); }
EMSCRIPTEN_KEEPALIVE const float* web_audio_right() { return output->audioRight(); }
EMSCRIPTEN_KEEPALIVE void web_audio_clear() {
    if (output) output->clearAudio();
}

EMSCRIPTEN_KEEPALIVE double web_now() { return machine ? double(machine->now()) : 0.0; }
EMSCRIPTEN_KEEPALIVE double web_clock_rate() { return double(pc::PitClockHz); }

// A key went down (pressed 1) or up: the scan code reaches port 60h.
EMSCRIPTEN_KEEPALIVE void web_key(int scanCode, int pressed) {
    if (!machine) return;
    if (pressed) {
        machine->keyboard().press(uint8_t(scanCode), 0);
    } else {
        machine->keyboard().release(uint8_t(scanCode));
    }
}

}  // extern "C"
