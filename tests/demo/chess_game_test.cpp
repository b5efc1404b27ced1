#include "demo/chess_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "demo/demo_clock.h"
#include "demo/random.h"
#include "gfx/objects.h"

namespace {

using Cell = std::pair<int, int>;

// Where each piece stands before the game, indexed by object number.
// clang-format off
const Cell StartCells[33] = {
    {-1, -1},
    {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7},
    {6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7},
    {0, 7}, {0, 0}, {7, 0}, {7, 7},
    {7, 6}, {7, 1}, {0, 6}, {0, 1},
    {7, 5}, {7, 2}, {0, 5}, {0, 2},
    {7, 4}, {0, 4}, {7, 3}, {0, 3},
};
// clang-format on

Cell cellOf(double x, double y) { return {int(std::lround((x + 1050) / 300)), int(std::lround((y + 1050) / 300))}; }

// Every piece hanging 3500 above its cell, as the object builder leaves
// them; one vertex at the origin makes worldVertex show the translation.
void placePiecesAboveTheirCells() {
    resetObjects(objectTable);
    objectTable.objectCount = 33;
    for (int piece = 1; piece <= 32; ++piece) {
        Object3D& object = objectTable.object[piece];
        object.vertexCount = 1;
        setIdentity(object.matrix);
        translate(object.matrix, cellX(StartCells[piece].first), cellY(StartCells[piece].second), 0);
        translate(object.matrix, 0, 0, -3500);
        transformObject(piece);
    }
}

class ChessGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        placePiecesAboveTheirCells();
        seedRandom(12345);
        resetTracks(table);
        addAllIntroKeys(table);
        appendGameScript(table);
        finishTracks(table);
        resetHighlights();
        kingFall = KingFall{};
    }
    void TearDown() override { DemoClock.store(0); }

    // One frame of the piece and highlight steps at `tick`.
    void frame(int32_t tick) {
        DemoClock.store(tick);
        evaluateTracks(table);
        introHighlightStep();
        kingFallStep(kingFall);
    }
    const Matrix4& matrixOf(int piece) const { return objectTable.object[piece].matrix; }

    TrackTable table;
};

// The script's resulting ticks: mover, its start..end, victim and the range
// in which the victim rises.
struct ScriptTicks {
    int piece;
    int32_t start, end;
    int victim;
    int32_t victimStart, victimEnd;
};
// clang-format off
const ScriptTicks ExpectedTicks[37] = {
    { 4, 2250, 2340,  0,    0,    0},
    {14, 2340, 2390,  0,    0,    0},
    { 5, 2390, 2480,  0,    0,    0},
    {13, 2480, 2570,  0,    0,    0},
    {23, 2570, 2660,  0,    0,    0},
    {13, 2660, 2710,  4, 2685, 2785},
    {23, 2785, 2885, 13, 2845, 2945},
    {21, 2945, 3045,  0,    0,    0},
    {23, 3045, 3135,  0,    0,    0},
    {22, 3135, 3235,  0,    0,    0},
    {28, 3235, 3335,  0,    0,    0},
    {12, 3335, 3385,  0,    0,    0},
    {24, 3385, 3485,  0,    0,    0},
    { 9, 3485, 3535,  0,    0,    0},
    {23, 3535, 3635, 12, 3595, 3695},
    {29, 3695, 3745,  0,    0,    0},
    {32, 3745, 3845,  0,    0,    0},
    {11, 3845, 3895, 23, 3870, 3970},
    {28, 3970, 4120,  0,    0,    0},
    {31, 4120, 4170,  0,    0,    0},
    {27, 4170, 4245,  0,    0,    0},
    {15, 4245, 4345,  0,    0,    0},
    { 8, 4345, 4445,  0,    0,    0},
    {25, 4445, 4485,  0,    0,    0},
    {18, 4485, 4545,  0,    0,    0},
    {22, 4545, 4645,  0,    0,    0},
    {27, 4645, 4695,  0,    0,    0},
    {31, 4695, 4745,  0,    0,    0},
    { 8, 4745, 4795, 15, 4770, 4870},
    {14, 4870, 4920,  8, 4895, 4995},
    {30, 4995, 5075,  0,    0,    0},
    {25, 5075, 5115,  0,    0,    0},
    {28, 5115, 5195,  0,    0,    0},
    {11, 5195, 5245, 28, 5220, 5320},
    {18, 5320, 5520, 29, 5495, 5595},
    {26, 5595, 5645, 18, 5620, 5720},
    { 6, 5720, 5870,  0,    0,    0},
};
// clang-format on

