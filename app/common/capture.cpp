/*
 * Turns the option texts into values, then runs the show on an offline machine whose frames and
 * sound feed one sink object. That object passes frames to the video, PNG files, trace, digest and
 * checks, and sound blocks to the WAV, video, digest and checks. A failure is kept in its error
 * text, which makes it ignore later frames, and is reported at the end. The video and trace are
 * opened before the show, the WAV at the first sound block, and all three are finished after the
 * machine has flushed its sound.
 */
#include "app/common/capture.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/common/console_text.h"
#include "app/common/frame_checks.h"
#include "app/common/png_writer.h"
#include "app/common/progress_bar.h"
#include "app/common/show_digest.h"
#include "app/common/state_trace.h"
#include "app/common/video_encoder.h"
#include "app/common/wav_writer.h"
#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/offline_machine.h"

namespace app {
namespace {

// Succeeds only when the whole text is one number: "640" passes, while "640p", " 640" and "+640"
// fail. A value too large for 64 bits fails as well.
bool parseNumber(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Sound at the rate the WAV was opened with; a later change of the card's
// rate is resampled linearly so the file stays one stream. The resampler
// interpolates between consecutive input frames across chunk boundaries, so
// the result does not depend on how the machine split its rendering.
class SoundOut {
public:
    explicit SoundOut(WavWriter* wav) : wav_(wav) {}
    void add(const int16_t* stereo, size_t frames, uint32_t rateHz) {
        // An empty block must not fix the file's rate, and the code below reads the block's last
        // frame, which needs at least one.
        if (frames == 0) return;
        if (rate_ == 0) rate_ = rateHz;
        if (rateHz == rate_) {
            put(stereo, frames);
            // The last frame is kept so that a following block at another rate can interpolate
            // from it.
            previous_[0] = stereo[frames * 2 - 2];
            previous_[1] = stereo[frames * 2 - 1];
            position_ = 0;
            previousSent_ = true;
            return;
        }
        resampled_.clear();
        // Input frames per output frame. With a 44100 Hz file and a 22050 Hz block the step is
        // 0.5: after a block sent unchanged, the first output lies halfway between the old last
        // frame and the new first one, and each later input frame adds two more outputs.
        double step = double(rateHz) / rate_;
        if (previousSent_) {
            // The frame at `previous_` went out as it was: the next one is a step later.
            position_ += step;
            previousSent_ = false;
        }
        for (size_t i = 0; i < frames; ++i) {
            // Output frames between the previous input frame and this one.
            for (; position_ < 1.0; position_ += step) {
                for (int c = 0; c < 2; ++c) {
                    double a = previous_[c];
                    double b = stereo[i * 2 + c];
                    // position_ is at least 0 and below 1 here, so the result lies between two
                    // 16-bit samples and the cast cannot overflow.
                    resampled_.push_back(int16_t(std::lround(a + (b - a) * position_)));
                }
            }
            // Makes the position relative to this input frame. With a step above 1 it can still be
            // 1 or more, and the next input frame is then passed over without output. The
            // remainder carries into the next block.
            position_ -= 1.0;
            previous_[0] = stereo[i * 2];
            previous_[1] = stereo[i * 2 + 1];
        }
        put(resampled_.data(), resampled_.size() / 2);
    }
    uint32_t rate() const { return rate_ ? rate_ : 44100; }

private:
    void put(const int16_t* stereo, size_t frames) {
        if (wav_ && wav_->isOpen()) wav_->write(stereo, frames);
    }
    WavWriter* wav_;
    uint32_t rate_ = 0;
    double position_ = 0;  // output time in input frames after `previous_`
    int16_t previous_[2] = {0, 0};
    bool previousSent_ = false;
    std::vector<int16_t> resampled_;
};

class CaptureSinks : public pc::FrameSink, public pc::AudioSink {
public:
    CaptureSinks(const CaptureOptions& options, pc::OfflineMachine& machine)
        : options_(options), machine_(machine), sound_(&wav_), rgb_(size_t(FramePixels) * 3) {}

    bool openOutputs(std::string& error) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // A directory that already exists is not an error for create_directories, so repeated
        // captures can use the same one.
        for (const std::string* dir : {&options_.framesDir, &options_.stillDir}) {
            if (dir->empty()) continue;
            fs::create_directories(*dir, ec);
            if (ec) {
                error = "cannot create directory " + *dir + ": " + ec.message();
                return false;
            }
        }
        if (!options_.tracePath.empty() && !trace_.open(options_.tracePath, error)) return false;
        if (!options_.digestPath.empty()) digest_ = std::make_unique<ShowDigest>();
        if (!options_.hashTicks.empty()) checks_ = std::make_unique<FrameChecks>(options_.hashTicks);
        if (!options_.videoPath.empty()) {
            VideoSettings settings;
            settings.width = options_.videoWidth;
            settings.height = options_.videoHeight;
            settings.framesPerSecond = int(options_.fps);
            if (!video_.open(options_.videoPath, settings, error)) return false;
        }
        return true;
    }

    // The console goes to the terminal too: the bar steps aside for it.
    void beforeConsoleOutput() { progress_.clear(); }

    void frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        // After a failure the remaining frames are dropped; the show still runs to its end and
        // finish() reports the error.
        if (!error_.empty()) return;
        // Stills and the trace come from the show's own frames, once its loop
        // has presented one.
        bool showFrame = graphics && machine_.framesPresented() > 0;
        int32_t tick = readDemoClock();
        // Same test as the loop that writes the stills, made early so that rgb_ is filled in time.
        // Only the next entry is looked at, so the ticks need to be in ascending order.
        bool stillDue = showFrame && nextStill_ < options_.stills.size() && tick >= options_.stills[nextStill_];
        if (video_.isOpen() || !options_.framesDir.empty() || stillDue) {
            if (graphics) {
                frameToRgb(pixels, dac, rgb_.data());
            } else {
                // Text screens go out as black pictures, which keeps the video's length and the
                // PNG numbering in step with the machine's frames.
                std::fill(rgb_.begin(), rgb_.end(), uint8_t(0));
            }
        }
        if (digest_) digest_->frame(index, tick, pixels, dac, graphics);
        if (checks_) checks_->frame(index, tick, pixels, dac, graphics, showFrame);
        if (video_.isOpen() && !video_.addFrame(rgb_.data())) error_ = video_.error();
        if (!options_.framesDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(index));
            writePng(options_.framesDir + "/" + name, rgb_.data(), FrameWidth, FrameHeight, PngFormat::Rgb, error_);
        }
        if (!showFrame) return;
        trace_.writeFrame(index);
        if (digest_) digest_->trace(index, StateTrace::line(index));
        progress_.update(tick);
        // One frame can serve several stills: with 100 and 101 requested and the clock going from
        // 99 to 102, both files get this picture, each named after its requested tick.
        while (nextStill_ < options_.stills.size() && tick >= options_.stills[nextStill_]) {
            char name[32];
            std::snprintf(name, sizeof name, "tick-%04d.png", options_.stills[nextStill_]);
            writePng(options_.stillDir + "/" + name, rgb_.data(), FrameWidth, FrameHeight, PngFormat::Rgb, error_);
            ++nextStill_;
        }
    }

