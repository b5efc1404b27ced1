// The loaded module: the song header, its order table, the patterns with
// their packed rows, the instruments with envelopes and sample maps, and the
// samples decoded to 8-bit signed PCM. Built by the loader, played by the
// sequencer, uploaded to the sound device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/device_sample.h"

// Envelope type bits.
constexpr uint8_t EnvelopeOn = 0x01;
constexpr uint8_t EnvelopeSustain = 0x02;
constexpr uint8_t EnvelopeLoop = 0x04;

constexpr int MaxEnvelopePoints = 12;
constexpr int MaxInstrumentSamples = 16;
constexpr int MaxPatterns = 256;
constexpr int MaxInstruments = 128;
constexpr int NotesPerInstrument = 96;

struct EnvelopePoint {
    uint16_t x = 0;  // ticks from the envelope start
    uint16_t y = 0;  // value 0..64
};

struct Envelope {
    uint8_t type = 0;
    uint8_t pointCount = 0;
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    std::array<EnvelopePoint, MaxEnvelopePoints> points{};
};

// The frames, length, loop and mode are what the device plays (DeviceSample);
// the rest is the player's.
struct Sample : DeviceSample {
    std::array<char, 22> name{};
    uint8_t volume = 0;       // 0..64
    int8_t fineTune = 0;      // 1/128 semitone
    uint8_t panning = 0;      // 0..255
    int8_t relativeNote = 0;  // semitones added to the note
};

struct Instrument {
    std::array<char, 32> name{};
    std::array<uint8_t, NotesPerInstrument> sampleMap{};  // entry k: sample for note k + 1
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    uint16_t fadeOut = 0;  // subtracted from fadeVolume per tick after key-off
    uint16_t sampleCount = 0;
    std::array<std::unique_ptr<Sample>, MaxInstrumentSamples> samples;
};

struct Pattern {
    uint8_t rowCount = 0;  // the file's row count modulo 256
    uint32_t packedSize = 0;
    std::vector<uint8_t> packedData;
};

struct Song {
    std::array<char, 32> name{};
    uint16_t flags = 0;  // bit 0: linear frequency table (kept, not used)
    uint16_t numChannels = 0;
    uint16_t numPatterns = 0;  // the file's count, or 1 when the file says 0
    uint16_t numInstruments = 0;
    uint16_t songLength = 0;
    uint16_t restartPosition = 0;
    std::array<uint8_t, 256> orderTable{};
    std::array<std::unique_ptr<Pattern>, MaxPatterns> patterns;  // by pattern number
    uint8_t initialSpeed = 0;
    uint8_t initialTempo = 0;
    // Indexed by instrument number 1..128; entry 0 stays empty.
    std::array<std::unique_ptr<Instrument>, MaxInstruments + 1> instruments;
};
