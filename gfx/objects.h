// The chess set as meshes: the board (object 0) and 32 pieces (1..32), each
// with its placement matrix and the shading data derived from it once at
// start-up. Every later stage of the pipeline reads and writes these records.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/matrix4.h"

constexpr int MaxVertices = 300;
constexpr int MaxFaces = 400;
constexpr int ObjectCapacity = 33;  // board + 32 pieces

// Mapping coordinates into the 128 x 128 MapTexture, each 0..127.
struct MapCoord {
    int32_t u = 0, v = 0;
};

// Vertex indices of a triangle's corners; their order sets the front side.
struct Face {
    uint16_t a = 0, b = 0, c = 0;
};

// Projected position of a vertex; behind = 1 when it lies at or before the near limit.
struct ScreenVertex {
    int32_t x = 0, y = 0;
    uint8_t behind = 0;
};

struct Object3D {
    uint16_t vertexCount = 0;
    uint16_t faceCount = 0;
    std::array<Vector3, MaxFaces> faceNormal{};  // unit normals, object space
    std::array<MapCoord, MaxVertices> vertexMap{};
    std::array<Vector3, MaxVertices> vertex{};       // object space
    std::array<Vector3, MaxVertices> worldVertex{};  // vertex x matrix
    std::array<double, MaxFaces> faceLight{};        // -0.1..0.1
    std::array<uint8_t, MaxFaces> faceShade{};       // brightness used by the rasterisers
    std::array<Face, MaxFaces> face{};
    Matrix4 matrix{};  // placement in the world
    std::array<ScreenVertex, MaxVertices> screenVertex{};
    // The box round vertex 0 .. vertexCount - 1, object space, kept by
    // transformObject: renderScene skips an object whose box it cannot see.
    Vector3 boundLow{}, boundHigh{};
};

struct ObjectTable {
    std::array<Object3D, ObjectCapacity> object{};
    uint8_t objectCount = 0;  // renderScene draws objects 0 .. objectCount - 1
};

extern ObjectTable objectTable;  // the chess set the show draws

// Indexed by object number: 1 for a white piece, 0 for a black one (entry 0, the board, unused).
extern const std::array<uint8_t, ObjectCapacity> pieceSide;

// The direction the light travels, object space; deliberately not normalised.
constexpr Vector3 LightDirection{0.2, 0.5, 1.5};

// Empties the table (objectCount 0, every record zero).
void resetObjects(ObjectTable& table);

// Fills faceNormal and faceLight of every triangle.
void computeFaceNormals(Object3D& object);
// worldVertex = vertex x matrix for every vertex, and the bounding box. Must
// follow every change of the matrix (or of the mesh) before the next
// renderScene, whose depth keys read worldVertex.
void transformObject(Object3D& object);
void transformObject(int index);  // an object of objectTable
// Identity matrix, normals, shades and mapping coordinates, then the transform.
void prepareObject(Object3D& object);
void prepareObject(int index);

// Start-up: the board and the 32 pieces from the stored meshes, every piece
// hanging 3500 units above its square.
void buildObjects(ObjectTable& table);
void buildObjects();  // fills objectTable
