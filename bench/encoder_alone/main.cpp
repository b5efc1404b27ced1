// The H.264 encoder alone on the frames a capture would encode: the baseline
// of the capture's video speed. The show runs first, as zarve-capture runs
// it with --until TICK; its frames are turned into the encoder's pictures
// before the clock starts. Then JOBS threads encode the stretches of 250
// frames with the capture's own encoder settings, as many at a time as
// there are threads, the way the capture does, but with nothing else to do.
//
//   encoder-alone TICK JOBS
//
// Prints frames=N, seconds=S (wall) and cpu_seconds=C (every thread).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "app/picture/dac_colours.h"
#include "app/mp4/h264_segment.h"
#include "app/mp4/video_encoder.h"
#include "app/picture/video_picture.h"
#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "host/host.h"
#include "pc/offline_machine.h"

namespace {

constexpr int Width = 1600, Height = 1200, SegmentFrames = 250;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Every frame of the show up to `untilTick` as the encoder's picture.
class Pictures : public pc::FrameSink {
public:
    void frame(uint64_t, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        FramePtr picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = Width;
        picture->height = Height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) std::abort();
        const app::YuvPlanes planes{picture->data[0],     picture->data[1],     picture->data[2],
                                    picture->linesize[0], picture->linesize[1], picture->linesize[2]};
        // A text-mode frame is black in the video.
        scaler_.fromIndexed(graphics ? pixels : blank_.data(), graphics ? dac : blank_.data(), planes);
        frames.push_back(std::move(picture));
    }
    std::vector<FramePtr> frames;

private:
    app::PictureScaler scaler_{Width, Height};
    std::vector<uint8_t> blank_ = std::vector<uint8_t>(size_t(app::FramePixels), 0);
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) < 1 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: encoder-alone TICK JOBS\n");
        return 2;
    }
    const int32_t untilTick = std::atoi(argv[1]);
    const int jobs = std::atoi(argv[2]);

    av_log_set_level(AV_LOG_QUIET);
    Pictures pictures;
    {
        pc::MachineConfig config;
        config.environment = pc::defaultEnvironment(config.cardMemoryKb);
        pc::OfflineMachine machine(config);
        machine.setFrameSink(&pictures);
        machine.setKeyboardPoll([untilTick](pc::Keyboard& keyboard) {
            if (readDemoClock() >= untilTick) keyboard.scanCode = 0x01;
        });
        host::attachMachine(&machine);
        runSubsystemStartup();
        runShow();
        host::attachMachine(nullptr);
    }
    const size_t frames = pictures.frames.size();
    const size_t segments = (frames + SegmentFrames - 1) / SegmentFrames;

    const app::H264Settings settings{Width, Height, 50, app::DefaultVideoPreset, app::DefaultVideoCrf, SegmentFrames};
    std::atomic<size_t> nextSegment{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    std::vector<std::thread> threads;
    for (int job = 0; job < jobs; ++job)
        threads.emplace_back([&] {
            for (size_t segment; (segment = nextSegment++) < segments;) {
                app::H264Segment encoder;
                std::string error;
                const size_t first = segment * SegmentFrames;
                const size_t end = std::min(frames, first + SegmentFrames);
                bool ok = encoder.open(settings, int64_t(first), error);
                for (size_t i = first; ok && i < end; ++i) ok = encoder.encodeFrame(pictures.frames[i].get(), error);
                std::atomic<bool> stop{false};
                bool stopped = false;
                if (ok) ok = encoder.finish(stop, stopped, error);
                if (!ok) {
                    std::fprintf(stderr, "encoder-alone: %s\n", error.c_str());
                    failed = true;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    if (failed) return 1;
    std::printf("frames=%zu\nseconds=%.3f\ncpu_seconds=%.3f\n", frames, seconds, cpu);
    return 0;
}
