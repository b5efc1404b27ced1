// GF1 synthesiser model.
//
// Ports (offsets from the base port):
//   +000h  mix control (write): bit 1 set mutes the line out; power-on 0Bh
//   +102h  voice select, bits 4-0
//   +103h  register select; a read returns the last byte seen on +102h..+105h
//   +104h  16-bit register data, or the low byte of it
//   +105h  8-bit register data, or the high byte of a 16-bit register
//   +107h  sample memory byte at the address in registers 43h/44h
//
// Registers (voice registers address the selected voice; read them at
// number + 80h):
//   00h  voice control (8)     bit 0 stopped, 1 stop, 3 loop, 4 bidirectional,
//                              6 direction down
//   01h  frequency control (16) step = value >> 1 in 1/512 of a byte per frame
//   02h/03h loop start, 04h/05h loop end, 0Ah/0Bh current position (16 each):
//        high part bits 12-0 = address bits 19-7; low part bits 15-9 =
//        address bits 6-0 and bits 8-0 the fraction (03h/05h keep only bits
//        8-5 of the fraction)
//   06h  ramp rate (8)         bits 5-0 increment, bits 7-6 one step per 8^R frames
//   07h/08h ramp lower/upper limit (8) = volume bits 11-4
//   09h  volume (16)           bits 15-4: exponent 15-12, mantissa 11-4
//   0Ch  pan position (8)      bits 3-0, 0 left .. 15 right
//   0Dh  ramp control (8)      bit 0 stopped, 1 stop, 3 loop, 4 bidirectional,
//                              6 direction down
//   0Eh  active voices (8)     n = (value & 1Fh) + 1, at least 14
//   43h  memory address bits 15-0 (16), 44h bits 19-16 (8)
//   4Ch  reset (8)             bit 0 run, bit 1 DAC enable, bit 2 IRQ enable
//
// Positions are kept as one 29-bit number: byte address << 9 | fraction, so
// the low register is exactly the low 16 bits and the high register holds
// bits 28-16.
//
// Where the chip's behaviour is not known, the model chooses: memory above
// the fitted size drops writes and reads 00h; the loop end E is the last
// byte that sounds, so a loop of n bytes repeats every n bytes; interpolation
// uses the next byte in memory, except that a looping voice at E takes the
// loop start (plain loop) or E itself (bidirectional) as its partner; the
// limits test >= E + 1 and < L and carry the overshoot;
// the gain is (256 + mantissa) << exponent; ramps step every 8^R frames and
// clamp at their limits (a looping ramp jumps to the other limit, a
// bidirectional one turns there); pan multiplies the volume gain; a register
// write counts from the next frame; nothing advances unless the chip runs
// with its DAC on; a full-scale voice at unity gain hard-panned gives full
// scale, and the sum saturates at +-32767.
#include "pc/gf1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pc/gf1_line.h"
#include "pc/gf1_mix.h"

