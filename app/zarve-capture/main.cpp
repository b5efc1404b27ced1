// zarve-capture: the show on the offline machine, as a tool. Same options,
// same bytes out: frames, stills, sound, video and the console.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <system_error>
#include <string>
#include <vector>

#include "app/capture/capture.h"
#include "app/files/crash_cleanup.h"
#include "app/files/output_file.h"
#include "app/terminal/interruption.h"
#include "app/terminal/option_values.h"
#include "app/terminal/standard_descriptors.h"
#include "app/terminal/version.h"

namespace {

// The exit statuses promised here are produced at several places in main, so the text and those
// returns have to change together.
constexpr const char* Footer =
    "Numbers are decimal (010 is ten). Each file is written beside its name and put in place when complete;\n"
    "a device or FIFO is written in place (not for --video). Exit status: 0 done, 1 an output could not be\n"
    "written or a still had no frame, 2 a bad option or output path (nothing was run), 130/143/129 interrupted\n"
    "by SIGINT/SIGTERM/SIGHUP (no file replaced but the PNG files already written, each whole).";

}  // namespace

// Binds every option to a field of one CaptureOptions, then goes through parsing, resolving and
// running. A failure in the first two ends before any output is begun; from runCapture on, the
// exit status tells an interrupt from an ordinary failure.
int main(int argc, char** argv) {
    // Has to come before anything opens a file: a new descriptor takes the lowest free number, so
    // with 2 closed an output file could become standard error and receive the messages.
    if (!app::openClosedStandardDescriptors()) {
        std::fprintf(stderr, "zarve-capture: a standard descriptor is closed and /dev/null cannot be opened\n");
        return 2;
    }
    // A reader of --help or --version that leaves gets the failed write
    // reported, as every other output does, rather than the program ending unseen.
    app::ignoreWriteSignals();
    app::CaptureOptions options;
    CLI::App cli{"zarve-capture: renders the show offline, deterministically, into files."};
    cli.footer(Footer);
    // One check shared by the options that take text, whether a path, a list of ticks or a size.
    // The meaning of such a text is left to resolveCaptureOptions.
    const auto path = app::nonEmptyValue();
    cli.add_option("--video", options.videoPath, "MP4 file (H.264 + AAC); a regular file")->check(path);
    cli.add_option("--wav", options.wavPath, "WAV file of the card's output (16-bit stereo, 44100 Hz)")->check(path);
    cli.add_option("--frames", options.framesDir, "directory for one PNG per frame")->check(path);
    cli.add_option("--stills", options.stillsText, "ticks T1,T2,...: the first frame shown at or after each")
        ->check(path);
    cli.add_option("--still-dir", options.stillDir, "directory for the stills (tick-NNNN.png)")->check(path);
    // The number goes through transform, which works on the text before CLI11 converts it, so the
    // footer's rule that 010 is ten can hold for it.
    cli.add_option("--fps", options.fps,
                   "frames per second, " + std::to_string(app::MinFramesPerSecond) + " to " +
                       std::to_string(app::MaxFramesPerSecond) + " (default 50)")
        ->transform(app::decimalInteger(app::MinFramesPerSecond, app::MaxFramesPerSecond));
    cli.add_option("--from", options.fromTick,
                   "start every output at tick T: the first frame shown at or after it, the sound from that tick "
                   "on (0 to " +
                       std::to_string(app::CaptureLastTick) + ", default 0)")
        ->transform(app::decimalInteger(0, app::CaptureLastTick));
    cli.add_option("--until", options.untilTick, "hold Esc from the first poll with DemoClock >= T")
        ->transform(app::decimalInteger(0, INT32_MAX));
    cli.add_option("--time-of-day", options.timeOfDayText, "virtual start time HH:MM:SS (default 12:00:00)")
        ->check(path);
    // Has no check, unlike the other texts, so an empty value is accepted as a value; unset has
    // its own word, none.
    cli.add_option("--ultrasnd", options.ultrasnd, "ULTRASND as the show sees it, or 'none' for unset");
    // CLI11 runs the transform before the check, so the range is tested first and the list second:
    // 300 passes the range and is refused by the list. Here 0 is a valid choice, the machine
    // without a card.
    cli.add_option("--card-memory", options.cardMemoryKb, "card memory in KB: 256, 512, 768, 1024; 0: no card")
        ->transform(app::decimalInteger(0, 1024))
        ->check(CLI::IsMember({0, 256, 512, 768, 1024}));
    cli.add_option("--console", options.consolePath, "file for the raw console bytes")->check(path);
    cli.add_option("--aspect", options.aspect, "the picture's aspect: 4:3 (default) or square pixels (16:10)")
        ->check(CLI::IsMember({"4:3", "square"}));
    cli.add_option("--size", options.sizeText,
                   "video size WxH; the picture keeps its aspect, with black bars where the shapes differ")
        ->check(path);
    cli.add_flag("--stretch", options.stretch, "stretch the picture over the whole --size instead of adding bars");
    cli.add_option("--trace", options.tracePath, "file for a tab-separated line of motion state per frame")
        ->check(path);
    cli.add_option("--digest", options.digestPath,
                   "file for the run's digest (hashes of frames and sound, motion state, console)")
        ->check(path);
    cli.add_option("--hashes", options.hashesText,
                   "ticks T1,T2,...: print the hash of the first frame at or after each and of the sound up "
                   "to the last (the browser page's check lines)")
        ->check(path);
    const std::string presetHelp = "x264 preset of the video, from the fastest encode to the smallest file (default " +
                                   std::string(app::DefaultVideoPreset) + ")";
    cli.add_option("--preset", options.videoPreset, presetHelp)->check(CLI::IsMember(app::videoPresets()));
    cli.add_option("--crf", options.videoCrf,
                   "x264 rate factor of the video, 0 (lossless) to 51, lower is better (default " +
                       std::to_string(int(app::DefaultVideoCrf)) + ")")
        ->transform(app::decimalNumber(0, 51));
    cli.add_option("--jobs", options.videoJobs,
                   "video stretches encoded at the same time (default: one for each processor, as many as fit "
                   "in 1.2 GB or half the available memory); the file is the same for any value")
        ->transform(app::decimalInteger(1, 256));
    cli.set_version_flag("--version", app::versionLine("zarve-capture"), "Print the version and the commit, and exit");
    int exitStatus = 0;
    // False means the program ends now with the status left in exitStatus. The 2 handed in is the
    // footer's status for a bad option.
    if (!app::parseCommandLine(cli, argc, argv, "zarve-capture", 2, exitStatus)) return exitStatus;
    std::string error;
    // Comes before the signal and crash handlers, since at this point there is no output to
    // protect and a mistake in the options can simply return 2.
    if (!app::resolveCaptureOptions(options, error)) {
        std::fprintf(stderr, "zarve-capture: %s\n", error.c_str());
        return 2;
    }
    // Both are in place before runCapture, the first step that writes outputs, so an interrupt or
    // a crash during the run finds them ready.
    app::catchInterrupts();
    app::installCrashCleanup("zarve-capture");
    // Two separate answers: done says whether the run was carried through, and status is the exit
    // status of a run that was. The exceptions below leave done false, so they share the error
    // path.
    int status = 0;
    bool done = false;
    // Out of memory, or no thread to be had: the outputs have removed their
    // temporary files on the way out.
    try {
        done = app::runCapture(options, status, error);
    } catch (const std::bad_alloc&) {
        // Replaces whatever runCapture had put into error, so the line printed below names the
        // cause that ended the run.
        error = "out of memory; no file was replaced";
    } catch (const std::system_error& e) {
        error = "cannot start a thread: " + e.code().message() + "; no file was replaced";
    }
    if (!done) {
        std::fprintf(stderr, "zarve-capture: %s\n", error.c_str());
        // The interrupt is asked about first, because a run cut short by a signal also comes back
        // as not done. SIGINT then gives 128 + 2 = 130 rather than 1.
        return app::interruptRequested() ? app::interruptExitStatus() : 1;
    }
    return status;
}
