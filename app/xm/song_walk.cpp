/*
 * Plays a song on an offline player and watches the sequencer's global state after each tick, to
 * find how long the song lasts and which ignored effects it uses. walkSong marks each row by order
 * position and row number, hands the cells of each new row to an EffectTally, and stops at the
 * first row met twice or at the time limit. The resulting SongWalk is what describeWalkEnd and
 * ignoredEffectsSummary turn into text.
 */
#include "app/xm/song_walk.h"

#include <array>
#include <bitset>
#include <cstdio>

#include "app/xm/xm_tool.h"
#include "music/effect_numbers.h"
#include "music/sequencer.h"

namespace app {
namespace {

// A null code means that the kind has no entry among the ignored effects; EffectTally tests for
// that before it counts.
struct EffectName {
    const char* code;
    const char* name;
};

// Effects by the unpacked number (0..33h) that the player ignores, named as
// trackers show them, then the volume column's; the player's own handlers
// are in music/effects.cpp.
constexpr int VolumeColumnBase = 0x40;
// Volume bytes from 60h to FFh have high digits 6 to 15, which become offsets 1 to 10 from the
// base, so 11 slots hold them all.
constexpr int Kinds = VolumeColumnBase + 11;

constexpr std::array<EffectName, Kinds> ignoredNames = [] {
    std::array<EffectName, Kinds> names{};
    names[0x00] = {"0xy", "arpeggio"};
    names[0x04] = {"4xy", "vibrato"};
    // This effect is also listed in played(), but the tally looks in this table first, so it is
    // reported although half of it is heard.
    names[0x06] = {"6xy", "vibrato (its volume slide plays)"};
    names[0x07] = {"7xy", "tremolo"};
    names[0x10] = {"Gxx", "global volume"};
    names[0x11] = {"Hxy", "global volume slide"};
    names[0x14] = {"Kxx", "key off"};
    names[0x15] = {"Lxx", "envelope position"};
    names[0x19] = {"Pxy", "panning slide"};
    names[0x1B] = {"Rxy", "multi retrigger"};
    names[0x1D] = {"Txy", "tremor"};
    names[0x21] = {"X1x/X2x", "extra fine portamento"};
    names[ExtendedBase + 0x0] = {"E0x", "filter"};
    names[ExtendedBase + 0x1] = {"E1x", "fine portamento up"};
    names[ExtendedBase + 0x2] = {"E2x", "fine portamento down"};
    names[ExtendedBase + 0x3] = {"E3x", "glissando"};
    names[ExtendedBase + 0x4] = {"E4x", "vibrato waveform"};
    names[ExtendedBase + 0x5] = {"E5x", "finetune"};
    names[ExtendedBase + 0x6] = {"E6x", "pattern loop"};
    names[ExtendedBase + 0x7] = {"E7x", "tremolo waveform"};
    names[ExtendedBase + 0x8] = {"E8x", "panning"};
    names[ExtendedBase + 0xE] = {"EEx", "pattern delay"};
    names[ExtendedBase + 0xF] = {"EFx", "extended effect F"};
    names[VolumeColumnBase + 5] = {"volume Ax", "vibrato speed"};
    names[VolumeColumnBase + 6] = {"volume Bx", "vibrato"};
    names[VolumeColumnBase + 8] = {"volume Dx", "panning slide left"};
    names[VolumeColumnBase + 9] = {"volume Ex", "panning slide right"};
    return names;
}();

// The effects the player plays (6xy in part, and named above).
constexpr bool played(uint8_t effect) {
    // An effect number that is neither here nor in ignoredNames is tallied as one that no tracker
    // defines, so the two lists must together cover each effect the format has.
    switch (effect) {
    case PortaUp:
    case PortaDown:
    case TonePorta:
    case TonePortaVolumeSlide:
    case VibratoVolumeSlide:
    case SetPanning:
    case SampleOffset:
    case VolumeSlide:
    case PositionJump:
    case SetVolume:
    case PatternBreak:
    case SpeedTempo:
    case Retrigger:
    case FineVolumeUp:
    case FineVolumeDown:
    case NoteCut:
    case NoteDelay: return true;
    default: return false;
    }
}

// Cells of the effects the player ignores, by kind; effect numbers no
// tracker defines apart.
struct EffectTally {
    std::array<uint32_t, Kinds> cells{};
    std::array<double, Kinds> first{};
    // Unknown numbers are indexed by the raw effect byte and kept apart, since in the tables above
    // the slots from 40h on belong to the volume column.
    std::array<uint32_t, 0x100> unknownCells{};
    std::array<double, 0x100> unknownFirst{};

