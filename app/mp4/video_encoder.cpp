#include "app/mp4/video_encoder.h"

#include <lz4.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "app/checks/run_values.h"
#include "app/mp4/aac_track.h"
#include "app/mp4/h264_segment.h"
#include "app/mp4/memory_limits.h"
#include "app/mp4/mp4_mux.h"
#include "app/mp4/packet_spill.h"
#include "app/picture/dac_colours.h"
#include "app/picture/video_picture.h"
#include "app/terminal/interruption.h"

namespace app {
namespace {

constexpr const char* Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                   "medium",    "slow",      "slower",   "veryslow", "placebo"};

// A waiting frame: its kind, then its bytes, compressed with LZ4 unless the
// kind says raw.
constexpr uint8_t IndexedKind = 'I';     // 640 x 400 indices, then the 768-byte DAC
constexpr uint8_t RgbKind = 'R';         // 640 x 400 RGB triples
constexpr uint8_t RawIndexedKind = 'i';  // an indexed frame as it is
constexpr size_t IndexedBytes = size_t(FramePixels) + DacBytes;
constexpr size_t RgbBytes = size_t(FramePixels) * 3;
// Compressed frames waiting for an encoder, at most: show frames compress to
// a few tens of kilobytes, so the frame count is what limits in practice.
constexpr size_t WaitingBytesLimit = size_t(512) << 20;
// Indexed frames kept raw, at most: the frames of stretches an encoder has
// already taken wait raw (no compression on the show's thread, none to undo
// on the encoder's) up to this many; the others are compressed.
constexpr size_t RawFramesLimit = 96;

// LZ4's acceleration for frames whose stretch has an encoder: they wait a
// few seconds at most, so the show's thread spends less on them (0.05 ms
// a frame against 0.16) for frames a half larger (about 70 KB against 45).
constexpr int TakenAcceleration = 64;

// Frames given by stretch: a stretch is fed when fewer than FeedLow frames
// wait for its encoder, up to FeedHigh (half a second of encoding), so that
// the caller switches between stretches every few milliseconds of drawing.
constexpr size_t FeedLow = 12;
constexpr size_t FeedHigh = 32;
constexpr size_t FeedStart = 4;  // enough for an encoder to start on

// The frame compressed through `scratch` into a vector of its own size.
std::vector<uint8_t> compress(uint8_t kind, const uint8_t* data, size_t size, std::vector<uint8_t>& scratch,
                              int acceleration = 1) {
    scratch.resize(size_t(LZ4_compressBound(int(size))));
    const int packed = LZ4_compress_fast(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(scratch.data()),
                                         int(size), int(scratch.size()), acceleration);
    std::vector<uint8_t> stored(1 + size_t(packed));
    stored[0] = kind;
    std::memcpy(stored.data() + 1, scratch.data(), size_t(packed));
    return stored;
}

struct Segment {
    int64_t firstFrame = 0;
    std::deque<std::vector<uint8_t>> frames;  // given, not yet encoded
    size_t given = 0;
    bool complete = false;  // every frame of it given
    bool done = false;      // encoded
    std::vector<PacketPtr> packets;
    ParametersPtr parameters;
};

}  // namespace

