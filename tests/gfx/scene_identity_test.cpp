// The renderer against a plain reference written straight from the rules:
// the stepper walks every point, the spans are stepped into tables for every
// row, the quicksort recurses on whole items. Frames along the show's camera
// path and piece motions, the stored placements and random triangles must come
// out identical, pixel for pixel and in the same draw order.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "demo/camera_path.h"
#include "demo/chess_game.h"
#include "demo/demo_clock.h"
#include "demo/random.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/piece_tracks.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"
#include "tests/gfx/reference_line.h"
#include "tests/support/standing_set.h"

namespace {

namespace ref {

using Table = std::array<int16_t, EdgeTableSize>;

// Every table holds one 16-bit value per row, or per column for spanU and spanV. The 1 tables take
// the broken edge through the middle corner, the 2 tables the long edge from top corner to bottom
// corner. Nothing clears them between triangles, so only the rows just traced may be read; the
// others still hold values from earlier triangles.
struct Tables {
    Table x1, u1, v1, x2, u2, v2, spanU, spanV, flat1, flat2;
};
Tables tables;
FrameBufferImage frame;

void traceEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Table& table, int lastRow) {
    stepReferenceLine(x0, y0, x1, y1, table, lastRow);
}

// Exchanges neighbours until a.y <= b.y <= c.y: heights 30, 20, 10 become 20, 10, 30 after the
// first pass and 10, 20, 30 after the second. The strict comparisons leave corners of equal height
// in the order given, which settles which edge counts as the long one. Edges must run downwards,
// because the stepper gives up at the first point below its last row, and an upward edge starting
// there would write nothing.
void sortCorners(MappedCorner& a, MappedCorner& b, MappedCorner& c) {
    for (int pass = 0; pass < 2; ++pass) {
        if (b.y < a.y) std::swap(a, b);
        if (c.y < b.y) std::swap(b, c);
    }
}

void drawMapped(MappedCorner a, MappedCorner b, MappedCorner c, int offset) {
    Tables& t = tables;
    sortCorners(a, b, c);
    // The second edge starts on the row where the first one ended, so on row b.y the value left in
    // the table is the one from the edge b to c. Tracing them the other way round would change
    // that row.
    traceEdge(a.x, a.y, b.x, b.y, t.x1, 400);
    traceEdge(b.x, b.y, c.x, c.y, t.x1, 400);
    traceEdge(a.x, a.y, c.x, c.y, t.x2, 400);
    // The texture coordinates are traced by the same stepper, with u or v standing in the place of
    // x, so they round and step exactly as the edges do.
    traceEdge(a.u, a.y, b.u, b.y, t.u1, 640);
    traceEdge(b.u, b.y, c.u, c.y, t.u1, 640);
    traceEdge(a.u, a.y, c.u, c.y, t.u2, 640);
    traceEdge(a.v, a.y, b.v, b.y, t.v1, 640);
    traceEdge(b.v, b.y, c.v, c.y, t.v1, 640);
    traceEdge(a.v, a.y, c.v, c.y, t.v2, 640);
    // The bottom row is left out: corners at rows 10 and 30 draw rows 10 to 29, and a triangle
    // reaching past the screen stops at row 398.
    const int top = std::max<int>(a.y, 0), bottom = std::min<int>(c.y, 399);
    if (bottom - top <= 0) return;
    for (int y = top; y < bottom; ++y) {
        // Puts the right end in the 1 tables and the left end in the 2 tables. All three pairs
        // must change places together, or a texel would be paired with the wrong end of the span.
        if (t.x1[y] < t.x2[y]) {
            std::swap(t.x1[y], t.x2[y]);
            std::swap(t.u1[y], t.u2[y]);
            std::swap(t.v1[y], t.v2[y]);
        }
        // The column takes the place of the row here, so spanU[x] becomes the u seen at column x.
        // The trace runs from the left end to the right; columns below 0 are stepped through but
        // not stored, which keeps the mapping right for a span that starts off the screen. Where u
        // changes faster than the column, the last u visited on that column stays.
        traceEdge(t.u2[y], t.x2[y], t.u1[y], t.x1[y], t.spanU, 640);
        traceEdge(t.v2[y], t.x2[y], t.v1[y], t.x1[y], t.spanV, 640);
        const int left = std::max<int>(t.x2[y], 0), right = std::min<int>(t.x1[y], 639);
        for (int x = left; x < right; ++x) {
            // The sum is made as an int and held at 255 before it is narrowed: texel 200 with
            // offset 127 gives 327 and is written as 255, where a plain cast would wrap to 71.
            int p = MapTexture[size_t(t.spanV[x] * MapSize + t.spanU[x])] + offset;
            frame[size_t(y * ScreenWidth + x)] = uint8_t(p > 255 ? 255 : p);
        }
    }
}

// Unlike drawMapped this fills the bottom row too, and it takes 32-bit corners. The tables still
// keep only the low 16 bits of x, so an edge at x = 70000 is read back as 4464; the renderer has
// to agree even there.
void drawFlat(FlatCorner a, FlatCorner b, FlatCorner c, uint8_t colour) {
    Tables& t = tables;
    for (int pass = 0; pass < 2; ++pass) {
        if (a.y > b.y) std::swap(a, b);
        if (b.y > c.y) std::swap(b, c);
    }
    traceEdge(a.x, a.y, b.x, b.y, t.flat1, 400);
    traceEdge(b.x, b.y, c.x, c.y, t.flat1, 400);
    traceEdge(a.x, a.y, c.x, c.y, t.flat2, 400);
    const int top = std::max<int32_t>(a.y, 0), bottom = std::min<int32_t>(c.y, 399);
    // The fill loop includes the bottom row, so without this test a triangle only one row high
    // would draw that row. It also returns for triangles wholly above or below the screen, where
    // bottom comes out less than top.
    if (bottom - top <= 0) return;
    for (int y = top; y <= bottom; ++y) {
        int l = t.flat2[y], r = t.flat1[y];
        if (l > r) std::swap(l, r);
        l = std::max(l, 0);
        r = std::min(r, 639);
        for (int x = l; x < r; ++x) frame[size_t(y * ScreenWidth + x)] = colour;
    }
}

// Projected corners by object and vertex, kept from one frame to the next. A vertex behind the
// near limit keeps its old x and y, so behind has to be tested before the position is used.
std::array<std::array<ScreenVertex, MaxVertices>, ObjectCapacity> screen;
std::vector<DrawItem> items;

// Sorts items[lo..hi] by ascending depth and needs at least one item. Equal keys are exchanged as
// well, so their final order follows from the exact sequence of swaps: three equal items A, B, C
// come out as C, B, A. Changing the pivot choice or a comparison would change the expected draw
// order.
void sortRange(int lo, int hi) {
    // The pivot's depth is copied because the exchanges below may move the item it came from.
    const double pivot = items[size_t(lo + hi) / 2].depth;
    int i = lo, j = hi;
    // The scans need no bounds check. In the first round both stop at the pivot at the latest, and
    // after an exchange the items already swapped stop them.
    do {
        while (items[size_t(i)].depth < pivot) ++i;
        while (items[size_t(j)].depth > pivot) --j;
        if (i <= j) {
            std::swap(items[size_t(i)], items[size_t(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j) sortRange(lo, j);
    if (i < hi) sortRange(i, hi);
}

// Rounds first, halves to even in the default mode (320.5 gives 320, 321.5 gives 322), then
// clamps. The clamp must come before the cast, since converting a double outside the range of
// int32_t is undefined.
int32_t toScreen(double value) {
    double rounded = std::nearbyint(value);
    if (rounded > 2147483647.0) return 2147483647;
    if (rounded < -2147483648.0) return -2147483647 - 1;
    return int32_t(rounded);
}

// Half-open on both axes: x from -120 to 859 and y from -120 to 619 count as inside.
bool insideGuard(const ScreenVertex& p) { return p.x >= -120 && p.x < 860 && p.y >= -120 && p.y < 620; }

// Mapped corners keep only the low 16 bits of the screen position, so x = 40000 becomes -25536.
// Flat corners below keep all 32 bits.
MappedCorner mapped(int k, uint16_t v) {
    const ScreenVertex& s = screen[size_t(k)][v];
    const MapCoord& m = objectTable.object[size_t(k)].vertexMap[v];
    return {int16_t(s.x), int16_t(s.y), int16_t(m.u), int16_t(m.v)};
}

FlatCorner flat(int k, uint16_t v) { return {screen[size_t(k)][v].x, screen[size_t(k)][v].y}; }

// The whole of renderScene into `frame`, leaving the sorted items in `items`.
void renderScene(const Matrix4& camera, SceneHighlights highlights) {
    // Emptied before the camera is tested, so that a camera without an inverse leaves no items
    // from the frame before.
    items.clear();
    Matrix4 view;
    if (!buildViewMatrix(camera, view)) return;
    const ObjectTable& table = objectTable;
    for (int k = 0; k < table.objectCount; ++k) {
        const Object3D& o = table.object[size_t(k)];
        Matrix4 m;
        // The object's own placement is applied first, then the view. Points are row vectors, so
        // row 3 of the product holds the translation.
        multiplyMatrix(view, o.matrix, m);
        const auto& e = m.m;
        for (int v = 0; v < o.vertexCount; ++v) {
            const Vector3& p = o.vertex[size_t(v)];
            double px = p.x * e[0][0] + p.y * e[1][0] + p.z * e[2][0] + e[3][0];
            double py = p.x * e[0][1] + p.y * e[1][1] + p.z * e[2][1] + e[3][1];
            double pz = p.x * e[0][2] + p.y * e[1][2] + p.z * e[2][2] + e[3][2];
            ScreenVertex& s = screen[size_t(k)][size_t(v)];
            // Leaves x and y alone, as the position of a vertex behind is never read. The flag has
            // to be cleared again for a vertex in front, because the records outlive the frame.
            if (pz <= 0.1) {
                s.behind = 1;
                continue;
            }
            s.behind = 0;
            // The screen centre is (320, 200) and y grows downwards. A point at px = 100, py =
            // 100, pz = 1000 lands at 371.2 and 148.8, which round to (371, 149).
            s.x = toScreen(px * 512 / pz + 320);
            s.y = toScreen(200 - py * 512 / pz);
        }
    }
    const double cx = camera.m[3][0], cy = camera.m[3][1], cz = camera.m[3][2];
    for (int k = 0; k < table.objectCount; ++k) {
        const Object3D& o = table.object[size_t(k)];
        for (int f = 0; f < o.faceCount; ++f) {
            const Face& face = o.face[size_t(f)];
            const ScreenVertex &a = screen[size_t(k)][face.a], &b = screen[size_t(k)][face.b],
                               &c = screen[size_t(k)][face.c];
            // One corner behind drops the whole face; nothing is clipped against the near limit.
            if (a.behind || b.behind || c.behind) continue;
            // Clamped corners can lie 2^32 - 1 apart, so each product can come close to 2^64 and
            // needs more than 64 signed bits. A positive area means counter-clockwise with y down:
            // a (0, 0), b (0, 10), c (10, 0) gives 100 and is kept, while zero area is dropped
            // with the back faces.
            __int128 area = __int128(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) -
                            __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y);
            if (area <= 0) continue;
            // Only a face with all three corners outside is dropped, and that includes a large one
            // whose inside covers the screen.
            if (!insideGuard(a) && !insideGuard(b) && !insideGuard(c)) continue;
            const Vector3 &wa = o.worldVertex[face.a], &wb = o.worldVertex[face.b], &wc = o.worldVertex[face.c];
            // The key is the squared distance from the camera to the mean of the three world
            // corners; the root is not needed for ordering. The world corners are read from the
            // object table, not worked out here, so they must already match the object's
            // placement. The order of the additions affects the last bits, and with them the order
            // of nearly equal faces.
            double gx = (wa.x + wb.x + wc.x) / 3, gy = (wa.y + wb.y + wc.y) / 3, gz = (wa.z + wb.z + wc.z) / 3;
            items.push_back({uint8_t(k), f, (gz - cz) * (gz - cz) + (gx - cx) * (gx - cx) + (gy - cy) * (gy - cy)});
        }
    }
    // With no items the range would be 0 to -1 and the pivot would be read far outside the vector.
    if (items.size() > 1) sortRange(0, int(items.size()) - 1);
    // The list runs from near to far, so walking it backwards paints far faces first. The board,
    // object 0, gets a pass of its own, so pieces cover it whatever their depths.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const DrawItem& item = items[size_t(i)];
        if (item.object != 0) continue;
        const Object3D& board = table.object[0];
        const Face& face = board.face[size_t(item.face)];
        drawMapped(mapped(0, face.a), mapped(0, face.b), mapped(0, face.c), board.faceShade[size_t(item.face)]);
    }
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const DrawItem& item = items[size_t(i)];
        const int k = item.object;
        if (k == 0) continue;
        const Object3D& piece = table.object[size_t(k)];
        const Face& face = piece.face[size_t(item.face)];
        // A highlighted piece is mapped, with its texels raised by 127 if its side is 1. Any other
        // piece is flat: shade 10 on side 1 gives 112, and shade 100 gives 292, which wraps to 36.
        if (k == highlights.first || k == highlights.second)
            drawMapped(mapped(k, face.a), mapped(k, face.b), mapped(k, face.c), pieceSide[size_t(k)] == 1 ? 127 : 0);
        else
            drawFlat(flat(k, face.a), flat(k, face.b), flat(k, face.c),
                     uint8_t((2 * piece.faceShade[size_t(item.face)] + 92 * pieceSide[size_t(k)]) % 256));
    }
}

}  // namespace ref

// Renders `camera` both ways; an empty string when frame and order agree.
std::string compareFrames(const Matrix4& camera, SceneHighlights highlights) {
    // Both frames start from zero because the renderers only write the pixels they cover. The draw
    // order is compared before the pixels, so a sorting difference is reported as such and not as
    // a stray pixel.
    clearFrameBuffer();
    renderScene(camera, highlights);
    ref::frame.fill(0);
    ref::renderScene(camera, highlights);
    if (drawList.drawCount != ref::items.size())
        return "draw count " + std::to_string(drawList.drawCount) + " against " + std::to_string(ref::items.size());
    for (size_t i = 0; i < ref::items.size(); ++i) {
        const DrawItem &got = drawList.items[i], &want = ref::items[i];
        if (got.object != want.object || got.face != want.face)
            return "draw item " + std::to_string(i) + " is " + std::to_string(got.object) + "/" +
                   std::to_string(got.face) + ", reference " + std::to_string(want.object) + "/" +
                   std::to_string(want.face);
    }
    for (int i = 0; i < ScreenBytes; ++i) {
        if (FrameBuffer[size_t(i)] != ref::frame[size_t(i)])
            return "pixel " + std::to_string(i % ScreenWidth) + "," + std::to_string(i / ScreenWidth) + " is " +
                   std::to_string(FrameBuffer[size_t(i)]) + ", reference " + std::to_string(ref::frame[size_t(i)]);
    }
    return {};
}

class SceneIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        // The texture is built from the seeded generator, so seeding comes first and every test
        // gets the same texture.
        seedRandom(20261222);
        buildMapTexture(randomBelow);
        resetFillers();
        resetProjection();
        resetObjects(objectTable);
        buildObjects();
    }
    void TearDown() override {
        // The clock and the chosen paths are shared by the whole program and would otherwise carry
        // over into the next test.
        DemoClock.store(0);
        resetFillers();
        resetProjection();
    }
};

