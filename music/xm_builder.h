// Writes Extended Module images from a plain description: patterns as grids
// of cells (packed on writing), instruments with envelopes and a sample map,
// samples as signed frames (delta-coded on writing, 8 or 16 bits). Used by
// the module generator, the tests and the fuzz seeds; every field the reader
// ignores is written as a tracker would write it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct XmCell {
    uint8_t note = 0;        // 1..96, 97 = key off
    uint8_t instrument = 0;  // 1..128
    uint8_t volume = 0;      // 10h..50h set volume, 60h..FFh column commands
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct XmPatternSpec {
    uint16_t rows = 64;
    uint16_t channels = 0;      // set by XmModuleSpec::addPattern
    std::vector<XmCell> cells;  // rows x channels
    XmCell& at(uint16_t row, uint16_t channel) { return cells.at(size_t{row} * channels + channel); }
};

struct XmEnvelopeShape {
    uint8_t type = 0;                                   // EnvelopeOn, EnvelopeSustain, EnvelopeLoop
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (ticks, value 0..64)
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
};

struct XmSampleSpec {
    std::string name;
    bool sixteenBit = false;
    std::vector<int16_t> frames;  // 8-bit samples use -128..127
    // When set, written instead of the delta-coded frames (raw stored bytes);
    // the length field is its size.
    std::vector<uint8_t> rawData;
    uint32_t loopStart = 0;   // frames
    uint32_t loopLength = 0;  // frames
    uint8_t loopType = 0;     // 0 none, 1 forward, 2 ping-pong (the type byte's low bits)
    uint8_t volume = 64;
    int8_t fineTune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmInstrumentSpec {
    std::string name;
    std::vector<XmSampleSpec> samples;
    std::array<uint8_t, 96> sampleMap{};  // all notes play sample 0 unless set
    XmEnvelopeShape volumeEnvelope;
    XmEnvelopeShape panningEnvelope;
    uint16_t fadeOut = 0;
};

struct XmModuleSpec {
    std::string name;
    std::string tracker = "zarve xm builder";
    // Writes a cell with all five fields behind a flag byte too, instead of
    // unpacked; players read both alike.
    bool packEveryCell = false;
    uint16_t channels = 4;
    uint16_t restartPosition = 0;
    uint16_t flags = 1;  // linear frequency table
    uint16_t speed = 6;
    uint16_t tempo = 125;
    std::vector<uint8_t> orders;
    std::vector<XmPatternSpec> patterns;
    std::vector<XmInstrumentSpec> instruments;

    XmPatternSpec& addPattern(uint16_t rows);
};

std::vector<uint8_t> buildXmImage(const XmModuleSpec& layout);

// Byte offsets of the fixed header fields, for tests that alter an image.
namespace xm_offset {
constexpr size_t HeaderSize = 60;
constexpr size_t SongLength = 64;
constexpr size_t RestartPosition = 66;
constexpr size_t Channels = 68;
constexpr size_t Patterns = 70;
constexpr size_t Instruments = 72;
constexpr size_t Speed = 76;
constexpr size_t Tempo = 78;
constexpr size_t OrderTable = 80;
constexpr size_t FirstPattern = 336;
}  // namespace xm_offset

void putLe16(std::vector<uint8_t>& image, size_t offset, uint16_t value);
void putLe32(std::vector<uint8_t>& image, size_t offset, uint32_t value);
