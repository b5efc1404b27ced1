#include "music/effects.h"

#include <array>

#include "music/sequencer.h"
#include "music/voice_channels.h"

namespace {

PlayerState& player() { return *musicPlayer.state; }
ChannelState& channel() { return player().channels[player().currentChannel]; }
uint16_t current() { return player().currentChannel; }

void sendVolume(ChannelState& ch) { setChannelVolume(current(), static_cast<uint8_t>(ch.volume)); }

void raiseVolume(ChannelState& ch, int amount)
{
    int volume = ch.volume + amount;
    ch.volume = static_cast<int16_t>(volume > 64 ? 64 : volume);
    sendVolume(ch);
}

void lowerVolume(ChannelState& ch, int amount)
{
    ch.volume = static_cast<int16_t>(amount > ch.volume ? 0 : ch.volume - amount);
    sendVolume(ch);
}

void volumeSlideStep(ChannelState& ch)
{
    int volume = ch.volume + ch.volumeSlide;
    ch.volume = static_cast<int16_t>(volume < 0 ? 0 : volume > 64 ? 64 : volume);
    sendVolume(ch);
}

void tonePortamentoStep(ChannelState& ch)
{
    int32_t step = 4 * ch.tonePortaSpeed;
    int32_t period = ch.period;
    int32_t target = ch.tonePortaTarget;
    if (target == 0 || target == period) return;
    if (period < target) {
        period = period + step > target ? target : period + step;
    } else {
        period = period - step < target ? target : period - step;
    }
    setChannelPeriod(current(), static_cast<uint16_t>(period));
    ch.period = static_cast<uint16_t>(period);
}

void setVolumeSlide(ChannelState& ch, uint8_t parameter)
{
    uint8_t up = parameter >> 4;
    uint8_t down = parameter & 0x0F;
    ch.volumeSlide = 0;
    if (up != 0 && down != 0) return;
    if (up != 0) ch.volumeSlide = static_cast<int8_t>(up);
    if (down != 0) ch.volumeSlide = static_cast<int8_t>(-down);
}

void setTonePortamento(ChannelState& ch, uint8_t parameter)
{
    if (parameter != 0) ch.tonePortaSpeed = parameter;
    if (player().rowNote != 0) {
        ch.tonePortaTarget = static_cast<uint16_t>(channelNotePeriod(current(), ch.note));
    }
}

void delayedNote(ChannelState& ch)
{
    PlayerState& state = player();
    state.rowNote = ch.rowNote;
    state.rowInstrument = ch.rowInstrument;
    state.rowEffect = ch.effect;
    state.rowVolumeCommand = ch.volumeCommand;
    startRowNote();
}

// Effect numbers after unpacking: 0x00..0x21 the XM effects 0..X, 0x24 + x
// the extended command Ex.
constexpr uint8_t PortaUp = 0x01, PortaDown = 0x02, TonePorta = 0x03, TonePortaVolumeSlide = 0x05,
                  VibratoVolumeSlide = 0x06, SetPanning = 0x08, SampleOffset = 0x09, VolumeSlide = 0x0A,
                  PositionJump = 0x0B, SetVolume = 0x0C, PatternBreak = 0x0D, SpeedTempo = 0x0F,
                  Retrigger = 0x2D, FineVolumeUp = 0x2E, FineVolumeDown = 0x2F, NoteCut = 0x30,
                  NoteDelay = 0x31;
constexpr int EffectCount = 0x34;

using RowTickHandler = void (*)(ChannelState& ch, uint8_t parameter);
using LaterTickHandler = void (*)(ChannelState& ch);

void retriggerLater(ChannelState& ch)
{
    if (ch.extendedParameter != 0 && player().tickInRow % ch.extendedParameter == 0) {
        setChannelOffset(current(), 0);
    }
}

// Row-tick handlers, indexed by effect number.
constexpr std::array<RowTickHandler, EffectCount> RowTickHandlers = [] {
    std::array<RowTickHandler, EffectCount> table{};
    table[PortaUp] = [](ChannelState& ch, uint8_t p) {
        if (p != 0) ch.portaUpSpeed = p;
    };
    table[PortaDown] = [](ChannelState& ch, uint8_t p) {
        if (p != 0) ch.portaDownSpeed = p;
    };
    table[TonePorta] = [](ChannelState& ch, uint8_t p) { setTonePortamento(ch, p); };
    table[TonePortaVolumeSlide] = [](ChannelState& ch, uint8_t p) {
        setTonePortamento(ch, 0);
        setVolumeSlide(ch, p);
    };
    table[VibratoVolumeSlide] = [](ChannelState& ch, uint8_t p) { setVolumeSlide(ch, p); };
    table[SetPanning] = [](ChannelState&, uint8_t p) { setChannelPanning(current(), p); };
    table[SampleOffset] = [](ChannelState& ch, uint8_t p) {
        if (p != 0) ch.offsetMemory = p;
        if (player().rowNote != 0) setChannelOffset(current(), 256 * ch.offsetMemory);
    };
    table[VolumeSlide] = [](ChannelState& ch, uint8_t p) { setVolumeSlide(ch, p); };
    table[PositionJump] = [](ChannelState&, uint8_t p) {
        PlayerState& state = player();
        int32_t last = int32_t{musicPlayer.song->songLength} - 1;
        state.nextOrder = static_cast<int16_t>(p > last ? last : p);
        state.nextRow = 0;
    };
    table[SetVolume] = [](ChannelState& ch, uint8_t p) {
        ch.volume = p;  // kept even above 64; the voice is limited
        setChannelVolume(current(), p);
    };
    table[PatternBreak] = [](ChannelState&, uint8_t p) {
        PlayerState& state = player();
        state.nextRow = static_cast<int16_t>(10 * (p >> 4) + (p & 0x0F));
        if (state.nextOrder == -1) state.nextOrder = static_cast<int16_t>(state.orderPosition + 1);
    };
    table[SpeedTempo] = [](ChannelState&, uint8_t p) {
        if (p < 0x20) {
            player().speed = p;
        } else {
            setTempo(p);
        }
    };
    table[Retrigger] = [](ChannelState& ch, uint8_t p) {
        ch.extendedParameter = p;
        retriggerLater(ch);
    };
    table[FineVolumeUp] = [](ChannelState& ch, uint8_t p) { raiseVolume(ch, p); };
    table[FineVolumeDown] = [](ChannelState& ch, uint8_t p) { lowerVolume(ch, p); };
    table[NoteCut] = [](ChannelState& ch, uint8_t p) { ch.extendedParameter = p; };
    table[NoteDelay] = [](ChannelState& ch, uint8_t p) {
        ch.extendedParameter = p != 0 ? p : static_cast<uint8_t>(player().speed + 1);
    };
    return table;
}();

// Later-tick handlers, indexed by effect number.
constexpr std::array<LaterTickHandler, EffectCount> LaterTickHandlers = [] {
    std::array<LaterTickHandler, EffectCount> table{};
    table[PortaUp] = [](ChannelState& ch) {
        ch.period = static_cast<uint16_t>(ch.period - 4 * ch.portaUpSpeed);
        setChannelPeriod(current(), ch.period);
    };
    table[PortaDown] = [](ChannelState& ch) {
        ch.period = static_cast<uint16_t>(ch.period + 4 * ch.portaDownSpeed);
        setChannelPeriod(current(), ch.period);
    };
    table[TonePorta] = tonePortamentoStep;
    table[TonePortaVolumeSlide] = [](ChannelState& ch) {
        tonePortamentoStep(ch);
        volumeSlideStep(ch);
    };
    table[VibratoVolumeSlide] = volumeSlideStep;
    table[VolumeSlide] = volumeSlideStep;
    table[Retrigger] = retriggerLater;
    table[NoteCut] = [](ChannelState& ch) {
        if (player().tickInRow == ch.extendedParameter) setChannelVolume(current(), 0);
    };
    table[NoteDelay] = [](ChannelState& ch) {
        if (player().tickInRow == ch.extendedParameter) delayedNote(ch);
    };
    return table;
}();

// Volume-column commands 1..10 (volume bytes 6xh..Fxh).
constexpr uint8_t ColumnSlideDown = 1, ColumnSlideUp = 2, ColumnFineDown = 3, ColumnFineUp = 4,
                  ColumnSetPanning = 7, ColumnTonePorta = 10;

}  // namespace

