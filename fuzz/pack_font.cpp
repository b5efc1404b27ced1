// The font packer on an arbitrary PGM file.
#define main packFontMain
#include "content/font/pack_font.cpp"
#undef main

#include "fuzz/packer_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    packer_fuzz::runOnInput(packFontMain, "font.pgm", data, size, {"pack-font", "{input}", "{dir}/font.cpp"});
    return 0;
}
