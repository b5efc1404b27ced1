/*
 * Plays the driver's voice channels on a GF1 card using port reads and writes alone.
 * resetGusDevice comes first, since it supplies the base port and the operation table. Opening
 * measures the card's memory and empties the sample list, uploads then stack samples from address
 * 0 upward, and starting playback fixes the voice count and the mix rate that frequencies are
 * scaled by. From then on gusUpdateVoices turns the active voices' flags into register writes.
 * gusDevice and gusState carry the port, memory size, upload position and rate between these
 * steps.
 */
#include "sound/gus_device.h"

#include <algorithm>

#include "host/host.h"

SoundDevice gusDevice;
GusState gusState;

// The card's volume scale is logarithmic: each doubling of the channel volume adds about 1000h, as
// 8, 16 and 32 give BFF0h, CFF0h and DFF0h. Entry 0 is the level resetCard leaves the voices at.
const std::array<uint16_t, 65> GusVolumeTable = {
    0x5000, 0x8FF0, 0x9FF0, 0xA800, 0xAFF0, 0xB400, 0xB800, 0xBC00,  //  0-7
    0xBFF0, 0xC200, 0xC400, 0xC600, 0xC800, 0xCA00, 0xCC00, 0xCE00,  //  8-15
    0xCFF0, 0xD100, 0xD200, 0xD300, 0xD400, 0xD500, 0xD600, 0xD700,  // 16-23
    0xD800, 0xD900, 0xDA00, 0xDB00, 0xDC00, 0xDD00, 0xDE00, 0xDF00,  // 24-31
    0xDFF0, 0xE080, 0xE100, 0xE180, 0xE200, 0xE280, 0xE300, 0xE380,  // 32-39
    0xE400, 0xE480, 0xE500, 0xE580, 0xE600, 0xE680, 0xE700, 0xE780,  // 40-47
    0xE800, 0xE880, 0xE900, 0xE980, 0xEA00, 0xEA80, 0xEB00, 0xEB80,  // 48-55
    0xEC00, 0xEC80, 0xED00, 0xED80, 0xEE00, 0xEE80, 0xEF00, 0xEF80,  // 56-63
    0xEF80,                                                          // 64
};

const std::array<uint32_t, 32> GusMixRateTable = {
    44100, 44100, 44100, 44100, 44100, 44100, 44100,  //  1-7 voices
    44100, 44100, 44100, 44100, 44100, 44100, 44100,  //  8-14
    41160, 38587, 36317, 34300, 32494, 30870, 29400,  // 15-21
    28063, 26843, 25725, 24696, 23746, 22866, 22050,  // 22-28
    21289, 20580, 19916, 19293,                       // 29-32
};