struct VideoEncoder::Work {
    H264Settings h264;
    PictureArea picture;
    std::string name;  // the output, for messages
    size_t frameLimit = 0;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Segment>> segments;
    size_t nextSegment = 0;  // the next one an encoder takes
    size_t idleWorkers = 0;  // encoders waiting for a stretch
    size_t busyWorkers = 0;  // encoders with a stretch
    size_t processors = 1;   // usableProcessors at open
    size_t expectedSegments = 0;
    // Raw frames: how many exist (waiting, being encoded or spare), and the
    // spare ones, for the next raw frame.
    size_t rawFrames = 0;
    size_t rawLimit = RawFramesLimit;
    std::vector<std::vector<uint8_t>> spareRaw;
    // The frames that will be given, by planFrames.
    uint64_t plannedFrames = 0;
    // The show's thread's: an indexed frame joined with its DAC, and the
    // compressor's output.
    std::vector<uint8_t> joined = std::vector<uint8_t>(IndexedBytes);
    std::vector<uint8_t> packScratch;
    size_t doneSegments = 0;
    size_t waitingFrames = 0;
    size_t waitingBytes = 0;
    bool inputEnded = false;
    std::string failure;
    // An encoder's thread ran out of memory: told without allocating there.
    std::atomic<bool> outOfMemory{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> encoded{0};

    std::vector<std::thread> workers;
    AacTrack audio;
    // Each encoded stretch's packets wait here for the mux, beyond the first
    // keptLimit bytes, which stay in memory.
    PacketSpill spill;
    size_t keptLimit = 0;
    std::atomic<size_t> keptBytes{0};

    void runWorker(size_t worker);
    // The sound waits while the encoders have a stretch for each processor
    // (called with `lock` held when the busy count changes).
    void holdSound() { audio.hold(busyWorkers >= processors); }
    void encodeSegments(size_t worker);
    bool encodeSegment(Segment& segment, std::unique_ptr<H264Segment> ready, PictureScaler& scaler,
                       std::vector<uint8_t>& raw, std::string& error);
    std::string failureText() const { return outOfMemory ? "cannot write " + name + ": out of memory" : failure; }
    void setFailure(const std::string& message) {
        std::lock_guard<std::mutex> hold(lock);
        if (failure.empty()) failure = "cannot write " + name + ": " + message;
        stop = true;
        changed.notify_all();
    }
    void stopWorkers() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    }
};

void VideoEncoder::Work::runWorker(size_t worker) {
    try {
        encodeSegments(worker);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
}

void VideoEncoder::Work::encodeSegments(size_t worker) {
    // The encoder of this worker's first stretch starts up at once when the
    // stretch is expected: at the default size that takes some ten
    // milliseconds, which then pass while the show runs to the stretch.
    // One that fails is dropped; the stretch's own start tells why. The
    // worker counts as busy from then on, for the sound's hold.
    std::unique_ptr<H264Segment> ready;
    bool counted = false;  // among the busy ones already
    if (worker < expectedSegments) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++busyWorkers;
            holdSound();
            counted = true;
        }
        ready = std::make_unique<H264Segment>();
        std::string error;
        if (!ready->open(h264, 0, error)) ready.reset();
    }
    PictureScaler scaler(h264.width, h264.height, picture);
    std::vector<uint8_t> raw(RgbBytes);
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock);
            ++idleWorkers;
            changed.wait(hold, [this] { return stop || nextSegment < segments.size() || inputEnded; });
            --idleWorkers;
            if (stop || nextSegment == segments.size()) {
                if (counted) --busyWorkers;
                holdSound();
                return;
            }
            segment = segments[nextSegment++].get();
            if (!std::exchange(counted, false)) ++busyWorkers;
            holdSound();
        }
        std::string error;
        if (!encodeSegment(*segment, std::move(ready), scaler, raw, error)) {
            setFailure(error);
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        --busyWorkers;
        holdSound();
    }
}

bool VideoEncoder::Work::encodeSegment(Segment& segment, std::unique_ptr<H264Segment> ready, PictureScaler& scaler,
                                       std::vector<uint8_t>& raw, std::string& error) {
    if (ready) {
        ready->startAt(segment.firstFrame);
    } else {
        ready = std::make_unique<H264Segment>();
        if (!ready->open(h264, segment.firstFrame, error)) return false;
    }
    H264Segment& encoder = *ready;
    std::vector<uint8_t> stored;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (!stored.empty() && stored[0] == RawIndexedKind) spareRaw.push_back(std::exchange(stored, {}));
            changed.wait(hold, [&] { return stop || !segment.frames.empty() || segment.complete; });
            if (stop) return true;
            if (segment.frames.empty()) break;
            stored = std::move(segment.frames.front());
            segment.frames.pop_front();
            --waitingFrames;
            waitingBytes -= stored.size();
            changed.notify_all();  // room for the next frame
        }
        const uint8_t* frame = stored.data() + 1;
        if (stored[0] != RawIndexedKind) {
            const size_t expected = stored[0] == IndexedKind ? IndexedBytes : RgbBytes;
            const int size =
                LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data() + 1),
                                    reinterpret_cast<char*>(raw.data()), int(stored.size() - 1), int(raw.size()));
            if (size != int(expected)) {
                error = "a waiting frame was damaged";
                return false;
            }
            frame = raw.data();
        }
        YuvPlanes planes;
        if (!encoder.picture(planes, error)) return false;
        if (stored[0] == RgbKind)
            scaler.fromRgb(frame, planes);
        else
            scaler.fromIndexed(frame, frame + FramePixels, planes);
        const size_t before = encoder.packets().size();
        if (!encoder.encodePicture(error)) return false;
        encoded += encoder.packets().size() - before;
    }
    const size_t before = encoder.packets().size();
    bool stopped = false;
    if (!encoder.finish(stop, stopped, error)) return false;
    if (stopped) return true;
    encoded += encoder.packets().size() - before;
    ParametersPtr parameters;
    if (!encoder.parameters(parameters, error)) return false;
    for (PacketPtr& packet : encoder.packets()) {
        const size_t size = size_t(packet->size);
        if (keptBytes.fetch_add(size) + size <= keptLimit) continue;
        keptBytes.fetch_sub(size);
        if (!spill.store(*packet, error)) return false;
    }
    std::lock_guard<std::mutex> hold(lock);
    segment.packets = std::move(encoder.packets());
    segment.parameters = std::move(parameters);
    segment.done = true;
    ++doneSegments;
    changed.notify_all();
    return true;
}

