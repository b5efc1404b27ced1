/*
 * Checks how outputs reach the disk: a path is resolved to the file it leads to, the bytes go to a
 * temporary, and a commit puts them under the final name, while a discard or a destructor leaves
 * the old file alone. FIFOs and devices are written in place instead, and accepted for streaming
 * but not for formats that seek. The tests share a folder of awkward entries (links, a loop of
 * links, a FIFO) and look both at the final files and for temporaries left behind.
 */
#include "app/files/output_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads the whole file unchanged, spaces and line ends included. A file that cannot be opened
// reads as empty text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds its entries anew for each test, as tests replace and chmod them.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "sub");
        { std::ofstream(dir / "old.txt") << "old"; }
        // Link targets are relative to the folder the link is in, not to the working directory.
        fs::create_symlink("old.txt", dir / "link");
        fs::create_symlink("link", dir / "link-to-link");
        // The folder sub exists but new.txt in it does not, so this link leads to a file that can
        // still be created.
        fs::create_symlink("sub/new.txt", dir / "dangling");
        fs::create_symlink("loop-b", dir / "loop-a");
        fs::create_symlink("loop-a", dir / "loop-b");
        // Nothing reads this FIFO, so an ordinary open for writing would block; a test that opened
        // it that way would hang.
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // Names in the folder that are not part of the fixture.
    std::vector<std::string> leftovers() const {
        // Looks directly in the folder, not in sub, and picks names by the marker that temporaries
        // carry.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.find("zarve-partial") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    // Must stay declared before dir, which is initialised from it; members are built in the order
    // of their declaration.
    TempFolder folder{"output"};
    const fs::path dir = folder.path();
};

TEST_F(OutputFileTest, PathsLeadWhereTheSystemWouldWrite) {
    using app::OutputAccess;
    struct Case {
        const char* name;
        std::string path;
        OutputAccess access;
        bool accepted;
        bool inPlace;
        std::string finalName;  // relative to the folder; empty: as given
    };
    // The same path can pass or fail by access alone: the FIFO and /dev/null are accepted as
    // streams, in place, and refused for a format that seeks.
    const Case cases[] = {
        {"new name", at("new.txt"), OutputAccess::Seekable, true, false, "new.txt"},
        {"existing file", at("old.txt"), OutputAccess::Seekable, true, false, "old.txt"},
        {"link to a file", at("link"), OutputAccess::Seekable, true, false, "old.txt"},
        {"link to a link", at("link-to-link"), OutputAccess::Stream, true, false, "old.txt"},
        {"dangling link", at("dangling"), OutputAccess::Stream, true, false, "sub/new.txt"},
        {"loop of links", at("loop-a"), OutputAccess::Stream, false, false, ""},
        {"folder", at("sub"), OutputAccess::Stream, false, false, ""},
        {"trailing slash", at("none/"), OutputAccess::Stream, false, false, ""},
        {"missing folder", at("none/x.txt"), OutputAccess::Stream, false, false, ""},
        {"file as folder", at("old.txt/x"), OutputAccess::Stream, false, false, ""},
        {"empty name", "", OutputAccess::Stream, false, false, ""},
        {"FIFO streamed", at("fifo"), OutputAccess::Stream, true, true, "fifo"},
        {"FIFO for a seeking format", at("fifo"), OutputAccess::Seekable, false, false, ""},
        {"device streamed", "/dev/null", OutputAccess::Stream, true, true, ""},
        {"device for a seeking format", "/dev/null", OutputAccess::Seekable, false, false, ""},
    };
    for (const Case& c : cases) {
        app::OutputTarget target;
        std::string error;
        const bool accepted = app::resolveOutput(c.path, c.access, target, error);
        EXPECT_EQ(accepted, c.accepted) << c.name << ": " << error;
        if (!accepted) {
            EXPECT_FALSE(error.empty()) << c.name;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
            // Searching for an empty path finds it in any text, so the check would prove nothing
            // for the empty name.
            if (!c.path.empty()) {
                EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": " << error;
            }
            continue;
        }
        EXPECT_EQ(target.inPlace, c.inPlace) << c.name;
        if (!c.finalName.empty()) {
            // Both sides are put in canonical form, in the variant that allows a last part that
            // does not exist yet, as with new.txt.
            EXPECT_EQ(fs::weakly_canonical(target.finalPath), fs::weakly_canonical(dir / c.finalName)) << c.name;
        }
    }
}

