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
#include "pc/gf1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pc {

namespace {

constexpr uint32_t MemoryBytes = 1u << 20;
constexpr uint32_t PositionMask = (1u << 29) - 1;
constexpr uint32_t CardClockHz = 617400;  // one voice slot every 1.6197 us, times the voices
constexpr size_t ChunkFrames = 256;
constexpr uint8_t ActiveVoicesAtReset = 0xC0 + 13;  // 14 voices

// Voice and ramp control bits.
constexpr uint8_t Stopped = 0x01;
constexpr uint8_t StopRequest = 0x02;
constexpr uint8_t LoopEnable = 0x08;
constexpr uint8_t Bidirectional = 0x10;
constexpr uint8_t Down = 0x40;

}  // namespace

struct Gf1Voice {
    uint8_t control = Stopped;      // 00h
    uint16_t frequency = 0;         // 01h
    uint32_t loopStart = 0;         // 02h/03h, address << 9 | fraction
    uint32_t loopEnd = 0;           // 04h/05h
    uint32_t position = 0;          // 0Ah/0Bh
    uint8_t rampRate = 0;           // 06h
    uint8_t rampLower = 0;          // 07h
    uint8_t rampUpper = 0;          // 08h
    uint16_t volume = 0;            // 09h >> 4, 0..4095
    uint8_t pan = 7;                // 0Ch, 0..15
    uint8_t rampControl = Stopped;  // 0Dh
    uint32_t rampFrames = 0;        // frames counted towards the next ramp step
    // Volume gain times pan gain, 2^24 = unity; follows volume and pan.
    int64_t gainLeft = 0;
    int64_t gainRight = 0;
};

struct Gf1 {
    uint32_t memoryKb = 1024;
    // One byte more than the card holds: it mirrors address 0, so the
    // interpolation partner of the last byte is the first one.
    std::vector<int8_t> memory = std::vector<int8_t>(MemoryBytes + 1, 0);
    std::array<Gf1Voice, 32> voices{};
    uint16_t basePort = 0;
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint8_t dataLow = 0;    // low byte latched from an 8-bit write to +104h
    uint8_t lastByte = 0;   // last byte on +102h..+105h
    uint16_t memoryAddressLow = 0;  // 43h
    uint8_t memoryAddressHigh = 0;  // 44h
    uint8_t reset = 0;              // 4Ch; power-on: held in reset
    uint8_t activeVoicesRegister = ActiveVoicesAtReset;  // 0Eh
    uint8_t mixControl = 0x0B;
    uint8_t otherRegisters[0x40]{};  // 40h..7Fh registers the model keeps but ignores
    uint32_t activeVoices = 14;
    uint32_t mixRateHz = CardClockHz / 14;

    // Gain of volume value V: (256 + mantissa) << exponent, 2^24 = unity.
    std::array<uint32_t, 4096> volumeGain{};
    // Constant-power pan law in 1/65536: sqrt((15 - p) / 15), sqrt(p / 15).
    std::array<uint32_t, 16> panLeft{};
    std::array<uint32_t, 16> panRight{};

    bool analogStage = true;
    int64_t highPassCoefficient = 0;  // 2^30 = 1
    int64_t lowPassCoefficient = 0;
    std::array<int64_t, 2> highPassInput{};   // samples << 8
    std::array<int64_t, 2> highPassOutput{};
    std::array<int64_t, 2> lowPassOutput{};

    std::array<int64_t, ChunkFrames> mixLeft{};
    std::array<int64_t, ChunkFrames> mixRight{};
};

namespace {

bool isWordRegister(uint8_t reg) {
    switch (reg & 0x7F) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:
    case 0x09: case 0x0A: case 0x0B:
        return true;
    default:
        return reg == 0x43;
    }
}

void updateGains(const Gf1& card, Gf1Voice& voice) {
    int64_t gain = card.volumeGain[voice.volume];
    voice.gainLeft = (gain * card.panLeft[voice.pan]) >> 16;
    voice.gainRight = (gain * card.panRight[voice.pan]) >> 16;
}

void updateMixRate(Gf1& card) {
    uint32_t voices = (card.activeVoicesRegister & 0x1F) + 1u;
    card.activeVoices = std::max<uint32_t>(voices, 14);
    card.mixRateHz = CardClockHz / card.activeVoices;
    const double pi = 3.14159265358979323846;
    double rate = double(card.mixRateHz);
    card.highPassCoefficient = std::llround(std::exp(-2.0 * pi * 5.0 / rate) * double(1 << 30));
    card.lowPassCoefficient = std::llround((1.0 - std::exp(-2.0 * pi * 8000.0 / rate)) * double(1 << 30));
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
}

