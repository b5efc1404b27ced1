#include "gfx/projection.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "gfx/depth_sort.h"
#include "gfx/objects.h"
#include "gfx/rasterisers.h"

DrawList drawList{};

bool facesViewer(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    // Counter-clockwise on the screen (y down) is the front. Differences of
    // 32-bit coordinates take 33 bits and their products 66, so the area is
    // computed in 128 bits: far off-screen corners cannot flip its sign.
    using Wide = __int128;
    Wide area = Wide(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) - Wide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y);
    return area > 0;
}

namespace {

// What the passes need of a visible triangle, gathered while its object's
// data is at hand, in the order of the unsorted draw list: the corners in
// face order and the filler's value (brightness, side flag or colour), one
// cache line for two triangles; the mapping coordinates of mapped ones apart.
constexpr uint8_t Board = 0, Highlighted = 1, Flat = 2;
struct alignas(32) DrawTriangle {
    std::array<int32_t, 3> x{}, y{};
    uint8_t kind = Flat;
    uint8_t value = 0;
};
struct DrawMapping {
    std::array<int16_t, 3> u{}, v{};
};

static_assert(DrawListCapacity <= DepthSortCapacity);

// The scene's scratch, rewritten by every renderScene before it is read.
struct ProjectionScratch {
    std::array<Matrix4, ObjectCapacity> objectToCamera{};  // object space straight to camera space
    ProjectedVertices projected{};                         // of the object being culled
    std::array<uint16_t, MaxFaces> keptFaces{};            // its faces passing every test, in face order
    // The visible triangles in the order collected: object and face, the
    // sums of their corners' world coordinates, their depth keys.
    std::array<DrawItem, DrawListCapacity> collected{};
    alignas(64) std::array<double, DrawListCapacity> sumX{}, sumY{}, sumZ{};
    alignas(64) std::array<double, DrawListCapacity> sortKey{};
    std::array<DrawTriangle, DrawListCapacity> drawTriangles{};
    std::array<DrawMapping, DrawListCapacity> drawMappings{};
    // The pieces' records in the order the piece pass draws them, and their
    // numbers in the collection order.
    std::array<DrawTriangle, DrawListCapacity> piecesInOrder{};
    std::array<uint16_t, DrawListCapacity> pieceNumbers{};
    // Sorted item i was collected as item sortOrder[i].
    std::array<uint16_t, DrawListCapacity> sortOrder{};
    ProjectionPath path = ProjectionPath::Plain;
};
static_assert(DrawListCapacity % ProjectionBlock == 0);
ProjectionScratch scratch{};

// Runs the visibility tests on every face of the object without a branch on
// their outcome (which follows no pattern): each face is written to
// keptFaces and counted only when kept. With every vertex in front near the
// origin (`Narrow`), the back-face area of a triangle in front fits 64 bits;
// triangles with a corner behind read stale positions, and their area,
// computed with wrapping, is not used.
template <bool Narrow>
int cullFaces(const Object3D& object, const ProjectedVertices& p) {
    int kept = 0;
    for (int f = 0; f < object.faceCount; ++f) {
        const Face& face = object.face[f];
        const uint8_t flags = p.flags[face.a] | p.flags[face.b] | p.flags[face.c];
        const ScreenVertex a{p.x[face.a], p.y[face.a]}, b{p.x[face.b], p.y[face.b]}, c{p.x[face.c], p.y[face.c]};
        bool front;
        if constexpr (Narrow) {
            auto wide = [](int32_t value) { return uint64_t(int64_t(value)); };
            const uint64_t area =
                (wide(c.x) - wide(a.x)) * (wide(b.y) - wide(a.y)) - (wide(b.x) - wide(a.x)) * (wide(c.y) - wide(a.y));
            front = int64_t(area) > 0;
        } else {
            front = facesViewer(a, b, c);
        }
        // In front (no corner behind), facing the viewer, a corner in the window.
        scratch.keptFaces[size_t(kept)] = uint16_t(f);
        kept += int(((flags & (Behind | InsideGuard)) == InsideGuard) & front);
    }
    return kept;
}

// True when no triangle of the object can be kept: its box lies wholly at or
// before the near limit, or wholly beyond one edge of the guard window, so
// that each vertex is behind or outside the window. Each edge is taken a
// pixel further out (the rounding of a position), and each test holds by a
// margin far above the rounding of the camera-space coordinates.
bool outOfSight(const Object3D& object, const Matrix4& toCamera) {
    // Per edge: x or y times 512 against z times the edge's distance from the
    // centre, beyond the edge when positive.
    constexpr double Left = ScreenCentreX - (GuardLeft - 1), Right = (GuardRight + 1) - ScreenCentreX;
    constexpr double Top = ScreenCentreY - (GuardTop - 1), Bottom = (GuardBottom + 1) - ScreenCentreY;
    bool behind = true, left = true, right = true, top = true, bottom = true;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 box{corner & 1 ? object.boundHigh.x : object.boundLow.x,
                          corner & 2 ? object.boundHigh.y : object.boundLow.y,
                          corner & 4 ? object.boundHigh.z : object.boundLow.z};
        const Vector3 p = transformPoint(box, toCamera);
        const double margin = 1e-6 * (1 + std::abs(p.x) + std::abs(p.y) + std::abs(p.z));
        behind &= p.z < NearLimit - margin;
        left &= -FocalLength * p.x - Left * p.z > FocalLength * margin;
        right &= FocalLength * p.x - Right * p.z > FocalLength * margin;
        top &= FocalLength * p.y - Top * p.z > FocalLength * margin;
        bottom &= -FocalLength * p.y - Bottom * p.z > FocalLength * margin;
    }
    return behind || left || right || top || bottom;
}

