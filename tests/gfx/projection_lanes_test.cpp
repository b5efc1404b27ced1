// Every projection path against the one-vertex rule written out plainly: the
// same screen positions, flags and kept stale positions, bit for bit, for
// vertex counts that end mid-block, vertices at and beside the near limit,
// halves on both axes, the guard window's edges and positions that clamp.
#include "gfx/projection_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gfx/matrix4.h"
#include "gfx/objects.h"

namespace {

struct Expected {
    bool behind = false;
    int32_t x = 0, y = 0;
    uint8_t flags = 0;
};

int32_t screenRound(double value) {
    value = std::min(std::max(value, -2147483648.0), 2147483647.0);
    return int32_t(std::nearbyint(value));
}

Expected oneVertex(const Vector3& v, const Matrix4& m) {
    const Vector3 p = transformPoint(v, m);
    Expected e;
    if (p.z <= 0.1) {
        e.behind = true;
        e.flags = Behind;
        return e;
    }
    e.x = screenRound(p.x * 512 / p.z + 320);
    e.y = screenRound(200 - p.y * 512 / p.z);
    const bool inside = e.x >= -120 && e.x < 860 && e.y >= -120 && e.y < 620;
    e.flags = inside ? InsideGuard : 0;
    return e;
}

const char* pathName(ProjectionPath path) {
    switch (path) {
    case ProjectionPath::Simd128: return "128-bit";
    case ProjectionPath::Avx512: return "AVX-512";
    default: return "plain";
    }
}

// Projects the object on every path; an empty string when each agrees with
// the rule for every vertex.
std::string compareWithRule(const Object3D& source, const Matrix4& m) {
    for (ProjectionPath path : projectionPaths()) {
        Object3D object = source;
        constexpr int32_t Stale = 777777;
        for (ScreenVertex& s : object.screenVertex) s = {Stale, -Stale, 9};
        ProjectedVertices out;
        projectVertices(object, m, out, path);
        bool nearOrigin = true;
        for (int v = 0; v < object.vertexCount; ++v) {
            const Expected e = oneVertex(object.vertex[v], m);
            const ScreenVertex& s = object.screenVertex[v];
            const std::string where = std::string(pathName(path)) + ", vertex " + std::to_string(v) + " of " +
                                      std::to_string(object.vertexCount) + ": ";
            if (out.flags[v] != e.flags || s.behind != int(e.behind))
                return where + "flags " + std::to_string(out.flags[v]) + ", behind " + std::to_string(s.behind) +
                       ", expected flags " + std::to_string(e.flags);
            if (e.behind) {
                if (s.x != Stale || s.y != -Stale) return where + "a vertex behind lost its stale position";
                continue;
            }
            if (out.x[v] != e.x || out.y[v] != e.y || s.x != e.x || s.y != e.y)
                return where + "at " + std::to_string(out.x[v]) + "," + std::to_string(out.y[v]) + " (record " +
                       std::to_string(s.x) + "," + std::to_string(s.y) + "), expected " + std::to_string(e.x) + "," +
                       std::to_string(e.y);
            nearOrigin &= std::abs(int64_t(e.x)) < (int64_t(1) << 30) && std::abs(int64_t(e.y)) < (int64_t(1) << 30);
        }
        if (out.nearOrigin != nearOrigin)
            return std::string(pathName(path)) + ": near the origin " + std::to_string(out.nearOrigin) + ", expected " +
                   std::to_string(nearOrigin);
    }
    return {};
}

Matrix4 randomPlacement(std::mt19937_64& generator) {
    std::uniform_real_distribution<double> angle(-3.2, 3.2), offset(-3000, 3000);
    Matrix4 m;
    setIdentity(m);
    rotateX(m, angle(generator));
    rotateY(m, angle(generator));
    rotateZ(m, angle(generator));
    translate(m, offset(generator), offset(generator), offset(generator) + 2000);
    return m;
}

TEST(VertexProjection, EveryPathFollowsTheRuleAtEveryCount) {
    // Random meshes seen from random placements: vertices behind, in front,
    // far off the screen; counts on either side of whole blocks.
    std::mt19937_64 generator(31);
    std::uniform_real_distribution<double> coordinate(-1500, 1500);
    const int counts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 81, 241, MaxVertices};
    for (int count : counts) {
        for (int round = 0; round < 20; ++round) {
            Object3D object;
            object.vertexCount = uint16_t(count);
            for (int v = 0; v < count; ++v)
                object.vertex[v] = {coordinate(generator), coordinate(generator), coordinate(generator)};
            const std::string difference = compareWithRule(object, randomPlacement(generator));
            ASSERT_EQ(difference, "") << "round " << round;
        }
    }
}

