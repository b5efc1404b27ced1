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

#include <cstddef>
#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

struct Gf1;

// Creates a card with `memoryKb` of sample memory (256, 512, 768 or 1024),
// in its power-on state (held in reset, memory cleared).
Gf1* createGf1(uint32_t memoryKb);
void destroyGf1(Gf1* card);
// Back to the power-on state, memory included.
void resetGf1(Gf1& card);
// The card's six port offsets from `basePort`: +000h, +102h..+105h, +107h.
void claimGf1Ports(PortBus& bus, Gf1& card, uint16_t basePort);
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

// Sample memory as the card holds it (1 MB; bytes above the fitted size
// stay 0). For tests and tools.
const int8_t* gf1Memory(const Gf1& card);
uint32_t gf1MemoryKb(const Gf1& card);

}  // namespace pc
