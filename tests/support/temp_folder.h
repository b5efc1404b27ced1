// A fresh folder for one test, in the system's temporary folder, named after
// what it holds, the process and the test (so that tests running side by
// side never share one), and removed with all it holds when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    // `purpose` says what the folder holds: "png", "capture".
    explicit TempFolder(const std::string& purpose)
        : path_(std::filesystem::temp_directory_path() /
                ("zarve-" + purpose + "-" + std::to_string(::getpid()) + "-" + testName())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A name in the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    // The running test's name, with the slashes of parameterised tests
    // turned into dashes.
    static std::string testName() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    std::filesystem::path path_;
};