bool videoSizeForAspect(const std::string& aspect, int& width, int& height) {
    if (aspect == "4:3") {
        width = 1600;
        height = 1200;
        return true;
    }
    if (aspect == "square") {
        width = 1280;
        height = 800;
        return true;
    }
    return false;
}

bool isValidVideoSize(int width, int height) {
    return width >= 16 && height >= 16 && width <= MaxVideoWidth && height <= MaxVideoHeight && width % 2 == 0 &&
           height % 2 == 0;
}

std::vector<std::string> videoPresets() { return {std::begin(Presets), std::end(Presets)}; }

bool isVideoPreset(const std::string& name) {
    for (const char* preset : Presets)
        if (name == preset) return true;
    return false;
}

std::string videoPresetList() {
    std::string list;
    for (const char* preset : Presets) list += (list.empty() ? "" : ", ") + std::string(preset);
    return list;
}

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? int(count) : 1;
}

VideoMemory estimateVideoMemory(int width, int height, const std::string& preset) {
    // An x264 encoder's peak for each output pixel, single-threaded with
    // the animation tuning, measured at 1600x1200 (80 frames of the show's
    // kind of picture), Presets' order.
    constexpr double EncoderBytesPerPixel[] = {53, 68, 91, 118, 151, 197, 252, 324, 387, 625};
    size_t index = 1;
    for (size_t i = 0; i < std::size(Presets); ++i)
        if (preset == Presets[i]) index = i;
    const double pixels = double(width) * double(height);
    // The encoder's picture (YUV 4:2:0), its share of the waiting frames
    // (250 of about 70 KB) and the thread's own memory: 143 to 149 MB a job
    // measured with the default settings, from 3, 6 and 15 jobs.
    const double perJob = (EncoderBytesPerPixel[index] + 1.5) * pixels + 17e6;
    // The show's machine and state, the raw frames, the stretch being
    // filled, the sound and its encoder, the libraries.
    const double fixed = 80e6 + double(RawFramesLimit) * double(1 + IndexedBytes) + 15e6;
    return {perJob, fixed};
}

int videoJobsWithin(double bytes, const VideoMemory& memory, int processors) {
    const double jobs = (bytes - memory.fixed) / memory.perJob;
    return std::clamp(int(std::min(jobs, 4096.0)), 1, std::max(processors, 1));
}

// Address space a job maps, about: 1.6 times the memory its encoder
// touches, and its thread's stack and malloc arena (72 MB).
double videoJobMappedBytes(const VideoMemory& memory) { return 1.6 * memory.perJob + double(72 << 20); }

