/*
 * Takes an XM module from bytes to a checked Song, then either describes that Song as JSON or
 * plays it on a simulated machine and prints what the player holds after each tick. A load runs
 * through readModuleFile and loadModuleBytes, each of which fails with a single line of text.
 * Playback goes through the global musicPlayer, soundDriver and silentDevice, so an OfflinePlayer
 * has to exist and be started before nextTick is called. writeTraceLine reads those same globals,
 * which is why it is called straight after a tick, while they still describe it.
 */
#include "app/xm/xm_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/xm/song_walk.h"
#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "music/voice_channels.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "sound/timer_service.h"

namespace app {

namespace {

// Module texts are bytes; anything but printable ASCII is escaped.
void writeJsonString(std::ostream& out, const char* text, size_t size) {
    // Stops at the first zero byte or at size, whichever comes first, so a fixed-width text field
    // that fills its array needs no terminator.
    out << '"';
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20 || c >= 0x7F) {
            // Six characters and the terminator take 7 of the 8 bytes, since c never exceeds FFh
            // and so never needs more than four digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out << escaped;
        } else {
            out << c;
        }
    }
    out << '"';
}

// Passes the array's full width as the limit, so a text without a zero byte ends at the array's
// edge.
template <typename T, size_t N>
void writeJsonString(std::ostream& out, const std::array<T, N>& text) {
    writeJsonString(out, text.data(), N);
}

void writeEnvelope(std::ostream& out, const Envelope& e) {
    // The int{} keeps byte-sized numbers from being streamed as characters, and would not compile
    // for a field wider than int.
    out << "{\"type\": " << int{e.type} << ", \"pointCount\": " << int{e.pointCount}
        << ", \"sustainPoint\": " << int{e.sustainPoint} << ", \"loopStart\": " << int{e.loopStart}
        << ", \"loopEnd\": " << int{e.loopEnd} << ", \"points\": [";
    // The count above is written as stored, but the list is held to the size of the points array,
    // so a file with an excessive count shows it beside a shorter list.
    int count = e.pointCount < MaxEnvelopePoints ? e.pointCount : MaxEnvelopePoints;
    for (int i = 0; i < count; ++i) {
        out << (i ? ", " : "") << '[' << e.points[i].x << ", " << e.points[i].y << ']';
    }
    out << "]}";
}

void writeSample(std::ostream& out, const Sample& s) {
    out << "{\"name\": ";
    writeJsonString(out, s.name);
    out << ", \"length\": " << s.length << ", \"loopStart\": " << s.loopStart << ", \"loopEnd\": " << s.loopEnd
        << ", \"volume\": " << int{s.volume} << ", \"fineTune\": " << int{s.fineTune} << ", \"mode\": " << int{s.mode}
        << ", \"panning\": " << int{s.panning} << ", \"relativeNote\": " << int{s.relativeNote} << '}';
}

}  // namespace

namespace {

constexpr uint16_t ReadVersion = 0x0104;  // the layout the loader reads

std::string partName(const LoadRefusal& r) {
    // The empty result for the whole module is a signal to describeRefusal, which then leaves out
    // the part's name along with its colon or "of".
    switch (r.part) {
    case ModulePart::Module: return "";
    case ModulePart::Pattern: return "pattern " + std::to_string(r.number);
    case ModulePart::Instrument: return "instrument " + std::to_string(r.number);
    case ModulePart::Sample: return "instrument " + std::to_string(r.number) + ", sample " + std::to_string(r.sample);
    }
    return "";
}

// The loader's refusal as one line: "instrument 3: sample count 17 at byte
// 20433: at most 16", "the file ends at byte 51200, inside the data of
// instrument 9, sample 1 (8000 bytes from byte 47000)".
std::string describeRefusal(const LoadRefusal& r, size_t imageSize) {
    const std::string part = partName(r);
    // In this case value is a length in bytes and offset is where it begins. In the second example
    // above, 47000 + 8000 = 55000, which lies beyond the file's 51200 bytes.
    if (r.endsEarly) {
        return "the file ends at byte " + std::to_string(imageSize) + ", inside " + r.field +
               (part.empty() ? "" : " of " + part) + " (" + std::to_string(r.value) + " bytes from byte " +
               std::to_string(r.offset) + ")";
    }
    std::string limit;
    // A minimum of 0 and a maximum of UINT64_MAX mean that side has no limit worth naming. Limits
    // 1 and 256 read "1 to 256", 0 and 16 read "at most 16", and 1 with UINT64_MAX reads "at least
    // 1".
    if (r.minimum > 0 && r.maximum != UINT64_MAX) {
        limit = std::to_string(r.minimum) + " to " + std::to_string(r.maximum);
    } else if (r.maximum != UINT64_MAX) {
        limit = "at most " + std::to_string(r.maximum);
    } else {
        limit = "at least " + std::to_string(r.minimum);
    }
    return (part.empty() ? "" : part + ": ") + r.field + " " + std::to_string(r.value) + " at byte " +
           std::to_string(r.offset) + ": " + limit;
}

}  // namespace

