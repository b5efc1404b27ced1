// The picture packer on an arbitrary PGM file.
#define main packPictureMain
#include "content/picture/pack_picture.cpp"
#undef main

#include "fuzz/packer_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    packer_fuzz::runOnInput(packPictureMain, "picture.pgm", data, size,
                            {"pack-picture", "{input}", "{dir}/picture.cpp"});
    return 0;
}