int videoJobsFor(int width, int height, const std::string& preset, int processors, const MemoryRoom& room) {
    const VideoMemory memory = estimateVideoMemory(width, height, preset);
    // Within the default limit and half of what the process can still have
    // resident (the system's available memory, its control group's room).
    double budget = DefaultVideoMemoryLimit;
    if (room.residentBytes > 0) budget = std::min(budget, double(room.residentBytes) / 2);
    int jobs = videoJobsWithin(budget, memory, processors);
    // Under an address-space limit every mapping counts; 256 MB are kept
    // for the rest of the run.
    if (room.addressSpaceBytes > 0) {
        const double fit = (double(room.addressSpaceBytes) - double(256 << 20)) / videoJobMappedBytes(memory);
        jobs = std::clamp(int(std::min(fit, 4096.0)), 1, jobs);
    }
    return jobs;
}

int defaultVideoJobs(int width, int height, const std::string& preset) {
    return videoJobsFor(width, height, preset, usableProcessors(), memoryRoom());
}

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder() { abandon(); }

uint64_t VideoEncoder::framesEncoded() const { return work_ ? work_->encoded.load() : 0; }

void VideoEncoder::setWaitHandler(WaitHandler handler) { waitHandler_ = std::move(handler); }

bool VideoEncoder::fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
}

void VideoEncoder::abandon() {
    if (work_) {
        work_->stopWorkers();
        work_->audio.abandon();
        work_.reset();
    }
    file_.discard();
    open_ = completed_ = false;
}

bool VideoEncoder::open(const std::string& path, const VideoSettings& settings, std::string& error) {
    OutputTarget target;
    if (!resolveOutput(path, OutputAccess::Seekable, target, error)) return false;
    return open(target, settings, error);
}

bool VideoEncoder::open(const OutputTarget& target, const VideoSettings& settings, std::string& error) {
    const std::string& name = target.name;
    if (open_) {
        error = "cannot write " + name + ": the encoder is already writing " + file_.name();
        return false;
    }
    if (!isValidVideoSize(settings.width, settings.height)) {
        error = "cannot write " + name + ": video size " + std::to_string(settings.width) + "x" +
                std::to_string(settings.height) + " must be even and from 16x16 to " + std::to_string(MaxVideoWidth) +
                "x" + std::to_string(MaxVideoHeight);
        return false;
    }
    const PictureArea& area = settings.picture;
    if (area.width != 0 && (area.left < 0 || area.top < 0 || area.width < 2 || area.height < 2 ||
                            (area.left | area.top | area.width | area.height) % 2 != 0 ||
                            area.left + area.width > settings.width || area.top + area.height > settings.height)) {
        error = "cannot write " + name + ": the picture's area must be even and lie within the frame";
        return false;
    }
    if (settings.framesPerSecond < MinFramesPerSecond || settings.framesPerSecond > MaxFramesPerSecond ||
        settings.segmentFrames < 1 || settings.jobs < 0 || settings.jobs > 256) {
        error = "cannot write " + name + ": bad frame rate, stretch length or job count";
        return false;
    }
    if (!isVideoPreset(settings.preset)) {
        error =
            "cannot write " + name + ": '" + settings.preset + "' is not an x264 preset (" + videoPresetList() + ")";
        return false;
    }
    if (!(settings.crf >= 0 && settings.crf <= 51)) {
        error = "cannot write " + name + ": the rate factor must be from 0 to 51";
        return false;
    }

    // The libraries' own messages would break the one-line reports: their
    // failures come back as codes and are told from here.
    av_log_set_level(AV_LOG_QUIET);
    // Blocks of a megabyte or more (an encoder's pictures) come from the
    // system and go back to it when freed. Kept in the heap instead, they
    // leave holes that the next stretches' encoders, freed and made in a
    // different order, cannot reuse: the whole show then held a third more.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    auto work = std::make_unique<Work>();
    work->name = name;
    work->h264 = {settings.width,  settings.height, settings.framesPerSecond,
                  settings.preset, settings.crf,    settings.segmentFrames};
    work->picture = settings.picture;
    work->keptLimit = settings.keptPacketBytes;
    work->expectedSegments =
        size_t((settings.expectedFrames + uint64_t(settings.segmentFrames) - 1) / uint64_t(settings.segmentFrames));
    // An encoder tried at once, so that a library without libx264 or a
    // setting it refuses is reported before the show starts.
    {
        H264Settings small = work->h264;
        small.width = small.height = 16;
        H264Segment trial;
        std::string trialError;
        if (!trial.open(small, 0, trialError)) {
            error = "cannot write " + name + ": " + trialError;
            return false;
        }
    }
    // An address-space limit too tight for even one encoder is told now,
    // before the show, rather than by x264 failing an allocation mid-run.
    const MemoryRoom room = memoryRoom();
    const double needed = videoJobMappedBytes(estimateVideoMemory(settings.width, settings.height, settings.preset));
    if (room.addressSpaceBytes > 0 && double(room.addressSpaceBytes) < needed) {
        error = "cannot write " + name + ": out of memory: the address-space limit leaves " +
                std::to_string(room.addressSpaceBytes >> 20) + " MB, an encoder at this size needs about " +
                std::to_string(uint64_t(needed) >> 20) + " MB";
        return false;
    }
    if (!file_.open(target, error)) return false;
    if (!work->spill.open(std::filesystem::path(file_.writePath()).parent_path().string(), error)) {
        error = "cannot write " + name + ": " + error;
        file_.discard();
        return false;
    }
    if (!work->audio.start(error)) {
        error = "cannot write " + name + ": " + error;
        file_.discard();
        return false;
    }
    work->processors = size_t(usableProcessors());
    const int jobs = settings.jobs > 0
                         ? settings.jobs
                         : videoJobsFor(settings.width, settings.height, settings.preset, int(work->processors), room);
    // Enough frames wait for every encoder to have a stretch of its own and
    // the next one to be filling.
    work->frameLimit = size_t(jobs + 1) * size_t(settings.segmentFrames);
    Work* shared = work.get();
    try {
        for (int i = 0; i < jobs; ++i)
            work->workers.push_back(startHelperThread([shared, i] { shared->runWorker(size_t(i)); }));
    } catch (const std::system_error& e) {
        // The system gives no more threads: the encoders started do the work.
        if (work->workers.empty()) {
            error = "cannot write " + name + ": cannot start an encoder: " + e.code().message();
            work->audio.abandon();
            file_.discard();
            return false;
        }
        work->frameLimit = (work->workers.size() + 1) * size_t(settings.segmentFrames);
    }
    // Stretches fed side by side keep each encoder's frames raw.
    work->rawLimit = std::max(RawFramesLimit, work->workers.size() * (FeedHigh + 4));

    work_ = std::move(work);
    settings_ = settings;
    error_.clear();
    frames_ = 0;
    open_ = true;
    return true;
}

