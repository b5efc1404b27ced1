/*
 * Turns timer calls into song rows. startMusic builds a fresh PlayerState, uploads the samples and
 * hands playerTimerRoutine to startSound; from then on a timer call gathers input clocks and
 * either runs one sequencerTick or applies the channel changes. A row tick resolves pending order
 * and row jumps, then processRow plays one row of the unpacked pattern; the ticks between rows run
 * the effects it stored per channel. Jumps travel through nextOrder and nextRow. The Song is only
 * pointed to, so it must outlive the playing.
 */
#include "music/sequencer.h"

#include "host/host.h"
#include "music/effects.h"
#include "music/instruments.h"
#include "music/module_loader.h"
#include "music/voice_channels.h"
#include "sound/sound_driver.h"

// playerTimerRoutine takes no arguments, so it finds its player in this global; the tick steps are
// given theirs and can run on another one.
MusicPlayer musicPlayer;

namespace {

// The song's channels the player runs: at most MaxChannels.
uint32_t songChannels(const Song& song) { return song.numChannels < MaxChannels ? song.numChannels : MaxChannels; }

}  // namespace

void resetMusicPlayer(MusicPlayer& player) { player = MusicPlayer{}; }

void startPlayerAlone(SoundDevice& device) {
    resetTimerService(timerService);
    resetSoundDriver(soundDriver);
    addSoundDevice(soundDriver, device);
    resetMusicPlayer(musicPlayer);
    registerModuleLoaders();
}

// Bit 7 of the first byte tells two forms apart: set, the low five bits name the fields that
// follow; clear, the byte is the note itself and four more follow. The bytes 83h 31h 01h give note
// 49 and instrument 1, the rest 0. Fields cut off by the end of the data also read as 0.
PatternCell decodePackedCell(const uint8_t* data, uint32_t size, uint32_t& position) {
    PatternCell cell;
    auto next = [&]() -> uint8_t { return position < size ? data[position++] : 0; };
    if (position >= size) return cell;
    uint8_t first = data[position++];
    if (first & 0x80) {
        if (first & 0x01) cell.note = next();
        if (first & 0x02) cell.instrument = next();
        if (first & 0x04) cell.volume = next();
        if (first & 0x08) cell.effect = next();
        if (first & 0x10) cell.parameter = next();
    } else {
        cell.note = first;
        cell.instrument = next();
        cell.volume = next();
        cell.effect = next();
        cell.parameter = next();
    }
    // Effect 0Eh keeps its sub-command in the parameter's high half: parameter 93h becomes effect
    // 2Dh with parameter 3.
    if (cell.effect == ExtendedEffect) {
        cell.effect = static_cast<uint8_t>(ExtendedBase + (cell.parameter >> 4));
        cell.parameter &= 0x0F;
    }
    return cell;
}

// Cells lie row after row with no row marks, so the stream has to be decoded from its start and
// with the channel count it was packed for. Without a pattern, size is 0 and the rows are filled
// with empty cells.
void unpackPattern(MusicPlayer& player) {
    PlayerState& state = *player.state;
    UnpackedPattern& grid = *player.unpackedPattern;
    const Pattern* pattern = state.currentPattern;
    const uint8_t* data = pattern ? pattern->packedData.data() : nullptr;
    uint32_t size = pattern ? static_cast<uint32_t>(pattern->packedData.size()) : 0;
    if (pattern && pattern->packedSize < size) size = pattern->packedSize;
    const uint32_t channels = songChannels(*player.song);
    uint32_t rows = state.rowCount < MaxRows ? state.rowCount : MaxRows;
    uint32_t position = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t channel = 0; channel < channels; ++channel) {
            grid[row][channel] = decodePackedCell(data, size, position);
        }
    }
}

void goToOrder(MusicPlayer& player) {
    PlayerState& state = *player.state;
    const Song& song = *player.song;
    // In 32 bits a songLength of 0 gives -1 here, so any order from 0 up wraps.
    if (state.nextOrder > int32_t{song.songLength} - 1) {
        state.orderPosition = song.restartPosition;  // the song wraps
    } else {
        state.orderPosition = static_cast<uint16_t>(state.nextOrder);
    }
    if (state.orderPosition >= song.orderTable.size()) state.orderPosition = 0;
    state.patternNumber = song.orderTable[state.orderPosition];
    state.currentPattern = song.patterns[state.patternNumber].get();
    state.rowCount = state.currentPattern ? state.currentPattern->rowCount : 64;
    unpackPattern(player);
    state.nextOrder = -1;
}

