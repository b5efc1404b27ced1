// A show frame made into the H.264 encoder's picture at 1600 x 1200 (the
// default video size) by each path of the scaler, against the least that
// picture costs: writing its three planes (a copy of them, the baseline, in
// the same run); the fastest path also against the repeating loops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/picture/dac_colours.h"
#include "app/picture/video_picture.h"

namespace {

constexpr int Width = 1600, Height = 1200;
double baselineMs = 0;

// Planes on 64-byte boundaries, as the encoder's picture has them.
struct Picture {
    struct alignas(64) Line {
        uint8_t bytes[64];
    };
    std::vector<Line> y = std::vector<Line>(size_t(Width) * Height / 64);
    std::vector<Line> u = std::vector<Line>(size_t(Width / 2) * (Height / 2) / 64);
    std::vector<Line> v = std::vector<Line>(size_t(Width / 2) * (Height / 2) / 64);
    app::YuvPlanes planes() { return {y.data()->bytes, u.data()->bytes, v.data()->bytes, Width, Width / 2, Width / 2}; }
};

// Blocks of colour a few pixels wide, as the show's flat shading gives,
// over a palette of 256 different colours.
struct Frame {
    Frame() {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 7 + i / 640 / 5 * 13) % 256);
        for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 37) % 64);
    }
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(app::FramePixels));
    std::vector<uint8_t> dac = std::vector<uint8_t>(size_t(app::DacBytes));
};

double msPerFrame(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000 /
           double(state.iterations());
}

void CopyPlanesBaseline(benchmark::State& state) {
    Picture from, to;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.y.data(), from.y.data(), to.y.size() * sizeof(Picture::Line));
        std::memcpy(to.u.data(), from.u.data(), to.u.size() * sizeof(Picture::Line));
        std::memcpy(to.v.data(), from.v.data(), to.v.size() * sizeof(Picture::Line));
        benchmark::ClobberMemory();
    }
    baselineMs = msPerFrame(state, start);
    state.counters["ms_per_frame"] = baselineMs;
}
BENCHMARK(CopyPlanesBaseline);

// One path's frame to picture; `against` the time of an earlier benchmark
// of this run, given as a ratio counter.
double frameToPicture(benchmark::State& state, app::PicturePath path) {
    Frame frame;
    Picture picture;
    app::PictureScaler scaler(Width, Height, {}, path);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scaler.fromIndexed(frame.pixels.data(), frame.dac.data(), picture.planes());
        benchmark::ClobberMemory();
    }
    const double ms = msPerFrame(state, start);
    state.counters["ms_per_frame"] = ms;
    if (baselineMs > 0) state.counters["vs_copy"] = ms / baselineMs;
    if (scaler.path() != path) state.SkipWithError("the scaler does not take this path at this size");
    return ms;
}

// The loops for any size, and the loops of sizes that repeat show columns
// in a short pattern (the ones the capture took before the AVX-512 loops):
// the baselines of the fastest path.
double repeatingMs = 0;
void PlainLoops(benchmark::State& state) { frameToPicture(state, app::PicturePath::Plain); }
BENCHMARK(PlainLoops);
void RepeatingLoops(benchmark::State& state) { repeatingMs = frameToPicture(state, app::PicturePath::Repeating); }
BENCHMARK(RepeatingLoops);

// The path the capture takes on this processor.
void IndexedFrameToPicture(benchmark::State& state) {
    const double ms = frameToPicture(state, app::fastestPicturePath());
    if (repeatingMs > 0) state.counters["vs_repeating"] = ms / repeatingMs;
}
BENCHMARK(IndexedFrameToPicture);

}  // namespace
