// zarve-xm's commands that play a module on the modelled sound card:
// `render` (offline into a WAV file) and `play` (real time).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace xmtool {

// Adds the two subcommands to `cli`; `run` receives the command to run once
// the arguments are parsed (it returns the exit status).
void addCardCommands(CLI::App& cli, std::function<int()>& run);

}  // namespace xmtool
