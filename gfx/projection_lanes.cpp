#include "gfx/projection_lanes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZARVE_WIDE_PROJECTION 1
// Contraction into fused multiply-adds stays off (clang: in the kernels):
// each product and sum is rounded on its own, as on the plain path.
#if defined(__clang__)
#define ZARVE_PROJECTION_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq")))
#else
#define ZARVE_PROJECTION_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq"), optimize("fp-contract=off")))
#endif
#endif

#include "gfx/projection.h"
#include "gfx/rounding.h"

namespace {

// The vector types of a block of W lanes (doubles, 32-bit integers, the
// bytes of the flags), and the rounding of doubles to the nearest integers,
// halves to even, whatever the rounding mode.
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    using Doubles = Doubles2;
    using Ints = Ints2;
    using Units = uint32_t __attribute__((vector_size(8)));
    using Bytes = uint8_t __attribute__((vector_size(2)));
    [[gnu::always_inline]] static void round(const Doubles& value, Ints& nearest) { roundToNearest(value, nearest); }
};
template <>
struct Lanes<4> {
    using Doubles = double __attribute__((vector_size(32)));
    using Ints = int32_t __attribute__((vector_size(16)));
    using Units = uint32_t __attribute__((vector_size(16)));
    using Bytes = uint8_t __attribute__((vector_size(4)));
    [[gnu::always_inline]] static void round(const Doubles& value, Ints& nearest) { roundToNearest(value, nearest); }
};
#if ZARVE_WIDE_PROJECTION
template <>
struct Lanes<8> {
    using Doubles = double __attribute__((vector_size(64)));
    using Ints = int32_t __attribute__((vector_size(32)));
    using Units = uint32_t __attribute__((vector_size(32)));
    using Bytes = uint8_t __attribute__((vector_size(8)));
    // GCC: the conversion's own rounding, nearest-even, set in the
    // instruction. The builtin is expanded once this is inlined into the
    // AVX-512 function (an intrinsic, being a function of that target,
    // could not be inlined on the way).
    [[gnu::always_inline]] static void round(const Doubles& value, Ints& nearest) {
#if defined(__clang__)
        roundToNearest(value, nearest);
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the result stays in a register of the function it is inlined into
        nearest = Ints(__builtin_ia32_cvtpd2dq512_mask(value, Ints{}, __mmask8(-1),
                                                       _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
#pragma GCC diagnostic pop
#endif
    }
};
#endif

// The x, y and z of W consecutive vertices (3 W doubles, x y z repeated).
static_assert(sizeof(Vector3) == 3 * sizeof(double));
template <typename Doubles>
[[gnu::always_inline]] inline void loadBlock(const Vector3* source, Doubles& x, Doubles& y, Doubles& z) {
    Doubles a, b, c;
    const char* bytes = reinterpret_cast<const char*>(source);
    std::memcpy(&a, bytes, sizeof a);
    std::memcpy(&b, bytes + sizeof a, sizeof b);
    std::memcpy(&c, bytes + 2 * sizeof a, sizeof c);
    constexpr int W = sizeof(Doubles) / sizeof(double);
    if constexpr (W == 2) {
        // a = x0 y0, b = z0 x1, c = y1 z1
        x = __builtin_shufflevector(a, b, 0, 3);
        y = __builtin_shufflevector(a, c, 1, 2);
        z = __builtin_shufflevector(b, c, 0, 3);
    } else if constexpr (W == 4) {
        // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
        const Doubles xab = __builtin_shufflevector(a, b, 0, 3, 6, 0);
        const Doubles yab = __builtin_shufflevector(a, b, 1, 4, 7, 0);
        const Doubles zab = __builtin_shufflevector(a, b, 2, 5, 0, 0);
        x = __builtin_shufflevector(xab, c, 0, 1, 2, 5);
        y = __builtin_shufflevector(yab, c, 0, 1, 2, 6);
        z = __builtin_shufflevector(zab, c, 0, 1, 4, 7);
    } else {
        // a = x0 y0 z0 x1 y1 z1 x2 y2, b = z2 x3 y3 z3 x4 y4 z4 x5, c = y5 z5 x6 y6 z6 x7 y7 z7
        const Doubles xab = __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0);
        const Doubles yab = __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0);
        const Doubles zab = __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0);
        x = __builtin_shufflevector(xab, c, 0, 1, 2, 3, 4, 5, 10, 13);
        y = __builtin_shufflevector(yab, c, 0, 1, 2, 3, 4, 8, 11, 14);
        z = __builtin_shufflevector(zab, c, 0, 1, 2, 3, 4, 9, 12, 15);
    }
}

