// The device that is always there: it accepts every sample and every voice
// change and produces no sound, so the player runs at its normal rate and the
// song advances without a card.
#pragma once

#include "sound/sound_driver.h"

extern SoundDevice silentDevice;

// Start-up step: fill the operation table and the descriptor, present.
void resetSilentDevice(SoundDevice& device);