// Projects object k, then collects its visible triangles; returns their
// number with those collected before.
int collectVisible(int k, Object3D& object, int count, SceneHighlights highlights) {
    const uint8_t kind = k == 0 ? Board : k == highlights.first || k == highlights.second ? Highlighted : Flat;
    if (outOfSight(object, scratch.objectToCamera[k])) return count;
    const ProjectedVertices& p = scratch.projected;
    projectVertices(object, scratch.objectToCamera[k], scratch.projected, scratch.path);
    const int kept = p.nearOrigin ? cullFaces<true>(object, p) : cullFaces<false>(object, p);
    for (int n = 0; n < kept; ++n) {
        const int f = scratch.keptFaces[size_t(n)];
        const Face& face = object.face[f];
        const Vector3& wa = object.worldVertex[face.a];
        const Vector3& wb = object.worldVertex[face.b];
        const Vector3& wc = object.worldVertex[face.c];
        scratch.sumX[count] = wa.x + wb.x + wc.x;
        scratch.sumY[count] = wa.y + wb.y + wc.y;
        scratch.sumZ[count] = wa.z + wb.z + wc.z;
        scratch.collected[count] = {uint8_t(k), f, 0};

        DrawTriangle& t = scratch.drawTriangles[count];
        t.x = {p.x[face.a], p.x[face.b], p.x[face.c]};
        t.y = {p.y[face.a], p.y[face.b], p.y[face.c]};
        t.kind = kind;
        if (kind == Flat) {
            t.value = uint8_t((2 * object.faceShade[f] + 92 * pieceSide[k]) % 256);
        } else {
            const MapCoord &ma = object.vertexMap[face.a], &mb = object.vertexMap[face.b],
                           &mc = object.vertexMap[face.c];
            DrawMapping& m = scratch.drawMappings[count];
            m.u = {int16_t(ma.u), int16_t(mb.u), int16_t(mc.u)};
            m.v = {int16_t(ma.v), int16_t(mb.v), int16_t(mc.v)};
            t.value = kind == Board ? object.faceShade[f] : pieceSide[k];
        }
        ++count;
    }
    return count;
}

// The draw list: the collected items in the order of their keys.
void putInDepthOrder(int count) {
    sortByDepth(std::span<const double>(scratch.sortKey.data(), size_t(count)), scratch.sortOrder.data());
    for (int n = 0; n < count; ++n) {
        const int from = scratch.sortOrder[size_t(n)];
        drawList.items[size_t(n)] = {scratch.collected[from].object, scratch.collected[from].face,
                                     scratch.sortKey[from]};
    }
    drawList.drawCount = uint16_t(count);
}

MappedCorner mappedCorner(int n, int corner) {
    // The mapped fillers take 16-bit coordinates.
    const DrawTriangle& t = scratch.drawTriangles[n];
    const DrawMapping& m = scratch.drawMappings[n];
    return {int16_t(t.x[corner]), int16_t(t.y[corner]), m.u[corner], m.v[corner]};
}

}  // namespace

