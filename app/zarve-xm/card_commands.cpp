/*
 * Adds the render and play subcommands, which send a module through the modelled card to a WAV
 * file or to the audio device. Parsing fills one CardOptions, and the chosen subcommand's callback
 * runs the work and stores its exit status in the caller's variable. Both begin with readModule,
 * which loads and walks the song to check it and settle its length, and then pass the file's
 * bytes, not the loaded Song, on to the renderer. Messages go to standard error.
 */
#include "app/zarve-xm/card_commands.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/terminal/interruption.h"
#include "app/terminal/key_watch.h"
#include "app/xm/module_render.h"
#include "app/xm/module_wav.h"
#include "app/xm/song_walk.h"
#include "app/terminal/option_values.h"
#include "app/files/output_file.h"
#include "app/xm/xm_tool.h"

namespace xmtool {
namespace {

struct CardOptions {
    std::string file;
    double seconds = 0;  // 0: the song's length
    std::string output;
    // Kept as text because the word card is allowed beside the two numbers.
    std::string rate = "44100";
    uint32_t cardMemoryKb = 1024;
};

constexpr int BadModule = 2;

// Reads FILE and checks that the player loads it, or says why not. Walks the
// song for `seconds` (its length when 0) and says on one line which effects
// the player ignores are heard in that stretch. `seconds` becomes the
// stretch's length.
bool readModule(const std::string& path, std::vector<uint8_t>& image, double& seconds) {
    // The Song serves only the check and the walk and is freed on return; the caller goes on with
    // image.
    std::unique_ptr<Song> song;
    std::string error, notice;
    if (!app::loadModuleFile(path, image, song, error, &notice)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return false;
    }
    if (!notice.empty()) std::fprintf(stderr, "zarve-xm: %s\n", notice.c_str());
    app::SongWalk walk;
    // Without a requested length the walk still needs an end, so MaxWalkSeconds caps a song that
    // goes on for longer.
    if (!app::walkSong(*song, seconds > 0 ? seconds : app::MaxWalkSeconds, walk, error)) {
        std::fprintf(stderr, "zarve-xm: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // A length the user gave is kept, even where the walk ended sooner. Only a missing one is
    // replaced, with a message if the cap rather than the song ended the walk.
    if (seconds == 0) {
        seconds = walk.seconds;
        if (walk.end == app::WalkEnd::Limit) {
            std::fprintf(stderr, "zarve-xm: %s plays for %s; its first %.0f s are played\n", path.c_str(),
                         app::describeWalkEnd(walk).c_str(), walk.seconds);
        }
    }
    const std::string ignored = app::ignoredEffectsSummary(walk.ignored);
    if (!ignored.empty()) std::fprintf(stderr, "zarve-xm: %s\n", ignored.c_str());
    return true;
}

void printReport(const app::ModuleRenderReport& report) {
    if (report.samplesRefused > 0) {
        std::fprintf(stderr, "zarve-xm: %u of %u samples did not fit into the card's memory\n", report.samplesRefused,
                     report.samplesOffered);
    }
}

int runRender(const CardOptions& options) {
    std::vector<uint8_t> image;
    double seconds = options.seconds;
    if (!readModule(options.file, image, seconds)) return BadModule;
    std::string error;
    // Caught before the output's temporary exists, so that no stop leaves it.
    app::catchInterrupts();
    // Rate 0 asks the sink for the card's own rate. std::stoul sees only 44100 or 48000 otherwise,
    // as the option's check admits nothing else.
    app::ModuleWavSink sink(options.rate == "card" ? 0 : uint32_t(std::stoul(options.rate)));
    auto interrupted = [&options] {
        std::fprintf(stderr, "zarve-xm: interrupted by %s; %s was not replaced\n", app::interruptName(),
                     options.output.c_str());
        return app::interruptExitStatus();
    };
    // The sink supplies the exit status itself, with 0 for success, so it is returned as it is
    // unless a signal was the cause.
    if (const int status = sink.open(options.output, options.file, error); status != 0) {
        // A FIFO without a reader blocks the open until the signal ends it.
        if (app::interruptRequested()) return interrupted();
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return status;
    }
    app::ModuleRenderReport report;
    const bool rendered = app::renderModule(image, seconds, options.cardMemoryKb, sink, report, error);
    // Asked before rendered is looked at, and before finish, so a stop is reported as one whatever
    // renderModule returned, and the named output is not replaced.
    if (app::interruptRequested()) return interrupted();
    if (!rendered) {
        std::fprintf(stderr, "zarve-xm: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    printReport(report);
    // The rate comes from the report because with --rate card it is not known when the sink is
    // made.
    if (!sink.finish(report.rateHz, error)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int runPlay(const CardOptions& options) {
    std::vector<uint8_t> image;
    double seconds = options.seconds;
    if (!readModule(options.file, image, seconds)) return BadModule;
    std::string error;
    // Created only once the module has been accepted, so a bad file returns before the keyboard is
    // watched.
    app::KeyWatch keys(STDIN_FILENO);
    // Handed to playModule as a callback since the rate it prints comes from the report. It holds
    // references to locals of this function and must not be kept beyond the call.
    auto started = [&](const app::ModuleRenderReport& report) {
        printReport(report);
        std::fprintf(stderr, "zarve-xm: playing %s at %u Hz for %s; %s stops it earlier\n", options.file.c_str(),
                     report.rateHz, app::songClock(seconds).c_str(), keys.watching() ? "Esc or Ctrl-C" : "Ctrl-C");
    };
    app::ModuleRenderReport report;
    if (!app::playModule(image, seconds, options.cardMemoryKb, app::keyWatchStop, started, report, error)) {
        std::fprintf(stderr, "zarve-xm: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    // Stopped by a hang-up or Ctrl-\: said by the exit status, once the
    // terminal is as it was.
    return app::KeyWatch::exitStatus();
}

}  // namespace

// The callbacks keep a reference to status, so the caller's variable has to live until parsing is
// over.
void addCardCommands(CLI::App& cli, int& status) {
    // CLI11 stores references to these fields and runs the callbacks after this function has
    // returned. The copies of the pointer held by the callbacks keep the options alive until then.
    auto options = std::make_shared<CardOptions>();
    // Leaves out 0, which the range of the transform would let through: both commands need a card.
    const auto memorySizes = CLI::IsMember({256, 512, 768, 1024});
    const char* secondsHelp =
        "seconds to play, 0.001 to 3600 (decimal; default: the song's length, to its end or its "
        "first loop back)";

    CLI::App* render = cli.add_subcommand("render", "play FILE on the modelled card offline into a WAV file");
    render->add_option("FILE", options->file, "XM module")->required()->check(app::nonEmptyValue());
    // The lower bound of 0.001 means 0 cannot be typed, which lets readModule take 0 as "no length
    // given".
    render->add_option("--seconds", options->seconds, secondsHelp)->transform(app::decimalNumber(0.001, 3600.0));
    render->add_option("-o,--output", options->output, "WAV file (16-bit stereo); a FIFO or device is written in place")
        ->required()
        ->check(app::nonEmptyValue());
    render
        ->add_option("--rate", options->rate,
                     "the WAV's rate: 44100 (default), 48000, or card (the card's own mix rate, 617400 Hz / voices)")
        ->check(CLI::IsMember({"44100", "48000", "card"}));
    render->add_option("--card-memory", options->cardMemoryKb, "card memory in KB: 256, 512, 768, 1024 (default 1024)")
        ->transform(app::decimalInteger(0, 1024))
        ->check(memorySizes);
    render->callback([options, &status] { status = runRender(*options); });

    CLI::App* play = cli.add_subcommand("play", "play FILE on the modelled card through the audio device");
    play->add_option("FILE", options->file, "XM module")->required()->check(app::nonEmptyValue());
    play->add_option("--seconds", options->seconds, secondsHelp)->transform(app::decimalNumber(0.001, 3600.0));
    play->add_option("--card-memory", options->cardMemoryKb, "card memory in KB: 256, 512, 768, 1024 (default 1024)")
        ->transform(app::decimalInteger(0, 1024))
        ->check(memorySizes);
    play->callback([options, &status] { status = runPlay(*options); });
}

}  // namespace xmtool
