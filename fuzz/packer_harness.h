// Runs an asset packer's main() in-process on one fuzz input: the input is
// written to a file in a private scratch directory and handed to the packer
// in place of each of its asset arguments. A harness includes its packer's
// source with main renamed, then this header, which makes the scratch
// directory at start-up, and defines LLVMFuzzerTestOneInput with runOnInput. A malformed asset must end in a
// one-line error and a non-zero status; a crash, a leak or a sanitizer
// report is a finding. The packers' error lines go to /dev/null here, so
// that libFuzzer's own output stays readable.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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

// The scratch directory of this run, made by LLVMFuzzerInitialize.
inline std::string directory;

// Writes the input as `inputName` in the scratch directory and runs the
// packer on `args`, where "{input}" stands for the input's path and
// "{dir}/name" for a file in the scratch directory.
inline void runOnInput(int (*packerMain)(int, char**), const char* inputName, const uint8_t* data, size_t size,
                       std::vector<std::string> args) {
    const std::string input = writeInput(directory, inputName, data, size);
    for (std::string& arg : args) {
        if (arg == "{input}")
            arg = input;
        else if (arg.rfind("{dir}", 0) == 0)
            arg = directory + arg.substr(5);
    }
    run(packerMain, std::move(args));
}

}  // namespace packer_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    packer_fuzz::directory = packer_fuzz::prepare();
    return 0;
}
