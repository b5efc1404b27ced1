/*
 * Checks option values through CLI11 validators and turns the outcome of parsing into an exit
 * status. A validator accepts by returning an empty string and refuses by returning the message,
 * which parseCommandLine prints when CLI11 throws it as a ParseError.
 */
#include "app/terminal/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace app {
namespace {

std::string numberText(double value) {
    char text[32];
    // "%g" drops trailing zeros, so a limit of 0.5 reads "0.5" in the message, not "0.500000".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

bool flushStandardStreams(std::string& error) {
    // Cleared so that a value found later comes from these flushes. A stream that had failed
    // earlier may leave it 0, and the message then falls back to EIO.
    errno = 0;
    std::cout.flush();
    const bool streamOk = std::cout.good();
    const int streamErrno = errno;
    const bool stdioOk = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (streamOk && stdioOk) return true;
    const int code = !stdioOk && errno ? errno : streamErrno ? streamErrno : EIO;
    error = std::string("cannot write standard output: ") + std::strerror(code);
    return false;
}

CLI::Validator decimalInteger(int64_t min, int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            int64_t value = 0;
            if (!parseDecimalInteger(text, value)) return "'" + text + "' is not a decimal whole number";
            // Both limits are themselves allowed.
            if (value < min || value > max)
                return text + " is not from " + std::to_string(min) + " to " + std::to_string(max);
            text = std::to_string(value);  // without leading zeros: never read as octal
            return {};
        },
        "", "DECIMAL");
}

CLI::Validator decimalNumber(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            double value = 0;
            if (!parseDecimalNumber(text, value))
                return "'" + text + "' is not a decimal number (digits with an optional fraction)";
            if (value < min || value > max) return text + " is not from " + numberText(min) + " to " + numberText(max);
            return {};
        },
        "", "DECIMAL");
}

CLI::Validator nonEmptyValue() {
    return CLI::Validator(
        [](std::string& text) -> std::string { return text.empty() ? "an empty value" : std::string(); }, "",
        "NONEMPTY");
}

bool parseCommandLine(CLI::App& cli, int argc, char** argv, const char* program, int badOptionStatus, int& exitStatus) {
    try {
        // Success derives from ParseError, so its handler must come first; otherwise --help would
        // end with badOptionStatus.
        cli.parse(argc, argv);
        return true;
    } catch (const CLI::Success& e) {  // --help or --version
        exitStatus = cli.exit(e);
        std::string error;
        if (!flushStandardStreams(error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            exitStatus = 1;
        }
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        exitStatus = badOptionStatus;
    }
    return false;
}

}  // namespace app
