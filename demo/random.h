// The show's random generator: uniform integers in a range, seeded once from
// the time of day. Nothing relies on a particular sequence.
#pragma once

#include <cstdint>

void seedRandom(uint32_t seed);
// A uniform integer in 0 .. n - 1 (n > 0).
uint32_t randomBelow(uint32_t n);
