#include "app/common/audio_clock.h"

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
    if (!driver || std::string_view(driver) == "dummy" ||
        (std::string_view(driver) == "disk" && !acceptDiskDriver)) {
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
    machine_.setAudioSink(this);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioClock::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    machine_.setAudioSink(nullptr);
    std::lock_guard<std::mutex> guard(streamLock_);
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    carried_.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioClock::audio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    std::lock_guard<std::mutex> guard(streamLock_);
    if (!stream_ || rateHz != streamRate_) {
        // The card's rate changes only when the driver sets its voice count,
        // while it is silent: start a fresh stream at the new rate. What the
        // old one still holds is played first, so the sound keeps its place
        // on machine time.
        if (stream_) {
            SDL_AudioStreamFlush(stream_);
            int left = SDL_AudioStreamAvailable(stream_);
            if (left > 0) {
                size_t at = carried_.size();
                carried_.resize(at + size_t(left));
                int got = SDL_AudioStreamGet(stream_, carried_.data() + at, left);
                carried_.resize(at + size_t(got > 0 ? got : 0));
            }
            SDL_FreeAudioStream(stream_);
        }
        stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rateHz), obtained_.format, obtained_.channels,
                                     obtained_.freq);
        streamRate_ = rateHz;
        if (!stream_) return;
    }
    SDL_AudioStreamPut(stream_, stereo, int(frames * 4));
}

uint32_t AudioClock::queuedFrames() {
    std::lock_guard<std::mutex> guard(streamLock_);
    size_t bytes = carried_.size() + (stream_ ? size_t(SDL_AudioStreamAvailable(stream_)) : 0);
    return uint32_t(bytes / (2u * obtained_.channels));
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
    for (int guard = 0; guard < 4096; ++guard) {
        uint32_t rate;
        {
            std::lock_guard<std::mutex> lock(streamLock_);
            size_t wanted = size_t(length);
            size_t available = carried_.size() + (stream_ ? size_t(SDL_AudioStreamAvailable(stream_)) : 0);
            if (available >= wanted) {
                size_t fromCarried = std::min(carried_.size(), wanted);
                std::memcpy(out, carried_.data(), fromCarried);
                carried_.erase(carried_.begin(), carried_.begin() + long(fromCarried));
                if (fromCarried < wanted) SDL_AudioStreamGet(stream_, out + fromCarried, int(wanted - fromCarried));
                return;
            }
            rate = streamRate_ ? streamRate_ : 44100;
        }
        machine_.runClock(StepFrames * pc::PitClockHz / rate);
    }
    // The machine could not keep up: play silence rather than stall the device.
    ++underruns_;
    std::memset(out, 0, size_t(length));
}

}  // namespace app
