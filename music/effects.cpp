/*
 * Carries out pattern effects and volume-column commands on one channel at a time. Two tables
 * indexed by effect number hold the handlers: those for the row tick mostly store parameters in
 * the channel's state or act once, and those for later ticks apply the stored values step by step.
 * Changes are made to the channel's state and passed on to the voice through the setters. A row's
 * note should be stored by startRowNote before its tone portamento is set up, because the target
 * is worked out from that stored note.
 */
#include "music/effects.h"

#include <array>

#include "music/effect_numbers.h"
#include "music/sequencer.h"
#include "music/voice_channels.h"

namespace {

// What an effect works on: the player, its state, the channel's state, and
// the channel's number for the voice setters.
struct Target {
    // These are references, so handlers taking a const Target can still change the player and
    // channel behind it.
    MusicPlayer& music;
    PlayerState& player;
    ChannelState& ch;
    uint16_t channel;
};

// The channel number is used as an index unchecked, so it must be one that player.channels has.
Target target(MusicPlayer& music, uint16_t channel) {
    PlayerState& player = *music.state;
    return {music, player, player.channels[channel], channel};
}

void sendVolume(const Target& t) { setChannelVolume(t.channel, static_cast<uint8_t>(t.ch.volume)); }

// Limits the result to 64: 60 raised by 10 gives 64. A stored volume above 64, which SetVolume
// allows, also comes down to 64 here.
void raiseVolume(const Target& t, int amount) {
    int volume = t.ch.volume + amount;
    t.ch.volume = static_cast<int16_t>(volume > 64 ? 64 : volume);
    sendVolume(t);
}

// Stops at 0: 5 lowered by 8 gives 0. There is no upper limit, so a stored 200 lowered by 10 stays
// at 190.
void lowerVolume(const Target& t, int amount) {
    t.ch.volume = static_cast<int16_t>(amount > t.ch.volume ? 0 : t.ch.volume - amount);
    sendVolume(t);
}

// The slide is signed, so both ends are limited: 3 with a slide of -5 gives 0, and 62 with +4
// gives 64.
void volumeSlideStep(const Target& t) {
    int volume = t.ch.volume + t.ch.volumeSlide;
    t.ch.volume = static_cast<int16_t>(volume < 0 ? 0 : volume > 64 ? 64 : volume);
    sendVolume(t);
}

// Moves the period towards the target without passing it. At speed 2 the step is 8, so 1000 goes
// to 1008 and then 1010 for a target of 1010. The sums are done in 32 bits so that a large step
// down can fall below zero and still compare correctly. A target of 0 means there is nothing to
// slide to.
void tonePortamentoStep(const Target& t) {
    int32_t step = 4 * t.ch.tonePortaSpeed;
    int32_t period = t.ch.period;
    int32_t target = t.ch.tonePortaTarget;
    if (target == 0 || target == period) return;
    if (period < target) {
        period = period + step > target ? target : period + step;
    } else {
        period = period - step < target ? target : period - step;
    }
    setChannelPeriod(t.music, t.channel, static_cast<uint16_t>(period));
    t.ch.period = static_cast<uint16_t>(period);
}

// The high digit slides up and the low digit down: 40h gives +4, 03h gives -3. With both digits
// set, or neither, the slide is 0; no earlier slide is remembered.
void setVolumeSlide(const Target& t, uint8_t parameter) {
    uint8_t up = parameter >> 4;
    uint8_t down = parameter & 0x0F;
    t.ch.volumeSlide = 0;
    if (up != 0 && down != 0) return;
    if (up != 0) t.ch.volumeSlide = static_cast<int8_t>(up);
    if (down != 0) t.ch.volumeSlide = static_cast<int8_t>(-down);
}

// A zero parameter keeps the earlier speed, and a row without a note keeps the earlier target, so
// a slide can run on over several rows.
void setTonePortamento(const Target& t, uint8_t parameter) {
    if (parameter != 0) t.ch.tonePortaSpeed = parameter;
    if (t.player.rowNote != 0) {
        t.ch.tonePortaTarget = static_cast<uint16_t>(channelNotePeriod(t.music, t.channel, t.ch.note));
    }
}

// The row fields belong to the player and are shared by its channels, so this channel's own cell
// is put back before startRowNote reads them.
void delayedNote(const Target& t) {
    PlayerState& state = t.player;
    state.rowNote = t.ch.rowNote;
    state.rowInstrument = t.ch.rowInstrument;
    state.rowEffect = t.ch.effect;
    state.rowVolumeCommand = t.ch.volumeCommand;
    startRowNote(t.music, t.channel);
}

using RowTickHandler = void (*)(const Target& t, uint8_t parameter);
using LaterTickHandler = void (*)(const Target& t);

void retriggerLater(const Target& t) {
    // The zero test must come first, since it guards the remainder. With a parameter of 3 the
    // voice goes back to offset 0 on ticks 3, 6 and so on; its volume and period are left alone.
    if (t.ch.extendedParameter != 0 && t.player.tickInRow % t.ch.extendedParameter == 0) {
        setChannelOffset(t.channel, 0);
    }
}

// Row-tick handlers, indexed by effect number.
constexpr std::array<RowTickHandler, EffectCount> RowTickHandlers = [] {
    // Effects without a handler stay null, which effectRowTick checks before calling.
    std::array<RowTickHandler, EffectCount> table{};
    table[PortaUp] = [](const Target& t, uint8_t p) {
        if (p != 0) t.ch.portaUpSpeed = p;
    };
    table[PortaDown] = [](const Target& t, uint8_t p) {
        if (p != 0) t.ch.portaDownSpeed = p;
    };
    table[TonePorta] = [](const Target& t, uint8_t p) { setTonePortamento(t, p); };
    table[TonePortaVolumeSlide] = [](const Target& t, uint8_t p) {
        // The parameter belongs to the volume slide, so the portamento gets 0: it keeps its speed
        // but still takes a new note as target.
        setTonePortamento(t, 0);
        setVolumeSlide(t, p);
    };
    table[VibratoVolumeSlide] = [](const Target& t, uint8_t p) { setVolumeSlide(t, p); };
    table[SetPanning] = [](const Target& t, uint8_t p) { setChannelPanning(t.channel, p); };
    table[SampleOffset] = [](const Target& t, uint8_t p) {
        // The parameter counts blocks of 256, so 12h gives offset 4608. Zero reuses the last one,
        // and a row without a note only updates the memory.
        if (p != 0) t.ch.offsetMemory = p;
        if (t.player.rowNote != 0) setChannelOffset(t.channel, 256 * t.ch.offsetMemory);
    };
    table[VolumeSlide] = [](const Target& t, uint8_t p) { setVolumeSlide(t, p); };
    table[PositionJump] = [](const Target& t, uint8_t p) {
        PlayerState& state = t.player;
        int32_t last = int32_t{t.music.song->songLength} - 1;
        // A jump past the end goes to the last order instead.
        state.nextOrder = static_cast<int16_t>(p > last ? last : p);
        state.nextRow = 0;
    };
    table[SetVolume] = [](const Target& t, uint8_t p) {
        t.ch.volume = p;  // kept even above 64; the voice is limited
        setChannelVolume(t.channel, p);
    };
    table[PatternBreak] = [](const Target& t, uint8_t p) {
        PlayerState& state = t.player;
        // The two hex digits are read as decimal: 25h means row 25, not 37.
        state.nextRow = static_cast<int16_t>(10 * (p >> 4) + (p & 0x0F));
        // -1 means no order has been chosen yet. A jump handled earlier keeps its order and gets
        // this row; a jump handled later sets the row back to 0.
        if (state.nextOrder == -1) state.nextOrder = static_cast<int16_t>(state.orderPosition + 1);
    };
    table[SpeedTempo] = [](const Target& t, uint8_t p) {
        // 06h sets speed 6, while values from 20h up are tempos, such as 7Dh for 125.
        if (p < 0x20) {
            t.player.speed = p;
        } else {
            setTempo(t.music, p);
        }
    };
    table[Retrigger] = [](const Target& t, uint8_t p) {
        t.ch.extendedParameter = p;
        // Tick 0 passes the test for every nonzero parameter.
        retriggerLater(t);
    };
    table[FineVolumeUp] = [](const Target& t, uint8_t p) { raiseVolume(t, p); };
    table[FineVolumeDown] = [](const Target& t, uint8_t p) { lowerVolume(t, p); };
    table[NoteCut] = [](const Target& t, uint8_t p) { t.ch.extendedParameter = p; };
    table[NoteDelay] = [](const Target& t, uint8_t p) {
        // At speed 6 a zero parameter is stored as 7.
        t.ch.extendedParameter = p != 0 ? p : static_cast<uint8_t>(t.player.speed + 1);
    };
    return table;
}();

// Later-tick handlers, indexed by effect number.
constexpr std::array<LaterTickHandler, EffectCount> LaterTickHandlers = [] {
    std::array<LaterTickHandler, EffectCount> table{};
    table[PortaUp] = [](const Target& t) {
        // Up subtracts, because a shorter period is a higher pitch; speed 3 takes off 12 per tick.
        t.ch.period = static_cast<uint16_t>(t.ch.period - 4 * t.ch.portaUpSpeed);
        setChannelPeriod(t.music, t.channel, t.ch.period);
    };
    table[PortaDown] = [](const Target& t) {
        t.ch.period = static_cast<uint16_t>(t.ch.period + 4 * t.ch.portaDownSpeed);
        setChannelPeriod(t.music, t.channel, t.ch.period);
    };
    table[TonePorta] = tonePortamentoStep;
    table[TonePortaVolumeSlide] = [](const Target& t) {
        tonePortamentoStep(t);
        volumeSlideStep(t);
    };
    table[VibratoVolumeSlide] = volumeSlideStep;
    table[VolumeSlide] = volumeSlideStep;
    table[Retrigger] = retriggerLater;
    table[NoteCut] = [](const Target& t) {
        // Only the voice is silenced. The stored volume stays, so a later raise by 2 from 40 gives
        // 42.
        if (t.player.tickInRow == t.ch.extendedParameter) setChannelVolume(t.channel, 0);
    };
    table[NoteDelay] = [](const Target& t) {
        if (t.player.tickInRow == t.ch.extendedParameter) delayedNote(t);
    };
    return table;
}();

}  // namespace