namespace {

// Card ports, offsets from the base port.
constexpr uint16_t MixControlPort = 0x000;
constexpr uint16_t VoiceSelectPort = 0x102;
constexpr uint16_t RegisterSelectPort = 0x103;
constexpr uint16_t DataWordPort = 0x104;
constexpr uint16_t DataBytePort = 0x105;
constexpr uint16_t MemoryDataPort = 0x107;

// GF1 registers.
constexpr uint8_t VoiceControl = 0x00;
constexpr uint8_t FrequencyControl = 0x01;
constexpr uint8_t LoopStartHigh = 0x02;
constexpr uint8_t LoopEndHigh = 0x04;
constexpr uint8_t RampRate = 0x06;
constexpr uint8_t RampLower = 0x07;
constexpr uint8_t RampUpper = 0x08;
constexpr uint8_t CurrentVolume = 0x09;
constexpr uint8_t CurrentAddressHigh = 0x0A;
constexpr uint8_t PanPosition = 0x0C;
constexpr uint8_t RampControl = 0x0D;
constexpr uint8_t ActiveVoices = 0x0E;
constexpr uint8_t MemoryAddressLow = 0x43;
constexpr uint8_t MemoryAddressHigh = 0x44;
constexpr uint8_t Reset = 0x4C;
constexpr uint8_t ReadVoiceControl = 0x80;
constexpr uint8_t ReadCurrentVolume = 0x89;

constexpr uint8_t VoiceStop = 0x03;  // voice and ramp control: stopped + stop request
constexpr uint8_t RampUp = 0x00;
constexpr uint8_t RampDown = 0x40;
constexpr uint8_t RampStepRate = 0x3F;
constexpr uint32_t MaxCardMemory = 0x100000;
constexpr uint32_t CardBank = 0x40000;

// The card the helpers below drive: its base port.
struct Card {
    uint16_t basePort = 0;
};

uint16_t port(Card card, uint16_t offset) { return uint16_t(card.basePort + offset); }

void writeRegister8(Card card, uint8_t reg, uint8_t value) {
    host::outPort8(port(card, RegisterSelectPort), reg);
    host::outPort8(port(card, DataBytePort), value);
}

void writeRegister16(Card card, uint8_t reg, uint16_t value) {
    host::outPort8(port(card, RegisterSelectPort), reg);
    host::outPort16(port(card, DataWordPort), value);
}

uint8_t readRegister8(Card card, uint8_t reg) {
    host::outPort8(port(card, RegisterSelectPort), reg);
    return host::inPort8(port(card, DataBytePort));
}

uint16_t readRegister16(Card card, uint8_t reg) {
    host::outPort8(port(card, RegisterSelectPort), reg);
    return host::inPort16(port(card, DataWordPort));
}

// The card needs time after some writes: seven reads of the register select.
void delay(Card card) {
    for (int i = 0; i < 7; ++i) host::inPort8(port(card, RegisterSelectPort));
}

// A register written twice with the delay between, so that the chip takes it
// whatever it was doing.
void writeRegister8Twice(Card card, uint8_t reg, uint8_t value) {
    writeRegister8(card, reg, value);
    delay(card);
    writeRegister8(card, reg, value);
}

// A card address in the position format: bits 19-7 to the high register,
// bits 6-0 (shifted above a zero fraction) to the low one.
void writeAddress(Card card, uint8_t highRegister, uint32_t address) {
    // Address 12345h gives 0246h in the high register and, from its low seven bits 45h, 8A00h in
    // the low one. The low register must have the number after the high one.
    writeRegister16(card, highRegister, uint16_t(address >> 7));
    writeRegister16(card, uint8_t(highRegister + 1), uint16_t(address << 9));
}

void pokeCard(Card card, uint32_t address, uint8_t value) {
    writeRegister16(card, MemoryAddressLow, uint16_t(address));
    writeRegister8(card, MemoryAddressHigh, uint8_t(address >> 16));
    host::outPort8(port(card, MemoryDataPort), value);
}

uint8_t peekCard(Card card, uint32_t address) {
    writeRegister16(card, MemoryAddressLow, uint16_t(address));
    writeRegister8(card, MemoryAddressHigh, uint8_t(address >> 16));
    return host::inPort8(port(card, MemoryDataPort));
}

// The search goes by the record's address, not its contents. The list never holds null, so a voice
// without a sample also gets false, and startVoice and setVoicePosition can dereference the
// pointer unchecked.
bool isOnCard(const GusState& state, const DeviceSample* sample) {
    for (uint32_t i = 0; i < state.samplesOnCardCount; ++i) {
        if (state.samplesOnCard[i] == sample) return true;
    }
    return false;
}

// Moves the volume to `target`: small changes are written at once, larger
// ones are left to the card's ramp between the two values (kept within
// 1000h..FC00h, where the ramp limits cannot overshoot).
void setVoiceVolume(Card card, uint16_t target) {
    uint16_t current = readRegister16(card, ReadCurrentVolume);
    uint16_t low = current;
    uint16_t high = target;
    uint8_t direction = RampUp;
    if (target < current) {
        low = target;
        high = current;
        direction = RampDown;
    }
    if (high - low == 0) return;
    if (high - low < 0x1000) {
        writeRegister16(card, CurrentVolume, target);
        return;
    }
    low = std::max<uint16_t>(low, 0x1000);
    high = std::min<uint16_t>(high, 0xFC00);
    writeRegister8Twice(card, RampControl, VoiceStop);
    // The ramp limits hold only the high byte of a volume. Going from 5000h to E000h is a rise of
    // 9000h, so the limits become 50h and E0h; the speed is the one resetCard gave the voice.
    writeRegister8(card, RampLower, uint8_t(low >> 8));
    writeRegister8(card, RampUpper, uint8_t(high >> 8));
    writeRegister8Twice(card, RampControl, direction);
}

// A short ramp down from the current volume, then the voice stops.
void stopVoice(Card card) {
    writeRegister8Twice(card, RampControl, VoiceStop);
    uint16_t volume = readRegister16(card, ReadCurrentVolume);
    writeRegister8(card, RampLower, uint8_t(volume >> 8));
    writeRegister8(card, RampUpper, 0xFC);
    writeRegister8Twice(card, RampControl, RampDown);
    writeRegister8Twice(card, VoiceControl, VoiceStop);
}

void startVoice(Card card, VoiceChannel& voice) {
    const DeviceSample& sample = *voice.sample;
    uint32_t base = sample.deviceAddress;
    uint32_t start = base + voice.sampleOffset;
    // loopEnd is exclusive but the card takes the last frame, hence the minus 1 below. With the
    // sample at 1000, length 500, loop 100 to 400 and offset 0, the loop registers get 1100 and
    // 1399; an offset of 200 raises the loop start to 1200.
    uint32_t loopStart = std::max(base + sample.loopStart, start);
    uint32_t end = base + sample.length - 1;
    uint32_t loopEnd = end;
    if (isLooping(sample)) loopEnd = std::min(base + sample.loopEnd - 1, end);
    writeAddress(card, LoopEndHigh, loopEnd);
    writeAddress(card, LoopStartHigh, loopStart);
    // gusUpdateVoices clears SetPosition only after this call, so the flag still tells that
    // setVoicePosition will follow with the address and the control write.
    if (voice.flags & SetPosition) return;  // the position step starts it
    writeAddress(card, CurrentAddressHigh, start);
    writeRegister8(card, VoiceControl, sample.mode);
}

void setVoicePosition(Card card, VoiceChannel& voice) {
    // Bit 0 of voice control reads 1 once the voice has stopped; a voice still running is stopped
    // before its position is rewritten.
    if ((readRegister8(card, ReadVoiceControl) & 0x01) == 0) writeRegister8Twice(card, VoiceControl, VoiceStop);
    const DeviceSample& sample = *voice.sample;
    // An offset past the end goes back to the loop start when the sample loops. Without a loop, an
    // offset at or beyond the last frame writes nothing, so the voice stays stopped and
    // gusUpdateVoices then drops its Sounding flag. For length 500, offset 498 is the last that
    // starts.
    if (voice.sampleOffset > sample.length - 1 && isLooping(sample)) voice.sampleOffset = sample.loopStart;
    if (voice.sampleOffset < sample.length - 1) {
        writeAddress(card, CurrentAddressHigh, sample.deviceAddress + voice.sampleOffset);
        writeRegister8(card, VoiceControl, sample.mode);
    }
}

bool gusDetect() { return probeCard(); }

bool gusOpen() {
    if (!probeCard()) return false;
    gusState.sampleMemoryTop = 0;
    gusState.samplesOnCardCount = 0;
    resetCard();
    return true;
}

// Copies the sample to the card at the top of what is used. Register 43h
// stays selected between bytes, so each byte costs two port writes.
bool gusUploadSample(DeviceSample& sample) {
    const Card card{gusDevice.basePort};
    uint32_t top = gusState.sampleMemoryTop;
    if (!sampleFitsOnCard(sample.length, top, gusDevice.memorySize)) return false;
    // Interrupts stay off for the whole copy, because a register select from an interrupt routine
    // would send the next address word to another register.
    host::disableInterrupts();
    uint32_t address = top;
    writeRegister8(card, MemoryAddressHigh, uint8_t(address >> 16));
    host::outPort8(port(card, RegisterSelectPort), MemoryAddressLow);
    for (uint32_t i = 0; i < sample.length; ++i) {
        host::outPort16(port(card, DataWordPort), uint16_t(address));
        host::outPort8(port(card, MemoryDataPort), uint8_t(sample.data[i]));
        ++address;
        // Register 43h carries just the low 16 bits. When the address passes from 1FFFFh to
        // 20000h, the upper bits go to 44h again, and since that write moves the select, 43h is
        // selected anew.
        if ((address & 0xFFFF) == 0) {
            writeRegister8(card, MemoryAddressHigh, uint8_t(address >> 16));
            host::outPort8(port(card, RegisterSelectPort), MemoryAddressLow);
        }
    }
    host::enableInterrupts();
    sample.deviceAddress = top;
    gusState.sampleMemoryTop = top + sample.length;
    // The list keeps a pointer to the caller's record, so the record must stay in place while
    // voices may use it. Beyond MaxCardSamples a sample is copied but not listed, and
    // gusUpdateVoices does not start it.
    if (gusState.samplesOnCardCount < MaxCardSamples) {
        gusState.samplesOnCard[gusState.samplesOnCardCount++] = &sample;
    }
    return true;
}

bool gusReserved(uint32_t) { return true; }

bool gusStartPlayback(TimerRoutine routine) {
    const Card card{gusDevice.basePort};
    // 28 channels write DBh (C0h + 27) and mix at 22050 Hz; 4 channels still run 14 voices at
    // 44100 Hz, as the table has no faster rate for fewer.
    gusState.activeVoices = uint16_t(std::clamp<uint32_t>(soundDriver.channelCount, 14, 32));
    writeRegister8(card, ActiveVoices, uint8_t(0xC0 + gusState.activeVoices - 1));
    gusState.mixRate = GusMixRateTable[gusState.activeVoices - 1];
    if (!addTimerRoutine(routine, PlayerCallPeriod)) return false;
    soundDriver.tickCallPeriod = PlayerCallPeriod;
    return true;
}

// Removes the routine first, so no voice update meets the reset.
bool gusStopPlayback(TimerRoutine routine) {
    bool removed = removeTimerRoutine(routine);
    // Reopening empties the sample list, and its probe writes into card memory, so samples have to
    // be uploaded again before the next start. The result reports only the routine's removal, not
    // whether the card answered.
    gusOpen();
    return removed;
}

void gusUpdateVoices() {
    const Card card{gusDevice.basePort};
    if (soundDriver.voiceTable == nullptr) return;
    for (uint16_t v = 0; v < gusState.activeVoices; ++v) {
        VoiceChannel& voice = (*soundDriver.voiceTable)[v];
        host::outPort8(port(card, VoiceSelectPort), uint8_t(v));
        // Sounding alone means nothing is requested. The voice is already selected on the card
        // here, which the register writes below depend on.
        if ((voice.flags & Sounding) == 0 || (voice.flags & ~Sounding) == 0) continue;
        if (voice.flags & StopVoice) {
            voice.flags &= ~StopVoice;
            stopVoice(card);
        }
        if (voice.flags & StartVoice) {
            voice.flags &= ~StartVoice;
            if (isOnCard(gusState, voice.sample)) startVoice(card, voice);
        }
        if (voice.flags & SetPosition) {
            voice.flags &= ~SetPosition;
            if (isOnCard(gusState, voice.sample)) setVoicePosition(card, voice);
        }
        if (voice.flags & FrequencyChanged) {
            voice.flags &= ~FrequencyChanged;
            // A value of 1024 steps one sample frame per output frame: 22050 Hz at a mix rate of
            // 44100 gives 512, half a frame each time.
            writeRegister16(card, FrequencyControl, uint16_t((voice.frequency << 10) / gusState.mixRate));
        }
        if (voice.flags & VolumeChanged) {
            voice.flags &= ~VolumeChanged;
            setVoiceVolume(card, GusVolumeTable[std::min<uint8_t>(voice.finalVolume, 64)]);
        }
        if (voice.flags & PanningChanged) {
            voice.flags &= ~PanningChanged;
            writeRegister8(card, PanPosition, uint8_t(voice.finalPanning >> 4));
        }
        // Reading back last means a voice started in this pass counts as sounding, while one that
        // was stopped or ran out loses Sounding.
        if (readRegister8(card, ReadVoiceControl) & 0x01) voice.flags &= ~Sounding;
    }
}

constexpr DeviceOps GusDeviceOps{
    gusDetect, gusOpen, gusUploadSample, gusReserved, gusReserved, gusStartPlayback, gusStopPlayback, gusUpdateVoices,
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The text 220,1,1,5,5 gives base port 544 (220h), then 1, 1, 5 and 5. A port of 2A0 fails, as the
// A ends the number and is no separator. The settings are written only when all five numbers were
// read; whatever follows them is ignored.
bool parseUltrasoundSettings(std::string_view text, UltrasoundSettings& settings) {
    text = text.substr(0, 255);
    if (text.empty()) return false;
    size_t at = 0;
    // The base port: hexadecimal, but only the digits 0-9 count as digits.
    while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '$')) ++at;
    if (at >= text.size() || !isDigit(text[at])) return false;
    uint16_t basePort = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) basePort = uint16_t(basePort * 16 + (text[at] - '0'));
    // Four decimal numbers; digits after the tenth are read but ignored.
    uint16_t numbers[4] = {};
    for (uint16_t& number : numbers) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
        if (at >= text.size() || !isDigit(text[at])) return false;
        for (int digits = 0; at < text.size() && isDigit(text[at]); ++at, ++digits) {
            if (digits < 10) number = uint16_t(number * 10 + (text[at] - '0'));
        }
    }
    settings = {basePort, numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

bool readUltrasoundSettings(UltrasoundSettings& settings) {
    return parseUltrasoundSettings(host::getEnvironment("ULTRASND"), settings);
}

void resetGusDevice(SoundDevice& device) {
    device = SoundDevice{};
    device.ops = &GusDeviceOps;
    gusState = GusState{};
    if (!readUltrasoundSettings(gusState.settings)) {
        device.present = 0;
        host::consoleWrite(GusFailureLine);
        host::consoleWrite("\r\n");
        return;
    }
    device.present = 1;
    device.name = "Gravis Ultrasound";
    device.basePort = gusState.settings.basePort;
    device.irq = uint8_t(gusState.settings.gf1Irq);
    device.dma = uint8_t(gusState.settings.playDma);
    device.memorySize = 0;
    device.maxRate = 44100;
    device.maxVoices = 32;
}

bool probeCard() {
    const Card card{gusDevice.basePort};
    writeRegister8(card, Reset, 0x07);
    uint32_t& size = gusDevice.memorySize;
    size = 0;
    pokeCard(card, 0, 0xAA);
    // Each pass counts a bank that answered and marks the next. With 512 KB, 0 and 40000h return
    // AAh and 80000h does not, so size ends at 80000h. The marks overwrite the first byte of each
    // bank, so the probe must come before the uploads.
    while (peekCard(card, size) == 0xAA && size < MaxCardMemory) {
        size += CardBank;
        pokeCard(card, size, 0xAA);
    }
    return size != 0;
}

void resetCard() {
    const Card card{gusDevice.basePort};
    host::disableInterrupts();
    writeRegister8(card, Reset, 0x00);
    delay(card);
    delay(card);
    writeRegister8(card, Reset, 0x01);
    delay(card);
    delay(card);
    writeRegister8(card, ActiveVoices, 0xDF);
    for (uint8_t v = 0; v < 32; ++v) {
        host::outPort8(port(card, VoiceSelectPort), v);
        writeRegister8(card, VoiceControl, VoiceStop);
        writeRegister8(card, RampControl, VoiceStop);
        // setVoiceVolume and stopVoice do not write the ramp rate, so this value stays in force
        // for their ramps.
        writeRegister8(card, RampRate, RampStepRate);
        writeRegister16(card, CurrentVolume, 0x5000);
        delay(card);
        delay(card);
    }
    writeRegister8(card, Reset, 0x03);
    delay(card);
    host::outPort8(port(card, MixControlPort), 0x08);
    host::enableInterrupts();
}
