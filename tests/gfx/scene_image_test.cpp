// The chess set from the camera's start placement, pieces standing on their
// squares, against a committed reference picture of the palette indices.
// Regenerate with: ZARVE_UPDATE_REFERENCES=1 build/tests/test-gfx --gtest_filter='SceneImage.*'

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/files/png_writer.h"
#include "demo/camera_path.h"
#include "demo/random.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"
#include "tests/support/standing_set.h"

namespace {

TEST(SceneImage, StartPlacementMatchesTheReference) {
    buildStandingSet(20260101);
    Matrix4 camera;
    setCameraStart(camera);
    // A white rook: texture raised into the bright half; a black bishop: the bare texture.
    const SceneHighlights highlights{17, 25};
    resetFrameBuffers();
    renderScene(camera, highlights);

    const std::string path = std::string(ZARVE_SOURCE_DIR) + "/tests/gfx/reference/start_placement.png";
    std::string error;
    if (std::getenv("ZARVE_UPDATE_REFERENCES")) {
        ASSERT_TRUE(app::writePng(path, FrameBuffer.data(), ScreenWidth, ScreenHeight, app::PngFormat::Grey, error))
            << error;
        GTEST_SKIP() << "wrote " << path;
    }
    app::PngImage reference;
    ASSERT_TRUE(app::readPng(path, reference, error)) << error;
    ASSERT_EQ(reference.width, ScreenWidth);
    ASSERT_EQ(reference.height, ScreenHeight);
    ASSERT_EQ(reference.format, app::PngFormat::Grey);
    int differing = 0, first = -1;
    for (int i = 0; i < ScreenBytes; ++i) {
        if (reference.pixels[i] != FrameBuffer[i]) {
            if (first < 0) first = i;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "first difference at x " << first % ScreenWidth << ", y " << first / ScreenWidth;
}

}  // namespace
