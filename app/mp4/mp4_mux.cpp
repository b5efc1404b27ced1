/*
 * Builds the MP4 with libavformat: the context and its two streams, the header, the packets merged
 * by decoding time, then the trailer. Only the heads of the two lists are compared, so each must
 * already be in decoding order. Writing uses the packets up: their times are rescaled in place and
 * the muxer takes over their bytes. A failure can leave a partial file at `path`.
 */
#include "app/mp4/mp4_mux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace app {
namespace {

// avformat_free_context does not close the file, so that comes first. After a complete write `pb`
// is already null.
struct OutputFree {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

bool addStream(AVFormatContext* output, const Mp4Stream& stream, AVStream*& added) {
    added = avformat_new_stream(output, nullptr);
    if (!added || avcodec_parameters_copy(added->codecpar, stream.parameters) < 0) return false;
    // The tag belongs to the container; 0 lets the MP4 muxer choose its own.
    added->codecpar->codec_tag = 0;
    // Only a wish: avformat_write_header may put another time base in its place.
    added->time_base = {1, stream.timeBaseDen};
    return true;
}

}  // namespace

bool writeMp4(const std::string& path, const std::string& name, const Mp4Stream& video, const Mp4Stream& audio,
              std::string& error) {
    auto failed = [&](int code) {
        error = "cannot write " + name + ": " + avErrorText(code);
        return false;
    };
    // The muxer reads the file back by this name to move the index first.
    const std::string url = "file:" + path;
    AVFormatContext* made = nullptr;
    if (const int code = avformat_alloc_output_context2(&made, nullptr, "mp4", url.c_str()); code < 0)
        return failed(code);
    std::unique_ptr<AVFormatContext, OutputFree> output(made);
    // No library version or creation time in the file.
    output->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    if (!addStream(output.get(), video, videoStream) || !addStream(output.get(), audio, audioStream))
        return failed(AVERROR(ENOMEM));
    if (const int code = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE); code < 0) return failed(code);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int headerCode = avformat_write_header(output.get(), &options);
    // The header call leaves the options it did not use in the dictionary, so it is freed whether
    // or not the call succeeded.
    av_dict_free(&options);
    if (headerCode < 0) return failed(headerCode);

    // The two streams merged by decoding time.
    const AVRational videoBase{1, video.timeBaseDen}, audioBase{1, audio.timeBaseDen};
    size_t v = 0, a = 0;
    std::vector<PacketPtr>& pictures = *video.packets;
    std::vector<PacketPtr>& sounds = *audio.packets;
    while (v < pictures.size() || a < sounds.size()) {
        // Equal times put the picture first: dts 25 in 1/50 s and dts 24000 in 1/48000 s are both
        // 0.5 s. Once one list is used up, the other is taken to its end.
        const bool takeVideo =
            a == sounds.size() ||
            (v < pictures.size() && av_compare_ts(pictures[v]->dts, videoBase, sounds[a]->dts, audioBase) <= 0);
        AVPacket* packet = takeVideo ? pictures[v++].get() : sounds[a++].get();
        AVStream* stream = takeVideo ? videoStream : audioStream;
        const Mp4Stream& source = takeVideo ? video : audio;
        if (std::string loadError; source.load && !source.load(*packet, loadError)) {
            error = "cannot write " + name + ": " + loadError;
            return false;
        }
        packet->stream_index = stream->index;
        // Converts to the base the muxer settled on: had it made 1/50 into 1/12800, a time of 3
        // would become 768.
        av_packet_rescale_ts(packet, takeVideo ? videoBase : audioBase, stream->time_base);
        if (const int code = av_interleaved_write_frame(output.get(), packet); code < 0) return failed(code);
    }
    if (const int code = av_write_trailer(output.get()); code < 0) return failed(code);
    // Closed here rather than by OutputFree, because the last buffered bytes may fail to be
    // written and that must be reported.
    if (const int code = avio_closep(&output->pb); code < 0) return failed(code);
    return true;
}

}  // namespace app
