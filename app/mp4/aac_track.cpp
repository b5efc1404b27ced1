/*
 * A helper thread turns queued sound into AAC packets while the caller goes on. The caller uses
 * start, then add and hold as needed, then end and finish; these pass blocks and flags to run
 * under lock_ and wake it through changed_. The thread converts each block to RateHz, gathers it
 * in left_ and right_ as floats, and encodes full codec frames into packets_. It uses the codec,
 * converter, sample buffers and packets_ without the lock, so other threads must leave those alone
 * until it is joined.
 */
#include "app/mp4/aac_track.h"
#include "app/terminal/interruption.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <new>

namespace app {
namespace {

constexpr int BitRate = 192000;

}  // namespace

// The thread works through this object, so it must be joined before the members go.
AacTrack::~AacTrack() { abandon(); }

// Keeps the first message only. It takes lock_, which is not recursive, so the caller must not
// hold it. The false returned lets callers fail in one statement.
bool AacTrack::setFailure(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_.empty()) failure_ = message;
    return false;
}

bool AacTrack::start(std::string& error) {
    // Joins a thread left from an earlier start, so the fields below can be set without the lock
    // until the new one runs.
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
    // Planar floats: one plane for each channel, which is why left_ and right_ are kept apart.
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = RateHz;
    // One tick is one sample, so timestamps are plain sample counts.
    codec_->time_base = {1, RateHz};
    codec_->bit_rate = BitRate;
    av_channel_layout_default(&codec_->ch_layout, 2);
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    if (const int code = avcodec_open2(codec_, encoder, nullptr); code < 0) {
        error = "cannot start the AAC encoder: " + avErrorText(code);
        release();
        return false;
    }
    converter_ = std::make_unique<RateConverter>(uint32_t(RateHz));
    converted_ = videoFrames_ = 0;
    left_.clear();
    right_.clear();
    nextPts_ = 0;
    packets_.clear();
    queue_.clear();
    queuedSeconds_ = 0;
    ended_ = stopping_ = held_ = false;
    failure_.clear();
    thread_ = startHelperThread([this] {
        try {
            run();
        } catch (const std::bad_alloc&) {
            setFailure("out of memory");  // short enough to need no allocation
        }
    });
    return true;
}

bool AacTrack::add(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_.empty() || !thread_.joinable()) return false;
    if (frames == 0) return true;
    // The samples are copied, so the caller may reuse its buffer at once.
    queue_.push_back({std::vector<int16_t>(stereo, stereo + 2 * frames), rateHz});
    queuedSeconds_ += double(frames) / rateHz;
    changed_.notify_one();
    return true;
}

// While held, blocks stay queued until they exceed HeldSeconds; beyond that the thread takes them
// anyway, which bounds the backlog.
void AacTrack::hold(bool held) {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_ == held) return;
    held_ = held;
    changed_.notify_one();
}

// Call after the last add: once the queue is empty the thread pads and finishes. framesPerSecond
// is a divisor there and must not be 0.
void AacTrack::end(uint64_t frames, int framesPerSecond) {
    std::lock_guard<std::mutex> hold(lock_);
    videoFrames_ = frames;
    framesPerSecond_ = uint64_t(framesPerSecond);
    ended_ = true;
    changed_.notify_one();
}

bool AacTrack::finish(std::string& error) {
    // Waits for the thread, so end must have been called unless the thread has failed. After the
    // join failure_ can be read without the lock.
    if (thread_.joinable()) thread_.join();
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

void AacTrack::stopThread() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_one();
    }
    // Joined outside the lock, since the thread needs it to see stopping_. Blocks still queued are
    // not encoded.
    if (thread_.joinable()) thread_.join();
}

void AacTrack::abandon() {
    // Must precede release, which frees the encoder and converter the thread is using.
    stopThread();
    release();
    packets_.clear();
    queue_.clear();
}

void AacTrack::release() {
    avcodec_free_context(&codec_);
    converter_.reset();
}

