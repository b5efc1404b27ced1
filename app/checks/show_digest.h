// The show's digest: a compact fingerprint of everything a run puts out, one
// text line per item, so that two runs (two builds, or a run and the committed
// goldens) can be compared item by item and the first difference named.
//
//   zarve-digest 1
//   frame INDEX TICK HASH      every frame boundary: the 640x400 indices and the DAC
//   sound BLOCK FRAMES HASH    every SoundBlockFrames frames of the card's raw output
//   trace INDEX FIELDS...      the motion state at every TraceEvery-th frame
//   console LENGTH BYTES       the console bytes, escaped (\xNN outside printable ASCII)
//
// Hashes are XXH3-128 in 32 hex digits. The code uses nothing beyond the C++
// library and the header-only hash, so every build of the show can print it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace app {

// One second of the card's output at the show's usual mix rate.
constexpr size_t SoundBlockFrames = 44100;
constexpr uint64_t TraceEvery = 40;

// 32 hex digits, high half first.
std::string hashText(XXH128_hash_t hash);
// The frame as shown: the graphics screen's indices followed by its 768 DAC
// bytes; a text-mode frame hashes as the bytes "text".
XXH128_hash_t hashFrame(const uint8_t* pixels, const uint8_t* dac, bool graphics);
// Adds interleaved left/right samples to `state` as little-endian 16-bit words.
void updateSoundHash(XXH3_state_t* state, const int16_t* stereo, size_t frames);

class ShowDigest {
public:
    ShowDigest();
    ShowDigest(const ShowDigest&) = delete;
    ShowDigest& operator=(const ShowDigest&) = delete;
    ~ShowDigest();

    void frame(uint64_t index, int32_t tick, const uint8_t* pixels, const uint8_t* dac, bool graphics);
    // Interleaved left/right samples as the card produced them (any rate).
    void sound(const int16_t* stereo, size_t frames);
    // A motion-state line (without its newline) of frame `index`.
    void trace(uint64_t index, const std::string& fields);
    // Closes the last sound block and appends the console; the digest is then complete.
    void finish(const std::vector<uint8_t>& console);

    const std::string& text() const { return text_; }

private:
    void closeSoundBlock();

    std::string text_;
    XXH3_state_t* sound_;
    size_t soundFrames_ = 0;
    uint64_t soundBlock_ = 0;
};

}  // namespace app
