#include "demo/camera_path.h"

#include <cassert>
#include <numbers>

#include "demo/demo_clock.h"

Matrix4 Camera{};
CameraPath cameraPath{};

namespace {

// Placements S2..S8: rows 0..2 are the camera's own x, y and z axes in world
// coordinates, row 3 its position; the fourth column is (0, 0, 0, 1).
constexpr double StoredRows[StoredPlacementCount][4][3] = {
    {{0.983144072, 0.1427217462, -0.1142726428},
     {-0.1358643137, 0.1520625074, -0.978988193},
     {-0.1223463198, 0.9780120127, 0.1688901448},
     {-99.2800954, -1532.109766, -81.58954195}},
    {{0.5451973062, -0.8276253728, -0.1334021726},
     {-0.01516525283, 0.1493695414, -0.9886651381},
     {0.8381705748, 0.5410406477, 0.06888472357},
     {-1214.489977, -852.1780806, -189.1831207}},
    {{0.1928779611, -0.1278522938, -0.9728575862},
     {-0.3523203624, -0.9343806487, 0.05294492921},
     {-0.9157884332, 0.3325456273, -0.2252664009},
     {1227.352244, -272.4985544, 170.1745286}},
    {{-0.9993301249, -0.007192330721, 0.03588275265},
     {0.01513796903, -0.9739219256, 0.2263778361},
     {0.03331881529, 0.2267693832, 0.9733783968},
     {1070.185024, -115.8853015, -606.2674695}},
    {{-0.4724762822, -0.8753623844, 0.102502969},
     {0.707146809, -0.4459350281, -0.5487124395},
     {0.5260318938, -0.1867689659, 0.8297034411},
     {-1250.231802, -682.643181, -455.8525424}},
    {{-0.287369262, -0.9331581644, -0.2159507989},
     {0.07711945521, 0.2021868014, -0.9763058368},
     {0.9547101638, -0.2972142957, 0.01386237735},
     {-1438.629205, -636.9493756, -156.3438204}},
    {{0.06797613658, 0.9969191966, -0.03913259887},
     {-0.9946261873, 0.06464540973, -0.08086852663},
     {-0.07808964371, 0.04441943762, 0.9959562847},
     {270.5287815, -129.9128207, -3050.008626}},
};

enum class CameraOp : uint8_t { RotateX, RotateY, RotateZ, Translate };

// One operation per tick: an angle in radians, or a distance per axis.
struct CameraMotion {
    CameraOp op = CameraOp::Translate;
    double x = 0, y = 0, z = 0;  // rotations use x as the angle
};

// A stage is active while after < t < before. Stages that slow down divide
// every amount by s = 1 + (t - slowFrom) / slowTicks.
struct CameraStage {
    int32_t after = 0;
    int32_t before = 0;
    int placement = 0;  // 2..8: stored placement loaded on entry; 0: none
    int32_t slowFrom = 0;
    int32_t slowTicks = 0;  // 0: full speed
    int motionCount = 0;
    std::array<CameraMotion, 3> motions{};
};

constexpr CameraMotion rotX(double a) { return {CameraOp::RotateX, a, 0, 0}; }
constexpr CameraMotion rotY(double a) { return {CameraOp::RotateY, a, 0, 0}; }
constexpr CameraMotion rotZ(double a) { return {CameraOp::RotateZ, a, 0, 0}; }
constexpr CameraMotion move(double x, double y, double z) { return {CameraOp::Translate, x, y, z}; }

constexpr int32_t Always = INT32_MIN;  // stage 1 has no lower bound

// Stage 1 circles the board's centre: 6.4 / 0.0016 = 4000 is its distance
// from the start placement. Stage 1b opens at 6040 (>= 6040 is > 6039) but
// counts its divisor from 6000, so it jumps from 1 to 3.
constexpr std::array<CameraStage, 11> Stages = {{
    {Always, 6040, 0, 0, 0, 3, {rotY(0.0016), move(-6.4, 0, 0), rotZ(-0.0016)}},
    {6039, 6240, 0, 6000, 20, 3, {rotY(0.0016), move(-6.4, 0, 0), rotZ(-0.0016)}},
    {6240, 6535, 2, 0, 0, 3, {rotY(-0.00032), move(1.28, 0, 0), rotZ(-0.00032)}},
    {6535, 6835, 3, 0, 0, 2, {rotX(0.00032), move(0, 0.18, 0)}},
    {6835, 7300, 4, 0, 0, 2, {rotZ(0.00016), move(0, 0, 0.09)}},
    {7300, 7600, 5, 0, 0, 2, {rotZ(0.002), move(0, 0, -0.2)}},
    {7600, 7840, 0, 7600, 20, 2, {rotZ(0.002), move(0, 0, -0.2)}},
    {7840, 8200, 6, 0, 0, 3, {rotZ(0.002), rotY(-0.001), move(0.4, -0.2, 0)}},
    {8200, 8700, 7, 0, 0, 3, {rotZ(-0.0007), rotY(0.0007), move(-0.31, -0.16, 0)}},
    {8700, 8830, 0, 8700, 10, 3, {rotZ(-0.0007), rotY(0.0007), move(-0.31, -0.16, 0)}},
    {8830, 9800, 8, 0, 0, 2, {rotZ(-0.0007), move(0, 0, -0.16)}},
}};

const CameraStage* findStage(int32_t t) {
    for (const CameraStage& stage : Stages)
        if (stage.after < t && t < stage.before) return &stage;
    return nullptr;  // a boundary tick: the camera rests
}

// Each amount times u, divided by s where the stage slows down.
void applyMotion(Matrix4& camera, const CameraMotion& motion, double u, double s) {
    switch (motion.op) {
    case CameraOp::RotateX: rotateX(camera, motion.x * u / s); break;
    case CameraOp::RotateY: rotateY(camera, motion.x * u / s); break;
    case CameraOp::RotateZ: rotateZ(camera, motion.x * u / s); break;
    case CameraOp::Translate: translate(camera, motion.x * u / s, motion.y * u / s, motion.z * u / s); break;
    }
}

}  // namespace

