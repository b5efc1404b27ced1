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

}  // namespace