    void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) override {
        // The file is opened here because the card's rate is known only with the first block.
        // wavTried_ allows one attempt, and tells finish() whether sound ever arrived.
        if (!options_.wavPath.empty() && !wav_.isOpen() && error_.empty() && !wavTried_) {
            wavTried_ = true;
            wav_.open(options_.wavPath, rateHz, error_);
        }
        sound_.add(stereo, frames, rateHz);
        if (digest_) digest_->sound(stereo, frames);
        if (checks_) checks_->sound(stereo, frames);
        // The encoder gets the block at the card's own rate, since it does its own conversion;
        // SoundOut's resampling serves the WAV alone.
        if (video_.isOpen() && error_.empty() && !video_.addAudio(stereo, frames, rateHz)) error_ = video_.error();
    }

    // The digest is complete once the console is known, after the show.
    ShowDigest* digest() { return digest_.get(); }
    FrameChecks* checks() { return checks_.get(); }

    bool finish(std::string& error) {
        if (wav_.isOpen()) {
            std::string closeError;
            if (!wav_.close(closeError) && error_.empty()) error_ = closeError;
        }
        if (!options_.wavPath.empty() && !wavTried_ && error_.empty()) {
            // The show ended before any sound was due: an empty file.
            if (!wav_.open(options_.wavPath, 44100, error_) || !wav_.close(error_)) error = error_;
        }
        std::string traceError;
        if (!trace_.close(traceError) && error_.empty()) error_ = traceError;
        progress_.clear();
        if (video_.isOpen()) {
            // The WAV and trace are closed first so that their failures count here too: after any
            // error the encoder is stopped and its output discarded instead of completed.
            if (error_.empty()) {
                std::string videoError;
                if (!video_.finish(videoError)) error_ = videoError;
            } else {
                video_.abandon();
            }
        }
        if (!error_.empty()) error = error_;
        return error_.empty();
    }

private:
    const CaptureOptions& options_;
    pc::OfflineMachine& machine_;
    WavWriter wav_;
    bool wavTried_ = false;
    SoundOut sound_;
    std::vector<uint8_t> rgb_;
    // Index of the first still not yet written; it only moves forward.
    size_t nextStill_ = 0;
    StateTrace trace_;
    std::unique_ptr<ShowDigest> digest_;
    std::unique_ptr<FrameChecks> checks_;
    VideoEncoder video_;
    ProgressBar progress_{ShowEndTick};
    // Empty while no failure has been noted; finish() takes success from that.
    std::string error_;
};

}  // namespace

