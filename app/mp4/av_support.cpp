/*
 * Frees packets and stream parameters through libavcodec and words its error codes, so that the
 * owning handles work where AVPacket is only declared.
 */
#include "app/mp4/av_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace app {

void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

void ParametersFree::operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace app
