// MP4 output through the ffmpeg program: H.264 (yuv420p) and AAC at 48 kHz,
// which browsers and common players play. Frames arrive as 640 x 400 RGB at
// a fixed rate and are scaled by whole-pixel repetition (nearest neighbour,
// no blur) to the output size; the sound arrives as stereo 16-bit samples at
// the card's rate and goes through the rate converter to 48 kHz, so ffmpeg
// only encodes it.
//
// Two passes keep the design simple and the output reproducible: the frames
// are piped into one ffmpeg that writes a video-only file while the sound goes
// into a WAV; finish() then has a second ffmpeg copy the video and encode the
// sound into the final file. Both intermediates are unlinked files (ffmpeg
// reaches them through /proc/self/fd), so nothing is left behind even when
// the program is killed; the final file appears under its name only when it
// is complete. The same frames and samples give the same bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/common/output_file.h"
#include "app/common/rate_converter.h"
#include "app/common/wav_writer.h"

namespace app {

struct VideoSettings {
    int width = 1600;   // default 4:3: 2.5 times across, 3 times down
    int height = 1200;
    int framesPerSecond = 50;
    // The rate of the MP4's sound, 8000 to 384000 Hz; the card's is converted to it.
    uint32_t audioRateHz = 48000;
    std::string ffmpeg = "ffmpeg";  // looked up in PATH unless it has a '/'
    // x264 gives the same bytes for the same thread count; fixed, not "auto".
    int encoderThreads = 4;
};

// The output size for an aspect name: "4:3" (1600 x 1200) or "square"
// (1280 x 800). False for any other name.
bool videoSizeForAspect(const std::string& aspect, int& width, int& height);
// Whether ffmpeg accepts the size for yuv420p H.264: even, 16 to 8192.
bool isValidVideoSize(int width, int height);

class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();  // an unfinished file is abandoned
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts the video pass. Fails at once (one line in `error`) when the
    // settings are bad, the output folder cannot take files or ffmpeg cannot
    // be started.
    bool open(const std::string& path, const VideoSettings& settings, std::string& error);
    // One frame of 640 x 400 RGB triples.
    bool addFrame(const uint8_t* rgb);
    // One 640 x 400 indexed frame shown through a 768-byte 6-bit DAC.
    bool addIndexedFrame(const uint8_t* pixels, const uint8_t* dac);
    // Stereo frames (left, right interleaved) at the card's rate, which may
    // change between blocks; converted to the sound's rate.
    bool addAudio(const int16_t* stereo, size_t frames, uint32_t rateHz);
    // Ends the video pass, pads the sound with silence to the length of the
    // video, muxes, and puts the file under its name.
    bool finish(std::string& error);
    // Stops ffmpeg and drops everything; the output path is left untouched.
    void abandon();

    bool isOpen() const { return open_; }
    // The first failure since open, or empty.
    const std::string& error() const { return error_; }
    uint64_t framesWritten() const { return frames_; }

private:
    bool fail(const std::string& message);
    bool writeAudioAtRate(const int16_t* stereo, size_t frames);
    bool openSound();
    bool writeConverted();
    bool waitVideoPass();
    void closeAll();

    VideoSettings settings_;
    bool open_ = false;
    std::string path_;
    std::string error_;
    OutputFile output_;      // the final file, written by the mux
    pid_t videoPid_ = -1;    // the video pass while it runs
    int videoPipe_ = -1;     // ffmpeg's standard input
    int videoFile_ = -1;     // the unlinked intermediate video
    int audioFile_ = -1;     // the unlinked intermediate WAV
    int logFile_ = -1;       // ffmpeg's messages (unlinked)
    WavWriter wav_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> rgb_;
    std::unique_ptr<RateConverter> converter_;
    std::vector<int16_t> converted_;
};

}  // namespace app
