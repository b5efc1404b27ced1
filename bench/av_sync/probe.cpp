// av-sync-probe: measures how far the window's picture is from the sound being
// heard, from outside the program.
//
//   av-sync-probe grab WINDOW OUT
//       Samples the mean brightness of the middle of X window WINDOW (an id)
//       about a thousand times a second until the window goes away or the
//       probe is stopped, one "microseconds brightness" line per sample, on
//       the monotonic clock (CLOCK_MONOTONIC: no step or slew of the wall
//       clock moves a stamp).
//   av-sync-probe record SOURCE RAW TIMES
//       Records PulseAudio source SOURCE (16-bit stereo, 44.1 kHz) into RAW
//       until stopped, and stamps each fragment on the same clock in TIMES
//       ("start,duration" seconds a line: when its first frame reached the
//       source, and its length). The source's latency is taken off with its
//       sign: a sink's monitor gets sound before the sink plays it.
//   av-sync-probe analyse OPTIONS
//       Finds the white flashes in an offline reference (one grey byte per
//       frame, frame n shown at n / fps seconds of the reference WAV and
//       drawn from the show time one frame before) and the same flashes in
//       the grab, finds where the reference's sound at the show time of each
//       flash frame lies in a recording of what was played, and prints per
//       flash the picture-minus-sound offset (when the flash appeared minus
//       when the sound of its show time was heard), then the mean and spread.
//
// A flash is a rise of the brightness through 200 (of 255) from below 150:
// the first flash frame pulls every colour almost to white.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef ZARVE_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double BrightLevel = 200;
constexpr double DarkLevel = 150;

volatile std::sig_atomic_t stopRequested = 0;
void onStop(int) { stopRequested = 1; }

bool windowGone = false;
int onXError(Display*, XErrorEvent*) {
    windowGone = true;
    return 0;
}

int64_t stampMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int grab(const char* windowText, const char* outPath) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "av-sync-probe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(onXError);
    Window window = Window(std::strtoul(windowText, nullptr, 0));
    std::FILE* out = std::fopen(outPath, "w");
    if (!out) {
        std::fprintf(stderr, "av-sync-probe: cannot write %s\n", outPath);
        return 1;
    }
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    int64_t lastGeometry = 0;
    int x = 0, y = 0, width = 0, height = 0;
    while (!stopRequested && !windowGone) {
        int64_t before = stampMicroseconds();
        if (before - lastGeometry > 500000) {
            // The middle quarter of the window: inside the picture at any
            // size, never in a letterbox bar.
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes) || windowGone) break;
            width = std::max(1, attributes.width / 4);
            height = std::max(1, attributes.height / 4);
            x = (attributes.width - width) / 2;
            y = (attributes.height - height) / 2;
            lastGeometry = before;
        }
        XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        int64_t after = stampMicroseconds();
        if (!image) {
            if (windowGone) break;
            continue;  // not viewable yet
        }
        uint64_t sum = 0, count = 0;
        for (int row = 0; row < height; row += 2) {
            for (int column = 0; column < width; column += 2) {
                unsigned long pixel = XGetPixel(image, column, row);
                sum += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
                count += 3;
            }
        }
        XDestroyImage(image);
        std::fprintf(out, "%lld %.1f\n", static_cast<long long>((before + after) / 2), double(sum) / double(count));
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    std::fclose(out);
    XCloseDisplay(display);
    return 0;
}

// ---------------------------------------------------------------- analysis

struct Sound {
    uint32_t rateHz = 0;
    std::vector<float> mono;  // (left + right) / 2
};

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void appendStereo16(const uint8_t* data, size_t bytes, std::vector<float>& mono) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        int16_t left = int16_t(data[i] | data[i + 1] << 8);
        int16_t right = int16_t(data[i + 2] | data[i + 3] << 8);
        mono.push_back((float(left) + float(right)) * 0.5f);
    }
}

bool readWav(const std::string& path, Sound& sound, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes) || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file";
        return false;
    }
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
    };
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = u32(at + 4);
        size_t body = at + 8;
        size_t available = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16) {
            if (u16(body) != 1 || u16(body + 2) != 2 || u16(body + 14) != 16) {
                error = path + ": not 16-bit stereo PCM";
                return false;
            }
            sound.rateHz = u32(body + 4);
            format = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && format) {
            appendStereo16(&bytes[body], available, sound.mono);
            return true;
        }
        at = body + size + (size & 1);
    }
    error = path + ": no sound data";
    return false;
}

// Mean magnitude per millisecond: what lines up two recordings of one sound.
std::vector<float> envelope(const Sound& sound) {
    size_t block = sound.rateHz / 1000;
    std::vector<float> out(sound.mono.size() / block);
    for (size_t i = 0; i < out.size(); ++i) {
        float sum = 0;
        for (size_t j = 0; j < block; ++j) sum += std::fabs(sound.mono[i * block + j]);
        out[i] = sum / float(block);
    }
    return out;
}

