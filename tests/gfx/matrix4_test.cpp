#include "gfx/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

void expectPoint(const Vector3& p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

TEST(Matrix4, TranslateFillsTheFourthRow) {
    Matrix4 m;
    setIdentity(m);
    translate(m, 1, 2, 3);
    EXPECT_EQ(m.m[3][0], 1);
    EXPECT_EQ(m.m[3][1], 2);
    EXPECT_EQ(m.m[3][2], 3);
    EXPECT_EQ(m.m[3][3], 1);
    expectPoint(transformPoint({0, 0, 0}, m), 1, 2, 3);
}

TEST(Matrix4, LaterOperationsActFirst) {
    Matrix4 m;
    setIdentity(m);
    translate(m, 100, 0, 0);
    rotateZ(m, Pi / 2);
    expectPoint(transformPoint({1, 0, 0}, m), 100, 1, 0);
}

TEST(Matrix4, RotationsTurnTheWayTheyAreDefined) {
    struct Case {
        void (*rotate)(Matrix4&, double);
        Vector3 in;
        Vector3 out;
    };
    // A quarter turn about each axis, seen on the two unit vectors it moves.
    const Case cases[] = {
        {rotateX, {0, 1, 0}, {0, 0, 1}}, {rotateX, {0, 0, 1}, {0, -1, 0}}, {rotateY, {1, 0, 0}, {0, 0, -1}},
        {rotateY, {0, 0, 1}, {1, 0, 0}}, {rotateZ, {1, 0, 0}, {0, 1, 0}},  {rotateZ, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        setIdentity(m);
        c.rotate(m, Pi / 2);
        expectPoint(transformPoint(c.in, m), c.out.x, c.out.y, c.out.z);
        EXPECT_EQ(m.m[0][3], 0);
        EXPECT_EQ(m.m[3][3], 1);
    }
}

TEST(Matrix4, MultiplyMayWriteOverEitherInput) {
    Matrix4 a, b;
    setIdentity(a);
    rotateX(a, 0.3);
    translate(a, 5, -7, 11);
    rotateY(a, -1.1);
    setIdentity(b);
    rotateZ(b, 0.7);
    translate(b, -2, 3, 40);

    Matrix4 separate;
    multiplyMatrix(a, b, separate);
    Matrix4 intoA = a;
    multiplyMatrix(intoA, b, intoA);
    Matrix4 intoB = b;
    multiplyMatrix(a, intoB, intoB);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(intoA.m[i][j], separate.m[i][j]);
            EXPECT_EQ(intoB.m[i][j], separate.m[i][j]);
        }

    // b is applied first, then a.
    Vector3 p{3, -4, 5};
    Vector3 expected = transformPoint(transformPoint(p, b), a);
    Vector3 got = transformPoint(p, separate);
    expectPoint(got, expected.x, expected.y, expected.z);
}

TEST(Matrix4, ACameraTurnedThenMovedCirclesItsTarget) {
    // Turning about the own y axis and moving along the own x axis by
    // radius x angle keeps the camera on a circle round the point ahead.
    Matrix4 m;
    setIdentity(m);
    translate(m, 0, 0, -4000);
    for (int i = 0; i < 1000; ++i) {
        rotateY(m, 0.0016);
        translate(m, -6.4, 0, 0);
    }
    Vector3 position{m.m[3][0], m.m[3][1], m.m[3][2]};
    EXPECT_NEAR(std::sqrt(position.x * position.x + position.z * position.z), 4000, 5);
    // Still looking at the centre: the forward axis (row 2) points at the origin.
    Vector3 forward{m.m[2][0], m.m[2][1], m.m[2][2]};
    EXPECT_NEAR(forward.x * -position.x + forward.z * -position.z, 4000, 5);
}

}  // namespace