TEST_F(SceneIdentity, ShowPathMatchesTheReference) {
    // The start-up and frame steps of the show that move pieces and camera,
    // one frame per tick; every 50th frame is rendered both ways.
    Matrix4 camera;
    setCameraStart(camera);
    resetTracks(pieceTracks);
    addAllIntroKeys(pieceTracks);
    appendGameScript(pieceTracks);
    finishTracks(pieceTracks);
    resetHighlights();
    kingFall = KingFall{};
    resetCameraPath(cameraPath);
    DemoClock.store(0);
    int compared = 0;
    // Every tick is stepped although few are compared: the camera and its path are handed on from
    // one tick to the next, so skipped steps could lead to other frames.
    for (int32_t tick = 0; tick <= ShowEndTick; ++tick) {
        DemoClock.store(tick);
        evaluateTracks(pieceTracks);
        cameraStep(cameraPath, camera);
        introHighlightStep();
        kingFallStep(kingFall);
        if (tick % 50 != 0) continue;
        std::string difference = compareFrames(camera, sceneHighlights());
        ASSERT_EQ(difference, "") << "at tick " << tick;
        ++compared;
    }
    // Tick 0 counts as well: a show ending at tick 120 would compare ticks 0, 50 and 100, which is
    // 120 / 50 + 1 = 3.
    EXPECT_EQ(compared, ShowEndTick / 50 + 1);
}

