#include "app/capture/capture.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/terminal/console_text.h"
#include "app/resample/converter_thread.h"
#include "app/checks/frame_checks.h"
#include "app/terminal/interruption.h"
#include "app/files/output_file.h"
#include "app/files/png_writer.h"
#include "app/terminal/progress_bar.h"
#include "app/checks/run_values.h"
#include "app/checks/show_digest.h"
#include "app/capture/state_trace.h"
#include "app/capture/stretch_replay.h"
#include "app/mp4/video_encoder.h"
#include "app/files/wav_writer.h"
#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/gf1.h"
#include "pc/offline_machine.h"

namespace app {
namespace {

// The card's sound into the WAV at the host rate, through the converter that
// every output shares. The conversion runs on a thread beside the show; the
// show's thread writes what has been converted after each block.
class SoundOut {
public:
    explicit SoundOut(WavWriter& wav) : wav_(wav) {}
    void add(const int16_t* stereo, size_t frames, uint32_t rateHz) {
        converter_.push(stereo, frames, rateHz);
        write();
    }
    // The card's sound before the outputs start (--from) goes through the
    // converter as well, so that its filter holds what it holds in a whole
    // run and the frames after equal that run's; what it makes of the lead
    // is dropped: the output frames before the card-clock time it spans.
    void lead(const int16_t* stereo, size_t frames, uint32_t rateHz) {
        converter_.push(stereo, frames, rateHz);
        leadTicks_.add(frames, rateHz);
        dropTarget_ = (leadTicks_.ticks * CaptureSoundRateHz + pc::Gf1ClockHz - 1) / pc::Gf1ClockHz;
        write();
    }
    // The end of the sound: what the converter still holds goes out.
    void finish() {
        converter_.finish();
        write();
    }
    bool outOfMemory() { return converter_.outOfMemory(); }

private:
    void write() {
        converter_.take(converted_);
        const size_t frames = converted_.size() / 2;
        const size_t drop = size_t(std::min<uint64_t>(frames, dropTarget_ - dropped_));
        dropped_ += drop;
        if (frames > drop && wav_.isOpen()) wav_.write(converted_.data() + 2 * drop, frames - drop);
    }
    // Ticks of the card clock that frames fill, by the converter's rule:
    // each frame holds clock / rate ticks, one more whenever the owed
    // fraction passes a whole tick; a new rate starts on a whole tick.
    struct CardTicks {
        uint64_t ticks = 0;
        uint32_t rateHz = 0;
        uint64_t phase = 0;
        void add(size_t frames, uint32_t rate) {
            if (rate == 0) return;
            if (rate != rateHz) {
                rateHz = rate;
                phase = 0;
            }
            const uint64_t owed = phase + uint64_t(frames) * (pc::Gf1ClockHz % rate);
            ticks += uint64_t(frames) * (pc::Gf1ClockHz / rate) + owed / rate;
            phase = owed % rate;
        }
    };
    WavWriter& wav_;
    ConverterThread converter_{CaptureSoundRateHz};
    std::vector<int16_t> converted_;
    CardTicks leadTicks_;
    uint64_t dropTarget_ = 0;  // converted frames of the lead
    uint64_t dropped_ = 0;
};

class CaptureSinks : public pc::FrameSink, public pc::AudioSink {
public:
    CaptureSinks(const CaptureOptions& options, pc::OfflineMachine& machine)
        : options_(options), machine_(machine), rgb_(size_t(FramePixels) * 3) {}

