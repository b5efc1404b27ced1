// MP4 output: H.264 (yuv420p) and AAC at 48 kHz, which browsers and common
// players play. Frames arrive as 640 x 400 pictures at a fixed rate and are
// scaled by whole-pixel repetition (no blur) to the output size; the sound
// arrives as stereo 16-bit samples at the card's rate and goes through the
// rate converter to 48 kHz.
//
// The picture is cut into stretches of `segmentFrames` frames at fixed frame
// numbers. Each stretch is encoded by its own single-threaded encoder,
// starting with a key frame, and `jobs` stretches are encoded at the same
// time; the sound is encoded beside them. finish() joins the stretches, in
// order, with the sound into the file. The bytes depend on the frames, the
// samples and the settings only: not on `jobs`, the machine or its load.
//
// Frames wait, compressed, until an encoder takes them; when too many wait,
// adding a frame blocks until an encoder has made room. Everything is
// written to a temporary file beside the final name, which takes its name
// only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/output_file.h"
#include "app/mp4/memory_limits.h"
#include "app/picture/video_picture.h"

namespace app {

constexpr const char* DefaultVideoPreset = "superfast";
constexpr double DefaultVideoCrf = 16;

struct VideoSettings {
    int width = 1600;  // default 4:3: 2.5 times across, 3 times down
    int height = 1200;
    int framesPerSecond = 50;
    std::string preset = DefaultVideoPreset;  // an x264 preset
    double crf = DefaultVideoCrf;             // x264 constant rate factor, 0 (lossless) to 51
    // Frames of each stretch: a key frame starts each one.
    int segmentFrames = 250;
    // Stretches encoded at the same time; 0: defaultVideoJobs.
    int jobs = 0;
    // Where the show's picture lies in the frame (black bars around it);
    // the whole frame by default.
    PictureArea picture{};
    // About how many frames will come, when the caller knows (0: unknown):
    // the encoders of the first stretches then start up at once, before
    // their frames exist.
    uint64_t expectedFrames = 0;
    // Encoded pictures kept in memory until the mux, at most: a short
    // video's (1000 frames at the default settings take about 27 MB) never
    // go through the spill file, whose writing, reading back and removal the
    // end of the run would wait for; a long video's later packets wait there.
    size_t keptPacketBytes = size_t(32) << 20;
};

// The output size for an aspect name: "4:3" (1600 x 1200) or "square"
// (1280 x 800). False for any other name.
bool videoSizeForAspect(const std::string& aspect, int& width, int& height);
// The largest frame encoded: 8K UHD, within the highest H.264 level.
constexpr int MaxVideoWidth = 7680;
constexpr int MaxVideoHeight = 4320;
// Whether the size suits yuv420p H.264: even, from 16 x 16 to
// MaxVideoWidth x MaxVideoHeight.
bool isValidVideoSize(int width, int height);
// The x264 presets, fastest first: "ultrafast" to "placebo".
std::vector<std::string> videoPresets();
bool isVideoPreset(const std::string& name);
// The same separated by ", ".
std::string videoPresetList();
// The processors this program may run on (its affinity), at least 1.
int usableProcessors();
// The memory a video takes, as estimated for choosing its job count.
struct VideoMemory {
    // Bytes each job adds: its encoder (which holds the frames it looks
    // ahead at and refers back to, more for slower presets), its picture
    // and its share of the frames waiting for an encoder.
    double perJob = 0;
    // Bytes the video takes whatever the job count: the frames kept raw,
    // the stretch being filled, the sound.
    double fixed = 0;
};
VideoMemory estimateVideoMemory(int width, int height, const std::string& preset);
// The jobs that fit in `bytes`: from 1 to `processors`.
int videoJobsWithin(double bytes, const VideoMemory& memory, int processors);
// The memory a video takes by default at most, on any machine: enough for
// a few jobs at the default settings, so that a capture leaves room for
// the rest of the machine's work.
constexpr double DefaultVideoMemoryLimit = 1.2e9;
// The jobs a video gets by default: one for each usable processor, fewer
// when their estimate exceeds DefaultVideoMemoryLimit or half the memory
// the process can still have resident (the system's, its control group's),
// or when they would map more address space than its limit leaves (see
// memory_limits.h). videoJobsFor is the same for a given room.
int videoJobsFor(int width, int height, const std::string& preset, int processors, const MemoryRoom& room);
int defaultVideoJobs(int width, int height, const std::string& preset);

class VideoEncoder {
public:
    // Called about ten times a second while the encoder waits (for room, or
    // in finish for the last stretches) with the frames encoded so far;
    // returning false abandons the video.
    using WaitHandler = std::function<bool(uint64_t framesEncoded)>;

