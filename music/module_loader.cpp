/*
 * Builds a Song from the bytes of a module image. The first registered reader whose detect step
 * accepts the image reads the header, then the patterns, then the instruments; each stage relies
 * on limits or positions settled by the one before. The Song under construction, the source bytes
 * and the report live in the reader, a global object, so loads must not overlap. The Song reaches
 * the caller only when every stage succeeds, while the report is copied out after a refusal too.
 */
#include "music/module_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "music/module_image.h"
#include "music/sequencer.h"

ModuleLoaderList moduleLoaders;
ModuleLoader xmLoader;

namespace {

// Bounds-checked little-endian reads at absolute positions of the image. A
// read that does not fit gives 0 and sets the sticky `failed`.
struct ImageReader {
    std::span<const uint8_t> image;
    bool failed = false;

    bool fits(uint64_t position, uint64_t count) {
        // The count is compared with what is left rather than added to the position, so a huge
        // count cannot wrap around. In a 300-byte image, 276 bytes from position 60 do not fit,
        // since only 240 are left.
        if (position > image.size() || count > image.size() - position) {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t u8(uint64_t position) { return fits(position, 1) ? image[size_t(position)] : 0; }
    uint16_t u16(uint64_t position) {
        if (!fits(position, 2)) return 0;
        return static_cast<uint16_t>(image[size_t(position)] | image[size_t(position) + 1] << 8);
    }
    uint32_t u32(uint64_t position) {
        if (!fits(position, 4)) return 0;
        // Each byte is widened to 32 bits unsigned before its shift; as a plain int, a high byte
        // of 0x80 or more would be shifted into the sign bit.
        return static_cast<uint32_t>(image[size_t(position)]) |
               static_cast<uint32_t>(image[size_t(position) + 1]) << 8 |
               static_cast<uint32_t>(image[size_t(position) + 2]) << 16 |
               static_cast<uint32_t>(image[size_t(position) + 3]) << 24;
    }
    bool copy(uint64_t position, void* destination, uint64_t count) {
        if (!fits(position, count)) return false;
        // An empty vector may hand over a null destination, which memcpy must not get even for 0
        // bytes.
        if (count != 0) std::memcpy(destination, image.data() + size_t(position), size_t(count));
        return true;
    }
};

constexpr uint64_t XmFixedHeaderEnd = 80 + 256;  // order table ends at 336
constexpr uint32_t PatternHeaderMinimum = 9;
constexpr uint32_t InstrumentHeaderMinimum = 29;       // through the sample count
constexpr uint32_t InstrumentHeaderWithSamples = 241;  // through the fade-out
constexpr uint32_t SampleHeaderSize = 40;
constexpr uint8_t XmEmptyCell = 0x80;  // flag byte with no fields
constexpr uint8_t AdpcmMark = 0xAD;    // a sample header's reserved byte on ADPCM-packed data

std::unique_ptr<Pattern> makeEmptyPattern(uint16_t channels) {
    auto pattern = std::make_unique<Pattern>();
    pattern->rowCount = 64;
    // One flag byte stands for a whole empty cell, so 64 rows of 4 channels take 256 bytes.
    pattern->packedSize = uint32_t{channels} * 64;
    pattern->packedData.assign(pattern->packedSize, XmEmptyCell);
    return pattern;
}

// Both hooks do nothing for this format but must exist, because loadModuleImage calls them without
// a null test.
void xmBegin(ModuleLoader&) {}
void xmFinish(ModuleLoader&) {}

bool xmDetect(ModuleLoader& loader) {
    // The size test comes first, so that the comparison cannot run past a short image.
    return loader.source.size() >= XmMagicSize && std::memcmp(loader.source.data(), XmMagic, XmMagicSize) == 0;
}

// Records why the image is refused, for `return refuse(...)`.
bool refuse(ModuleLoader& loader, LoadRefusal refusal) {
    // Set here on the reader's own copy, so the helpers that build a refusal need not set it.
    refusal.refused = true;
    loader.report.refusal = refusal;
    return false;
}

LoadRefusal outOfRange(ModulePart part, uint32_t number, const char* field, uint64_t offset, uint64_t value,
                       uint64_t minimum, uint64_t maximum) {
    // The field name is kept as a bare pointer, so it must outlive the report; the callers pass
    // string literals.
    return {.part = part,
            .number = number,
            .field = field,
            .offset = offset,
            .value = value,
            .minimum = minimum,
            .maximum = maximum};
}

// The image ends inside the `size` bytes of `field` from `offset` on.
LoadRefusal endsInside(ModulePart part, uint32_t number, const char* field, uint64_t offset, uint64_t size) {
    return {.endsEarly = true, .part = part, .number = number, .field = field, .offset = offset, .value = size};
}

bool xmReadHeader(ModuleLoader& loader) {
    ImageReader in{loader.source};
    Song& song = *loader.song;
    constexpr ModulePart Module = ModulePart::Module;
    // Once these 336 bytes are known to be there, the fixed-position reads below cannot fail. The
    // limits are tested after the reads but before later stages use the counts as array bounds.
    if (!in.fits(0, XmFixedHeaderEnd)) {
        return refuse(loader, endsInside(Module, 0, "the module header", 0, XmFixedHeaderEnd));
    }
    // The file's name has 20 bytes and the zero-filled array 32, so the text stays terminated.
    in.copy(17, song.name.data(), 20);
    uint32_t headerSize = in.u32(60);
    song.songLength = in.u16(64);
    song.restartPosition = in.u16(66);
    song.numChannels = in.u16(68);
    uint16_t filePatterns = in.u16(70);
    // A file without patterns still gets one: xmReadPatterns puts an empty pattern in slot 0.
    song.numPatterns = filePatterns == 0 ? 1 : filePatterns;
    song.numInstruments = in.u16(72);
    song.flags = in.u16(74);
    // Speed and tempo keep only the low byte of their 16-bit fields: 300 would become 44.
    song.initialSpeed = static_cast<uint8_t>(in.u16(76));
    song.initialTempo = static_cast<uint8_t>(in.u16(78));
    in.copy(80, song.orderTable.data(), song.orderTable.size());

    // The header size is counted from offset 60, where the field itself lies. The minimum of 20
    // reaches offset 80, just past the tempo.
    if (headerSize < 20) return refuse(loader, outOfRange(Module, 0, "header size", 60, headerSize, 20, UINT64_MAX));
    if (!in.fits(60, headerSize)) return refuse(loader, endsInside(Module, 0, "the module header", 60, headerSize));
    if (song.songLength == 0 || song.songLength > song.orderTable.size()) {
        return refuse(loader, outOfRange(Module, 0, "song length", 64, song.songLength, 1, song.orderTable.size()));
    }
    if (song.numChannels > MaxChannels) {
        return refuse(loader, outOfRange(Module, 0, "channel count", 68, song.numChannels, 0, MaxChannels));
    }
    if (filePatterns > MaxPatterns) {
        return refuse(loader, outOfRange(Module, 0, "pattern count", 70, filePatterns, 0, MaxPatterns));
    }
    if (song.numInstruments > MaxInstruments) {
        return refuse(loader, outOfRange(Module, 0, "instrument count", 72, song.numInstruments, 0, MaxInstruments));
    }
    // The order table entry at the restart position is used unchecked by the
    // sequencer; a position outside the song restarts from the beginning.
    if (song.restartPosition >= song.songLength) song.restartPosition = 0;
    return !in.failed;
}

bool xmReadPatterns(ModuleLoader& loader) {
    ImageReader in{loader.source};
    Song& song = *loader.song;
    // The file's own count is read again because song.numPatterns no longer tells 0 from 1.
    uint16_t filePatterns = in.u16(70);
    // Patterns start right after the header: a header size of 276 gives 60 + 276 = 336. The 64-bit
    // sum cannot wrap for any 32-bit size.
    uint64_t position = 60 + uint64_t{in.u32(60)};

    if (filePatterns == 0) {
        song.patterns[0] = makeEmptyPattern(song.numChannels);
    }
    for (uint32_t number = 0; number < filePatterns; ++number) {
        constexpr ModulePart Part = ModulePart::Pattern;
        if (!in.fits(position, PatternHeaderMinimum)) {
            return refuse(loader, endsInside(Part, number, "the header", position, PatternHeaderMinimum));
        }
        uint32_t headerLength = in.u32(position);
        uint16_t rows = in.u16(position + 5);
        uint32_t packedSize = in.u16(position + 7);
        // A shorter length would put the start of the rows inside the header fields just read.
        if (headerLength < PatternHeaderMinimum) {
            return refuse(loader, outOfRange(Part, number, "header length", position, headerLength,
                                             PatternHeaderMinimum, UINT64_MAX));
        }
        if (rows == 0 || rows > MaxRows) {
            return refuse(loader, outOfRange(Part, number, "row count", position + 5, rows, 1, MaxRows));
        }
        if (!in.fits(position, headerLength)) {
            return refuse(loader, endsInside(Part, number, "the header", position, headerLength));
        }
        // The stated length is skipped, not the 9 known bytes, so a longer header still leads to
        // its rows.
        position += headerLength;
        if (!in.fits(position, packedSize)) {
            return refuse(loader, endsInside(Part, number, "the rows", position, packedSize));
        }
        auto pattern = std::make_unique<Pattern>();
        // The row counter is 8-bit: a 256-row pattern plays its first 255.
        pattern->rowCount = static_cast<uint8_t>(std::min<uint16_t>(rows, 255));
        pattern->packedSize = packedSize;
        pattern->packedData.resize(packedSize);
        in.copy(position, pattern->packedData.data(), packedSize);
        position += packedSize;
        song.patterns[number] = std::move(pattern);
    }
    if (filePatterns < 255) {
        // An order entry naming a pattern the file lacks plays 64 empty rows.
        song.patterns[song.numPatterns] = makeEmptyPattern(song.numChannels);
        for (uint32_t i = 0; i < song.songLength; ++i) {
            // With 10 patterns the empty one sits in slot 10: an entry of 37 becomes 10, and an
            // entry of 10 already names it, hence the strict comparison. Only entries within the
            // song length are changed.
            if (song.orderTable[i] > song.numPatterns) {
                song.orderTable[i] = static_cast<uint8_t>(song.numPatterns);
            }
        }
    }
    // Instruments have no fixed place in the image; they follow the last pattern's rows, so this
    // position is known only after the walk.
    loader.instrumentPosition = position;
    return !in.failed;
}

void readEnvelope(ImageReader& in, uint64_t header, Envelope& envelope, uint64_t pointsAt, uint64_t countAt,
                  uint64_t sustainAt, uint64_t loopStartAt, uint64_t typeAt) {
    // All 12 point slots are read whatever the count says, and they fill 48 bytes. The caller
    // checks the count afterwards.
    for (int i = 0; i < MaxEnvelopePoints; ++i) {
        envelope.points[i].x = in.u16(header + pointsAt + 4 * i);
        envelope.points[i].y = in.u16(header + pointsAt + 4 * i + 2);
    }
    envelope.pointCount = in.u8(header + countAt);
    envelope.sustainPoint = in.u8(header + sustainAt);
    envelope.loopStart = in.u8(header + loopStartAt);
    envelope.loopEnd = in.u8(header + loopStartAt + 1);
    envelope.type = in.u8(header + typeAt);
}

// Differences to values, in place: 8-bit frames directly; 16-bit frames
// summed as 16-bit values and then compacted to their high bytes.
void decodeSample(Sample& sample) {
    std::vector<int8_t>& data = sample.data;
    if (sample.mode & Sample16Bit) {
        uint32_t frames = sample.length / 2;
        // The sum is meant to wrap at 16 bits, since the differences are modulo 65536. The bytes
        // 00 10 00 F8 give differences 0x1000 and 0xF800, sums 0x1000 and 0x0800, and frames 0x10
        // and 0x08.
        uint16_t sum = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            uint16_t difference =
                static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) | static_cast<uint8_t>(data[2 * i + 1]) << 8);
            sum = static_cast<uint16_t>(sum + difference);
            // Writing in place works because frame i lands at byte i, never ahead of the pair at 2
            // * i that was just read.
            data[i] = static_cast<int8_t>(sum >> 8);
        }
        // Length and loop points were in bytes and become frames. An odd last byte is dropped: 5
        // bytes give 2 frames. The vector keeps its size, so the length, not data.size(), tells
        // how many frames count.
        sample.length /= 2;
        sample.loopStart /= 2;
        sample.loopEnd /= 2;
        // The frames are 8-bit from here on; a flag left set would describe them wrongly to
        // whoever reads the mode.
        sample.mode &= static_cast<uint8_t>(~Sample16Bit);
    } else {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < sample.length; ++i) {
            // Wraps at 8 bits: 200 + 100 gives 44. A sum of 200 is stored as the signed frame -56.
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(data[i]));
            data[i] = static_cast<int8_t>(sum);
        }
    }
}

