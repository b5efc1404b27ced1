// The show's module for the whole show's length (196 s), played by our player
// on the GUS device and the card model, against libopenmpt and libxmp
// rendering the same file at the same rate with linear interpolation. Reports
// the CPU time of each (the fastest of five runs) and the ratios ours /
// libopenmpt and ours / libxmp.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <ctime>
#include <span>
#include <vector>

#include "app/xm/module_render.h"
#include "music/module_image.h"

namespace {

constexpr double ShowSeconds = 196.0;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Checksum : pc::AudioSink {
    void audio(const int16_t* stereo, size_t frames, uint32_t) override {
        for (size_t i = 0; i < frames * 2; ++i) sum += stereo[i];
        total += frames;
    }
    int64_t sum = 0;
    uint64_t total = 0;
};

// Our player and card; returns the card's rate.
uint32_t renderOurs(std::span<const uint8_t> image, uint64_t& frames) {
    Checksum sink;
    app::ModuleRenderReport report;
    std::string error;
    if (!app::renderModule(image, ShowSeconds, 1024, sink, report, error)) return 0;
    benchmark::DoNotOptimize(sink.sum);
    frames = sink.total;
    return report.rateHz;
}

uint64_t renderLibopenmpt(std::span<const uint8_t> image, uint32_t rateHz) {
    openmpt_module* module = openmpt_module_create_from_memory2(image.data(), image.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    if (module == nullptr) return 0;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_repeat_count(module, -1);
    const uint64_t wanted = uint64_t(ShowSeconds * rateHz);
    std::vector<int16_t> buffer(2 * 1024);
    uint64_t done = 0;
    int64_t sum = 0;
    while (done < wanted) {
        size_t count = size_t(std::min<uint64_t>(1024, wanted - done));
        size_t got = openmpt_module_read_interleaved_stereo(module, int32_t(rateHz), count, buffer.data());
        if (got == 0) break;
        for (size_t i = 0; i < got * 2; ++i) sum += buffer[i];
        done += got;
    }
    benchmark::DoNotOptimize(sum);
    openmpt_module_destroy(module);
    return done;
}

uint64_t renderLibxmp(std::span<const uint8_t> image, uint32_t rateHz) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, image.data(), long(image.size())) != 0) {
        xmp_free_context(context);
        return 0;
    }
    uint64_t done = 0;
    if (xmp_start_player(context, int(rateHz), 0) == 0) {
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        const uint64_t wanted = uint64_t(ShowSeconds * rateHz);
        std::vector<int16_t> buffer(2 * 1024);
        int64_t sum = 0;
        while (done < wanted) {
            size_t count = size_t(std::min<uint64_t>(1024, wanted - done));
            // Loop count 0: the module repeats as long as it is asked for sound.
            if (xmp_play_buffer(context, buffer.data(), int(count * 4), 0) != 0) break;
            for (size_t i = 0; i < count * 2; ++i) sum += buffer[i];
            done += count;
        }
        benchmark::DoNotOptimize(sum);
        xmp_end_player(context);
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return done;
}

void ShowModuleAgainstLibraries(benchmark::State& state) {
    std::vector<uint8_t> image(ModuleImage, ModuleImage + ModuleImageSize);
    // The fastest of the runs on each side: the least disturbed by other load.
    double ours = 1e9;
    double theirs = 1e9;
    double xmp = 1e9;
    uint32_t rateHz = 0;
    uint64_t ourFrames = 0;
    uint64_t theirFrames = 0;
    uint64_t xmpFrames = 0;
    for (auto _ : state) {
        double start = cpuSeconds();
        rateHz = renderOurs(image, ourFrames);
        double middle = cpuSeconds();
        theirFrames = renderLibopenmpt(image, rateHz ? rateHz : 44100);
        double late = cpuSeconds();
        xmpFrames = renderLibxmp(image, rateHz ? rateHz : 44100);
        double end = cpuSeconds();
        ours = std::min(ours, middle - start);
        theirs = std::min(theirs, late - middle);
        xmp = std::min(xmp, end - late);
    }
    if (rateHz == 0 || theirFrames == 0 || xmpFrames == 0) {
        state.SkipWithError("the module did not play");
        return;
    }
    state.counters["rate_hz"] = rateHz;
    state.counters["frames"] = double(ourFrames);
    state.counters["ours_cpu_s"] = ours;
    state.counters["libopenmpt_cpu_s"] = theirs;
    state.counters["ratio_libopenmpt"] = ours / theirs;
    state.counters["libopenmpt_frames"] = double(theirFrames);
    state.counters["libxmp_cpu_s"] = xmp;
    state.counters["ratio_libxmp"] = ours / xmp;
    state.counters["libxmp_frames"] = double(xmpFrames);
}

BENCHMARK(ShowModuleAgainstLibraries)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
