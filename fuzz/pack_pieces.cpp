// The piece mesh packer on arbitrary .obj text, given as all six meshes.
#define main packPiecesMain
#include "content/pieces/pack_pieces.cpp"
#undef main

#include "fuzz/packer_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    packer_fuzz::runOnInput(
        packPiecesMain, "piece.obj", data, size,
        {"pack-pieces", "{dir}/pieces.cpp", "{input}", "{input}", "{input}", "{input}", "{input}", "{input}"});
    return 0;
}