void triggerNote()
{
    ChannelState& ch = channel();
    playChannelNote(current(), ch.instrument, ch.note);
    ch.period = static_cast<uint16_t>(getChannelPeriod(current()));
}

void startRowNote()
{
    PlayerState& state = player();
    ChannelState& ch = channel();
    if (state.rowInstrument != 0) ch.instrument = static_cast<uint8_t>(state.rowInstrument);
    ch.note = static_cast<uint8_t>(state.rowNote);
    if (ch.note == 97) {
        keyOffChannel(current());
        return;
    }
    // Under a tone portamento the note becomes its target instead; under
    // the volume column's portamento it is neither started nor a target.
    if (state.rowEffect == TonePorta || state.rowEffect == TonePortaVolumeSlide ||
        state.rowVolumeCommand == ColumnTonePorta) {
        return;
    }
    triggerNote();
}

void volumeColumnRowTick(uint8_t command, uint8_t parameter)
{
    ChannelState& ch = channel();
    switch (command) {
    case ColumnSlideDown:
    case ColumnSlideUp: ch.volumeColumnSlide = parameter; break;
    case ColumnFineDown: lowerVolume(ch, parameter); break;
    case ColumnFineUp: raiseVolume(ch, parameter); break;
    case ColumnSetPanning:
        ch.panning = static_cast<uint8_t>(17 * parameter);
        setChannelPanning(current(), ch.panning);
        break;
    default: break;
    }
}

void volumeColumnLaterTick(uint8_t command)
{
    ChannelState& ch = channel();
    if (command == ColumnSlideDown) {
        lowerVolume(ch, ch.volumeColumnSlide);
    } else if (command == ColumnSlideUp) {
        raiseVolume(ch, ch.volumeColumnSlide);
    }
}

void effectRowTick(uint8_t effect, uint8_t parameter)
{
    if (effect < EffectCount && RowTickHandlers[effect] != nullptr) RowTickHandlers[effect](channel(), parameter);
}

void effectLaterTick(uint8_t effect)
{
    if (effect < EffectCount && LaterTickHandlers[effect] != nullptr) LaterTickHandlers[effect](channel());
}
