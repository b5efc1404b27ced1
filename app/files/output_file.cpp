/*
 * Works out where an output name leads, then writes there so that a regular file is replaced only
 * once its new contents are complete. resolveOutput turns a name into an OutputTarget, which the
 * clash checks compare and OutputFile::open takes. Bytes go from write through a buffer to
 * writeOut; the first failure stays in error_ and blocks later writes until finishWriting or
 * commit reports it. commit renames the temporary over the final name, while discard, also run by
 * the destructor, deletes it. Devices and FIFOs are written in place, so discard cannot take back
 * what reached them. A mutex-guarded set keeps live temporaries apart across the process.
 */
#include "app/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "app/files/crash_cleanup.h"
#include "app/terminal/interruption.h"

namespace app {
namespace {

constexpr size_t BufferBytes = 1 << 16;
// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;
// Longest file name most file systems take.
constexpr size_t MaxNameBytes = 255;

// "b/a" gives "b", "/a" gives "/" and a bare "a" gives ".", so the result can be opened as a
// folder in each case.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool refuse(const std::string& name, const std::string& why, std::string& error) {
    error = "cannot write " + name + ": " + why;
    return false;
}

// Follows symbolic links from `path` to the name a write ends up at, which
// need not exist yet.
bool followLinks(const std::string& path, std::string& result, std::string& error) {
    std::string at = path;
    // A missing name ends the walk as a success, so a dangling link yields the name its target
    // would have. Forty links are followed; a forty-first, met with hops at 40, is refused, which
    // also ends a loop of links.
    for (int hops = 0;; ++hops) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) break;
            return refuse(path, std::strerror(errno), error);
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (hops == MaxLinks) return refuse(path, std::strerror(ELOOP), error);
        char target[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), target, sizeof target);
        // readlink adds no terminating zero and cuts silently, so a result that fills the buffer
        // may be incomplete and is refused.
        if (length <= 0 || size_t(length) >= sizeof target)
            return refuse(path, length < 0 ? std::strerror(errno) : "a link too long to follow", error);
        std::string next(target, size_t(length));
        // A relative target counts from the folder of the link itself: "a/b" pointing to "c" leads
        // to "a/c".
        at = next[0] == '/' ? next : folderOf(at) + "/" + next;
    }
    result = at;
    return true;
}

// SIGPIPE would end the program when a FIFO's reader has gone; blocked for
// the write, the write fails with EPIPE instead, which is reported.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalBlock() {
        const timespec noWait{0, 0};
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE raised by the write is still pending here and would be delivered as soon as
        // the old mask returns, so it is taken off first. If the caller had SIGPIPE blocked
        // already, a pending one may be the caller's own and is left alone.
        if (sigismember(&pending, SIGPIPE) && !sigismember(&previous_, SIGPIPE)) sigtimedwait(&pipe_, nullptr, &noWait);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t previous_;
};

}  // namespace

