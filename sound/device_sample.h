// What a sound device reads of a sample: its frames, its length and loop in
// frames, the loop mode, and the address the device gave it on upload. The
// player's own view of a sample (tuning, default volume and panning) builds
// on this record.
#pragma once

#include <cstdint>
#include <vector>

// Sample mode bits, laid out as the card's voice control bits.
constexpr uint8_t Sample16Bit = 0x04;  // only while 16-bit data is converted
constexpr uint8_t SampleLoop = 0x08;
constexpr uint8_t SampleBidi = 0x10;  // always together with SampleLoop

struct DeviceSample {
    uint32_t length = 0;     // frames; one byte per frame after loading
    uint32_t loopStart = 0;  // frames
    uint32_t loopEnd = 0;    // frames, exclusive
    uint8_t mode = 0;        // SampleLoop, SampleBidi
    // Signed 8-bit frames. The buffer keeps the size it was read with; only
    // the first `length` frames are meaningful.
    std::vector<int8_t> data;
    uint32_t deviceAddress = 0;  // written by the sound device on upload
};

inline bool isLooping(const DeviceSample& sample) { return (sample.mode & (SampleLoop | SampleBidi)) != 0; }
