// The show's random generator: uniform integers in a range, seeded once from
// the time of day. Nothing relies on a particular sequence.
#pragma once

#include <cstdint>

// xorshift32 state; never 0.
struct RandomGenerator {
    uint32_t state = 0x9E3779B9u;
};
extern RandomGenerator showRandom;  // the one the show draws from

void seedGenerator(RandomGenerator& generator, uint32_t seed);
// A uniform integer in 0 .. n - 1 (n > 0).
uint32_t nextBelow(RandomGenerator& generator, uint32_t n);

// The same on showRandom.
void seedRandom(uint32_t seed);
uint32_t randomBelow(uint32_t n);
