// The piece mesh packer on arbitrary .obj text, given as all six meshes.
#define main packPiecesMain
#include "content/pieces/pack_pieces.cpp"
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
    std::string obj = packer_fuzz::writeInput(dir, "piece.obj", data, size);
    std::vector<std::string> args = {"pack-pieces", dir + "/pieces.cpp"};
    for (int k = 0; k < 6; ++k) args.push_back(obj);
    packer_fuzz::run(packPiecesMain, args);
    return 0;
}