// Each test runs every filler path this processor has and leaves the
// fillers on the fastest, as the show's start-up does.
const char* pathName(FillerPath path) {
    switch (path) {
    case FillerPath::Simd128: return "128-bit";
    case FillerPath::Avx512: return "AVX-512";
    default: return "plain";
    }
}
const char* pathName(ProjectionPath path) {
    switch (path) {
    case ProjectionPath::Simd128: return "128-bit";
    case ProjectionPath::Avx512: return "AVX-512";
    default: return "plain";
    }
}

TEST_F(SceneIdentity, StoredPlacementsMatchTheReference) {
    lowerPiecesOntoSquares();
    // None; a white and a black piece; the same piece twice.
    const SceneHighlights highlights[] = {{33, 42}, {30, 21}, {31, 31}};
    for (FillerPath path : fillerPaths()) {
        useFillerPath(path);
        for (ProjectionPath projection : projectionPaths()) {
            useProjectionPath(projection);
            for (int placement = 1; placement <= 8; ++placement) {
                Matrix4 camera;
                if (placement == 1)
                    setCameraStart(camera);
                else
                    camera = storedPlacement(placement);
                for (const SceneHighlights& h : highlights) {
                    std::string difference = compareFrames(camera, h);
                    ASSERT_EQ(difference, "")
                        << pathName(path) << " fillers, " << pathName(projection) << " projection, placement "
                        << placement << ", highlights " << int(h.first) << ", " << int(h.second);
                }
            }
        }
    }
}

