// Shapes each sounding note over time with its instrument: the fade-out after
// key-off and the volume and panning envelopes. Runs once per player tick,
// right after the sequencer; only updates voice fields and raises flags.
#pragma once

#include <cstdint>

#include "music/module.h"

// One tick of an envelope whose position is `point` and `tick`; the sustain
// point holds only while `sustainApplies`. Returns false, changing nothing,
// for an envelope without points.
bool stepEnvelope(const Envelope& envelope, bool sustainApplies, uint8_t& point, uint8_t& tick, uint8_t& value);
struct MusicPlayer;
void processInstruments(MusicPlayer& player);
