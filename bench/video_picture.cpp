// A show frame made into the H.264 encoder's picture at 1600 x 1200 (the
// default video size), against the least that picture costs: writing its
// three planes (a copy of them, the baseline, in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/picture/dac_colours.h"
#include "app/picture/video_picture.h"

namespace {

constexpr int Width = 1600, Height = 1200;
double baselineMs = 0;

struct Picture {
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(Width) * Height);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(Width / 2) * (Height / 2));
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(Width / 2) * (Height / 2));
    app::YuvPlanes planes() { return {y.data(), u.data(), v.data(), Width, Width / 2, Width / 2}; }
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
        std::memcpy(to.y.data(), from.y.data(), to.y.size());
        std::memcpy(to.u.data(), from.u.data(), to.u.size());
        std::memcpy(to.v.data(), from.v.data(), to.v.size());
        benchmark::ClobberMemory();
    }
    baselineMs = msPerFrame(state, start);
    state.counters["ms_per_frame"] = baselineMs;
}
BENCHMARK(CopyPlanesBaseline);

void IndexedFrameToPicture(benchmark::State& state) {
    Frame frame;
    Picture picture;
    app::PictureScaler scaler(Width, Height);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scaler.fromIndexed(frame.pixels.data(), frame.dac.data(), picture.planes());
        benchmark::ClobberMemory();
    }
    const double ms = msPerFrame(state, start);
    state.counters["ms_per_frame"] = ms;
    if (baselineMs > 0) state.counters["vs_copy"] = ms / baselineMs;
}
BENCHMARK(IndexedFrameToPicture);

}  // namespace
