/*
 * Provides a device that makes no sound: it accepts every sample, keeps the player's timer routine
 * running and clears the voices' flags. The player thus sees its requests answered while nothing
 * reaches any hardware. resetSilentDevice fills the record, whose operation table leads to the
 * functions here.
 */
#include "sound/silent_device.h"

SoundDevice silentDevice;

namespace {

bool silentDetect() { return true; }
bool silentOpen() { return true; }
bool silentUploadSample(DeviceSample&) { return true; }
bool silentReserved(uint32_t) { return true; }

bool silentStartPlayback(TimerRoutine routine) {
    // The call period changes only once the timer has accepted the routine, so a refusal leaves
    // the period as it was.
    if (!addTimerRoutine(routine, PlayerCallPeriod)) {
        return false;
    }
    soundDriver.tickCallPeriod = PlayerCallPeriod;
    return true;
}

bool silentStopPlayback(TimerRoutine routine) { return removeTimerRoutine(routine); }

// Acknowledges every request of all 32 voices, not only those in use, and
// lets every voice count as stopped.
void silentUpdateVoices() {
    if (soundDriver.voiceTable == nullptr) {
        return;
    }
    constexpr uint16_t Acknowledged[] = {StopVoice,     StartVoice,     SetPosition, FrequencyChanged,
                                         VolumeChanged, PanningChanged, Sounding};
    for (VoiceChannel& voice : *soundDriver.voiceTable) {
        for (uint16_t bit : Acknowledged) {
            if (voice.flags & bit) {
                voice.flags &= static_cast<uint16_t>(~bit);
            }
        }
    }
}

constexpr DeviceOps SilentDeviceOps{
    silentDetect,   silentOpen,          silentUploadSample, silentReserved,
    silentReserved, silentStartPlayback, silentStopPlayback, silentUpdateVoices,
};

}  // namespace

void resetSilentDevice(SoundDevice& device) {
    device = SoundDevice{};
    device.ops = &SilentDeviceOps;
    device.name = "No Sound";
    device.maxRate = 44100;
    device.maxVoices = 256;
    device.present = 1;
}
