// The camera: one matrix placing the camera in the world (camera space x
// right, y up, z forward), set to a start placement once at start-up.
#pragma once

#include "gfx/matrix4.h"

extern Matrix4 Camera;

// Start-up: the start placement, looking at the board from above one side.
void setCameraStart(Matrix4& camera);
