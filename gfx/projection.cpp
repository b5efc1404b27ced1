#include "gfx/projection.h"

#include <cmath>
#include <utility>

#include "gfx/objects.h"
#include "gfx/rasterisers.h"

DrawList drawList{};

namespace {

// Guard window: a triangle is kept only when a corner lies inside it.
constexpr int32_t GuardLeft = -120, GuardRight = 860;
constexpr int32_t GuardTop = -120, GuardBottom = 620;

// Per-object matrices straight from object space to camera space.
std::array<Matrix4, ObjectCapacity> objectToCamera{};

int32_t toScreen(double value) {
    // Nearest, halves to even. Clamped so that a vertex just past the near
    // limit cannot overflow the conversion.
    double rounded = std::nearbyint(value);
    if (rounded > 2147483647.0) return 2147483647;
    if (rounded < -2147483648.0) return -2147483647 - 1;
    return int32_t(rounded);
}

bool insideGuard(const ScreenVertex& p) {
    return p.x >= GuardLeft && p.x < GuardRight && p.y >= GuardTop && p.y < GuardBottom;
}

void projectObject(Object3D& object, const Matrix4& m) {
    for (int v = 0; v < object.vertexCount; ++v) {
        Vector3 p = transformPoint(object.vertex[v], m);
        ScreenVertex& s = object.screenVertex[v];
        if (p.z <= NearLimit) {
            s.behind = 1;  // x and y keep their stale values; nothing reads them
            continue;
        }
        s.behind = 0;
        s.x = toScreen(p.x * FocalLength / p.z + ScreenCentreX);
        s.y = toScreen(ScreenCentreY - p.y * FocalLength / p.z);
    }
}

void collectVisible(int k, const Object3D& object, const Matrix4& camera) {
    const double cx = camera.m[3][0], cy = camera.m[3][1], cz = camera.m[3][2];
    for (int f = 0; f < object.faceCount; ++f) {
        const Face& face = object.face[f];
        const ScreenVertex& a = object.screenVertex[face.a];
        const ScreenVertex& b = object.screenVertex[face.b];
        const ScreenVertex& c = object.screenVertex[face.c];
        if (a.behind | b.behind | c.behind) continue;
        // Counter-clockwise on the screen (y down) is the front. Computed
        // wide so that far off-screen corners cannot overflow the sign.
        int64_t area = (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) - (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y);
        if (area <= 0) continue;
        if (!insideGuard(a) && !insideGuard(b) && !insideGuard(c)) continue;

        const Vector3& wa = object.worldVertex[face.a];
        const Vector3& wb = object.worldVertex[face.b];
        const Vector3& wc = object.worldVertex[face.c];
        double gx = (wa.x + wb.x + wc.x) / 3;
        double gy = (wa.y + wb.y + wc.y) / 3;
        double gz = (wa.z + wb.z + wc.z) / 3;
        DrawItem& item = drawList.items[drawList.drawCount++];
        item.object = uint8_t(k);
        item.face = f;
        item.depth = (gz - cz) * (gz - cz) + (gx - cx) * (gx - cx) + (gy - cy) * (gy - cy);
    }
}

void sortRange(int lo, int hi) {
    std::array<DrawItem, DrawListCapacity>& items = drawList.items;
    const double pivot = items[(lo + hi) / 2].depth;
    int i = lo, j = hi;
    do {
        while (items[i].depth < pivot) ++i;
        while (items[j].depth > pivot) --j;
        if (i <= j) {
            std::swap(items[i], items[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j) sortRange(lo, j);
    if (i < hi) sortRange(i, hi);
}

MappedCorner mappedCorner(const Object3D& object, uint16_t v) {
    const ScreenVertex& s = object.screenVertex[v];
    const MapCoord& map = object.vertexMap[v];
    // The mapped fillers take 16-bit coordinates.
    return {int16_t(s.x), int16_t(s.y), int16_t(map.u), int16_t(map.v)};
}

FlatCorner flatCorner(const Object3D& object, uint16_t v) {
    const ScreenVertex& s = object.screenVertex[v];
    return {s.x, s.y};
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

void sortDrawItems() {
    if (drawList.drawCount > 1) sortRange(0, drawList.drawCount - 1);
}

void renderScene(const Matrix4& camera) {
    drawList.drawCount = 0;
    Matrix4 view;
    if (!buildViewMatrix(camera, view)) return;

    ObjectTable& table = objectTable;
    for (int k = 0; k < table.objectCount; ++k) multiplyMatrix(view, table.object[k].matrix, objectToCamera[k]);
    for (int k = 0; k < table.objectCount; ++k) projectObject(table.object[k], objectToCamera[k]);
    for (int k = 0; k < table.objectCount; ++k) collectVisible(k, table.object[k], camera);
    sortDrawItems();

    // Painter's order: far to near, the whole board before any piece.
    for (int i = drawList.drawCount - 1; i >= 0; --i) {
        const DrawItem& item = drawList.items[i];
        if (item.object != 0) continue;
        const Object3D& board = table.object[0];
        const Face& face = board.face[item.face];
        drawTexturedTriangle(mappedCorner(board, face.a), mappedCorner(board, face.b),
                             mappedCorner(board, face.c), board.faceShade[item.face]);
    }
    for (int i = drawList.drawCount - 1; i >= 0; --i) {
        const DrawItem& item = drawList.items[i];
        const int k = item.object;
        if (k == 0) continue;
        const Object3D& piece = table.object[k];
        const Face& face = piece.face[item.face];
        if (k == highlightPiece || k == secondHighlightPiece) {
            drawHighlightTriangle(mappedCorner(piece, face.a), mappedCorner(piece, face.b),
                                  mappedCorner(piece, face.c), pieceSide[k]);
        } else {
            drawFlatTriangle(flatCorner(piece, face.a), flatCorner(piece, face.b), flatCorner(piece, face.c),
                             uint8_t((2 * piece.faceShade[item.face] + 92 * pieceSide[k]) % 256));
        }
    }
}