// Normalised correlation of `a` from `aStart` (length n) against `b` from `bStart`.
double correlation(const std::vector<float>& a, long aStart, const std::vector<float>& b, long bStart, long n) {
    if (aStart < 0 || bStart < 0 || aStart + n > long(a.size()) || bStart + n > long(b.size())) return -2;
    double meanA = 0, meanB = 0;
    for (long i = 0; i < n; ++i) {
        meanA += a[size_t(aStart + i)];
        meanB += b[size_t(bStart + i)];
    }
    meanA /= double(n);
    meanB /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < n; ++i) {
        double da = a[size_t(aStart + i)] - meanA, db = b[size_t(bStart + i)] - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -2;
}

// The lag (b index - a index) in [low, high] where a's window best matches b.
long bestLag(const std::vector<float>& a, long aStart, long n, const std::vector<float>& b, long low, long high,
             double& score) {
    long best = low;
    score = -3;
    for (long lag = low; lag <= high; ++lag) {
        double c = correlation(a, aStart, b, aStart + lag, n);
        if (c > score) {
            score = c;
            best = lag;
        }
    }
    return best;
}

struct Options {
    std::string referenceWav, referenceFrames, recorded, recordedTimes, picture;
    double fps = 50;
    size_t flashes = 0;  // 0: every flash of the reference
    double boundMs = 0;  // 0: no bound
};

// The show times (seconds of the reference) that the reference's first flash
// frames were drawn from: byte i is frame i + 1, shown at its boundary
// (i + 1) / fps and drawn from the boundary before, i / fps.
std::vector<double> referenceFlashes(const std::vector<uint8_t>& grey, double fps) {
    std::vector<double> out;
    bool dark = true;
    for (size_t i = 0; i < grey.size(); ++i) {
        if (dark && grey[i] >= BrightLevel) out.push_back(double(i) / fps);
        if (grey[i] >= BrightLevel) dark = false;
        if (grey[i] < DarkLevel) dark = true;
    }
    return out;
}

struct Sample {
    double seconds;
    double brightness;
};

// The recording's clock: when each packet of the recorder began, against
// the sound before it (seconds, one "time,duration" line per packet).
struct Packet {
    double startSeconds;  // sound recorded before the packet
    double stampSeconds;  // its stamp
};

bool readPackets(const std::string& path, std::vector<Packet>& packets, std::string& error) {
    std::ifstream in(path);
    std::string line;
    double before = 0;
    while (std::getline(in, line)) {
        double time = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &time, &duration) != 2) continue;
        // A packet without a stamp still holds its sound.
        if (!std::isnan(time)) packets.push_back({before, time});
        before += duration;
    }
    if (packets.empty()) error = path + ": no packet times";
    return !packets.empty();
}

// The wall time at which the recording's sound at `seconds` was played: the
// median over the packets of the two seconds around it of (stamp - position)
// discards late stamps, and staying local follows a recorder that dropped
// sound or a sink whose clock drifts.
double wallTimeOf(const std::vector<Packet>& packets, double seconds) {
    std::vector<double> offsets;
    for (const Packet& p : packets)
        if (std::fabs(p.startSeconds - seconds) < 2.0) offsets.push_back(p.stampSeconds - p.startSeconds);
    if (offsets.empty())
        for (const Packet& p : packets) offsets.push_back(p.stampSeconds - p.startSeconds);
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    return seconds + offsets[offsets.size() / 2];
}