bool loadModuleBytes(const std::vector<uint8_t>& image, std::unique_ptr<Song>& song, std::string& error,
                     std::string* notice) {
    registerModuleLoaders();
    if (notice) notice->clear();
    // The size is tested first because std::equal reads XmMagicSize bytes from the image without
    // knowing where it ends.
    if (image.size() < XmMagicSize || !std::equal(XmMagic, XmMagic + XmMagicSize, image.begin())) {
        error = "not an Extended Module (XM) file";
        return false;
    }
    // Other versions lay the header out differently; the loader reads any
    // as 1.04, so the tool refuses them rather than play what it misread.
    if (image.size() >= 60 && (image[58] | image[59] << 8) != ReadVersion) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "unsupported XM module: file version %u.%02x at byte 58: the player reads the layout of version "
                      "1.04 only",
                      unsigned(image[59]), unsigned(image[58]));
        error = text;
        return false;
    }
    LoadReport report;
    const bool loaded = loadModuleImage(image, song, &report);
    // Packed sample data is read as differences and misplaces what follows,
    // so it is named whether or not the load went through.
    if (report.packedInstrument != 0) {
        // The load may have succeeded, so the song is dropped here; otherwise the caller would get
        // false together with a Song built from misread samples.
        song.reset();
        error = "unsupported XM module: instrument " + std::to_string(report.packedInstrument) + ", sample " +
                std::to_string(report.packedSample) + " is packed (ADPCM, sample header at byte " +
                std::to_string(report.packedHeaderOffset) +
                "): the player reads plain delta-coded 8- and 16-bit samples only";
        return false;
    }
    if (!loaded) {
        // The detailed text is used only when the loader filled in a refusal; a failure without
        // one gets the general sentence.
        error = report.refusal.refused
                    ? "damaged or unsupported XM module: " + describeRefusal(report.refusal, image.size())
                    : "damaged or unsupported XM module";
        return false;
    }
    // Instruments count from 1, so 0 means that no header was cut. With 12 as the first and 14
    // instruments in all, the notice says "instruments 12 to 14 are read as empty"; with 14 as the
    // first it says "it is read as empty".
    if (notice && report.firstCutInstrument != 0) {
        const uint32_t first = report.firstCutInstrument, last = song->numInstruments;
        *notice = "the file ends at byte " + std::to_string(image.size()) + ", inside the header of instrument " +
                  std::to_string(first) + "; " +
                  (first == last ? "it is"
                                 : "instruments " + std::to_string(first) + " to " + std::to_string(last) + " are") +
                  " read as empty";
    }
    return true;
}