// Opens the output through a link three times: discarded, destroyed without a commit, and
// committed. The first two must leave the old text, so the last one starts from the same file.
TEST_F(OutputFileTest, CommitReplacesTheTargetAndDiscardKeepsIt) {
    std::string error;
    {
        app::OutputFile file;
        ASSERT_TRUE(file.open(at("link"), app::OutputAccess::Seekable, error)) << error;
        ASSERT_TRUE(file.write("never"));
        EXPECT_EQ(readText(dir / "old.txt"), "old");  // nothing under the name while writing
        file.discard();
    }
    EXPECT_EQ(readText(dir / "old.txt"), "old");
    {
        app::OutputFile file;
        ASSERT_TRUE(file.open(at("link"), app::OutputAccess::Seekable, error)) << error;
        ASSERT_TRUE(file.write("abandoned"));
    }  // destroyed without commit
    EXPECT_EQ(readText(dir / "old.txt"), "old");

    ::chmod(at("old.txt").c_str(), 0640);
    app::OutputFile file;
    ASSERT_TRUE(file.open(at("link"), app::OutputAccess::Seekable, error)) << error;
    ASSERT_TRUE(file.write("new text"));
    // Goes back over bytes already written, as a format does that fills in its header last: one
    // byte at offset 0 turns "new text" into "New text".
    ASSERT_TRUE(file.writeAt(0, "N", 1));
    ASSERT_TRUE(file.commit(error)) << error;
    // The link stays a link; the file it names holds the new bytes and keeps
    // its permissions.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readText(dir / "old.txt"), "New text");
    // These are the bits of the 0640 set above: read and write for the owner, read for the group.
    EXPECT_EQ(fs::status(dir / "old.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(leftovers().empty());
}

// partialPath gives the name open will choose, so writing that file by hand stands for a run that
// was killed. The output must take the name over and leave none of the old bytes.
TEST_F(OutputFileTest, AStaleTemporaryOfTheSameNameIsReplaced) {
    { std::ofstream(app::partialPath(at("old.txt"))) << "left by a killed run"; }
    app::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(at("old.txt"), app::OutputAccess::Stream, error)) << error;
    ASSERT_TRUE(file.write("fresh"));
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readText(dir / "old.txt"), "fresh");
    EXPECT_TRUE(leftovers().empty());
    // The temporary is a hidden file in the target's own folder: x.wav is written as
    // .x.wav.zarve-partial- and a suffix.
    EXPECT_NE(app::partialPath(at("x.wav")).find("/.x.wav.zarve-partial-"), std::string::npos);
}

// Names that agree up to where a temporary name must be cut: each output
// still gets a temporary of its own, within the 255 bytes of a file name,
// and each final name receives its own bytes.
TEST_F(OutputFileTest, LongNamesThatAgreeLongGetTemporariesOfTheirOwn) {
    // With the leading dot and the marker, a name of 241 characters already comes to 1 + 241 + 15
    // = 257 bytes, over the limit of 255. The first two names differ just in their last character,
    // which a plain cut could drop.
    const std::string common(240, 'a');
    const std::vector<std::string> names = {common + "1", common + "2", std::string(255, 'b'), "short"};
    // The outputs stay open together until the last loop, so a shared temporary would mix their
    // bytes.
    std::vector<app::OutputFile> files(names.size());
    std::set<std::string> temporaries;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string error;
        ASSERT_TRUE(files[i].open(at(names[i]), app::OutputAccess::Stream, error)) << error;
        const std::string temporary = fs::path(files[i].writePath()).filename();
        EXPECT_LE(temporary.size(), 255u) << names[i];
        EXPECT_TRUE(temporaries.insert(temporary).second) << "shared: " << temporary;
        ASSERT_TRUE(files[i].write("output " + std::to_string(i)));
    }
    // A name that needs no cut keeps the usual temporary name.
    EXPECT_EQ(temporaries.count(fs::path(app::partialPath(at("short"))).filename()), 1u);
    // The same final name twice in one process: the second temporary is numbered.
    app::OutputFile again;
    std::string error;
    // files[3] still holds the usual temporary for this name. The discard below must remove the
    // second one alone, or the commit of files[3] in the loop would fail.
    ASSERT_TRUE(again.open(at("short"), app::OutputAccess::Stream, error)) << error;
    EXPECT_NE(again.writePath(), files[3].writePath());
    again.discard();
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(files[i].commit(error)) << error;
        EXPECT_EQ(readText(dir / names[i]), "output " + std::to_string(i));
    }
    EXPECT_TRUE(leftovers().empty());
}

