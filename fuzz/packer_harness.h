// Runs an asset packer's main() in-process on one fuzz input: the input is
// written to a file in a private scratch directory and handed to the packer
// in place of each of its asset arguments. A malformed asset must end in a
// one-line error and a non-zero status; a crash, a leak or a sanitizer
// report is a finding. The packers' error lines go to /dev/null here, so
// that libFuzzer's own output stays readable.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace packer_fuzz {

inline std::string scratchDir() {
    std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zarve-fuzz-" +
                      std::to_string(::getpid());
    static_assert(sizeof(char) == 1);
    return dir;
}

// Makes the scratch directory and silences the packers' stderr (libFuzzer
// keeps the stream it opened at start-up; sanitizer reports use fd 2).
inline std::string prepare() {
    std::string dir = scratchDir();
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    if (FILE* quiet = std::fopen("/dev/null", "w")) stderr = quiet;
    return dir;
}

inline std::string writeInput(const std::string& dir, const char* name, const uint8_t* data, size_t size) {
    std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

// Calls `packerMain` with argv built from `args`.
inline int run(int (*packerMain)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return packerMain(int(args.size()), argv.data());
}

}  // namespace packer_fuzz