// One block: W vertices from `source` to their screen positions and flags;
// `far` gathers, lane by lane, vertices in front beyond 2^30 of the origin.
// The arithmetic is the one-vertex rule's, in its order: camera space as
// ((x m0 + y m1) + z m2) + m3 per axis, then x * 512 / z + 320 and
// 200 - y * 512 / z, clamped to 32 bits and rounded.
template <int W>
[[gnu::always_inline]] inline void projectBlock(const Vector3* source, const Matrix4& toCamera, int32_t* xs,
                                                int32_t* ys, uint8_t* flags, typename Lanes<W>::Ints& far) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    using L = Lanes<W>;
    using Doubles = typename L::Doubles;
    using Ints = typename L::Ints;
    using Units = typename L::Units;
    const auto& m = toCamera.m;
    Doubles x, y, z;
    loadBlock(source, x, y, z);
    const Doubles px = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    const Doubles py = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    const Doubles pz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    const auto behindLanes = pz <= NearLimit;
    const Ints behind = __builtin_convertvector(behindLanes, Ints);  // -1 or 0
    // A vertex behind divides by 1 instead: its position is not used.
    const Doubles depth = behindLanes ? Doubles{} + 1 : pz;
    Doubles sx = px * FocalLength / depth + ScreenCentreX;
    Doubles sy = ScreenCentreY - py * FocalLength / depth;
    const Doubles high = Doubles{} + 2147483647.0, low = Doubles{} - 2147483648.0;
    sx = sx > high ? high : sx;
    sx = sx < low ? low : sx;
    sy = sy > high ? high : sy;
    sy = sy < low ? low : sy;
    Ints ix, iy;
    L::round(sx, ix);
    L::round(sy, iy);
    const Ints inside = (ix >= GuardLeft) & (ix < GuardRight) & (iy >= GuardTop) & (iy < GuardBottom);
    const Ints flag = (behind & Behind) | (~behind & inside & InsideGuard);
    constexpr uint32_t Half = uint32_t(1) << 30;
    const Ints near = ((Units(ix) + Half) | (Units(iy) + Half)) < 2 * Half;
    far |= ~behind & ~near;
    std::memcpy(xs, &ix, sizeof ix);
    std::memcpy(ys, &iy, sizeof iy);
    const auto bytes = __builtin_convertvector(flag, typename L::Bytes);
    std::memcpy(flags, &bytes, sizeof bytes);
}

// Every vertex of the object, W at a time; the last block pads its missing
// vertices with the object's origin, whose lanes leave nearOrigin as it is.
template <int W>
[[gnu::always_inline]] inline bool projectAll(const Object3D& object, const Matrix4& toCamera, ProjectedVertices& out) {
    using Ints = typename Lanes<W>::Ints;
    Ints far{};
    const int count = object.vertexCount;
    int v = 0;
    for (; v + W <= count; v += W)
        projectBlock<W>(&object.vertex[v], toCamera, &out.x[v], &out.y[v], &out.flags[v], far);
    if (v < count) {
        Vector3 tail[W] = {};
        std::copy(object.vertex.begin() + v, object.vertex.begin() + count, tail);
        Ints tailFar{};
        projectBlock<W>(tail, toCamera, &out.x[v], &out.y[v], &out.flags[v], tailFar);
        Ints lane{};
        for (int k = 0; k < W; ++k) lane[k] = k;
        far |= tailFar & (lane < count - v);
    }
    bool nearOrigin = true;
    for (int lane = 0; lane < W; ++lane) nearOrigin &= far[lane] == 0;
    return nearOrigin;
}

