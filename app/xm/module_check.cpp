/*
 * Explains in words what keeps a raw module image from being played, and which effects of a loaded
 * song will be missing from the sound. refusalReason follows the image from header to patterns to
 * instruments and returns the first broken rule, while unreadableLayout looks for another file
 * version or packed samples. Both work on the bytes through a bounds-checked reader and return an
 * empty string when they have nothing to report. ignoredEffects works on the decoded song instead,
 * and its counts go to ignoredEffectsSummary for a single line of text.
 */
#include "app/xm/module_check.h"

#include <array>
#include <cstdio>

#include "music/effect_numbers.h"
#include "music/sequencer.h"

namespace app {
namespace {

// The loader's rules (music/module_loader.h), walked in the loader's order.
constexpr uint64_t FixedHeaderEnd = 80 + 256;
// Nine bytes cover the fields read from a pattern header: its length at 0, the row count at 5 and
// the packed size at 7.
constexpr uint32_t PatternHeaderMinimum = 9;
constexpr uint32_t InstrumentHeaderMinimum = 29;
// Reaches past the two envelope point counts at offsets 225 and 226, so both lie inside a header
// that meets this minimum.
constexpr uint32_t InstrumentHeaderWithSamples = 241;
constexpr uint32_t SampleHeaderSize = 40;
constexpr uint16_t ReadVersion = 0x0104;
constexpr uint8_t AdpcmMark = 0xAD;  // a sample header's reserved byte on ADPCM-packed samples

struct Reader {
    std::span<const uint8_t> image;
    // Subtracting after the first test keeps a huge `count` from wrapping the sum. In a 100-byte
    // image has(96, 4) holds and has(97, 4) does not; has(100, 0) holds, so an empty block may sit
    // at the very end.
    bool has(uint64_t at, uint64_t count) const { return at <= image.size() && count <= image.size() - at; }
    // These readers give 0 outside the image, so a caller that must tell a missing field from a
    // zero one has to ask has() as well.
    uint8_t u8(uint64_t at) const { return has(at, 1) ? image[at] : 0; }
    uint16_t u16(uint64_t at) const { return has(at, 2) ? uint16_t(image[at] | image[at + 1] << 8) : 0; }
    uint32_t u32(uint64_t at) const {
        return has(at, 4) ? uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
                                uint32_t(image[at + 3]) << 24
                          : 0;
    }
};

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

std::string number(uint64_t value) { return std::to_string(value); }

// "the file ends at byte N, inside WHAT (N bytes from byte M)".
std::string endsEarly(const Reader& in, const std::string& what, uint64_t from, uint64_t count) {
    return "the file ends at byte " + number(in.image.size()) + ", inside " + what + " (" + number(count) +
           " bytes from byte " + number(from) + ")";
}

std::string instrumentName(uint32_t instrument) { return "instrument " + number(instrument); }

std::string sampleName(uint32_t instrument, uint32_t sample) {
    // Samples are counted from 0 in the loops but shown from 1; instruments already count from 1,
    // and patterns are shown from 0.
    return instrumentName(instrument) + ", sample " + number(sample + 1);
}

// Walks the sample headers of every instrument and calls `visit(instrument,
// sample, headerOffset)`; stops where the layout cannot be followed.
template <typename Visit>
void forEachSampleHeader(const Reader& in, Visit visit) {
    // The header size counts from byte 60: a size of 276 puts the first pattern at byte 336.
    uint64_t position = 60 + uint64_t{in.u32(60)};
    for (uint32_t p = 0; p < in.u16(70); ++p) {
        if (!in.has(position, PatternHeaderMinimum)) return;
        // The packed size does not include the header, so both are added: a 9-byte header with 64
        // bytes of rows moves on by 73.
        position += uint64_t{in.u32(position)} + in.u16(position + 7);
    }
    for (uint32_t number = 1; number <= in.u16(72); ++number) {
        uint64_t header = position;
        // Reading before the has() test below is harmless, since a field outside the image reads
        // as 0 and the walk then stops.
        uint32_t headerSize = in.u32(header);
        uint16_t samples = in.u16(header + 27);
        if (!in.has(header, InstrumentHeaderMinimum) || samples > MaxInstrumentSamples) return;
        position += headerSize;
        uint64_t data = 0;
        for (uint32_t s = 0; s < samples; ++s) {
            uint64_t at = position + uint64_t{s} * SampleHeaderSize;
            if (!in.has(at, SampleHeaderSize)) return;
            visit(number, s, at);
            data += in.u32(at);
        }
        // The data of all samples follows the last sample header. Two samples of 100 and 50 bytes
        // take 80 + 150 bytes before the next instrument.
        position += uint64_t{samples} * SampleHeaderSize + data;
    }
}

}  // namespace

std::string unreadableLayout(std::span<const uint8_t> image) {
    Reader in{image};
    // An image too short to hold the version gets no answer here; refusalReason reports it as
    // ending inside the module header.
    if (!in.has(58, 2)) return "";
    uint16_t version = in.u16(58);
    if (version != ReadVersion) {
        char text[96];
        // The high byte is the major version and the low byte is printed as two hex digits, so
        // 0103h reads as "1.03".
        std::snprintf(text, sizeof text, "file version %u.%02x%s: the player reads the layout of version 1.04 only",
                      version >> 8, version & 0xFF, at(58).c_str());
        return text;
    }
    std::string packed;
    forEachSampleHeader(in, [&](uint32_t instrument, uint32_t sample, uint64_t header) {
        // Only the first packed sample is named, although the walk goes on. A marked sample of
        // length 0 has no data to unpack and does not count.
        if (packed.empty() && in.u8(header + 17) == AdpcmMark && in.u32(header) > 0) {
            packed = sampleName(instrument, sample) + " is packed (ADPCM, sample header" + at(header) +
                     "): the player reads plain delta-coded 8- and 16-bit samples only";
        }
    });
    return packed;
}

std::string refusalReason(std::span<const uint8_t> image) {
    Reader in{image};
    // Once this passes, the counts read below are real file contents and not the reader's zeros.
    if (!in.has(0, FixedHeaderEnd)) return endsEarly(in, "the module header", 0, FixedHeaderEnd);
    uint32_t headerSize = in.u32(60);
    if (headerSize < 20) return "header size " + number(headerSize) + at(60) + ": at least 20";
    // Widened to 64 bits first, as a header size near the 32-bit limit would otherwise wrap to a
    // small sum and pass.
    if (60 + uint64_t{headerSize} > image.size()) return endsEarly(in, "the module header", 60, headerSize);
    uint16_t songLength = in.u16(64), channels = in.u16(68), patterns = in.u16(70), instruments = in.u16(72);
    if (songLength == 0 || songLength > 256) return "song length " + number(songLength) + at(64) + ": 1 to 256";
    if (channels > MaxChannels)
        return "channel count " + number(channels) + at(68) + ": the player mixes at most " + number(MaxChannels);
    if (patterns > MaxPatterns)
        return "pattern count " + number(patterns) + at(70) + ": at most " + number(MaxPatterns);
    if (instruments > MaxInstruments)
        return "instrument count " + number(instruments) + at(72) + ": at most " + number(MaxInstruments);

    uint64_t position = 60 + uint64_t{headerSize};
    for (uint32_t p = 0; p < patterns; ++p) {
        const std::string pattern = "pattern " + number(p);
        if (!in.has(position, PatternHeaderMinimum))
            return endsEarly(in, "the header of " + pattern, position, PatternHeaderMinimum);
        uint32_t length = in.u32(position);
        uint16_t rows = in.u16(position + 5);
        uint16_t packed = in.u16(position + 7);
        // A shorter length would place the rows inside the header just read.
        if (length < PatternHeaderMinimum)
            return pattern + ": header length " + number(length) + at(position) + ": at least 9";
        if (rows == 0 || rows > MaxRows)
            return pattern + ": row count " + number(rows) + at(position + 5) + ": 1 to " + number(MaxRows);
        position += length;
        if (!in.has(position, packed)) return endsEarly(in, "the rows of " + pattern, position, packed);
        position += packed;
    }

    for (uint32_t n = 1; n <= instruments; ++n) {
        const std::string instrument = instrumentName(n);
        uint64_t header = position;
        if (!in.has(header, InstrumentHeaderMinimum))
            return endsEarly(in, "the header of " + instrument, header, InstrumentHeaderMinimum);
        uint32_t size = in.u32(header);
        uint16_t samples = in.u16(header + 27);
        if (samples > MaxInstrumentSamples)
            return instrument + ": sample count " + number(samples) + at(header + 27) + ": the player takes at most " +
                   number(MaxInstrumentSamples) + " per instrument";
        // The longer minimum applies only with samples, because only then are the envelope counts
        // read.
        uint32_t minimum = samples > 0 ? InstrumentHeaderWithSamples : InstrumentHeaderMinimum;
        if (size < minimum)
            return instrument + ": header size " + number(size) + at(header) + ": at least " + number(minimum) +
                   (samples > 0 ? " with samples" : "");
        if (!in.has(header, size)) return endsEarly(in, "the header of " + instrument, header, size);
        position += size;
        // Without samples the next instrument starts right after this header, and the envelopes go
        // unchecked.
        if (samples == 0) continue;
        for (uint64_t countAt : {header + 225, header + 226}) {
            uint8_t points = in.u8(countAt);
            if (points > MaxEnvelopePoints)
                return instrument + ": " + (countAt == header + 225 ? "volume" : "panning") + " envelope of " +
                       number(points) + " points" + at(countAt) + ": at most " + number(MaxEnvelopePoints);
        }
        uint64_t headers = uint64_t{samples} * SampleHeaderSize;
        if (!in.has(position, headers)) return endsEarly(in, "the sample headers of " + instrument, position, headers);
        // Lengths are gathered before `position` leaves the headers, since the data blocks come
        // only after the last of them. The sample count was checked above, so the array is large
        // enough.
        std::array<uint32_t, MaxInstrumentSamples> lengths{};
        for (uint32_t s = 0; s < samples; ++s) lengths[s] = in.u32(position + uint64_t{s} * SampleHeaderSize);
        position += headers;
        for (uint32_t s = 0; s < samples; ++s) {
            // A sample of length 0 passes even at the very end of the file.
            if (!in.has(position, lengths[s]))
                return endsEarly(in, "the data of " + sampleName(n, s), position, lengths[s]);
            position += lengths[s];
        }
    }
    return "";
}

namespace {

struct EffectName {
    const char* code;
    const char* name;
};

// Effects by the unpacked number (0..33h) that the player ignores, named as
// trackers show them; the player's own handlers are in music/effects.cpp.
constexpr int VolumeColumnBase = 0x40;  // volume-column commands counted after the effects
// The highest volume bytes, F0h..FFh, give command 15 - 5 = 10, so the commands need slots 0 to
// 10.
constexpr int Kinds = VolumeColumnBase + 11;

// Slots left unnamed keep a null `code`, which is how ignoredEffects tells them apart.
constexpr std::array<EffectName, Kinds> ignoredNames = [] {
    std::array<EffectName, Kinds> names{};
    names[0x00] = {"0xy", "arpeggio"};
    names[0x04] = {"4xy", "vibrato"};
    names[0x06] = {"6xy", "vibrato + volume slide"};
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

// The effects the player plays (6xy only in part, and named above).
constexpr bool played(uint8_t effect) {
    // ignoredEffects asks this only after the name table, so an effect found in both, such as 6xy,
    // is still reported as ignored.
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

}  // namespace

std::vector<IgnoredEffect> ignoredEffects(const Song& song) {
    std::array<uint32_t, Kinds> cells{};
    std::array<uint32_t, 0x100> unknown{};  // effect numbers no tracker defines
    const uint32_t channels = song.numChannels < MaxChannels ? song.numChannels : MaxChannels;
    for (uint32_t p = 0; p < song.numPatterns && p < MaxPatterns; ++p) {
        const Pattern* pattern = song.patterns[p].get();
        if (pattern == nullptr) continue;
        const uint8_t* data = pattern->packedData.data();
        uint32_t size = uint32_t(pattern->packedData.size());
        // Takes the smaller of the stated and the stored size, so decoding never relies on bytes
        // the vector does not hold.
        if (pattern->packedSize < size) size = pattern->packedSize;
        uint32_t position = 0;
        uint32_t rows = pattern->rowCount;
        for (uint32_t row = 0; row < rows && position < size; ++row) {
            for (uint32_t channel = 0; channel < channels; ++channel) {
                // Decoding comes before any skipping because `position` runs on from cell to cell;
                // leaving one out would shift the cells after it.
                PatternCell cell = decodePackedCell(data, size, position);
                // A volume byte of A3h gives 10 - 5 = 5, the slot of "volume Ax". One cell can
                // count twice, here and for its effect below.
                if (cell.volume >= 0x60) {
                    int command = (cell.volume >> 4) - 5;
                    if (ignoredNames[size_t(VolumeColumnBase + command)].code)
                        ++cells[size_t(VolumeColumnBase + command)];
                }
                // Effect 0 with parameter 0 is an empty effect column; with any other parameter it
                // is an arpeggio.
                if (cell.effect == 0 && cell.parameter == 0) continue;
                // The bound keeps larger effect numbers out of the table, whose slots from 40h
                // belong to the volume column.
                if (cell.effect < EffectCount && ignoredNames[cell.effect].code) {
                    ++cells[cell.effect];
                } else if (!played(cell.effect)) {
                    ++unknown[cell.effect];
                }
            }
        }
    }
    std::vector<IgnoredEffect> effects;
    // The list follows slot order, not frequency: effects by number, then volume-column commands,
    // then undefined numbers.
    for (size_t kind = 0; kind < Kinds; ++kind) {
        if (cells[kind] == 0) continue;
        effects.push_back({ignoredNames[kind].code, ignoredNames[kind].name, cells[kind]});
    }
    for (size_t effect = 0; effect < unknown.size(); ++effect) {
        if (unknown[effect] == 0) continue;
        char code[16];
        std::snprintf(code, sizeof code, "effect %02zXh", effect);
        effects.push_back({code, "that no XM tracker defines", unknown[effect]});
    }
    return effects;
}

// One entry reads "0xy arpeggio (12 cells)", and commas separate several. No effects give an empty
// string, not a sentence without a list.
std::string ignoredEffectsSummary(const std::vector<IgnoredEffect>& effects) {
    if (effects.empty()) return "";
    std::string line = "this module uses effects the player ignores: ";
    for (size_t i = 0; i < effects.size(); ++i) {
        const IgnoredEffect& e = effects[i];
        line += (i ? ", " : "") + e.code + " " + e.name + " (" + std::to_string(e.cells) +
                (e.cells == 1 ? " cell)" : " cells)");
    }
    return line + "; it will not sound as composed";
}

}  // namespace app
