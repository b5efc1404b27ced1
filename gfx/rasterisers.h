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
#include <vector>

constexpr int MapSize = 128;
constexpr int EdgeTableSize = 1002;

// Texel (u, v) is byte v * 128 + u.
using MapImage = std::array<uint8_t, MapSize * MapSize>;
extern MapImage MapTexture;
extern MapImage NoiseField;  // row-major; only used while building the texture

// One value per scan line (or per column of a span).
using EdgeTable = std::array<int16_t, EdgeTableSize>;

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

// The fillers' inner loops: the plain ones on every processor; 128-bit
// ones with the compiler's vector extensions, the fastest in WebAssembly
// with SIMD (gfx/simd128_fillers.h); and where the processor has AVX-512
// (with VBMI) the mapped fillers' long spans sixty-four columns at a time
// and the flat batches set up and filled eight triangles and eight rows at
// a time (gfx/wide_fillers.h). The same pixels on every path; tests compare
// each with the plain one.
enum class FillerPath : uint8_t { Plain, Simd128, Avx512 };
// The paths this processor runs, the plain one first.
std::vector<FillerPath> fillerPaths();
// The fastest of them here.
FillerPath fastestFillerPath();
// The fillers take `path` (one of fillerPaths()) from now on.
void useFillerPath(FillerPath path);
// Puts the fillers back to their first state, on the fastest path. Until it
// is called they take the plain path.
void resetFillers();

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