    // Every output is opened before the show starts, so that a path that
    // cannot be written is found before any work.
    bool openOutputs(std::string& error) {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const std::string* dir : {&options_.framesDir, &options_.stillDir}) {
            if (dir->empty()) continue;
            fs::create_directories(*dir, ec);
            if (ec) {
                error = "cannot create directory " + *dir + ": " + ec.message();
                return false;
            }
            // Found now rather than at the first picture, after the show.
            if (!checkWritableFolder(*dir, error)) return false;
        }
        if (!options_.tracePath.empty() && !trace_.open(options_.trace, error)) return false;
        if (!options_.wavPath.empty()) {
            if (!wavFile_.open(options_.wav, error)) return false;
            sound_ = std::make_unique<SoundOut>(wav_);
        }
        if (!options_.consolePath.empty() && !console_.open(options_.console, error)) return false;
        if (!options_.digestPath.empty()) {
            if (!digestFile_.open(options_.digest, error)) return false;
            digest_ = std::make_unique<ShowDigest>();
        }
        if (!options_.hashTicks.empty()) checks_ = std::make_unique<FrameChecks>(options_.hashTicks);
        if (!options_.videoPath.empty()) {
            VideoSettings settings;
            settings.width = options_.videoWidth;
            settings.height = options_.videoHeight;
            settings.framesPerSecond = int(options_.fps);
            settings.preset = options_.videoPreset;
            settings.crf = options_.videoCrf;
            settings.jobs = int(options_.videoJobs);
            settings.picture = options_.videoPicture;
            // A frame for each tick of the show's 50 Hz clock at 50 frames a
            // second, from --from to --until or the show's end.
            const int64_t ticks =
                int64_t(options_.untilTick ? std::min(*options_.untilTick, ShowEndTick) : ShowEndTick) -
                options_.fromTick + 1;
            settings.expectedFrames = uint64_t(std::max<int64_t>(ticks, 0)) * options_.fps / 50;
            if (!video_.open(options_.video, settings, error)) return false;
            // The stretches are drawn side by side unless another output
            // takes every frame in order with the video.
            if (options_.framesDir.empty() && !digest_) stretches_ = std::make_unique<StretchReplay>(video_);
            // The encoders run behind the show: while the show waits for
            // them, and at the end, the bar follows the encoding.
            video_.setWaitHandler([this](uint64_t encoded) {
                progress_.update(encodedTick(encoded));
                return !interruptRequested();
            });
        }
        return true;
    }

    // The console echoed on standard output: a failed write there fails
    // the run like any other output's.
    void watchConsoleEcho(ConsoleEcho* echo) { echo_ = echo; }

    // True once the run cannot succeed: the show may as well stop.
    bool failed() const { return !error_.empty() || interruptRequested() || (echo_ && echo_->errorCode != 0); }

    // The console goes to the terminal too: the bar steps aside for it.
    void beforeConsoleOutput() { progress_.clear(); }

