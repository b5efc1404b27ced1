// Turns a module image into a Song. Readers for module formats are kept in a
// list and tried in turn; the program registers one, the XM reader.
//
// The XM reader refuses an image rather than read past its end or past the
// capacity of the records:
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
// - a sample loop is clipped to the sample; a loop left empty is dropped.
// With 255 patterns or more no empty pattern is added; an order entry that
// names a pattern the file lacks plays 64 empty rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "music/module.h"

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
bool loadModuleImage(std::span<const uint8_t> image, std::unique_ptr<Song>& song);
