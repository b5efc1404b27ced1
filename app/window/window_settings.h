// The window program's settings from its environment. Numbers follow the
// options' decimal rule (app/terminal/option_values.h): " 60", "+60", "0x10"
// and "1e2" are refused like any other value out of range.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// ZARVE_FPS: frames per second, 1 to 1000; unset or empty means 50. Any
// other value is reported on `warning` and means 50.
uint32_t framesPerSecondFromEnvironment(std::string& warning);
// ZARVE_STATS: set, not empty and not "0".
bool statsFromEnvironment();

}  // namespace app
