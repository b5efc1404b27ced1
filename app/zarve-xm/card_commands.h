// zarve-xm's commands that play a module on the modelled sound card:
// `render` (offline into a WAV file) and `play` (real time).
#pragma once

#include <CLI/CLI.hpp>

namespace xmtool {

// Adds the two subcommands to `cli`; the one that runs sets `status` (2 for
// a module that cannot be loaded, 1 for any other failure).
void addCardCommands(CLI::App& cli, int& status);

}  // namespace xmtool