void setCameraStart(Matrix4& camera) {
    setIdentity(camera);
    rotateX(camera, -std::numbers::pi / 4);
    translate(camera, 0, -1000, -4000);
    rotateX(camera, -std::numbers::pi / 15);
}

void resetCameraPath(CameraPath& path) { path = CameraPath{}; }

Matrix4 storedPlacement(int stage) {
    assert(stage >= 2 && stage <= 8);
    Matrix4 m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) m.m[row][column] = StoredRows[stage - 2][row][column];
    m.m[3][3] = 1;
    return m;
}

// An entry without a placement goes on with the stage before it (stage 1
// has none: it starts from the start placement).
int cameraStageAt(int32_t t) {
    int stage = 1;
    for (const CameraStage& entry : Stages) {
        if (entry.placement != 0) stage = entry.placement;
        if (entry.after < t && t < entry.before) return stage;
    }
    return 0;
}

std::array<int32_t, 8> cameraStageStarts() {
    std::array<int32_t, 8> starts{};  // stage 1 from the show's first tick
    for (const CameraStage& entry : Stages)
        if (entry.placement != 0) starts[size_t(entry.placement - 1)] = entry.after + 1;
    return starts;
}

void cameraStep(CameraPath& path, Matrix4& camera) {
    // The arithmetic works on 16-bit copies of the clock; during the show
    // the value stays far below 32768.
    int16_t t = int16_t(readDemoClock());
    int16_t u = int16_t(readDemoClock() - path.previousFrameTick);
    if (const CameraStage* stage = findStage(t)) {
        if (stage->placement != 0 && !path.stageEntered[stage->placement - 2]) {
            camera = storedPlacement(stage->placement);
            path.stageEntered[stage->placement - 2] = true;
        }
        double s = stage->slowTicks == 0 ? 1.0 : 1 + double(t - stage->slowFrom) / stage->slowTicks;
        for (int i = 0; i < stage->motionCount; ++i) applyMotion(camera, stage->motions[i], u, s);
    }
    path.previousFrameTick = t;
    path.lastStepTicks = u;
}