// A loop that reaches past the sample is cut at its end; one that is left
// empty is no loop at all.
void clipLoop(Sample& sample) {
    // The end is cut first because the start is then limited by it. In a sample of 100 frames a
    // loop 80..150 becomes 80..100, while 120..150 becomes 100..100 and is dropped. Length and
    // loop points must be in the same unit, so this runs after decodeSample.
    sample.loopEnd = std::min(sample.loopEnd, sample.length);
    sample.loopStart = std::min(sample.loopStart, sample.loopEnd);
    if ((sample.mode & SampleLoop) && sample.loopStart == sample.loopEnd) {
        sample.mode &= static_cast<uint8_t>(~(SampleLoop | SampleBidi));
    }
}

// An instrument header the image ends inside. When an instrument before it
// is whole and what is there announces no sample, it and all after it are
// trailing empty headers cut short: they are read as empty instruments.
bool readCutInstruments(ModuleLoader& loader, uint32_t number, uint64_t header, uint64_t headerEnd) {
    ImageReader in{loader.source};
    // The header may start at or past the end of the image; the test keeps the unsigned
    // subtraction from wrapping.
    const uint64_t left = header < in.image.size() ? in.image.size() - header : 0;
    // A sample count that is not wholly in the image is taken as 0, which lets the header pass as
    // empty.
    const uint16_t sampleCount = left >= InstrumentHeaderMinimum ? in.u16(header + 27) : 0;
    if (number == 1 || sampleCount != 0) {
        return refuse(loader, endsInside(ModulePart::Instrument, number, "the header", header, headerEnd - header));
    }
    // The record already exists with its default values, so apart from the name this instrument
    // and those after it simply stay empty.
    Instrument& instrument = *loader.song->instruments[number];
    // The name starts 4 bytes into the header and is copied as far as it goes: with 14 bytes left,
    // 10 of its 22.
    if (left > 4) in.copy(header + 4, instrument.name.data(), std::min<uint64_t>(left - 4, 22));
    loader.report.firstCutInstrument = number;
    return true;
}

