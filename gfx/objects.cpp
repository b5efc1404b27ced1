#include "gfx/objects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/piece_meshes.h"
#include "gfx/rounding.h"

ObjectTable objectTable{};

const std::array<uint8_t, ObjectCapacity> pieceSide = {
    0,                       // the board
    1, 1, 1, 1, 1, 1, 1, 1,  // 1-8 pawns
    0, 0, 0, 0, 0, 0, 0, 0,  // 9-16 pawns
    1, 1, 0, 0,              // 17-20 rooks
    0, 0, 1, 1,              // 21-24 knights
    0, 0, 1, 1,              // 25-28 bishops
    0, 1,                    // 29, 30 queens
    0, 1,                    // 31, 32 kings
};

void resetObjects(ObjectTable& table) {
    for (Object3D& object : table.object) object = Object3D{};
    table.objectCount = 0;
}

void computeFaceNormals(Object3D& object) {
    const double lightLength = std::sqrt(LightDirection.x * LightDirection.x + LightDirection.y * LightDirection.y +
                                         LightDirection.z * LightDirection.z);
    for (int f = 0; f < object.faceCount; ++f) {
        const Face& face = object.face[f];
        const Vector3& a = object.vertex[face.a];
        const Vector3& b = object.vertex[face.b];
        const Vector3& c = object.vertex[face.c];
        Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
        Vector3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
        Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        object.faceNormal[f] = {n.x / length, n.y / length, n.z / length};
        double dot = LightDirection.x * n.x + LightDirection.y * n.y + LightDirection.z * n.z;
        object.faceLight[f] = dot / (lightLength * length) / 10;
    }
}

