#include "app/zarve-xm/card_commands.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/terminal/interruption.h"
#include "app/xm/module_check.h"
#include "app/xm/module_render.h"
#include "app/terminal/option_values.h"
#include "app/files/output_file.h"
#include "app/files/wav_writer.h"
#include "app/xm/xm_tool.h"

namespace xmtool {
namespace {

struct CardOptions {
    std::string file;
    double seconds = 0;
    std::string output;
    uint32_t cardMemoryKb = 1024;
};

constexpr int BadModule = 2;

// Reads FILE and checks that the player loads it, or says why not; says on
// one line which of its effects the player ignores.
bool readModule(const std::string& path, std::vector<uint8_t>& image) {
    std::unique_ptr<Song> song;
    std::string error;
    if (!app::loadModuleFile(path, image, song, error)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return false;
    }
    const std::string ignored = app::ignoredEffectsSummary(app::ignoredEffects(*song));
    if (!ignored.empty()) std::fprintf(stderr, "zarve-xm: %s\n", ignored.c_str());
    return true;
}

void printReport(const app::ModuleRenderReport& report) {
    if (report.samplesRefused > 0) {
        std::fprintf(stderr, "zarve-xm: %u of %u samples did not fit into the card's memory\n", report.samplesRefused,
                     report.samplesOffered);
    }
}

// Writes the card's output into the WAV file, opened before the render and
// given the first sound's rate.
class WavSink : public pc::AudioSink {
public:
    // A path that cannot be an output is refused (BadModule), and so is
    // the module itself (through any name: it would be replaced by its own
    // recording); one that cannot be written fails (1).
    int open(const std::string& path, const std::string& modulePath, std::string& error) {
        app::OutputTarget target;
        if (!app::resolveOutput(path, app::OutputAccess::Stream, target, error)) return BadModule;
        struct stat module;
        if (target.exists && !target.nullDevice && stat(modulePath.c_str(), &module) == 0 &&
            module.st_dev == target.device && module.st_ino == target.inode) {
            error = "--output and FILE name the same file (" + path +
                    (path == modulePath ? std::string() : ", " + modulePath) + ")";
            return BadModule;
        }
        return file_.open(target, error) ? 0 : 1;
    }
    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        if (!error_.empty()) return;
        if (!wav_.isOpen() && !wav_.open(std::move(file_), rateHz, error_)) return;
        wav_.write(stereo, frames);  // a failure is kept and reported by close
    }
    bool finish(uint32_t rateHz, std::string& error) {
        if (error_.empty() && !wav_.isOpen()) wav_.open(std::move(file_), rateHz, error_);  // no sound: an empty file
        if (wav_.isOpen()) {
            std::string closeError;
            if (!wav_.close(closeError)) error_ = closeError;
        }
        error = error_;
        return error_.empty();
    }

private:
    app::OutputFile file_;
    app::WavWriter wav_;
    std::string error_;
};

int runRender(const CardOptions& options) {
    std::vector<uint8_t> image;
    if (!readModule(options.file, image)) return BadModule;
    std::string error;
    WavSink sink;
    if (const int status = sink.open(options.output, options.file, error); status != 0) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return status;
    }
    app::ModuleRenderReport report;
    app::catchInterrupts();
    const bool rendered = app::renderModule(image, options.seconds, options.cardMemoryKb, sink, report, error);
    if (app::interruptRequested()) {
        std::fprintf(stderr, "zarve-xm: interrupted by %s; %s was not replaced\n", app::interruptName(),
                     options.output.c_str());
        return app::interruptExitStatus();
    }
    if (!rendered) {
        std::fprintf(stderr, "zarve-xm: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    printReport(report);
    if (!sink.finish(report.rateHz, error)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

std::atomic<bool> stopRequested{false};

void onInterrupt(int) { stopRequested.store(true); }

// Watches the terminal for Esc without echo or line buffering, and Ctrl-C,
// until the music is to stop.
class KeyWatch {
public:
    KeyWatch() {
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
            watching_ = true;
            thread_ = std::thread([this] { watch(); });
        }
    }
    ~KeyWatch() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    bool watching() const { return watching_; }

private:
    void watch() {
        while (!done_.load() && !stopRequested.load()) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (poll(&input, 1, 50) <= 0) continue;
            char key = 0;
            if (read(STDIN_FILENO, &key, 1) == 1 && key == 0x1B) stopRequested.store(true);
        }
    }
    termios saved_{};
    bool restore_ = false;
    bool watching_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int runPlay(const CardOptions& options) {
    std::vector<uint8_t> image;
    if (!readModule(options.file, image)) return BadModule;
    std::string error;
    stopRequested.store(false);
    KeyWatch keys;
    auto started = [&](const app::ModuleRenderReport& report) {
        printReport(report);
        std::fprintf(stderr, "zarve-xm: playing %s at %u Hz; %s stops\n", options.file.c_str(), report.rateHz,
                     keys.watching() ? "Esc or Ctrl-C" : "Ctrl-C");
    };
    app::ModuleRenderReport report;
    if (!app::playModule(image, options.cardMemoryKb, stopRequested, started, report, error)) {
        std::fprintf(stderr, "zarve-xm: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

void addCardCommands(CLI::App& cli, int& status) {
    auto options = std::make_shared<CardOptions>();
    const auto memorySizes = CLI::IsMember({256, 512, 768, 1024});

    CLI::App* render = cli.add_subcommand("render", "play FILE on the modelled card offline into a WAV file");
    render->add_option("FILE", options->file, "XM module")->required()->check(app::nonEmptyValue());
    render->add_option("--seconds", options->seconds, "length of the recording in seconds, 0.001 to 3600 (decimal)")
        ->required()
        ->transform(app::decimalNumber(0.001, 3600.0));
    render
        ->add_option("-o,--output", options->output,
                     "WAV file (16-bit stereo at the card's rate); a FIFO or device is written in place")
        ->required()
        ->check(app::nonEmptyValue());
    render->add_option("--card-memory", options->cardMemoryKb, "card memory in KB: 256, 512, 768, 1024 (default 1024)")
        ->transform(app::decimalInteger(0, 1024))
        ->check(memorySizes);
    render->callback([options, &status] { status = runRender(*options); });

    CLI::App* play = cli.add_subcommand("play", "play FILE on the modelled card through the audio device");
    play->add_option("FILE", options->file, "XM module")->required()->check(app::nonEmptyValue());
    play->add_option("--card-memory", options->cardMemoryKb, "card memory in KB: 256, 512, 768, 1024 (default 1024)")
        ->transform(app::decimalInteger(0, 1024))
        ->check(memorySizes);
    play->callback([options, &status] { status = runPlay(*options); });
}

}  // namespace xmtool
