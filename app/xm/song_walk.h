// The song as the player plays it: walked tick by tick on the silent device,
// with the player's own timing (tempo, speed, jumps and breaks), from the
// start of the music to the song's end or its first loop back. Says how long
// that is and which effects the player ignores are heard in it: in how many
// of the cells played, and when first. The player plays the subset of XM the
// show's music needs; a module written for a general player uses more, and
// the tool says so instead of playing it wrongly without a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/module.h"

namespace app {

struct IgnoredEffect {
    std::string code;  // as trackers show it: "0xy", "E5x", "volume Bx"
    std::string name;
    uint32_t cells = 0;            // cells played that use it
    double firstHeardSeconds = 0;  // the start of the first row that plays it
};

// Where and why the walk stopped.
enum class WalkEnd : uint8_t {
    OrderTableEnd,  // past the last order position, on to the restart position
    JumpBack,       // a jump or break to a row already played
    Limit,          // the walk's time limit came first
};

struct SongWalk {
    double seconds = 0;  // from the start of the music to the end
    uint64_t ticks = 0;  // player ticks before the end
    uint32_t rows = 0;   // rows played
    WalkEnd end = WalkEnd::Limit;
    uint16_t nextOrder = 0;  // where the song goes on after its end
    uint16_t nextRow = 0;
    std::vector<IgnoredEffect> ignored;  // in effect order, heard before the end
};

// The longest a walk goes: an hour of music.
constexpr double MaxWalkSeconds = 3600.0;

// Walks `song` for at most `limitSeconds`. False with a one-line error when
// the player does not start or stops running.
bool walkSong(Song& song, double limitSeconds, SongWalk& walk, std::string& error);

// "the end of the order table, then order 0, row 0", "a jump back to order
// 3, row 16", "more than 60 s without an end".
std::string describeWalkEnd(const SongWalk& walk);

// A time in the song as m:ss.ss.
std::string songClock(double seconds);

// "this module uses effects the player ignores: 0xy arpeggio (954 cells,
// first heard at 0:12.34), ...; it will not sound as composed", or empty
// when it uses none.
std::string ignoredEffectsSummary(const std::vector<IgnoredEffect>& effects);

}  // namespace app
