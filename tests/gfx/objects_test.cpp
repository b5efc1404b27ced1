#include "gfx/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// One triangle (0, b, c) in a fresh record, prepared.
Object3D preparedTriangle(const Vector3& b, const Vector3& c) {
    Object3D object;
    object.vertexCount = 3;
    object.faceCount = 1;
    object.vertex[1] = b;
    object.vertex[2] = c;
    object.face[0] = {0, 1, 2};
    prepareObject(object);
    return object;
}

TEST(Objects, ShadeFollowsTheAngleToTheLight) {
    const Vector3 u{0, 1.5, -0.5};  // perpendicular to LightDirection
    const Vector3 w = cross(LightDirection, u);
    // u x w points along the light, w x u against it, L x u across it.
    EXPECT_EQ(preparedTriangle(u, w).faceShade[0], 31);
    EXPECT_EQ(preparedTriangle(w, u).faceShade[0], 1);
    EXPECT_EQ(preparedTriangle(LightDirection, u).faceShade[0], 16);
    EXPECT_NEAR(preparedTriangle(u, w).faceLight[0], 0.1, 1e-12);
}

TEST(Objects, MappingFollowsTheAveragedNormalAndIsClamped) {
    // Normal +x: u = 65 + 64 = 129, clamped to 127; v at the centre row.
    Object3D facingX = preparedTriangle({0, 1, 0}, {0, 0, 1});
    // Normal -y: v = -65 + 64 = -1, clamped to 0.
    Object3D facingMinusY = preparedTriangle({1, 0, 0}, {0, 0, 1});
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(facingX.vertexMap[v].u, 127);
        EXPECT_EQ(facingX.vertexMap[v].v, 64);
        EXPECT_EQ(facingMinusY.vertexMap[v].u, 64);
        EXPECT_EQ(facingMinusY.vertexMap[v].v, 0);
    }
    // A vertex shared by normals +x and +y averages them.
    Object3D corner;
    corner.vertexCount = 4;
    corner.faceCount = 2;
    corner.vertex[1] = {0, 1, 0};
    corner.vertex[2] = {0, 0, 1};
    corner.vertex[3] = {-1, 0, 0};
    corner.face[0] = {0, 1, 2};  // normal +x
    corner.face[1] = {0, 3, 2};  // normal +y
    prepareObject(corner);
    EXPECT_EQ(corner.vertexMap[0].u, 96);  // round(0.5 x 65 + 64) = round(96.5), halves to even
    EXPECT_EQ(corner.vertexMap[0].v, 96);
}

class BuiltObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        resetObjects(objectTable);
        buildObjects();
    }
    const Object3D& object(int k) const { return objectTable.object[k]; }
};

TEST_F(BuiltObjects, BoardIsACheckerboardAtZ300WithYReversed) {
    const Object3D& board = object(0);
    ASSERT_EQ(board.faceCount, 128);
    // Square (row, column) from the smallest corner index of each triangle.
    int shade[8][8] = {};
    for (int f = 0; f < 128; ++f) {
        const Face& face = board.face[f];
        int r = std::min({face.a / 9, face.b / 9, face.c / 9});
        int c = std::min({face.a % 9, face.b % 9, face.c % 9});
        if (shade[r][c] == 0) shade[r][c] = board.faceShade[f];
        EXPECT_EQ(board.faceShade[f], shade[r][c]) << "both triangles of a square share a shade";
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_TRUE(shade[r][c] == 148 || shade[r][c] == 54);
            if (c > 0) {
                EXPECT_NE(shade[r][c], shade[r][c - 1]);
            }
            if (r > 0) {
                EXPECT_NE(shade[r][c], shade[r - 1][c]);
            }
        }
    // The first square lies between corner rows 7, 8 and columns 7, 8.
    EXPECT_EQ(board.face[0].a, 8 * 9 + 8);
    for (int v = 0; v < 81; ++v) {
        EXPECT_NEAR(board.worldVertex[v].z, 300, 1e-9);
        EXPECT_NEAR(board.worldVertex[v].x, board.vertex[v].x, 1e-9);
        EXPECT_NEAR(board.worldVertex[v].y, -board.vertex[v].y, 1e-9);
        EXPECT_LE(board.vertexMap[v].u, 127);
    }
    EXPECT_EQ(board.vertexMap[80].u, 127);
    EXPECT_EQ(board.vertexMap[80].v, 127);
}

