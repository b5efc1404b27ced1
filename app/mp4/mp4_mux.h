// Joins an encoded picture stream and sound stream into an MP4 file, the
// index first (fast start) so that a browser plays it while it loads. The
// packets are written in time order; the file's bytes depend only on the
// packets and the parameters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/mp4/av_support.h"

struct AVCodecParameters;

namespace app {

struct Mp4Stream {
    const AVCodecParameters* parameters = nullptr;
    int timeBaseDen = 1;  // packet times in 1/timeBaseDen s
    std::vector<PacketPtr>* packets = nullptr;
    // When set, fills in a packet's bytes just before it is written (the
    // packets are kept elsewhere); false with one line.
    std::function<bool(AVPacket&, std::string&)> load;
};

// Writes `path` (a temporary name: the caller renames it into place). False
// with one line naming `name`.
bool writeMp4(const std::string& path, const std::string& name, const Mp4Stream& video, const Mp4Stream& audio,
              std::string& error);

}  // namespace app
