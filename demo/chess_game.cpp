/*
 * Builds a key-frame track for each chess piece at start-up and moves the pieces along those
 * tracks by the demo clock. The intro keys must go in first, since they reset a track, then the
 * script is appended, and finishTracks turns the completed key lists into rates. Each frame
 * evaluateTracks writes the interpolated positions into the object matrices, while the king's fall
 * turns its matrix directly in small steps. The motion and fall steps share the highlight
 * variables, so sceneHighlights belongs after them in a frame.
 */
#include "demo/chess_game.h"

#include <cmath>
#include <numbers>

#include "demo/demo_clock.h"
#include "demo/random.h"
#include "gfx/objects.h"

uint8_t highlightPiece = 31;
uint8_t secondHighlightPiece = 42;
KingFall kingFall{};

SceneHighlights sceneHighlights() { return {highlightPiece, secondHighlightPiece}; }

// Piece, motion, arc height, duration, target cell (r, c), victim, victim
// delay; one row per scripted move, in playing order.
// clang-format off
const std::array<GameMove, GameMoveCount> GameScript = {{
    { 4, MotionHop,   200,  90, 3, 3,  0,   0},  // 1
    {14, MotionSlide,   0,  50, 5, 5,  0,   0},  // 2
    { 5, MotionHop,   230,  90, 3, 4,  0,   0},  // 3
    {13, MotionHop,   220,  90, 4, 4,  0,   0},  // 4
    {23, MotionHop,   500,  90, 2, 5,  0,   0},  // 5
    {13, MotionSlide,   0,  50, 3, 3,  4,  25},  // 6
    {23, MotionHop,   500, 100, 3, 3, 13,  60},  // 7
    {21, MotionHop,   500, 100, 6, 4,  0,   0},  // 8
    {23, MotionHop,   500,  90, 4, 1,  0,   0},  // 9
    {22, MotionHop,   500, 100, 5, 2,  0,   0},  // 10
    {28, MotionSlide,   0, 100, 2, 4,  0,   0},  // 11
    {12, MotionSlide,   0,  50, 5, 3,  0,   0},  // 12
    {24, MotionHop,   500, 100, 2, 2,  0,   0},  // 13
    { 9, MotionSlide,   0,  50, 5, 0,  0,   0},  // 14
    {23, MotionHop,   500, 100, 5, 3, 12,  60},  // 15
    {29, MotionSlide,   0,  50, 6, 3,  0,   0},  // 16
    {32, MotionHop,   500, 100, 0, 1,  0,   0},  // 17
    {11, MotionSlide,   0,  50, 5, 3, 23,  25},  // 18
    {28, MotionSlide,   0, 150, 5, 1,  0,   0},  // 19
    {31, MotionSlide,   0,  50, 7, 4,  0,   0},  // 20
    {27, MotionSlide,   0,  75, 3, 2,  0,   0},  // 21
    {15, MotionHop,   180, 100, 4, 6,  0,   0},  // 22
    { 8, MotionHop,   200, 100, 3, 7,  0,   0},  // 23
    {25, MotionSlide,   0,  40, 6, 6,  0,   0},  // 24
    {18, MotionSlide,   0,  60, 0, 3,  0,   0},  // 25
    {22, MotionHop,   500, 100, 4, 4,  0,   0},  // 26
    {27, MotionSlide,   0,  50, 2, 1,  0,   0},  // 27
    {31, MotionSlide,   0,  50, 7, 5,  0,   0},  // 28
    { 8, MotionSlide,   0,  50, 4, 6, 15,  25},  // 29
    {14, MotionSlide,   0,  50, 4, 6,  8,  25},  // 30
    {30, MotionHop,   100,  80, 2, 4,  0,   0},  // 31
    {25, MotionSlide,   0,  40, 5, 5,  0,   0},  // 32
    {28, MotionSlide,   0,  80, 4, 2,  0,   0},  // 33
    {11, MotionSlide,   0,  50, 4, 2, 28,  25},  // 34
    {18, MotionSlide,   0, 200, 6, 3, 29, 175},  // 35
    {26, MotionSlide,   0,  50, 6, 3, 18,  25},  // 36
    { 6, MotionHop,   195, 150, 3, 5,  0,   0},  // 37
}};
// clang-format on

