// zarve-xm: the module tool. Plays XM modules with the show's own player on
// the modelled sound card.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>

#include "app/zarve-xm/card_commands.h"

int main(int argc, char** argv) {
    CLI::App cli{"zarve-xm: XM modules on the show's player and sound card."};
    cli.require_subcommand(1);
    std::function<int()> run;
    xmtool::addCardCommands(cli, run);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zarve-xm: %s\n", e.what());
        return 2;
    }
    return run ? run() : 2;
}
