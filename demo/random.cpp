#include "demo/random.h"

namespace {

// xorshift32: small, fast, and good enough for textures and choreography.
uint32_t randomState = 0x9E3779B9u;

}  // namespace

void seedRandom(uint32_t seed) { randomState = seed ? seed : 0x9E3779B9u; }

uint32_t randomBelow(uint32_t n) {
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    // Multiply-shift maps the 32-bit value onto 0 .. n - 1 without a bias
    // worth noticing for the small ranges the show uses.
    return uint32_t((uint64_t(randomState) * n) >> 32);
}