int analyse(const Options& options) {
    std::string error;
    Sound reference, recorded;
    if (!readWav(options.referenceWav, reference, error)) {
        std::fprintf(stderr, "av-sync-probe: %s\n", error.c_str());
        return 2;
    }
    std::vector<uint8_t> raw, grey;
    if (!readFile(options.recorded, raw) || !readFile(options.referenceFrames, grey)) {
        std::fprintf(stderr, "av-sync-probe: cannot read the recording or the reference frames\n");
        return 2;
    }
    recorded.rateHz = 44100;
    appendStereo16(raw.data(), raw.size(), recorded.mono);
    std::vector<Packet> packets;
    if (!readPackets(options.recordedTimes, packets, error)) {
        std::fprintf(stderr, "av-sync-probe: %s\n", error.c_str());
        return 2;
    }
    std::vector<Sample> picture;
    {
        std::ifstream in(options.picture);
        long long micros;
        double brightness;
        while (in >> micros >> brightness) picture.push_back({double(micros) / 1e6, brightness});
    }
    std::vector<double> flashes = referenceFlashes(grey, options.fps);
    if (options.flashes && flashes.size() > options.flashes) flashes.resize(options.flashes);
    if (flashes.empty() || picture.empty()) {
        std::fprintf(stderr, "av-sync-probe: no flash in the reference or no picture samples\n");
        return 2;
    }

    std::vector<float> refEnvelope = envelope(reference), recEnvelope = envelope(recorded);
    const long window = 1000;  // milliseconds of sound compared around a flash
    long lag = 0;
    bool locked = false;
    std::vector<double> offsets;
    int status = 0;
    {
        // How the recorder's stamps run against its sound: a sink clock off
        // the wall clock, or sound the recorder dropped, shows here.
        double first = wallTimeOf(packets, 1.0) - 1.0;
        double lastAt = packets.back().startSeconds - 1.0;
        double last = wallTimeOf(packets, lastAt) - lastAt;
        std::printf("recording: %.1f s, its stamps drift %+.1f ms against its sound\n", lastAt + 1.0,
                    (last - first) * 1000);
    }
    std::printf("flash  show s   picture-minus-sound ms   (match)\n");
    for (size_t k = 0; k < flashes.size(); ++k) {
        long centre = long(std::lround(flashes[k] * 1000));
        long start = centre - window / 2;
        double score = 0;
        // The first flash searches the whole recording; later ones stay near
        // the lag found so far (the two clocks agree to a few ppm).
        long low = locked ? lag - 150 : -start, high = locked ? lag + 150 : long(recEnvelope.size()) - start - window;
        lag = bestLag(refEnvelope, start, window, recEnvelope, low, high, score);
        // Refine to the sample on the sound itself, within two blocks.
        long refSample = long(std::lround(flashes[k] * reference.rateHz));
        long recGuess = long(std::lround((double(centre + lag) / 1000.0) * recorded.rateHz));
        long n = long(recorded.rateHz) / 4;
        long shift = 0;
        double bestScore = -3;
        for (long s = -2 * long(recorded.rateHz) / 1000; s <= 2 * long(recorded.rateHz) / 1000; ++s) {
            double fine = correlation(reference.mono, refSample - n / 2, recorded.mono, recGuess + s - n / 2, n);
            if (fine > bestScore) {
                bestScore = fine;
                shift = s;
            }
        }
        if (score < 0.5) {
            std::printf("%5zu  %7.2f   sound not found (match %.2f)\n", k + 1, flashes[k], score);
            status = 2;
            continue;
        }
        locked = true;
        double heardWall = wallTimeOf(packets, double(recGuess + shift) / recorded.rateHz);
        // The grab: the first rise through the bright level near that time;
        // the flash appeared between the last dark sample and the first bright one.
        double seen = 0;
        bool found = false;
        for (size_t i = 1; i < picture.size(); ++i) {
            if (picture[i].seconds < heardWall - 0.5) continue;
            if (picture[i].seconds > heardWall + 0.5) break;
            if (picture[i].brightness >= BrightLevel && picture[i - 1].brightness < BrightLevel) {
                seen = (picture[i].seconds + picture[i - 1].seconds) / 2;
                found = true;
                break;
            }
        }
        if (!found) {
            std::printf("%5zu  %7.2f   picture flash not found (match %.2f)\n", k + 1, flashes[k], score);
            status = 2;
            continue;
        }
        double offsetMs = (seen - heardWall) * 1000;
        offsets.push_back(offsetMs);
        std::printf("%5zu  %7.2f   %+8.1f                 (%.2f)\n", k + 1, flashes[k], offsetMs, bestScore);
        if (options.boundMs > 0 && std::fabs(offsetMs) > options.boundMs && status == 0) status = 1;
    }
    if (!offsets.empty()) {
        double mean = 0;
        for (double o : offsets) mean += o;
        mean /= double(offsets.size());
        double deviation = 0;
        for (double o : offsets) deviation += (o - mean) * (o - mean);
        deviation = std::sqrt(deviation / double(offsets.size()));
        auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
        std::printf("mean %+.1f ms, spread %.1f ms (from %+.1f to %+.1f), standard deviation %.1f ms, %zu flashes\n",
                    mean, *high - *low, *low, *high, deviation, offsets.size());
    }
    if (status == 1) std::printf("an offset is beyond +-%.0f ms\n", options.boundMs);
    return status;
}

int usage() {
    std::fprintf(stderr,
                 "usage: av-sync-probe grab WINDOW OUT\n"
                 "       av-sync-probe record SOURCE RAW TIMES\n"
                 "       av-sync-probe analyse --reference-wav F --reference-frames F --recorded F\n"
                 "                     --recorded-times F --picture F [--fps N] [--flashes N] [--bound-ms N]\n");
    return 2;
}

#ifdef ZARVE_HAVE_PULSE
// The recorder's state, shared with PulseAudio's callbacks on its thread.
struct Recorder {
    pa_threaded_mainloop* loop = nullptr;
    pa_stream* stream = nullptr;
    std::FILE* raw = nullptr;
    std::FILE* times = nullptr;
    bool failed = false;
};

