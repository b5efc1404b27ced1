// What the MP4 modules share about libavcodec: owning handles for packets
// and stream parameters, and the library's error codes as text.
#pragma once

#include <memory>
#include <string>

struct AVCodecParameters;
struct AVPacket;

namespace app {

struct PacketFree {
    void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct ParametersFree {
    void operator()(AVCodecParameters* parameters) const;
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFree>;

// "Invalid argument", "No space left on device", ...
std::string avErrorText(int code);

}  // namespace app
