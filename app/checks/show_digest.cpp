/*
 * Builds a run's fingerprint as text, with frames and sound reduced to XXH3 hashes. ShowDigest
 * appends lines in the order its methods are called, while sound collects across calls in one
 * running state until a block is full. The free functions keep no state of their own, so other
 * code can produce matching hashes. finish() comes last, since it closes the sound block still
 * open.
 */
#include "app/checks/show_digest.h"

#include <algorithm>
#include <cstdio>

#include "host/host_types.h"

namespace app {
namespace {

void appendHex(std::string& text, uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    text += digits;
}

}  // namespace

std::string hashText(XXH128_hash_t hash) {
    std::string text;
    appendHex(text, hash.high64);
    appendHex(text, hash.low64);
    return text;
}

XXH128_hash_t hashFrame(const uint8_t* pixels, const uint8_t* dac, bool graphics) {
    // Pixels and DAC are not read in text mode, so all text frames hash alike.
    if (!graphics) return XXH3_128bits("text", 4);
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, pixels, host::FramePixels);
    XXH3_128bits_update(&state, dac, host::DacBytes);
    return XXH3_128bits_digest(&state);
}

void updateSoundHash(XXH3_state_t* state, const int16_t* stereo, size_t frames) {
    // Samples hash as little-endian 16-bit words, whatever the machine.
    uint8_t bytes[4096];
    for (size_t done = 0; done < frames;) {
        // Up to 1024 stereo frames of four bytes go in per round; the streaming hash does not
        // depend on how its input is cut.
        size_t chunk = std::min(frames - done, sizeof bytes / 4);
        for (size_t i = 0; i < chunk * 2; ++i) {
            // As an unsigned word, -2 becomes 0xFFFE and is stored as FE, then FF.
            auto sample = static_cast<uint16_t>(stereo[(done * 2) + i]);
            bytes[i * 2] = static_cast<uint8_t>(sample & 0xFF);
            bytes[i * 2 + 1] = static_cast<uint8_t>(sample >> 8);
        }
        XXH3_128bits_update(state, bytes, chunk * 4);
        done += chunk;
    }
}

ShowDigest::ShowDigest() : text_("zarve-digest 1\n"), sound_(XXH3_createState()) { XXH3_128bits_reset(sound_); }

ShowDigest::~ShowDigest() { XXH3_freeState(sound_); }

void ShowDigest::frame(uint64_t index, int32_t tick, const uint8_t* pixels, const uint8_t* dac, bool graphics) {
    char head[48];
    std::snprintf(head, sizeof head, "frame %llu %d ", static_cast<unsigned long long>(index), int(tick));
    text_ += head;
    text_ += hashText(hashFrame(pixels, dac, graphics));
    text_ += '\n';
}

void ShowDigest::sound(const int16_t* stereo, size_t frames) {
    while (frames > 0) {
        // Blocks are cut by count, not by call: 100000 frames passed at the start close two blocks
        // of 44100 and leave 11800 pending.
        size_t take = std::min(frames, SoundBlockFrames - soundFrames_);
        updateSoundHash(sound_, stereo, take);
        stereo += take * 2;
        frames -= take;
        soundFrames_ += take;
        if (soundFrames_ == SoundBlockFrames) closeSoundBlock();
    }
}

void ShowDigest::closeSoundBlock() {
    char head[48];
    std::snprintf(head, sizeof head, "sound %llu %zu ", static_cast<unsigned long long>(soundBlock_), soundFrames_);
    text_ += head;
    text_ += hashText(XXH3_128bits_digest(sound_));
    text_ += '\n';
    XXH3_128bits_reset(sound_);
    soundFrames_ = 0;
    ++soundBlock_;
}

void ShowDigest::trace(uint64_t index, const std::string& fields) {
    if (index % TraceEvery != 0) return;
    text_ += "trace ";
    text_ += fields;
    text_ += '\n';
}

void ShowDigest::finish(const std::vector<uint8_t>& console) {
    if (soundFrames_ > 0) closeSoundBlock();
    text_ += "console " + std::to_string(console.size()) + ' ';
    for (uint8_t byte : console) {
        // The backslash is escaped as well, so a literal \x41 in the console cannot be taken for
        // an escaped byte. The length written above counts the raw bytes, before escaping.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text_ += char(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            text_ += escaped;
        }
    }
    text_ += '\n';
}

}  // namespace app