    void frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        if (failed()) return;
        if (stretches_ && stretches_->replaying()) {
            if (stretches_->takes(index - firstVideoIndex_))
                addVideoFrame(index - firstVideoIndex_, pixels, dac, graphics);
            return;
        }
        // Stills and the trace come from the show's own frames, once its loop
        // has presented one.
        bool showFrame = graphics && machine_.framesPresented() > 0;
        int32_t tick = readDemoClock();
        if (tick < options_.fromTick) return;  // before the outputs start
        bool stillDue = showFrame && nextStill_ < options_.stills.size() && tick >= options_.stills[nextStill_];
        const bool checkDue = showFrame && checks_ && checks_->nextTick() && tick >= *checks_->nextTick();
        if (stretches_ && videoFrames_ == 0) firstVideoIndex_ = index;
        const bool liveVideo = stretches_ && !stretches_->replays(videoFrames_);
        if (!drawing_ && (everyFrame() || stillDue || checkDue || liveVideo)) {
            // Steps are drawn from stepReach() before a wanted frame on, so
            // this cannot happen unless a step outran that margin.
            error_ = "the frame at tick " + std::to_string(tick) + " was not drawn";
            return;
        }
        if (!options_.framesDir.empty() || stillDue) {
            if (graphics) {
                frameToRgb(pixels, dac, rgb_.data());
            } else {
                std::fill(rgb_.begin(), rgb_.end(), uint8_t(0));
            }
        }
        if (digest_) digest_->frame(index, tick, pixels, dac, graphics);
        if (checks_) checks_->frame(index, tick, pixels, dac, graphics, showFrame);
        if (stretches_) {
            frameTicks_.push_back(tick);
            if (liveVideo) addVideoFrame(videoFrames_, pixels, dac, graphics);
            ++videoFrames_;
        } else if (video_.isOpen()) {
            // A text-mode frame is black in the video.
            frameTicks_.push_back(tick);
            const bool added =
                graphics ? video_.addIndexedFrame(pixels, dac) : video_.addIndexedFrame(blank_.data(), blank_.data());
            if (!added) error_ = video_.error();
        }
        if (!options_.framesDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(index));
            writePng(options_.framesDir + "/" + name, PngPlace::ReplaceEntry, rgb_.data(), FrameWidth, FrameHeight,
                     PngFormat::Rgb, error_);
        }
        if (!showFrame) return;
        lastShowTick_ = tick;
        trace_.writeFrame(index);
        if (digest_) digest_->trace(index, StateTrace::line(index));
        progress_.update(video_.isOpen() ? encodedTick(video_.framesEncoded()) : tick);
        while (nextStill_ < options_.stills.size() && tick >= options_.stills[nextStill_]) {
            char name[32];
            std::snprintf(name, sizeof name, "tick-%04d.png", options_.stills[nextStill_]);
            writePng(options_.stillDir + "/" + name, PngPlace::ReplaceEntry, rgb_.data(), FrameWidth, FrameHeight,
                     PngFormat::Rgb, error_);
            ++nextStill_;
        }
    }

    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        // A replayed stretch's sound is the straight run's, taken already.
        if (failed() || (stretches_ && stretches_->replaying())) return;
        if (readDemoClock() < options_.fromTick) {
            if (sound_) sound_->lead(stereo, frames, rateHz);
            return;
        }
        if (wavFile_.isOpen() && !wav_.open(std::move(wavFile_), CaptureSoundRateHz, error_)) return;
        if (sound_) {
            sound_->add(stereo, frames, rateHz);
            if (sound_->outOfMemory()) error_ = "cannot write " + options_.wavPath + ": out of memory";
        }
        if (digest_) digest_->sound(stereo, frames);
        if (checks_) checks_->sound(stereo, frames);
        if (video_.isOpen() && !video_.addAudio(stereo, frames, rateHz)) error_ = video_.error();
    }

    // Whether the next step must be drawn: it may reach a frame that an
    // output takes. Frames nobody takes are stepped without drawing.
    bool wantsPicture(int32_t clock, int32_t reach) const {
        int32_t wanted = everyFrame() ? options_.fromTick : INT32_MAX;
        if (nextStill_ < options_.stills.size()) wanted = std::min(wanted, options_.stills[nextStill_]);
        if (checks_ && checks_->nextTick()) wanted = std::min(wanted, *checks_->nextTick());
        return wanted != INT32_MAX && int64_t(clock) + reach >= std::max(wanted, options_.fromTick);
    }
    void setDrawing(bool drawing) { drawing_ = drawing; }

    // The straight run's step, with the video's stretches drawn side by side
    // afterwards: the step is drawn when an output or a stretch start wants
    // it, and snapshots are kept around it for the stretches.
    bool step() {
        const int32_t clock = readDemoClock();
        const int32_t reach = stepReach();
        bool draw = wantsPicture(clock, reach);
        const bool firstFrameNear = int64_t(clock) + reach >= options_.fromTick;
        if (stretches_) {
            draw = draw || stretches_->wantsDrawing(videoFrames_, firstFrameNear);
            if (!failed()) stretches_->beforeStep(videoFrames_, firstFrameNear, frameLoop.pictureCurrent);
        }
        setDrawing(draw);
        const bool going = stepShow(draw);
        if (stretches_) stretches_->afterStep(videoFrames_);
        return going;
    }
    // After the straight run's last step: the stretches drawn from their
    // snapshots, the show then put back at its end as a drawn run leaves it.
    void replayStretches() {
        if (!stretches_ || failed()) return;
        std::string error;
        if (!stretches_->replay(
                videoFrames_, [this] { return failed(); }, error) &&
            error_.empty())
            error_ = "cannot write " + options_.videoPath + ": " + error;
        setDrawing(true);
    }

    // Completes every output and puts them in place, all or none: the files
    // are completed and checked first, then the video is muxed, then the
    // rest are renamed.
    bool finish(const std::vector<uint8_t>& consoleBytes, std::string& error) {
        if (interruptRequested()) {
            progress_.endLine();
            abandonAll();
            error = interruptedLine();
            return false;
        }
        progress_.clear();
        // The show ended before any sound was due: an empty file.
        if (wavFile_.isOpen() && error_.empty()) wav_.open(std::move(wavFile_), CaptureSoundRateHz, error_);
        if (sound_) {
            sound_->finish();
            if (sound_->outOfMemory() && error_.empty())
                error_ = "cannot write " + options_.wavPath + ": out of memory";
        }
        std::string stepError;
        if (wav_.isOpen() && !wav_.finish(stepError) && error_.empty()) error_ = stepError;
        if (trace_.isOpen() && !trace_.finish(stepError) && error_.empty()) error_ = stepError;
        if (console_.isOpen()) {
            console_.write(consoleBytes.data(), consoleBytes.size());
            if (!console_.finishWriting(stepError) && error_.empty()) error_ = stepError;
        }
        if (digest_) {
            digest_->finish(consoleBytes);
            digestFile_.write(digest_->text());
            if (!digestFile_.finishWriting(stepError) && error_.empty()) error_ = stepError;
        }
        if (echo_ && error_.empty() && !echo_->finish(stepError)) error_ = stepError;
        // The check lines take standard output, and count as an output.
        if (checks_ && error_.empty()) {
            checks_->finish();
            errno = 0;
            const bool written =
                std::fwrite(checks_->text().data(), 1, checks_->text().size(), stdout) == checks_->text().size();
            if (std::fflush(stdout) != 0 || !written)
                error_ = std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO);
        }
        if (video_.isOpen() && error_.empty() && !video_.complete(stepError)) error_ = stepError;
        progress_.clear();
        // Everything is complete and checked: the last moment an interrupt
        // still leaves every file as it was. From here on the files are put
        // in place.
        if (error_.empty() && interruptRequested()) {
            progress_.endLine();
            abandonAll();
            error = interruptedLine();
            return false;
        }
        if (error_.empty() && !options_.videoPath.empty() && !video_.commit(stepError)) error_ = stepError;
        if (error_.empty() && !options_.wavPath.empty() && !wav_.file().commit(stepError)) error_ = stepError;
        if (error_.empty() && !options_.tracePath.empty() && !trace_.file().commit(stepError)) error_ = stepError;
        if (error_.empty() && !options_.consolePath.empty() && !console_.commit(stepError)) error_ = stepError;
        if (error_.empty() && digest_ && !digestFile_.commit(stepError)) error_ = stepError;
        if (!error_.empty()) {
            abandonAll();
            error = interruptRequested() ? interruptedLine() : error_;
            return false;
        }
        if (nextStill_ < options_.stills.size()) {
            error = missingStills();
            return false;
        }
        return true;
    }

