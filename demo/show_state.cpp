#include "demo/show_state.h"

#include <algorithm>
#include <unordered_set>

#include "demo/camera_path.h"
#include "demo/captions.h"
#include "demo/chess_game.h"
#include "demo/demo_clock.h"
#include "demo/palette_effects.h"
#include "demo/program_flow.h"
#include "demo/random.h"
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/packed_picture.h"
#include "gfx/piece_tracks.h"
#include "gfx/rasterisers.h"
#include "host/host.h"
#include "music/sequencer.h"
#include "sound/gus_device.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "sound/timer_service.h"

// Mutable globals of the core that snapshots leave out, and why. Each is
// rewritten before it is read in every frame that uses it, or is only used
// before the first frame, or is the program's wiring rather than the show's
// state. scripts/check-snapshot-state fails on a writable global that is
// neither visited below nor named here.
//
//   FrameBuffer              cleared at the start of every drawn frame
//   drawList                 the scene's scratch, rebuilt by every renderScene
//   scratch                  the same: one record per file in gfx/ (the
//                            projection's, the depth sort's, the fillers')
//   liftTables               a cache of tables computed from their index
//   wideFillers              which fillers this processor runs (same bits)
//   moduleLoaders, xmLoader  the module readers, used once at start-up
//   song                     the loaded song: shared, checked by identity
//   attached                 the machine the doorway forwards to

namespace {

void visitTimerService(host::StateVisitor& v, TimerService& service) {
    for (TimerSlot& slot : service.slots) {
        v.record(slot.period);
        v.record(slot.elapsed);
        v.record(slot.routine);
        v.atomic(slot.active);
        v.record(slot.busy);
    }
    v.record(service.installed);
    v.atomic(service.currentDivisor);
    v.record(service.biosTickRemainder);
    v.record(service.savedVector);
    v.record(service.lowMemorySelector);
    v.record(service.timerLastError);
}

void visitSoundDriver(host::StateVisitor& v, SoundDriver& driver) {
    v.record(driver.deviceList);
    v.record(driver.deviceCount);
    v.record(driver.selectedDevice);
    v.record(driver.soundReady);
    v.record(driver.currentDevice);
    v.record(driver.ops);
    v.record(driver.voiceTable);
    v.record(driver.channelCount);
    v.atomic(driver.soundPlaying);
    v.record(driver.tickRoutine);
    v.atomic(driver.tickCallPeriod);
    // The voice table is allocated once and kept: its contents are state.
    if (driver.voiceTable) v.record(*driver.voiceTable);
}

// A record held behind a pointer: whether there is one, then its contents.
template <typename T>
void visitOwned(host::StateVisitor& v, std::unique_ptr<T>& owned) {
    bool present = owned != nullptr;
    v.record(present);
    if (!v.saving()) {
        if (present && !owned) owned = std::make_unique<T>();
        if (!present) owned.reset();
    }
    if (owned) v.record(*owned);
}

void visitMusicPlayer(host::StateVisitor& v, MusicPlayer& player) {
    v.record(player.musicPlaying);
    v.record(player.song);
    v.record(player.globalVolume);
    v.record(player.playerTicks);
    v.record(player.voices);
    visitOwned(v, player.state);
    visitOwned(v, player.unpackedPattern);
}

}  // namespace

void visitShowState(host::StateVisitor& v) {
    // demo/
    v.atomic(DemoClock);
    v.record(escapePressed);
    v.record(frameLoop);
    v.record(showRandom);
    v.record(captions);
    v.record(paletteEffects);
    v.record(Camera);
    v.record(cameraPath);
    v.record(kingFall);
    v.record(highlightPiece);
    v.record(secondHighlightPiece);
    // gfx/: the chess set and its tracks, the pictures and overlays whose
    // fades carry from frame to frame, and what start-up built.
    v.record(objectTable);
    v.record(pieceTracks);
    v.record(OverlayBuffer);
    v.record(PictureBuffer);
    v.record(TitleBackground);
    v.record(Palette);
    v.record(CaptionPlanes);
    v.record(FontStrip);
    v.record(MapTexture);
    v.record(NoiseField);
    // music/ and sound/
    visitMusicPlayer(v, musicPlayer);
    visitTimerService(v, timerService);
    visitSoundDriver(v, soundDriver);
    v.record(gusDevice);
    v.record(silentDevice);
    v.record(gusState);
}

ShowSnapshot takeShowSnapshot(const ShowSnapshot* previous) {
    ShowSnapshot snapshot;
    host::StateWriter writer(previous ? &previous->show : nullptr);
    visitShowState(writer);
    snapshot.show = writer.take();
    snapshot.machine = host::saveMachineState(previous ? &previous->machine : nullptr);
    snapshot.tick = readDemoClock();
    snapshot.frame = host::framesShown();
    snapshot.pictureCurrent = frameLoop.pictureCurrent;
    snapshot.song = song.get();
    return snapshot;
}

