/*
 * Turns two environment variables into settings: an unusable frame rate gives 50 and a warning
 * text, while an unset or empty one gives 50 silently.
 */
#include "app/window/window_settings.h"

#include <cstdlib>
#include <cstring>

#include "app/checks/run_values.h"

namespace app {

uint32_t framesPerSecondFromEnvironment(std::string& warning) {
    warning.clear();
    const char* text = std::getenv("ZARVE_FPS");
    if (!text || !*text) return 50;
    int64_t fps = 0;
    if (!parseDecimalInteger(text, fps) || fps < MinFramesPerSecond || fps > MaxFramesPerSecond) {
        warning = std::string("ZARVE_FPS=") + text + " is not a frame rate from " + std::to_string(MinFramesPerSecond) +
                  " to " + std::to_string(MaxFramesPerSecond) + "; using 50";
        return 50;
    }
    // The range check above makes this narrowing from 64 bits lossless.
    return uint32_t(fps);
}

bool statsFromEnvironment() {
    const char* text = std::getenv("ZARVE_STATS");
    return text && *text && std::strcmp(text, "0") != 0;
}

}  // namespace app
