// Option values as the tools read them. Numbers are plain decimal, read by
// parseDecimalInteger and parseDecimalNumber (app/checks/run_values.h).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/checks/run_values.h"

namespace app {

// For CLI11 options: the value is checked and handed on in a form the
// option's own conversion reads as decimal.
CLI::Validator decimalInteger(int64_t min, int64_t max);
CLI::Validator decimalNumber(double min, double max);
// Refuses an empty value (a file name given as '').
CLI::Validator nonEmptyValue();

// Flushes what the C and C++ streams hold for standard output (help or the
// version); false with one line in `error` when it did not all get there.
bool flushStandardStreams(std::string& error);

// Parses the command line of `program`. False when the program ends here,
// with its exit status in `exitStatus`: after help or the version (printed
// and flushed; 1 when standard output cannot take it) or after an option
// CLI11 refuses (one line on stderr, `badOptionStatus`).
bool parseCommandLine(CLI::App& cli, int argc, char** argv, const char* program, int badOptionStatus, int& exitStatus);

}  // namespace app
