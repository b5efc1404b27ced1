// The six piece meshes stored in the program: per kind a face list (three
// u16 vertex indices per triangle) immediately followed by a vertex list
// (three s16 per vertex), little-endian. The stored values are the negated
// object-space coordinates.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/objects.h"

enum PieceKind : uint8_t { PawnKind, RookKind, KnightKind, BishopKind, QueenKind, KingKind };
constexpr int PieceKindCount = 6;

struct StoredMesh {
    uint16_t vertexCount = 0;
    uint16_t faceCount = 0;
    const uint8_t* bytes = nullptr;  // 6 x faceCount + 6 x vertexCount
};

// Indexed by PieceKind; generated from content/pieces at build time.
extern const std::array<StoredMesh, PieceKindCount> StoredMeshes;

// Fills vertexCount, faceCount, face and vertex (negating every stored
// coordinate) of object from a stored mesh.
void loadStoredMesh(Object3D& object, const StoredMesh& mesh);
