#include "app/window/audio_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/checks/run_values.h"
#include "app/terminal/console_text.h"
#include "app/terminal/interruption.h"

namespace app {
namespace {

// Card frames the machine runs forward per step of the feeder.
constexpr uint64_t StepFrames = 64;

// Between the device asking for a buffer and the first frame of it being
// heard. A sound server (PulseAudio, PipeWire) asks when its own queue runs
// low and plays the new buffer after what its sink still holds: with the
// latency SDL asks for (one buffer), a little over half a buffer (27 ms of
// a 46 ms buffer, measured from PulseAudio's monitor). A driver on the card
// itself (ALSA, OSS) plays the buffer it holds first: one buffer.
double baseLatencySeconds(const char* driver, const SDL_AudioSpec& obtained) {
    const double buffer = double(obtained.samples) / double(obtained.freq);
    for (const char* server : {"pulseaudio", "pipewire", "jack"})
        if (std::string_view(driver) == server) return 0.57 * buffer;
    return buffer;
}

// Scales `frames` stereo frames by a straight ramp from `from` to `to`.
void ramp(int16_t* stereo, size_t frames, double from, double to) {
    for (size_t i = 0; i < frames; ++i) {
        const double gain = from + (to - from) * double(i) / double(frames);
        stereo[2 * i] = int16_t(double(stereo[2 * i]) * gain);
        stereo[2 * i + 1] = int16_t(double(stereo[2 * i + 1]) * gain);
    }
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
    if (!warning.empty()) printOwnLine("zarve: " + warning);
    leadFrames_ = uint32_t(LeadSeconds * obtained_.freq);
    heardKnown_ = false;
    heardStands_ = false;
    silent_.store(true);
    starved_ = false;
    {
        std::lock_guard<std::mutex> guard(converterLock_);
        converter_ = std::make_unique<RateConverter>(uint32_t(obtained_.freq));
        cardRate_ = 0;
        madeClocks_ = machine_.now();
    }
    machine_.setAudioSink(this);
    feeding_.store(true);
    feeder_ = startHelperThread([this] { feed(); });
    // The device starts once the queue holds its first buffer and the lead,
    // so the first callback finds it full.
    const auto start = std::chrono::steady_clock::now();
    while (queuedFrames() < obtained_.samples + leadFrames_ &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioClock::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    {
        std::lock_guard<std::mutex> guard(converterLock_);
        feeding_.store(false);
    }
    taken_.notify_all();
    if (feeder_.joinable()) feeder_.join();
    machine_.setAudioSink(nullptr);
    std::lock_guard<std::mutex> guard(converterLock_);
    converter_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioClock::feed() {
    // Ahead of ordinary work where the system allows it (as SDL does for its
    // own audio thread): a loaded machine then still feeds the device in time.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    // The queue holds one device buffer and the lead. The device takes a
    // whole buffer at a time, but machine time must move smoothly for the
    // show's frames to fall on their boundaries: it runs no further ahead of
    // what the device has taken than the queue's length.
    const size_t full = size_t(obtained_.samples) + leadFrames_;
    const uint64_t fullClocks = uint64_t(full) * pc::PitClockHz / uint64_t(obtained_.freq);
    std::unique_lock<std::mutex> lock(converterLock_);
    while (feeding_.load()) {
        const bool queueFull =
            converter_ && double(converter_->available()) + converter_->delayFrames() >= double(full);
        const uint64_t rate = cardRate_ ? cardRate_ : 44100;
        lock.unlock();
        uint64_t taken = 0;
        const bool ahead = deviceClocks(0, taken) && machine_.now() >= taken + fullClocks;
        if (paused_.load() || queueFull || ahead) {
            // Ahead: until the device's stream has moved on a step (the
            // machine moves with it); otherwise until the next callback.
            std::chrono::nanoseconds wait = std::chrono::milliseconds(5);
            if (ahead && !queueFull && !paused_.load()) {
                const uint64_t overClocks = machine_.now() - taken - fullClocks + StepFrames * pc::PitClockHz / rate;
                wait = std::min(wait, std::chrono::nanoseconds(overClocks * 1000000000ull / pc::PitClockHz));
            }
            lock.lock();
            taken_.wait_for(lock, wait);
            continue;
        }
        machine_.runClock(StepFrames * pc::PitClockHz / rate);
        lock.lock();
    }
}

void AudioClock::audio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    std::lock_guard<std::mutex> guard(converterLock_);
    if (!converter_) return;
    cardRate_ = rateHz;
    // The machine renders the card up to its present time.
    madeClocks_ = machine_.now();
    converter_->push(stereo, frames, rateHz);
}

uint32_t AudioClock::queuedFrames() {
    std::lock_guard<std::mutex> guard(converterLock_);
    if (!converter_) return 0;
    return uint32_t(double(converter_->available()) + converter_->delayFrames());
}

void AudioClock::setPaused(bool paused) {
    paused_.store(paused);
    taken_.notify_all();
}

void AudioClock::restart() {
    {
        std::lock_guard<std::mutex> guard(converterLock_);
        if (!converter_) return;
        converter_ = std::make_unique<RateConverter>(uint32_t(obtained_.freq));
        madeClocks_ = machine_.now();
    }
    {
        std::lock_guard<std::mutex> guard(heardLock_);
        heardKnown_ = false;
        heardStands_ = false;
    }
    restarted_.store(true);
    taken_.notify_all();
}

void AudioClock::waitUntilSilent() {
    const auto start = std::chrono::steady_clock::now();
    const auto most = std::chrono::duration<double>(4.0 * obtained_.samples / obtained_.freq);
    while (device_ != 0 && paused_.load() && !silent_.load() && std::chrono::steady_clock::now() - start < most)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void AudioClock::callback(void* user, Uint8* stream, int length) {
    static_cast<AudioClock*>(user)->fill(stream, length);
}

double AudioClock::extraLatencyFromEnvironment(std::string& warning) {
    warning.clear();
    const char* text = std::getenv("ZARVE_AUDIO_LATENCY_MS");
    if (!text || !*text) return 0;
    double ms = 0;
    if (!parseDecimalNumber(text, ms) || ms > 1000) {
        warning = std::string("ZARVE_AUDIO_LATENCY_MS=") + text + " is not a latency from 0 to 1000 ms; using 0";
        return 0;
    }
    return ms;
}

bool AudioClock::deviceClocks(double delaySeconds, uint64_t& clocks) {
    std::lock_guard<std::mutex> guard(heardLock_);
    if (!heardKnown_) return false;
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - callbackTime_).count();
    double at = double(callbackClocks_) + (since - delaySeconds) * double(pc::PitClockHz);
    clocks = at > 0 ? uint64_t(at) : 0;
    // Paused: the sound stopped at the end of the fade.
    if (heardStands_) clocks = std::min(clocks, callbackClocks_ + uint64_t(RampSeconds * pc::PitClockHz));
    return true;
}

bool AudioClock::heardClocks(uint64_t& clocks) { return deviceClocks(latencySeconds_, clocks); }

void AudioClock::fill(Uint8* out, int length) {
    const auto asked = std::chrono::steady_clock::now();
    // The device was opened for 16-bit stereo: four bytes a frame.
    int16_t* stereo = reinterpret_cast<int16_t*>(out);
    const size_t frames = size_t(length) / 4;
    std::memset(out, 0, size_t(length));
    const bool pause = paused_.load();
    if (restarted_.exchange(false)) silent_.store(true);
    const size_t rampFrames = std::max<size_t>(1, size_t(RampSeconds * obtained_.freq));
    if (pause && silent_.load()) return;  // faded out: the waiting sound stays for the resume

    size_t got = 0;
    uint64_t firstClocks = 0;
    // Coming out of silence (a resume, a seek) the sound starts once a whole
    // buffer waits: until then the stream stays silent and the heard time
    // stands where the sound will start.
    bool waitForFull = false;
    {
        std::lock_guard<std::mutex> lock(converterLock_);
        if (!converter_) return;
        waitForFull = !pause && silent_.load() && converter_->available() < frames;
        // The frames converted and waiting end at the machine time of the
        // card's last block: the first of them is the first this buffer plays.
        const double waiting = double(converter_->available()) + converter_->delayFrames();
        const uint64_t behind = uint64_t(waiting * double(pc::PitClockHz) / double(obtained_.freq));
        firstClocks = madeClocks_ > behind ? madeClocks_ - behind : 0;
        if (!waitForFull) got = converter_->pull(stereo, pause ? std::min(frames, rampFrames) : frames);
    }
    taken_.notify_one();
    {
        std::lock_guard<std::mutex> guard(heardLock_);
        callbackTime_ = asked;
        callbackClocks_ = firstClocks;
        heardKnown_ = true;
        heardStands_ = pause || waitForFull;
    }
    if (waitForFull) return;
    if (pause) {
        ramp(stereo, got, 1, 0);
        silent_.store(true);
        return;
    }
    if (silent_.load()) {
        ramp(stereo, std::min(got, rampFrames), 0, 1);
        silent_.store(false);
    }
    // Short: silence the card did not make, counted once per stretch.
    if (got < frames) {
        if (!starved_) ++underruns_;
        starved_ = true;
    } else {
        starved_ = false;
    }
}

}  // namespace app