void onContextState(pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<Recorder*>(user)->loop, 0); }

void onRead(pa_stream* stream, size_t, void* user) {
    Recorder& recorder = *static_cast<Recorder*>(user);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            recorder.failed = true;
            return;
        }
        if (bytes == 0) break;
        // The latency counts this fragment too (it is not dropped yet): now
        // less the latency is when its first frame reached the source.
        const double now = double(stampMicroseconds()) / 1e6;
        pa_usec_t latency = 0;
        int negative = 0;
        const bool known = pa_stream_get_latency(stream, &latency, &negative) == 0;
        const double seconds = double(bytes / 4) / 44100.0;
        if (data) {
            std::fwrite(data, 1, bytes, recorder.raw);
        } else {
            const std::vector<uint8_t> silence(bytes, 0);  // a hole in the stream
            std::fwrite(silence.data(), 1, bytes, recorder.raw);
        }
        if (known) {
            const double start = negative ? now + double(latency) / 1e6 : now - double(latency) / 1e6;
            std::fprintf(recorder.times, "%.6f,%.6f\n", start, seconds);
        } else {
            std::fprintf(recorder.times, "nan,%.6f\n", seconds);
        }
        pa_stream_drop(stream);
    }
}
#endif

int record(const char* source, const char* rawPath, const char* timesPath) {
#ifdef ZARVE_HAVE_PULSE
    Recorder recorder;
    recorder.raw = std::fopen(rawPath, "wb");
    recorder.times = std::fopen(timesPath, "w");
    if (!recorder.raw || !recorder.times) {
        std::fprintf(stderr, "av-sync-probe: cannot write %s or %s\n", rawPath, timesPath);
        return 1;
    }
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    recorder.loop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(recorder.loop), "av-sync-probe");
    pa_context_set_state_callback(context, onContextState, &recorder);
    pa_threaded_mainloop_lock(recorder.loop);
    pa_threaded_mainloop_start(recorder.loop);
    bool ready = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) == 0;
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state))
            ready = false;
        else
            pa_threaded_mainloop_wait(recorder.loop);
    }
    if (ready) {
        pa_sample_spec format{};
        format.format = PA_SAMPLE_S16LE;
        format.rate = 44100;
        format.channels = 2;
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = 441 * 4;  // 10 ms
        recorder.stream = pa_stream_new(context, "measure", &format, nullptr);
        pa_stream_set_read_callback(recorder.stream, onRead, &recorder);
        const auto flags =
            pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_record(recorder.stream, source, &attr, flags) == 0;
    }
    pa_threaded_mainloop_unlock(recorder.loop);
    if (!ready) {
        std::fprintf(stderr, "av-sync-probe: cannot record %s: %s\n", source, pa_strerror(pa_context_errno(context)));
        pa_threaded_mainloop_stop(recorder.loop);
        return 1;
    }
    while (!stopRequested && !recorder.failed) {
        timespec pause{0, 20000000};
        nanosleep(&pause, nullptr);
    }
    pa_threaded_mainloop_lock(recorder.loop);
    pa_stream_disconnect(recorder.stream);
    pa_threaded_mainloop_unlock(recorder.loop);
    pa_threaded_mainloop_stop(recorder.loop);
    pa_stream_unref(recorder.stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_free(recorder.loop);
    const bool written = std::fclose(recorder.raw) == 0 && std::fclose(recorder.times) == 0;
    return written && !recorder.failed ? 0 : 1;
#else
    (void)source, (void)rawPath, (void)timesPath;
    std::fprintf(stderr, "av-sync-probe: built without libpulse; cannot record\n");
    return 77;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "grab") == 0) return grab(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "record") == 0) return record(argv[2], argv[3], argv[4]);
    if (argc < 2 || std::strcmp(argv[1], "analyse") != 0) return usage();
    Options options;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--reference-wav")
            options.referenceWav = value;
        else if (name == "--reference-frames")
            options.referenceFrames = value;
        else if (name == "--recorded")
            options.recorded = value;
        else if (name == "--recorded-times")
            options.recordedTimes = value;
        else if (name == "--picture")
            options.picture = value;
        else if (name == "--fps")
            options.fps = std::atof(value.c_str());
        else if (name == "--flashes")
            options.flashes = size_t(std::atol(value.c_str()));
        else if (name == "--bound-ms")
            options.boundMs = std::atof(value.c_str());
        else
            return usage();
    }
    if (argc % 2 != 0 || options.referenceWav.empty() || options.referenceFrames.empty() || options.recorded.empty() ||
        options.recordedTimes.empty() || options.picture.empty() || options.fps <= 0)
        return usage();
    return analyse(options);
}