bool buildViewMatrix(const Matrix4& camera, Matrix4& view) {
    const auto& c = camera.m;
    auto& v = view.m;
    v[0][0] = c[1][1] * c[2][2] - c[1][2] * c[2][1];
    v[0][1] = c[0][2] * c[2][1] - c[0][1] * c[2][2];
    v[0][2] = c[0][1] * c[1][2] - c[0][2] * c[1][1];
    double det = v[0][0] * c[0][0] + v[0][1] * c[1][0] + v[0][2] * c[2][0];
    if (det == 0) return false;
    v[1][0] = c[1][2] * c[2][0] - c[1][0] * c[2][2];
    v[1][1] = c[0][0] * c[2][2] - c[0][2] * c[2][0];
    v[1][2] = c[0][2] * c[1][0] - c[0][0] * c[1][2];
    v[2][0] = c[1][0] * c[2][1] - c[1][1] * c[2][0];
    v[2][1] = c[0][1] * c[2][0] - c[0][0] * c[2][1];
    v[2][2] = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i][j] /= det;
    for (int j = 0; j < 3; ++j) v[3][j] = -(c[3][0] * v[0][j] + c[3][1] * v[1][j] + c[3][2] * v[2][j]);
    v[0][3] = v[1][3] = v[2][3] = 0;
    v[3][3] = 1;
    return true;
}

void useProjectionPath(ProjectionPath path) { scratch.path = path; }

void resetProjection() { scratch.path = fastestProjectionPath(); }

void sortDrawItems() {
    const int count = drawList.drawCount;
    for (int n = 0; n < count; ++n) {
        scratch.collected[size_t(n)] = drawList.items[size_t(n)];
        scratch.sortKey[size_t(n)] = drawList.items[size_t(n)].depth;
    }
    putInDepthOrder(count);
}

void renderScene(const Matrix4& camera, SceneHighlights highlights) {
    drawList.drawCount = 0;
    Matrix4 view;
    if (!buildViewMatrix(camera, view)) return;

    ObjectTable& table = objectTable;
    for (int k = 0; k < table.objectCount; ++k) multiplyMatrix(view, table.object[k].matrix, scratch.objectToCamera[k]);
    // Object 0, the board, is collected first: its triangles are the items
    // collected before boardCount.
    int count = 0, boardCount = 0;
    for (int k = 0; k < table.objectCount; ++k) {
        count = collectVisible(k, table.object[k], count, highlights);
        if (k == 0) boardCount = count;
    }
    const Vector3 eye{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
    depthKeys(scratch.sumX.data(), scratch.sumY.data(), scratch.sumZ.data(), count, eye, scratch.sortKey.data(),
              scratch.path);
    putInDepthOrder(count);

    // Painter's order: far to near, the whole board before any piece.
    for (int i = count - 1; i >= 0; --i) {
        const int n = scratch.sortOrder[i];
        if (n >= boardCount) continue;
        drawTexturedTriangle(mappedCorner(n, 0), mappedCorner(n, 1), mappedCorner(n, 2),
                             scratch.drawTriangles[n].value);
    }
    // The pieces' records in drawing order first: the loads do not wait on
    // one another there, as they would one per triangle drawn.
    int pieces = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int n = scratch.sortOrder[i];
        scratch.piecesInOrder[size_t(pieces)] = scratch.drawTriangles[size_t(n)];
        scratch.pieceNumbers[size_t(pieces)] = uint16_t(n);
        pieces += int(n >= boardCount);
    }
    // Flat triangles go in batches of consecutive ones, each batch drawn
    // before the next mapped triangle.
    FlatBatch batch;
    for (int p = 0; p < pieces; ++p) {
        const DrawTriangle& t = scratch.piecesInOrder[size_t(p)];
        if (t.kind == Flat) {
            const size_t k = size_t(batch.count++);
            batch.ax[k] = t.x[0];
            batch.ay[k] = t.y[0];
            batch.bx[k] = t.x[1];
            batch.by[k] = t.y[1];
            batch.cx[k] = t.x[2];
            batch.cy[k] = t.y[2];
            batch.colour[k] = t.value;
            if (batch.count == FlatBatchSize) {
                drawFlatTriangles(batch);
                batch.count = 0;
            }
            continue;
        }
        if (batch.count > 0) {
            drawFlatTriangles(batch);
            batch.count = 0;
        }
        const int n = scratch.pieceNumbers[size_t(p)];
        drawHighlightTriangle(mappedCorner(n, 0), mappedCorner(n, 1), mappedCorner(n, 2), t.value);
    }
    if (batch.count > 0) drawFlatTriangles(batch);
}
