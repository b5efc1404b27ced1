#include "gfx/objects.h"

#include <cmath>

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

namespace {

// Nearest integer, halves to the even neighbour (the default rounding mode).
inline double roundEven(double value) { return std::nearbyint(value); }

}  // namespace

void resetObjects(ObjectTable& table) {
    for (Object3D& object : table.object) object = Object3D{};
    table.objectCount = 0;
}

void computeFaceNormals(Object3D& object) {
    const double lightLength = std::sqrt(LightDirection.x * LightDirection.x +
                                         LightDirection.y * LightDirection.y +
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
    for (int v = 0; v < object.vertexCount; ++v)
        object.worldVertex[v] = transformPoint(object.vertex[v], object.matrix);
}

void transformObject(int index) { transformObject(objectTable.object[index]); }

void prepareObject(Object3D& object) {
    setIdentity(object.matrix);
    computeFaceNormals(object);
    for (int f = 0; f < object.faceCount; ++f)
        object.faceShade[f] = uint8_t(int(roundEven(object.faceLight[f] * 150)) + 16);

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
            int texel = int(roundEven(value));
            return texel < 0 ? 0 : texel > 127 ? 127 : texel;
        };
        object.vertexMap[v] = {toTexel(sx / users * 65 + 64), toTexel(sy / users * 65 + 64)};
    }
    transformObject(object);
}

void prepareObject(int index) { prepareObject(objectTable.object[index]); }