TEST_F(SceneIdentity, CloseAndGrazingCamerasMatchTheReference) {
    // Cameras among the pieces and skimming the board: corners far off the
    // screen and beyond 16 bits, vertices close to the near limit; on every
    // filler path with every projection path.
    lowerPiecesOntoSquares();
    const SceneHighlights highlights{28, 9};
    for (FillerPath filler : fillerPaths()) {
        useFillerPath(filler);
        for (ProjectionPath projection : projectionPaths()) {
            SCOPED_TRACE(std::string(pathName(filler)) + " fillers, " + pathName(projection) + " projection");
            useProjectionPath(projection);
            // Seeded anew for each pair of paths, so all of them render the same 80 cameras and a
            // failing camera number means the same view on each.
            std::mt19937 generator(5);
            std::uniform_real_distribution<double> position(-1400, 1400), height(-900, 280), angle(-3.2, 3.2);
            for (int n = 0; n < 80; ++n) {
                Matrix4 camera;
                setIdentity(camera);
                rotateX(camera, angle(generator));
                rotateY(camera, angle(generator) / 4);
                rotateZ(camera, angle(generator));
                translate(camera, position(generator), position(generator), height(generator));
                std::string difference = compareFrames(camera, highlights);
                ASSERT_EQ(difference, "") << "camera " << n;
            }
        }
    }
    useFillerPath(fastestFillerPath());
}

