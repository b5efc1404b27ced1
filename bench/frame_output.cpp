// What a captured frame costs on its way out: the conversion through the DAC
// into RGB, and a PNG file of it (--frames writes one per frame). The
// baseline is a memcpy of the 768,000 RGB bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/files/png_writer.h"

namespace {

// A frame like the show's: flat shaded areas, a few gradients, some edges.
struct ShowLikeFrame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(app::FramePixels));
    std::vector<uint8_t> dac = std::vector<uint8_t>(size_t(app::DacBytes));
    ShowLikeFrame() {
        for (int i = 0; i < 256; ++i) {
            dac[size_t(3 * i)] = uint8_t(i / 4);
            dac[size_t(3 * i + 1)] = uint8_t(i / 4);
            dac[size_t(3 * i + 2)] = uint8_t(i / 5);
        }
        for (int y = 0; y < app::FrameHeight; ++y)
            for (int x = 0; x < app::FrameWidth; ++x) {
                const int square = ((x - 40) / 70 + (y - 20) / 45) % 2;
                const bool board = x > 40 && x < 600 && y > 20 && y < 380;
                const double d = std::hypot(x - 320.0, y - 200.0);
                uint8_t value = board ? uint8_t(square ? 200 : 60) : uint8_t(y / 8);
                if (d < 60) value = uint8_t(120 + d);
                pixels[size_t(y * app::FrameWidth + x)] = value;
            }
    }
};

void BaselineMemcpyRgb(benchmark::State& state) {
    std::vector<uint8_t> source(size_t(app::FramePixels) * 3, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BaselineMemcpyRgb);

void DacToRgb(benchmark::State& state) {
    ShowLikeFrame frame;
    std::vector<uint8_t> rgb(size_t(app::FramePixels) * 3);
    for (auto _ : state) {
        app::frameToRgb(frame.pixels.data(), frame.dac.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DacToRgb);

void FramePng(benchmark::State& state) {
    ShowLikeFrame frame;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zarve-bench-" + std::to_string(::getpid()) + ".png")).string();
    std::string error;
    for (auto _ : state) {
        if (!app::writeFramePng(path, frame.pixels.data(), frame.dac.data(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["bytes"] = double(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(FramePng)->Unit(benchmark::kMillisecond);

}  // namespace
