// The whole show as one value: a snapshot holds everything the show's future
// depends on between two frame steps (the show's own records in demo/, gfx/,
// music/ and sound/, and the machine under it with its devices, memory,
// pending interrupts and time). Restoring one puts the show back there, and
// it goes on exactly as it did. The loaded song, the packed assets and the
// tables are not copied: snapshots share them, so a snapshot restores only
// within the run (the song) it was taken in.
//
// visitShowState (show_state.cpp) is the one list of the show's records in a
// snapshot; pc::Machine::visitState lists the machine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "host/state_image.h"
#include "music/module.h"

struct ShowSnapshot {
    host::StateImage show;
    host::StateImage machine;
    int32_t tick = 0;            // the DemoClock when taken
    uint64_t frame = 0;          // frame boundaries the machine had shown
    bool pictureCurrent = true;  // the screen holds the frame of this moment (the last step drew it)
    const Song* song = nullptr;  // the run's song, which the player's records point into

    size_t size() const { return show.size() + machine.size(); }
};

// Lists every record of the show's code that a snapshot holds, in a fixed
// order, for saving or restoring.
void visitShowState(host::StateVisitor& visitor);

// A snapshot of the show and the attached machine, between two frame steps.
// Pages equal to those of `previous` are shared with it.
ShowSnapshot takeShowSnapshot(const ShowSnapshot* previous = nullptr);
// Puts the show and the attached machine back to `snapshot`. False when it
// was taken in another run (another song: then nothing is changed), or when
// its images do not fit this show and machine (another card, say).
bool restoreShowSnapshot(const ShowSnapshot& snapshot);

// Steps frames until the clock reaches `tick`: those well before it without
// drawing, the last ones drawn, so that the screen then holds the frame of
// that moment. With `store`, snapshots are kept on the way. False when the
// show ended first (Esc or its last tick).
class SnapshotStore;
bool fastForwardTo(int32_t tick, SnapshotStore* store = nullptr);

// How the show's machine runs between seeks. On a machine whose course is
// fixed (offline, the page's), where the show is lies on the course a run
// from any snapshot takes. On the real-time machine the course follows the
// wall clock (when a timer interrupt falls against the frame), so only
// where a seek itself left the show lies on a snapshot's course.
enum class ShowCourse { Fixed, WallClock };

// Snapshots kept as the show plays: one each `intervalTicks` of show time.
// A seek fast-forwards to its target from where the show is, or from the
// nearest snapshot before the target when that is nearer. Memory stays
// small because a snapshot shares its unchanged pages with the one before it.
class SnapshotStore {
public:
    explicit SnapshotStore(int32_t intervalTicks = 250, ShowCourse course = ShowCourse::Fixed)
        : interval_(intervalTicks), course_(course) {}

    // After a step (or right after startShow): keeps a snapshot of this
    // moment unless one was kept less than the interval before it.
    void keep();
    // The latest snapshot from which a run reaches `tick` exactly: one
    // before it, or at it with its frame on the screen. Null when none.
    const ShowSnapshot* nearest(int32_t tick) const;
    // Whether a seek to `tick` goes on from where the show is now rather
    // than from a snapshot: the show goes on (no Esc, not past its end), is
    // before `tick` (or at it with its frame on the screen), no usable
    // snapshot is nearer, and it lies on a snapshot's course (always on a
    // fixed course; on the wall clock's, where the last seek left it and
    // nothing has stepped since). Both ways land on the same frame and sound.
    bool goesOnFromHere(int32_t tick) const;
    // Puts the show at `tick`, the frame of that moment on the screen:
    // fast-forwards from here when goesOnFromHere, else restores the nearest
    // snapshot first; snapshots are kept on the way. False when no snapshot
    // of this run is usable or the show ends before `tick`.
    bool seek(int32_t tick);

    // Runs the show on past the snapshots kept, frame steps without drawing
    // from where the last run ahead stopped (or the latest snapshot) while
    // `more()` says so (one at least), keeping snapshots on the way, then
    // puts the show back exactly where it was: later seeks forward find a
    // snapshot near them. Call between two steps; the caller keeps the
    // frames and sound of those steps from its outputs, as for a seek.
    // False when there was nothing left to run (the snapshots reach the
    // show's end) or no snapshot yet.
    bool runAhead(const std::function<bool()>& more);
    // The snapshots kept reach the end of the show: no run ahead is needed.
    bool reachesEnd() const { return reachesEnd_; }

    size_t count() const { return snapshots_.size(); }
    // The memory all snapshots hold together (shared pages once).
    size_t memoryBytes() const;
    int32_t intervalTicks() const { return interval_; }
    void clear();

private:
    // The latest snapshot at or before frame boundary `frame`, or null.
    const ShowSnapshot* atOrBefore(uint64_t frame) const;

    int32_t interval_;
    ShowCourse course_;
    std::map<uint64_t, ShowSnapshot> snapshots_;  // by frame boundary
    std::optional<uint64_t> seekLeftAt_;          // the frame boundary where the last seek left the show
    // Where the last run ahead stopped, when past the latest snapshot.
    std::optional<ShowSnapshot> aheadAt_;
    bool reachesEnd_ = false;
};