    static void count(uint32_t& kindCells, double& kindFirst, double seconds) {
        // Rows are added in playing order, so the time stored with the first cell is the earliest.
        if (kindCells++ == 0) kindFirst = seconds;
    }
    void add(const PatternCell& cell, double seconds) {
        if (cell.volume >= 0x60) {
            // A volume byte of B4h gives 40h + 11 - 5 = 46h, the slot of "volume Bx". A cell can
            // count twice, once here and once for its effect column.
            const size_t kind = size_t(VolumeColumnBase + (cell.volume >> 4) - 5);
            if (ignoredNames[kind].code) count(cells[kind], first[kind], seconds);
        }
        // Effect 0 with parameter 0 is an empty effect column; only a non-zero parameter makes it
        // an arpeggio.
        if (cell.effect == 0 && cell.parameter == 0) return;
        // The bound is tested first, so that a larger number is not looked up among the volume
        // column's names.
        if (cell.effect < EffectCount && ignoredNames[cell.effect].code) {
            count(cells[cell.effect], first[cell.effect], seconds);
        } else if (!played(cell.effect)) {
            count(unknownCells[cell.effect], unknownFirst[cell.effect], seconds);
        }
    }
    std::vector<IgnoredEffect> effects() const {
        std::vector<IgnoredEffect> list;
        for (size_t kind = 0; kind < Kinds; ++kind) {
            if (cells[kind] > 0)
                list.push_back({ignoredNames[kind].code, ignoredNames[kind].name, cells[kind], first[kind]});
        }
        for (size_t effect = 0; effect < unknownCells.size(); ++effect) {
            if (unknownCells[effect] == 0) continue;
            char code[16];
            std::snprintf(code, sizeof code, "effect %02zXh", effect);
            list.push_back({code, "that no XM tracker defines", unknownCells[effect], unknownFirst[effect]});
        }
        return list;
    }
};

}  // namespace

bool walkSong(Song& song, double limitSeconds, SongWalk& walk, std::string& error) {
    walk = SongWalk{};
    OfflinePlayer player;
    if (!player.start(song, error)) return false;
    // Rows already played, by order position and row.
    auto played = std::make_unique<std::bitset<256 * MaxRows>>();
    EffectTally tally;
    const uint32_t channels = song.numChannels < MaxChannels ? song.numChannels : MaxChannels;
    uint16_t lastOrder = 0;
    bool lastRowJumps = false;  // the last row played has a position jump (Bxx)
    for (;;) {
        if (!player.nextTick()) {
            error = "the player's timer routine stopped running";
            return false;
        }
        const double seconds = player.lastTickSeconds();
        const PlayerState& state = *musicPlayer.state;
        // Tested before the row is looked at, so a row starting right at the limit is neither
        // counted nor tallied.
        if (seconds >= limitSeconds) {
            walk.seconds = limitSeconds;
            walk.end = WalkEnd::Limit;
            break;
        }
        // A row starts on the tick that sets the tick counter back to 0.
        if (state.tick == 0 && state.tickInRow == 0) {
            // The player's row number is already one ahead at this point: a value of 1 means that
            // row 0 has just started.
            const uint16_t row = uint16_t(state.row - 1u);
            // The key uses the order position, not the pattern, so a pattern listed at two
            // positions is not taken for a repeat.
            const size_t at = size_t(state.orderPosition % 256) * MaxRows + row % MaxRows;
            if (played->test(at)) {
                walk.seconds = seconds;
                // Past the last position (its rows' end or a break) the
                // song goes on at the restart position; a jump is a jump.
                walk.end =
                    !lastRowJumps && lastOrder + 1u == song.songLength ? WalkEnd::OrderTableEnd : WalkEnd::JumpBack;
                // lastOrder and lastRowJumps still describe the row before the repeated one. With
                // a songLength of 10, coming from position 9 without a jump is the end of the
                // order table; a Bxx in that row makes it a jump back.
                walk.nextOrder = state.orderPosition;
                walk.nextRow = row;
                break;
            }
            played->set(at);
            ++walk.rows;
            lastOrder = state.orderPosition;
            const UnpackedPattern& grid = *musicPlayer.unpackedPattern;
            // Cleared for each row, since only a jump in the row just before the repeat decides
            // how the walk ended.
            lastRowJumps = false;
            for (uint32_t c = 0; c < channels; ++c) {
                const PatternCell& cell = grid[row % MaxRows][c];
                tally.add(cell, seconds);
                lastRowJumps = lastRowJumps || cell.effect == PositionJump;
            }
        }
        // The tick that ends the walk leaves the loop before this, so it is not counted.
        ++walk.ticks;
    }
    walk.ignored = tally.effects();
    return true;
}

std::string songClock(double seconds) {
    char text[32];
    const long minutes = long(seconds / 60);
    // 75.5 seconds give 1 minute and 15.5 seconds, shown as 1:15.50. The width of 5 pads seconds
    // below ten with a zero, as in 0:05.25.
    std::snprintf(text, sizeof text, "%ld:%05.2f", minutes, seconds - 60.0 * double(minutes));
    return text;
}

std::string describeWalkEnd(const SongWalk& walk) {
    const std::string next = "order " + std::to_string(walk.nextOrder) + ", row " + std::to_string(walk.nextRow);
    switch (walk.end) {
    case WalkEnd::OrderTableEnd: return "the end of the order table, then " + next;
    case WalkEnd::JumpBack: return "a jump back to " + next;
    case WalkEnd::Limit: break;
    }
    char text[64];
    // Reached only for WalkEnd::Limit, where walk.seconds holds the limit itself and there is no
    // next position to name.
    std::snprintf(text, sizeof text, "more than %.0f s without an end", walk.seconds);
    return text;
}

std::string ignoredEffectsSummary(const std::vector<IgnoredEffect>& effects) {
    if (effects.empty()) return "";
    std::string line = "this module uses effects the player ignores: ";
    for (size_t i = 0; i < effects.size(); ++i) {
        const IgnoredEffect& e = effects[i];
        line += (i ? ", " : "") + e.code + " " + e.name + " (" + std::to_string(e.cells) +
                (e.cells == 1 ? " cell" : " cells") + ", first heard at " + songClock(e.firstHeardSeconds) + ")";
    }
    return line + "; it will not sound as composed";
}

}  // namespace app
