// Timed keys that move the chess pieces. Every piece has a track saying where
// it stands at which tick of the DemoClock and how it travels from one key to
// the next; the game script appends its moves and captures here, laid out one
// after another by a time cursor.
#pragma once

#include <array>
#include <cstdint>

constexpr int TrackCount = 33;     // one per object number; 0, the board, is unused
constexpr int TrackCapacity = 20;  // keys per track
constexpr int32_t GameStartTick = 2250;
constexpr double DropHeight = 3500;  // pieces enter from and leave to z = -3500

// How a piece travels from a key to the next one.
constexpr uint8_t MotionSlide = 0;
constexpr uint8_t MotionHop = 1;   // half sine arc of arcHeight above the board
constexpr uint8_t MotionLift = 2;  // z moves linearly as well

struct TrackKey {
    double x = 0, y = 0, z = 0;     // the piece's matrix translation at this key
    double vx = 0, vy = 0, vz = 0;  // units per tick towards the next key (vz for lifts only)
    double arcRate = 0;             // degrees of the hop arc per tick
    double arcHeight = 0;           // scene units
    int32_t time = 0;               // tick at which the key is reached
    uint8_t motion = MotionSlide;   // governs the segment that starts at this key
};

struct PieceTrack {
    std::array<TrackKey, TrackCapacity> keys{};
    uint16_t currentKey = 0;  // the key the piece is moving towards
    uint16_t keyCount = 0;
};

struct TrackTable {
    std::array<PieceTrack, TrackCount> tracks{};
    int32_t moveTimeCursor = 0;  // offset from GameStartTick of the next scripted move
};

extern TrackTable pieceTracks;  // the tracks the show plays

void resetTracks(TrackTable& table);

// Appends the two keys of a move of `piece` from where its track ends to
// (x, y): a start key at the cursor, an end key `duration` later. A key's z
// is never copied: keys not written before hold 0, the resting height on the
// board. Leaves the cursor where it is, for a move that runs beside the
// next. The caller keeps the track within its capacity.
void addMoveKeys(TrackTable& table, int32_t piece, uint8_t motion, int32_t height, int32_t duration, double x,
                 double y);
// The same move, after which the cursor advances by the duration: the piece
// rests until the cursor, then travels for `duration` ticks.
void addMove(TrackTable& table, int32_t piece, uint8_t motion, int32_t height, int32_t duration, double x, double y);
// Appends a move of `mover` and the lift-off of the captured `victim`, which
// starts `victimDelay` ticks after the mover and takes 100 ticks. Advances
// the cursor by victimDelay + 100.
void addCapture(TrackTable& table, int32_t mover, int32_t victim, uint8_t motion, int32_t height, int32_t duration,
                int32_t victimDelay, double x, double y);