// stat looks through links to tell what is there now; followLinks then finds the name to rename
// over, so a link stays a link and its target is replaced. On success `canonical` identifies the
// place even for a file that does not exist yet, which sameOutput needs. On failure `target` may
// be partly filled.
bool resolveOutput(const std::string& path, OutputAccess access, OutputTarget& target, std::string& error) {
    target = OutputTarget{};
    target.name = path;
    if (path.empty()) {
        error = "an output file name is empty";
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return refuse(path, "it is a folder", error);
        target.exists = true;
        target.device = info.st_dev;
        target.inode = info.st_ino;
        target.mode = info.st_mode & 07777;
        if (!S_ISREG(info.st_mode)) {
            // Written where it is, through whatever name leads there.
            if (access == OutputAccess::Seekable)
                return refuse(path,
                              std::string("it is ") + kindOf(info.st_mode) +
                                  " and this format needs a regular file it can seek in",
                              error);
            target.inPlace = true;
            target.nullDevice = S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
            target.finalPath = path;
            target.canonical = path;
            return true;
        }
    } else if (errno != ENOENT) {
        return refuse(path, std::strerror(errno), error);
    }
    if (!followLinks(path, target.finalPath, error)) return false;
    const std::string base = baseOf(target.finalPath);
    if (base.empty() || base == "." || base == "..") return refuse(path, "it names a folder", error);
    char folder[PATH_MAX];
    struct stat folderInfo;
    // Only the folder goes through realpath, because the last part may not exist. "out/a" and
    // "./out/a" thus get the same canonical name. The fallback below starts with "folder " and not
    // with "/", so it cannot equal an absolute path.
    if (realpath(folderOf(target.finalPath).c_str(), folder) != nullptr) {
        if (stat(folder, &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
            return refuse(path, folderOf(target.finalPath) + " is not a folder", error);
        target.canonical = std::string(folder) + (std::string_view(folder) == "/" ? "" : "/") + base;
    } else if (errno == ENAMETOOLONG && stat(folderOf(target.finalPath).c_str(), &folderInfo) == 0 &&
               S_ISDIR(folderInfo.st_mode)) {
        // A folder deeper than an absolute path can name: told apart by its
        // identity instead.
        target.canonical =
            "folder " + std::to_string(folderInfo.st_dev) + ":" + std::to_string(folderInfo.st_ino) + "/" + base;
    } else {
        return refuse(path, "folder " + folderOf(target.finalPath) + ": " + std::strerror(errno), error);
    }
    if (target.exists) {
        // The name reached by following the links must be the file stat saw
        // (a magic link to a deleted file is not).
        struct stat final;
        if (stat(target.finalPath.c_str(), &final) != 0 || final.st_ino != target.inode ||
            final.st_dev != target.device)
            return refuse(path, "cannot tell which file it leads to", error);
    }
    return true;
}

// Takes the path as a directory entry: links are not followed and `exists` stays false, so a
// commit replaces a link itself, and the mode of the old file is not carried over. sameOutput then
// compares such a target by the path as spelled.
OutputTarget entryTarget(const std::string& path) {
    OutputTarget target;
    target.name = path;
    target.finalPath = path;
    target.canonical = path;
    return target;
}

// Tries the real thing, creating and removing an empty file, since permission bits alone do not
// tell of a read-only file system, for instance.
bool checkWritableFolder(const std::string& dir, std::string& error) {
    const int folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int file = -1;
    const std::string name = partialName(".zarve-folder-check", 0);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (folder >= 0) file = ::openat(folder, name.c_str(), flags, 0600);
    if (file < 0 && errno == EEXIST) {
        // Left by a killed run whose process number this one has.
        ::unlinkat(folder, name.c_str(), 0);
        file = ::openat(folder, name.c_str(), flags, 0600);
    }
    // Kept before the calls below, which may change errno.
    const int code = errno;
    if (file >= 0) {
        ::close(file);
        ::unlinkat(folder, name.c_str(), 0);
    }
    if (folder >= 0) ::close(folder);
    if (file >= 0) return true;
    error = "cannot write into folder " + dir + ": " + std::strerror(code);
    return false;
}

// Two existing files are compared by device and inode, so hard links and different spellings count
// as one file. The null device may be named twice, as nothing written there can collide. If either
// does not exist yet, only the canonical names can tell.
bool sameOutput(const OutputTarget& a, const OutputTarget& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode && !(a.nullDevice && b.nullDevice);
    return !a.inPlace && !b.inPlace && a.canonical == b.canonical;
}

bool checkDistinctOutputs(const std::vector<NamedOutput>& outputs, std::string& error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (sameOutput(outputs[i].target, outputs[j].target)) {
                error = outputs[i].option + " and " + outputs[j].option + " name the same file (" +
                        outputs[i].target.name +
                        (outputs[j].target.name == outputs[i].target.name ? "" : ", " + outputs[j].target.name) + ")";
                return false;
            }
        }
    }
    return true;
}