// Walks every track key pair by key pair in playing order: the ticks of each
// row, the castling keys, and a board on which every move starts from the
// mover's cell and lands on an empty cell or on its victim's.
TEST_F(ChessGameTest, ScriptTicksCastlingAndBoard) {
    std::array<int, 33> next{};
    next.fill(2);  // keys 0 and 1 are the intro
    std::map<Cell, int> board;
    std::array<Cell, 33> at{};
    for (int piece = 1; piece <= 32; ++piece) {
        board[StartCells[piece]] = piece;
        at[piece] = StartCells[piece];
    }
    auto moveOnBoard = [&](int piece, Cell to, int victim, int row) {
        ASSERT_TRUE(board.count(to) == 0 || board[to] == victim)
            << "row " << row << ": piece " << piece << " lands on piece " << board[to];
        if (victim != 0) {
            ASSERT_EQ(at[victim], to) << "row " << row << ": the victim is not on the target";
        }
        board.erase(at[piece]);
        board[to] = piece;
        at[piece] = to;
    };

    for (int row = 0; row < 37; ++row) {
        if (row == 16) {
            const PieceTrack& rook = table.tracks[CastlingRook];
            int j = next[CastlingRook];
            ASSERT_LE(j + 2, rook.keyCount);
            EXPECT_EQ(rook.keys[j].time, 3745);
            EXPECT_EQ(rook.keys[j + 1].time, 3815);
            EXPECT_EQ(cellOf(rook.keys[j].x, rook.keys[j].y), at[CastlingRook]);
            EXPECT_EQ(rook.keys[j + 1].x, -1050);
            EXPECT_EQ(rook.keys[j + 1].y, -450);
            EXPECT_EQ(rook.keys[j + 1].z, 0);
            moveOnBoard(CastlingRook, {0, 2}, 0, row + 1);
            next[CastlingRook] += 2;
        }
        const ScriptTicks& expected = ExpectedTicks[row];
        const PieceTrack& mover = table.tracks[expected.piece];
        int j = next[expected.piece];
        ASSERT_LE(j + 2, mover.keyCount) << "row " << row + 1;
        EXPECT_EQ(mover.keys[j].time, expected.start) << "row " << row + 1;
        EXPECT_EQ(mover.keys[j + 1].time, expected.end) << "row " << row + 1;
        EXPECT_EQ(cellOf(mover.keys[j].x, mover.keys[j].y), at[expected.piece]) << "row " << row + 1;
        EXPECT_EQ(mover.keys[j + 1].z, 0) << "row " << row + 1;
        next[expected.piece] += 2;
        moveOnBoard(expected.piece, cellOf(mover.keys[j + 1].x, mover.keys[j + 1].y), expected.victim, row + 1);

        if (expected.victim != 0) {
            const PieceTrack& victim = table.tracks[expected.victim];
            int m = next[expected.victim];
            ASSERT_LE(m + 2, victim.keyCount) << "row " << row + 1;
            EXPECT_EQ(victim.keys[m].time, expected.victimStart) << "row " << row + 1;
            EXPECT_EQ(victim.keys[m + 1].time, expected.victimEnd) << "row " << row + 1;
            EXPECT_EQ(victim.keys[m].motion, MotionLift);
            EXPECT_EQ(victim.keys[m + 1].z, -3500) << "row " << row + 1;
            next[expected.victim] += 2;
            board.erase(at[expected.victim]);
            at[expected.victim] = {-1, -1};
        }
    }
    EXPECT_EQ(table.moveTimeCursor, 3620);
    uint16_t longest = 0;
    for (int piece = 1; piece <= 32; ++piece) {
        EXPECT_EQ(next[piece], table.tracks[piece].keyCount) << "piece " << piece << " has keys left over";
        longest = std::max(longest, table.tracks[piece].keyCount);
        // Key times strictly increase, so no segment has a zero duration.
        for (int j = 1; j < table.tracks[piece].keyCount; ++j)
            EXPECT_LT(table.tracks[piece].keys[j - 1].time, table.tracks[piece].keys[j].time) << "piece " << piece;
    }
    EXPECT_LE(longest, 12);
}

