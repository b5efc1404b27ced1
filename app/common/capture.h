// The offline capture: runs the show on the offline machine and writes what
// it shows and plays into files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct CaptureOptions {
    std::string videoPath;
    std::string wavPath;
    std::string framesDir;
    std::string stillsText;
    std::string stillDir;
    uint32_t fps = 50;
    std::optional<int32_t> untilTick;
    std::string timeOfDayText;
    std::optional<std::string> ultrasnd;  // "none": unset in the virtual environment
    uint32_t cardMemoryKb = 1024;
    std::string consolePath;
    std::string aspect = "4:3";
    std::string sizeText;
    std::string tracePath;
    std::string digestPath;
    std::string hashesText;  // ticks T1,T2,...: print the frame checks on standard output

    // Resolved from the texts above.
    std::vector<int32_t> stills;
    std::vector<int32_t> hashTicks;
    int videoWidth = 1600;
    int videoHeight = 1200;
    uint8_t hours = 12, minutes = 0, seconds = 0;
};

// Parses the option texts into their values; false with a one-line error.
bool resolveCaptureOptions(CaptureOptions& options, std::string& error);
// Runs the show. `status` receives the show's exit status; false when an
// output could not be written (with a one-line error).
bool runCapture(const CaptureOptions& options, int& status, std::string& error);

}  // namespace app
