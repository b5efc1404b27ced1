// Turns a module image into a Song. Readers for module formats are kept in a
// list and tried in turn; the program registers one, the XM reader.
//
// The XM reader refuses an image rather than read past its end or past the
// capacity of the records, and records the first rule it broke:
// - the image must hold the whole fixed header (336 bytes) and every header,
//   pattern and sample block that the counts and sizes announce;
// - song length 1..256, at most 32 channels, at most 256 patterns, at most
//   128 instruments, at most 16 samples per instrument, at most 12 points per
//   envelope;
// - a pattern header is at least 9 bytes and its row count 1..256; an
//   instrument header is at least 29 bytes, and at least 241 (through the
//   fade-out) when it has samples.
// Values it clips instead, because real modules carry them and still play:
// - a pattern of 256 rows keeps 255 (the row counter is 8-bit);
// - a restart position at or beyond the song length becomes 0;
// - a sample loop is clipped to the sample; a loop left empty is dropped;
// - trailing instrument headers cut short by the end of the image are read
//   as far as they go and taken as empty, when at least one instrument
//   before them is whole and none of what is there announces a sample.
// With 255 patterns or more no empty pattern is added; an order entry that
// names a pattern the file lacks plays 64 empty rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "music/module.h"

// Where in a module a field lies.
enum class ModulePart : uint8_t { Module, Pattern, Instrument, Sample };

// The first rule of the format an image broke. `field` names what was read
// at byte `offset` of `part` (pattern `number` from 0, instrument `number`
// from 1, its sample `sample` from 1): a value outside minimum..maximum, or,
// with `endsEarly`, a block of `value` bytes that the image ends inside.
struct LoadRefusal {
    bool refused = false;
    bool endsEarly = false;
    ModulePart part = ModulePart::Module;
    uint32_t number = 0;
    uint32_t sample = 0;
    const char* field = "";
    uint64_t offset = 0;
    uint64_t value = 0;
    uint64_t minimum = 0;
    uint64_t maximum = UINT64_MAX;
};

// What a reader found beyond the Song: why it refused the image, and what
// it read in its own way.
struct LoadReport {
    LoadRefusal refusal;
    // Instruments from this one on were cut short by the end of the image
    // and read as empty; 0 when none was.
    uint32_t firstCutInstrument = 0;
    // The first sample header whose reserved byte marks ADPCM-packed data,
    // which the reader takes as plain differences (instrument 0: none).
    uint32_t packedInstrument = 0;
    uint32_t packedSample = 0;
    uint64_t packedHeaderOffset = 0;
};

struct ModuleLoader {
    std::span<const uint8_t> source;
    std::unique_ptr<Song> song;
    void (*begin)(ModuleLoader& loader) = nullptr;
    void (*finish)(ModuleLoader& loader) = nullptr;
    bool (*detect)(ModuleLoader& loader) = nullptr;
    bool (*readHeader)(ModuleLoader& loader) = nullptr;
    bool (*readPatterns)(ModuleLoader& loader) = nullptr;
    bool (*readInstruments)(ModuleLoader& loader) = nullptr;
    // Read position handed from readPatterns to readInstruments.
    uint64_t instrumentPosition = 0;
    LoadReport report;  // of the image last read
};

constexpr int MaxModuleLoaders = 4;

struct ModuleLoaderList {
    std::array<ModuleLoader*, MaxModuleLoaders> loaders{};
    uint32_t count = 0;
};

extern ModuleLoaderList moduleLoaders;
extern ModuleLoader xmLoader;

constexpr char XmMagic[] = "Extended Module: ";
constexpr size_t XmMagicSize = sizeof XmMagic - 1;  // 17

// Start-up step: empties the list and appends the XM reader.
void registerModuleLoaders();
// Reads the built-in module image.
bool loadModule(std::unique_ptr<Song>& song);
// Reads one module image with the first reader that accepts it; on success
// the new Song is stored through `song`, otherwise `song` is left as it was.
// The reader's report goes to `report` when given (refused: nothing detected
// the image, or the reader's refusal says why).
bool loadModuleImage(std::span<const uint8_t> image, std::unique_ptr<Song>& song, LoadReport* report = nullptr);
