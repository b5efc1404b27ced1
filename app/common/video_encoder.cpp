#include "app/common/video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/common/interruption.h"
#include "app/common/png_writer.h"

extern char** environ;

namespace app {
namespace {

constexpr int InputWidth = FrameWidth;
constexpr int InputHeight = FrameHeight;
constexpr size_t InputFrameBytes = size_t(InputWidth) * InputHeight * 3;
// Our descriptors live at 10 and up so that mapping them onto ffmpeg's 0 to
// 4 never overwrites one still to be mapped.
constexpr int LowestOwnFd = 10;
// ffmpeg's descriptors for the intermediates.
constexpr int FirstFileFd = 3;

std::string errnoText(int code) { return std::strerror(code); }

int moveHigh(int fd) {
    if (fd < 0)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, LowestOwnFd);
    ::close(fd);
    return high;
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// An unnamed file in `folder`: created, then unlinked at once, so that it
// vanishes with the last descriptor whatever happens to the program.
int createUnlinkedFile(const std::string& folder, std::string& error) {
    std::string pattern = folder + "/.zarve-encode-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a temporary file in " + folder + ": " + errnoText(errno);
        return -1;
    }
    ::unlink(pattern.c_str());
    const int high = moveHigh(fd);
    if (high < 0)
        error = "cannot create a temporary file in " + folder + ": " + errnoText(errno);
    return high;
}

std::string fdPath(int childFd) { return "file:/proc/self/fd/" + std::to_string(childFd); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Starts `program` with `args`; its standard input is `inputFd` (or
// /dev/null), its standard output and error go to `logFd`, and `files` become
// its descriptors 3, 4, ...
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int inputFd, int logFd,
            const std::vector<int>& files, std::string& error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    for (size_t i = 0; i < files.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, files[i], FirstFileFd + int(i));

    // ffmpeg gets default signal handling and an empty mask whatever this
    // program set up for itself, and its own process group, so that a Ctrl-C
    // at the terminal reaches this program, which then stops ffmpeg.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int result = program.find('/') == std::string::npos
                           ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        error = "cannot run " + program + ": " + errnoText(result);
        return -1;
    }
    return pid;
}

// The last line ffmpeg wrote, for a one-line report.
std::string lastLogLine(int logFd) {
    std::string text;
    char block[4096];
    off_t offset = 0;
    ssize_t count;
    while ((count = pread(logFd, block, sizeof block, offset)) > 0) {
        text.append(block, size_t(count));
        offset += count;
        if (text.size() > 65536)
            text.erase(0, text.size() - 4096);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = text.find_last_of("\r\n");
    // "Error initializing output stream 0:0 -- " ends without its reason
    // when the reason was the line before (a full disk): that line says it.
    if (start != std::string::npos && text.ends_with("--")) {
        text.erase(start);
        start = text.find_last_of("\r\n");
    }
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    // ffmpeg names the intermediates by descriptor: a user knows them as
    // the encoder's own files.
    for (const std::string name : {"file:/proc/self/fd/", "/proc/self/fd/"}) {
        for (size_t at; (at = line.find(name)) != std::string::npos;) {
            size_t end = at + name.size();
            while (end < line.size() && line[end] >= '0' && line[end] <= '9')
                ++end;
            line.replace(at, end - at, "an intermediate file");
        }
    }
    return line;
}

// Waits for `pid`; true when it exited with status 0, else `error` says how
// it ended. An interruption stops the child at once.
bool waitFor(pid_t pid, const std::string& program, int logFd, std::string& error) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = program + " was lost: " + errnoText(errno);
            return false;
        }
        if (interruptRequested()) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            error = "interrupted";
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    const std::string line = lastLogLine(logFd);
    if (WIFSIGNALED(status))
        error = program + " was stopped by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) == 127)
        error = "cannot run " + program;
    else
        error = program + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    if (!line.empty())
        error += ": " + line;
    return false;
}

