// The projection's arithmetic a block of lanes at once. The vertices of one
// object onto the screen: each vertex through the object-to-camera matrix,
// the near-limit test, the screen position (nearest, halves to even, within
// 32 bits) and whether it lies in the guard window. The depth keys of the
// visible triangles: the squared distance from the camera to each centroid.
// Every width does lane by lane the operations of the one-item rule in its
// order, so each gives the same bits; where the processor has AVX-512 the
// blocks are eight lanes wide, in WebAssembly four.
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

// Plain: blocks of two lanes; Simd128: four lanes, the fastest in
// WebAssembly (natively slower than two, but built and tested everywhere).
enum class ProjectionPath : uint8_t { Plain, Simd128, Avx512 };
// The paths this processor runs, the plain one first.
std::vector<ProjectionPath> projectionPaths();
// The fastest of them.
ProjectionPath fastestProjectionPath();

// Projects vertices 0 .. vertexCount - 1 of the object with toCamera (object
// space straight to camera space) into `out`, and into the object's
// screenVertex: behind set, x and y written only for a vertex in front (a
// vertex behind keeps its stale position, which nothing reads).
void projectVertices(Object3D& object, const Matrix4& toCamera, ProjectedVertices& out, ProjectionPath path);

// key[i] = (gz - z)^2 + (gx - x)^2 + (gy - y)^2 with g = sum[i] / 3 per axis
// and (x, y, z) the camera, for i in 0 .. count - 1. The arrays have room up
// to the next multiple of ProjectionBlock; the lanes past count are written
// with what they hold.
void depthKeys(const double* sumX, const double* sumY, const double* sumZ, int count, const Vector3& camera,
               double* key, ProjectionPath path);
