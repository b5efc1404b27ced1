// zarve-xm: the show's music player as a tool. Each subcommand adds itself to
// the command line in its own function; a module that cannot be loaded gets
// one line on stderr and exit status 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/common/xm_tool.h"
#include "app/zarve-xm/card_commands.h"

namespace {

constexpr int BadModule = 2;

struct Loaded {
    std::vector<uint8_t> image;
    std::unique_ptr<Song> song;
};

// Loads FILE or prints why not; the status to return on failure is BadModule.
bool load(const std::string& path, Loaded& loaded)
{
    std::string error;
    if (!app::loadModuleFile(path, loaded.image, loaded.song, error)) {
        std::fprintf(stderr, "zarve-xm: %s\n", error.c_str());
        return false;
    }
    return true;
}

// zarve-xm info FILE
void addInfo(CLI::App& cli, int& status)
{
    auto* command = cli.add_subcommand("info", "print the loaded song as JSON");
    auto path = std::make_shared<std::string>();
    command->add_option("FILE", *path, "XM module")->required();
    command->callback([path, &status] {
        Loaded loaded;
        if (!load(*path, loaded)) {
            status = BadModule;
            return;
        }
        app::writeSongJson(std::cout, *loaded.song);
        status = std::cout.good() ? 0 : 1;
    });
}

// zarve-xm trace FILE --ticks N
void addTrace(CLI::App& cli, int& status)
{
    auto* command = cli.add_subcommand("trace", "play on the silent device, one line per player tick");
    auto path = std::make_shared<std::string>();
    auto ticks = std::make_shared<uint32_t>(0);
    command->add_option("FILE", *path, "XM module")->required();
    command->add_option("--ticks", *ticks, "player ticks to trace")->required();
    command->callback([path, ticks, &status] {
        Loaded loaded;
        if (!load(*path, loaded)) {
            status = BadModule;
            return;
        }
        std::string error;
        if (!app::traceModule(std::cout, *loaded.song, *ticks, error)) {
            std::fprintf(stderr, "zarve-xm: %s: %s\n", path->c_str(), error.c_str());
            status = BadModule;
            return;
        }
        status = std::cout.good() ? 0 : 1;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    CLI::App cli{"zarve-xm: the show's XM player as a tool."};
    cli.require_subcommand(1);
    int status = 0;
    addInfo(cli, status);
    addTrace(cli, status);
    xmtool::addCardCommands(cli, status);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zarve-xm: %s\n", e.what());
        return BadModule;
    }
    return status;
}