bool xmReadInstruments(ModuleLoader& loader) {
    ImageReader in{loader.source};
    Song& song = *loader.song;
    uint64_t position = loader.instrumentPosition;

    for (uint32_t number = 1; number <= song.numInstruments; ++number) {
        constexpr ModulePart Part = ModulePart::Instrument;
        Instrument& instrument = *song.instruments[number];
        uint64_t header = position;
        // A miss here also sets the failed mark in this reader, but the result comes from
        // readCutInstruments, which uses a reader of its own.
        if (!in.fits(header, InstrumentHeaderMinimum)) {
            return readCutInstruments(loader, number, header, header + InstrumentHeaderMinimum);
        }
        uint32_t headerSize = in.u32(header);
        uint16_t sampleCount = in.u16(header + 27);
        if (sampleCount > MaxInstrumentSamples) {
            return refuse(loader,
                          outOfRange(Part, number, "sample count", header + 27, sampleCount, 0, MaxInstrumentSamples));
        }
        // The fields from the sample map to the fade-out are read only for an instrument with
        // samples, so only then must the header reach 241 bytes.
        uint32_t minimum = sampleCount > 0 ? InstrumentHeaderWithSamples : InstrumentHeaderMinimum;
        // The larger of the stated size and the minimum must fit, so the fixed-offset reads below
        // stay inside the image. A header that is cut off is handled here, before a too small size
        // is refused.
        if (!in.fits(header, std::max(headerSize, minimum))) {
            return readCutInstruments(loader, number, header, header + std::max(headerSize, minimum));
        }
        if (headerSize < minimum) {
            return refuse(loader, outOfRange(Part, number, "header size", header, headerSize, minimum, UINT64_MAX));
        }
        in.copy(header + 4, instrument.name.data(), 22);
        instrument.sampleCount = sampleCount;
        position += headerSize;
        // Without samples no sample headers or data follow, and the next instrument starts right
        // here.
        if (sampleCount == 0) continue;

        // The 96 map bytes run from offset 33 to 129, where the volume envelope's points begin;
        // these take 48 bytes, up to the panning envelope's points at 177.
        in.copy(header + 33, instrument.sampleMap.data(), instrument.sampleMap.size());
        readEnvelope(in, header, instrument.volumeEnvelope, 129, 225, 227, 228, 233);
        readEnvelope(in, header, instrument.panningEnvelope, 177, 226, 230, 231, 234);
        instrument.fadeOut = in.u16(header + 239);
        if (instrument.volumeEnvelope.pointCount > MaxEnvelopePoints) {
            return refuse(loader, outOfRange(Part, number, "volume envelope points", header + 225,
                                             instrument.volumeEnvelope.pointCount, 0, MaxEnvelopePoints));
        }
        if (instrument.panningEnvelope.pointCount > MaxEnvelopePoints) {
            return refuse(loader, outOfRange(Part, number, "panning envelope points", header + 226,
                                             instrument.panningEnvelope.pointCount, 0, MaxEnvelopePoints));
        }

        // All sample headers of an instrument come first and the data of all its samples after
        // them, hence the two loops.
        const uint64_t headers = uint64_t{sampleCount} * SampleHeaderSize;
        if (!in.fits(position, headers)) {
            return refuse(loader, endsInside(Part, number, "the sample headers", position, headers));
        }
        for (uint32_t s = 0; s < sampleCount; ++s) {
            auto sample = std::make_unique<Sample>();
            uint64_t at = position;
            sample->length = in.u32(at);
            sample->loopStart = in.u32(at + 4);
            // The file gives a loop length, not an end. The sum is made in 64 bits and capped, as
            // a start of 0xFFFFFFF0 plus 0x20 would otherwise wrap to 0x10, a small and plausible
            // end.
            uint64_t loopEnd = uint64_t{sample->loopStart} + in.u32(at + 8);
            sample->loopEnd = static_cast<uint32_t>(std::min<uint64_t>(loopEnd, UINT32_MAX));
            sample->volume = in.u8(at + 12);
            sample->fineTune = static_cast<int8_t>(in.u8(at + 13));
            uint8_t type = in.u8(at + 14);
            sample->panning = in.u8(at + 15);
            sample->relativeNote = static_cast<int8_t>(in.u8(at + 16));
            in.copy(at + 18, sample->name.data(), sample->name.size());
            if (type & 0x10) sample->mode |= Sample16Bit;
            if (type & 0x01) sample->mode |= SampleLoop;
            // The bidirectional bit implies a loop, so types 2 and 3 give the same mode.
            if (type & 0x02) sample->mode |= SampleLoop | SampleBidi;
            // Only the first marked sample is noted, and the mark does not stop the load. A
            // packedInstrument of 0 means none so far, which works because instruments count from
            // 1.
            if (in.u8(at + 17) == AdpcmMark && sample->length > 0 && loader.report.packedInstrument == 0) {
                loader.report.packedInstrument = number;
                loader.report.packedSample = s + 1;
                loader.report.packedHeaderOffset = at;
            }
            position += SampleHeaderSize;
            instrument.samples[s] = std::move(sample);
        }

        for (uint32_t s = 0; s < sampleCount; ++s) {
            Sample& sample = *instrument.samples[s];
            if (sample.length == 0) continue;
            if (!in.fits(position, sample.length)) {
                LoadRefusal refusal = endsInside(ModulePart::Sample, number, "the data", position, sample.length);
                // Here `number` names the instrument, so the sample needs its own field, counted
                // from 1.
                refusal.sample = s + 1;
                return refuse(loader, refusal);
            }
            sample.data.resize(sample.length);
            in.copy(position, sample.data.data(), sample.length);
            // The position must move on before decodeSample, which halves the length of a 16-bit
            // sample: 1000 bytes in the image become 500 frames.
            position += sample.length;
            decodeSample(sample);
            clipLoop(sample);
        }
    }
    return !in.failed;
}

}  // namespace

