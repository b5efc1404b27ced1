/*
 * Turns a run into text lines, one per requested tick and then one hash of the sound. The ticks
 * are kept sorted with next_ as a cursor, and frame() and sound() work on until done_ is set,
 * after which both ignore their input. Sound that belongs before a frame must be passed first,
 * because the frame that settles the last tick closes the hash at once.
 */
#include "app/checks/frame_checks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace app {

FrameChecks::FrameChecks(std::vector<int32_t> ticks) : ticks_(std::move(ticks)), sound_(XXH3_createState()) {
    std::sort(ticks_.begin(), ticks_.end());
    ticks_.erase(std::unique(ticks_.begin(), ticks_.end()), ticks_.end());
    XXH3_128bits_reset(sound_);
    // With no ticks done_ is set here, which also keeps frame() from reading ticks_[next_] past
    // the end.
    if (ticks_.empty()) closeSound();
}

FrameChecks::~FrameChecks() { XXH3_freeState(sound_); }

void FrameChecks::frame(uint64_t index, int32_t clock, const uint8_t* pixels, const uint8_t* dac, bool graphics,
                        bool showFrame) {
    if (done_ || !showFrame || !graphics || clock < ticks_[next_]) return;
    std::string hash = hashText(hashFrame(pixels, dac, graphics));
    char line[96];
    // One frame can settle several ticks: at clock 12, waiting ticks 5, 10 and 20 give lines for 5
    // and 10.
    for (; next_ < ticks_.size() && clock >= ticks_[next_]; ++next_) {
        std::snprintf(line, sizeof line, "frame %d %llu %d ", int(ticks_[next_]),
                      static_cast<unsigned long long>(index), int(clock));
        text_ += line;
        text_ += hash;
        text_ += '\n';
    }
    if (next_ == ticks_.size()) closeSound();
}

void FrameChecks::sound(const int16_t* stereo, size_t frames) {
    if (done_) return;
    updateSoundHash(sound_, stereo, frames);
    soundFrames_ += frames;
}

void FrameChecks::finish() {
    if (done_) return;
    for (; next_ < ticks_.size(); ++next_) text_ += "frame " + std::to_string(ticks_[next_]) + " none\n";
    closeSound();
}

void FrameChecks::closeSound() {
    char head[48];
    std::snprintf(head, sizeof head, "sound %llu ", static_cast<unsigned long long>(soundFrames_));
    text_ += head;
    text_ += hashText(XXH3_128bits_digest(sound_));
    text_ += '\n';
    done_ = true;
}

}  // namespace app
