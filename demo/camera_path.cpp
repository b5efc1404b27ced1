#include "demo/camera_path.h"

#include <numbers>

Matrix4 Camera{};

void setCameraStart(Matrix4& camera) {
    setIdentity(camera);
    rotateX(camera, -std::numbers::pi / 4);
    translate(camera, 0, -1000, -4000);
    rotateX(camera, -std::numbers::pi / 15);
}
