#include "gfx/rasterisers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "gfx/edge_stepping.h"
#include "gfx/frame_buffer.h"
#include "tests/gfx/reference_line.h"

namespace {

// The fast paths of traceEdge against the stepper that takes one point per step.
TEST(TraceEdge, MatchesThePointByPointStepper) {
    std::mt19937 generator(7);
    // Short lines, lines far off-screen (the long-line path) and steep ones.
    const int ranges[] = {40, 700, 30000, 1000000};
    for (int range : ranges) {
        std::uniform_int_distribution<int> coordinate(-range, range);
        for (int n = 0; n < 300; ++n) {
            int x0 = coordinate(generator), y0 = coordinate(generator) / 8 + 200;
            int x1 = coordinate(generator), y1 = coordinate(generator) / 8 + 200;
            if (n % 3 == 0) y1 = y0 + (n % 7);  // nearly horizontal
            for (int lastRow : {400, 640}) {
                std::vector<int16_t> expected(EdgeTableSize, 12345), got(EdgeTableSize, 12345);
                stepReferenceLine(x0, y0, x1, y1, expected, lastRow);
                traceEdge(x0, y0, x1, y1, got.data(), uint16_t(lastRow));
                ASSERT_EQ(got, expected) << x0 << "," << y0 << " - " << x1 << "," << y1 << " last " << lastRow;
            }
        }
    }
}

TEST(TraceEdge, RowRules) {
    std::vector<int16_t> table(EdgeTableSize, -1);
    traceEdge(10, 5, 50, 5, table.data(), 400);  // horizontal: its row only, ending at x1
    EXPECT_EQ(table[5], 50);
    EXPECT_EQ(table[4], -1);
    EXPECT_EQ(table[6], -1);
    traceEdge(7, 9, 7, 9, table.data(), 400);  // a single point
    EXPECT_EQ(table[9], 7);
    traceEdge(0, 0, 3, 2, table.data(), 400);  // x-major: the last x visited on each row
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[2], 3);
    std::vector<int16_t> untouched(EdgeTableSize, -1);
    traceEdge(0, 450, 0, 100, untouched.data(), 400);  // upwards from below lastRow: nothing
    EXPECT_EQ(untouched, std::vector<int16_t>(EdgeTableSize, -1));
    traceEdge(3, -5, 3, 2, table.data(), 400);  // rows above 0 are skipped
    EXPECT_EQ(table[0], 3);
}

class Fillers : public ::testing::Test {
protected:
    void SetUp() override {
        resetFrameBuffers();
        FrameBuffer.fill(0);
        MapTexture.fill(120);
    }
    uint8_t pixel(int x, int y) const { return FrameBuffer[y * ScreenWidth + x]; }
    int count(uint8_t value) const {
        int n = 0;
        for (uint8_t p : FrameBuffer) n += p == value;
        return n;
    }
};

TEST_F(Fillers, FlatTriangleLeavesOutItsRightColumn) {
    // A right triangle with its vertical edge on the right.
    drawFlatTriangle({10, 10}, {30, 10}, {30, 30}, 9);
    EXPECT_EQ(pixel(29, 29), 9);
    EXPECT_EQ(pixel(30, 20), 0);  // right end column
    EXPECT_EQ(pixel(29, 10), 9);  // top row
    EXPECT_EQ(pixel(10, 11), 0);  // outside the hypotenuse
    EXPECT_EQ(pixel(29, 31), 0);
}

TEST_F(Fillers, MappedTriangleLeavesOutItsBottomRowAndRightColumn) {
    drawTexturedTriangle({10, 10, 0, 0}, {30, 10, 10, 0}, {30, 30, 10, 10}, 54);
    EXPECT_EQ(pixel(29, 29), 174);  // 120 + 54
    EXPECT_EQ(pixel(29, 30), 0);    // bottom row not drawn
    EXPECT_EQ(pixel(30, 20), 0);    // right end not drawn
    EXPECT_EQ(pixel(29, 10), 174);
}

