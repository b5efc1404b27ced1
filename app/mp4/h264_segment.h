// One stretch of the picture as an H.264 stream of its own: libx264 on a
// single thread, starting with a key frame and referring to nothing before
// it, so that stretches encoded at the same time by separate encoders join
// into one stream. One thread makes the bytes depend only on the frames and
// the settings, never on timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/mp4/av_support.h"
#include "app/picture/video_picture.h"

struct AVCodecContext;
struct AVFrame;

namespace app {

struct H264Settings {
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    std::string preset;
    double crf = 0;
    int keyFrameInterval = 0;  // at most this many frames between key frames
};

class H264Segment {
public:
    H264Segment() = default;
    ~H264Segment();
    H264Segment(const H264Segment&) = delete;
    H264Segment& operator=(const H264Segment&) = delete;

    // `firstFrame` is the number of the stretch's first frame in the whole
    // stream: the packets carry times counted from the stream's start.
    bool open(const H264Settings& settings, int64_t firstFrame, std::string& error);
    // Before the first picture: the stretch starts at `firstFrame` instead
    // (an encoder started up before its stretch was known).
    void startAt(int64_t firstFrame) { nextPts_ = firstFrame; }
    // The picture to fill before each encode.
    bool picture(YuvPlanes& planes, std::string& error);
    bool encodePicture(std::string& error);
    // Encodes a picture of the caller's (YUV 4:2:0 of the output size, its
    // buffers reference-counted): the encoder takes a reference, not a copy.
    bool encodeFrame(AVFrame* frame, std::string& error);
    // Encodes what the encoder holds back; gives up early (true, with
    // `stopped` set) when `stop` turns true.
    bool finish(const std::atomic<bool>& stop, bool& stopped, std::string& error);

    // Packets in decoding order, times in frames; the stream's parameters
    // (the same for every stretch of the same settings).
    std::vector<PacketPtr>& packets() { return packets_; }
    bool parameters(ParametersPtr& parameters, std::string& error) const;

private:
    bool receive(bool& finished, std::string& error);

    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    int64_t nextPts_ = 0;
    std::vector<PacketPtr> packets_;
};

}  // namespace app