    VideoEncoder();
    ~VideoEncoder();  // an unfinished file is abandoned
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts the encoders and creates the temporary file. Fails at once
    // (one line in `error`) when the settings are bad or the output cannot
    // be written.
    bool open(const OutputTarget& target, const VideoSettings& settings, std::string& error);
    // resolveOutput, then open.
    bool open(const std::string& path, const VideoSettings& settings, std::string& error);
    void setWaitHandler(WaitHandler handler);
    // One frame of 640 x 400 RGB triples.
    bool addFrame(const uint8_t* rgb);
    // One 640 x 400 indexed frame shown through a 768-byte 6-bit DAC.
    bool addIndexedFrame(const uint8_t* pixels, const uint8_t* dac);
    // The same by its number in the video, for a caller that draws several
    // stretches side by side: each stretch's frames come in order, the
    // stretches in any order. Not mixed with addIndexedFrame.
    bool addIndexedFrameAt(uint64_t frame, const uint8_t* pixels, const uint8_t* dac);
    // Every frame before `frames` will be given: their stretches exist from
    // now on, and idle encoders take them at once.
    void planFrames(uint64_t frames);
    // Waits until a stretch an encoder has taken runs low on waiting frames
    // while more of its planned frames are to come; returns its index (the
    // one with the fewest waiting), or -1 when no stretch needs frames any
    // more or the video stopped (error() then says why, unless interrupted).
    int64_t stretchToFeed();
    // Whether the stretch has frames enough waiting for its encoder to run
    // a while: the caller then feeds another.
    bool stretchFed(size_t stretch) const;
    uint64_t stretchFrames() const { return uint64_t(settings_.segmentFrames); }
    // Stereo frames (left, right interleaved) at the card's rate, which may
    // change between blocks; converted to the sound's 48 kHz.
    bool addAudio(const int16_t* stereo, size_t frames, uint32_t rateHz);
    // Waits for the encoders, pads the sound with silence to the length of
    // the video, muxes, and puts the file under its name.
    bool finish(std::string& error);
    // The same without the last step: the complete file waits under its
    // temporary name for commit (or abandon), so that a caller with several
    // outputs can check them all, and the interrupt, before any is replaced.
    bool complete(std::string& error);
    bool commit(std::string& error);
    // Stops every encoder within a frame and removes the temporary file;
    // the output path keeps what it had.
    void abandon();

    // Taking frames and sound: opened, not yet complete.
    bool isOpen() const { return open_ && !completed_; }
    // The first failure since open, or empty.
    const std::string& error() const { return error_; }
    uint64_t framesWritten() const { return frames_; }
    uint64_t framesEncoded() const;

private:
    struct Work;
    bool fail(const std::string& message);
    bool addStored(uint64_t frame, std::vector<uint8_t> stored);
    // An indexed frame raw when its stretch has an encoder, else compressed.
    std::vector<uint8_t> storeIndexed(uint64_t frame, const uint8_t* pixels, const uint8_t* dac);
    bool waitFor(const std::function<bool()>& ready);

    std::unique_ptr<Work> work_;
    VideoSettings settings_;
    bool open_ = false;
    bool completed_ = false;  // muxed, waiting for commit
    std::string error_;
    uint64_t frames_ = 0;
    WaitHandler waitHandler_;
    OutputFile file_;
};

}  // namespace app
