// The GF1 synthesiser of the sound card, as the virtual PC's device model.
// The machine owns one when a card is fitted, claims its ports at the base
// port, and pulls its output: before every card port access and at every
// timer interrupt it renders the card up to the current machine time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

struct Gf1;

// Creates a card with `memoryKb` of sample memory (256, 512, 768 or 1024).
Gf1* createGf1(uint32_t memoryKb);
void destroyGf1(Gf1* card);
void resetGf1(Gf1& card);
// The card's six port offsets from `basePort` (and the ones it decodes).
void claimGf1Ports(PortBus& bus, Gf1& card, uint16_t basePort);
// The output rate in force, set by the number of active voices.
uint32_t gf1MixRateHz(const Gf1& card);
// Synthesises `frames` stereo frames (left, right interleaved, signed 16 bit)
// at the current mix rate and advances the voices by as much.
void renderGf1(Gf1& card, int16_t* stereo, size_t frames);

}  // namespace pc
