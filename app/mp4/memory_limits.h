// How much memory this process can still take, for sizing work that grows
// with the number of threads (the video's encoders). Three things bound it:
// the memory the system has available, the memory limit of the process's
// control group (a container's or a service's), and the address space left
// under its RLIMIT_AS (`ulimit -v`). The first two bound what can be made
// resident, the last what can be mapped at all, which counts every thread's
// stack and malloc arena in full.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct MemoryRoom {
    uint64_t residentBytes = 0;      // the least of the system's and the control group's room; 0: not known
    uint64_t addressSpaceBytes = 0;  // RLIMIT_AS less the address space in use; 0: no limit
};

// Where the figures are read, so that a test can give a tree of its own.
struct MemorySources {
    std::string meminfo = "/proc/meminfo";
    std::string ownGroups = "/proc/self/cgroup";
    std::string groupRoot = "/sys/fs/cgroup";  // version 2 here, version 1 under memory/
    std::string ownStatm = "/proc/self/statm";
    bool readAddressLimit = true;  // getrlimit(RLIMIT_AS)
};

// The room now. A control group's room is its limit less its use, the
// tightest along the path from the process's group up to the root.
MemoryRoom memoryRoom(const MemorySources& sources = {});

}  // namespace app
