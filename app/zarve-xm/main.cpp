// zarve-xm: the show's music player as a tool. Each subcommand adds itself to
// the command line in its own function; a module that cannot be loaded gets
// one line on stderr and exit status 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <memory>
#include <new>
#include <system_error>
#include <string>
#include <vector>

#include "app/files/crash_cleanup.h"
#include "app/files/output_file.h"
#include "app/terminal/interruption.h"
#include "app/terminal/option_values.h"
#include "app/terminal/standard_descriptors.h"
#include "app/terminal/version.h"
#include "app/xm/song_walk.h"
#include "app/xm/xm_tool.h"
#include "app/zarve-xm/card_commands.h"

namespace {

constexpr int BadModule = 2;

// An ostream onto an output file, so that what the report functions write
// goes through its checked writes.
class OutputFileBuffer : public std::streambuf {
public:
    explicit OutputFileBuffer(app::OutputFile& file) : file_(file) {}

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char byte = char(c);
        return file_.write(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        return file_.write(data, size_t(size)) ? size : 0;
    }

private:
    app::OutputFile& file_;
};

// Runs `report` on standard output and checks that all of it got there;
// the status for a failed write is 1.
template <typename Report>
int toStandardOutput(Report report) {
    app::OutputFile out = app::standardOutput();
    OutputFileBuffer buffer(out);
    std::ostream stream(&buffer);
    const int status = report(stream);
    std::string error;
    if (!out.commit(error)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return status == 0 ? 1 : status;
    }
    return status;
}

struct Loaded {
    std::vector<uint8_t> image;
    std::unique_ptr<Song> song;
};

// Loads FILE or prints why not; the status to return on failure is BadModule.
// What the loader read in its own way gets a line too.
bool load(const std::string& path, Loaded& loaded) {
    std::string error, notice;
    if (!app::loadModuleFile(path, loaded.image, loaded.song, error, &notice)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return false;
    }
    if (!notice.empty()) std::fprintf(stderr, "zarve-xm: %s\n", notice.c_str());
    return true;
}

// zarve-xm info FILE
void addInfo(CLI::App& cli, int& status) {
    auto* command = cli.add_subcommand(
        "info", "print the loaded song as JSON, with its playing time and the ignored effects heard in it");
    auto path = std::make_shared<std::string>();
    command->add_option("FILE", *path, "XM module")->required()->check(app::nonEmptyValue());
    command->callback([path, &status] {
        Loaded loaded;
        if (!load(*path, loaded)) {
            status = BadModule;
            return;
        }
        app::SongWalk walk;
        std::string error;
        if (!app::walkSong(*loaded.song, app::MaxWalkSeconds, walk, error)) {
            std::fprintf(stderr, "zarve-xm: %s: %s\n", path->c_str(), error.c_str());
            status = BadModule;
            return;
        }
        status = toStandardOutput([&](std::ostream& out) {
            app::writeSongJson(out, *loaded.song, &walk);
            return 0;
        });
    });
}

// zarve-xm trace FILE --ticks N
void addTrace(CLI::App& cli, int& status) {
    auto* command = cli.add_subcommand("trace", "play on the silent device, one line per player tick with its time");
    auto path = std::make_shared<std::string>();
    auto ticks = std::make_shared<uint32_t>(0);
    command->add_option("FILE", *path, "XM module")->required()->check(app::nonEmptyValue());
    command->add_option("--ticks", *ticks, "player ticks to trace (decimal)")
        ->required()
        ->transform(app::decimalInteger(0, UINT32_MAX));
    command->callback([path, ticks, &status] {
        Loaded loaded;
        if (!load(*path, loaded)) {
            status = BadModule;
            return;
        }
        status = toStandardOutput([&](std::ostream& out) {
            std::string error;
            if (!app::traceModule(out, *loaded.song, *ticks, error)) {
                std::fprintf(stderr, "zarve-xm: %s: %s\n", path->c_str(), error.c_str());
                return BadModule;
            }
            return 0;
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (!app::openClosedStandardDescriptors()) {
        std::fprintf(stderr, "zarve-xm: a standard descriptor is closed and /dev/null cannot be opened\n");
        return BadModule;
    }
    // A reader that goes away (`| head`) makes the next write fail with
    // EPIPE, which is reported, instead of ending the program unseen; so
    // does a file grown past the size limit (EFBIG).
    app::ignoreWriteSignals();
    app::installCrashCleanup("zarve-xm");
    std::ios::sync_with_stdio(false);
    CLI::App cli{"zarve-xm: the show's XM player as a tool."};
    cli.footer(
        "Numbers are decimal (010 is ten). Exit status: 0 done, 1 an output could not be written, 2 a bad\n"
        "option or output path, or a file that is no loadable module (a folder, more than 64 MiB),\n"
        "130/143/129 render interrupted by SIGINT/SIGTERM/SIGHUP (the output file keeps what it had), 129/131\n"
        "play stopped by SIGHUP/SIGQUIT.");
    cli.require_subcommand(1);
    int status = 0;
    addInfo(cli, status);
    addTrace(cli, status);
    xmtool::addCardCommands(cli, status);
    cli.set_version_flag("--version", app::versionLine("zarve-xm"), "Print the version and the commit, and exit");
    int exitStatus = 0;
    // The subcommands run inside the parse. Out of memory or threads, the
    // output file has removed its temporary on the way out.
    try {
        if (!app::parseCommandLine(cli, argc, argv, "zarve-xm", BadModule, exitStatus)) return exitStatus;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zarve-xm: out of memory; no file was replaced\n");
        return 1;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "zarve-xm: cannot start a thread: %s; no file was replaced\n", e.code().message().c_str());
        return 1;
    }
    return status;
}
