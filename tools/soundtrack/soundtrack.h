// The soundtrack generator: synthesises the show's samples and compiles the
// text score into an XM module. Everything it writes is a pure function of the
// score text, so running it twice gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundtrack {

// One synthesised sample as the module stores it. Frames are in the sample's
// own resolution (8-bit values -128..127 or 16-bit values); loops are in frames.
struct SynthSample {
    std::vector<int16_t> frames;
    bool is16Bit = false;
    bool loops = false;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    // Playback rate at which the waveform sounds A4 = 440 Hz for pitched
    // sounds, or the rate it was synthesised at for drums (played at C-4).
    double rateAtA4 = 0.0;
    double rateAtC4 = 0.0;
    bool pitched = true;
};

// Builds the sample of a named recipe; false for an unknown recipe.
bool synthesise(const std::string& recipe, SynthSample& out);

// The relative note and fine tune that make the sample play in tune
// (pitched) or at its synthesis rate on C-4 (drums), on a linear-frequency
// player whose note 49 plays at 8363 Hz.
void tuning(const SynthSample& sample, int8_t& relativeNote, int8_t& fineTune);

// Compiles score text into module bytes. On failure returns false with a
// one-line message naming the score line.
bool compileScore(const std::string& scoreText, std::vector<uint8_t>& module, std::string& error, std::string& report);

}  // namespace soundtrack
