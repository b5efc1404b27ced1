#include "app/files/crash_cleanup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/files/output_file.h"

namespace {

namespace fs = std::filesystem;

// The one word a fixture file holds.
std::string wordIn(const fs::path& path) {
    std::string word;
    std::ifstream(path) >> word;
    return word;
}

// Address space now in use, from /proc/self/statm.
rlim_t mappedNow() {
    std::ifstream in("/proc/self/statm");
    rlim_t pages = 0;
    in >> pages;
    return pages * rlim_t(sysconf(_SC_PAGESIZE));
}

// A program half way through its outputs when a library brings it down: one
// output committed, one still in its temporary, then `signal` on this thread
// and on `helpers` more at the same moment, with the address space nearly
// used up under a limit or with no limit at all.
[[noreturn]] void crashWhileWriting(const fs::path& dir, int signal, bool nearLimit, int helpers) {
    app::installCrashCleanup("crash-test");
    std::string error;
    app::OutputFile done;
    if (!done.open((dir / "done.txt").string(), app::OutputAccess::Seekable, error) || !done.write("new") ||
        !done.commit(error))
        std::_Exit(3);
    app::OutputFile pending;
    if (!pending.open((dir / "pending.txt").string(), app::OutputAccess::Seekable, error) || !pending.write("new") ||
        !pending.flush())
        std::_Exit(3);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i)
        threads.emplace_back([&go, signal] {
            while (!go) std::this_thread::yield();
            raise(signal);
        });
    if (nearLimit) {
        const rlimit limit{mappedNow() + (64 << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    }
    go = true;
    raise(signal);
    std::_Exit(4);
}

TEST(CrashCleanup, ALibraryThatBringsTheProgramDownLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        int signal;
        bool nearLimit;
        bool exitsWithOne;  // else the signal ends it, once the temporaries are gone
        const char* line;
        int helpers = 0;  // threads that crash along with the first
    };
    const std::vector<Case> cases = {
        {"abort near the address-space limit", SIGABRT, true, true, "crash-test: out of memory; no file was replaced"},
        {"fault near the address-space limit", SIGSEGV, true, true, "crash-test: out of memory; no file was replaced"},
        {"abort with room to spare", SIGABRT, false, false, "crash-test: aborted; no file was replaced"},
        {"fault with room to spare", SIGSEGV, false, false, "crash-test: segmentation fault; no file was replaced"},
        {"bus error with room to spare", SIGBUS, false, false, "crash-test: bus error; no file was replaced"},
        {"faults on several threads at once", SIGSEGV, true, true, "crash-test: out of memory; no file was replaced",
         4},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signal != SIGABRT && !app::crashCleanupHandlesFaults()) continue;
        const fs::path dir = fs::temp_directory_path() / ("zarve-crash-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        { std::ofstream(dir / "done.txt") << "old"; }
        { std::ofstream(dir / "pending.txt") << "old"; }
        if (c.exitsWithOne)
            EXPECT_EXIT(crashWhileWriting(dir, c.signal, c.nearLimit, c.helpers), ::testing::ExitedWithCode(1), c.line);
        else
            EXPECT_EXIT(crashWhileWriting(dir, c.signal, c.nearLimit, c.helpers), ::testing::KilledBySignal(c.signal),
                        c.line);
        EXPECT_EQ(wordIn(dir / "done.txt"), "new");
        EXPECT_EQ(wordIn(dir / "pending.txt"), "old");
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find("zarve-partial"), std::string::npos)
                << "left behind: " << entry.path().filename().string();
        fs::remove_all(dir);
    }
}

}  // namespace
