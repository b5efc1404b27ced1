#include "app/window/audio_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace app {
namespace {

// Card frames the machine runs forward per step while the callback waits.
constexpr uint64_t StepFrames = 64;

// Between the device asking for a buffer and the first frame of it being
// heard. A sound server (PulseAudio, PipeWire) asks when its own queue runs
// low and plays the new buffer next: its latency beyond that is its own and
// SDL does not report it. A driver on the card itself (ALSA, OSS) plays the
// buffer it holds first: one buffer.
double baseLatencySeconds(const char* driver, const SDL_AudioSpec& obtained) {
    for (const char* server : {"pulseaudio", "pipewire", "jack"})
        if (std::string_view(driver) == server) return 0;
    return double(obtained.samples) / double(obtained.freq);
}

}  // namespace

bool AudioClock::open(bool acceptDiskDriver) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::string_view(driver) == "dummy" || (std::string_view(driver) == "disk" && !acceptDiskDriver)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;  // the card's rate with up to 14 voices
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = RequestedBufferFrames;
    wanted.callback = &AudioClock::callback;
    wanted.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    std::string warning;
    latencySeconds_ = baseLatencySeconds(driver, obtained_) + extraLatencyFromEnvironment(warning) / 1000.0;
    if (!warning.empty()) std::fprintf(stderr, "zarve: %s\n", warning.c_str());
    heardKnown_ = false;
    {
        std::lock_guard<std::mutex> guard(converterLock_);
        converter_ = std::make_unique<RateConverter>(uint32_t(obtained_.freq));
        cardRate_ = 0;
    }
    machine_.setAudioSink(this);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioClock::close() {
    if (device_ == 0) return;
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

double AudioClock::extraLatencyFromEnvironment(std::string& warning) {
    warning.clear();
    const char* text = std::getenv("ZARVE_AUDIO_LATENCY_MS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    double ms = std::strtod(text, &end);
    if (*end != '\0' || !(ms >= 0 && ms <= 1000)) {
        warning = std::string("ZARVE_AUDIO_LATENCY_MS=") + text + " is not a latency from 0 to 1000 ms; using 0";
        return 0;
    }
    return ms;
}

bool AudioClock::heardClocks(uint64_t& clocks) {
    std::lock_guard<std::mutex> guard(heardLock_);
    if (!heardKnown_) return false;
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - callbackTime_).count();
    double heard = double(callbackClocks_) + (since - latencySeconds_) * double(pc::PitClockHz);
    clocks = heard > 0 ? uint64_t(heard) : 0;
    return true;
}

void AudioClock::fill(Uint8* out, int length) {
    {
        // The frames converted and waiting belong to the machine time just
        // before now: the first of them is the first this buffer plays.
        auto asked = std::chrono::steady_clock::now();
        uint64_t made = machine_.now();
        uint64_t waiting = queuedFrames();
        uint64_t behind = waiting * pc::PitClockHz / uint64_t(obtained_.freq);
        std::lock_guard<std::mutex> guard(heardLock_);
        callbackTime_ = asked;
        callbackClocks_ = made > behind ? made - behind : 0;
        heardKnown_ = true;
    }
    // The device was opened for 16-bit stereo: four bytes a frame.
    const size_t frames = size_t(length) / 4;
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
