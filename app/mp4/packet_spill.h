// Encoded packets kept in an unnamed file while a video is being encoded,
// so that a long video's packets need not all stay in memory until they are
// joined into the MP4: a stored packet keeps its times, flags and size, and
// its bytes come back just before they are written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct AVPacket;

namespace app {

class PacketSpill {
public:
    PacketSpill() = default;
    ~PacketSpill();
    PacketSpill(const PacketSpill&) = delete;
    PacketSpill& operator=(const PacketSpill&) = delete;

    // Creates the file in `directory`, with no name: it goes when closed,
    // whatever ends the program.
    bool open(const std::string& directory, std::string& error);
    void close();
    // Writes the packet's bytes to the file and frees them. Threads may
    // store at the same time.
    bool store(AVPacket& packet, std::string& error);
    // Reads a stored packet's bytes back.
    bool load(AVPacket& packet, std::string& error) const;
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::atomic<int64_t> end_{0};
};

}  // namespace app
