// The picture packer on an arbitrary PGM file.
#define main packPictureMain
#include "content/picture/pack_picture.cpp"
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
    std::string pgm = packer_fuzz::writeInput(dir, "picture.pgm", data, size);
    packer_fuzz::run(packPictureMain, {"pack-picture", pgm, dir + "/picture.cpp"});
    return 0;
}