void registerModuleLoaders() {
    // Starting from an empty list makes a repeated call harmless: the reader is not added twice.
    moduleLoaders = ModuleLoaderList{};
    xmLoader = ModuleLoader{};
    xmLoader.begin = xmBegin;
    xmLoader.finish = xmFinish;
    xmLoader.detect = xmDetect;
    xmLoader.readHeader = xmReadHeader;
    xmLoader.readPatterns = xmReadPatterns;
    xmLoader.readInstruments = xmReadInstruments;
    moduleLoaders.loaders[moduleLoaders.count++] = &xmLoader;
}

bool loadModuleImage(std::span<const uint8_t> image, std::unique_ptr<Song>& song, LoadReport* report) {
    ModuleLoader* reader = nullptr;
    if (report) *report = LoadReport{};
    for (uint32_t i = 0; i < moduleLoaders.count; ++i) {
        // Source and report are set before detect runs, since detect looks at the source and the
        // reader may hold the report of an earlier image.
        moduleLoaders.loaders[i]->source = image;
        moduleLoaders.loaders[i]->report = LoadReport{};
        if (moduleLoaders.loaders[i]->detect(*moduleLoaders.loaders[i])) {
            reader = moduleLoaders.loaders[i];
            break;
        }
    }
    // The caller's report stays at its defaults here, so a failure with `refused` unset means that
    // no reader knew the image.
    if (reader == nullptr) return false;
    reader->begin(*reader);

    bool read = false;
    reader->song = std::make_unique<Song>();
    if (reader->readHeader(*reader)) {
        // The records are made between the two stages: readHeader has limited the count to 128 by
        // now, and readInstruments uses the pointers without a test.
        for (uint32_t number = 1; number <= reader->song->numInstruments; ++number) {
            reader->song->instruments[number] = std::make_unique<Instrument>();
        }
        // The order matters: readPatterns leaves the position at which readInstruments starts, and
        // a failure there skips the instruments.
        read = reader->readPatterns(*reader) && reader->readInstruments(*reader);
    }
    if (report) *report = reader->report;
    if (!read) {
        // The half-built Song is dropped, and the source is cleared because it only refers to
        // bytes the caller owns, which may be gone after the call.
        reader->song.reset();
        reader->source = {};
        return false;
    }
    reader->finish(*reader);
    song = std::move(reader->song);
    reader->source = {};
    return true;
}

bool loadModule(std::unique_ptr<Song>& song) {
    // Nothing is copied when no reader is registered, so registerModuleLoaders must have run
    // first.
    if (moduleLoaders.count == 0) return false;
    // The reader works on a heap copy, not on the program's built-in data.
    std::vector<uint8_t> buffer(ModuleImage, ModuleImage + ModuleImageSize);
    // The buffer may die on return: the samples and rows were copied into the Song, and the reader
    // lets go of its source.
    return loadModuleImage(buffer, song);
}
