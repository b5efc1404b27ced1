// The player's side of the voice channel table: setters that store a value
// and raise a change flag, note start from instrument and note number, the
// linear period model, and the pass that turns stored values into what the
// device sends (frequency in Hz, final volume, final panning).
#pragma once

#include <array>
#include <cstdint>

#include "music/module.h"
#include "sound/sound_driver.h"

// The player's own state of a voice, beside the device's VoiceChannel of the
// same number: the note's sample and instrument, the key release, the
// fade-out and the positions of the two envelopes.
struct PlayerVoice {
    Sample* sample = nullptr;
    Instrument* instrument = nullptr;
    bool keyReleased = false;
    uint16_t fadeVolume = 0;           // 0..32768, 32768 = full
    uint8_t volumeEnvelopeValue = 0;   // 0..64
    uint8_t volumeEnvelopePoint = 0;   // point where the current segment starts
    uint8_t volumeEnvelopeTick = 0;    // ticks spent in the current segment
    uint8_t panningEnvelopeValue = 0;  // 0..64, 32 = centre
    uint8_t panningEnvelopePoint = 0;
    uint8_t panningEnvelopeTick = 0;
};
using PlayerVoiceTable = std::array<PlayerVoice, VoiceTableSize>;

// Hz of the 768 periods of one octave: T[i] = round(8363 x 2^(6 - (i + 64) / 768)).
extern const std::array<uint32_t, 768> LinearFrequencyTable;

struct MusicPlayer;

// The setters of the device's voice table alone, and those that also keep
// the player's side of the voice in `player`.
uint32_t getChannelPeriod(uint16_t channel);
void setChannelPeriod(const MusicPlayer& player, uint16_t channel, uint16_t period);
bool setChannelVolume(uint16_t channel, uint8_t volume);
void setChannelPanning(uint16_t channel, uint8_t panning);
void resetChannelEnvelopes(MusicPlayer& player, uint16_t channel);
void keyOffChannel(MusicPlayer& player, uint16_t channel);
void setChannelOffset(uint32_t channel, uint32_t offset);
bool playChannelNote(MusicPlayer& player, uint16_t channel, uint16_t instrumentNumber, uint16_t note);
uint32_t channelNotePeriod(const MusicPlayer& player, uint32_t channel, uint32_t note);
uint32_t notePeriod(const Sample* sample, uint32_t note);
uint32_t periodToFrequency(uint32_t channel, uint32_t period);
void applyChannelChanges(const MusicPlayer& player);

// The values applyChannelChanges sends, computed without touching the voice.
uint32_t frequencyOfPeriod(uint32_t period);
uint8_t finalVolumeOf(const VoiceChannel& voice, const PlayerVoice& own, uint8_t globalVolume);
uint8_t finalPanningOf(const VoiceChannel& voice, const PlayerVoice& own);
