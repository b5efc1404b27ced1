/*
 * Encodes a sound track to AAC on a worker thread while the caller goes on adding samples. add()
 * queues blocks under lock_; run() takes them in order through encodeBlock, resample and
 * encodeSamples, and drainPackets collects the result in packets_. The calls go start, add as
 * often as needed, end, then finish, which waits for the worker. The worker fills packets_ and the
 * sample buffers without the lock, so others may touch them only once the thread is joined.
 */
#include "app/common/aac_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace app {
namespace {

constexpr int BitRate = 192000;

}  // namespace

AacTrack::~AacTrack() { abandon(); }

// Keeps the first failure and returns false, so that a caller can record and fail in one
// statement. It takes lock_, which is not recursive, so it must not be called with the lock held.
bool AacTrack::setFailure(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_.empty())
        failure_ = message;
    return false;
}

bool AacTrack::start(uint32_t defaultRateHz, std::string& error) {
    abandon();
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) {
        error = "this libavcodec has no AAC encoder";
        return false;
    }
    codec_ = avcodec_alloc_context3(encoder);
    if (!codec_) {
        error = "cannot start the AAC encoder: out of memory";
        return false;
    }
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = RateHz;
    codec_->time_base = {1, RateHz};
    codec_->bit_rate = BitRate;
    av_channel_layout_default(&codec_->ch_layout, 2);
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    if (const int code = avcodec_open2(codec_, encoder, nullptr); code < 0) {
        error = "cannot start the AAC encoder: " + avErrorText(code);
        release();
        return false;
    }
    streamRateHz_ = defaultRateHz;
    inputFrames_ = videoFrames_ = 0;
    convertFromHz_ = 0;
    convertPhase_ = 0;
    previous_[0] = previous_[1] = 0;
    left_.clear();
    right_.clear();
    nextPts_ = 0;
    packets_.clear();
    queue_.clear();
    // abandon() above set stopping_; it must be cleared before the thread starts, or run() would
    // return at once.
    ended_ = stopping_ = false;
    failure_.clear();
    first_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

bool AacTrack::add(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_.empty() || !thread_.joinable())
        return false;
    // encodeBlock reads a block's last frame at 2 * frames - 2, so an empty block must not enter
    // the queue.
    if (frames == 0)
        return true;
    queue_.push_back({std::vector<int16_t>(stereo, stereo + 2 * frames), rateHz});
    changed_.notify_one();
    return true;
}

// Until this is called, a worker that has not failed keeps waiting for blocks and finish() does
// not return. framesPerSecond must be above zero, since run() divides by it.
void AacTrack::end(uint64_t frames, int framesPerSecond) {
    std::lock_guard<std::mutex> hold(lock_);
    videoFrames_ = frames;
    framesPerSecond_ = uint64_t(framesPerSecond);
    ended_ = true;
    changed_.notify_one();
}

bool AacTrack::finish(std::string& error) {
    if (thread_.joinable())
        thread_.join();
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

void AacTrack::stopThread() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so the worker cannot miss the wake-up between testing its condition
        // and falling asleep. The join comes after the lock is let go, because the worker needs it
        // to see the flag.
        stopping_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
}

void AacTrack::abandon() {
    // The worker uses the codec and the resampler without the lock, so it must be joined before
    // they are freed.
    stopThread();
    release();
    packets_.clear();
    queue_.clear();
}

void AacTrack::release() {
    // Both calls also null the pointers, so a repeated release does nothing and resample() builds
    // a new resampler after the next start.
    avcodec_free_context(&codec_);
    swr_free(&resampler_);
}

void AacTrack::run() {
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return stopping_ || ended_ || !queue_.empty(); });
            if (stopping_)
                return;
            // The end is handled only once the queue is empty, so blocks added before end() are
            // still encoded. The lock is dropped first because setFailure takes it.
            if (queue_.empty()) {
                // The end: sound as long as the picture, silence after the
                // last sample (or throughout when no sound was given).
                hold.unlock();
                // Rounded up: one picture at 24 per second and 44100 Hz lasts 1837.5 samples, so
                // 1838 are needed. The count is at the stream's rate, before the conversion to
                // RateHz.
                const uint64_t needed =
                    (videoFrames_ * streamRateHz_ + framesPerSecond_ - 1) / framesPerSecond_;
                const std::vector<int16_t> silence(2 * 4096, 0);
                bool ok = true;
                while (ok && inputFrames_ < needed)
                    ok = resample(silence.data(), size_t(std::min<uint64_t>(needed - inputFrames_, 4096)));
                if (ok)
                    encodeSamples(true);
                return;
            }
            block = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!encodeBlock(block))
            return;
    }
}

