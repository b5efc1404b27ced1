// The camera: one matrix placing the camera in the world (camera space x
// right, y up, z forward), set to a start placement once and then moved every
// frame through eight stages. A stage either continues from where the camera
// is or jumps to a stored placement, and moves it by amounts proportional to
// the ticks since the previous frame, always in the camera's own frame.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/matrix4.h"

extern Matrix4 Camera;

// Start-up: the start placement, looking at the board from above one side.
void setCameraStart(Matrix4& camera);

constexpr int StoredPlacementCount = 7;  // S2..S8, one per stage 2..8

struct CameraPath {
    int32_t previousFrameTick = 0;                          // the tick the previous camera step used
    std::array<bool, StoredPlacementCount> stageEntered{};  // stages 2..8 at 0..6
    int16_t lastStepTicks = 0;                              // u of the last step, kept for state traces
};
extern CameraPath cameraPath;

void resetCameraPath(CameraPath& path);
// Stored placement S2..S8 (`stage` 2..8).
Matrix4 storedPlacement(int stage);
// The camera's stage (1..8) at tick `t`, 0 at a boundary tick where it
// rests; and the first tick of each stage (stage s at index s - 1).
int cameraStageAt(int32_t t);
std::array<int32_t, 8> cameraStageStarts();
// Frame step: moves `camera` by the ticks since the previous step.
void cameraStep(CameraPath& path, Matrix4& camera);