TEST(SortIdentity, EqualKeysComeOutInTheReferenceOrder) {
    // Only equal keys depend on how the quicksort exchanges: many of them,
    // in runs, alone and mixed, at sizes from two items to a full list.
    std::mt19937 generator(17);
    const int sizes[] = {2, 3, 7, 23, 24, 25, 26, 60, 333, 2000, DrawListCapacity};
    for (int size : sizes) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            std::uniform_int_distribution<int> few(0, 3), many(0, 1000000);
            drawList.drawCount = uint16_t(size);
            for (int n = 0; n < size; ++n) {
                double key = 0;
                switch (pattern) {
                case 0: key = few(generator); break;              // four values
                case 1: key = 5; break;                           // all equal
                case 2: key = many(generator); break;             // mostly distinct
                case 3: key = n / 5; break;                       // ascending runs
                case 4: key = (size - n) / 3; break;              // descending runs
                default: key = std::min(n, size - n) % 9; break;  // organ pipe
                }
                // The face number records the item's place before sorting. Comparing faces
                // afterwards therefore compares the whole permutation, even where all the keys are
                // equal.
                drawList.items[size_t(n)] = {uint8_t(1 + n % 32), n, key};
            }
            // Copied before sortDrawItems runs, since that sorts drawList in place and both sorts
            // must start from the same order.
            ref::items.assign(drawList.items.begin(), drawList.items.begin() + size);
            sortDrawItems();
            ref::sortRange(0, size - 1);
            for (int n = 0; n < size; ++n)
                ASSERT_EQ(drawList.items[size_t(n)].face, ref::items[size_t(n)].face)
                    << "size " << size << ", pattern " << pattern << ", position " << n;
        }
    }
    drawList.drawCount = 0;
}