private:
    void addVideoFrame(uint64_t frame, const uint8_t* pixels, const uint8_t* dac, bool graphics) {
        // A text-mode frame is black in the video.
        const bool added = graphics ? video_.addIndexedFrameAt(frame, pixels, dac)
                                    : video_.addIndexedFrameAt(frame, blank_.data(), blank_.data());
        if (!added && error_.empty()) error_ = video_.error();
    }

    // Outputs that take every frame from --from on.
    bool everyFrame() const { return (video_.isOpen() && !stretches_) || !options_.framesDir.empty() || digest_; }

    // The show's tick at the last of `encoded` frames of the video.
    int32_t encodedTick(uint64_t encoded) const {
        return encoded == 0 ? 0 : frameTicks_[size_t(std::min<uint64_t>(encoded, frameTicks_.size()) - 1)];
    }

    void abandonAll() {
        wavFile_.discard();
        wav_.abandon();
        trace_.file().discard();
        console_.discard();
        digestFile_.discard();
        video_.abandon();
    }

    std::string interruptedLine() const {
        const bool pictures = !options_.framesDir.empty() || !options_.stills.empty();
        return std::string("interrupted by ") + interruptName() + "; " +
               (pictures ? "no file was replaced but the PNG files already written, each whole"
                         : "no file was replaced");
    }

    std::string missingStills() const {
        const size_t missing = options_.stills.size() - nextStill_;
        std::string ticks;
        for (size_t i = nextStill_; i < options_.stills.size() && i < nextStill_ + 8; ++i)
            ticks += (ticks.empty() ? "" : ", ") + std::to_string(options_.stills[i]);
        if (missing > 8) ticks += ", ...";
        return "no still for " + std::string(missing == 1 ? "tick " : std::to_string(missing) + " ticks: ") + ticks +
               (lastShowTick_ < 0 ? ": the show presented no frame"
                                  : ": the show's last frame was at tick " + std::to_string(lastShowTick_));
    }

    const CaptureOptions& options_;
    pc::OfflineMachine& machine_;
    OutputFile wavFile_;  // until the first sound
    WavWriter wav_;
    std::unique_ptr<SoundOut> sound_;  // with a WAV only
    std::vector<uint8_t> rgb_;
    size_t nextStill_ = 0;
    int32_t lastShowTick_ = -1;
    StateTrace trace_;
    OutputFile console_;
    OutputFile digestFile_;
    std::unique_ptr<ShowDigest> digest_;
    std::unique_ptr<FrameChecks> checks_;
    VideoEncoder video_;
    std::vector<int32_t> frameTicks_;           // the tick of each frame given to the video
    std::unique_ptr<StretchReplay> stretches_;  // the video's stretches drawn side by side
    uint64_t videoFrames_ = 0;                  // the video's frames the straight run showed
    uint64_t firstVideoIndex_ = 0;              // the machine's number of the video's first frame
    const std::vector<uint8_t> blank_ = std::vector<uint8_t>(size_t(FramePixels), 0);
    // The run stops at --until when it is given: the bar counts to there.
    ProgressBar progress_{options_.untilTick ? std::clamp<int32_t>(*options_.untilTick, 1, ShowEndTick) : ShowEndTick};
    ConsoleEcho* echo_ = nullptr;
    std::string error_;
    bool drawing_ = true;  // the step running now draws its frame
};

