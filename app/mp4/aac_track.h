// The sound of an MP4: stereo 16-bit blocks at the card's rate in, through
// the rate converter to 48 kHz, AAC-LC at 192 kbit/s out, encoded on a
// thread of its own while the picture is encoded beside it. The same blocks
// give the same packets, whenever they are encoded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/mp4/av_support.h"

#include "app/resample/rate_converter.h"

struct AVCodecContext;

namespace app {

class AacTrack {
public:
    static constexpr int RateHz = 48000;

    AacTrack() = default;
    ~AacTrack();
    AacTrack(const AacTrack&) = delete;
    AacTrack& operator=(const AacTrack&) = delete;

    // Starts the encoder thread.
    bool start(std::string& error);
    // Queues a block (copied); false once encoding has failed.
    bool add(const int16_t* stereo, size_t frames, uint32_t rateHz);
    // While held, the last HeldSeconds of the sound queued wait: the
    // packets are needed only at the end, and the picture's encoders have
    // every processor. The end lifts it.
    static constexpr double HeldSeconds = 20;
    void hold(bool held);
    // No more blocks: the thread pads the sound with silence to the length
    // of `frames` pictures at `framesPerSecond` and drains the encoder.
    void end(uint64_t frames, int framesPerSecond);
    // Waits for the thread after end. False with one line.
    bool finish(std::string& error);
    // Stops the thread at once and drops everything.
    void abandon();

    // After finish: the encoder (for the stream's parameters) and the
    // packets in order, in 1/48000 s.
    const AVCodecContext* codec() const { return codec_; }
    std::vector<PacketPtr>& packets() { return packets_; }

private:
    struct Block {
        std::vector<int16_t> stereo;
        uint32_t rateHz = 0;
    };
    void run();
    bool takeConverted();
    bool encodeSamples(bool last);
    bool drainPackets();
    bool setFailure(const std::string& message);
    void stopThread();
    void release();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    double queuedSeconds_ = 0;
    bool held_ = false;
    bool ended_ = false;     // no more blocks will come
    bool stopping_ = false;  // drop the rest at once
    std::string failure_;
    std::thread thread_;

    // Encoder-thread state.
    AVCodecContext* codec_ = nullptr;
    std::unique_ptr<RateConverter> converter_;
    uint64_t videoFrames_ = 0;  // the picture's length, known at the end
    uint64_t framesPerSecond_ = 1;
    uint64_t converted_ = 0;  // frames at 48 kHz so far
    std::vector<int16_t> pulled_;
    std::vector<float> left_, right_;  // converted, waiting for a whole AAC frame
    int64_t nextPts_ = 0;
    std::vector<PacketPtr> packets_;
};

}  // namespace app