bool readModuleFile(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    image.clear();
    // O_NOCTTY keeps a path that names a terminal from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": cannot read the file: " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    struct stat info;
    // Asks the open descriptor rather than the path, so the answer is about the very file that is
    // read below, even if the name is replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        error = path + ": cannot read the file: " + std::strerror(errno);
        ok = false;
    } else if (S_ISDIR(info.st_mode)) {
        error = path + ": is a folder, not a module";
        // Failures only clear ok instead of returning, so that every path after the open reaches
        // the close below.
        ok = false;
    } else if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > MaxModuleFileBytes) {
        error = path + ": " + std::to_string(info.st_size) + " bytes, larger than any module the player loads (" +
                std::to_string(MaxModuleFileBytes >> 20) + " MiB)";
        ok = false;
    }
    // In pieces, the header first, so that a device or a huge file is
    // refused after a few bytes rather than read whole.
    uint8_t block[65536];
    while (ok) {
        // Only the first read is cut to the magic's size. A pipe may deliver less than that, in
        // which case the next read asks for a full block and the magic is compared once enough
        // bytes are there.
        const size_t want = image.empty() ? XmMagicSize : sizeof block;
        const ssize_t count = ::read(fd, block, want);
        if (count < 0) {
            // A signal interrupted the read before any data came, which is no failure of the file,
            // so the read is repeated.
            if (errno == EINTR) continue;
            error = path + ": cannot read the file: " + std::strerror(errno);
            ok = false;
            break;
        }
        if (count == 0) break;
        image.insert(image.end(), block, block + count);
        // Leaves with ok still true: the caller receives the few bytes read, and loadModuleBytes
        // turns them into the "not an Extended Module" message.
        if (image.size() >= XmMagicSize && !std::equal(XmMagic, XmMagic + XmMagicSize, image.begin())) break;
        // Covers what the size check before the loop cannot: devices and pipes, and a regular file
        // that grows while it is read. The image passes the limit by at most one block before this
        // stops it.
        if (image.size() > MaxModuleFileBytes) {
            error = path + ": larger than any module the player loads (" + std::to_string(MaxModuleFileBytes >> 20) +
                    " MiB)";
            ok = false;
        }
    }
    ::close(fd);
    // A failed read leaves an empty image, never a partial one.
    if (!ok) image.clear();
    return ok;
}

bool loadModuleFile(const std::string& path, std::vector<uint8_t>& image, std::unique_ptr<Song>& song,
                    std::string& error, std::string* notice) {
    if (!readModuleFile(path, image, error)) return false;
    if (!loadModuleBytes(image, song, error, notice)) {
        // loadModuleBytes knows no path, so it is put in front here. The errors of readModuleFile
        // already begin with it and are passed on unchanged.
        error = path + ": " + error;
        return false;
    }
    if (notice && !notice->empty()) *notice = path + ": " + *notice;
    return true;
}