TEST_F(BuiltObjects, PiecesHang3500AboveTheirSquares) {
    EXPECT_EQ(objectTable.objectCount, 33);
    struct Cell {
        int first, last;
        double x, y;   // square of the first object
        double stepY;  // further objects of the group, along y
    };
    // Start squares: pawns on x = -750 / 750, the back ranks on x = -1050 / 1050.
    const Cell cells[] = {
        {1, 8, -750, -1050, 300}, {9, 16, 750, -1050, 300}, {17, 17, -1050, 1050, 0}, {18, 18, -1050, -1050, 0},
        {19, 19, 1050, -1050, 0}, {20, 20, 1050, 1050, 0},  {21, 21, 1050, 750, 0},   {22, 22, 1050, -750, 0},
        {23, 23, -1050, 750, 0},  {24, 24, -1050, -750, 0}, {25, 25, 1050, 450, 0},   {26, 26, 1050, -450, 0},
        {27, 27, -1050, 450, 0},  {28, 28, -1050, -450, 0}, {29, 29, 1050, 150, 0},   {30, 30, -1050, 150, 0},
        {31, 31, 1050, -150, 0},  {32, 32, -1050, -150, 0},
    };
    for (const Cell& cell : cells) {
        for (int k = cell.first; k <= cell.last; ++k) {
            const Matrix4& m = object(k).matrix;
            EXPECT_NEAR(m.m[3][0], cell.x, 1e-9) << "object " << k;
            EXPECT_NEAR(m.m[3][1], cell.y + (k - cell.first) * cell.stepY, 1e-9) << "object " << k;
            EXPECT_NEAR(m.m[3][2], -3500, 1e-9) << "object " << k;
            // The foot (object z = +300) hangs at 300 - 3500.
            double lowest = -1e9;
            for (int v = 0; v < object(k).vertexCount; ++v) lowest = std::max(lowest, object(k).worldVertex[v].z);
            EXPECT_NEAR(lowest, -3200, 1e-9) << "object " << k;
        }
    }
    // The black knights are turned on their squares: a vertex's x and y flip.
    const Vector3& local = object(21).vertex[40];
    EXPECT_NEAR(object(21).worldVertex[40].x, 1050 - local.x, 1e-9);
    EXPECT_NEAR(object(21).worldVertex[40].y, 750 - local.y, 1e-9);
    EXPECT_NEAR(object(23).worldVertex[40].x, -1050 + local.x, 1e-9);
}

TEST_F(BuiltObjects, CopiesShareTheirPreparedShading) {
    const int groups[][2] = {{1, 16}, {17, 20}, {21, 24}, {25, 28}, {29, 30}, {31, 32}};
    std::set<int> vertexCounts;
    for (const auto& group : groups) {
        const Object3D& first = object(group[0]);
        vertexCounts.insert(first.vertexCount);
        for (int k = group[0] + 1; k <= group[1]; ++k) {
            ASSERT_EQ(object(k).faceCount, first.faceCount);
            for (int f = 0; f < first.faceCount; ++f) ASSERT_EQ(object(k).faceShade[f], first.faceShade[f]);
            for (int v = 0; v < first.vertexCount; ++v) ASSERT_EQ(object(k).vertexMap[v].u, first.vertexMap[v].u);
        }
        for (int f = 0; f < first.faceCount; ++f) {
            EXPECT_GE(first.faceShade[f], 1);
            EXPECT_LE(first.faceShade[f], 31);
        }
    }
    EXPECT_EQ(vertexCounts, (std::set<int>{86, 128, 84, 184, 92, 241}));
}

TEST_F(BuiltObjects, TransformFollowsTheMatrix) {
    Object3D moved = object(5);
    translate(moved.matrix, 10, 20, 3500);
    rotateZ(moved.matrix, 0.5);
    transformObject(moved);
    for (int v = 0; v < moved.vertexCount; ++v) {
        Vector3 p = moved.vertex[v];
        Vector3 expected{p.x * std::cos(0.5) - p.y * std::sin(0.5), p.x * std::sin(0.5) + p.y * std::cos(0.5), p.z};
        EXPECT_NEAR(moved.worldVertex[v].x, expected.x + moved.matrix.m[3][0], 1e-9);
        EXPECT_NEAR(moved.worldVertex[v].y, expected.y + moved.matrix.m[3][1], 1e-9);
        EXPECT_NEAR(moved.worldVertex[v].z, expected.z, 1e-9);
    }
}

}  // namespace
