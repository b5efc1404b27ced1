/*
 * Appends timed keys to the piece tracks, a pair per move, timed from a cursor shared by the whole
 * table. Each pair starts from the track's last key, so a track needs a first key before its first
 * move.
 */
#include "gfx/piece_tracks.h"

#include <cassert>

TrackTable pieceTracks{};

namespace {

constexpr int32_t VictimLiftTicks = 100;

}  // namespace

void resetTracks(TrackTable& table) { table = TrackTable{}; }

void addMoveKeys(TrackTable& table, int32_t piece, uint8_t motion, int32_t height, int32_t duration, double x,
                 double y) {
    PieceTrack& track = table.tracks[piece];
    uint16_t n = track.keyCount;
    // The largest n that fits is 18, filling keys 18 and 19.
    assert(n >= 1 && n + 2 <= TrackCapacity);
    TrackKey& start = track.keys[n];
    start.x = track.keys[n - 1].x;
    start.y = track.keys[n - 1].y;
    start.motion = motion;
    start.time = table.moveTimeCursor + GameStartTick;
    start.arcHeight = height;
    TrackKey& end = track.keys[n + 1];
    end.x = x;
    end.y = y;
    // The next start key repeats this x and y, so the slide up to it is a rest.
    end.motion = MotionSlide;
    end.time = start.time + duration;
    track.keyCount = uint16_t(n + 2);
}

void addMove(TrackTable& table, int32_t piece, uint8_t motion, int32_t height, int32_t duration, double x, double y) {
    addMoveKeys(table, piece, motion, height, duration, x, y);
    table.moveTimeCursor += duration;
}

void addCapture(TrackTable& table, int32_t mover, int32_t victim, uint8_t motion, int32_t height, int32_t duration,
                int32_t victimDelay, double x, double y) {
    addMoveKeys(table, mover, motion, height, duration, x, y);

    PieceTrack& track = table.tracks[victim];
    uint16_t m = track.keyCount;
    assert(m >= 1 && m + 2 <= TrackCapacity);
    TrackKey& rise = track.keys[m];
    rise.x = track.keys[m - 1].x;
    rise.y = track.keys[m - 1].y;
    rise.motion = MotionLift;
    // Relies on addMoveKeys leaving the cursor unmoved, so victimDelay counts from the mover's
    // start.
    rise.time = table.moveTimeCursor + GameStartTick + victimDelay;
    TrackKey& gone = track.keys[m + 1];
    gone.x = rise.x;
    gone.y = rise.y;
    gone.z = rise.z - DropHeight;  // out of view above the board
    gone.motion = MotionLift;
    gone.time = rise.time + VictimLiftTicks;
    track.keyCount = uint16_t(m + 2);

    // The mover's duration plays no part: with a delay of 30 the cursor gains 130, even if the
    // mover travels for 200.
    table.moveTimeCursor += victimDelay + VictimLiftTicks;
}