// Compares identities, not names, so it also holds when the shell has redirected standard output
// to the very file the target names.
bool isStandardOutput(const OutputTarget& target) {
    struct stat info;
    return target.exists && fstat(STDOUT_FILENO, &info) == 0 && info.st_dev == target.device &&
           info.st_ino == target.inode;
}

namespace {

// The temporary files this process has open, by folder and name, so that
// two outputs never share one: names cut to fit may agree.
struct LiveTemporaries {
    std::mutex lock;
    std::set<std::tuple<dev_t, ino_t, std::string>> names;
};
LiveTemporaries liveTemporaries;

// FNV-1a: a short fingerprint of a name cut to fit.
uint64_t nameHash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace

// The result never exceeds 255 bytes for a name that was cut. With process number 1234 and attempt
// 0 the suffix takes 19 bytes, so a base of up to 235 bytes is used whole. A longer one keeps 218
// bytes, and the dot, 17 bytes of fingerprint and the suffix bring it to exactly 255.
std::string partialName(const std::string& base, unsigned attempt) {
    std::string suffix = ".zarve-partial-" + std::to_string(::getpid());
    if (attempt > 0) suffix += "-" + std::to_string(attempt);
    if (1 + base.size() + suffix.size() <= MaxNameBytes) return "." + base + suffix;
    // A long name is cut so that the temporary name still fits, and the
    // whole name's fingerprint keeps names that agree up to the cut apart.
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(nameHash(base)));
    const size_t keep = MaxNameBytes - 1 - suffix.size() - std::strlen(hash);
    return "." + base.substr(0, keep) + hash + suffix;
}

// Gives the name of attempt 0 only; openTemporary moves on to a later attempt when a live output
// already holds that one.
std::string partialPath(const std::string& finalPath) {
    const std::string folder = folderOf(finalPath);
    const std::string prefix = finalPath.find('/') == std::string::npos ? "" : folder + (folder == "/" ? "" : "/");
    return prefix + partialName(baseOf(finalPath), 0);
}

OutputFile::~OutputFile() { discard(); }

// The assignment starts with discard() on this new object, so the members' defaults must already
// mean that nothing is open.
OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        owned_ = other.owned_;
        temporary_ = other.temporary_;
        folderFd_ = other.folderFd_;
        folderDevice_ = other.folderDevice_;
        folderInode_ = other.folderInode_;
        tempName_ = std::move(other.tempName_);
        // The crash slot holds its own copy of the name and the folder descriptor's number.
        // Neither changes in a move, so the registration carries over and only its owner changes.
        crashSlot_ = std::exchange(other.crashSlot_, -1);
        finalName_ = std::move(other.finalName_);
        seekable_ = other.seekable_;
        closed_ = other.closed_;
        name_ = std::move(other.name_);
        writePath_ = std::move(other.writePath_);
        finalPath_ = std::move(other.finalPath_);
        error_ = std::move(other.error_);
        buffer_ = std::move(other.buffer_);
        written_ = other.written_;
        // Must come before other.reset(), which would otherwise close the folder descriptor this
        // object has just taken over.
        other.fd_ = other.folderFd_ = -1;
        other.owned_ = other.temporary_ = other.closed_ = false;
        other.reset();
    }
    return *this;
}

// Closes the folder's descriptor but only drops fd_, and forgets the temporary's name without
// deleting the file. Callers therefore close fd_ and deal with the temporary first.
void OutputFile::reset() {
    if (folderFd_ >= 0) ::close(folderFd_);
    fd_ = folderFd_ = -1;
    tempName_.clear();
    finalName_.clear();
    owned_ = temporary_ = seekable_ = closed_ = false;
    name_.clear();
    writePath_.clear();
    finalPath_.clear();
    error_.clear();
    buffer_.clear();
    written_ = 0;
}