TEST(FillerIdentity, FlatBatchesMatchTheReference) {
    // Batches of one to eight flat triangles at every scale (off the common
    // path too: beyond 16 bits, too tall for fixed point, no row, off the
    // screen), drawn over one another; the frame is compared after each.
    std::mt19937 generator(23);
    const int ranges[] = {30, 400, 2000, 32000, 70000};
    std::uniform_int_distribution<int> shade(0, 255), size(1, FlatBatchSize), pick(0, 4);
    std::uniform_int_distribution<int> centreX(-100, 740), centreY(-100, 500);
    for (FillerPath path : fillerPaths()) {
        SCOPED_TRACE(pathName(path));
        useFillerPath(path);
        clearFrameBuffer();
        ref::frame.fill(0);
        for (int round = 0; round < 1500; ++round) {
            FlatBatch batch;
            batch.count = size(generator);
            for (int k = 0; k < batch.count; ++k) {
                const int range = ranges[pick(generator)];
                std::uniform_int_distribution<int> offset(-range, range);
                const int cx = centreX(generator), cy = centreY(generator);
                const size_t i = size_t(k);
                batch.ax[i] = cx + offset(generator);
                // Every third triangle gets a nearby height for its first corner, every fifth a
                // level edge from a to b, and every seventh an upright edge from b to c. The first
                // in each batch has all three.
                batch.ay[i] = cy + offset(generator) / (k % 3 == 0 ? 16 : 1);
                batch.bx[i] = cx + offset(generator);
                batch.by[i] = k % 5 == 0 ? batch.ay[i] : cy + offset(generator);
                batch.cx[i] = k % 7 == 0 ? batch.bx[i] : cx + offset(generator);
                batch.cy[i] = cy + offset(generator);
                batch.colour[i] = uint8_t(shade(generator));
                // The reference draws one triangle at a time in batch order, so where triangles
                // overlap the batch must also leave the later colour on top.
                ref::drawFlat({batch.ax[i], batch.ay[i]}, {batch.bx[i], batch.by[i]}, {batch.cx[i], batch.cy[i]},
                              batch.colour[i]);
            }
            drawFlatTriangles(batch);
            const auto [got, want] = std::mismatch(FrameBuffer.begin(), FrameBuffer.end(), ref::frame.begin());
            const size_t at = size_t(got - FrameBuffer.begin());
            // The streamed text is evaluated only when the assertion fails. When the frames agree,
            // got and want are end iterators and must not be dereferenced.
            ASSERT_EQ(at, FrameBuffer.size())
                << "batch " << round << " of " << batch.count << ", pixel " << at % ScreenWidth << ","
                << at / ScreenWidth << " is " << int(*got) << ", reference " << int(*want);
        }
    }
    useFillerPath(fastestFillerPath());
}

