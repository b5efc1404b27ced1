// A 16-bit stereo PCM WAV file written as the samples arrive. The sizes in
// the header are patched when the file is closed, so a capture of any length
// streams to disk without holding the sound in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace app {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // closes (and completes) a file still open
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates `path` (replacing it) for stereo frames at `rateHz`.
    bool open(const std::string& path, uint32_t rateHz, std::string& error);
    // Appends `frames` frames of left, right interleaved samples. A file
    // would outgrow the 4 GB the header can describe: refused, nothing written.
    bool write(const int16_t* stereo, size_t frames);
    // Patches the header and closes. Reports the first failure of any write.
    bool close(std::string& error);

    bool isOpen() const { return file_ != nullptr; }
    uint32_t rateHz() const { return rateHz_; }
    uint64_t framesWritten() const { return frames_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    std::string error_;  // the first failure, reported by close
    uint32_t rateHz_ = 0;
    uint64_t frames_ = 0;
};

// The 44-byte header of a 16-bit stereo PCM file holding `frames` frames.
void buildWavHeader(uint8_t* header, uint32_t rateHz, uint32_t frames);

}  // namespace app
