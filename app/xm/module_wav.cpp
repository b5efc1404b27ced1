/*
 * Writes the card's stereo frames to a WAV file, either as they come or through a rate converter
 * that is drained after each block. The calls go open, audio for each block, then finish. Since
 * audio returns nothing, a failure is kept in error_, which drops later blocks and is reported by
 * finish.
 */
#include "app/xm/module_wav.h"

#include <sys/stat.h>

namespace app {

ModuleWavSink::ModuleWavSink(uint32_t rateHz) : rateHz_(rateHz) {
    if (rateHz_ != 0) converter_ = std::make_unique<RateConverter>(rateHz_);
}

int ModuleWavSink::open(const std::string& path, const std::string& modulePath, std::string& error) {
    OutputTarget target;
    if (!resolveOutput(path, OutputAccess::Stream, target, error)) return BadOutputStatus;
    struct stat module;
    // Device and inode are compared rather than the paths, so a link or another spelling of the
    // module's path is caught too.
    if (target.exists && !target.nullDevice && stat(modulePath.c_str(), &module) == 0 &&
        module.st_dev == target.device && module.st_ino == target.inode) {
        error = "--output and FILE name the same file (" + path +
                (path == modulePath ? std::string() : ", " + modulePath) + ")";
        return BadOutputStatus;
    }
    return file_.open(target, error) ? 0 : 1;
}

void ModuleWavSink::audio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    if (!converter_) {
        write(stereo, frames, rateHz);
        return;
    }
    converter_->push(stereo, frames, rateHz);
    drain();
}

bool ModuleWavSink::finish(uint32_t cardRateHz, std::string& error) {
    if (converter_) {
        converter_->finish();
        drain();
    }
    const uint32_t rateHz = converter_ ? rateHz_ : cardRateHz;
    if (error_.empty() && !wav_.isOpen()) wav_.open(std::move(file_), rateHz, error_);  // no sound: an empty file
    if (wav_.isOpen()) {
        std::string closeError;
        if (!wav_.close(closeError)) error_ = closeError;
    }
    error = error_;
    return error_.empty();
}

void ModuleWavSink::write(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    if (!error_.empty()) return;
    // The WAV starts at the first block because the card's rate is known only then; later blocks
    // do not change it.
    if (!wav_.isOpen() && !wav_.open(std::move(file_), rateHz, error_)) return;
    wav_.write(stereo, frames);  // a failure is kept and reported by finish
}

void ModuleWavSink::drain() {
    while (converter_->available() > 0) {
        // The buffer holds two values per frame, so its 8192 values take 4096 frames.
        const size_t frames = converter_->pull(converted_.data(), converted_.size() / 2);
        write(converted_.data(), frames, rateHz_);
    }
}

}  // namespace app