// Depth keys W triangles at a time, in the order of the one-triangle rule:
// ((dz dz + dx dx) + dy dy) with d = sum / 3 - camera per axis.
template <int W>
[[gnu::always_inline]] inline void depthKeysOf(const double* sumX, const double* sumY, const double* sumZ, int count,
                                               const Vector3& camera, double* key) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    using Doubles = typename Lanes<W>::Doubles;
    for (int i = 0; i < count; i += W) {
        Doubles x, y, z;
        std::memcpy(&x, sumX + i, sizeof x);
        std::memcpy(&y, sumY + i, sizeof y);
        std::memcpy(&z, sumZ + i, sizeof z);
        const Doubles dx = x / 3 - camera.x, dy = y / 3 - camera.y, dz = z / 3 - camera.z;
        const Doubles distance = dz * dz + dx * dx + dy * dy;
        std::memcpy(key + i, &distance, sizeof distance);
    }
}

bool projectPlain(const Object3D& object, const Matrix4& toCamera, ProjectedVertices& out) {
    return projectAll<2>(object, toCamera, out);
}

void depthKeysPlain(const double* sumX, const double* sumY, const double* sumZ, int count, const Vector3& camera,
                    double* key) {
    depthKeysOf<2>(sumX, sumY, sumZ, count, camera, key);
}

// Four lanes: in WebAssembly two 128-bit registers of doubles and one of
// 32-bit integers, whose rounding brings the two pairs together at once
// (the two-lane blocks leave half of each integer register unused and go
// through the lanes one by one there).
bool project128(const Object3D& object, const Matrix4& toCamera, ProjectedVertices& out) {
    return projectAll<4>(object, toCamera, out);
}

void depthKeys128(const double* sumX, const double* sumY, const double* sumZ, int count, const Vector3& camera,
                  double* key) {
    depthKeysOf<4>(sumX, sumY, sumZ, count, camera, key);
}

#if ZARVE_WIDE_PROJECTION
ZARVE_PROJECTION_AVX512 bool projectWide(const Object3D& object, const Matrix4& toCamera, ProjectedVertices& out) {
    return projectAll<8>(object, toCamera, out);
}

ZARVE_PROJECTION_AVX512 void depthKeysWide(const double* sumX, const double* sumY, const double* sumZ, int count,
                                           const Vector3& camera, double* key) {
    depthKeysOf<8>(sumX, sumY, sumZ, count, camera, key);
}

bool cpuHasWideProjection() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
}
#endif

}  // namespace

std::vector<ProjectionPath> projectionPaths() {
    std::vector<ProjectionPath> paths{ProjectionPath::Plain, ProjectionPath::Simd128};
#if ZARVE_WIDE_PROJECTION
    if (cpuHasWideProjection()) paths.push_back(ProjectionPath::Avx512);
#endif
    return paths;
}

ProjectionPath fastestProjectionPath() {
#if ZARVE_WIDE_PROJECTION
    if (cpuHasWideProjection()) return ProjectionPath::Avx512;
#endif
#if defined(__wasm_simd128__)
    return ProjectionPath::Simd128;
#else
    return ProjectionPath::Plain;
#endif
}

void projectVertices(Object3D& object, const Matrix4& toCamera, ProjectedVertices& out, ProjectionPath path) {
    switch (path) {
#if ZARVE_WIDE_PROJECTION
    case ProjectionPath::Avx512: out.nearOrigin = projectWide(object, toCamera, out); break;
#endif
    case ProjectionPath::Simd128: out.nearOrigin = project128(object, toCamera, out); break;
    default: out.nearOrigin = projectPlain(object, toCamera, out); break;
    }
    for (int v = 0; v < object.vertexCount; ++v) {
        ScreenVertex& s = object.screenVertex[v];
        s.behind = out.flags[v] & Behind;
        if (s.behind) continue;
        s.x = out.x[v];
        s.y = out.y[v];
    }
}

void depthKeys(const double* sumX, const double* sumY, const double* sumZ, int count, const Vector3& camera,
               double* key, ProjectionPath path) {
    switch (path) {
#if ZARVE_WIDE_PROJECTION
    case ProjectionPath::Avx512: depthKeysWide(sumX, sumY, sumZ, count, camera, key); break;
#endif
    case ProjectionPath::Simd128: depthKeys128(sumX, sumY, sumZ, count, camera, key); break;
    default: depthKeysPlain(sumX, sumY, sumZ, count, camera, key); break;
    }
}
