// What --version prints: the program's name, the version and the commit the
// build came from (app/terminal/write_version.cmake finds it at build time).
#pragma once

#include <string>

namespace app {

// "zarve-capture 1.0.0 (commit 0123456789ab)"; the commit ends in "-dirty"
// when the tree had changes, and reads "unknown" for a tree without git.
std::string versionLine(const char* program);

}  // namespace app