TEST(FillerIdentity, MappedSpansOfEveryLengthMatchTheReference) {
    // Three-row triangles whose top row is one long span: every length up to
    // five groups of sixty-four columns, from starts off the left edge,
    // inside the screen and running off the right edge, under mappings that
    // stay on one texture row, cross a few rows or many (the texture seen
    // edge on), in both directions.
    seedRandom(7);
    buildMapTexture(randomBelow);
    struct Gradient {
        double u, v;  // texels per column
    };
    const Gradient gradients[] = {{0, 0},     {0.1, 0.02}, {0.5, -0.3}, {-1, 0.25},
                                  {0.2, 1.5}, {-0.05, -4}, {3, 0},      {-0.7, 0.9}};
    const int starts[] = {-70, -64, -1, 0, 1, 17, 63, 200, 383, 577, 630};
    // Clamping keeps every corner on the texture; a steep gradient over a long span therefore ends
    // at the border texel and comes out flatter than asked.
    auto texel = [](double t) { return int16_t(std::clamp(int(std::lround(t)), 0, MapSize - 1)); };
    for (FillerPath path : fillerPaths()) {
        SCOPED_TRACE(pathName(path));
        useFillerPath(path);
        clearFrameBuffer();
        ref::frame.fill(0);
        int y = 0;
        for (const Gradient& g : gradients) {
            // Starts near the low border for a rising gradient and near the high one for a falling
            // gradient, which leaves it room to run before the clamp.
            const double u0 = g.u >= 0 ? 3 : MapSize - 4, v0 = g.v >= 0 ? 5 : MapSize - 6;
            for (int start : starts) {
                for (int length = 1; length <= 5 * 64; ++length) {
                    // Moves the triangle to other rows each time; the remainder keeps y + 3 on the
                    // screen, so the four rows compared below lie inside the frame.
                    y = (y + 7) % (ScreenHeight - 3);
                    const int16_t x0 = int16_t(start), x1 = int16_t(start + length);
                    const MappedCorner a{x0, int16_t(y), texel(u0), texel(v0)};
                    const MappedCorner b{x1, int16_t(y), texel(u0 + g.u * length), texel(v0 + g.v * length)};
                    const MappedCorner c{x0, int16_t(y + 3), texel(u0 + 9), texel(v0 - 11)};
                    // Wraps modulo 256, so length 7 gives 259 and hence 3. As 37 is odd, the
                    // lengths run through every brightness, including those that saturate.
                    const uint8_t brightness = uint8_t(length * 37);
                    drawTexturedTriangle(a, b, c, brightness);
                    ref::drawMapped(a, b, c, brightness);
                    // Four rows are compared although only three are drawn, so a write to the
                    // bottom row shows up as well.
                    const auto begin = std::ptrdiff_t(y) * ScreenWidth, end = begin + 4 * ScreenWidth;
                    const auto [got, want] = std::mismatch(FrameBuffer.begin() + begin, FrameBuffer.begin() + end,
                                                           ref::frame.begin() + begin);
                    const std::ptrdiff_t at = got - FrameBuffer.begin();
                    ASSERT_EQ(at, end) << "gradient " << g.u << "," << g.v << ", start " << start << ", length "
                                       << length << ": pixel " << at % ScreenWidth << "," << at / ScreenWidth << " is "
                                       << int(*got) << ", reference " << int(*want);
                    std::fill(FrameBuffer.begin() + begin, FrameBuffer.begin() + end, 0);
                    std::fill(ref::frame.begin() + begin, ref::frame.begin() + end, 0);
                }
            }
        }
        // The compared rows were cleared after each triangle, so whatever is left in the frame was
        // written somewhere else.
        ASSERT_EQ(FrameBuffer, ref::frame) << "a write outside the triangles' rows";
    }
    useFillerPath(fastestFillerPath());
}

// A void function of its own, as the ASSERT macros require. A failure returns from it and ends the
// check for that path, and the caller goes on to the next one.
void checkRandomTriangles();

TEST(FillerIdentity, RandomTrianglesMatchTheReference) {
    for (FillerPath path : fillerPaths()) {
        SCOPED_TRACE(pathName(path));
        useFillerPath(path);
        checkRandomTriangles();
    }
    useFillerPath(fastestFillerPath());
}