namespace pc {

namespace {

constexpr uint32_t MemoryBytes = Gf1MemoryBytes;
constexpr uint32_t PositionMask = (1u << 29) - 1;
constexpr uint32_t CardClockHz = Gf1ClockHz;
constexpr size_t ChunkFrames = Gf1ChunkFrames;
constexpr uint8_t ActiveVoicesAtReset = Gf1VoicesAtReset;

// Voice and ramp control bits.
constexpr uint8_t Stopped = Gf1Stopped;
constexpr uint8_t StopRequest = 0x02;
constexpr uint8_t LoopEnable = 0x08;
constexpr uint8_t Bidirectional = 0x10;
constexpr uint8_t Down = 0x40;

using MixFrame = Gf1MixFrame;
using SamplePair = Gf1SamplePair;

bool isWordRegister(uint8_t reg) {
    switch (reg & 0x7F) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x09:
    case 0x0A:
    case 0x0B: return true;
    default: return reg == 0x43;
    }
}

void updateGains(const Gf1& card, Gf1Voice& voice) {
    int64_t gain = card.volumeGain[voice.volume];
    // Unity: gain 2^24 times a full-scale byte in 1/512 gives the byte << 8.
    const double scale = 1.0 / double(1 << 25);
    voice.gainLeft = float(double((gain * card.panLeft[voice.pan]) >> 16) * scale);
    voice.gainRight = float(double((gain * card.panRight[voice.pan]) >> 16) * scale);
}

void updateMixRate(Gf1& card) {
    uint32_t voices = (card.activeVoicesRegister & 0x1F) + 1u;
    card.activeVoices = std::max<uint32_t>(voices, 14);
    card.mixRateHz = CardClockHz / card.activeVoices;
    const double pi = 3.14159265358979323846;
    double rate = double(card.mixRateHz);
    card.line.highPassCoefficient = std::exp(-2.0 * pi * 5.0 / rate);
    card.line.lowPassCoefficient = 1.0 - std::exp(-2.0 * pi * 8000.0 / rate);
}

// The synthesiser part of a reset (4Ch bit 0 = 0): voices and ramps stop,
// volume 0, pan centre, 14 active voices. Memory and the other voice
// registers are kept.
void resetSynthesiser(Gf1& card) {
    for (Gf1Voice& voice : card.voices) {
        voice.control = Stopped;
        voice.rampControl = Stopped;
        voice.volume = 0;
        voice.pan = 7;
        voice.rampFrames = 0;
        updateGains(card, voice);
    }
    card.activeVoicesRegister = ActiveVoicesAtReset;
    updateMixRate(card);
    card.lineIdle = true;
}

uint32_t memoryAddress(const Gf1& card) {
    return (uint32_t(card.memoryAddressHigh & 0x0F) << 16) | card.memoryAddressLow;
}

void writeMemory(Gf1& card, uint32_t address, uint8_t value) {
    if (address >= card.memoryKb * 1024) return;  // no memory fitted there
    card.memory[address] = int8_t(value);
    if (address == 0) card.memory[MemoryBytes] = int8_t(value);
}

uint32_t withHigh(uint32_t position, uint16_t value) { return (position & 0xFFFF) | (uint32_t(value & 0x1FFF) << 16); }

// `value` holds a 16-bit register whole and an 8-bit one in its low byte.
void writeRegister(Gf1& card, uint8_t reg, uint16_t value) {
    Gf1Voice& voice = card.voices[card.voiceSelect & 0x1F];
    uint8_t byte = uint8_t(value);
    switch (reg) {
    case 0x00: voice.control = byte & 0x7F; break;
    case 0x01: voice.frequency = value; break;
    case 0x02: voice.loopStart = withHigh(voice.loopStart, value); break;
    case 0x03: voice.loopStart = (voice.loopStart & ~0xFFFFu) | (value & 0xFFE0); break;
    case 0x04: voice.loopEnd = withHigh(voice.loopEnd, value); break;
    case 0x05: voice.loopEnd = (voice.loopEnd & ~0xFFFFu) | (value & 0xFFE0); break;
    case 0x06: voice.rampRate = byte; break;
    case 0x07: voice.rampLower = byte; break;
    case 0x08: voice.rampUpper = byte; break;
    case 0x09:
        voice.volume = value >> 4;
        updateGains(card, voice);
        break;
    case 0x0A: voice.position = withHigh(voice.position, value); break;
    case 0x0B: voice.position = (voice.position & ~0xFFFFu) | value; break;
    case 0x0C:
        voice.pan = byte & 0x0F;
        updateGains(card, voice);
        break;
    case 0x0D:
        voice.rampControl = byte & 0x7F;
        voice.rampFrames = 0;
        break;
    case 0x0E:
        card.activeVoicesRegister = byte;
        updateMixRate(card);
        break;
    case 0x43: card.memoryAddressLow = value; break;
    case 0x44: card.memoryAddressHigh = byte; break;
    case 0x4C:
        if ((byte & 0x01) == 0) {
            resetSynthesiser(card);
            card.reset = 0;
        } else if ((card.reset & 0x01) == 0) {
            card.reset = 0x01;  // leaving reset drops DAC and IRQ enable
        } else {
            card.reset = byte & 0x07;
        }
        break;
    default:
        if (reg >= 0x40 && reg < 0x80) card.otherRegisters[reg - 0x40] = byte;
        break;
    }
}

// A 16-bit register whole, an 8-bit one in the high byte (+105h carries it).
uint16_t readRegister(const Gf1& card, uint8_t reg) {
    const Gf1Voice& voice = card.voices[card.voiceSelect & 0x1F];
    auto high = [](uint8_t value) { return uint16_t(value << 8); };
    switch (reg) {
    case 0x80: return high(voice.control);
    case 0x81: return voice.frequency;
    case 0x82: return uint16_t(voice.loopStart >> 16);
    case 0x83: return uint16_t(voice.loopStart);
    case 0x84: return uint16_t(voice.loopEnd >> 16);
    case 0x85: return uint16_t(voice.loopEnd);
    case 0x86: return high(voice.rampRate);
    case 0x87: return high(voice.rampLower);
    case 0x88: return high(voice.rampUpper);
    case 0x89: return uint16_t(voice.volume << 4);
    case 0x8A: return uint16_t(voice.position >> 16);
    case 0x8B: return uint16_t(voice.position);
    case 0x8C: return high(voice.pan);
    case 0x8D: return high(voice.rampControl);
    case 0x8E: return high(card.activeVoicesRegister);
    case 0x43: return card.memoryAddressLow;
    case 0x44: return high(card.memoryAddressHigh);
    case 0x4C: return high(card.reset);
    default:
        if (reg >= 0x40 && reg < 0x80) return high(card.otherRegisters[reg - 0x40]);
        return 0;
    }
}

uint8_t readPort(void* device, uint16_t port) {
    Gf1& card = *static_cast<Gf1*>(device);
    uint16_t offset = uint16_t(port - card.basePort);
    uint8_t value = 0xFF;
    switch (offset) {
    case 0x102: value = card.voiceSelect; break;
    case 0x103: value = card.lastByte; break;
    case 0x104: value = uint8_t(readRegister(card, card.registerSelect)); break;
    case 0x105: value = uint8_t(readRegister(card, card.registerSelect) >> 8); break;
    case 0x107: return uint8_t(card.memory[memoryAddress(card)]);
    default: return 0xFF;
    }
    card.lastByte = value;
    return value;
}

void writePort(void* device, uint16_t port, uint8_t value) {
    Gf1& card = *static_cast<Gf1*>(device);
    uint16_t offset = uint16_t(port - card.basePort);
    switch (offset) {
    case 0x000: card.mixControl = value; return;
    case 0x102: card.voiceSelect = value & 0x1F; break;
    case 0x103: card.registerSelect = value; break;
    case 0x104: card.dataLow = value; break;
    case 0x105:
        if (isWordRegister(card.registerSelect)) {
            writeRegister(card, card.registerSelect, uint16_t(card.dataLow | (value << 8)));
        } else {
            writeRegister(card, card.registerSelect, value);
        }
        break;
    case 0x107: writeMemory(card, memoryAddress(card), value); return;
    default: return;
    }
    card.lastByte = value;
}

uint16_t readPort16(void* device, uint16_t port) {
    Gf1& card = *static_cast<Gf1*>(device);
    uint16_t value = readRegister(card, card.registerSelect);
    card.lastByte = uint8_t(value >> 8);
    return value;
}

void writePort16(void* device, uint16_t port, uint16_t value) {
    Gf1& card = *static_cast<Gf1*>(device);
    card.dataLow = uint8_t(value);
    card.lastByte = uint8_t(value >> 8);
    if (isWordRegister(card.registerSelect)) {
        writeRegister(card, card.registerSelect, value);
    } else {
        writeRegister(card, card.registerSelect, uint8_t(value >> 8));
    }
}

constexpr uint32_t OneByte = 1u << 9;

// The position just past the last byte that sounds (E + 1), unmasked so that
// a loop end at the top of memory still compares above every position.
inline uint32_t endAfter(const Gf1Voice& voice) { return voice.loopEnd + OneByte; }

// The sample a voice sounds at `position`. Between the loop end E and E + 1
// a looping voice interpolates towards the other side of its loop: the loop
// start in a plain loop (a seamless wrap), E itself in a bidirectional one
// (flat up to where it turns). Elsewhere the partner is the next byte.
inline int32_t fetchVoice(const int8_t* memory, const Gf1Voice& voice, uint32_t position) {
    if ((voice.control & LoopEnable) == 0) return gf1Fetch(memory, position);
    uint32_t address = position >> 9;
    uint32_t endAddress = voice.loopEnd >> 9;
    if (address == endAddress) {
        int32_t s0 = memory[address];
        if (voice.control & Bidirectional) return s0 * 512;
        int32_t s1 = memory[voice.loopStart >> 9];
        return s0 * 512 + (s1 - s0) * int32_t(position & 511);
    }
    // A bidirectional loop that turned with no overshoot sits exactly at E + 1.
    if ((voice.control & Bidirectional) && position == endAfter(voice)) return memory[endAddress] * 512;
    return gf1Fetch(memory, position);
}

// Moves a running voice by one frame's step and handles its limits. The span
// a voice plays is L <= P < E + 1, so a loop of n bytes repeats every n
// bytes; the tests are >= E + 1 going up and < L going down, with the
// overshoot carried.
inline void advancePosition(Gf1Voice& voice, uint32_t& position, uint32_t step) {
    uint8_t control = voice.control;
    uint32_t start = voice.loopStart;
    uint32_t after = endAfter(voice);
    if ((control & Down) == 0) {
        uint32_t next = position + step;
        if (next < after) {
            position = next & PositionMask;
            return;
        }
        if ((control & LoopEnable) == 0) {
            voice.control = control | Stopped;
            position = voice.loopEnd;
        } else if (control & Bidirectional) {
            voice.control = control | Down;
            position = (after - (next - after)) & PositionMask;
        } else {
            position = (start + (next - after)) & PositionMask;
        }
    } else {
        position = (position - step) & PositionMask;
        if (position >= start) return;
        if ((control & LoopEnable) == 0) {
            voice.control = control | Stopped;
            position = start;
        } else if (control & Bidirectional) {
            voice.control = control & ~Down;
            position = (start + (start - position)) & PositionMask;
        } else {
            position = (after - (start - position)) & PositionMask;
        }
    }
}

// One frame of a running ramp: a step on every 8^R-th frame, clamped to the
// limits and to 0..4095.
inline void advanceRamp(const Gf1& card, Gf1Voice& voice) {
    uint32_t framesPerStep = 1u << (3 * (voice.rampRate >> 6));
    if (++voice.rampFrames < framesPerStep) return;
    voice.rampFrames = 0;
    int32_t increment = voice.rampRate & 0x3F;
    int32_t lower = voice.rampLower << 4;
    int32_t upper = voice.rampUpper << 4;
    int32_t volume = voice.volume;
    uint8_t control = voice.rampControl;
    if ((control & Down) == 0) {
        volume += increment;
        if (volume >= upper) {
            if ((control & LoopEnable) == 0) {
                control |= Stopped;
                volume = upper;
            } else if (control & Bidirectional) {
                control |= Down;
                volume = upper;
            } else {
                volume = lower;
            }
        }
    } else {
        volume -= increment;
        if (volume <= lower) {
            if ((control & LoopEnable) == 0) {
                control |= Stopped;
                volume = lower;
            } else if (control & Bidirectional) {
                control &= ~Down;
                volume = lower;
            } else {
                volume = upper;
            }
        }
    }
    voice.rampControl = control;
    voice.volume = uint16_t(std::clamp(volume, 0, 4095));
    updateGains(card, voice);
}

// Frames a running voice can take from `position` with the plain fetch and
// without reaching a limit: those need neither the loop-end partner nor a
// limit test.
inline size_t framesBeforeLimit(const Gf1Voice& voice, uint32_t position, uint32_t step, size_t frames) {
    const bool looping = (voice.control & LoopEnable) != 0;
    // A looping voice takes its partner from the loop's other side from the
    // loop end's byte on.
    const uint32_t partnerFrom = voice.loopEnd & ~(OneByte - 1);
    if ((voice.control & Down) == 0) {
        // Frame j is plain while P + j * step stays below `bound`: its step
        // ends before E + 1, it fetches below the loop end's byte (looping),
        // and its bytes lie within memory.
        uint64_t bound = uint64_t(endAfter(voice)) - std::min<uint64_t>(step, endAfter(voice));
        if (looping) bound = std::min<uint64_t>(bound, partnerFrom);
        bound = std::min<uint64_t>(bound, PositionMask + 1u);
        if (position >= bound) return 0;
        uint64_t distance = bound - position;
        if (step == 0 || uint64_t(step) * frames < distance) return frames;
        return size_t((distance - 1) / step + 1);
    }
    if (looping && position >= partnerFrom) return 0;
    if (position < voice.loopStart) return 0;
    // Frame j is plain while P - (j + 1) * step stays at or above L.
    uint32_t distance = position - voice.loopStart;
    if (step == 0 || uint64_t(step) * frames <= distance) return frames;
    return distance / step;
}

// The mix of one chunk, and what a voice adds to one frame of it.
struct Mix {
    float* left;
    float* right;
    void add(size_t i, float sample, const Gf1Voice& voice) {
        left[i] += sample * voice.gainLeft;
        right[i] += sample * voice.gainRight;
    }
    Mix operator+(size_t offset) const { return {left + offset, right + offset}; }
};

// A playing voice at a steady volume (running, no ramp): runs of frames in
// which it reaches no limit, and the frames in which it does. A voice that
// stops there sounds on at its frozen position.
void renderSteadyVoice(const Gf1& card, Gf1Voice& voice, Mix mix, size_t frames) {
    const int8_t* memory = card.memory.data();
    uint32_t position = voice.position;
    const uint32_t step = voice.frequency >> 1;
    size_t i = 0;
    while (i < frames) {
        size_t run = framesBeforeLimit(voice, position, step, frames - i);
        int32_t signedStep = (voice.control & Down) ? -int32_t(step) : int32_t(step);
        position = gf1MixRun(card.mixPath, memory, mix.left + i, mix.right + i, run, position, signedStep,
                             voice.gainLeft, voice.gainRight);
        i += run;
        if (i == frames) break;
        mix.add(i, float(fetchVoice(memory, voice, position)), voice);
        advancePosition(voice, position, step);
        ++i;
        if (voice.control & Stopped) {
            float sample = float(fetchVoice(memory, voice, position));
            for (; i < frames; ++i) mix.add(i, sample, voice);
        }
    }
    voice.position = position;
}

// Adds a voice that is not playing at a steady volume to `mix`: one with a
// running ramp frame by frame, then, once voice and ramp have stopped, its
// constant level. A voice at a constant level from the chunk's start adds to
// `level` instead, once for the chunk.
void renderVoice(const Gf1& card, Gf1Voice& voice, Mix mix, float* level, size_t frames) {
    const int8_t* memory = card.memory.data();
    uint32_t position = voice.position;
    bool voiceRuns = (voice.control & (Stopped | StopRequest)) == 0;
    bool rampRuns = (voice.rampControl & (Stopped | StopRequest)) == 0;
    const uint32_t step = voice.frequency >> 1;
    size_t i = 0;
    for (; i < frames && (voiceRuns || rampRuns); ++i) {
        mix.add(i, float(fetchVoice(memory, voice, position)), voice);
        if (voiceRuns) {
            advancePosition(voice, position, step);
            voiceRuns = (voice.control & Stopped) == 0;
        }
        if (rampRuns) {
            advanceRamp(card, voice);
            rampRuns = (voice.rampControl & Stopped) == 0;
        }
        if (voiceRuns && !rampRuns) {
            // Steady from the next frame on.
            voice.position = position;
            renderSteadyVoice(card, voice, mix + (i + 1), frames - i - 1);
            return;
        }
    }
    voice.position = position;
    if (i == frames) return;
    // Frozen: a stopped voice keeps sounding the sample at its position.
    float sample = float(fetchVoice(memory, voice, position));
    if (i == 0) {
        level[0] += sample * voice.gainLeft;
        level[1] += sample * voice.gainRight;
        return;
    }
    for (; i < frames; ++i) mix.add(i, sample, voice);
}

void renderChunk(Gf1& card, int16_t* stereo, size_t frames) {
    Mix mix{card.mixLeft.data(), card.mixRight.data()};
    // Nothing runs while the chip is held in reset or its DAC is disabled.
    bool running = (card.reset & 0x03) == 0x03;
    bool audible = running && (card.mixControl & 0x02) == 0;
    float level[2] = {0, 0};
    std::fill_n(mix.left, frames, 0.0f);
    std::fill_n(mix.right, frames, 0.0f);
    if (running && card.lineIdle) {
        // Idle ends with the first voice or ramp that runs; only a register
        // write starts one, so a chunk is idle throughout or not at all.
        for (uint32_t v = 0; v < card.activeVoices && card.lineIdle; ++v) {
            const Gf1Voice& voice = card.voices[v];
            card.lineIdle =
                (voice.control & (Stopped | StopRequest)) != 0 && (voice.rampControl & (Stopped | StopRequest)) != 0;
        }
    }
    if (running) {
        for (uint32_t v = 0; v < card.activeVoices; ++v) {
            Gf1Voice& voice = card.voices[v];
            bool voiceRuns = (voice.control & (Stopped | StopRequest)) == 0;
            bool rampRuns = (voice.rampControl & (Stopped | StopRequest)) == 0;
            if (voiceRuns && !rampRuns) {
                renderSteadyVoice(card, voice, mix, frames);
            } else {
                renderVoice(card, voice, mix, level, frames);
            }
        }
    }
    if (!audible) {
        std::fill_n(mix.left, frames, 0.0f);
        std::fill_n(mix.right, frames, 0.0f);
        level[0] = level[1] = 0;
    }
    // Rounded to the nearest output value: 0.5 added before flooring.
    const MixFrame levels{double(level[0]) + 0.5, double(level[1]) + 0.5};
    auto dac = [&](size_t i) { return gf1Dac(mix.left, mix.right, i, levels); };
    if (!card.analogStage) {
        for (size_t i = 0; i < frames; ++i) {
            SamplePair out = dac(i);
            stereo[2 * i] = int16_t(out[0]);
            stereo[2 * i + 1] = int16_t(out[1]);
        }
        return;
    }
    if (card.lineIdle) {
        // Stopped voices hold a constant level, which the line stage has
        // settled at, as a card switched on long ago would have: the first
        // sound starts from silence instead of a step that decays.
        card.line.highPassInput = __builtin_convertvector(dac(0), MixFrame);
        card.line.highPassOutput = MixFrame{0, 0};
        card.line.lowPassOutput = MixFrame{0, 0};
        std::fill_n(stereo, 2 * frames, int16_t(0));
        return;
    }
    // The analog line stage: DC-blocking high-pass, then low-pass, on the
    // DAC's 16-bit output.
    gf1LineStage(card.mixPath, card.line, mix.left, mix.right, levels, frames, stereo);
}

void fillTables(Gf1& card) {
    for (uint32_t v = 0; v < 4096; ++v) card.volumeGain[v] = (256 + (v & 0xFF)) << (v >> 8);
    for (uint32_t p = 0; p < 16; ++p) {
        card.panLeft[p] = uint32_t(std::lround(std::sqrt((15.0 - p) / 15.0) * 65536.0));
        card.panRight[p] = uint32_t(std::lround(std::sqrt(p / 15.0) * 65536.0));
    }
}

}  // namespace

