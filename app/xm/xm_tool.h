// The music player as a tool: reading a module file, describing the loaded
// Song as JSON, and playing it on the offline machine with a trace of every
// player tick. Used by zarve-xm and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "music/module.h"
#include "pc/offline_machine.h"

namespace app {

// Larger than any module the player can use: 256 patterns of at most 64 KiB
// packed take 16 MiB, and the card holds at most 1 MiB of samples.
constexpr uint64_t MaxModuleFileBytes = uint64_t(64) << 20;

// Reads `path` in bounded pieces: a folder, a file larger than
// MaxModuleFileBytes or one that does not start like a module (the loader
// refuses it) is not read further. False with one line saying why.
bool readModuleFile(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// Reads `path` and loads it as a module. On failure `error` holds one line
// saying why (unreadable file, not an XM module, a layout the player does not
// read, or the loader's refusal: the field, where it is and its limit). A
// module loaded with something read in the loader's own way (trailing
// instrument headers cut short) gets one line in `notice`, else it is empty.
bool loadModuleFile(const std::string& path, std::vector<uint8_t>& image, std::unique_ptr<Song>& song,
                    std::string& error, std::string* notice = nullptr);
bool loadModuleBytes(const std::vector<uint8_t>& image, std::unique_ptr<Song>& song, std::string& error,
                     std::string* notice = nullptr);

struct SongWalk;

// The loaded Song as one JSON document: header, order table, patterns (the
// one the loader adds marked), instruments with envelopes and sample maps,
// samples after loading; with a walk of the song, its playing time and the
// ignored effects heard in it.
void writeSongJson(std::ostream& out, const Song& song, const SongWalk* walk = nullptr);

// Beats per minute of a tick period (the inverse of setTempo).
uint32_t tempoOfTickPeriod(uint32_t tickPeriod);

// The player running on an offline machine without a card, through the
// silent device, from the sound and player start-up steps to startMusic.
// Stops the music and detaches the machine when it goes.
class OfflinePlayer {
public:
    OfflinePlayer();
    ~OfflinePlayer();
    OfflinePlayer(const OfflinePlayer&) = delete;
    OfflinePlayer& operator=(const OfflinePlayer&) = delete;

    bool start(Song& song, std::string& error);
    // Runs machine time from one timer interrupt to the next until the
    // player has made one more tick; false when the player's routine does
    // not run.
    bool nextTick();
    // When the last tick was made: the interrupt's time from the start of
    // the music, in seconds.
    double lastTickSeconds() const { return double(lastTick_ - started_) / double(pc::PitClockHz); }
    pc::OfflineMachine& machine() { return machine_; }

private:
    pc::OfflineMachine machine_;
    Song* song_ = nullptr;
    uint64_t started_ = 0;
    uint64_t lastTick_ = 0;
};

// One header line, then one tab-separated line per player tick: its time
// in seconds from the start of the music, position, speed and tempo, and per
// channel the note, instrument, period, frequency, final volume, final
// panning and flags that the next apply call sends.
void writeTraceHeader(std::ostream& out, const Song& song);
void writeTraceLine(std::ostream& out, const Song& song, double seconds);
bool traceModule(std::ostream& out, Song& song, uint32_t ticks, std::string& error);

}  // namespace app
