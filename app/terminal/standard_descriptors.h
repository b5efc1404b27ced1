// The three standard descriptors at start-up. A program started with one of
// them closed (`>&-`) would hand that number to the first file it opens, and
// whatever it then prints would land inside that file. Each closed one is
// opened on /dev/null before anything else is opened, so printing goes
// nowhere instead.
#pragma once

namespace app {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open. False
// when one stays closed (no /dev/null): the caller should not go on.
bool openClosedStandardDescriptors();

}  // namespace app