void AacTrack::run() {
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Ending overrides a hold, so the remaining blocks are still taken one by one before
            // the final step.
            changed_.wait(hold, [this] {
                return stopping_ || ended_ || (!queue_.empty() && (!held_ || queuedSeconds_ > HeldSeconds));
            });
            if (stopping_) return;
            // With stopping_ ruled out, an empty queue here can only mean that end was called.
            if (queue_.empty()) {
                // The end: what the converter still holds, then silence to
                // the length of the picture (throughout when no sound came).
                hold.unlock();
                converter_->finish();
                if (!takeConverted()) return;
                // Rounded up so that the sound covers the whole picture: if RateHz were 48000, one
                // frame at 7 per second would need 6858 samples, not 6857. Longer sound is not
                // cut.
                const uint64_t needed = (videoFrames_ * RateHz + framesPerSecond_ - 1) / framesPerSecond_;
                if (converted_ < needed) {
                    // Grows by the gap, not to needed, because samples already encoded have left
                    // this buffer.
                    left_.resize(left_.size() + size_t(needed - converted_), 0.0f);
                    right_.resize(left_.size(), 0.0f);
                    converted_ = needed;
                }
                encodeSamples(true);
                return;
            }
            // Moved out under the lock and processed after it is released, so add does not wait
            // for encoding.
            block = std::move(queue_.front());
            queue_.pop_front();
            queuedSeconds_ -= double(block.stereo.size() / 2) / block.rateHz;
        }
        converter_->push(block.stereo.data(), block.stereo.size() / 2, block.rateHz);
        if (!takeConverted()) return;
    }
}

bool AacTrack::takeConverted() {
    while (converter_->available() > 0) {
        pulled_.resize(2 * std::min<size_t>(converter_->available(), 4096));
        const size_t frames = converter_->pull(pulled_.data(), pulled_.size() / 2);
        for (size_t i = 0; i < frames; ++i) {
            // Scales to -1 up to just under 1: -32768 gives -1.0 and 16384 gives 0.5.
            left_.push_back(float(pulled_[2 * i]) / 32768.0f);
            right_.push_back(float(pulled_[2 * i + 1]) / 32768.0f);
        }
        converted_ += frames;
    }
    return encodeSamples(false);
}

bool AacTrack::encodeSamples(bool last) {
    const size_t frameSize = size_t(codec_->frame_size);
    size_t used = 0;
    AVFrame* frame = av_frame_alloc();
    bool ok = frame != nullptr;
    // With a frame size of 1024, 2500 samples give two frames and leave 452 for the next call;
    // when last is true those 452 go out as a short frame.
    while (ok && (left_.size() - used >= frameSize || (last && left_.size() > used))) {
        const size_t count = std::min(frameSize, left_.size() - used);
        frame->nb_samples = int(count);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = RateHz;
        av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok) break;
        std::copy_n(left_.data() + used, count, reinterpret_cast<float*>(frame->data[0]));
        std::copy_n(right_.data() + used, count, reinterpret_cast<float*>(frame->data[1]));
        frame->pts = nextPts_;
        nextPts_ += int64_t(count);
        used += count;
        const int code = avcodec_send_frame(codec_, frame);
        // Drops this side's reference to the samples so that the same AVFrame can take a new
        // buffer next round.
        av_frame_unref(frame);
        if (code < 0) {
            av_frame_free(&frame);
            return setFailure("cannot encode the sound: " + avErrorText(code));
        }
        // Emptied after each frame, since an encoder with packets waiting may refuse more input.
        ok = drainPackets();
    }
    av_frame_free(&frame);
    if (!ok) return setFailure("cannot encode the sound: out of memory");
    left_.erase(left_.begin(), left_.begin() + ptrdiff_t(used));
    right_.erase(right_.begin(), right_.begin() + ptrdiff_t(used));
    if (last) {
        // A null frame tells the encoder that input is over, so it releases the packets it was
        // holding back.
        avcodec_send_frame(codec_, nullptr);
        return drainPackets();
    }
    return true;
}

bool AacTrack::drainPackets() {
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) return false;
        const int code = avcodec_receive_packet(codec_, packet.get());
        // Neither is a failure: the encoder wants more input, or has given its last packet.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return false;
        packets_.push_back(std::move(packet));
    }
}

}  // namespace app