bool VideoEncoder::waitFor(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(work_->lock);
    while (!work_->changed.wait_for(hold, std::chrono::milliseconds(100), ready)) {
        hold.unlock();
        const bool goOn = !waitHandler_ || waitHandler_(framesEncoded());
        hold.lock();
        if (!goOn) return false;
    }
    return true;
}

bool VideoEncoder::addStored(uint64_t frame, std::vector<uint8_t> stored) {
    Work& work = *work_;
    const bool room = waitFor([&work] {
        return work.stop || (work.waitingFrames < work.frameLimit && work.waitingBytes < WaitingBytesLimit);
    });
    if (!room) {
        const std::string name = file_.name();
        abandon();
        return fail("cannot write " + name + ": stopped before the end");
    }
    std::lock_guard<std::mutex> hold(work.lock);
    if (work.stop) return fail(work.failureText());
    const size_t length = size_t(settings_.segmentFrames);
    const size_t index = size_t(frame / length);
    while (work.segments.size() <= index) {
        work.segments.push_back(std::make_unique<Segment>());
        work.segments.back()->firstFrame = int64_t((work.segments.size() - 1) * length);
    }
    Segment& segment = *work.segments[index];
    if (segment.complete || uint64_t(segment.firstFrame) + segment.given != frame)
        return fail("cannot write " + file_.name() + ": frame " + std::to_string(frame) + " came out of order");
    ++work.waitingFrames;
    work.waitingBytes += stored.size();
    segment.frames.push_back(std::move(stored));
    if (++segment.given == length) segment.complete = true;
    frames_ = std::max(frames_, frame + 1);
    work.changed.notify_all();
    return true;
}

bool VideoEncoder::addFrame(const uint8_t* rgb) {
    if (!isOpen()) return fail("no video is being written");
    if (!error_.empty()) return false;
    return addStored(frames_, compress(RgbKind, rgb, RgbBytes, work_->packScratch));
}

