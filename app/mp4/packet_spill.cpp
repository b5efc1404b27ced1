/*
 * Moves packet bytes to a temporary file and back. store claims a range by advancing end_, writes
 * there and leaves the offset in the packet's `pos`; load reads `size` bytes from that offset into
 * a new buffer. Each read and write names its own offset, so threads share the descriptor without
 * sharing a file position. Closing or reopening loses whatever was stored.
 */
#include "app/mp4/packet_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

namespace app {
namespace {

std::string systemError() { return std::strerror(errno); }

}  // namespace

PacketSpill::~PacketSpill() { close(); }

bool PacketSpill::open(const std::string& directory, std::string& error) {
    close();
    const std::string dir = directory.empty() ? "." : directory;
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string pattern = dir + "/.zarve-packets-XXXXXX";
        // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(name.data());
    }
    if (fd_ < 0) {
        error = "cannot keep the encoded pictures in " + dir + ": " + systemError();
        return false;
    }
    end_ = 0;
    return true;
}

void PacketSpill::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing and isOpen() false.
    fd_ = -1;
}

bool PacketSpill::store(AVPacket& packet, std::string& error) {
    // Each caller gets a range of its own: with end_ at 1000, packets of 300 and 500 bytes start
    // at 1000 and 1300.
    const int64_t at = end_.fetch_add(packet.size);
    for (int64_t done = 0; done < packet.size;) {
        const ssize_t wrote = ::pwrite(fd_, packet.data + done, size_t(packet.size - done), at + done);
        if (wrote < 0 && errno == EINTR) continue;
        // A short write goes on from `done`; a write of nothing is a failure, or the loop might
        // never end.
        if (wrote <= 0) {
            error = wrote < 0 ? systemError() : std::string("nothing was written");
            return false;
        }
        done += wrote;
    }
    // Reached only when all bytes are written. `size` stays for load, and the null `data` marks
    // the packet as stored.
    av_buffer_unref(&packet.buf);
    packet.data = nullptr;
    packet.pos = at;
    return true;
}

bool PacketSpill::load(AVPacket& packet, std::string& error) const {
    AVBufferRef* buffer = av_buffer_alloc(size_t(packet.size) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer) {
        error = "out of memory";
        return false;
    }
    // libavcodec expects zeroed padding behind a packet's data.
    std::memset(buffer->data + packet.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    for (int64_t done = 0; done < packet.size;) {
        const ssize_t read = ::pread(fd_, buffer->data + done, size_t(packet.size - done), packet.pos + done);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) {
            error =
                "cannot read the encoded pictures back: " + (read < 0 ? systemError() : std::string("file cut short"));
            av_buffer_unref(&buffer);
            return false;
        }
        done += read;
    }
    // The packet owns the buffer from here. Until now it was untouched, so after a failed read it
    // still counts as stored.
    packet.buf = buffer;
    packet.data = buffer->data;
    packet.pos = -1;
    return true;
}

}  // namespace app