bool resolveCaptureOptions(CaptureOptions& options, std::string& error) {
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
        const std::string& t = options.timeOfDayText;
        auto digits = [&t](size_t at) { return std::isdigit((unsigned char)t[at]) && std::isdigit((unsigned char)t[at + 1]); };
        // -1 marks a text of the wrong shape, so the range test below rejects both kinds of
        // mistake: "7:05:00" has seven characters and leaves h at -1, while "24:00:00" parses and
        // fails as 24.
        int h = -1, m = -1, sec = -1;
        // The length is tested first, which keeps the indexed reads inside the text.
        if (t.size() == 8 && digits(0) && t[2] == ':' && digits(3) && t[5] == ':' && digits(6)) {
            h = (t[0] - '0') * 10 + (t[1] - '0');
            m = (t[3] - '0') * 10 + (t[4] - '0');
            sec = (t[6] - '0') * 10 + (t[7] - '0');
        }
        if (h < 0 || h > 23 || m > 59 || sec > 59) {
            error = "--time-of-day: '" + t + "' is not HH:MM:SS";
            return false;
        }
        options.hours = uint8_t(h);
        options.minutes = uint8_t(m);
        options.seconds = uint8_t(sec);
    }
    if (!options.hashesText.empty() && !parseTickList(options.hashesText, options.hashTicks, error)) {
        error = "--hashes: " + error;
        return false;
    }
    // Has to come before the --size block, so that an explicit size replaces the one chosen by the
    // aspect.
    if (options.aspect == "square") {
        options.videoWidth = 1280;
        options.videoHeight = 800;
    }
    if (!options.sizeText.empty()) {
        // Splits at the first x. For "640x400x2" the second part is "400x2", which parseNumber
        // refuses. The limits are checked on the 64-bit values, before they are narrowed to int.
        size_t x = options.sizeText.find('x');
        int64_t w = 0, h = 0;
        if (x == std::string::npos || !parseNumber(std::string_view(options.sizeText).substr(0, x), w) ||
            !parseNumber(std::string_view(options.sizeText).substr(x + 1), h) || w < 16 || h < 16 || w > 7680 ||
            h > 4320 || w % 2 || h % 2) {
            error = "--size: '" + options.sizeText + "' is not WxH with even sizes from 16x16 to 7680x4320";
            return false;
        }
        options.videoWidth = int(w);
        options.videoHeight = int(h);
    }
    return true;
}

bool runCapture(const CaptureOptions& options, int& status, std::string& error) {
    pc::MachineConfig config;
    config.cardMemoryKb = options.cardMemoryKb;
    config.framesPerSecond = options.fps;
    config.startTime = {options.hours, options.minutes, options.seconds, 0};
    if (options.ultrasnd) {
        // Three cases: a given value is passed on, "none" adds no ULTRASND entry, and an absent
        // option takes the default environment for the card's memory size.
        if (*options.ultrasnd != "none") config.environment["ULTRASND"] = *options.ultrasnd;
    } else {
        config.environment = pc::defaultEnvironment(options.cardMemoryKb);
    }
    pc::OfflineMachine machine(config);
    CaptureSinks sinks(options, machine);
    // Outputs that cannot be opened end the run here, before any of the show is played.
    if (!sinks.openOutputs(error)) return false;
    machine.setFrameSink(&sinks);
    machine.setAudioSink(&sinks);
    // With --hashes, standard output carries the check lines alone.
    if (options.hashTicks.empty()) echoConsoleToStdout(machine, [&sinks] { sinks.beforeConsoleOutput(); });
    if (options.untilTick) {
        // Copied so that the poll holds the tick itself. From that tick on, every poll reports the
        // key down.
        int32_t until = *options.untilTick;
        machine.setKeyboardPoll([until](pc::Keyboard& keyboard) {
            if (readDemoClock() >= until) keyboard.scanCode = 0x01;  // Esc held
        });
    }

    host::attachMachine(&machine);
    runSubsystemStartup();
    status = runShow();
    // The last rendered sound has to reach the sinks before finish() closes their files.
    machine.flushAudio();
    // The machine is a local object, so the host must not keep its address after this function
    // returns.
    host::attachMachine(nullptr);

    bool ok = sinks.finish(error);
    // Written even when another output failed; the earlier error text is then kept, as only a
    // first failure replaces it.
    if (!options.consolePath.empty()) {
        std::ofstream out(options.consolePath, std::ios::binary);
        const auto& bytes = machine.consoleBytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out && ok) {
            error = "cannot write " + options.consolePath;
            ok = false;
        }
    }
    if (FrameChecks* checks = sinks.checks(); checks && ok) {
        checks->finish();
        std::fwrite(checks->text().data(), 1, checks->text().size(), stdout);
        std::fflush(stdout);
    }
    if (ShowDigest* digest = sinks.digest(); digest && ok) {
        // The digest also covers the console bytes, which are complete only after the show.
        digest->finish(machine.consoleBytes());
        std::ofstream out(options.digestPath, std::ios::binary);
        out.write(digest->text().data(), std::streamsize(digest->text().size()));
        // Closing flushes the buffered bytes, so a write that fails only then is still seen by the
        // test below.
        out.close();
        if (!out) {
            error = "cannot write " + options.digestPath;
            ok = false;
        }
    }
    return ok;
}

}  // namespace app
