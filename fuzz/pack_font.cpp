// The font packer on an arbitrary PGM file.
#define main packFontMain
#include "content/font/pack_font.cpp"
#undef main

#include "fuzz/packer_harness.h"

namespace {
std::string dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dir = packer_fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pgm = packer_fuzz::writeInput(dir, "font.pgm", data, size);
    packer_fuzz::run(packFontMain, {"pack-font", pgm, dir + "/font.cpp"});
    return 0;
}
