// The GF1 synthesiser of the sound card, as the virtual PC's device model.
// The machine owns one when a card is fitted, claims its ports at the base
// port, and pulls its output: before every card port access and at every
// timer interrupt it renders the card up to the current machine time.
//
// Modelled: the six ports, sample memory (256 KB to 1 MB fitted), the voice
// registers the program uses with their real widths, 32 voices of 8-bit
// samples with fractional addressing and linear interpolation, forward and
// bidirectional loops, logarithmic volume with ramps, 16 pan positions, the
// active-voice count that sets the mix rate, the reset register and the
// line-out mute. Left out: 16-bit samples, DMA, MIDI, the timers, and
// interrupts (the IRQ pending bits always read 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/gf1_line.h"
#include "pc/gf1_mix.h"
#include "pc/port_bus.h"

namespace pc {

constexpr uint32_t Gf1MemoryBytes = 1u << 20;
constexpr uint32_t Gf1ClockHz = 617400;  // one voice slot every 1.6197 us, times the voices
constexpr size_t Gf1ChunkFrames = 256;
constexpr uint8_t Gf1VoicesAtReset = 0xC0 + 13;  // 14 voices
constexpr uint8_t Gf1Stopped = 0x01;             // voice and ramp control: stopped

struct Gf1Voice {
    uint8_t control = Gf1Stopped;      // 00h
    uint16_t frequency = 0;            // 01h
    uint32_t loopStart = 0;            // 02h/03h, address << 9 | fraction
    uint32_t loopEnd = 0;              // 04h/05h
    uint32_t position = 0;             // 0Ah/0Bh
    uint8_t rampRate = 0;              // 06h
    uint8_t rampLower = 0;             // 07h
    uint8_t rampUpper = 0;             // 08h
    uint16_t volume = 0;               // 09h >> 4, 0..4095
    uint8_t pan = 7;                   // 0Ch, 0..15
    uint8_t rampControl = Gf1Stopped;  // 0Dh
    uint32_t rampFrames = 0;           // frames counted towards the next ramp step
    // Volume gain times pan gain, scaled so that a sample in 1/512 of a byte
    // comes out in units of the 16-bit output; follows volume and pan.
    float gainLeft = 0;
    float gainRight = 0;
};

struct Gf1 {
    // A card with `fittedKb` of sample memory (256, 512, 768 or 1024), in its
    // power-on state: held in reset, memory cleared.
    explicit Gf1(uint32_t fittedKb = 1024);

    uint32_t memoryKb = 1024;
    // One byte more than the card holds: it mirrors address 0, so the
    // interpolation partner of the last byte is the first one. Zero bytes
    // follow it for the mixing loops' whole-window loads.
    std::vector<int8_t> memory = std::vector<int8_t>(Gf1MemoryBytes + Gf1MemoryPadding, 0);
    std::array<Gf1Voice, 32> voices{};
    uint16_t basePort = 0;
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint8_t dataLow = 0;                              // low byte latched from an 8-bit write to +104h
    uint8_t lastByte = 0;                             // last byte on +102h..+105h
    uint16_t memoryAddressLow = 0;                    // 43h
    uint8_t memoryAddressHigh = 0;                    // 44h
    uint8_t reset = 0;                                // 4Ch; power-on: held in reset
    uint8_t activeVoicesRegister = Gf1VoicesAtReset;  // 0Eh
    uint8_t mixControl = 0x0B;
    uint8_t otherRegisters[0x40]{};  // 40h..7Fh registers the model keeps but ignores
    uint32_t activeVoices = 14;
    uint32_t mixRateHz = Gf1ClockHz / 14;

    // Gain of volume value V: (256 + mantissa) << exponent, 2^24 = unity.
    std::array<uint32_t, 4096> volumeGain{};
    // Constant-power pan law in 1/65536: sqrt((15 - p) / 15), sqrt(p / 15).
    std::array<uint32_t, 16> panLeft{};
    std::array<uint32_t, 16> panRight{};

    // How steady runs are mixed; every path gives the same output.
    Gf1MixPath mixPath = fastestGf1MixPath();

    bool analogStage = true;
    // Nothing has played since the synthesiser left reset: the line stage
    // rests settled at the DAC's idle level.
    bool lineIdle = true;
    Gf1Line line;

    // The voices' sum in output units. Single precision keeps the error of a
    // 32-voice sum far below one unit; every frame is summed in voice order,
    // so the result does not depend on how rendering is split.
    std::array<float, Gf1ChunkFrames + Gf1MixSlack> mixLeft{};
    std::array<float, Gf1ChunkFrames + Gf1MixSlack> mixRight{};
};

// The card's six port offsets from `basePort`: +000h, +102h..+105h, +107h.
void claimGf1Ports(PortBus& bus, Gf1& card, uint16_t basePort, PortSharing sharing = PortSharing::Unshared);
// The output rate in force, set by the number of active voices:
// 617400 / n Hz, truncated.
uint32_t gf1MixRateHz(const Gf1& card);
// Synthesises `frames` stereo frames (left, right interleaved, signed 16 bit)
// at the current mix rate and advances the voices by as much.
void renderGf1(Gf1& card, int16_t* stereo, size_t frames);

// The analog line stage after the DAC: a DC-blocking high-pass near 5 Hz
// (the output is AC-coupled, and stopped voices leave DC levels) and a gentle
// first-order low-pass at 8 kHz. Until a voice or ramp first runs after a
// reset it rests settled at the DAC's idle level, so the first sound starts
// from silence. On by default; tests of exact digital output switch it off.
void setGf1AnalogStage(Gf1& card, bool enabled);

// Whether `voice` is among the active ones and running (not stopped), and
// how many are: what an inspector shows of the card.
bool gf1VoiceRunning(const Gf1& card, uint32_t voice);
uint32_t gf1RunningVoices(const Gf1& card);

// Sample memory as the card holds it (1 MB; bytes above the fitted size
// stay 0). For tests and tools.
const int8_t* gf1Memory(const Gf1& card);
uint32_t gf1MemoryKb(const Gf1& card);

}  // namespace pc