// An entry of a folder of pictures is replaced, never followed or opened:
// the link's target and the FIFO stay as they were, and nothing blocks.
TEST_F(OutputFileTest, AnEntryIsReplacedNotFollowedOrOpened) {
    for (const char* name : {"link", "fifo", "dangling"}) {
        app::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(app::entryTarget(at(name)), error)) << name << ": " << error;
        ASSERT_TRUE(file.write("picture"));
        ASSERT_TRUE(file.commit(error)) << name << ": " << error;
        // symlink_status looks at the entry itself; following it would report a regular file for a
        // link still in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_EQ(readText(dir / name), "picture") << name;
    }
    EXPECT_EQ(readText(dir / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(dir / "sub/new.txt"));
    std::string error;
    EXPECT_TRUE(app::checkWritableFolder(dir.string(), error)) << error;
    EXPECT_FALSE(app::checkWritableFolder(at("missing"), error));
    EXPECT_EQ(error, "cannot write into folder " + at("missing") + ": No such file or directory");
    // Also covers the folder check above, which may not leave a trial file behind.
    EXPECT_TRUE(leftovers().empty());
}

// On Linux /dev/full refuses writes with "No space left on device", which gives a disk-full error
// on demand.
TEST_F(OutputFileTest, WriteFailuresNameTheFileAndTheReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    app::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open("/dev/full", app::OutputAccess::Stream, error)) << error;
    EXPECT_FALSE(file.isSeekable());
    file.write("a little");  // buffered: the failure shows at the flush
    EXPECT_FALSE(file.commit(error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");

    // A seek on a stream is refused, not silently done.
    app::OutputFile stream;
    ASSERT_TRUE(stream.open("/dev/null", app::OutputAccess::Stream, error)) << error;
    // The refusal is remembered: /dev/null would take the bytes, yet the commit still fails and
    // names the file.
    EXPECT_FALSE(stream.writeAt(0, "x", 1));
    EXPECT_FALSE(stream.commit(error));
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
}

TEST_F(OutputFileTest, TheSameFileIsFoundThroughAnyName) {
    // A second name for the same inode, with no link to follow, so comparing resolved paths could
    // not match the two.
    fs::create_hard_link(dir / "old.txt", dir / "hard");
    auto target = [](const std::string& path) {
        app::OutputTarget t;
        std::string error;
        EXPECT_TRUE(app::resolveOutput(path, app::OutputAccess::Stream, t, error)) << error;
        return t;
    };
    struct Case {
        std::string a, b;
        bool same;
    };
    // The same file spelled from the working directory. It does not exist yet, so there is no
    // inode to compare and the match has to come from the path.
    const std::string relative = fs::relative(dir / "sub" / "new.txt", fs::current_path()).string();
    const Case cases[] = {
        {at("old.txt"), at("link"), true},
        {at("old.txt"), at("hard"), true},
        {at("link-to-link"), at("sub/../old.txt"), true},
        {at("dangling"), at("sub/new.txt"), true},
        {at("sub/new.txt"), relative, true},
        {at("new.txt"), at("sub/new.txt"), false},
        {at("old.txt"), at("fifo"), false},
        {at("fifo"), at("fifo"), true},
        {"/dev/null", "/dev/null", false},  // keeps nothing: may be shared
    };
    for (const Case& c : cases) EXPECT_EQ(app::sameOutput(target(c.a), target(c.b)), c.same) << c.a << " / " << c.b;

    std::string error;
    // The two options reach old.txt by different names, and the error must name both so that the
    // user knows which to change.
    EXPECT_FALSE(app::checkDistinctOutputs({{"--wav", target(at("link"))}, {"--trace", target(at("old.txt"))}}, error));
    EXPECT_NE(error.find("--wav and --trace"), std::string::npos) << error;
}

// Swaps the descriptor under standard output, so the output made by standardOutput() really writes
// to the full device. The order matters: save, redirect, write and commit, restore, then check.
TEST_F(OutputFileTest, StandardOutputFailuresAreReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Standard output pointed at a full device for the length of the test.
    const int saved = ::dup(STDOUT_FILENO);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ::dup2(::fileno(full), STDOUT_FILENO);
    app::OutputFile out = app::standardOutput();
    // The result is not checked, as a short text may sit in a buffer; the commit has to report the
    // failure.
    out.write("report");
    std::string error;
    // Kept for later: a failed check here would print its message to the full device, where it
    // would be lost.
    const bool committed = out.commit(error);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(full);
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, "cannot write standard output: No space left on device");
}

}  // namespace
