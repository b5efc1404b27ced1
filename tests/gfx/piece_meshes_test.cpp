/*
 * Holds the six stored piece meshes to fixed counts, extents and a common foot, and to a closed,
 * consistently wound surface. The kind number is the test parameter: it picks both the mesh loaded
 * in SetUp and the row of expected figures, whose name also leads to the OBJ source. Geometry is
 * mostly compared through rounded positions with the builder's negation undone, so vertices that
 * coincide count as one point. The tests outside the fixture load meshes by kind themselves, or
 * run the packer as a separate process and read its log.
 */
#include "gfx/piece_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct KindRules {
    const char* name;
    int vertices, triangles;
    int minX, maxX, minY, maxY, maxZ;  // stored extent (before negation); min z is -300
};
// Rows stand in kind order, because the same index selects the entry of StoredMeshes. A ten-sided
// ring of radius 125 with a vertex on the x axis reaches 125 in x but only 125 x sin 72° = 118.9,
// rounded to 119, in y.
const KindRules Rules[PieceKindCount] = {
    {"pawn", 86, 160, -125, 125, -119, 119, 10},   {"rook", 128, 136, -125, 125, -119, 119, 5},
    {"knight", 84, 152, -125, 125, -119, 119, 30}, {"bishop", 184, 344, -130, 130, -130, 130, 190},
    {"queen", 92, 168, -125, 125, -119, 119, 254}, {"king", 241, 330, -125, 125, -119, 119, 220},
};

using Position = std::tuple<long, long, long>;

// The stored coordinates of vertex v (the builder negated them).
Position stored(const Object3D& o, int v) {
    // Rounding to integers gives keys that compare exactly in sets and maps, and folds -0.0 into
    // 0.
    return {std::lround(-o.vertex[v].x), std::lround(-o.vertex[v].y), std::lround(-o.vertex[v].z)};
}

class PieceMesh : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { loadStoredMesh(mesh, StoredMeshes[GetParam()]); }
    const KindRules& rules() const { return Rules[GetParam()]; }
    Object3D mesh;
};

TEST_P(PieceMesh, CountsAndExtents) {
    ASSERT_EQ(mesh.vertexCount, rules().vertices);
    ASSERT_EQ(mesh.faceCount, rules().triangles);
    // The starting bounds lie outside the 16-bit range, so the first vertex replaces all of them.
    long lo[3] = {99999, 99999, 99999}, hi[3] = {-99999, -99999, -99999};
    for (int v = 0; v < mesh.vertexCount; ++v) {
        auto [x, y, z] = stored(mesh, v);
        long p[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    }
    EXPECT_EQ(lo[0], rules().minX);
    EXPECT_EQ(hi[0], rules().maxX);
    EXPECT_EQ(lo[1], rules().minY);
    EXPECT_EQ(hi[1], rules().maxY);
    EXPECT_EQ(lo[2], -300);
    EXPECT_EQ(hi[2], rules().maxZ);
}

TEST_P(PieceMesh, StandsOnTheCommonFoot) {
    // At z = -300 a centre and a ten-sided ring of radius 125; at z = -280
    // that ring again and a smaller one of radius 70 to 100.
    std::set<Position> positions;
    for (int v = 0; v < mesh.vertexCount; ++v) positions.insert(stored(mesh, v));
    EXPECT_TRUE(positions.count({0, 0, -300}));
    std::set<Position> inner;
    for (int k = 0; k < 10; ++k) {
        // Vertex k sits at k x 36 degrees: k = 1 gives (101.13, 73.47), looked up as (101, 73).
        long x = std::lround(125 * std::cos(k * M_PI / 5)), y = std::lround(125 * std::sin(k * M_PI / 5));
        EXPECT_TRUE(positions.count({x, y, -300})) << "bottom ring vertex " << k;
        EXPECT_TRUE(positions.count({x, y, -280})) << "upper ring vertex " << k;
    }
    int smallRing = 0;
    for (const auto& [x, y, z] : positions) {
        double r = std::hypot(double(x), double(y));
        // The limits allow one unit either side of 70 to 100 for rounded coordinates, and still
        // shut out the ring of radius 125. As the set holds a position once, doubled crease
        // vertices cannot make up the ten.
        smallRing += z == -280 && r >= 69 && r <= 101;
        EXPECT_GE(z, -300);
    }
    EXPECT_GE(smallRing, 10);
}

TEST_P(PieceMesh, EveryVertexUsedByOneToTenTriangles) {
    std::vector<int> users(mesh.vertexCount, 0);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const Face& t = mesh.face[f];
        // These are assertions rather than expectations because the indices address users just
        // below.
        ASSERT_LT(t.a, mesh.vertexCount);
        ASSERT_LT(t.b, mesh.vertexCount);
        ASSERT_LT(t.c, mesh.vertexCount);
        ++users[t.a], ++users[t.b], ++users[t.c];
    }
    for (int v = 0; v < mesh.vertexCount; ++v) {
        EXPECT_GE(users[v], 1) << "vertex " << v;
        EXPECT_LE(users[v], 10) << "vertex " << v;
    }
}