TEST_F(Fillers, OneScanLineHighDrawsNothing) {
    drawFlatTriangle({10, 50}, {300, 50}, {100, 50}, 9);
    drawTexturedTriangle({10, 50, 0, 0}, {300, 50, 9, 9}, {100, 50, 3, 3}, 9);
    drawFlatTriangle({10, 450}, {300, 420}, {100, 401}, 9);  // clamped top and bottom coincide
    EXPECT_EQ(count(0), ScreenBytes);
}

TEST_F(Fillers, ClippedAtAllFourEdges) {
    struct Case {
        bool mapped;
        int lastRow;  // the bottom row written
    };
    for (const Case& c : {Case{false, 399}, Case{true, 398}}) {
        FrameBuffer.fill(0);
        // Far beyond every edge: covers the whole screen.
        if (c.mapped)
            drawHighlightTriangle({-3000, -3000, 0, 0}, {6000, -3000, 5, 0}, {-3000, 6000, 0, 5}, 1);
        else
            drawFlatTriangle({-3000, -3000}, {6000, -3000}, {-3000, 6000}, 9);
        const uint8_t value = c.mapped ? 247 : 9;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                bool drawn = x < ScreenWidth - 1 && y <= c.lastRow;
                ASSERT_EQ(pixel(x, y), drawn ? value : 0) << "at " << x << "," << y << (c.mapped ? " mapped" : " flat");
            }
        }
    }
}

TEST_F(Fillers, BrightnessAndHighlightSaturateAt255) {
    struct Case {
        int kind;  // 0 textured, 1 highlight
        uint8_t amount;
        uint8_t expected;
    };
    const Case cases[] = {{0, 148, 255}, {0, 54, 174}, {1, 1, 247}, {1, 0, 120}};
    for (const Case& c : cases) {
        FrameBuffer.fill(0);
        MappedCorner a{100, 100, 0, 0}, b{200, 100, 127, 0}, d{100, 200, 0, 127};
        if (c.kind == 0)
            drawTexturedTriangle(a, b, d, c.amount);
        else
            drawHighlightTriangle(a, b, d, c.amount);
        EXPECT_EQ(pixel(120, 120), c.expected);
    }
    MapTexture.fill(200);
    FrameBuffer.fill(0);
    drawHighlightTriangle({100, 100, 0, 0}, {200, 100, 127, 0}, {100, 200, 0, 127}, 1);
    EXPECT_EQ(pixel(120, 120), 255);
}

TEST_F(Fillers, MappingIsSteppedAcrossTheSpan) {
    // Texel value = u: across a row the written values follow u from left to right.
    for (int v = 0; v < MapSize; ++v)
        for (int u = 0; u < MapSize; ++u) MapTexture[v * MapSize + u] = uint8_t(u);
    drawTexturedTriangle({0, 0, 0, 0}, {127, 0, 127, 0}, {0, 127, 0, 127}, 0);
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(64, 0), 64);
    EXPECT_EQ(pixel(126, 0), 126);
    for (int x = 1; x < 100; ++x) EXPECT_GE(pixel(x, 20), pixel(x - 1, 20));
}

TEST(MapTexture, BrightDiscOverNoise) {
    std::mt19937 generator(99);
    buildMapTexture([&](uint32_t n) { return uint32_t(generator() % n); });
    for (uint8_t noise : NoiseField) EXPECT_LT(noise, 60);
    // Centre: the disc's 120 plus noise; corners (radius > 60): the noise alone.
    EXPECT_EQ(MapTexture[64 * MapSize + 64], NoiseField[64 * MapSize + 64] + 120);
    EXPECT_EQ(MapTexture[0], std::max(0, NoiseField[0] + int(std::nearbyint((60 - std::sqrt(2.0 * 64 * 64)) * 2))));
    EXPECT_EQ(MapTexture[127 * MapSize + 127], 0 + std::max(0, NoiseField[127 * MapSize + 127] - 28));
    // Smoothing leaves no isolated speckle: neighbours differ by little.
    int jumps = 0;
    for (int i = 1; i < MapSize * MapSize; ++i) jumps += std::abs(NoiseField[i] - NoiseField[i - 1]) > 20;
    EXPECT_LT(jumps, 50);
}

}  // namespace
