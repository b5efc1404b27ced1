#include "gfx/projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/rasterisers.h"

namespace {

// A scene of hand-made triangles seen by the identity camera (at the origin,
// looking along +z), so that world and camera space coincide.
class Projection : public ::testing::Test {
protected:
    void SetUp() override {
        resetObjects(objectTable);
        resetFrameBuffers();
        objectTable.objectCount = 3;  // 0: board (empty unless a test fills it), 1, 2: pieces
        for (int k = 0; k < 3; ++k) setIdentity(objectTable.object[k].matrix);
        setIdentity(camera);
        highlights = {33, 42};
        MapTexture.fill(7);
    }
    // Appends triangle (a, b, c) to object k with a shade; returns its face number.
    int addTriangle(int k, Vector3 a, Vector3 b, Vector3 c, uint8_t shade = 10) {
        Object3D& o = objectTable.object[k];
        uint16_t v = o.vertexCount;
        o.vertex[v] = a;
        o.vertex[v + 1] = b;
        o.vertex[v + 2] = c;
        o.face[o.faceCount] = {v, uint16_t(v + 1), uint16_t(v + 2)};
        o.faceShade[o.faceCount] = shade;
        o.vertexCount += 3;
        transformObject(o);
        return o.faceCount++;
    }
    // Counter-clockwise on the screen (y down) at depth z round screen point (sx, sy).
    int addFront(int k, double z, double size = 100, uint8_t shade = 10) {
        double s = size * z / 512;
        return addTriangle(k, {-s, -s, z}, {s, -s, z}, {0, s, z}, shade);
    }
    uint8_t centre() const { return FrameBuffer[200 * ScreenWidth + 320]; }
    Matrix4 camera;
    SceneHighlights highlights;
};

TEST_F(Projection, ViewMatrixInvertsTheCamera) {
    Matrix4 c;
    setIdentity(c);
    rotateX(c, 0.7);
    translate(c, 30, -1000, -4000);
    rotateY(c, -1.3);
    rotateZ(c, 0.2);
    Matrix4 view, product;
    ASSERT_TRUE(buildViewMatrix(c, view));
    multiplyMatrix(view, c, product);  // camera first, then view
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1 : 0, 1e-9) << i << "," << j;
}

TEST_F(Projection, SingularCameraDrawsNothing) {
    addFront(1, 1000);
    FrameBuffer.fill(77);
    Matrix4 flat = camera;
    flat.m[2][0] = 0, flat.m[2][1] = 0, flat.m[2][2] = 0;  // 3 x 3 part singular
    Matrix4 view;
    EXPECT_FALSE(buildViewMatrix(flat, view));
    renderScene(flat, highlights);
    EXPECT_EQ(drawList.drawCount, 0);
    for (uint8_t p : FrameBuffer) ASSERT_EQ(p, 77);
}

TEST_F(Projection, FrontFacesOnlyAndNothingAtTheNearLimit) {
    int front = addFront(1, 1000);
    addTriangle(1, {-50, -50, 900}, {0, 50, 900}, {50, -50, 900});  // the same seen from behind
    addTriangle(1, {-50, 0, 900}, {0, 0, 900}, {50, 0, 900});       // edge-on: zero area
    addTriangle(2, {-1, -1, 0.1}, {1, -1, 2}, {0, 1, 2});           // one corner exactly at the limit
    renderScene(camera, highlights);
    ASSERT_EQ(drawList.drawCount, 1);
    EXPECT_EQ(drawList.items[0].object, 1);
    EXPECT_EQ(drawList.items[0].face, front);
    EXPECT_EQ(objectTable.object[2].screenVertex[0].behind, 1);
    EXPECT_EQ(objectTable.object[2].screenVertex[1].behind, 0);

    // Just past the limit the same triangle is drawn.
    resetObjects(objectTable);
    objectTable.objectCount = 1;
    setIdentity(objectTable.object[0].matrix);
    addTriangle(0, {-1, -1, 0.1000001}, {1, -1, 2}, {0, 1, 2});
    renderScene(camera, highlights);
    EXPECT_EQ(drawList.drawCount, 1);
}

