// Every output-stage path this CPU runs gives the portable path's bits: the
// 16-bit output and the filters' state, on mixes from quiet to saturating.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc/gf1_line.h"
#include "pc/gf1_mix.h"

namespace {

// Compares bytes rather than values, so 0.0 and -0.0 count as different. Only the three filter
// states are compared; the coefficients are inputs.
bool sameBits(const pc::Gf1Line& a, const pc::Gf1Line& b) {
    auto same = [](pc::Gf1MixFrame x, pc::Gf1MixFrame y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.highPassInput, b.highPassInput) && same(a.highPassOutput, b.highPassOutput) &&
           same(a.lowPassOutput, b.lowPassOutput);
}

TEST(Gf1LineStage, EveryPathGivesThePortableBits) {
    struct Case {
        double mixScale;  // the mix's values spread over +-mixScale
        double level;     // a stopped voice's constant level
        uint32_t rateHz;
    };
    // Quiet, loud, past saturation on both sides, and resting on a level.
    const Case cases[] = {{3, 0, 44100},   {9000, 0, 44100},     {60000, 0, 19293},
                          {1e6, 0, 44100}, {200, -40000, 44100}, {500, 1234.25, 30870}};
    // Counts on both sides of 4 and 8 exercise whole groups and leftovers. With 0 frames the
    // output and the state must stay as they were, and the data pointers may be null.
    const size_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 255, 256};
    const double pi = 3.14159265358979323846;
    // The fixed seed makes a failure repeatable. Paths draw different mixes from it, but each is
    // compared with the portable path on the same input.
    std::mt19937 random(5);
    for (pc::Gf1MixPath path : pc::gf1MixPaths()) {
        for (const Case& c : cases) {
            for (size_t count : counts) {
                SCOPED_TRACE("path " + std::to_string(int(path)) + " scale " + std::to_string(c.mixScale) + " level " +
                             std::to_string(c.level) + " frames " + std::to_string(count));
                std::uniform_real_distribution<float> spread(float(-c.mixScale), float(c.mixScale));
                std::vector<float> left(count), right(count);
                for (size_t i = 0; i < count; ++i) {
                    left[i] = spread(random);
                    right[i] = spread(random);
                }
                pc::Gf1Line line;
                // One-pole coefficients for a 5 Hz high-pass and an 8000 Hz low-pass, about 0.9993
                // and 0.680 at 44100 Hz.
                line.highPassCoefficient = std::exp(-2.0 * pi * 5.0 / c.rateHz);
                line.lowPassCoefficient = 1.0 - std::exp(-2.0 * pi * 8000.0 / c.rateHz);
                // The filters start from uneven, non-zero states, different left and right, so
                // mixed-up channels or a state not carried in would show.
                line.highPassInput = pc::Gf1MixFrame{double(spread(random)), -7};
                line.highPassOutput = pc::Gf1MixFrame{double(spread(random)) / 3, 0.1};
                line.lowPassOutput = pc::Gf1MixFrame{-1e-3, double(spread(random))};
                // The sides get opposite levels: -40000 becomes -39999.5 left and 40000.5 right,
                // both outside the 16-bit range.
                const pc::Gf1MixFrame levels{c.level + 0.5, -c.level + 0.5};
                // The stage updates the line it is given, so the portable run needs its own copy
                // of the starting state.
                pc::Gf1Line expectLine = line;
                // Two extra samples holding 99 follow the stereo output, so a path that writes
                // past its last frame differs from the portable result.
                std::vector<int16_t> expected(2 * count + 2, 99), out(2 * count + 2, 99);
                pc::gf1LineStage(pc::Gf1MixPath::Portable, expectLine, left.data(), right.data(), levels, count,
                                 expected.data());
                pc::gf1LineStage(path, line, left.data(), right.data(), levels, count, out.data());
                EXPECT_EQ(out, expected);
                EXPECT_TRUE(sameBits(line, expectLine));
            }
        }
    }
}

}  // namespace
