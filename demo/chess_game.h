// The chess choreography: the pieces drop onto the board, a scripted game of
// 37 moves is played with the moving piece highlighted, captured pieces fly
// off, and after the last move the black king topples. The tracks are built
// once at start-up; every frame moves the pieces along them.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/piece_tracks.h"
#include "gfx/projection.h"

constexpr int PieceCount = 32;  // objects 1..32
constexpr int BlackKing = 31;
constexpr int WhiteKing = 32;
constexpr int CastlingRook = 18;
constexpr int32_t FallStartTick = 6000;

// One row of the game script: a move, or a capture when victim is not 0.
struct GameMove {
    uint8_t piece = 0;
    uint8_t motion = MotionSlide;
    int32_t arcHeight = 0;  // 0 for slides
    int32_t duration = 0;
    int8_t row = 0;  // target cell (r, c)
    int8_t column = 0;
    uint8_t victim = 0;
    int32_t victimDelay = 0;
};
constexpr int GameMoveCount = 37;
// The castling keys go in after this many rows (between rows 16 and 17).
constexpr int CastlingAfterMove = 16;
extern const std::array<GameMove, GameMoveCount> GameScript;

// Object numbers drawn mapped instead of flat; a value that names no object
// (33, 42) highlights nothing.
extern uint8_t highlightPiece;
extern uint8_t secondHighlightPiece;
// The two as the renderer takes them.
SceneHighlights sceneHighlights();

struct KingFall {
    double kingFallAngle = 0;  // rotation applied so far, radians (negative)
    int32_t lastFallTick = 0;  // tick of the last fall step
};
extern KingFall kingFall;

// Centre of cell (r, c) in world x and y.
constexpr double cellX(int row) { return 300.0 * row - 1050; }
constexpr double cellY(int column) { return 300.0 * column - 1050; }

// The highlights as they are before the first frame.
void resetHighlights();

// Start-up: each piece's two entry keys. `position` is the translation of its
// matrix (z = -3500, above its cell); `r` in 0..4 delays its landing.
void addIntroKeys(PieceTrack& track, int piece, double x, double y, double z, uint32_t r);
// Start-up: the intro keys of all 32 pieces, from their object matrices and
// the show's random generator.
void addAllIntroKeys(TrackTable& table);
// Start-up: the game script and the castling keys.
void appendGameScript(TrackTable& table);
// Start-up: rates of every key towards the next one.
void finishTracks(TrackTable& table);

// Frame steps.
void evaluateTracks(TrackTable& table);
void introHighlightStep();
void kingFallStep(KingFall& fall);
