// Turns the object table and a camera into triangles on the screen: the view
// matrix, the perspective projection, the visibility tests, the depth-sorted
// draw list, and the far-to-near order in which the rasterisers get them.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/matrix4.h"
#include "gfx/objects.h"
#include "gfx/projection_lanes.h"

constexpr double FocalLength = 512;
constexpr double ScreenCentreX = 320;
constexpr double ScreenCentreY = 200;
constexpr double NearLimit = 0.1;
constexpr int DrawListCapacity = 8000;

// One visible triangle and its squared distance from the camera.
struct DrawItem {
    uint8_t object = 0;
    int32_t face = 0;
    double depth = 0;
};

struct DrawList {
    std::array<DrawItem, DrawListCapacity> items{};
    uint16_t drawCount = 0;
};
extern DrawList drawList;

// Object numbers drawn mapped instead of flat; a value that is no object
// number highlights nothing. The chess game chooses them each frame.
constexpr uint8_t NoHighlight = 0xFF;
struct SceneHighlights {
    uint8_t first = NoHighlight;
    uint8_t second = NoHighlight;
};

// view = inverse of camera; false when the camera's 3 x 3 part is singular.
bool buildViewMatrix(const Matrix4& camera, Matrix4& view);
// Draws objects 0 .. objectCount - 1 of objectTable into the FrameBuffer:
// the whole board first, then the pieces, each pass far to near; the pieces
// named in highlights are drawn mapped.
void renderScene(const Matrix4& camera, SceneHighlights highlights);
// The vertex projection takes `path` (one of projectionPaths()) from now on.
void useProjectionPath(ProjectionPath path);
// Start-up: the fastest projection path. Until it is called, the plain one.
void resetProjection();
// Sorts the draw list by depth, ascending.
void sortDrawItems();
// The integer back-face test: true when a, b, c run counter-clockwise on the
// screen (y down), that is, the triangle shows its front. Zero area is a back face.
bool facesViewer(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
