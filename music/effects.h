// What a row's note, volume-column byte and effect command do to a channel,
// on the row tick and on the later ticks of the row. Every handler works on
// the channel named by the player's currentChannel and reaches the sound only
// through the voice channel setters.
#pragma once

#include <cstdint>

// The note-on step of a row (also run by a delayed note).
void startRowNote();
void triggerNote();

void volumeColumnRowTick(uint8_t command, uint8_t parameter);
void effectRowTick(uint8_t effect, uint8_t parameter);
void volumeColumnLaterTick(uint8_t command);
void effectLaterTick(uint8_t effect);
