// The offline capture: runs the show on the offline machine and writes what
// it shows and plays into files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/files/output_file.h"
#include "app/mp4/video_encoder.h"

namespace app {

// The WAV's rate: the card's own with up to 14 voices (the show's). Other
// card rates are converted to it.
constexpr uint32_t CaptureSoundRateHz = 44100;
// The show's last tick: --from and the ticks of stills and checks go up to it.
constexpr int32_t CaptureLastTick = 9800;

struct CaptureOptions {
    std::string videoPath;
    std::string wavPath;
    std::string framesDir;
    std::string stillsText;
    std::string stillDir;
    uint32_t fps = 50;
    std::optional<int32_t> untilTick;
    // Every output starts at this tick: the first frame shown at or after it,
    // the sound from its first card frame. The frames before it are stepped
    // without drawing.
    int32_t fromTick = 0;
    std::string timeOfDayText;
    std::optional<std::string> ultrasnd;  // "none": unset in the virtual environment
    uint32_t cardMemoryKb = 1024;
    std::string consolePath;
    std::string aspect = "4:3";
    std::string sizeText;
    bool stretch = false;  // the picture fills a --size of another shape
    std::string tracePath;
    std::string digestPath;
    std::string hashesText;  // ticks T1,T2,...: print the frame checks on standard output
    std::string videoPreset = DefaultVideoPreset;
    double videoCrf = DefaultVideoCrf;
    uint32_t videoJobs = 0;  // 0: one for each processor

    // Resolved from the texts above.
    std::vector<int32_t> stills;
    std::vector<int32_t> hashTicks;
    int videoWidth = 1600;
    int videoHeight = 1200;
    PictureArea videoPicture{};  // the whole frame, or the aspect's area with bars
    uint8_t hours = 12, minutes = 0, seconds = 0;
    // Where each file output leads (unused when its path is empty).
    OutputTarget video, wav, trace, console, digest;
};

// Parses the option texts into their values and looks at every output path:
// false with a one-line error when one cannot be written (a folder, a
// missing folder, a device for the video) or two name the same file.
bool resolveCaptureOptions(CaptureOptions& options, std::string& error);
// Opens every output, runs the show and puts the files in place. `status`
// receives the show's exit status; false with a one-line error when an
// output could not be written, a still had no frame, or the run was
// interrupted (see interruption.h). On false no output is replaced except
// the PNG files already written, each of them whole.
bool runCapture(const CaptureOptions& options, int& status, std::string& error);

}  // namespace app
