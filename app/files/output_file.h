// Files the tools write. A regular file (or a new name) is written to a
// temporary file beside it and renamed into place only when complete, so the
// name holds either what it held before or the whole new file, whatever
// happens to the program. A symbolic link is followed and its target replaced
// the same way. What is not a regular file (a device, a FIFO, a socket) is
// written in place as a stream; a format that has to seek refuses it.
//
// The temporary file is named ".NAME.zarve-partial-PID", so one left behind
// by a killed program says what it is. Every write, flush and close is
// checked; the first failure is kept and reported with the name the user gave
// and the system's reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What a format asks of the place it goes to.
enum class OutputAccess {
    Stream,    // written front to back: a device or FIFO takes it in place
    Seekable,  // rewritten later (a header patched at the end): a regular file only
};

// Where an output path leads, found before any work starts.
struct OutputTarget {
    std::string name;       // as the user gave it, for messages
    std::string finalPath;  // links followed: the name that gets replaced
    std::string canonical;  // finalPath with its folder made absolute and free of links
    bool inPlace = false;   // not a regular file: written where it is, no rename
    bool exists = false;
    bool nullDevice = false;  // keeps nothing, so several outputs may share it
    dev_t device = 0;         // identity of an existing file
    ino_t inode = 0;
    mode_t mode = 0;  // permission bits of an existing file, kept by the replacement
};

// Looks at `path` for an output of `access`. False with one line when it
// cannot be one: an empty name, a folder, a missing folder, a loop of links,
// or a stream for a format that has to seek.
bool resolveOutput(const std::string& path, OutputAccess access, OutputTarget& target, std::string& error);

// The name `path` itself as the output, whatever it is now: written beside it
// and renamed over it, so that a link there is replaced rather than followed
// and a FIFO or device is replaced rather than opened.
OutputTarget entryTarget(const std::string& path);

// Whether files can be made in the folder `dir`: a temporary one is made and
// removed. False with one line naming the folder and the reason.
bool checkWritableFolder(const std::string& dir, std::string& error);

// True when both targets write the same file (same file on disk, or the same
// new name once links and folders are resolved).
bool sameOutput(const OutputTarget& a, const OutputTarget& b);

// The outputs of one run, each with the option that named it. False with one
// line naming both options when two of them are the same file.
struct NamedOutput {
    std::string option;
    OutputTarget target;
};
bool checkDistinctOutputs(const std::vector<NamedOutput>& outputs, std::string& error);

// True when `target` is the file standard output goes to.
bool isStandardOutput(const OutputTarget& target);

// The temporary name used for `finalPath`: ".NAME.zarve-partial-PID" beside
// it, with NAME cut and followed by a fingerprint of the whole name where
// that would pass the 255 bytes a file name may have. `attempt` > 0 adds a
// number, for a second output whose temporary would have the same name.
std::string partialName(const std::string& base, unsigned attempt);
std::string partialPath(const std::string& finalPath);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output not committed is discarded
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `target` (or opens the stream).
    bool open(const OutputTarget& target, std::string& error);
    // resolveOutput, then open.
    bool open(const std::string& path, OutputAccess access, std::string& error);
    // Writes to a descriptor that stays the caller's (standard output, an
    // unnamed file); `name` is used in messages. Seekable when it seeks.
    void attach(int fd, const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    bool isSeekable() const { return seekable_; }
    // Buffered. False once any write has failed; the failure is reported by
    // commit and error().
    bool write(const void* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Overwrites bytes already written (seekable outputs only).
    bool writeAt(uint64_t offset, const void* data, size_t size);
    // Hands the buffered bytes to the system.
    bool flush();
    uint64_t bytesWritten() const { return written_; }

    // Flushes and closes, checking both. After this only commit or discard.
    bool finishWriting(std::string& error);
    // finishWriting, then the temporary file takes the final name. False with
    // one line naming the file and the reason; the temporary is then removed.
    bool commit(std::string& error);
    // Closes and removes the temporary: the final name keeps what it had.
    void discard();

    const std::string& name() const { return name_; }
    // The file being written: the temporary, or the stream's own path. A
    // child program may write it by name before commit.
    const std::string& writePath() const { return writePath_; }
    // The first failure, or empty.
    const std::string& error() const { return error_; }

private:
    bool fail(int code);
    // All of `data`, at `offset` when given (the file's position unchanged),
    // else at the file's position; retried after signals that do not ask to stop.
    bool writeOut(const uint8_t* data, size_t size, std::optional<uint64_t> offset = std::nullopt);
    void reset();
    // Creates the temporary file beside target.finalPath (fd_, folderFd_,
    // tempName_); false with errno set.
    bool openTemporary(const OutputTarget& target);
    void forgetTemporary();

    int fd_ = -1;
    bool owned_ = false;      // fd_ closed by this object
    bool temporary_ = false;  // tempName_ is ours to rename or remove
    int folderFd_ = -1;       // the folder of the temporary and final names
    dev_t folderDevice_ = 0;
    ino_t folderInode_ = 0;
    std::string tempName_;
    int crashSlot_ = -1;  // the crash handler's record of tempName_
    std::string finalName_;
    bool seekable_ = false;
    bool closed_ = false;
    std::string name_;
    std::string writePath_;
    std::string finalPath_;
    std::string error_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
};

// Writes through standard output with every failure kept: the tools' report
// and JSON go through one of these and end with commit.
OutputFile standardOutput();

}  // namespace app
