// The sound device for the Gravis Ultrasound card: it reads the card's
// settings from ULTRASND, finds the card by testing its sample memory, copies
// the samples into that memory, and turns the voice channels' change flags
// into GF1 register writes (voice start and stop, loop addresses, frequency,
// ramped volume, pan). Everything is programmed I/O at the base port.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sound/sound_driver.h"

struct UltrasoundSettings {
    uint16_t basePort = 0;  // written in hexadecimal
    uint16_t playDma = 0;
    uint16_t recordDma = 0;
    uint16_t gf1Irq = 0;
    uint16_t midiIrq = 0;
};

// Samples a song can hold, and so the most the card can have been given.
constexpr uint32_t MaxCardSamples = 128 * 16;

// Whether `length` frames fit on a card of `memorySize` bytes above card
// address `top`: the upload keeps one byte free past the sample's end.
constexpr bool sampleFitsOnCard(uint32_t length, uint32_t top, uint32_t memorySize) {
    return uint64_t(length) + top + 1 <= memorySize;
}

// The device's own state beside its descriptor.
struct GusState {
    UltrasoundSettings settings;
    uint32_t sampleMemoryTop = 0;  // card address of the next sample
    uint16_t activeVoices = 14;    // 14..32 during playback
    uint32_t mixRate = 44100;      // Hz, for activeVoices
    // The samples uploaded since the last open. A note on any other sample
    // (one refused for want of memory, or an empty one) stays silent instead
    // of playing whatever lies at its stale card address.
    std::array<const DeviceSample*, MaxCardSamples> samplesOnCard{};
    uint32_t samplesOnCardCount = 0;
};

extern SoundDevice gusDevice;
extern GusState gusState;

// Card volume register per final channel volume 0..64.
extern const std::array<uint16_t, 65> GusVolumeTable;
// Output rate per number of active voices - 1 (617400 / voices; the first 13
// entries are never used).
extern const std::array<uint32_t, 32> GusMixRateTable;

constexpr std::string_view GusFailureLine = "DEV_INIT: Device - ULTRASOUND DETECTION FAILED!";

// Start-up step: fill the operation table, read ULTRASND; on success fill
// the descriptor and mark it present, otherwise print the failure line.
void resetGusDevice(SoundDevice& device);

// Reads the settings from the environment's ULTRASND.
bool readUltrasoundSettings(UltrasoundSettings& settings);
// The parsing step alone: the base port in hexadecimal written with the
// digits 0-9 only, then four decimal numbers, separated by spaces or commas.
bool parseUltrasoundSettings(std::string_view text, UltrasoundSettings& settings);

// Finds the card's memory size by writing and reading back a byte at every
// 256 KB bank; true when any memory answered.
bool probeCard();
// Resets the synthesiser, silences all 32 voices and enables the output.
void resetCard();