TEST_F(Projection, GuardWindowDropsTrianglesWithEveryCornerOutside) {
    // Corners at screen x -1000 and 1640, y -1000 and 1400: covers the screen.
    const double z = 1000, k = z / 512;
    addTriangle(1, {-1320 * k, -1200 * k, z}, {1320 * k, -1200 * k, z}, {0, 1200 * k, z});
    renderScene(camera, highlights);
    EXPECT_EQ(drawList.drawCount, 0);
    EXPECT_EQ(centre(), 0);
    // A corner at screen (860, 619) is still outside (x < 860 is inside) ...
    addTriangle(1, {-1320 * k, -1200 * k, z}, {540 * k, -419 * k, z}, {0, 1200 * k, z});
    renderScene(camera, highlights);
    EXPECT_EQ(drawList.drawCount, 0);
    // ... one at (859, 619) keeps the triangle.
    addTriangle(1, {-1320 * k, -1200 * k, z}, {539 * k, -419 * k, z}, {0, 1200 * k, z});
    renderScene(camera, highlights);
    ASSERT_EQ(drawList.drawCount, 1);
    EXPECT_EQ(drawList.items[0].face, 2);
    EXPECT_EQ(objectTable.object[1].screenVertex[7].x, 859);
    EXPECT_EQ(objectTable.object[1].screenVertex[7].y, 619);
}

TEST_F(Projection, ObjectsAtTheEdgesOfSightAreKeptWhileACornerIsInside) {
    // One triangle an object, reaching from one corner at the edge of the
    // guard window (or just past the near limit) away from the screen: the
    // object is drawn while that corner is inside, and not once it is a
    // pixel out. Screen (sx, sy) at depth z is camera (sx - 320, 200 - sy) z / 512.
    struct Corner {
        double sx, sy;
    };
    struct Case {
        const char* edge;
        Corner inside, outside, far1, far2;
    };
    const Case cases[] = {
        {"left", {-120, 300}, {-121, 300}, {-5000, 200}, {-5000, 400}},
        {"right", {859, 300}, {860, 300}, {5000, 200}, {5000, 400}},
        {"top", {300, -120}, {300, -121}, {200, -5000}, {400, -5000}},
        {"bottom", {300, 619}, {300, 620}, {200, 5000}, {400, 5000}},
    };
    const double z = 1000;
    auto at = [&](Corner c) { return Vector3{(c.sx - 320) * z / 512, (200 - c.sy) * z / 512, z}; };
    for (const Case& c : cases) {
        for (bool in : {true, false}) {
            resetObjects(objectTable);
            objectTable.objectCount = 2;
            setIdentity(objectTable.object[0].matrix);
            setIdentity(objectTable.object[1].matrix);
            const Vector3 a = at(in ? c.inside : c.outside), b = at(c.far1), d = at(c.far2);
            addTriangle(1, a, b, d);
            addTriangle(1, a, d, b);  // one of the two faces the viewer
            renderScene(camera, highlights);
            EXPECT_EQ(drawList.drawCount, in ? 1 : 0) << c.edge << (in ? ", corner inside" : ", corner outside");
        }
    }
    // Every corner just past the near limit: drawn; at it: not.
    for (double depth : {std::nextafter(NearLimit, 1.0), NearLimit}) {
        resetObjects(objectTable);
        objectTable.objectCount = 2;
        setIdentity(objectTable.object[1].matrix);
        addFront(1, depth);
        renderScene(camera, highlights);
        EXPECT_EQ(drawList.drawCount, depth > NearLimit ? 1 : 0) << "all corners at depth " << depth;
    }
}

TEST_F(Projection, CornersClampedAtTheEndsOfTheRangeKeepTheirWinding) {
    // Corner a projects to (-119, -120), inside the window; b and c lie so far
    // out that they clamp to (-2^31, 2^31 - 1) and (2^31 - 1, 2^31 - 1). The
    // area is then above 2^63: a 64-bit product would flip its sign.
    const Vector3 a{-439, 320, 512}, b{-1e12, -1e12, 512}, c{1e12, -1e12, 512};
    const int front = addTriangle(1, a, b, c);
    addTriangle(1, a, c, b);       // the same seen from behind
    int small = addFront(1, 800);  // an ordinary triangle beside them
    renderScene(camera, highlights);
    const ScreenVertex& far = objectTable.object[1].screenVertex[1];
    EXPECT_EQ(far.x, -2147483647 - 1);
    EXPECT_EQ(far.y, 2147483647);
    ASSERT_EQ(drawList.drawCount, 2);
    EXPECT_EQ(drawList.items[0].face + drawList.items[1].face, front + small);
}