bool OutputFile::open(const std::string& path, OutputAccess access, std::string& error) {
    OutputTarget target;
    return resolveOutput(path, access, target, error) && open(target, error);
}

bool OutputFile::open(const OutputTarget& target, std::string& error) {
    discard();
    name_ = target.name;
    finalPath_ = target.finalPath;
    if (target.inPlace) {
        writePath_ = target.finalPath;
        // Neither created nor truncated: the device or FIFO was there when the target was
        // resolved. O_NOCTTY keeps a terminal from becoming the controlling one.
        fd_ = ::open(writePath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else if (!openTemporary(target)) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        reset();
        return false;
    }
    if (fd_ < 0) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        reset();
        return false;
    }
    owned_ = true;
    seekable_ = !target.inPlace;
    buffer_.reserve(BufferBytes);
    return true;
}

bool OutputFile::openTemporary(const OutputTarget& target) {
    // Through the folder's descriptor: the temporary and the rename work on
    // names inside it, whatever the length of the path that leads there.
    const std::string folder = folderOf(target.finalPath);
    folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folderInfo;
    if (folderFd_ < 0 || fstat(folderFd_, &folderInfo) != 0) return false;
    finalName_ = baseOf(target.finalPath);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    // Held from the look-up to the insert, so two threads cannot settle on one name. The look-up
    // also justifies the unlink below: without it, EEXIST could mean another output's live
    // temporary, which would then be deleted.
    std::lock_guard<std::mutex> hold(liveTemporaries.lock);
    for (unsigned attempt = 0; fd_ < 0; ++attempt) {
        std::string name = partialName(finalName_, attempt);
        if (liveTemporaries.names.count({folderInfo.st_dev, folderInfo.st_ino, name})) continue;
        fd_ = ::openat(folderFd_, name.c_str(), flags, 0666);
        if (fd_ < 0 && errno == EEXIST) {
            // Left by a killed run whose process number this one has.
            ::unlinkat(folderFd_, name.c_str(), 0);
            fd_ = ::openat(folderFd_, name.c_str(), flags, 0666);
        }
        if (fd_ < 0) return false;
        tempName_ = std::move(name);
    }
    liveTemporaries.names.insert({folderInfo.st_dev, folderInfo.st_ino, tempName_});
    // May be -1 when the slots are used up; the output still works, but the crash handler will not
    // remove its temporary. A name of 255 bytes just fits a slot.
    crashSlot_ = registerCrashTemporary(folderFd_, tempName_.c_str());
    folderDevice_ = folderInfo.st_dev;
    folderInode_ = folderInfo.st_ino;
    temporary_ = true;
    // A program given the path (the MP4's muxer) opens it by name; where the
    // whole path is too long for the system, through the folder's descriptor.
    const std::string prefix =
        target.finalPath.find('/') == std::string::npos ? "" : folder + (folder == "/" ? "" : "/");
    writePath_ = prefix + tempName_;
    if (writePath_.size() >= PATH_MAX) writePath_ = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + tempName_;
    // A replaced file keeps its permission bits, which fchmod sets regardless of the umask; a new
    // file has 0666 less the umask.
    if (target.exists) fchmod(fd_, target.mode);
    return true;
}

// Needs tempName_ and the folder's identity, so it has to run before reset(). It comes after the
// unlink or the rename, so the name is not offered to another output while the file still bears
// it.
void OutputFile::forgetTemporary() {
    if (!temporary_) return;
    forgetCrashTemporary(std::exchange(crashSlot_, -1));
    std::lock_guard<std::mutex> hold(liveTemporaries.lock);
    liveTemporaries.names.erase({folderDevice_, folderInode_, tempName_});
    temporary_ = false;
}

// discard() leaves owned_ false, and it stays so: the descriptor belongs to the caller and is not
// closed here. A pipe fails the lseek, and writeAt is then refused.
void OutputFile::attach(int fd, const std::string& name) {
    discard();
    fd_ = fd;
    name_ = name;
    writePath_.clear();
    seekable_ = lseek(fd, 0, SEEK_CUR) >= 0;
    buffer_.reserve(BufferBytes);
}