uint32_t memoryAddress(const Gf1& card) {
    return (uint32_t(card.memoryAddressHigh & 0x0F) << 16) | card.memoryAddressLow;
}

void writeMemory(Gf1& card, uint32_t address, uint8_t value) {
    if (address >= card.memoryKb * 1024) return;  // no memory fitted there
    card.memory[address] = int8_t(value);
    if (address == 0) card.memory[MemoryBytes] = int8_t(value);
}

uint32_t withHigh(uint32_t position, uint16_t value) {
    return (position & 0xFFFF) | (uint32_t(value & 0x1FFF) << 16);
}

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

// Sample at a position: s(A) + (s(A+1) - s(A)) * f / 512, in 1/512 of a byte.
inline int32_t fetch(const int8_t* memory, uint32_t position) {
    uint32_t address = position >> 9;
    int32_t s0 = memory[address];
    int32_t s1 = memory[address + 1];
    return s0 * 512 + (s1 - s0) * int32_t(position & 511);
}

// Moves a running voice by one frame's step and handles its limits; the
// tests are >= and <= with the overshoot carried.
inline void advancePosition(Gf1Voice& voice, uint32_t& position, uint32_t step) {
    uint8_t control = voice.control;
    uint32_t start = voice.loopStart;
    uint32_t end = voice.loopEnd;
    if ((control & Down) == 0) {
        position = (position + step) & PositionMask;
        if (position < end) return;
        if ((control & LoopEnable) == 0) {
            voice.control = control | Stopped;
            position = end;
        } else if (control & Bidirectional) {
            voice.control = control | Down;
            position = (end - (position - end)) & PositionMask;
        } else {
            position = (start + (position - end)) & PositionMask;
        }
    } else {
        position = (position - step) & PositionMask;
        if (position > start) return;
        if ((control & LoopEnable) == 0) {
            voice.control = control | Stopped;
            position = start;
        } else if (control & Bidirectional) {
            voice.control = control & ~Down;
            position = (start + (start - position)) & PositionMask;
        } else {
            position = (end - (start - position)) & PositionMask;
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

void renderVoice(const Gf1& card, Gf1Voice& voice, int64_t* left, int64_t* right, size_t frames) {
    const int8_t* memory = card.memory.data();
    uint32_t position = voice.position;
    bool voiceRuns = (voice.control & (Stopped | StopRequest)) == 0;
    bool rampRuns = (voice.rampControl & (Stopped | StopRequest)) == 0;
    size_t i = 0;
    if (voiceRuns && !rampRuns) {
        // The common case: a playing note at a steady volume.
        const uint32_t step = voice.frequency >> 1;
        const int64_t gainLeft = voice.gainLeft;
        const int64_t gainRight = voice.gainRight;
        for (; i < frames; ++i) {
            int32_t sample = fetch(memory, position);
            left[i] += sample * gainLeft;
            right[i] += sample * gainRight;
            advancePosition(voice, position, step);
            if (voice.control & Stopped) {
                ++i;
                break;
            }
        }
        voiceRuns = false;
    } else if (voiceRuns || rampRuns) {
        const uint32_t step = voice.frequency >> 1;
        for (; i < frames && (voiceRuns || rampRuns); ++i) {
            int32_t sample = fetch(memory, position);
            left[i] += sample * voice.gainLeft;
            right[i] += sample * voice.gainRight;
            if (voiceRuns) {
                advancePosition(voice, position, step);
                voiceRuns = (voice.control & Stopped) == 0;
            }
            if (rampRuns) {
                advanceRamp(card, voice);
                rampRuns = (voice.rampControl & Stopped) == 0;
            }
        }
        // A ramp may still run on a stopped voice: finish frame by frame.
        for (; i < frames && rampRuns; ++i) {
            int32_t sample = fetch(memory, position);
            left[i] += sample * voice.gainLeft;
            right[i] += sample * voice.gainRight;
            advanceRamp(card, voice);
            rampRuns = (voice.rampControl & Stopped) == 0;
        }
    }
    // Frozen: a stopped voice keeps sounding the sample at its position.
    if (i < frames) {
        int32_t sample = fetch(memory, position);
        int64_t constantLeft = sample * voice.gainLeft;
        int64_t constantRight = sample * voice.gainRight;
        if (constantLeft != 0 || constantRight != 0) {
            for (; i < frames; ++i) {
                left[i] += constantLeft;
                right[i] += constantRight;
            }
        }
    }
    voice.position = position;
}

inline int32_t saturate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, -32767, 32767));
}

