// Option values as the tools read them. Numbers are plain decimal: digits,
// and for a real number an optional fraction. A leading zero does not make
// a number octal (010 is ten), and hexadecimal, exponents, signs, nan and
// inf are refused, as is an empty value.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Whole decimal numbers from `min` to `max`.
bool parseDecimalInteger(std::string_view text, int64_t& value);
// Decimal numbers with an optional fraction ("2", "2.5", "0.25").
bool parseDecimalNumber(std::string_view text, double& value);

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