void checkRandomTriangles() {
    // Each scale of corner, from inside the screen to the ends of 16 bits
    // (mapped) and far beyond them (flat, whose tables keep the low 16 bits
    // of x). Every triangle is compared on its own rows, then they are cleared.
    seedRandom(3);
    buildMapTexture(randomBelow);
    // Seeded here, so each filler path is given the same triangles.
    std::mt19937 generator(11);
    struct Scale {
        int range, count;
    };
    const Scale scales[] = {{30, 3000}, {400, 2000}, {2000, 600}, {32000, 40}, {70000, 40}};
    std::uniform_int_distribution<int> texel(0, MapSize - 1), shade(0, 255), kind(0, 2);
    clearFrameBuffer();
    ref::frame.fill(0);
    for (const Scale& scale : scales) {
        std::uniform_int_distribution<int> offset(-scale.range, scale.range);
        std::uniform_int_distribution<int> centreX(-100, 740), centreY(-100, 500);
        for (int n = 0; n < scale.count; ++n) {
            const int cx = centreX(generator), cy = centreY(generator);
            int x[3], y[3];
            for (int i = 0; i < 3; ++i) {
                x[i] = cx + offset(generator);
                y[i] = cy + offset(generator) / (n % 4 == 0 ? 16 : 1);
            }
            if (n % 9 == 0) y[1] = y[0];   // a flat top or bottom
            if (n % 11 == 0) x[2] = x[1];  // an upright edge
            // Mapped corners are 16-bit, so the scale beyond that range is drawn flat only.
            const int which = scale.range > 32767 ? 2 : kind(generator);
            if (which == 2) {
                const uint8_t colour = uint8_t(shade(generator));
                drawFlatTriangle({x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, colour);
                ref::drawFlat({x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, colour);
            } else {
                MappedCorner m[3];
                for (int i = 0; i < 3; ++i) {
                    // The clamped values go back into x and y, because the rows to compare are
                    // worked out from them further down.
                    x[i] = std::clamp(x[i], -32768, 32767);
                    y[i] = std::clamp(y[i], -32768, 32767);
                    m[i] = {int16_t(x[i]), int16_t(y[i]), int16_t(texel(generator)), int16_t(texel(generator))};
                }
                const uint8_t amount = uint8_t(shade(generator));
                if (which == 0) {
                    drawTexturedTriangle(m[0], m[1], m[2], amount);
                    ref::drawMapped(m[0], m[1], m[2], amount);
                } else {
                    drawHighlightTriangle(m[0], m[1], m[2], amount & 1);
                    ref::drawMapped(m[0], m[1], m[2], (amount & 1) == 1 ? 127 : 0);
                }
            }
            // A triangle wholly off the screen still compares one row: heights 500 to 600 clamp to
            // the last row, which must have stayed empty.
            const int top = std::clamp(std::min({y[0], y[1], y[2]}), 0, ScreenHeight - 1);
            const int bottom = std::clamp(std::max({y[0], y[1], y[2]}), 0, ScreenHeight - 1);
            const size_t begin = size_t(top) * ScreenWidth, end = size_t(bottom + 1) * ScreenWidth;
            const auto [got, want] =
                std::mismatch(FrameBuffer.begin() + std::ptrdiff_t(begin), FrameBuffer.begin() + std::ptrdiff_t(end),
                              ref::frame.begin() + std::ptrdiff_t(begin));
            const size_t i = size_t(got - FrameBuffer.begin());
            ASSERT_EQ(i, end) << "range " << scale.range << ", triangle " << n << " (" << x[0] << "," << y[0] << " "
                              << x[1] << "," << y[1] << " " << x[2] << "," << y[2] << "), pixel " << i % ScreenWidth
                              << "," << i / ScreenWidth << " is " << int(*got) << ", reference " << int(*want);
            std::fill(FrameBuffer.begin() + std::ptrdiff_t(begin), FrameBuffer.begin() + std::ptrdiff_t(end), 0);
            std::fill(ref::frame.begin() + std::ptrdiff_t(begin), ref::frame.begin() + std::ptrdiff_t(end), 0);
        }
        ASSERT_EQ(FrameBuffer, ref::frame) << "a write outside the triangle's rows, range " << scale.range;
    }
}

}  // namespace
