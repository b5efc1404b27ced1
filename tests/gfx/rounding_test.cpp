#include "gfx/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>

namespace {

// Values the compiler cannot fold, so that each rounding runs under the
// mode in force.
double opaque(double value) {
    volatile double kept = value;
    return kept;
}

struct Case {
    double value;
    int32_t nearest;
};
// clang-format off
const Case Cases[] = {
    {0.0, 0},    {0.5, 0},     {1.5, 2},     {2.5, 2},     {-0.5, 0},    {-1.5, -2},   {-2.5, -2},
    {0.49999999999999994, 0},  {2.5000000000000004, 3},    {-3.4999999999999996, -3},
    {1e9 + 0.5, 1000000000},   {1e9 + 1.5, 1000000002},    {-(1e9 + 1.5), -1000000002},
    {2147483646.5, 2147483646}, {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
    {-2147483647.5, INT32_MIN},
};
// clang-format on

TEST(NearestInt, HalvesToEvenUnderEveryRoundingMode) {
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : Cases) EXPECT_EQ(nearestInt(opaque(c.value)), c.nearest) << c.value << ", mode " << mode;
    }
    std::fesetround(FE_TONEAREST);
}

TEST(NearestInt, AgreesWithTheDefaultModesRounding) {
    // Quarters and random values over the ranges the show rounds (colour
    // steps, screen positions, texels), against the library's rounding in
    // the default mode.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (int q = -4000; q <= 4000; ++q) EXPECT_EQ(nearestInt(q / 4.0), std::nearbyint(q / 4.0)) << q / 4.0;
    std::mt19937_64 generator(5);
    std::uniform_real_distribution<double> spread(-2.1e9, 2.1e9);
    for (int i = 0; i < 100000; ++i) {
        const double value = spread(generator) / double(1 << (i % 30));
        ASSERT_EQ(nearestInt(value), std::nearbyint(value)) << value;
    }
}

TEST(NearestInts, EveryWidthRoundsEachLaneAlike) {
    // The cases in every lane of blocks of two, four and eight, each block
    // against the one-value rounding: lanes must not be swapped, dropped or
    // rounded another way (WebAssembly rounds pairs and joins them).
    using Doubles4 = double __attribute__((vector_size(32)));
    using Ints4 = int32_t __attribute__((vector_size(16)));
    using Doubles8 = double __attribute__((vector_size(64)));
    using Ints8 = int32_t __attribute__((vector_size(32)));
    constexpr size_t Count = std::size(Cases);
    for (size_t first = 0; first < Count; ++first) {
        // Lane by lane: the elements of a vector's braced list are not
        // evaluated in a set order.
        Doubles2 two;
        Doubles4 four;
        Doubles8 eight;
        for (int lane = 0; lane < 8; ++lane) {
            const double value = opaque(Cases[(first + size_t(lane)) % Count].value);
            if (lane < 2) two[lane] = value;
            if (lane < 4) four[lane] = value;
            eight[lane] = value;
        }
        Ints2 twoOut;
        Ints4 fourOut;
        Ints8 eightOut;
        roundToNearest(two, twoOut);
        roundToNearest(four, fourOut);
        roundToNearest(eight, eightOut);
        for (int lane = 0; lane < 8; ++lane) {
            const int32_t expected = Cases[(first + size_t(lane)) % Count].nearest;
            if (lane < 2) {
                EXPECT_EQ(twoOut[lane], expected) << "two lanes, lane " << lane;
            }
            if (lane < 4) {
                EXPECT_EQ(fourOut[lane], expected) << "four lanes, lane " << lane;
            }
            EXPECT_EQ(eightOut[lane], expected) << "eight lanes, lane " << lane;
        }
    }
}

}  // namespace