TEST_F(Projection, FarToNearWithTheBoardFirst) {
    addFront(1, 2000, 100, 5);   // far piece triangle: colour 2 x 5 + 92 x side
    addFront(2, 1000, 100, 20);  // near piece triangle
    addFront(0, 500, 100, 30);   // board, nearest of all, still drawn first
    addFront(1, 3000, 150, 8);
    renderScene(camera, highlights);
    ASSERT_EQ(drawList.drawCount, 4);
    for (int i = 1; i < drawList.drawCount; ++i) EXPECT_LE(drawList.items[i - 1].depth, drawList.items[i].depth);
    EXPECT_DOUBLE_EQ(drawList.items[0].depth, 500.0 * 500 + std::pow(100.0 * 500 / 512 / 3, 2));
    EXPECT_EQ(centre(), (2 * 20 + 92 * pieceSide[2]) % 256);  // the near piece wins over the board
}

TEST_F(Projection, HighlightedPiecesAreDrawnMapped) {
    // Object 1 is white, object 9 black (pieceSide).
    objectTable.objectCount = 10;
    for (int k = 0; k < 10; ++k) setIdentity(objectTable.object[k].matrix);
    addFront(1, 1000, 100, 10);
    struct Case {
        uint8_t first, second;
        uint8_t expected;
    };
    const Case cases[] = {
        {33, 42, 2 * 10 + 92},  // no highlight: flat white
        {1, 42, 7 + 127},       // white highlighted: texel raised into the bright half
        {33, 1, 7 + 127},       // the second highlight alone
        {1, 1, 7 + 127},        // both naming it: drawn once, mapped
    };
    for (const Case& c : cases) {
        FrameBuffer.fill(0);
        highlights = {c.first, c.second};
        renderScene(camera, highlights);
        EXPECT_EQ(centre(), c.expected) << int(c.first) << " " << int(c.second);
    }
    objectTable.object[9] = objectTable.object[1];
    objectTable.object[1].faceCount = 0;
    highlights.first = 9;
    FrameBuffer.fill(0);
    renderScene(camera, highlights);
    EXPECT_EQ(centre(), 7);  // black highlighted: the bare texel
}

TEST_F(Projection, SortsByDepthAscending) {
    const double keys[] = {5, 3, 9, 1, 3, 7, 2, 8, 8, 0, 4};
    drawList.drawCount = 0;
    for (double key : keys) drawList.items[drawList.drawCount++] = {1, int32_t(key * 10), key};
    sortDrawItems();
    for (int i = 1; i < drawList.drawCount; ++i) ASSERT_LE(drawList.items[i - 1].depth, drawList.items[i].depth);
    for (int i = 0; i < drawList.drawCount; ++i)
        EXPECT_EQ(drawList.items[i].face, int32_t(drawList.items[i].depth * 10));
}

TEST(BackFaceTest, WindingDecidesAndExtremeCornersKeepTheirSign) {
    constexpr int32_t Max = 2147483647, Min = -2147483647 - 1;
    struct Case {
        ScreenVertex a, b, c;
        bool front;
    };
    const Case cases[] = {
        {{0, 0}, {0, 10}, {10, 0}, true},   // counter-clockwise with y down
        {{0, 0}, {10, 0}, {0, 10}, false},  // clockwise
        {{0, 0}, {5, 5}, {10, 10}, false},  // zero area
        // Corners at the clamped ends of the range: the products need 66 bits.
        {{Min, Min}, {Min, Max}, {Max, Min}, true},
        {{Min, Min}, {Max, Min}, {Min, Max}, false},
        {{Max, Max}, {Max, Min}, {Min, Max}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(facesViewer(c.a, c.b, c.c), c.front) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

}  // namespace
