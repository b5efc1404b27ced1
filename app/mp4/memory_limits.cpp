#include "app/mp4/memory_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

namespace app {
namespace {

// The first number in a file, or nothing when it is missing or says "max"
// (no limit), as memory.max, memory.current and their version 1 kin hold.
std::optional<uint64_t> numberIn(const std::string& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return uint64_t(value);
}

uint64_t availableSystemBytes(const std::string& meminfo) {
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return uint64_t(kb) * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageBytes > 0 ? uint64_t(pages) * uint64_t(pageBytes) : 0;
}

// The room under the limits of the group at `path` and each group above it.
// Version 1 keeps a limit far above any memory (about 2^63) for none.
std::optional<uint64_t> groupRoom(std::string folder, const char* limitFile, const char* usageFile,
                                  const std::string& top) {
    std::optional<uint64_t> room;
    for (;;) {
        const auto limit = numberIn(folder + "/" + limitFile);
        const auto usage = numberIn(folder + "/" + usageFile);
        if (limit && usage && *limit < (uint64_t(1) << 62)) {
            const uint64_t left = *limit > *usage ? *limit - *usage : 0;
            room = room ? std::min(*room, left) : left;
        }
        if (folder.size() <= top.size()) return room;
        folder.resize(folder.rfind('/'));
    }
}

std::optional<uint64_t> controlGroupRoom(const MemorySources& sources) {
    std::ifstream in(sources.ownGroups);
    std::string line;
    std::optional<uint64_t> room;
    auto tighten = [&room](std::optional<uint64_t> found) {
        if (found) room = room ? std::min(*room, *found) : *found;
    };
    while (std::getline(in, line)) {
        // "ID:CONTROLLERS:PATH": version 2 has "0::PATH", version 1 a line
        // whose controllers include "memory".
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path == "/") path.clear();
        if (controllers.empty()) {
            tighten(groupRoom(sources.groupRoot + path, "memory.max", "memory.current", sources.groupRoot));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            const std::string top = sources.groupRoot + "/memory";
            tighten(groupRoom(top + path, "memory.limit_in_bytes", "memory.usage_in_bytes", top));
        }
    }
    return room;
}

uint64_t addressSpaceRoom(const MemorySources& sources) {
    rlimit limit{};
    if (!sources.readAddressLimit || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    const auto pages = numberIn(sources.ownStatm);  // the first figure: pages mapped
    const uint64_t used = pages ? *pages * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
    // At least a byte, so that "no room" is not read as "no limit".
    return uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 1;
}

}  // namespace

MemoryRoom memoryRoom(const MemorySources& sources) {
    MemoryRoom room;
    room.residentBytes = availableSystemBytes(sources.meminfo);
    if (auto group = controlGroupRoom(sources)) {
        group = std::max<uint64_t>(*group, 1);  // a full group is not "not known"
        room.residentBytes = room.residentBytes ? std::min(room.residentBytes, *group) : *group;
    }
    room.addressSpaceBytes = addressSpaceRoom(sources);
    return room;
}

}  // namespace app