void writeSongJson(std::ostream& out, const Song& song, const SongWalk* walk) {
    out << "{\n  \"name\": ";
    writeJsonString(out, song.name);
    out << ",\n  \"flags\": " << song.flags << ",\n  \"numChannels\": " << song.numChannels
        << ",\n  \"numPatterns\": " << song.numPatterns << ",\n  \"numInstruments\": " << song.numInstruments
        << ",\n  \"songLength\": " << song.songLength << ",\n  \"restartPosition\": " << song.restartPosition
        << ",\n  \"initialSpeed\": " << int{song.initialSpeed} << ",\n  \"initialTempo\": " << int{song.initialTempo}
        << ",\n  \"orderTable\": [";
    // Bounded by the table as well as by songLength, so a length larger than the table cannot lead
    // past its end.
    for (uint32_t i = 0; i < song.songLength && i < song.orderTable.size(); ++i) {
        out << (i ? ", " : "") << int{song.orderTable[i]};
    }
    out << "],\n  \"patterns\": [";
    // Empty slots are skipped, so the index cannot tell whether a comma is due: if slot 0 is
    // empty, the first pattern written has number 1.
    bool first = true;
    for (size_t number = 0; number < song.patterns.size(); ++number) {
        const Pattern* p = song.patterns[number].get();
        if (p == nullptr) continue;
        out << (first ? "\n" : ",\n") << "    {\"number\": " << number << ", \"rowCount\": " << int{p->rowCount}
            << ", \"packedSize\": " << p->packedSize;
        // The empty pattern the loader adds after the file's, for order
        // entries that name a pattern the file lacks.
        if (number >= song.numPatterns) out << ", \"addedByLoader\": true";
        out << '}';
        first = false;
    }
    out << "\n  ],\n  \"instruments\": [";
    for (uint32_t number = 1; number <= song.numInstruments; ++number) {
        // Slot 0 is not written, as instruments count from 1. Slots 1 to numInstruments must each
        // hold an instrument, and each of its sampleCount sample slots a sample, because both are
        // dereferenced directly.
        const Instrument& in = *song.instruments[number];
        out << (number > 1 ? ",\n" : "\n") << "    {\"number\": " << number << ", \"name\": ";
        writeJsonString(out, in.name);
        out << ", \"sampleCount\": " << in.sampleCount << ", \"fadeOut\": " << in.fadeOut
            << ",\n     \"volumeEnvelope\": ";
        writeEnvelope(out, in.volumeEnvelope);
        out << ",\n     \"panningEnvelope\": ";
        writeEnvelope(out, in.panningEnvelope);
        out << ",\n     \"sampleMap\": [";
        for (size_t k = 0; k < in.sampleMap.size(); ++k) out << (k ? ", " : "") << int{in.sampleMap[k]};
        out << "],\n     \"samples\": [";
        for (uint32_t s = 0; s < in.sampleCount; ++s) {
            out << (s ? ",\n       " : "\n       ");
            writeSample(out, *in.samples[s]);
        }
        out << "]}";
    }
    out << "\n  ]";
    if (walk == nullptr) {
        out << "\n}\n";
        return;
    }
    // The song as the player plays it, to its end or its first loop back.
    char seconds[32];
    // Formatted by hand because a stream's default of six significant digits would shorten
    // 1234.567 to 1234.57. The buffer is used again for each ignored effect below.
    std::snprintf(seconds, sizeof seconds, "%.3f", walk->seconds);
    const std::string end = describeWalkEnd(*walk);
    out << ",\n  \"playingTime\": {\"seconds\": " << seconds << ", \"clock\": \"" << songClock(walk->seconds)
        << "\", \"ticks\": " << walk->ticks << ", \"rows\": " << walk->rows << ", \"end\": ";
    writeJsonString(out, end.data(), end.size());
    out << "},\n  \"ignoredEffects\": [";
    const std::vector<IgnoredEffect>& ignored = walk->ignored;
    for (size_t i = 0; i < ignored.size(); ++i) {
        std::snprintf(seconds, sizeof seconds, "%.3f", ignored[i].firstHeardSeconds);
        out << (i ? "," : "") << "\n    {\"effect\": ";
        writeJsonString(out, ignored[i].code.data(), ignored[i].code.size());
        out << ", \"name\": ";
        writeJsonString(out, ignored[i].name.data(), ignored[i].name.size());
        out << ", \"cells\": " << ignored[i].cells << ", \"firstHeardSeconds\": " << seconds << '}';
    }
    // An empty list closes on the same line as its opening bracket, giving [].
    out << (ignored.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

uint32_t tempoOfTickPeriod(uint32_t tickPeriod) {
    // A period of 0 would divide by zero below, so it reports tempo 0. Otherwise the added 1
    // rounds the half up: quotients of 249 and 250 both give 125.
    if (tickPeriod == 0) return 0;
    // tickPeriod = TempoClocks div (2 x bpm): the nearest bpm gives it back.
    return (TempoClocks / tickPeriod + 1) / 2;
}

OfflinePlayer::OfflinePlayer()
    : machine_([] {
          pc::MachineConfig config;
          config.cardMemoryKb = 0;
          return config;
      }()) {
    // The host is given the address of a member and the player's state is global, so only one
    // OfflinePlayer should exist at a time, and it cannot be copied.
    host::attachMachine(&machine_);
    resetSilentDevice(silentDevice);
    startPlayerAlone(silentDevice);
}

OfflinePlayer::~OfflinePlayer() {
    // Undoes the constructor with the detaching last, so the music is stopped while the machine is
    // still attached, and the host lets go of machine_ before it is destroyed.
    stopMusic();
    resetMusicPlayer(musicPlayer);
    host::attachMachine(nullptr);
}

bool OfflinePlayer::start(Song& song, std::string& error) {
    initSound();
    if (!startMusic(song)) {
        error = "the player did not start (more than 32 channels?)";
        return false;
    }
    song_ = &song;
    // Both times start equal, so lastTickSeconds gives 0 until nextTick has made a tick.
    started_ = lastTick_ = machine_.now();
    return true;
}

bool OfflinePlayer::nextTick() {
    if (!musicPlayer.musicPlaying) return false;
    uint32_t ticks = musicPlayer.playerTicks;
    // One timer interrupt at a time, so the tick's time is its interrupt's.
    // A tick comes once the accumulator has gathered the tick's period: 351
    // calls at the slowest tempo, 1 beat per minute (2.5 s a tick).
    const uint64_t calls = musicPlayer.state->tickPeriod / PlayerCallPeriod + 2;
    // The bound turns a timer routine that no longer runs into a false result instead of an
    // endless loop. The division rounds down and the extra calls leave room: a period worth 10
    // calls allows 10 + 2 + 4 = 16 interrupts.
    for (uint64_t call = 0; call < calls + 4; ++call) {
        // Time moves on by at least one clock even when the next interrupt is due now or already
        // past, so each pass makes progress.
        const uint64_t at = std::max(machine_.nextInterruptTime(), machine_.now() + 1);
        machine_.advance(at);
        // Tests for a difference rather than a larger value, so the counter may wrap around to 0.
        if (musicPlayer.playerTicks != ticks) {
            lastTick_ = at;
            return true;
        }
    }
    return false;
}

void writeTraceHeader(std::ostream& out, const Song& song) {
    out << "time\torder\tpattern\trow\ttick\tspeed\ttempo";
    // Seven columns for each channel, in the order writeTraceLine fills them; a change to one must
    // be made in the other. Four channels make 7 + 4 x 7 = 35 columns.
    for (uint32_t c = 0; c < song.numChannels; ++c) {
        out << "\tnote" << c << "\tinstrument" << c << "\tperiod" << c << "\tfrequency" << c << "\tvolume" << c
            << "\tpanning" << c << "\tflags" << c;
    }
    out << '\n';
}

void writeTraceLine(std::ostream& out, const Song& song, double seconds) {
    const PlayerState& state = *musicPlayer.state;
    char time[32];
    std::snprintf(time, sizeof time, "%.4f", seconds);
    // The row is printed as one less than the stored number. The cast makes the subtraction
    // signed, so a stored 0 appears as -1.
    out << time << '\t' << state.orderPosition << '\t' << state.patternNumber << '\t' << static_cast<int>(state.row) - 1
        << '\t' << int{state.tick} << '\t' << int{state.speed} << '\t' << tempoOfTickPeriod(state.tickPeriod);
    for (uint32_t c = 0; c < song.numChannels && c < VoiceTableSize; ++c) {
        const ChannelState& channel = state.channels[c];
        const VoiceChannel& voice = (*soundDriver.voiceTable)[c];
        const PlayerVoice& own = musicPlayer.voices[c];
        // What the device holds after the next apply call: the value
        // computed now where a change is pending, else the one it has.
        uint32_t frequency = (voice.flags & FrequencyChanged) ? frequencyOfPeriod(voice.period) : voice.frequency;
        uint8_t volume =
            (voice.flags & VolumeChanged) ? finalVolumeOf(voice, own, musicPlayer.globalVolume) : voice.finalVolume;
        uint8_t panning = (voice.flags & PanningChanged) ? finalPanningOf(voice, own) : voice.finalPanning;
        // The flags column shows a released key as bit 80h beside the device's flags.
        char flags[8];
        // Two hex digits: device flags of 05h with the key released print as 85.
        std::snprintf(flags, sizeof flags, "%02x", unsigned(voice.flags | (own.keyReleased ? 0x80 : 0)));
        out << '\t' << int{channel.note} << '\t' << int{channel.instrument} << '\t' << voice.period << '\t' << frequency
            << '\t' << int{volume} << '\t' << int{panning} << '\t' << flags;
    }
    out << '\n';
}

bool traceModule(std::ostream& out, Song& song, uint32_t ticks, std::string& error) {
    OfflinePlayer player;
    // Nothing is written until the player has started, so a failed start leaves the output
    // untouched. On every return the player's destructor stops the music and detaches the machine.
    if (!player.start(song, error)) return false;
    writeTraceHeader(out, song);
    for (uint32_t t = 0; t < ticks; ++t) {
        if (!player.nextTick()) {
            error = "the player's timer routine stopped running";
            return false;
        }
        writeTraceLine(out, song, player.lastTickSeconds());
        // A reader that has gone (`| head -1`) or a full disk: no use going
        // on; the caller reports the failed write.
        if (!out.good()) return true;
    }
    return true;
}

}  // namespace app
