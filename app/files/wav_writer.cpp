/*
 * Sound goes out as little-endian PCM behind a 44-byte header, through an OutputFile. Opening
 * writes a provisional header, write appends samples and counts frames, and finish puts the true
 * sizes in the header where the output can seek, then closes it; close also commits. The first
 * failure after opening stays in error_: later writes are refused and finish discards the file.
 */
#include "app/files/wav_writer.h"

#include <algorithm>
#include <cstring>

namespace app {
namespace {

constexpr uint32_t HeaderBytes = 44;
constexpr uint32_t FrameBytes = 4;  // two 16-bit samples
// The RIFF size field counts the file less its first 8 bytes in 32 bits.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - (HeaderBytes - 8);

void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// For 48000 frames at 48000 Hz, dataBytes is 192000, the RIFF size 192036 and the byte rate
// 192000.
void buildHeader(uint8_t* header, uint32_t rateHz, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, HeaderBytes - 8 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // fmt chunk size
    put16(header + 20, 1);   // PCM
    put16(header + 22, 2);   // channels
    put32(header + 24, rateHz);
    put32(header + 28, rateHz * FrameBytes);  // bytes per second
    put16(header + 32, FrameBytes);           // block align
    put16(header + 34, 16);                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
}

}  // namespace

// The product is taken in 32 bits, so frames may be at most 1073741814; WavWriter::write keeps its
// count within that.
void buildWavHeader(uint8_t* header, uint32_t rateHz, uint32_t frames) {
    buildHeader(header, rateHz, frames * FrameBytes);
}

// With the largest data size, 4294967259, the RIFF size becomes exactly 0xFFFFFFFF.
void buildStreamWavHeader(uint8_t* header, uint32_t rateHz) { buildHeader(header, rateHz, uint32_t(MaxDataBytes)); }

bool WavWriter::open(const std::string& path, uint32_t rateHz, std::string& error) {
    if (open_) {
        error = "cannot write " + path + ": a WAV file is already open";
        return false;
    }
    // Checked here as well as in the other overload, so that a bad rate is refused before an
    // output is created.
    if (rateHz == 0 || rateHz > 1000000) {
        error = "cannot write " + path + ": bad sample rate " + std::to_string(rateHz);
        return false;
    }
    OutputFile file;
    if (!file.open(path, OutputAccess::Stream, error)) return false;
    return open(std::move(file), rateHz, error);
}

// Takes ownership of the output: on a failed return it is destroyed uncommitted, which discards
// it.
bool WavWriter::open(OutputFile file, uint32_t rateHz, std::string& error) {
    if (open_) {
        error = "cannot write " + file.name() + ": a WAV file is already open";
        return false;
    }
    if (rateHz == 0 || rateHz > 1000000) {
        error = "cannot write " + file.name() + ": bad sample rate " + std::to_string(rateHz);
        return false;
    }
    uint8_t header[HeaderBytes];
    if (file.isSeekable())
        buildWavHeader(header, rateHz, 0);
    else
        buildStreamWavHeader(header, rateHz);
    if (!file.write(header, HeaderBytes)) {
        error = file.error();
        return false;
    }
    // State changes only once the header is accepted, so a failed open leaves the writer closed
    // and ready for another try.
    file_ = std::move(file);
    open_ = true;
    error_.clear();
    rateHz_ = rateHz;
    frames_ = 0;
    return true;
}

bool WavWriter::write(const int16_t* stereo, size_t frames) {
    if (!open_ || !error_.empty()) return false;
    // Tested for the whole call before any sample goes out. The refusal is kept in error_, so
    // finish discards the file rather than shortening it.
    if ((frames_ + frames) * FrameBytes > MaxDataBytes) {
        error_ = "cannot write " + file_.name() + ": the sound is longer than a WAV file can hold";
        return false;
    }
    // Samples are stored little-endian whatever the host's order.
    uint8_t block[4096];
    size_t done = 0;
    while (done < frames) {
        // A block holds 1024 frames, so 2500 frames go out as 1024, 1024 and 452.
        const size_t count = std::min(frames - done, sizeof block / FrameBytes);
        for (size_t i = 0; i < 2 * count; ++i) put16(block + 2 * i, uint16_t(stereo[2 * done + i]));
        if (!file_.write(block, count * FrameBytes)) {
            error_ = file_.error();
            return false;
        }
        done += count;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::finish(std::string& error) {
    if (!open_) {
        error = "no WAV file is open";
        return false;
    }
    open_ = false;
    // Must come before finishWriting, after which the output takes no more writes.
    if (error_.empty() && file_.isSeekable()) {
        uint8_t header[HeaderBytes];
        buildWavHeader(header, rateHz_, uint32_t(frames_));
        if (!file_.writeAt(0, header, HeaderBytes)) error_ = file_.error();
    }
    std::string closeError;
    // Runs even after an earlier failure so that the output is closed, but its message counts only
    // when there was none before.
    if (!file_.finishWriting(closeError) && error_.empty()) error_ = closeError;
    if (!error_.empty()) file_.discard();
    error = error_;
    return error_.empty();
}

bool WavWriter::close(std::string& error) {
    if (!finish(error)) return false;
    return file_.commit(error);
}

void WavWriter::abandon() {
    open_ = false;
    file_.discard();
}

}  // namespace app
