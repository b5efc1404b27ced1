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
    std::array<DrawTriangle, DrawListCapacity> drawTriangles{};
    std::array<DrawMapping, DrawListCapacity> drawMappings{};
    // The pieces' records in the order the piece pass draws them, and their
    // numbers in the collection order.
    std::array<DrawTriangle, DrawListCapacity> piecesInOrder{};
    std::array<uint16_t, DrawListCapacity> pieceNumbers{};
    // The sort works on the keys alone, then puts the items in the order found.
    std::array<double, DrawListCapacity> sortKey{};
    std::array<uint16_t, DrawListCapacity> sortOrder{};
    std::array<DrawItem, DrawListCapacity> sortedItems{};
    ProjectionPath path = ProjectionPath::Plain;
};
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

// Projects object k, then appends its visible triangles to the draw list.
void collectVisible(int k, Object3D& object, const Matrix4& camera, SceneHighlights highlights) {
    const uint8_t kind = k == 0 ? Board : k == highlights.first || k == highlights.second ? Highlighted : Flat;
    const ProjectedVertices& p = scratch.projected;
    projectVertices(object, scratch.objectToCamera[k], scratch.projected, scratch.path);
    const int kept = p.nearOrigin ? cullFaces<true>(object, p) : cullFaces<false>(object, p);
    const double cx = camera.m[3][0], cy = camera.m[3][1], cz = camera.m[3][2];
    DrawItem* items = drawList.items.data();
    int count = drawList.drawCount;
    for (int n = 0; n < kept; ++n) {
        const int f = scratch.keptFaces[size_t(n)];
        const Face& face = object.face[f];
        const Vector3& wa = object.worldVertex[face.a];
        const Vector3& wb = object.worldVertex[face.b];
        const Vector3& wc = object.worldVertex[face.c];
        double gx = (wa.x + wb.x + wc.x) / 3;
        double gy = (wa.y + wb.y + wc.y) / 3;
        double gz = (wa.z + wb.z + wc.z) / 3;
        DrawItem& item = items[count];
        item.object = uint8_t(k);
        item.face = f;
        item.depth = (gz - cz) * (gz - cz) + (gx - cx) * (gx - cx) + (gy - cy) * (gy - cy);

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

void resetProjection() { scratch.path = projectionPaths().back(); }

void sortDrawItems() {
    const int count = drawList.drawCount;
    for (int n = 0; n < count; ++n) scratch.sortKey[size_t(n)] = drawList.items[size_t(n)].depth;
    sortByDepth(std::span<const double>(scratch.sortKey.data(), size_t(count)), scratch.sortOrder.data());
    if (count <= 1) return;
    for (int n = 0; n < count; ++n) scratch.sortedItems[size_t(n)] = drawList.items[scratch.sortOrder[size_t(n)]];
    std::copy(scratch.sortedItems.begin(), scratch.sortedItems.begin() + count, drawList.items.begin());
}

void renderScene(const Matrix4& camera, SceneHighlights highlights) {
    drawList.drawCount = 0;
    Matrix4 view;
    if (!buildViewMatrix(camera, view)) return;

    ObjectTable& table = objectTable;
    for (int k = 0; k < table.objectCount; ++k) multiplyMatrix(view, table.object[k].matrix, scratch.objectToCamera[k]);
    // Object 0, the board, is collected first: its triangles are the items
    // collected before boardCount.
    int boardCount = 0;
    for (int k = 0; k < table.objectCount; ++k) {
        collectVisible(k, table.object[k], camera, highlights);
        if (k == 0) boardCount = drawList.drawCount;
    }
    sortDrawItems();

    // Painter's order: far to near, the whole board before any piece.
    // Sorted item i was collected as item sortOrder[i].
    const int count = drawList.drawCount;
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
