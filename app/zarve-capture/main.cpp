// zarve-capture: the show on the offline machine, as a tool. Same options,
// same bytes out: frames, stills, sound, video and the console.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/common/capture.h"

int main(int argc, char** argv) {
    app::CaptureOptions options;
    CLI::App cli{"zarve-capture: renders the show offline, deterministically, into files."};
    cli.add_option("--video", options.videoPath, "MP4 file (H.264 + AAC)");
    cli.add_option("--wav", options.wavPath, "WAV file of the card's output (16-bit stereo at the card's rate)");
    cli.add_option("--frames", options.framesDir, "directory for one PNG per frame");
    cli.add_option("--stills", options.stillsText, "ticks T1,T2,...: the first frame shown at or after each");
    cli.add_option("--still-dir", options.stillDir, "directory for the stills (tick-NNNN.png)");
    cli.add_option("--fps", options.fps, "frames per second (default 50)")->check(CLI::Range(1, 1000));
    cli.add_option("--until", options.untilTick, "hold Esc from the first poll with DemoClock >= T");
    cli.add_option("--time-of-day", options.timeOfDayText, "virtual start time HH:MM:SS (default 12:00:00)");
    cli.add_option("--ultrasnd", options.ultrasnd, "ULTRASND as the show sees it, or 'none' for unset");
    cli.add_option("--card-memory", options.cardMemoryKb, "card memory in KB: 256, 512, 768, 1024; 0: no card")
        ->check(CLI::IsMember({0, 256, 512, 768, 1024}));
    cli.add_option("--console", options.consolePath, "file for the raw console bytes");
    cli.add_option("--aspect", options.aspect, "video aspect: 4:3 (default) or square")
        ->check(CLI::IsMember({"4:3", "square"}));
    cli.add_option("--size", options.sizeText, "video size WxH (overrides --aspect)");
    cli.add_option("--trace", options.tracePath, "file for a tab-separated line of motion state per frame");
    cli.add_option("--digest", options.digestPath,
                   "file for the run's digest (hashes of frames and sound, motion state, console)");
    cli.add_option("--hashes", options.hashesText,
                   "ticks T1,T2,...: print the hash of the first frame at or after each and of the sound up "
                   "to the last (the browser page's check lines)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zarve-capture: %s\n", e.what());
        return 2;
    }
    std::string error;
    if (!app::resolveCaptureOptions(options, error)) {
        std::fprintf(stderr, "zarve-capture: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    if (!app::runCapture(options, status, error)) {
        std::fprintf(stderr, "zarve-capture: %s\n", error.c_str());
        return 1;
    }
    return status;
}
