// What a row's note, volume-column byte and effect command do to a channel,
// on the row tick and on the later ticks of the row. Each call names the
// player and the channel it works on; the sound is reached only through the
// voice channel setters.
#pragma once

#include <cstdint>

// The note-on step of a row (also run by a delayed note).
struct MusicPlayer;

void startRowNote(MusicPlayer& player, uint16_t channel);
void triggerNote(MusicPlayer& player, uint16_t channel);

void volumeColumnRowTick(MusicPlayer& player, uint16_t channel, uint8_t command, uint8_t parameter);
void effectRowTick(MusicPlayer& player, uint16_t channel, uint8_t effect, uint8_t parameter);
void volumeColumnLaterTick(MusicPlayer& player, uint16_t channel, uint8_t command);
void effectLaterTick(MusicPlayer& player, uint16_t channel, uint8_t effect);