TEST(VertexProjection, EdgesOfTheRuleComeOutAlike) {
    // Seen by the identity matrix at z = 512 a vertex's screen position is
    // (x + 320, 200 - y): halves fall exactly where they are put.
    Matrix4 identity;
    setIdentity(identity);
    std::vector<Vector3> vertices;
    for (int k = -6; k <= 6; ++k) vertices.push_back({k + 0.5, -k - 0.5, 512});  // halves both ways
    const double guardXs[] = {-441, -440.5, -440, 539, 539.5, 540};              // screen x -121 .. 860
    const double guardYs[] = {320.5, 320, 319.5, -419, -419.5, -420};            // screen y -120.5 .. 620
    for (double x : guardXs) vertices.push_back({x, 0, 512});
    for (double y : guardYs) vertices.push_back({0, y, 512});
    const double limit = 0.1;
    vertices.push_back({1, 1, limit});                       // at the near limit: behind
    vertices.push_back({1, 1, std::nextafter(limit, 1.0)});  // just past it: clamps far off
    vertices.push_back({-1, -1, std::nextafter(limit, 1.0)});
    vertices.push_back({1, 1, std::nextafter(limit, 0.0)});
    vertices.push_back({0, 0, 0});
    vertices.push_back({5, 5, -100});
    vertices.push_back({1e12, -1e12, 1});                               // clamped to the ends of 32 bits
    vertices.push_back({(double(1 << 30) - 320) / 1e3, 0, 1e3 / 512});  // screen x 2^30: far
    vertices.push_back({(double(1 << 30) - 321) / 1e3, 0, 1e3 / 512});  // 2^30 - 1: near
    vertices.push_back({3e9, 3e9, -1});                                 // far but behind: counts as near
    // Each vertex alone in every lane of a block, then all of them together.
    for (const Vector3& vertex : vertices) {
        for (int lane = 0; lane < ProjectionBlock; ++lane) {
            Object3D object;
            object.vertexCount = uint16_t(lane + 1);
            for (int v = 0; v < lane; ++v) object.vertex[v] = {0, 0, 512};
            object.vertex[lane] = vertex;
            const std::string difference = compareWithRule(object, identity);
            ASSERT_EQ(difference, "") << "vertex " << vertex.x << "," << vertex.y << "," << vertex.z;
        }
    }
    Object3D all;
    all.vertexCount = uint16_t(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) all.vertex[v] = vertices[v];
    EXPECT_EQ(compareWithRule(all, identity), "");
}

TEST(VertexProjection, TheLastBlocksPaddingLeavesNearTheOriginAsTheVerticesSay) {
    // The object's origin lands far off the screen; its one vertex, and any
    // count short of a whole block, lands at the centre. The lanes that pad
    // the last block hold the origin and must not count as far.
    Matrix4 m;
    setIdentity(m);
    translate(m, 1e12, 0, 1);
    for (int count = 1; count < ProjectionBlock; ++count) {
        Object3D object;
        object.vertexCount = uint16_t(count);
        for (int v = 0; v < count; ++v) object.vertex[v] = {-1e12, 0, 511};
        EXPECT_EQ(compareWithRule(object, m), "") << count << " vertices";
    }
}

TEST(VertexProjection, ProductsAreRoundedBeforeTheyAreSummed) {
    // 10005 x 0.1 rounds to 1000.5; less 1000 that leaves 0.5, a half that
    // goes to even (screen x 320). Fused into one multiply-add, the product's
    // lost 5.6e-14 would survive the sum and carry the position to 321. One
    // case for each of the three products.
    struct Case {
        Matrix4 m;
        Vector3 vertex;
    };
    auto matrix = [](std::array<double, 12> rows) {
        Matrix4 m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = rows[size_t(3 * i + j)];
        m.m[3][3] = 1;
        return m;
    };
    const Case cases[] = {
        {matrix({0.1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0}), {10005, -1000, 512}},
        {matrix({1, 0, 0, 0.1, 1, 0, 0, 0, 1, 0, 0, 0}), {-1000, 10005, 512}},
        {matrix({1, 0, 0, 0, 1, 0, 0.1, 0, 0, 0, 0, 512}), {-1000, 0, 10005}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(oneVertex(c.vertex, c.m).x, 320);
        Object3D object;
        object.vertexCount = 1;
        object.vertex[0] = c.vertex;
        EXPECT_EQ(compareWithRule(object, c.m), "") << c.vertex.x << "," << c.vertex.y << "," << c.vertex.z;
    }
}

}  // namespace