TEST_F(ChessGameTest, IntroDropsEveryPieceByTick531) {
    for (int piece = 1; piece <= 32; ++piece) {
        const PieceTrack& track = table.tracks[piece];
        EXPECT_EQ(track.keys[0].time, 5 * piece);
        EXPECT_EQ(track.keys[0].z, -3500);
        EXPECT_EQ(track.keys[0].motion, MotionLift);
        EXPECT_EQ(track.keys[1].z, 0);
        int32_t r50 = track.keys[1].time - 75 - 8 * piece;
        EXPECT_TRUE(r50 >= 0 && r50 <= 200 && r50 % 50 == 0) << "piece " << piece;
        EXPECT_EQ(track.currentKey, 1);
    }
    for (int32_t tick = 0; tick <= 531; ++tick) frame(tick);
    for (int piece = 1; piece <= 32; ++piece) {
        const Matrix4& m = matrixOf(piece);
        EXPECT_EQ(cellOf(m.m[3][0], m.m[3][1]), StartCells[piece]);
        EXPECT_EQ(m.m[3][2], 0) << "piece " << piece << " has not landed";
        EXPECT_EQ(objectTable.object[piece].worldVertex[0].z, 0);
    }
}

TEST_F(ChessGameTest, KeyTimesAreExactAndALateFrameSnapsFirst) {
    // Piece 4 starts its hop at 2250 and lands on (3, 3) at 2340; row 2's
    // pawn 14 follows from 2340 to 2390.
    for (int32_t tick = 0; tick <= 2250; tick += 10) frame(tick);
    const Matrix4& pawn = matrixOf(4);
    // At 2250 the pawn reached its hop's start key; a second frame at that
    // tick (t = the key's time) does not move it yet.
    EXPECT_EQ(table.tracks[4].currentKey, 3);
    highlightPiece = 0;
    frame(2250);
    EXPECT_EQ(table.tracks[4].currentKey, 3);
    EXPECT_EQ(pawn.m[3][2], 0);
    EXPECT_EQ(cellOf(pawn.m[3][0], pawn.m[3][1]), (Cell{1, 3}));
    EXPECT_EQ(highlightPiece, 0);
    frame(2251);
    EXPECT_LT(pawn.m[3][2], 0);

    frame(2295);  // mid hop: the top of the arc
    EXPECT_NEAR(pawn.m[3][2], -200, 1e-9);
    EXPECT_NEAR(pawn.m[3][0], (cellX(1) + cellX(3)) / 2, 1e-9);
    EXPECT_EQ(highlightPiece, 4);

    frame(2340);  // exactly on the end key
    EXPECT_EQ(pawn.m[3][0], cellX(3));
    EXPECT_EQ(pawn.m[3][1], cellY(3));
    EXPECT_EQ(pawn.m[3][2], 0);

    // Pawn 14 slides 2340..2390; a frame at 2380 finds it 40 ticks along.
    const Matrix4& slider = matrixOf(14);
    frame(2380);
    EXPECT_NEAR(slider.m[3][0], cellX(6) + (cellX(5) - cellX(6)) * 40 / 50, 1e-9);
    EXPECT_EQ(highlightPiece, 14);

    // After a long frame the pawn snaps onto the end of its slide. Pawn 5,
    // waiting for its hop of 2390..2480, first snaps onto the hop's start
    // (its own cell) and reaches the target only in the following frame.
    const Matrix4& hopper = matrixOf(5);
    frame(2500);
    EXPECT_EQ(cellOf(slider.m[3][0], slider.m[3][1]), (Cell{5, 5}));
    EXPECT_EQ(cellOf(hopper.m[3][0], hopper.m[3][1]), (Cell{1, 4}));
    frame(2500);
    EXPECT_EQ(hopper.m[3][0], cellX(3));
    EXPECT_EQ(hopper.m[3][1], cellY(4));
    EXPECT_EQ(hopper.m[3][2], 0);
}

TEST_F(ChessGameTest, HighestMovingPieceWinsTheHighlight) {
    // Row 6: pawn 13 slides 2660..2710 and takes pawn 4, which rises
    // 2685..2785.
    for (int32_t tick = 0; tick <= 2700; ++tick) frame(tick);
    EXPECT_EQ(highlightPiece, 13);
    for (int32_t tick = 2701; tick <= 2750; ++tick) frame(tick);
    EXPECT_EQ(highlightPiece, 4);  // the victim moves alone
    EXPECT_NEAR(matrixOf(4).m[3][2], -3500.0 * (2750 - 2685) / 100, 1e-9);
    for (int32_t tick = 2751; tick <= 2785; ++tick) frame(tick);
    EXPECT_EQ(matrixOf(4).m[3][2], -3500);
    // Between moves the last moved piece stays highlighted; at 2785 the
    // knight's hop of row 7 has not begun to move yet.
    EXPECT_EQ(highlightPiece, 4);
    frame(2786);
    EXPECT_EQ(highlightPiece, 23);
}