Gf1::Gf1(uint32_t fittedKb)
    // Sizes come in whole 256 KB banks, one to four of them.
    : memoryKb(std::clamp<uint32_t>(fittedKb / 256 * 256, 256, 1024)) {
    fillTables(*this);
    // The registers start as their initialisers give them; the synthesiser's
    // reset derives the gains and the mix rate from them.
    resetSynthesiser(*this);
}

void claimGf1Ports(PortBus& bus, Gf1& card, uint16_t basePort, PortSharing sharing) {
    card.basePort = basePort;
    PortHandler byteHandler{readPort, writePort, nullptr, nullptr, &card};
    PortHandler wordHandler{readPort, writePort, readPort16, writePort16, &card};
    bus.claim(basePort, 1, PortHandler{nullptr, writePort, nullptr, nullptr, &card}, sharing);
    bus.claim(uint16_t(basePort + 0x102), 2, byteHandler, sharing);
    bus.claim(uint16_t(basePort + 0x104), 1, wordHandler, sharing);
    bus.claim(uint16_t(basePort + 0x105), 1, byteHandler, sharing);
    bus.claim(uint16_t(basePort + 0x107), 1, byteHandler, sharing);
}

uint32_t gf1MixRateHz(const Gf1& card) { return card.mixRateHz; }

void renderGf1(Gf1& card, int16_t* stereo, size_t frames) {
    while (frames > 0) {
        size_t chunk = std::min(frames, ChunkFrames);
        renderChunk(card, stereo, chunk);
        stereo += 2 * chunk;
        frames -= chunk;
    }
}

void setGf1AnalogStage(Gf1& card, bool enabled) { card.analogStage = enabled; }

bool gf1VoiceRunning(const Gf1& card, uint32_t voice) {
    return voice < card.activeVoices && voice < card.voices.size() && (card.voices[voice].control & Gf1Stopped) == 0;
}

uint32_t gf1RunningVoices(const Gf1& card) {
    uint32_t running = 0;
    for (uint32_t v = 0; v < card.activeVoices; ++v) running += gf1VoiceRunning(card, v) ? 1 : 0;
    return running;
}

const int8_t* gf1Memory(const Gf1& card) { return card.memory.data(); }

uint32_t gf1MemoryKb(const Gf1& card) { return card.memoryKb; }

}  // namespace pc
