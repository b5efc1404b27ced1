/*
 * Holds the one driver state behind the music player and passes its requests on to the operation
 * table of the selected device. Devices are registered at start-up, and initSound picks the first
 * that detects itself; until then there is no device or table, so setChannelCount, uploadSample
 * and startSound return false.
 */
#include "sound/sound_driver.h"

SoundDriver soundDriver;

void resetSoundDriver(SoundDriver& driver) {
    // Everything back to its first state but the voice table, which stays.
    driver.deviceList = {};
    driver.deviceCount = 0;
    driver.selectedDevice = -1;
    driver.soundReady = false;
    driver.currentDevice = nullptr;
    driver.ops = nullptr;
    driver.channelCount = 0;
    driver.soundPlaying = false;
    driver.tickRoutine = nullptr;
    driver.tickCallPeriod = 0;
}

bool addSoundDevice(SoundDriver& driver, SoundDevice& device) {
    if (!device.present || driver.deviceCount >= driver.deviceList.size()) {
        return false;
    }
    driver.deviceList[driver.deviceCount++] = &device;
    return true;
}

int32_t selectDevice() {
    SoundDriver& driver = soundDriver;
    for (uint32_t i = 0; i < driver.deviceCount; ++i) {
        SoundDevice* device = driver.deviceList[i];
        if (device->ops->detect()) {
            // Stored 1-based, so the device in entry 0 gives 1 and initSound subtracts 1 again
            // before indexing.
            driver.selectedDevice = static_cast<int32_t>(i + 1);
            driver.soundReady = true;
            return driver.selectedDevice;
        }
    }
    driver.selectedDevice = -1;
    driver.soundReady = false;
    return -1;
}

bool initSound() {
    SoundDriver& driver = soundDriver;
    selectDevice();
    if (!driver.soundReady) {
        return false;
    }
    driver.currentDevice = driver.deviceList[driver.selectedDevice - 1];
    driver.ops = driver.currentDevice->ops;
    return driver.ops->open();
}

bool allocateChannels() {
    SoundDriver& driver = soundDriver;
    if (driver.soundPlaying) {
        return false;
    }
    if (driver.voiceTable == nullptr) {
        driver.voiceTable = new VoiceTable;
    }
    // A table kept from earlier use still holds old flags and sample pointers, so it is cleared on
    // each successful call.
    driver.voiceTable->fill(VoiceChannel{});
    return true;
}

bool setChannelCount(uint32_t count) {
    SoundDriver& driver = soundDriver;
    // The null test must come before maxVoices is read through the pointer.
    if (count > VoiceTableSize || driver.currentDevice == nullptr || count > driver.currentDevice->maxVoices) {
        return false;
    }
    driver.channelCount = static_cast<uint16_t>(count);
    return true;
}

bool uploadSample(DeviceSample& sample) {
    if (!soundDriver.soundReady || soundDriver.ops == nullptr) {
        return false;
    }
    return soundDriver.ops->uploadSample(sample);
}

bool startSound(TimerRoutine routine) {
    SoundDriver& driver = soundDriver;
    if (!driver.soundReady || driver.ops == nullptr || driver.soundPlaying) {
        return false;
    }
    // Stored before the device starts, since the timer may call the routine before startPlayback
    // returns; stopSound later hands the same pointer back to identify it.
    driver.tickRoutine = routine;
    driver.soundPlaying = driver.ops->startPlayback(routine);
    return driver.soundPlaying;
}

bool stopSound() {
    SoundDriver& driver = soundDriver;
    if (!driver.soundReady || driver.ops == nullptr || !driver.soundPlaying) {
        return false;
    }
    bool removed = driver.ops->stopPlayback(driver.tickRoutine);
    if (removed) {
        // Stays set when the removal fails, so stopSound can be tried again and startSound keeps
        // refusing meanwhile.
        driver.soundPlaying = false;
    }
    return removed;
}