bool restoreShowSnapshot(const ShowSnapshot& snapshot) {
    if (snapshot.song != song.get()) return false;
    host::StateReader reader(snapshot.show);
    visitShowState(reader);
    return reader.complete() && host::loadMachineState(snapshot.machine);
}

bool fastForwardTo(int32_t tick, SnapshotStore* store) {
    while (readDemoClock() < tick) {
        // The last steps before the target are drawn, so that the frame of
        // the target is on the screen.
        const bool draw = readDemoClock() + stepReach() >= tick;
        if (!stepShow(draw)) return readDemoClock() >= tick;
        if (store) store->keep();
    }
    return true;
}

const ShowSnapshot* SnapshotStore::atOrBefore(uint64_t frame) const {
    auto after = snapshots_.upper_bound(frame);
    return after == snapshots_.begin() ? nullptr : &std::prev(after)->second;
}

void SnapshotStore::keep() {
    const uint64_t frame = host::framesShown();
    const int32_t tick = readDemoClock();
    const ShowSnapshot* before = atOrBefore(frame);
    if (before && (before->frame == frame || tick - before->tick < interval_)) return;
    snapshots_.emplace(frame, takeShowSnapshot(before));
}

bool SnapshotStore::runAhead(const std::function<bool()>& more) {
    if (reachesEnd_ || snapshots_.empty()) return false;
    const ShowSnapshot& latest = snapshots_.rbegin()->second;
    if (latest.song != song.get()) return false;
    // A seek or the play may have gone past where the last run ahead stopped.
    if (aheadAt_ && aheadAt_->frame <= latest.frame) aheadAt_.reset();
    const ShowSnapshot here = takeShowSnapshot(atOrBefore(host::framesShown()));
    if (!restoreShowSnapshot(aheadAt_ ? *aheadAt_ : latest)) {
        restoreShowSnapshot(here);
        return false;
    }
    bool going = true;
    do {
        going = stepShow(false);
        keep();
    } while (going && more());
    if (!going) {
        reachesEnd_ = true;
        aheadAt_.reset();
    } else if (host::framesShown() != snapshots_.rbegin()->first) {
        aheadAt_ = takeShowSnapshot(&snapshots_.rbegin()->second);
    } else {
        aheadAt_.reset();
    }
    restoreShowSnapshot(here);
    return true;
}

void SnapshotStore::clear() {
    snapshots_.clear();
    seekLeftAt_.reset();
    aheadAt_.reset();
    reachesEnd_ = false;
}

const ShowSnapshot* SnapshotStore::nearest(int32_t tick) const {
    const ShowSnapshot* best = nullptr;
    for (const auto& [frame, snapshot] : snapshots_) {
        if (snapshot.tick < tick || (snapshot.tick == tick && snapshot.pictureCurrent)) best = &snapshot;
    }
    return best;
}

bool SnapshotStore::goesOnFromHere(int32_t tick) const {
    const ShowSnapshot* best = nearest(tick);
    // Without a snapshot of this run the show may not have started.
    if (!best || best->song != song.get()) return false;
    const int32_t now = readDemoClock();
    if (escapePressed != 0 || now >= ShowEndTick) return false;
    if (now > tick || (now == tick && !frameLoop.pictureCurrent)) return false;
    if (course_ == ShowCourse::WallClock && seekLeftAt_ != host::framesShown()) return false;
    return now >= best->tick;
}

bool SnapshotStore::seek(int32_t tick) {
    const bool fromHere = goesOnFromHere(tick);
    seekLeftAt_.reset();
    if (!fromHere) {
        const ShowSnapshot* from = nearest(tick);
        if (!from || !restoreShowSnapshot(*from)) return false;
    }
    const bool reached = fastForwardTo(tick, this);
    if (reached) seekLeftAt_ = host::framesShown();
    return reached;
}

size_t SnapshotStore::memoryBytes() const {
    std::unordered_set<const host::StatePage*> counted;
    size_t bytes = 0;
    for (const auto& [frame, snapshot] : snapshots_) {
        bytes += host::newStatePages(snapshot.show, counted) * host::StatePageBytes + snapshot.show.packed.size() +
                 snapshot.show.valueBytes;
        bytes += host::newStatePages(snapshot.machine, counted) * host::StatePageBytes +
                 snapshot.machine.packed.size() + snapshot.machine.valueBytes;
    }
    return bytes;
}