void goToRow(MusicPlayer& player) {
    PlayerState& state = *player.state;
    state.row = state.nextRow >= 0 && state.nextRow < state.rowCount ? static_cast<uint16_t>(state.nextRow) : 0;
    state.nextRow = -1;
}

void processRow(MusicPlayer& player) {
    PlayerState& state = *player.state;
    const UnpackedPattern& grid = *player.unpackedPattern;
    const uint32_t channels = songChannels(*player.song);
    // row counts the rows started, so the first row has row 1 and index 0. The modulo keeps the
    // index inside the grid even for row 0, which gives 255.
    uint32_t rowIndex = (state.row - 1u) % MaxRows;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint16_t channel = static_cast<uint16_t>(c);
        const PatternCell& cell = grid[rowIndex][c];
        ChannelState& ch = state.channels[c];
        const PlayerVoice& own = player.voices[c];

        state.rowNote = cell.note;
        state.rowInstrument = cell.instrument;
        state.rowVolume = cell.volume;
        state.rowEffect = cell.effect;
        state.rowParameter = cell.parameter;
        ch.rowNote = cell.note;
        ch.rowInstrument = cell.instrument;
        // Effect number 0 is a real effect once it has a parameter; NoEffect keeps a cell without
        // one apart from it.
        if (state.rowEffect == 0 && state.rowParameter == 0) state.rowEffect = NoEffect;

        state.rowVolumeCommand = NoEffect;
        // 60h..FFh are commands: A3h gives command 5 with parameter 3. Clearing rowVolume lets the
        // sample's default volume apply below.
        if (state.rowVolume >= 0x60) {
            state.rowVolumeCommand = static_cast<uint16_t>((state.rowVolume >> 4) - 5);
            state.rowVolumeParameter = state.rowVolume & 0x0F;
            state.rowVolume = 0;
        } else if (state.rowVolume > 0x50 || state.rowVolume < 0x10) {
            // 51h..5Fh and the unused 01h..0Fh set nothing (01h..0Fh would
            // otherwise give a negative volume).
            state.rowVolume = 0;
        }

        // Runs before the volume and panning steps: own refers to the live voice, so a sample set
        // here supplies the defaults read below.
        if (state.rowNote != 0 && state.rowEffect != NoteDelay) startRowNote(player, channel);

        if (state.rowVolume != 0) {
            ch.volume = static_cast<int16_t>(state.rowVolume - 16);
        } else if (state.rowInstrument != 0 && own.sample != nullptr) {
            ch.volume = own.sample->volume;
        }
        setChannelVolume(static_cast<uint16_t>(c), static_cast<uint8_t>(ch.volume));

        if (state.rowInstrument != 0) {
            if (own.sample != nullptr) ch.panning = own.sample->panning;
            setChannelPanning(static_cast<uint16_t>(c), ch.panning);
            resetChannelEnvelopes(player, static_cast<uint16_t>(c));
        }

        volumeColumnRowTick(player, channel, static_cast<uint8_t>(state.rowVolumeCommand),
                            static_cast<uint8_t>(state.rowVolumeParameter));
        effectRowTick(player, channel, static_cast<uint8_t>(state.rowEffect), static_cast<uint8_t>(state.rowParameter));

        // Kept per channel for runTickEffects, because the next channel overwrites the row fields
        // of state.
        ch.effect = static_cast<uint8_t>(state.rowEffect);
        ch.volumeCommand = static_cast<uint8_t>(state.rowVolumeCommand);
    }
}

void runTickEffects(MusicPlayer& player) {
    PlayerState& state = *player.state;
    const uint32_t channels = songChannels(*player.song);
    state.tickInRow = static_cast<uint8_t>(state.tickInRow + 1);
    for (uint32_t c = 0; c < channels; ++c) {
        volumeColumnLaterTick(player, static_cast<uint16_t>(c), state.channels[c].volumeCommand);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        effectLaterTick(player, static_cast<uint16_t>(c), state.channels[c].effect);
    }
}