void triggerNote(MusicPlayer& player, uint16_t channel) {
    const Target t = target(player, channel);
    playChannelNote(player, t.channel, t.ch.instrument, t.ch.note);
    // Read back only after the note is played, so that later slides start from the new note's
    // period.
    t.ch.period = static_cast<uint16_t>(getChannelPeriod(t.channel));
}

void startRowNote(MusicPlayer& player, uint16_t channel) {
    const Target t = target(player, channel);
    PlayerState& state = t.player;
    // Instrument 0 means the cell names none, and the channel keeps its last one.
    if (state.rowInstrument != 0) t.ch.instrument = static_cast<uint8_t>(state.rowInstrument);
    t.ch.note = static_cast<uint8_t>(state.rowNote);
    // Tested before the portamento check, so a key-off also takes effect on a portamento row.
    if (t.ch.note == KeyOffNote) {
        keyOffChannel(player, t.channel);
        return;
    }
    // Under a tone portamento the note becomes its target instead; under
    // the volume column's portamento it is neither started nor a target.
    if (state.rowEffect == TonePorta || state.rowEffect == TonePortaVolumeSlide ||
        state.rowVolumeCommand == ColumnTonePorta) {
        return;
    }
    triggerNote(player, channel);
}

// Fine steps and panning act at once; the slides only store their amount, in one field shared by
// both directions, for volumeColumnLaterTick.
void volumeColumnRowTick(MusicPlayer& player, uint16_t channel, uint8_t command, uint8_t parameter) {
    const Target t = target(player, channel);
    switch (command) {
    case ColumnSlideDown:
    case ColumnSlideUp: t.ch.volumeColumnSlide = parameter; break;
    case ColumnFineDown: lowerVolume(t, parameter); break;
    case ColumnFineUp: raiseVolume(t, parameter); break;
    case ColumnSetPanning:
        // Spreads 0..15 over the full 0..255: 8 becomes 136 and 15 becomes 255.
        t.ch.panning = static_cast<uint8_t>(17 * parameter);
        setChannelPanning(t.channel, t.ch.panning);
        break;
    default: break;
    }
}

// The stored amount carries no direction, so the caller passes the row's command again on each
// later tick.
void volumeColumnLaterTick(MusicPlayer& player, uint16_t channel, uint8_t command) {
    const Target t = target(player, channel);
    if (command == ColumnSlideDown) {
        lowerVolume(t, t.ch.volumeColumnSlide);
    } else if (command == ColumnSlideUp) {
        raiseVolume(t, t.ch.volumeColumnSlide);
    }
}

void effectRowTick(MusicPlayer& player, uint16_t channel, uint8_t effect, uint8_t parameter) {
    // The range test also stops NoEffect, whose 255 lies beyond the table.
    if (effect < EffectCount && RowTickHandlers[effect] != nullptr)
        RowTickHandlers[effect](target(player, channel), parameter);
}

// Effects that finish on the row tick, such as SetPanning, have a null entry here and do nothing.
void effectLaterTick(MusicPlayer& player, uint16_t channel, uint8_t effect) {
    if (effect < EffectCount && LaterTickHandlers[effect] != nullptr)
        LaterTickHandlers[effect](target(player, channel));
}
