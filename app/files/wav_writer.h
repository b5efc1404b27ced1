// A 16-bit stereo PCM WAV file written as the samples arrive. The sizes in
// the header are patched when the file is closed, so a capture of any length
// streams to disk without holding the sound in memory. A stream that cannot
// seek (a FIFO, standard output) gets a header whose sizes say "to the end of
// the stream", the usual form for WAV on a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/files/output_file.h"

namespace app {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() = default;  // a file not closed is discarded
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts `path` (replaced when the file is closed) for stereo frames at
    // `rateHz`.
    bool open(const std::string& path, uint32_t rateHz, std::string& error);
    // The same on an output already opened (its name is used in messages).
    bool open(OutputFile file, uint32_t rateHz, std::string& error);
    // Appends `frames` frames of left, right interleaved samples. A file
    // would outgrow the 4 GB the header can describe: refused, nothing written.
    bool write(const int16_t* stereo, size_t frames);
    // Patches the header, flushes and closes, checking each step; the file is
    // not yet under its name.
    bool finish(std::string& error);
    // finish, then the file takes its name. Reports the first failure of any
    // write; on failure the name keeps what it had.
    bool close(std::string& error);
    // Drops the file: the name keeps what it had.
    void abandon();

    bool isOpen() const { return open_; }
    uint32_t rateHz() const { return rateHz_; }
    uint64_t framesWritten() const { return frames_; }
    OutputFile& file() { return file_; }

private:
    OutputFile file_;
    bool open_ = false;
    std::string error_;  // the first failure, reported by close
    uint32_t rateHz_ = 0;
    uint64_t frames_ = 0;
};

// The 44-byte header of a 16-bit stereo PCM file holding `frames` frames.
void buildWavHeader(uint8_t* header, uint32_t rateHz, uint32_t frames);
// The header of a stream of unknown length: the largest sizes it can give.
void buildStreamWavHeader(uint8_t* header, uint32_t rateHz);

}  // namespace app