// A folder for PNG files: an existing folder or a new name.
bool resolveFolder(const std::string& option, const std::string& dir, std::string& canonical, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(dir, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        error = option + ": " + dir + " is not a folder";
        return false;
    }
    canonical = fs::weakly_canonical(fs::absolute(dir, ec), ec).string();
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    return true;
}

bool resolveOutputs(CaptureOptions& options, std::string& error) {
    struct File {
        const char* option;
        const std::string& path;
        OutputTarget& target;
        OutputAccess access;
    };
    const File files[] = {
        {"--video", options.videoPath, options.video, OutputAccess::Seekable},
        {"--wav", options.wavPath, options.wav, OutputAccess::Stream},
        {"--trace", options.tracePath, options.trace, OutputAccess::Stream},
        {"--console", options.consolePath, options.console, OutputAccess::Stream},
        {"--digest", options.digestPath, options.digest, OutputAccess::Stream},
    };
    std::vector<NamedOutput> named;
    for (const File& file : files) {
        if (file.path.empty()) continue;
        if (!resolveOutput(file.path, file.access, file.target, error)) return false;
        named.push_back({file.option, file.target});
    }
    if (!checkDistinctOutputs(named, error)) return false;

    // The PNG folders: a file output must not be one of them nor one of the
    // pictures written into them.
    struct Folder {
        const char* option;
        const std::string& dir;
        const char* prefix;
    };
    for (const Folder& folder :
         {Folder{"--frames", options.framesDir, "frame-"}, Folder{"--still-dir", options.stillDir, "tick-"}}) {
        if (folder.dir.empty()) continue;
        std::string canonical;
        if (!resolveFolder(folder.option, folder.dir, canonical, error)) return false;
        for (const NamedOutput& output : named) {
            const std::string& file = output.target.canonical;
            const bool inside = file.size() > canonical.size() + 1 && file.starts_with(canonical + "/") &&
                                file.find('/', canonical.size() + 1) == std::string::npos;
            const std::string base = inside ? file.substr(canonical.size() + 1) : "";
            if (file == canonical || (base.starts_with(folder.prefix) && base.ends_with(".png"))) {
                error = output.option + " and " + folder.option + " name the same file (" + output.target.name + ")";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool resolveCaptureOptions(CaptureOptions& options, std::string& error) {
    if (!options.hashesText.empty() && !parseTickList(options.hashesText, options.hashTicks, error)) {
        error = "--hashes: " + error;
        return false;
    }
    if (!options.stillsText.empty()) {
        if (!parseTickList(options.stillsText, options.stills, error)) {
            error = "--stills: " + error;
            return false;
        }
        if (options.stillDir.empty()) {
            error = "--stills needs --still-dir";
            return false;
        }
    }
    if (!options.timeOfDayText.empty()) {
        ClockTime time;
        if (!parseTimeOfDay(options.timeOfDayText, time)) {
            error = "--time-of-day: '" + options.timeOfDayText + "' is not HH:MM:SS";
            return false;
        }
        options.hours = time.hours;
        options.minutes = time.minutes;
        options.seconds = time.seconds;
    }
    if (options.untilTick && options.fromTick > *options.untilTick) {
        error =
            "--from " + std::to_string(options.fromTick) + " is after --until " + std::to_string(*options.untilTick);
        return false;
    }
    for (const auto& [option, ticks] :
         {std::pair{"--stills", &options.stills}, std::pair{"--hashes", &options.hashTicks}}) {
        for (int32_t tick : *ticks) {
            if (tick < options.fromTick) {
                error = std::string(option) + ": tick " + std::to_string(tick) + " is before --from " +
                        std::to_string(options.fromTick);
                return false;
            }
        }
    }
    if (!resolveOutputs(options, error)) return false;
    if (!options.hashTicks.empty()) {
        for (const OutputTarget* target :
             {&options.video, &options.wav, &options.trace, &options.console, &options.digest}) {
            if (isStandardOutput(*target)) {
                error = "--hashes prints on standard output; no file can be written there too";
                return false;
            }
        }
    }
    videoSizeForAspect(options.aspect, options.videoWidth, options.videoHeight);
    if (!options.sizeText.empty()) {
        size_t x = options.sizeText.find('x');
        int64_t w = 0, h = 0;
        if (x == std::string::npos || !parseDecimalInteger(std::string_view(options.sizeText).substr(0, x), w) ||
            !parseDecimalInteger(std::string_view(options.sizeText).substr(x + 1), h) || w > MaxVideoWidth ||
            h > MaxVideoHeight || !isValidVideoSize(int(w), int(h))) {
            error = "--size: '" + options.sizeText + "' is not WxH with even sizes from 16x16 to " +
                    std::to_string(MaxVideoWidth) + "x" + std::to_string(MaxVideoHeight);
            return false;
        }
        options.videoWidth = int(w);
        options.videoHeight = int(h);
        // The picture keeps its shape (4:3, or 16:10 with square pixels)
        // with black bars, unless it is to be stretched over the frame.
        if (!options.stretch) {
            const bool square = options.aspect == "square";
            options.videoPicture =
                fittedPicture(options.videoWidth, options.videoHeight, square ? 8 : 4, square ? 5 : 3);
        }
    }
    return true;
}

bool runCapture(const CaptureOptions& options, int& status, std::string& error) {
    pc::MachineConfig config;
    config.cardMemoryKb = options.cardMemoryKb;
    config.framesPerSecond = options.fps;
    config.startTime = {options.hours, options.minutes, options.seconds, 0};
    if (options.ultrasnd) {
        if (*options.ultrasnd != "none") config.environment["ULTRASND"] = *options.ultrasnd;
    } else {
        config.environment = pc::defaultEnvironment(options.cardMemoryKb);
    }
    pc::OfflineMachine machine(config);
    CaptureSinks sinks(options, machine);
    if (!sinks.openOutputs(error)) {
        // Ctrl-C while a FIFO waits for its reader.
        if (interruptRequested()) error = std::string("interrupted by ") + interruptName() + "; no file was replaced";
        return false;
    }
    machine.setFrameSink(&sinks);
    machine.setAudioSink(&sinks);
    // A file written to standard output takes it alone.
    bool echo = true;
    for (const OutputTarget* target : {&options.video, &options.wav, &options.trace, &options.console, &options.digest})
        if (isStandardOutput(*target)) echo = false;
    if (!options.hashTicks.empty()) echo = false;  // the check lines take standard output
    ConsoleEcho consoleEcho;
    if (echo) {
        echoConsoleToStdout(machine, consoleEcho, [&sinks] { sinks.beforeConsoleOutput(); });
        sinks.watchConsoleEcho(&consoleEcho);
    }
    // Esc is held from --until on, and at once when the run has failed or
    // been interrupted: the show then ends within a frame.
    const std::optional<int32_t> until = options.untilTick;
    machine.setKeyboardPoll([until, &sinks](pc::Keyboard& keyboard) {
        if (sinks.failed() || (until && readDemoClock() >= *until)) keyboard.scanCode = 0x01;
    });

    host::attachMachine(&machine);
    runSubsystemStartup();
    // The show's own loop, each step drawn only when an output takes what it
    // may show (stills and checks at late ticks, and --from, skip the rest).
    status = 0;
    if (startShow()) {
        while (sinks.step()) {}
        sinks.replayStretches();
        endShow();
    }
    machine.flushAudio();
    host::attachMachine(nullptr);

    return sinks.finish(machine.consoleBytes(), error);
}

}  // namespace app