void sequencerTick(MusicPlayer& player) {
    PlayerState& state = *player.state;
    state.tick = static_cast<uint8_t>(state.tick + 1);
    // At speed 6, five effect ticks follow each row tick.
    if (state.tick != state.speed) {
        runTickEffects(player);
        return;
    }
    state.tick = 0;
    state.tickInRow = 0;
    // A pending jump wins over the natural end of the pattern. The order is resolved before the
    // row because goToRow checks nextRow against the new pattern's rowCount.
    if (state.nextOrder != -1) {
        goToOrder(player);
    } else if (state.row >= state.rowCount) {
        state.nextRow = 0;
        state.nextOrder = static_cast<int16_t>(state.orderPosition + 1);
        goToOrder(player);
    }
    if (state.nextRow != -1) goToRow(player);
    state.row = static_cast<uint16_t>(state.row + 1);
    processRow(player);
}

void setTempo(MusicPlayer& player, uint16_t bpm) {
    if (bpm == 0 || !player.state) return;
    // At 125 this is TempoClocks / 250, a tick of 20 ms. A bpm of 0 has returned above, as it
    // would divide by zero.
    player.state->tickPeriod = TempoClocks / (2u * bpm);
}

void playerTimerRoutine() {
    MusicPlayer& player = musicPlayer;
    if (!player.state) return;
    PlayerState& state = *player.state;
    state.tickAccumulator += soundDriver.tickCallPeriod;
    if (state.tickAccumulator < state.tickPeriod) {
        applyChannelChanges(player);
        return;
    }
    // Subtracting one period instead of clearing keeps the remainder, so the tempo holds on
    // average. At 140 calls and 50 ticks a second, a tick comes every 2 or 3 calls.
    state.tickAccumulator -= state.tickPeriod;
    ++player.playerTicks;
    sequencerTick(player);
    processInstruments(player);
}

bool startMusic(Song& song) {
    MusicPlayer& music = musicPlayer;
    if (music.musicPlaying) return false;
    music.state = std::make_unique<PlayerState>();
    music.song = &song;
    auto fail = [&]() {
        music.state.reset();
        music.song = nullptr;
        return false;
    };
    if (!allocateChannels()) return fail();
    music.voices.fill(PlayerVoice{});
    setTempo(music, song.initialTempo);
    PlayerState& state = *music.state;
    state.speed = song.initialSpeed;
    // Speed 6 starts tick at 5, and the first sequencerTick reaches 6. nextOrder and nextRow are 0
    // in a new PlayerState, so that tick also loads order 0 and row 0.
    state.tick = static_cast<uint8_t>(state.speed - 1);  // the first tick is a row tick
    if (song.numChannels > MaxChannels) return fail();
    setChannelCount(song.numChannels);
    for (uint32_t number = 1; number <= song.numInstruments && number <= MaxInstruments; ++number) {
        Instrument* instrument = song.instruments[number].get();
        if (instrument == nullptr) continue;
        for (uint32_t s = 0; s < instrument->sampleCount && s < MaxInstrumentSamples; ++s) {
            Sample* sample = instrument->samples[s].get();
            if (sample == nullptr || sample->length == 0) continue;
            host::consoleWriteChar(ProgressMark);
            uploadSample(*sample);
        }
    }
    // The grid must exist before startSound, since the timer routine may run from then on.
    music.unpackedPattern = std::make_unique<UnpackedPattern>();
    music.globalVolume = 128;
    music.playerTicks = 0;
    music.musicPlaying = startSound(playerTimerRoutine);
    if (!music.musicPlaying) {
        music.unpackedPattern.reset();
        return fail();
    }
    return true;
}

bool stopMusic() {
    MusicPlayer& music = musicPlayer;
    if (!music.musicPlaying) return false;
    // Sound stops first, because playerTimerRoutine uses the state and grid released below.
    bool stopped = stopSound();
    music.musicPlaying = false;
    music.unpackedPattern.reset();
    music.state.reset();
    return stopped;
}
