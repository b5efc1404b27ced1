#include "demo/camera_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/demo_clock.h"

namespace {

bool sameMatrix(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

class CameraPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        setCameraStart(camera);
        resetCameraPath(path);
    }
    void TearDown() override { DemoClock.store(0); }
    void step(int32_t tick) {
        DemoClock.store(tick);
        cameraStep(path, camera);
    }
    // The point `distance` ahead of the camera along its own z axis.
    std::array<double, 3> lookPoint(double distance) const {
        return {camera.m[3][0] + distance * camera.m[2][0], camera.m[3][1] + distance * camera.m[2][1],
                camera.m[3][2] + distance * camera.m[2][2]};
    }

    Matrix4 camera;
    CameraPath path;
};

TEST_F(CameraPathTest, StoredPlacementsAreRigid) {
    // Axes of unit length, perpendicular, right-handed: a mistyped digit in
    // the table shows here.
    for (int stage = 2; stage <= 8; ++stage) {
        Matrix4 m = storedPlacement(stage);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double dot = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-9) << "S" << stage << " rows " << i << ", " << j;
            }
            EXPECT_EQ(m.m[i][3], 0);
        }
        EXPECT_EQ(m.m[3][3], 1);
        double det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                     m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                     m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
        EXPECT_NEAR(det, 1, 1e-9) << "S" << stage;
    }
}

TEST_F(CameraPathTest, StageOneCirclesThePointItLooksAt) {
    // The start placement looks at a point 4000 ahead near the board's
    // centre; turning about its own y axis while moving along its own x axis
    // keeps that point fixed (to second order in the step).
    auto centre = lookPoint(4000);
    EXPECT_NEAR(centre[0], 0, 1e-9);
    EXPECT_LT(std::hypot(centre[1], centre[2] - 300), 600);
    for (int32_t tick = 1; tick < 6040; ++tick) {
        step(tick);
        auto p = lookPoint(4000);
        ASSERT_LT(std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]), 50) << "tick " << tick;
    }
    // And it went a good part of the way round.
    EXPECT_GT(std::hypot(camera.m[3][0] - 0, camera.m[3][1] - (-1000)), 1000);
}

TEST_F(CameraPathTest, FirstFrameAppliesTheTicksSinceTheStart) {
    Matrix4 expected = camera;
    rotateY(expected, 0.0016 * 7);
    translate(expected, -6.4 * 7, 0, 0);
    rotateZ(expected, -0.0016 * 7);
    step(7);
    EXPECT_TRUE(sameMatrix(camera, expected));
    EXPECT_EQ(path.previousFrameTick, 7);
}

TEST_F(CameraPathTest, NoTicksNoMotion) {
    step(100);
    Matrix4 before = camera;
    step(100);
    EXPECT_TRUE(sameMatrix(camera, before));

    // The first frame of a stage loads its placement even when no tick has
    // passed, and then moves nothing.
    path.previousFrameTick = 6241;
    step(6241);
    EXPECT_TRUE(sameMatrix(camera, storedPlacement(2)));
    EXPECT_TRUE(path.stageEntered[0]);
}

TEST_F(CameraPathTest, BoundaryTicksDoNotMoveAndTheirTicksAreLost) {
    for (int32_t boundary : {6240, 6535, 6835, 7300, 7600, 7840, 8200, 8700, 8830}) {
        path.previousFrameTick = boundary - 5;
        for (bool& entered : path.stageEntered) entered = true;  // no placement loads
        Matrix4 before = camera;
        step(boundary);
        EXPECT_TRUE(sameMatrix(camera, before)) << "tick " << boundary;
        EXPECT_EQ(path.previousFrameTick, boundary);
        // The next frame applies one tick, not six.
        Matrix4 oneTick = camera;
        step(boundary + 1);
        Matrix4 reference = before;
        CameraPath single;
        for (bool& entered : single.stageEntered) entered = true;
        single.previousFrameTick = boundary;
        DemoClock.store(boundary + 1);
        cameraStep(single, reference);
        EXPECT_TRUE(sameMatrix(camera, reference)) << "tick " << boundary;
        EXPECT_FALSE(sameMatrix(camera, oneTick)) << "tick " << boundary;
    }
}

TEST_F(CameraPathTest, LateFirstFrameLoadsThePlacementAndAppliesItsTicks) {
    path.previousFrameTick = 6200;
    step(6300);
    Matrix4 expected = storedPlacement(2);
    rotateY(expected, -0.00032 * 100);
    translate(expected, 1.28 * 100, 0, 0);
    rotateZ(expected, -0.00032 * 100);
    EXPECT_TRUE(sameMatrix(camera, expected));
    // Loaded once: the next frame continues from there.
    step(6301);
    EXPECT_FALSE(sameMatrix(camera, storedPlacement(2)));
    Matrix4 next = expected;
    rotateY(next, -0.00032);
    translate(next, 1.28, 0, 0);
    rotateZ(next, -0.00032);
    EXPECT_TRUE(sameMatrix(camera, next));
}

TEST_F(CameraPathTest, SlowStagesDivideByTheirDivisor) {
    struct Case {
        int32_t tick;
        double divisor;
    };
    // 1b counts from 6000, so its divisor jumps to 3 at 6040.
    const Case cases[] = {{6040, 3.0}, {6239, 1 + 239.0 / 20}, {7601, 1.05}, {8829, 1 + 129.0 / 10}};
    for (const Case& c : cases) {
        Matrix4 start;
        setIdentity(start);
        translate(start, 10, 20, 30);
        camera = start;
        resetCameraPath(path);
        for (bool& entered : path.stageEntered) entered = true;
        path.previousFrameTick = c.tick - 2;
        step(c.tick);
        // Stage 1b moves along own x by -6.4 u / s; 5b along own z by
        // -0.2 u / s; 7b along own x by -0.31 u / s (rotations first).
        Matrix4 expected = start;
        if (c.tick < 6240) {
            rotateY(expected, 0.0016 * 2 / c.divisor);
            translate(expected, -6.4 * 2 / c.divisor, 0, 0);
            rotateZ(expected, -0.0016 * 2 / c.divisor);
        } else if (c.tick < 7840) {
            rotateZ(expected, 0.002 * 2 / c.divisor);
            translate(expected, 0, 0, -0.2 * 2 / c.divisor);
        } else {
            rotateZ(expected, -0.0007 * 2 / c.divisor);
            rotateY(expected, 0.0007 * 2 / c.divisor);
            translate(expected, -0.31 * 2 / c.divisor, -0.16 * 2 / c.divisor, 0);
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(camera.m[i][j], expected.m[i][j], 1e-12) << "tick " << c.tick;
    }
}

TEST_F(CameraPathTest, EveryPlacementLoadsOnceOnItsStage) {
    const int32_t firstTicks[] = {6241, 6536, 6836, 7301, 7841, 8201, 8831};
    for (int stage = 2; stage <= 8; ++stage) {
        path.previousFrameTick = firstTicks[stage - 2];
        step(firstTicks[stage - 2]);
        EXPECT_TRUE(sameMatrix(camera, storedPlacement(stage))) << "S" << stage;
    }
    for (bool entered : path.stageEntered) EXPECT_TRUE(entered);
}

}  // namespace
