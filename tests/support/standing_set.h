// The chess set as the scene tests and the frame benchmark draw it: built as
// the show builds it, every piece lowered from its drop height onto its
// square, the board's texture drawn from a given seed.
#pragma once

#include <cstdint>

#include "demo/random.h"
#include "gfx/matrix4.h"
#include "gfx/objects.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"

// Pieces 1..32 from where buildObjects leaves them (3500 above the board)
// down onto their squares.
inline void lowerPiecesOntoSquares() {
    for (int k = 1; k <= 32; ++k) {
        translate(objectTable.object[size_t(k)].matrix, 0, 0, 3500);
        transformObject(k);
    }
}

inline void buildStandingSet(uint32_t textureSeed) {
    seedRandom(textureSeed);
    buildMapTexture(randomBelow);
    resetFillers();
    resetProjection();
    resetObjects(objectTable);
    buildObjects();
    lowerPiecesOntoSquares();
}
