// The player's side of the voice channel table: setters that store a value
// and raise a change flag, note start from instrument and note number, the
// linear period model, and the pass that turns stored values into what the
// device sends (frequency in Hz, final volume, final panning).
#pragma once

#include <array>
#include <cstdint>

#include "music/module.h"
#include "sound/sound_driver.h"

// Hz of the 768 periods of one octave: T[i] = round(8363 x 2^(6 - (i + 64) / 768)).
extern const std::array<uint32_t, 768> LinearFrequencyTable;

uint32_t getChannelPeriod(uint16_t channel);
void setChannelPeriod(uint16_t channel, uint16_t period);
bool setChannelVolume(uint16_t channel, uint8_t volume);
void setChannelPanning(uint16_t channel, uint8_t panning);
void resetChannelEnvelopes(uint16_t channel);
void keyOffChannel(uint16_t channel);
void setChannelOffset(uint32_t channel, uint32_t offset);
bool playChannelNote(uint16_t channel, uint16_t instrumentNumber, uint16_t note);
uint32_t channelNotePeriod(uint32_t channel, uint32_t note);
uint32_t notePeriod(const Sample* sample, uint32_t note);
uint32_t periodToFrequency(uint32_t channel, uint32_t period);
void applyChannelChanges();

// The values applyChannelChanges sends, computed without touching the voice.
uint32_t frequencyOfPeriod(uint32_t period);
uint8_t finalVolumeOf(const VoiceChannel& voice, uint8_t globalVolume);
uint8_t finalPanningOf(const VoiceChannel& voice);
