// The vertices of one object onto the screen, a block of them at once: each
// vertex through the object-to-camera matrix, the near-limit test, the screen
// position (nearest, halves to even, within 32 bits) and whether it lies in
// the guard window. Every width does lane by lane the operations of the
// one-vertex rule in its order, so each gives the same bits; where the
// processor has AVX-512 the blocks are eight vertices wide.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/matrix4.h"
#include "gfx/objects.h"

// Guard window: a triangle is kept only when a corner lies inside it.
constexpr int32_t GuardLeft = -120, GuardRight = 860;
constexpr int32_t GuardTop = -120, GuardBottom = 620;

// Per vertex: Behind at or before the near limit; InsideGuard for a vertex in
// front whose screen position is in the guard window.
constexpr uint8_t Behind = 1, InsideGuard = 2;

// Room for whole blocks of the widest path past the last vertex.
constexpr int ProjectionBlock = 8;
constexpr int ProjectedCapacity = MaxVertices + ProjectionBlock;

struct ProjectedVertices {
    // Screen positions; those of vertices behind are not meaningful.
    alignas(64) std::array<int32_t, ProjectedCapacity> x{}, y{};
    alignas(64) std::array<uint8_t, ProjectedCapacity> flags{};
    // Every vertex in front lies within 2^30 of the origin on both axes.
    bool nearOrigin = true;
};

enum class ProjectionPath : uint8_t { Plain, Avx512 };
// The paths this processor runs, the plain one first.
std::vector<ProjectionPath> projectionPaths();

// Projects vertices 0 .. vertexCount - 1 of the object with toCamera (object
// space straight to camera space) into `out`, and into the object's
// screenVertex: behind set, x and y written only for a vertex in front (a
// vertex behind keeps its stale position, which nothing reads).
void projectVertices(Object3D& object, const Matrix4& toCamera, ProjectedVertices& out, ProjectionPath path);
