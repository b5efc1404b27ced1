/*
 * Checks how moves and captures become pairs of timed keys on the piece tracks, starting from a
 * table with two resting pieces. A move's start key takes x and y from the track's previous key
 * and its time from the shared move cursor plus 2250; its end key holds the target. addMove and
 * addCapture push the cursor on, so their calls queue up, while addMoveKeys leaves it alone and so
 * can run beside the next move.
 */
#include "gfx/piece_tracks.h"

#include <gtest/gtest.h>

namespace {

// A table whose piece 1 rests on (100, 200, 0) since tick 10 and whose piece
// 2 rests on (-300, 600, 0), as after the intro keys.
TrackTable restingTable() {
    TrackTable table;
    for (int piece : {1, 2}) {
        PieceTrack& track = table.tracks[piece];
        track.keys[0] = TrackKey{.x = piece == 1 ? 100.0 : -300.0,
                                 .y = piece == 1 ? 200.0 : 600.0,
                                 .z = -3500,
                                 .time = 5,
                                 .motion = MotionLift};
        track.keys[1] = track.keys[0];
        track.keys[1].z = 0;
        track.keys[1].time = 10;
        track.keys[1].motion = MotionSlide;
        // Index 1 is the resting key and the count is 2, so the first appended pair lands in
        // keys[2] and keys[3].
        track.currentKey = 1;
        track.keyCount = 2;
    }
    return table;
}

TEST(PieceTracks, MoveStartsAtTheCursorAndEndsAtTheTarget) {
    TrackTable table = restingTable();
    addMove(table, 1, MotionHop, 200, 90, 150, 1050);
    const PieceTrack& track = table.tracks[1];
    ASSERT_EQ(track.keyCount, 4);
    const TrackKey& start = track.keys[2];
    const TrackKey& end = track.keys[3];
    EXPECT_EQ(start.time, 2250);
    EXPECT_EQ(end.time, 2340);
    EXPECT_EQ(table.moveTimeCursor, 90);
    EXPECT_EQ(start.x, 100);
    EXPECT_EQ(start.y, 200);
    EXPECT_EQ(start.motion, MotionHop);
    EXPECT_EQ(start.arcHeight, 200);
    EXPECT_EQ(end.x, 150);
    EXPECT_EQ(end.y, 1050);
    EXPECT_EQ(end.motion, MotionSlide);
    EXPECT_EQ(end.arcHeight, 0);
    // Appending does not touch playback: the current key is still the resting one.
    EXPECT_EQ(track.currentKey, 1);

    addMove(table, 1, MotionSlide, 0, 50, -450, 0);
    // 2250 + 90: the second move starts at the tick and place where the first one ended.
    EXPECT_EQ(track.keys[4].time, 2340);
    EXPECT_EQ(track.keys[4].x, 150);
    EXPECT_EQ(track.keys[5].time, 2390);
    EXPECT_EQ(table.moveTimeCursor, 140);

    // A move beside the next one (the castling rook): the same two keys from
    // the cursor, which stays where it is.
    addMoveKeys(table, 2, MotionSlide, 0, 70, 300, -150);
    const PieceTrack& beside = table.tracks[2];
    ASSERT_EQ(beside.keyCount, 4);
    EXPECT_EQ(beside.keys[2].time, 2390);
    EXPECT_EQ(beside.keys[3].time, 2460);
    EXPECT_EQ(beside.keys[3].x, 300);
    EXPECT_EQ(beside.keys[3].y, -150);
    EXPECT_EQ(table.moveTimeCursor, 140);
}

TEST(PieceTracks, AppendingNeverCopiesZ) {
    TrackTable table = restingTable();
    table.tracks[1].keys[1].z = -777;  // a previous key off the board
    addMove(table, 1, MotionSlide, 0, 40, 0, 0);
    // Unlike x and y, z does not carry over from the previous key; the move starts at board level
    // 0.
    EXPECT_EQ(table.tracks[1].keys[2].z, 0);
    EXPECT_EQ(table.tracks[1].keys[3].z, 0);

    table.tracks[2].keys[1].z = -777;
    addCapture(table, 1, 2, MotionSlide, 0, 50, 25, -300, 600);
    EXPECT_EQ(table.tracks[2].keys[2].z, 0);
    EXPECT_EQ(table.tracks[2].keys[3].z, -3500);
}

TEST(PieceTracks, CaptureLiftsTheVictimAndAdvancesPastIt) {
    TrackTable table = restingTable();
    table.moveTimeCursor = 400;
    addCapture(table, 1, 2, MotionSlide, 0, 50, 25, -300, 600);

    const PieceTrack& mover = table.tracks[1];
    ASSERT_EQ(mover.keyCount, 4);
    EXPECT_EQ(mover.keys[2].time, 2650);
    EXPECT_EQ(mover.keys[3].time, 2700);
    EXPECT_EQ(mover.keys[3].x, -300);
    EXPECT_EQ(mover.keys[3].y, 600);

    const PieceTrack& victim = table.tracks[2];
    ASSERT_EQ(victim.keyCount, 4);
    const TrackKey& rise = victim.keys[2];
    const TrackKey& gone = victim.keys[3];
    // The victim starts to rise while the mover is still under way from 2650 to 2700, and is gone
    // 100 ticks later.
    EXPECT_EQ(rise.time, 2675);
    EXPECT_EQ(gone.time, 2775);
    EXPECT_EQ(rise.motion, MotionLift);
    EXPECT_EQ(gone.motion, MotionLift);
    EXPECT_EQ(rise.x, -300);
    EXPECT_EQ(rise.y, 600);
    EXPECT_EQ(gone.x, -300);
    EXPECT_EQ(gone.y, 600);
    EXPECT_EQ(rise.z, 0);
    EXPECT_EQ(gone.z, -3500);

    // 2775 - 2250 = 525: the next move waits until the victim is gone, not just until the mover
    // arrives at 2700.
    EXPECT_EQ(table.moveTimeCursor, 525);
}

}  // namespace
