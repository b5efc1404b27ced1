// Plays a Song in real time from the timer interrupt. The routine runs 140
// times a second; an accumulator of PIT input clocks turns the song's tempo
// into player ticks. A call is either a player tick (rows, effects,
// envelopes) or an apply call that hands the changed voices to the device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "music/effect_numbers.h"
#include "music/module.h"
#include "music/voice_channels.h"
#include "host/host_types.h"
#include "sound/sound_driver.h"

constexpr uint8_t ProgressMark = 254;  // console character per uploaded sample
constexpr int MaxChannels = 32;
constexpr int MaxRows = 256;
// A tempo of `bpm` ticks every TempoClocks / (2 x bpm) input clocks (5 x the
// interval timer's clock: a tick lasts 2.5 / bpm seconds).
constexpr uint32_t TempoClocks = 5 * host::PitInputClockHz;

struct PatternCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;  // 0x0E is split: E0x..EFx become 0x24..0x33
    uint8_t parameter = 0;
};

using UnpackedPattern = std::array<std::array<PatternCell, MaxChannels>, MaxRows>;

struct ChannelState {
    uint8_t note = 0;
    uint8_t instrument = 0;
    int16_t volume = 0;
    uint8_t panning = 0;
    uint8_t effect = 0;         // this row's effect, for the later ticks
    uint8_t volumeCommand = 0;  // this row's volume-column command
    uint16_t period = 0;
    uint8_t rowNote = 0;
    uint8_t rowInstrument = 0;
    uint8_t portaUpSpeed = 0;
    uint8_t portaDownSpeed = 0;
    uint8_t tonePortaSpeed = 0;    // shared by effects 3 and 5
    uint16_t tonePortaTarget = 0;  // 0 = none
    uint32_t offsetMemory = 0;
    int8_t volumeSlide = 0;
    uint8_t volumeColumnSlide = 0;
    uint8_t extendedParameter = 0;  // E9x, ECx, EDx
};

struct PlayerState {
    uint32_t tickPeriod = 0;       // input clocks per player tick
    uint32_t tickAccumulator = 0;  // input clocks gathered towards the next tick
    uint8_t speed = 0;             // ticks per row
    uint8_t tick = 0;              // 8-bit on purpose: speed 0 makes a row of 256 ticks
    uint8_t tickInRow = 0;
    uint16_t orderPosition = 0;
    uint16_t patternNumber = 0;
    uint16_t row = 0;  // rows already started; the row playing is row - 1
    uint16_t rowCount = 0;
    uint16_t rowNote = 0;
    uint16_t rowInstrument = 0;
    uint16_t rowVolume = 0;
    uint16_t rowVolumeCommand = 0;  // 1..10 or NoEffect
    uint16_t rowVolumeParameter = 0;
    uint16_t rowEffect = 0;
    uint16_t rowParameter = 0;
    const Pattern* currentPattern = nullptr;
    int16_t nextOrder = 0;  // -1 = none
    int16_t nextRow = 0;    // -1 = none
    std::array<ChannelState, MaxChannels> channels{};
};

// Player-wide state outside PlayerState.
struct MusicPlayer {
    bool musicPlaying = false;
    Song* song = nullptr;  // the playing song
    uint8_t globalVolume = 128;
    uint32_t playerTicks = 0;  // ticks played since startMusic, for tools and tests
    std::unique_ptr<PlayerState> state;
    std::unique_ptr<UnpackedPattern> unpackedPattern;
    PlayerVoiceTable voices{};  // cleared with the device's voice table
};

extern MusicPlayer musicPlayer;

// Start-up step: not playing. Releases a player left by an earlier run, so
// tests start from a known state.
void resetMusicPlayer(MusicPlayer& player);
// The start-up steps of a program that plays a module on its own, with
// `device` (already reset) as the only device offered: the timer service,
// the sound driver and its list, the player, the module readers.
void startPlayerAlone(SoundDevice& device);

// The entry points: they play musicPlayer.
bool startMusic(Song& song);
bool stopMusic();
void playerTimerRoutine();

// Steps of a player tick, for the effects and for tests, on the player given.
void setTempo(MusicPlayer& player, uint16_t bpm);
void sequencerTick(MusicPlayer& player);
void runTickEffects(MusicPlayer& player);
void goToOrder(MusicPlayer& player);
void goToRow(MusicPlayer& player);
void processRow(MusicPlayer& player);
void unpackPattern(MusicPlayer& player);
// Decodes one cell at `position` of packed data, never past `size` bytes.
PatternCell decodePackedCell(const uint8_t* data, uint32_t size, uint32_t& position);
