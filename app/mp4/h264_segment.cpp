/*
 * Drives one libx264 encoder through libavcodec. After open, each frame goes in either by picture,
 * filling the planes and encodePicture, or by encodeFrame with a frame of the caller's; finish
 * then drains what the encoder held back. Frames are numbered by nextPts_ in the order they are
 * sent, and the packets that come out gather in packets_, which is complete only when finish
 * returned true without setting `stopped`.
 */
#include "app/mp4/h264_segment.h"

#include <cerrno>
#include <cstdint>
#include <x264.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace app {
namespace {

// libavcodec reports any failure of x264 as AVERROR_EXTERNAL ("Generic error
// in an external library"); when an allocation of x264's failed, errno says
// so.
std::string encoderErrorText(int code, int errorNumber) {
    if (code == AVERROR_EXTERNAL && errorNumber == ENOMEM) return "out of memory";
    return avErrorText(code);
}

}  // namespace

// Both calls accept null, so this also serves a segment never opened or one whose open failed
// half-way.
H264Segment::~H264Segment() {
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

// One call per object, since codec_ and frame_ are assigned without freeing earlier ones. After a
// failure, what was allocated stays for the destructor.
bool H264Segment::open(const H264Settings& settings, int64_t firstFrame, std::string& error) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        error = "this libavcodec has no libx264 encoder";
        return false;
    }
    codec_ = avcodec_alloc_context3(encoder);
    frame_ = av_frame_alloc();
    if (!codec_ || !frame_) {
        error = "cannot start the H.264 encoder: out of memory";
        return false;
    }
    codec_->width = settings.width;
    codec_->height = settings.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame: at 50 frames per second a pts of 100 means 2 s.
    codec_->time_base = {1, settings.framesPerSecond};
    codec_->framerate = {settings.framesPerSecond, 1};
    codec_->gop_size = settings.keyFrameInterval;
    codec_->thread_count = 1;
    // The H.264 parameter sets go to the context's extradata instead of into the stream; MP4 keeps
    // them in its header, and parameters() hands them on.
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // BT.709 limited range, and said so, as players assume for HD sizes.
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    // The show is flat-shaded blocks and a few textures: x264's tuning for
    // cartoons (more reference frames, weaker deblocking) suits it.
    av_opt_set(codec_->priv_data, "preset", settings.preset.c_str(), 0);
    av_opt_set(codec_->priv_data, "tune", "animation", 0);
    av_opt_set_double(codec_->priv_data, "crf", settings.crf, 0);
    // x264's AVX-512 routines let stale memory change the output (the same
    // frames encode differently from run to run on processors that have
    // them); every other routine gives the same bytes as plain C, so they
    // are kept.
    x264_param_t defaults;
    x264_param_default(&defaults);
    // x264_param_default fills `cpu` with the flags found on this processor; one bit is cleared
    // and the rest passed as a decimal number. Without AVX-512 the mask changes nothing.
    const std::string cpu = "asm=" + std::to_string(defaults.cpu & ~X264_CPU_AVX512);
    av_opt_set(codec_->priv_data, "x264-params", cpu.c_str(), 0);
    // An ENOMEM left over from an earlier call would make encoderErrorText blame memory for
    // another failure.
    errno = 0;
    if (const int code = avcodec_open2(codec_, encoder, nullptr); code < 0) {
        error = "cannot start the H.264 encoder: " + encoderErrorText(code, errno);
        return false;
    }
    // av_frame_get_buffer sizes the planes from these three fields, so they come first. Its 0 lets
    // the library choose the alignment: a row may be longer than the width.
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = settings.width;
    frame_->height = settings.height;
    if (const int code = av_frame_get_buffer(frame_, 0); code < 0) {
        error = "cannot start the H.264 encoder: " + avErrorText(code);
        return false;
    }
    nextPts_ = firstFrame;
    return true;
}

// The encoder may still hold a reference to the last picture's buffers. In that case the frame
// gets new ones here, so the planes must be asked for before each picture and not kept from the
// one before.
bool H264Segment::picture(YuvPlanes& planes, std::string& error) {
    if (const int code = av_frame_make_writable(frame_); code < 0) {
        error = "cannot encode the picture: " + avErrorText(code);
        return false;
    }
    planes = {frame_->data[0],     frame_->data[1],     frame_->data[2],
              frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
    return true;
}

bool H264Segment::encodePicture(std::string& error) { return encodeFrame(frame_, error); }

bool H264Segment::encodeFrame(AVFrame* frame, std::string& error) {
    // Replaces any time the caller's frame carried.
    frame->pts = nextPts_++;
    errno = 0;
    if (const int code = avcodec_send_frame(codec_, frame); code < 0) {
        error = "cannot encode the picture: " + encoderErrorText(code, errno);
        return false;
    }
    // Not looked at afterwards: the end of the stream is reported only once finish has sent the
    // null frame. Taking every ready packet now leaves the encoder free to accept the next frame.
    bool finished = false;
    return receive(finished, error);
}

bool H264Segment::finish(const std::atomic<bool>& stop, bool& stopped, std::string& error) {
    stopped = false;
    // A null frame starts the draining; no picture can be sent after it.
    if (const int code = avcodec_send_frame(codec_, nullptr); code < 0) {
        error = "cannot encode the picture: " + avErrorText(code);
        return false;
    }
    // Each packet taken encodes one more held-back frame.
    for (bool finished = false; !finished;) {
        // Looked at before each packet, which is why this loop does not use receive(): draining
        // can take long, and a stop must not wait for all of it.
        if (stop) {
            stopped = true;
            return true;
        }
        PacketPtr packet(av_packet_alloc());
        // While draining, the encoder answers with a packet or AVERROR_EOF, so EAGAIN is a failure
        // here, unlike in receive().
        const int code = packet ? avcodec_receive_packet(codec_, packet.get()) : AVERROR(ENOMEM);
        if (code == AVERROR_EOF)
            finished = true;
        else if (code < 0) {
            error = "cannot encode the picture: " + avErrorText(code);
            return false;
        } else {
            if (packet->duration == 0) packet->duration = 1;
            packets_.push_back(std::move(packet));
        }
    }
    return true;
}

bool H264Segment::receive(bool& finished, std::string& error) {
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        const int code = packet ? avcodec_receive_packet(codec_, packet.get()) : AVERROR(ENOMEM);
        // The encoder wants more frames first. That is normal, and a call may well add no packet
        // at all.
        if (code == AVERROR(EAGAIN)) return true;
        if (code == AVERROR_EOF) {
            finished = true;
            return true;
        }
        if (code < 0) {
            error = "cannot encode the picture: " + avErrorText(code);
            return false;
        }
        if (packet->duration == 0) packet->duration = 1;
        packets_.push_back(std::move(packet));
    }
}

// Needs an opened segment. The values are copied, extradata included, so the result may outlive
// the encoder.
bool H264Segment::parameters(ParametersPtr& parameters, std::string& error) const {
    parameters.reset(avcodec_parameters_alloc());
    const int code = parameters ? avcodec_parameters_from_context(parameters.get(), codec_) : AVERROR(ENOMEM);
    if (code < 0) {
        error = "cannot describe the picture stream: " + avErrorText(code);
        return false;
    }
    return true;
}

}  // namespace app