// Keeps the first failure, since later ones are mostly its consequences.
bool OutputFile::fail(int code) {
    if (error_.empty()) error_ = "cannot write " + name_ + ": " + std::strerror(code);
    return false;
}

bool OutputFile::writeOut(const uint8_t* data, size_t size, std::optional<uint64_t> offset) {
    PipeSignalBlock block;
    while (size > 0) {
        // A short write continues where it stopped: 8 bytes at offset 100 of which 3 were taken go
        // on with 5 at 103. pwrite leaves the file position alone, so the next append still lands
        // at the end.
        const ssize_t count = offset ? ::pwrite(fd_, data, size, off_t(*offset)) : ::write(fd_, data, size);
        if (count < 0) {
            // A signal in mid-write is retried unless the user asked to stop; then the write fails
            // with EINTR, so a stalled FIFO cannot hold the program.
            if (errno == EINTR && !interruptRequested()) continue;
            return fail(errno);
        }
        if (count == 0) return fail(ENOSPC);
        data += count;
        size -= size_t(count);
        if (offset) *offset += uint64_t(count);
    }
    return true;
}

// The buffer is emptied even after a failure; error_ is set by then and later writes are refused.
bool OutputFile::flush() {
    if (fd_ < 0 || closed_) return fail(EBADF);
    if (!error_.empty()) return false;
    const bool ok = buffer_.empty() || writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool OutputFile::write(const void* data, size_t size) {
    if (fd_ < 0 || closed_) return fail(EBADF);
    if (!error_.empty()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    written_ += size;
    // With 60000 bytes held, a block of 10000 would pass 65536, so the held bytes go out and the
    // block is buffered. A block of 65536 or more skips the buffer, but only after the flush,
    // which keeps the order.
    if (buffer_.size() + size > BufferBytes) {
        if (!flush()) return false;
        if (size >= BufferBytes) return writeOut(bytes, size);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t size) {
    if (!seekable_) return fail(ESPIPE);
    // Bytes still in the buffer would otherwise be appended later, over or after the patch. The
    // patch does not count in written_.
    if (!flush()) return false;
    return writeOut(static_cast<const uint8_t*>(data), size, offset);
}

// May be called again, or followed by commit: once closed_ is set, it only repeats the recorded
// result. The results of flush and close reach the caller through error_, so a failure that shows
// only at close still stops the commit.
bool OutputFile::finishWriting(std::string& error) {
    if (fd_ < 0 && !closed_) {
        error = error_.empty() ? "no output is open" : error_;
        return false;
    }
    if (!closed_) {
        flush();
        if (owned_) {
            if (::close(fd_) != 0) fail(errno);
        }
        fd_ = -1;
        closed_ = true;
    }
    error = error_;
    return error_.empty();
}

// The rename stays inside one folder and swaps the name in one step, so a reader finds either the
// old file or the whole new one. When it fails, the old file remains and the temporary is deleted.
// `error` is filled before discard(), which clears error_.
bool OutputFile::commit(std::string& error) {
    if (!finishWriting(error)) {
        discard();
        return false;
    }
    if (temporary_) {
        if (::renameat(folderFd_, tempName_.c_str(), folderFd_, finalName_.c_str()) != 0) {
            fail(errno);
            error = error_;
            discard();
            return false;
        }
        forgetTemporary();
    }
    reset();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0 && owned_ && !closed_) ::close(fd_);
    if (temporary_) {
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
        forgetTemporary();
    }
    reset();
}

// Bytes still buffered when the object is destroyed are dropped, so the caller has to flush or
// commit.
OutputFile standardOutput() {
    OutputFile out;
    out.attach(STDOUT_FILENO, "standard output");
    return out;
}

}  // namespace app