// Closed and consistently wound, by position (creases may store a vertex
// twice): every directed edge is met once by its reverse, so no back face
// can show through a gap; and each closed part, in object space, winds with
// its normals pointing inwards (negative signed volume).
TEST_P(PieceMesh, ClosedAndWoundInwards) {
    // Counts directed edges between positions. A triangle A, B, C adds AB, BC and CA; its
    // neighbour across AB must add BA, which it does only if both wind the same way.
    std::map<std::pair<Position, Position>, int> edges;
    for (int f = 0; f < mesh.faceCount; ++f) {
        const Face& t = mesh.face[f];
        const int corner[3] = {t.a, t.b, t.c};
        for (int e = 0; e < 3; ++e) ++edges[{stored(mesh, corner[e]), stored(mesh, corner[(e + 1) % 3])}];
        // No degenerate triangle: the normal must exist.
        const Vector3 &a = mesh.vertex[t.a], &b = mesh.vertex[t.b], &c = mesh.vertex[t.c];
        Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        // Length of the cross product, twice the triangle's area: zero when corners coincide or
        // lie on one line.
        double n = std::hypot(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        EXPECT_GT(n, 0) << "triangle " << f;
    }
    for (const auto& [edge, count] : edges) {
        // One use in each direction means that exactly two triangles share the edge. The first
        // failure ends the test, since the volumes below mean something only for a closed surface.
        ASSERT_EQ(count, 1) << "an edge is used twice in the same direction";
        auto reverse = edges.find({edge.second, edge.first});
        ASSERT_TRUE(reverse != edges.end()) << "an open edge";
    }

    // Parts: triangles joined through shared positions.
    std::vector<int> root(mesh.vertexCount);
    std::iota(root.begin(), root.end(), 0);
    // Follows the links to a part's representative vertex, pointing each visited vertex at its
    // grandparent on the way to keep later searches short.
    auto find = [&](int v) {
        while (root[v] != v) v = root[v] = root[root[v]];
        return v;
    };
    std::map<Position, int> first;
    for (int v = 0; v < mesh.vertexCount; ++v) {
        auto [it, fresh] = first.insert({stored(mesh, v), v});
        // Joins vertices stored twice at one position; without this a crease would cut a closed
        // part into open pieces.
        if (!fresh) root[find(v)] = find(it->second);
    }
    for (int f = 0; f < mesh.faceCount; ++f) {
        root[find(mesh.face[f].b)] = find(mesh.face[f].a);
        root[find(mesh.face[f].c)] = find(mesh.face[f].a);
    }
    std::map<int, double> volume;
    for (int f = 0; f < mesh.faceCount; ++f) {
        const Vector3 &a = mesh.vertex[mesh.face[f].a], &b = mesh.vertex[mesh.face[f].b],
                      &c = mesh.vertex[mesh.face[f].c];
        // Adds a · (b x c), six times the signed volume of the tetrahedron between the origin and
        // the triangle. Over a closed part the sum does not depend on where the origin lies, and
        // only its sign is needed. Negating all three coordinates flips that sign, so the same
        // winding gives a positive volume in stored coordinates.
        volume[find(mesh.face[f].a)] +=
            a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    }
    // Each part is judged alone, as a small one wound the wrong way would vanish in the total.
    for (const auto& [part, v] : volume) EXPECT_LT(v, 0) << "a part is wound outwards";
}

TEST_P(PieceMesh, PackedTablesMatchTheObjFile) {
    std::ifstream obj(std::string(ZARVE_SOURCE_DIR) + "/content/pieces/" + rules().name + ".obj");
    ASSERT_TRUE(obj) << "missing " << rules().name << ".obj";
    std::vector<Position> vertices;
    std::vector<std::tuple<int, int, int>> faces;
    std::string line;
    while (std::getline(obj, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "v") {
            long x, y, z;
            in >> x >> y >> z;
            vertices.push_back({x, y, z});
        } else if (tag == "f") {
            int a, b, c;
            in >> a >> b >> c;
            // OBJ files number vertices from 1, the mesh from 0.
            faces.push_back({a - 1, b - 1, c - 1});
        }
    }
    ASSERT_EQ(vertices.size(), size_t(mesh.vertexCount));
    ASSERT_EQ(faces.size(), size_t(mesh.faceCount));
    for (int v = 0; v < mesh.vertexCount; ++v) {
        // The builder stores the negated coordinates.
        auto [x, y, z] = vertices[v];
        // Exact comparison works because these small integers have exact floating-point values.
        EXPECT_EQ(mesh.vertex[v].x, -double(x));
        EXPECT_EQ(mesh.vertex[v].y, -double(y));
        EXPECT_EQ(mesh.vertex[v].z, -double(z));
    }
    // Order counts too: the same triangle listed from another corner fails.
    for (int f = 0; f < mesh.faceCount; ++f) {
        auto [a, b, c] = faces[f];
        EXPECT_EQ(mesh.face[f].a, a);
        EXPECT_EQ(mesh.face[f].b, b);
        EXPECT_EQ(mesh.face[f].c, c);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PieceMesh, ::testing::Range(0, PieceKindCount),
                         [](const auto& test) { return std::string(Rules[test.param].name); });

// The heads of the knight, bishop and king are not turned shapes: a tenth of
// a turn does not map the mesh onto itself, while it does for the pawn.
TEST(PieceMeshes, TopsThatAreNotTurnedShapes) {
    // Turns every distinct position by 36 degrees at its own height and looks for a stored one
    // within a unit in x and y, since both sides were rounded.
    auto symmetric = [](int kind) {
        Object3D o;
        loadStoredMesh(o, StoredMeshes[kind]);
        std::set<Position> positions;
        for (int v = 0; v < o.vertexCount; ++v) positions.insert(stored(o, v));
        int matched = 0;
        for (const auto& [x, y, z] : positions) {
            double c = std::cos(M_PI / 5), s = std::sin(M_PI / 5);
            Position turned{std::lround(double(x) * c - double(y) * s), std::lround(double(x) * s + double(y) * c), z};
            for (long dx = -1; dx <= 1; ++dx)
                for (long dy = -1; dy <= 1; ++dy)
                    if (positions.count({std::get<0>(turned) + dx, std::get<1>(turned) + dy, z})) {
                        // Counts the position once; setting both offsets to 2 then ends both
                        // loops.
                        ++matched;
                        dx = dy = 2;
                    }
        }
        return matched == int(positions.size());
    };
    EXPECT_TRUE(symmetric(PawnKind));
    EXPECT_FALSE(symmetric(KnightKind));
    EXPECT_FALSE(symmetric(BishopKind));
    EXPECT_FALSE(symmetric(KingKind));
}

// The packer refuses a mesh that breaks the stored format, with one line.
TEST(PiecePacker, RefusesBadMeshes) {
    const std::string dir = std::string(ZARVE_BINARY_DIR) + "/packer-test";
    std::system(("mkdir -p " + dir).c_str());
    const std::string source = std::string(ZARVE_SOURCE_DIR) + "/content/pieces/";
    std::string objs;
    // The other five meshes are the real ones, so a refusal can come only from the pawn written
    // below.
    for (const char* name : {"rook", "knight", "bishop", "queen", "king"}) objs += " " + source + name + ".obj";
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "it must have 86 and 160"},
        {"v 0 0 0\nf 1 2 3\n", "not defined"},
        {"v 0 0 40000\n", "16-bit"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n", "only triangles"},
        {"vt 0 0\n", "understood"},
    };
    for (const Case& c : cases) {
        const std::string bad = dir + "/pawn.obj", out = dir + "/out.cpp", log = dir + "/log.txt";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the packer starts.
        std::ofstream(bad) << c.text;
        // Removes any earlier output, so that a file found afterwards must come from this run.
        std::remove(out.c_str());
        std::string command =
            std::string(ZARVE_BINARY_DIR) + "/content/pieces/pack-pieces " + out + " " + bad + objs + " 2>" + log;
        // A program that fails to start also gives a non-zero status; the message check below
        // tells the two apart.
        EXPECT_NE(std::system(command.c_str()), 0) << c.text;
        std::ifstream logFile(log);
        std::string message((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_FALSE(std::ifstream(out).good()) << "no output on failure";
    }
}

}  // namespace