void transformObject(Object3D& object) {
    Vector3 low{}, high{};
    if (object.vertexCount > 0) low = high = object.vertex[0];
    for (int v = 0; v < object.vertexCount; ++v) {
        const Vector3& p = object.vertex[v];
        object.worldVertex[v] = transformPoint(p, object.matrix);
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    object.boundLow = low;
    object.boundHigh = high;
}

void transformObject(int index) { transformObject(objectTable.object[index]); }

void prepareObject(Object3D& object) {
    setIdentity(object.matrix);
    computeFaceNormals(object);
    for (int f = 0; f < object.faceCount; ++f)
        object.faceShade[f] = uint8_t(nearestInt(object.faceLight[f] * 150) + 16);

    // Each vertex maps to the texel its averaged normal points at: +x to the
    // last column, +y to the last row, straight along z to the centre.
    for (int v = 0; v < object.vertexCount; ++v) {
        double sx = 0, sy = 0;
        int users = 0;
        for (int f = 0; f < object.faceCount; ++f) {
            const Face& face = object.face[f];
            if (face.a != v && face.b != v && face.c != v) continue;
            sx += object.faceNormal[f].x;
            sy += object.faceNormal[f].y;
            ++users;
        }
        // A mesh vertex always belongs to a triangle; an unused one keeps the centre.
        if (users == 0) {
            object.vertexMap[v] = {64, 64};
            continue;
        }
        auto toTexel = [](double value) {
            int texel = nearestInt(value);
            return texel < 0 ? 0 : texel > 127 ? 127 : texel;
        };
        object.vertexMap[v] = {toTexel(sx / users * 65 + 64), toTexel(sy / users * 65 + 64)};
    }
    transformObject(object);
}

void prepareObject(int index) { prepareObject(objectTable.object[index]); }

void loadStoredMesh(Object3D& object, const StoredMesh& mesh) {
    auto word = [&](size_t index) { return uint16_t(mesh.bytes[2 * index] | mesh.bytes[2 * index + 1] << 8); };
    object.vertexCount = mesh.vertexCount;
    object.faceCount = mesh.faceCount;
    for (int f = 0; f < mesh.faceCount; ++f) object.face[f] = {word(3 * f), word(3 * f + 1), word(3 * f + 2)};
    const size_t vertexBase = 3 * size_t(mesh.faceCount);
    for (int v = 0; v < mesh.vertexCount; ++v) {
        auto coordinate = [&](int axis) { return -double(int16_t(word(vertexBase + 3 * v + axis))); };
        object.vertex[v] = {coordinate(0), coordinate(1), coordinate(2)};
    }
}

namespace {

// The first object of a kind: its mesh, then the shading preparation.
void buildPiece(ObjectTable& table, int k, PieceKind kind) {
    loadStoredMesh(table.object[k], StoredMeshes[kind]);
    prepareObject(table.object[k]);
}

void place(Object3D& object, double x, double y) {
    translate(object.matrix, x, y, 0);
    transformObject(object);
}

}  // namespace

void buildObjects(ObjectTable& table) {
    std::array<Object3D, ObjectCapacity>& o = table.object;

    // The board: a 9 x 9 grid of corners 300 apart, 16 x 16 texels per square.
    Object3D& board = o[0];
    setIdentity(board.matrix);
    board.vertexCount = 81;
    board.faceCount = 128;
    for (int i = 0; i < 81; ++i) {
        board.vertex[i] = {double(i % 9 * 300 - 1200), double(i / 9 * 300 - 1200), -300};
        board.vertexMap[i] = {std::min(i % 9 * 16, 127), std::min(i / 9 * 16, 127)};
    }
    auto corner = [](int r, int c) { return uint16_t(r * 9 + c); };
    int n = 0;
    for (int i = 9; i >= 2; --i) {
        for (int j = 9; j >= 2; --j) {
            board.face[n++] = {corner(i - 1, j - 1), corner(i - 2, j - 1), corner(i - 1, j - 2)};
            board.face[n++] = {corner(i - 2, j - 1), corner(i - 2, j - 2), corner(i - 1, j - 2)};
        }
    }
    computeFaceNormals(board);
    // Checkerboard: both triangles of a square share a shade, and each row of
    // eight squares starts with the other one.
    int phase = 0;
    for (int f = 0; f < 128; ++f) {
        bool first = f % 4 < 2;
        board.faceShade[f] = (first == (phase == 1)) ? 148 : 54;
        if (f % 16 == 15) phase = 1 - phase;
    }
    // The half turn brings the surface to z = +300 with y reversed.
    rotateX(board.matrix, std::numbers::pi);
    transformObject(board);

    // Pawns: 1..8 on x = -750, 9..16 on x = 750.
    buildPiece(table, 1, PawnKind);
    place(o[1], -750, -1050);
    for (int i = 1; i <= 15; ++i) {
        o[i + 1] = o[1];
        place(o[i + 1], i / 8 * 1500, i % 8 * 300);
    }
    table.objectCount = 17;

    // Rooks: the copies are taken while 17 still has the identity matrix.
    buildPiece(table, 17, RookKind);
    for (int k = 18; k <= 20; ++k) o[k] = o[17];
    place(o[18], -1050, -1050);
    place(o[19], 1050, -1050);
    place(o[20], 1050, 1050);
    place(o[17], -1050, 1050);
    table.objectCount += 4;

    // Knights; the black ones turn on their squares to face the other side.
    buildPiece(table, 21, KnightKind);
    for (int k = 22; k <= 24; ++k) o[k] = o[21];
    translate(o[21].matrix, 1050, 750, 0);
    translate(o[22].matrix, 1050, -750, 0);
    translate(o[23].matrix, -1050, 750, 0);
    translate(o[24].matrix, -1050, -750, 0);
    rotateZ(o[21].matrix, std::numbers::pi);
    rotateZ(o[22].matrix, std::numbers::pi);
    for (int k = 21; k <= 24; ++k) transformObject(o[k]);
    table.objectCount += 4;

    buildPiece(table, 25, BishopKind);
    for (int k = 26; k <= 28; ++k) o[k] = o[25];
    place(o[25], 1050, 450);
    place(o[26], 1050, -450);
    place(o[27], -1050, 450);
    place(o[28], -1050, -450);
    table.objectCount += 4;

    buildPiece(table, 29, QueenKind);
    o[30] = o[29];
    place(o[29], 1050, 150);
    place(o[30], -1050, 150);
    table.objectCount += 2;

    buildPiece(table, 31, KingKind);
    o[32] = o[31];
    place(o[31], 1050, -150);
    place(o[32], -1050, -150);
    table.objectCount += 2;

    // Every piece starts high above its square; the intro drops them.
    for (int k = 1; k <= 32; ++k) {
        translate(o[k].matrix, 0, 0, -3500);
        transformObject(o[k]);
    }
}

void buildObjects() { buildObjects(objectTable); }