bool AacTrack::encodeBlock(const Block& block) {
    const size_t frames = block.stereo.size() / 2;
    const uint32_t rateHz = block.rateHz;
    // The first block's rate replaces the default given to start(), which then matters only when
    // no sound was added.
    if (first_) {
        first_ = false;
        streamRateHz_ = rateHz;
    }
    if (rateHz == streamRateHz_) {
        previous_[0] = block.stereo[2 * frames - 2];
        previous_[1] = block.stereo[2 * frames - 1];
        convertFromHz_ = 0;
        return resample(block.stereo.data(), frames);
    }
    // Linear interpolation from rateHz to the stream's rate. Positions count
    // in steps of 1/outHz input frames; `previous_` (the last frame sent) is
    // at 0, the next input frame at outHz. The next output falls one output
    // step (rateHz) after the last one.
    const uint32_t outHz = streamRateHz_;
    if (convertFromHz_ != rateHz) {
        convertFromHz_ = rateHz;
        convertPhase_ = rateHz;
    }
    converted_.clear();
    for (size_t i = 0; i < frames; ++i) {
        const int16_t* next = block.stereo.data() + 2 * i;
        // From 22050 to 44100 Hz the phase starts at 22050, so the first input frame yields only
        // its midpoint with previous_; each later one yields the frame before it and a midpoint.
        // From a higher rate, some input frames yield nothing.
        while (convertPhase_ < outHz) {
            for (int c = 0; c < 2; ++c) {
                const int64_t from = previous_[c];
                const int64_t delta = int64_t(next[c]) - from;
                // The product needs 64 bits: a swing of 65535 times a phase near 44100 is about
                // 2.9 billion. The phase is below outHz, so the result lies between the two
                // samples and fits 16 bits.
                converted_.push_back(int16_t(from + delta * int64_t(convertPhase_) / int64_t(outHz)));
            }
            convertPhase_ += rateHz;
        }
        convertPhase_ -= outHz;
        previous_[0] = next[0];
        previous_[1] = next[1];
    }
    return resample(converted_.data(), converted_.size() / 2);
}

bool AacTrack::resample(const int16_t* stereo, size_t frames) {
    if (!resampler_) {
        AVChannelLayout stereoLayout;
        av_channel_layout_default(&stereoLayout, 2);
        int code = swr_alloc_set_opts2(&resampler_, &stereoLayout, AV_SAMPLE_FMT_FLTP, RateHz, &stereoLayout,
                                       AV_SAMPLE_FMT_S16, int(streamRateHz_), 0, nullptr);
        if (code >= 0)
            code = swr_init(resampler_);
        if (code < 0)
            return setFailure("cannot resample the sound to 48 kHz: " + avErrorText(code));
    }
    // A null input drains what the resampler holds back.
    const int capacity = int(swr_get_out_samples(resampler_, int(frames)));
    const size_t had = left_.size();
    left_.resize(had + size_t(std::max(capacity, 0)));
    right_.resize(left_.size());
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left_.data() + had), reinterpret_cast<uint8_t*>(right_.data() + had)};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(stereo)};
    const int made = swr_convert(resampler_, out, capacity, stereo ? in : nullptr, int(frames));
    if (made < 0)
        return setFailure("cannot resample the sound to 48 kHz: " + avErrorText(made));
    left_.resize(had + size_t(made));
    right_.resize(left_.size());
    inputFrames_ += stereo ? frames : 0;
    return encodeSamples(false);
}

bool AacTrack::encodeSamples(bool last) {
    // Draining calls back into encodeSamples(false), which sends the full frames; the loop below
    // then sends the short rest.
    if (last && resampler_ && !resample(nullptr, 0))
        return false;
    const size_t frameSize = size_t(codec_->frame_size);
    size_t used = 0;
    AVFrame* frame = av_frame_alloc();
    bool ok = frame != nullptr;
    // Before the end only whole frames go out: of 2500 samples with a frame size of 1024, 2048 are
    // sent and 452 wait for the next call.
    while (ok && (left_.size() - used >= frameSize || (last && left_.size() > used))) {
        const size_t count = std::min(frameSize, left_.size() - used);
        // av_frame_unref clears these fields, so each round sets them again before
        // av_frame_get_buffer, which sizes the buffers from them.
        frame->nb_samples = int(count);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = RateHz;
        av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok)
            break;
        std::copy_n(left_.data() + used, count, reinterpret_cast<float*>(frame->data[0]));
        std::copy_n(right_.data() + used, count, reinterpret_cast<float*>(frame->data[1]));
        frame->pts = nextPts_;
        nextPts_ += int64_t(count);
        used += count;
        const int code = avcodec_send_frame(codec_, frame);
        av_frame_unref(frame);
        if (code < 0) {
            av_frame_free(&frame);
            return setFailure("cannot encode the sound: " + avErrorText(code));
        }
        ok = drainPackets();
    }
    av_frame_free(&frame);
    if (!ok)
        return setFailure("cannot encode the sound: out of memory");
    left_.erase(left_.begin(), left_.begin() + ptrdiff_t(used));
    right_.erase(right_.begin(), right_.begin() + ptrdiff_t(used));
    if (last) {
        // A null frame makes the encoder give out the packets it still holds.
        avcodec_send_frame(codec_, nullptr);
        return drainPackets();
    }
    return true;
}

bool AacTrack::drainPackets() {
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return false;
        const int code = avcodec_receive_packet(codec_, packet.get());
        // Both codes mean success: EAGAIN asks for more input, and EOF follows the final flush.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0)
            return false;
        packets_.push_back(std::move(packet));
    }
}

}  // namespace app