inline int32_t analogFilter(Gf1& card, int channel, int32_t sample) {
    int64_t input = int64_t(sample) << 8;
    int64_t highPass = input - card.highPassInput[channel] +
                       ((card.highPassCoefficient * card.highPassOutput[channel]) >> 30);
    card.highPassInput[channel] = input;
    card.highPassOutput[channel] = highPass;
    int64_t& lowPass = card.lowPassOutput[channel];
    lowPass += (card.lowPassCoefficient * (highPass - lowPass)) >> 30;
    return saturate((lowPass + 128) >> 8);
}

void renderChunk(Gf1& card, int16_t* stereo, size_t frames) {
    int64_t* left = card.mixLeft.data();
    int64_t* right = card.mixRight.data();
    std::fill_n(left, frames, 0);
    std::fill_n(right, frames, 0);
    // Nothing runs while the chip is held in reset or its DAC is disabled.
    bool running = (card.reset & 0x03) == 0x03;
    if (running) {
        for (uint32_t v = 0; v < card.activeVoices; ++v) renderVoice(card, card.voices[v], left, right, frames);
    }
    bool audible = running && (card.mixControl & 0x02) == 0;
    for (size_t i = 0; i < frames; ++i) {
        // Unity scale: gain 2^24 times a byte in 1/512 gives the byte << 8
        // after a shift by 25.
        int32_t l = audible ? saturate((left[i] + (1 << 24)) >> 25) : 0;
        int32_t r = audible ? saturate((right[i] + (1 << 24)) >> 25) : 0;
        if (card.analogStage) {
            l = analogFilter(card, 0, l);
            r = analogFilter(card, 1, r);
        }
        stereo[2 * i] = int16_t(l);
        stereo[2 * i + 1] = int16_t(r);
    }
}

void fillTables(Gf1& card) {
    for (uint32_t v = 0; v < 4096; ++v) card.volumeGain[v] = (256 + (v & 0xFF)) << (v >> 8);
    for (uint32_t p = 0; p < 16; ++p) {
        card.panLeft[p] = uint32_t(std::lround(std::sqrt((15.0 - p) / 15.0) * 65536.0));
        card.panRight[p] = uint32_t(std::lround(std::sqrt(p / 15.0) * 65536.0));
    }
}

}  // namespace

Gf1* createGf1(uint32_t memoryKb) {
    Gf1* card = new Gf1;
    // Sizes come in whole 256 KB banks, one to four of them.
    card->memoryKb = std::clamp<uint32_t>(memoryKb / 256 * 256, 256, 1024);
    fillTables(*card);
    resetGf1(*card);
    return card;
}

void destroyGf1(Gf1* card) { delete card; }

void resetGf1(Gf1& card) {
    std::fill(card.memory.begin(), card.memory.end(), int8_t(0));
    card.voices = {};
    card.voiceSelect = 0;
    card.registerSelect = 0;
    card.dataLow = 0;
    card.lastByte = 0;
    card.memoryAddressLow = 0;
    card.memoryAddressHigh = 0;
    card.reset = 0;
    card.mixControl = 0x0B;
    std::fill(std::begin(card.otherRegisters), std::end(card.otherRegisters), uint8_t(0));
    card.highPassInput = {};
    card.highPassOutput = {};
    card.lowPassOutput = {};
    resetSynthesiser(card);
}

void claimGf1Ports(PortBus& bus, Gf1& card, uint16_t basePort) {
    card.basePort = basePort;
    PortHandler byteHandler{readPort, writePort, nullptr, nullptr, &card};
    PortHandler wordHandler{readPort, writePort, readPort16, writePort16, &card};
    bus.claim(basePort, 1, PortHandler{nullptr, writePort, nullptr, nullptr, &card});
    bus.claim(uint16_t(basePort + 0x102), 2, byteHandler);
    bus.claim(uint16_t(basePort + 0x104), 1, wordHandler);
    bus.claim(uint16_t(basePort + 0x105), 1, byteHandler);
    bus.claim(uint16_t(basePort + 0x107), 1, byteHandler);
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

const int8_t* gf1Memory(const Gf1& card) { return card.memory.data(); }

uint32_t gf1MemoryKb(const Gf1& card) { return card.memoryKb; }

}  // namespace pc