// Writes all of `data` to a pipe. A reader that has gone away gives EPIPE,
// not a SIGPIPE that would end this program: the signal is blocked for the
// write and a pending one taken back.
bool writeAll(int fd, const uint8_t* data, size_t size, int& errorCode) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR && !interruptRequested())
                continue;
            errorCode = errno;
            ok = false;
            break;
        }
        data += written;
        size -= size_t(written);
    }
    if (!ok && errorCode == EPIPE) {
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

std::vector<std::string> commonArguments() {
    return {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"};
}

}  // namespace

bool videoSizeForAspect(const std::string& aspect, int& width, int& height) {
    if (aspect == "4:3") {
        width = 1600;
        height = 1200;
        return true;
    }
    if (aspect == "square") {
        width = 1280;
        height = 800;
        return true;
    }
    return false;
}

bool isValidVideoSize(int width, int height) {
    return width >= 16 && height >= 16 && width <= 8192 && height <= 8192 && width % 2 == 0 && height % 2 == 0;
}

VideoEncoder::~VideoEncoder() {
    if (isOpen())
        abandon();
}

bool VideoEncoder::fail(const std::string& message) {
    if (error_.empty())
        error_ = message;
    return false;
}

void VideoEncoder::closeAll() {
    closeFd(videoPipe_);
    wav_.abandon();
    closeFd(videoFile_);
    closeFd(audioFile_);
    closeFd(logFile_);
    output_.discard();
    videoPid_ = -1;
    open_ = false;
}

void VideoEncoder::abandon() {
    closeFd(videoPipe_);
    if (videoPid_ > 0) {
        ::kill(videoPid_, SIGKILL);
        int status = 0;
        while (waitpid(videoPid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeAll();
}

bool VideoEncoder::open(const std::string& path, const VideoSettings& settings, std::string& error) {
    if (isOpen()) {
        error = "cannot write " + path + ": the encoder is already writing " + path_;
        return false;
    }
    if (!isValidVideoSize(settings.width, settings.height)) {
        error = "cannot write " + path + ": video size " + std::to_string(settings.width) + "x" +
                std::to_string(settings.height) + " must be even and between 16 and 8192";
        return false;
    }
    if (settings.framesPerSecond < 1 || settings.framesPerSecond > 1000 || settings.audioRateHz < 8000 ||
        settings.audioRateHz > 384000 || settings.encoderThreads < 1 || settings.encoderThreads > 64) {
        error = "cannot write " + path + ": bad frame rate, sound rate or thread count";
        return false;
    }
    if (path.empty()) {
        error = "cannot write a video without a file name";
        return false;
    }
    // The file the mux writes, beside its final name; a device or FIFO
    // cannot take an MP4, which is rewritten at its end.
    if (!output_.open(path, OutputAccess::Seekable, error))
        return false;

    settings_ = settings;
    path_ = path;
    error_.clear();
    frames_ = 0;
    converter_ = std::make_unique<RateConverter>(settings.audioRateHz);
    rgb_.assign(InputFrameBytes, 0);

    const std::string folder = folderOf(path);
    videoFile_ = createUnlinkedFile(folder, error);
    audioFile_ = videoFile_ < 0 ? -1 : createUnlinkedFile(folder, error);
    // The messages go elsewhere: a full output folder must not silence the
    // encoder's account of why it failed.
    const char* temporary = std::getenv("TMPDIR");
    logFile_ = audioFile_ < 0 ? -1 : createUnlinkedFile(temporary && *temporary ? temporary : "/tmp", error);
    int pipeFds[2] = {-1, -1};
    if (logFile_ >= 0 && pipe2(pipeFds, O_CLOEXEC) != 0)
        error = "cannot start the video encoder: " + errnoText(errno);
    const int readEnd = moveHigh(pipeFds[0]);
    videoPipe_ = moveHigh(pipeFds[1]);
    if (logFile_ < 0 || readEnd < 0 || videoPipe_ < 0) {
        if (readEnd >= 0)
            ::close(readEnd);
        closeAll();
        return false;
    }
    // A frame in one write where the system allows it.
    fcntl(videoPipe_, F_SETPIPE_SZ, int(1 << 20));

    const std::string outputSize = std::to_string(settings.width) + ":" + std::to_string(settings.height);
    std::vector<std::string> args = commonArguments();
    const std::vector<std::string> video = {
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "640x400",
        "-framerate", std::to_string(settings.framesPerSecond), "-i", "pipe:0",
        "-filter_threads", "1",
        // Nearest neighbour keeps every show pixel a sharp block; the colour
        // matrix is BT.709 and said so, as players assume for HD sizes.
        "-vf", "scale=" + outputSize + ":flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p",
        "-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf", "18",
        "-threads", std::to_string(settings.encoderThreads),
        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
        "-an", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
        "-f", "mp4", "-y", fdPath(FirstFileFd)};
    args.insert(args.end(), video.begin(), video.end());
    videoPid_ = spawn(settings.ffmpeg, args, readEnd, logFile_, {videoFile_}, error);
    ::close(readEnd);
    if (videoPid_ < 0) {
        closeAll();
        return false;
    }
    open_ = true;
    return true;
}

bool VideoEncoder::addFrame(const uint8_t* rgb) {
    if (!isOpen())
        return fail("no video is being written");
    if (!error_.empty())
        return false;
    int code = 0;
    if (!writeAll(videoPipe_, rgb, InputFrameBytes, code)) {
        // The encoder has gone: its own account of why is the useful one.
        closeFd(videoPipe_);
        if (!waitVideoPass())
            return false;
        return fail("cannot write " + path_ + ": " + errnoText(code));
    }
    ++frames_;
    return true;
}

bool VideoEncoder::addIndexedFrame(const uint8_t* pixels, const uint8_t* dac) {
    if (!isOpen())
        return fail("no video is being written");
    frameToRgb(pixels, dac, rgb_.data());
    return addFrame(rgb_.data());
}

bool VideoEncoder::writeAudioAtRate(const int16_t* stereo, size_t frames) {
    if (!wav_.write(stereo, frames)) {
        std::string error;
        wav_.close(error);
        return fail(error.empty() ? "cannot write the sound of " + path_ : error);
    }
    return true;
}

bool VideoEncoder::addAudio(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    if (!isOpen())
        return fail("no video is being written");
    if (!error_.empty())
        return false;
    if (rateHz == 0 || rateHz > 1000000)
        return fail("cannot write " + path_ + ": bad sound rate " + std::to_string(rateHz));
    if (!openSound())
        return false;
    converter_->push(stereo, frames, rateHz);
    return writeConverted();
}

bool VideoEncoder::openSound() {
    if (wav_.isOpen())
        return true;
    std::string error;
    OutputFile sound;
    sound.attach(audioFile_, "the sound of " + path_);
    if (!wav_.open(std::move(sound), converter_->outputRateHz(), error))
        return fail(error);
    return true;
}

bool VideoEncoder::writeConverted() {
    while (error_.empty() && converter_->available() > 0) {
        converted_.resize(2 * std::min<size_t>(converter_->available(), 4096));
        const size_t frames = converter_->pull(converted_.data(), converted_.size() / 2);
        writeAudioAtRate(converted_.data(), frames);
    }
    return error_.empty();
}

bool VideoEncoder::waitVideoPass() {
    std::string error;
    const bool ok = waitFor(videoPid_, settings_.ffmpeg, logFile_, error);
    videoPid_ = -1;  // reaped; the files stay open until finish or abandon
    if (!ok)
        fail("cannot write " + path_ + ": " + error);
    return ok;
}

bool VideoEncoder::finish(std::string& error) {
    if (!isOpen()) {
        error = error_.empty() ? "no video is being written" : error_;
        closeAll();
        return false;
    }
    closeFd(videoPipe_);  // end of input: the video pass completes its file
    if (videoPid_ > 0)
        waitVideoPass();
    if (error_.empty() && frames_ == 0)
        fail("cannot write " + path_ + ": no frames were captured");

    if (error_.empty()) {
        // Sound as long as the picture: what the converter still holds, then
        // silence after the last sample (or throughout when no sound was given).
        if (openSound()) {
            converter_->finish();
            writeConverted();
        }
        const uint64_t needed = (frames_ * wav_.rateHz() + uint64_t(settings_.framesPerSecond) - 1) /
                                uint64_t(settings_.framesPerSecond);
        const std::vector<int16_t> silence(2 * 4096, 0);
        while (error_.empty() && wav_.framesWritten() < needed) {
            const uint64_t count = std::min<uint64_t>(needed - wav_.framesWritten(), 4096);
            writeAudioAtRate(silence.data(), size_t(count));
        }
        std::string wavError;
        if (wav_.isOpen() && !wav_.close(wavError))
            fail(wavError);
    }

    if (error_.empty()) {
        std::vector<std::string> args = commonArguments();
        const std::vector<std::string> mux = {
            "-i", fdPath(FirstFileFd), "-i", fdPath(FirstFileFd + 1),
            "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy",
            "-c:a", "aac", "-b:a", "192k", "-ar", std::to_string(converter_->outputRateHz()), "-ac", "2",
            "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
            "-movflags", "+faststart", "-f", "mp4", "-y", "file:" + output_.writePath()};
        args.insert(args.end(), mux.begin(), mux.end());
        ftruncate(logFile_, 0);
        std::string spawnError;
        const pid_t pid = spawn(settings_.ffmpeg, args, -1, logFile_, {videoFile_, audioFile_}, spawnError);
        if (pid < 0) {
            fail("cannot write " + path_ + ": " + spawnError);
        } else if (!waitFor(pid, settings_.ffmpeg, logFile_, spawnError)) {
            fail("cannot write " + path_ + ": " + spawnError);
        } else {
            std::string commitError;
            if (!output_.commit(commitError))
                fail(commitError);
        }
    }
    closeAll();
    error = error_;
    return error_.empty();
}

}  // namespace app
