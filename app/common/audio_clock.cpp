/*
 * Paces the machine from SDL's audio callback. Each callback runs the machine's clock in small
 * steps until the converter can fill the whole device buffer; the sound rendered on the way comes
 * back through audio() and is pushed into that converter. converterLock_ guards the converter and
 * the card's rate, and fill() releases it before running the machine, because audio() takes it
 * too.
 */
#include "app/common/audio_clock.h"

#include <cstring>
#include <string_view>

namespace app {
namespace {

// Card frames the machine runs forward per step while the callback waits.
constexpr uint64_t StepFrames = 64;

}  // namespace

bool AudioClock::open(bool acceptDiskDriver) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::string_view(driver) == "dummy" ||
        (std::string_view(driver) == "disk" && !acceptDiskDriver)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;  // the card's rate with up to 14 voices
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 512;
    wanted.callback = &AudioClock::callback;
    wanted.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(converterLock_);
        converter_ = std::make_unique<RateConverter>(uint32_t(obtained_.freq));
        cardRate_ = 0;
    }
    // The converter is in place before the sink is attached and before the device, which SDL opens
    // paused, is started: audio() drops blocks that find no converter.
    machine_.setAudioSink(this);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioClock::close() {
    if (device_ == 0) return;
    // Must come before the lock is taken: a running callback may need converterLock_ to finish, so
    // waiting for it with the lock held would deadlock.
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    machine_.setAudioSink(nullptr);
    std::lock_guard<std::mutex> guard(converterLock_);
    converter_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioClock::audio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    std::lock_guard<std::mutex> guard(converterLock_);
    if (!converter_) return;
    cardRate_ = rateHz;
    converter_->push(stereo, frames, rateHz);
}

uint32_t AudioClock::queuedFrames() {
    std::lock_guard<std::mutex> guard(converterLock_);
    if (!converter_) return 0;
    return uint32_t(double(converter_->available()) + converter_->delayFrames());
}

void AudioClock::callback(void* user, Uint8* stream, int length) {
    static_cast<AudioClock*>(user)->fill(stream, length);
}

void AudioClock::fill(Uint8* out, int length) {
    // The device was opened for 16-bit stereo: four bytes a frame.
    const size_t frames = size_t(length) / 4;
    // Bounds the wait: 4096 steps of 64 frames are 262144 card frames, about 5.9 seconds of card
    // time at 44100 Hz.
    for (int guard = 0; guard < 4096; ++guard) {
        uint32_t rate;
        {
            std::lock_guard<std::mutex> lock(converterLock_);
            if (converter_ && converter_->available() >= frames) {
                converter_->pull(reinterpret_cast<int16_t*>(out), frames);
                return;
            }
            rate = cardRate_ ? cardRate_ : 44100;
        }
        machine_.runClock(StepFrames * pc::PitClockHz / rate);
    }
    // The machine could not keep up: play silence rather than stall the device.
    ++underruns_;
    std::memset(out, 0, size_t(length));
}

}  // namespace app
