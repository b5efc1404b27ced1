#include "app/terminal/version.h"

// Generated at build time; only this file includes it, so a new commit
// recompiles one file.
#include "zarve_version.h"

namespace app {

std::string versionLine(const char* program) {
    return std::string(program) + " " ZARVE_VERSION " (commit " ZARVE_COMMIT ")";
}

}  // namespace app