TEST_F(ChessGameTest, IntroHighlightIsRandomAndMovesDoNotSetIt) {
    std::array<int, 34> seen{};
    for (int32_t tick = 0; tick < 2250; ++tick) {
        frame(tick);
        ASSERT_GE(highlightPiece, 2);
        ASSERT_LE(highlightPiece, 33);
        ++seen[highlightPiece];
    }
    EXPECT_EQ(seen[1], 0);
    EXPECT_GT(seen[33], 0);  // a frame with no piece highlighted
    // At tick 2250 exactly neither the random choice nor a move sets it.
    highlightPiece = 77;
    frame(2250);
    EXPECT_EQ(highlightPiece, 77);
}

TEST_F(ChessGameTest, GameEndsWithEveryPieceOnItsLastKey) {
    for (int32_t tick = 0; tick <= 5900; tick += 3) frame(tick);
    for (int k = 0; k < 20; ++k) frame(5900);  // let every track finish
    int captured = 0;
    for (int piece = 1; piece <= 32; ++piece) {
        const PieceTrack& track = table.tracks[piece];
        const TrackKey& last = track.keys[track.keyCount - 1];
        EXPECT_EQ(track.currentKey, track.keyCount) << "piece " << piece;
        const Matrix4& m = matrixOf(piece);
        EXPECT_EQ(m.m[3][0], last.x);
        EXPECT_EQ(m.m[3][1], last.y);
        EXPECT_EQ(m.m[3][2], last.z);
        if (last.z == -3500)
            ++captured;
        else
            EXPECT_EQ(last.z, 0);
    }
    EXPECT_EQ(captured, 9);
}

TEST_F(ChessGameTest, KingFalls) {
    for (int32_t tick = 0; tick <= 6000; tick += 2) frame(tick);
    EXPECT_EQ(kingFall.kingFallAngle, 0);
    EXPECT_NE(secondHighlightPiece, WhiteKing);
    Matrix4 standing = matrixOf(BlackKing);

    std::vector<int32_t> steps;
    double lastAngle = 0;
    for (int32_t tick = 6001; tick <= 7000; ++tick) {
        frame(tick);
        if (kingFall.kingFallAngle != lastAngle) {
            steps.push_back(tick);
            double d = (tick - 6000) * 0.00030679616;
            EXPECT_NEAR(lastAngle - kingFall.kingFallAngle, d, 1e-15);
            lastAngle = kingFall.kingFallAngle;
            EXPECT_EQ(highlightPiece, BlackKing);
            EXPECT_EQ(secondHighlightPiece, WhiteKing);
        }
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 6001);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i] - steps[i - 1], 3);
    EXPECT_LE(kingFall.kingFallAngle, -std::numbers::pi / 2);
    double lastStep = (steps.back() - 6000) * 0.00030679616;
    EXPECT_GT(kingFall.kingFallAngle + lastStep, -std::numbers::pi / 2);  // it stopped at once

    // The king lies on its side: its own z axis (row 2) is now horizontal,
    // and it turned about its own x axis, which stays where it was.
    const Matrix4& fallen = matrixOf(BlackKing);
    EXPECT_NEAR(std::abs(fallen.m[2][2]), 0, 0.05);
    EXPECT_NEAR(fallen.m[0][0], standing.m[0][0], 1e-12);

    // A slow machine takes fewer, larger steps.
    SetUp();
    for (int32_t tick = 0; tick <= 6000; tick += 50) frame(tick);
    int slowSteps = 0;
    lastAngle = 0;
    for (int32_t tick = 6001; tick <= 7000; tick += 9) {
        frame(tick);
        if (kingFall.kingFallAngle != lastAngle) ++slowSteps;
        lastAngle = kingFall.kingFallAngle;
    }
    EXPECT_LT(slowSteps, int(steps.size()));
    EXPECT_LE(kingFall.kingFallAngle, -std::numbers::pi / 2);
}

}  // namespace
