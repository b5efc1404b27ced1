// The three triangle fillers that write the 3D scene into the FrameBuffer:
// a mapped one with a brightness offset (the board), a mapped one with an
// optional highlight (highlighted pieces) and a single-colour one (all other
// piece triangles). Edges are stepped per scan line with an integer error
// term; mapping coordinates are stepped down the edges and across each span
// the same way, so the mapping is affine in screen space. None tests depth.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

constexpr int MapSize = 128;
constexpr int EdgeTableSize = 1002;

// Texel (u, v) is byte v * 128 + u.
using MapImage = std::array<uint8_t, MapSize * MapSize>;
extern MapImage MapTexture;
extern MapImage NoiseField;  // row-major; only used while building the texture

using EdgeTable = std::array<int16_t, EdgeTableSize>;
// Per scan line the path through the middle corner (1) and the long edge (2):
// each mapped filler traces into them the rows it draws. Per screen column
// the mapping along a span, as traceSpanU and traceSpanV step it; the
// fillers step the same values across each span as they draw it.
struct EdgeTables {
    EdgeTable edgeX1{}, edgeU1{}, edgeV1{};
    EdgeTable edgeX2{}, edgeU2{}, edgeV2{};
    EdgeTable spanU{}, spanV{};
};
extern EdgeTables edgeTables;

struct MappedCorner {
    int16_t x = 0, y = 0, u = 0, v = 0;
};
struct FlatCorner {
    int32_t x = 0, y = 0;
};

// A source of uniform integers in 0 .. n - 1 (n > 0).
using RandomBelow = std::function<uint32_t(uint32_t n)>;

// Start-up: a bright noisy disc round the texture's centre over a dark noisy
// surround, its noise drawn from randomBelow.
void buildMapTexture(const RandomBelow& randomBelow);

// Records one x per row of the line (x0, y0)-(x1, y1) into table, rows 0 ..
// lastRow; an x-major line leaves on each row the last x it visited there.
void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t* table, uint16_t lastRow);
// The mapping coordinate u (v) across the span of a row, one per column.
void traceSpanU(uint16_t row);
void traceSpanV(uint16_t row);

// Where the processor has AVX-512 (with VBMI; chosen at start-up) the mapped
// fillers take their long spans sixteen columns at a time and the flat
// batches are set up and filled eight triangles and eight rows at a time;
// elsewhere the plain loops run. The same pixels either way, and tests run
// both.
bool wideFillersAvailable();
void useWideFillers(bool on);  // on only where available

// Texel + brightness, saturating at 255.
void drawTexturedTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t brightness);
// Texel + 127 when flag is 1, else the bare texel, saturating at 255.
void drawHighlightTriangle(MappedCorner a, MappedCorner b, MappedCorner c, uint8_t flag);
void drawFlatTriangle(FlatCorner a, FlatCorner b, FlatCorner c, uint8_t colour);

// Up to eight single-colour triangles, corner by corner, drawn in order by
// drawFlatTriangles: the same pixels as drawFlatTriangle on each in turn.
// Where the processor has AVX-512 the eight are set up together.
constexpr int FlatBatchSize = 8;
struct FlatBatch {
    alignas(32) std::array<int32_t, FlatBatchSize> ax{}, ay{}, bx{}, by{}, cx{}, cy{};
    std::array<uint8_t, FlatBatchSize> colour{};
    int count = 0;
};
void drawFlatTriangles(const FlatBatch& batch);