std::vector<uint8_t> VideoEncoder::storeIndexed(uint64_t frame, const uint8_t* pixels, const uint8_t* dac) {
    Work& work = *work_;
    // Raw when the frame's stretch has an encoder, or will have one at once.
    std::vector<uint8_t> stored;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(work.lock);
        const size_t segment = size_t(frame / uint64_t(settings_.segmentFrames));
        taken = segment < work.nextSegment || work.idleWorkers > segment - work.nextSegment;
        if (taken && !work.spareRaw.empty()) {
            stored = std::move(work.spareRaw.back());
            work.spareRaw.pop_back();
        } else if (taken && work.rawFrames < work.rawLimit) {
            stored.resize(1 + IndexedBytes);
            ++work.rawFrames;
        }
    }
    if (!stored.empty()) {
        stored[0] = RawIndexedKind;
        std::memcpy(stored.data() + 1, pixels, size_t(FramePixels));
        std::memcpy(stored.data() + 1 + FramePixels, dac, DacBytes);
        return stored;
    }
    std::memcpy(work.joined.data(), pixels, size_t(FramePixels));
    std::memcpy(work.joined.data() + FramePixels, dac, DacBytes);
    return compress(IndexedKind, work.joined.data(), IndexedBytes, work.packScratch, taken ? TakenAcceleration : 1);
}

bool VideoEncoder::addIndexedFrame(const uint8_t* pixels, const uint8_t* dac) {
    if (!isOpen()) return fail("no video is being written");
    if (!error_.empty()) return false;
    return addStored(frames_, storeIndexed(frames_, pixels, dac));
}

bool VideoEncoder::addIndexedFrameAt(uint64_t frame, const uint8_t* pixels, const uint8_t* dac) {
    if (!isOpen()) return fail("no video is being written");
    if (!error_.empty()) return false;
    return addStored(frame, storeIndexed(frame, pixels, dac));
}

void VideoEncoder::planFrames(uint64_t frames) {
    if (!isOpen()) return;
    Work& work = *work_;
    std::lock_guard<std::mutex> hold(work.lock);
    const uint64_t length = uint64_t(settings_.segmentFrames);
    while (work.segments.size() * length < frames) {
        work.segments.push_back(std::make_unique<Segment>());
        work.segments.back()->firstFrame = int64_t((work.segments.size() - 1) * length);
    }
    work.plannedFrames = std::max(work.plannedFrames, frames);
    work.changed.notify_all();
}

int64_t VideoEncoder::stretchToFeed() {
    if (!isOpen() || !error_.empty()) return -1;
    Work& work = *work_;
    int64_t chosen = -1;
    const bool goOn = waitFor([&work, &chosen] {
        if (work.stop) return true;
        chosen = -1;
        bool more = false;
        size_t fewest = FeedLow;
        for (size_t i = 0; i < work.segments.size(); ++i) {
            const Segment& segment = *work.segments[i];
            if (uint64_t(segment.firstFrame) + segment.given >= work.plannedFrames || segment.complete) continue;
            more = true;
            if (i >= work.nextSegment) break;  // no encoder has it yet, nor any later one
            if (segment.frames.size() < fewest) {
                fewest = segment.frames.size();
                chosen = int64_t(i);
            }
        }
        return chosen >= 0 || !more;
    });
    if (!goOn) return -1;
    std::lock_guard<std::mutex> hold(work.lock);
    if (work.stop) {
        fail(work.failureText().empty() ? "cannot write " + file_.name() + ": stopped before the end"
                                        : work.failureText());
        return -1;
    }
    return chosen;
}

bool VideoEncoder::stretchFed(size_t stretch) const {
    if (!work_) return true;
    std::lock_guard<std::mutex> hold(work_->lock);
    if (stretch >= work_->segments.size()) return false;
    const Segment& segment = *work_->segments[stretch];
    if (segment.complete || segment.frames.size() >= FeedHigh) return true;
    if (segment.frames.size() < FeedStart) return false;
    // An encoder with no frame left (one that has just taken its stretch,
    // or has run dry) is fed before this one gets more: each starts at once.
    for (size_t i = 0; i < work_->nextSegment; ++i) {
        const Segment& other = *work_->segments[i];
        if (other.frames.empty() && !other.complete && uint64_t(other.firstFrame) + other.given < work_->plannedFrames)
            return true;
    }
    return false;
}

