#include "demo/random.h"

RandomGenerator showRandom;

void seedGenerator(RandomGenerator& generator, uint32_t seed) {
    generator.state = seed ? seed : RandomGenerator{}.state;
}

uint32_t nextBelow(RandomGenerator& generator, uint32_t n) {
    // xorshift32: small, fast, and good enough for textures and choreography.
    uint32_t& state = generator.state;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Multiply-shift maps the 32-bit value onto 0 .. n - 1 without a bias
    // worth noticing for the small ranges the show uses.
    return uint32_t((uint64_t(state) * n) >> 32);
}

void seedRandom(uint32_t seed) { seedGenerator(showRandom, seed); }

uint32_t randomBelow(uint32_t n) { return nextBelow(showRandom, n); }
