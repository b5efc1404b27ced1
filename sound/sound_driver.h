// The front end between the music player and the sound devices: the device
// descriptors with their operation tables, the list of devices offered, the
// selected device, and the table of 32 voice channels through which the
// player tells the device what to play. The player stores values and raises
// change flags; the device applies them and clears the request bits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "sound/device_sample.h"
#include "sound/timer_service.h"

// VoiceChannel flags.
constexpr uint16_t Sounding = 0x01;          // a note sounds; the device clears it once stopped
constexpr uint16_t StopVoice = 0x02;         // stop the current sound
constexpr uint16_t StartVoice = 0x04;        // set up from `sample`, start at `sampleOffset`
constexpr uint16_t SetPosition = 0x08;       // restart the sound at `sampleOffset`
constexpr uint16_t VolumeChanged = 0x10;     // send `finalVolume`
constexpr uint16_t FrequencyChanged = 0x20;  // send `frequency`
constexpr uint16_t PanningChanged = 0x40;    // send `finalPanning`

constexpr int VoiceTableSize = 32;

struct VoiceChannel {
    uint16_t flags = 0;
    uint32_t frequency = 0;  // Hz, computed from `period`
    uint32_t period = 0;     // linear period, below 65536
    const DeviceSample* sample = nullptr;
    uint32_t sampleOffset = 0;  // frame where StartVoice or SetPosition starts
    uint8_t volume = 0;         // 0..64
    uint8_t finalVolume = 0;    // 0..64
    uint8_t panning = 0;        // 0 left, 128 centre, 255 right
    uint8_t finalPanning = 0;
};

using VoiceTable = std::array<VoiceChannel, VoiceTableSize>;

// A device's operations, in the fixed order both devices fill.
struct DeviceOps {
    bool (*detect)() = nullptr;
    bool (*open)() = nullptr;
    bool (*uploadSample)(DeviceSample& sample) = nullptr;
    bool (*reservedOp1)(uint32_t value) = nullptr;
    bool (*reservedOp2)(uint32_t value) = nullptr;
    bool (*startPlayback)(TimerRoutine routine) = nullptr;
    bool (*stopPlayback)(TimerRoutine routine) = nullptr;
    void (*updateVoices)() = nullptr;
};

struct SoundDevice {
    const DeviceOps* ops = nullptr;
    uint8_t present = 0;  // the device may be offered
    std::string_view name;
    uint16_t basePort = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
    uint32_t memorySize = 0;  // bytes of sample memory
    uint16_t maxRate = 0;     // Hz
    uint16_t maxVoices = 0;
};

constexpr int MaxSoundDevices = 2;
// The player's timer routine is called 140 times a second on every device.
constexpr uint32_t PlayerTimerRate = 140;
constexpr uint32_t PlayerCallPeriod = PitInputClock / PlayerTimerRate;  // 8522

struct SoundDriver {
    std::array<SoundDevice*, MaxSoundDevices> deviceList{};  // registration order
    uint32_t deviceCount = 0;
    int32_t selectedDevice = -1;  // 1-based index into deviceList, -1 = none
    bool soundReady = false;
    SoundDevice* currentDevice = nullptr;
    const DeviceOps* ops = nullptr;    // currentDevice's
    VoiceTable* voiceTable = nullptr;  // allocated on first use, kept for good
    uint16_t channelCount = 0;         // 0..32
    // Written by the main flow around the registration of the player's
    // routine, which reads them from the timer interrupt: whole words.
    std::atomic<bool> soundPlaying{false};
    TimerRoutine tickRoutine = nullptr;
    std::atomic<uint32_t> tickCallPeriod{0};  // input clocks between two player calls
};

extern SoundDriver soundDriver;

// Start-up step: the driver's variables (channelCount = 0). Also forgets the
// device list and the selection so that tests start from a known state; the
// voice table, once allocated, stays.
void resetSoundDriver(SoundDriver& driver);
// Start-up step that builds the device list, called once per device in the
// order they are tried (the card first, then the silent device): appends the
// device when its `present` is set and the list has room.
bool addSoundDevice(SoundDriver& driver, SoundDevice& device);

bool initSound();
int32_t selectDevice();
bool allocateChannels();
bool setChannelCount(uint32_t count);
bool uploadSample(DeviceSample& sample);
bool startSound(TimerRoutine routine);
bool stopSound();