bool VideoEncoder::addAudio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    if (!isOpen()) return fail("no video is being written");
    if (!error_.empty()) return false;
    if (rateHz == 0 || rateHz > 1000000)
        return fail("cannot write " + file_.name() + ": bad sound rate " + std::to_string(rateHz));
    if (!work_->audio.add(stereo, frames, rateHz)) {
        std::string error;
        work_->audio.finish(error);
        return fail("cannot write " + file_.name() + ": " + error);
    }
    return true;
}

bool VideoEncoder::finish(std::string& error) { return complete(error) && commit(error); }

bool VideoEncoder::commit(std::string& error) {
    if (!completed_) {
        error = error_.empty() ? "no video is complete" : error_;
        return false;
    }
    completed_ = open_ = false;
    if (!file_.commit(error)) return fail(error);
    return true;
}

bool VideoEncoder::complete(std::string& error) {
    if (!isOpen()) {
        error = error_.empty() ? "no video is being written" : error_;
        return false;
    }
    const std::string name = file_.name();
    if (error_.empty() && frames_ == 0) fail("cannot write " + name + ": no frames were captured");
    Work& work = *work_;
    for (size_t i = 0; error_.empty() && i < work.segments.size(); ++i)
        if (work.segments[i]->given != size_t(settings_.segmentFrames) &&
            (i + 1 < work.segments.size() || work.segments[i]->given == 0))
            fail("cannot write " + name + ": frames " +
                 std::to_string(work.segments[i]->firstFrame + int64_t(work.segments[i]->given)) +
                 " on were never given");
    if (!error_.empty()) {
        abandon();
        error = error_;
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(work.lock);
        work.segments.back()->complete = true;
        work.inputEnded = true;
        work.changed.notify_all();
    }
    work.audio.end(frames_, settings_.framesPerSecond);
    if (!waitFor([&work] { return work.stop || work.doneSegments == work.segments.size(); })) {
        abandon();
        fail("cannot write " + name + ": stopped before the end");
        error = error_;
        return false;
    }
    work.stopWorkers();
    std::string audioError;
    if (!work.failure.empty() || work.outOfMemory)
        fail(work.failureText());
    else if (!work.audio.finish(audioError))
        fail("cannot write " + name + ": " + audioError);

    // The stretches in order as one stream: every stretch was encoded with
    // the same settings, so its stream parameters are the first one's.
    std::vector<PacketPtr> pictures;
    const AVCodecParameters* parameters = error_.empty() ? work.segments.front()->parameters.get() : nullptr;
    for (size_t i = 0; error_.empty() && i < work.segments.size(); ++i) {
        Segment& segment = *work.segments[i];
        const AVCodecParameters* own = segment.parameters.get();
        if (own->extradata_size != parameters->extradata_size ||
            std::memcmp(own->extradata, parameters->extradata, size_t(own->extradata_size)) != 0) {
            fail("cannot write " + name + ": the encoded stretches do not fit together");
            break;
        }
        for (PacketPtr& packet : segment.packets) pictures.push_back(std::move(packet));
    }
    if (error_.empty()) {
        ParametersPtr sound(avcodec_parameters_alloc());
        std::string muxError;
        if (!sound || avcodec_parameters_from_context(sound.get(), work.audio.codec()) < 0)
            fail("cannot write " + name + ": out of memory");
        else if (!writeMp4(file_.writePath(), name,
                           {parameters, settings_.framesPerSecond, &pictures,
                            [&work](AVPacket& packet, std::string& loadError) {
                                return packet.data != nullptr || work.spill.load(packet, loadError);
                            }},
                           {sound.get(), AacTrack::RateHz, &work.audio.packets(), nullptr}, muxError))
            fail(muxError);
        else if (!file_.finishWriting(muxError))
            fail(muxError);
    }
    if (!error_.empty()) {
        abandon();
        error = error_;
        return false;
    }
    // The encoders are done with; the file waits for commit.
    work_->stopWorkers();
    work_->audio.abandon();
    work_.reset();
    completed_ = true;
    return true;
}

}  // namespace app