namespace {

// Shorter than the 100 ticks of the king's hop in move 17.
constexpr int32_t CastlingRookTicks = 70;
constexpr double FallAnglePerTick = 0.00030679616;  // radians per tick of s
constexpr double FallShiftYPerTick = 0.0875;
constexpr int32_t FallStepTicks = 3;  // steps come more than this many ticks apart

// Returns a reference into objectTable, so writing through it moves the piece itself.
Matrix4& pieceMatrix(int piece) { return objectTable.object[piece].matrix; }

// Exact comparison: the slightest difference between two keys counts as motion.
bool samePosition(const TrackKey& a, const TrackKey& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The translation row of a piece's placement.
void setTranslation(Matrix4& m, double x, double y, double z) {
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
}

}  // namespace

void resetHighlights() {
    highlightPiece = BlackKing;
    secondHighlightPiece = 42;
}

// Starts are staggered by piece and landings also by r: piece 1 with r = 0 falls from tick 5 to
// 83, piece 32 with r = 4 from 160 to 531. The landing time always exceeds the start, so the
// segment has a positive length.
void addIntroKeys(PieceTrack& track, int piece, double x, double y, double z, uint32_t r) {
    track = PieceTrack{};
    TrackKey& drop = track.keys[0];
    drop.x = x;
    drop.y = y;
    drop.z = z;
    drop.motion = MotionLift;
    drop.time = 5 * piece;
    TrackKey& landed = track.keys[1];
    landed.x = x;
    landed.y = y;
    landed.z = z + DropHeight;
    landed.time = int32_t(75 + 8 * piece + 50 * int32_t(r));
    landed.motion = MotionSlide;
    // currentKey is the key being approached, so 1 selects the segment from key 0 to key 1.
    track.currentKey = 1;
    track.keyCount = 2;
}

// Reads the start positions from the matrices, so the objects must be built already. One random
// number is drawn per piece, in piece order.
void addAllIntroKeys(TrackTable& table) {
    for (int piece = 1; piece <= PieceCount; ++piece) {
        const Matrix4& m = pieceMatrix(piece);
        addIntroKeys(table.tracks[piece], piece, m.m[3][0], m.m[3][1], m.m[3][2], randomBelow(5));
    }
}

void appendGameScript(TrackTable& table) {
    for (int row = 0; row < GameMoveCount; ++row) {
        // Rows count from 0, so this fires just ahead of move 17, the king's hop. The rook's
        // target works out at x = -1050, y = -450.
        if (row == CastlingAfterMove) {
            // The rook slides to its castled cell while the king hops over
            // it: its keys leave the cursor alone.
            addMoveKeys(table, CastlingRook, MotionSlide, 0, CastlingRookTicks, cellX(0), cellY(2));
        }
        const GameMove& move = GameScript[row];
        double x = cellX(move.row);
        double y = cellY(move.column);
        if (move.victim == 0)
            addMove(table, move.piece, move.motion, move.arcHeight, move.duration, x, y);
        else
            addCapture(table, move.piece, move.victim, move.motion, move.arcHeight, move.duration, move.victimDelay, x,
                       y);
    }
}

// Needs the complete key lists, because each rate depends on the following key. The last key of a
// track has no successor and gets no rates.
void finishTracks(TrackTable& table) {
    for (int piece = 1; piece <= PieceCount; ++piece) {
        PieceTrack& track = table.tracks[piece];
        for (int j = 1; j < track.keyCount; ++j) {
            TrackKey& k = track.keys[j - 1];
            const TrackKey& n = track.keys[j];
            double dt = n.time - k.time;
            k.vx = (n.x - k.x) / dt;
            k.vy = (n.y - k.y) / dt;
            if (k.motion == MotionLift) k.vz = (n.z - k.z) / dt;
            // Degrees per tick, half a turn over the segment: a 90-tick hop gets 2.
            k.arcRate = 180 / dt;
        }
    }
}

void evaluateTracks(TrackTable& table) {
    for (int piece = 1; piece <= PieceCount; ++piece) {
        int32_t t = readDemoClock();
        PieceTrack& track = table.tracks[piece];
        uint16_t c = track.currentKey;
        // Skips empty tracks and those whose last key has been reached; it also keeps c - 1 from
        // going below 0.
        if (c >= track.keyCount || c == 0) continue;
        const TrackKey& k = track.keys[c - 1];
        const TrackKey& n = track.keys[c];
        if (t <= k.time) continue;
        Matrix4& m = pieceMatrix(piece);
        if (t < n.time) {
            if (samePosition(k, n)) continue;  // waiting for its next move
            // Pieces are visited in ascending order, so when several move at once the highest
            // number keeps the highlight.
            if (t > GameStartTick) highlightPiece = uint8_t(piece);
            double dt = t - k.time;
            // A slide keeps the height the matrix already has.
            double z = m.m[3][2];
            // Smaller z is higher. Halfway through a 90-tick hop the angle is 2 * 45 = 90 degrees,
            // so the piece is the full arcHeight above k.z; the sine returns to 0 at the end.
            if (k.motion == MotionHop)
                z = k.z - k.arcHeight * std::sin(k.arcRate * dt * std::numbers::pi / 180);
            else if (k.motion == MotionLift)
                z = k.z + k.vz * dt;
            setTranslation(m, k.x + k.vx * dt, k.y + k.vy * dt, z);
            transformObject(piece);
        } else {
            // Snap onto the key; the next segment starts in the next frame.
            setTranslation(m, n.x, n.y, n.z);
            transformObject(piece);
            // Waiting segments end here too, which brings the next move up. A track advances by at
            // most one key per call, so after a long frame it catches up over several frames.
            track.currentKey = uint16_t(c + 1);
        }
    }
}

// Picks anew each frame before the game starts; the last pick stays until a moving piece replaces
// it.
void introHighlightStep() {
    // 2..33: piece 1 is never chosen, and 33 names no object.
    if (readDemoClock() < GameStartTick) highlightPiece = uint8_t(2 + randomBelow(32));
}

void kingFallStep(KingFall& fall) {
    if (readDemoClock() <= FallStartTick) return;
    // The angle is tested before a step, so the last one may carry the king slightly past a
    // quarter turn.
    if (fall.kingFallAngle <= -std::numbers::pi / 2) return;
    if (readDemoClock() - fall.lastFallTick <= FallStepTicks) return;
    fall.lastFallTick = readDemoClock();
    // The turn per step grows with the time since the fall began, so the king topples faster and
    // faster. At s = 100 a step turns it about 0.031 radians and shifts y by -8.75 and z by about
    // -4.4.
    double s = fall.lastFallTick - FallStartTick;
    double d = s * FallAnglePerTick;
    Matrix4& m = pieceMatrix(BlackKing);
    rotateX(m, -d);
    fall.kingFallAngle -= d;
    translate(m, 0, -s * FallShiftYPerTick, -s * 0.4 / 9);
    transformObject(BlackKing);
    highlightPiece = BlackKing;
    secondHighlightPiece = WhiteKing;
}
