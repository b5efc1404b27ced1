// gen-soundtrack [SCORE [OUT]] [--report]: compiles the score (default
// content/music/zarve.score) into the module (default content/music/zarve.xm).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/soundtrack/soundtrack.h"

// Reads the whole score into memory, compiles it there and opens the output only once compileScore
// has succeeded, so a faulty score leaves an earlier module as it was. Options may stand before,
// between or after the paths. The exit status is 2 for a bad command line, 1 for a failed read,
// compile or write, and 0 for success.
int main(int argc, char** argv) {
    std::string scorePath = "content/music/zarve.score";
    std::string outPath = "content/music/zarve.xm";
    bool report = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--report")
            report = true;
        else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "gen-soundtrack: unknown option %s\n", arg.c_str());
            return 2;
        } else
            paths.push_back(arg);
    }
    if (paths.size() > 2) {
        std::fprintf(stderr, "usage: gen-soundtrack [SCORE [OUT]] [--report]\n");
        return 2;
    }
    if (paths.size() >= 1) scorePath = paths[0];
    if (paths.size() == 2) outPath = paths[1];

    std::ifstream in(scorePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gen-soundtrack: cannot read %s\n", scorePath.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> module;
    std::string error, summary;
    if (!soundtrack::compileScore(text.str(), module, error, summary)) {
        std::fprintf(stderr, "gen-soundtrack: %s: %s\n", scorePath.c_str(), error.c_str());
        return 1;
    }
    // Binary mode matters on Windows, where text mode would turn each 0x0A byte of the module into
    // two.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    // A stream that failed to open ignores the write and stays failed, so this one test covers
    // both steps.
    if (!out) {
        std::fprintf(stderr, "gen-soundtrack: cannot write %s\n", outPath.c_str());
        return 1;
    }
    if (report)
        std::cout << summary;
    else
        std::printf("gen-soundtrack: wrote %s (%zu bytes)\n", outPath.c_str(), module.size());
    return 0;
}
