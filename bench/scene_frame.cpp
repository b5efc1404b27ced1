// A whole frame of the chess set: clear, renderScene, present through the VBE
// window and convert video memory through the DAC, from the camera's start
// placement and from each stored placement S2..S8 with every piece on its
// square. The baseline is the spine's frame (clear, present, convert) in the
// same run; each placement reports its milliseconds per frame, frames per
// second and its ratio to that baseline. The last entry gives the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "app/picture/dac_colours.h"
#include "demo/camera_path.h"
#include "demo/random.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"
#include "host/host.h"
#include "pc/offline_machine.h"
#include "tests/support/standing_set.h"

namespace {

using Clock = std::chrono::steady_clock;

double baselineMs = 0;
std::array<double, 8> placementMs{};

struct Machine {
    Machine() : machine(config()) {
        host::attachMachine(&machine);
        host::vbeSetMode(0x0100);
    }
    ~Machine() { host::attachMachine(nullptr); }
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.framesPerSecond = 1000000;  // frame boundaries do not hold the copy back
        return c;
    }
    pc::OfflineMachine machine;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(ScreenBytes) * 3);
};

void report(benchmark::State& state, double seconds, double& ms) {
    ms = seconds * 1000 / double(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["fps"] = 1000 / ms;
    if (baselineMs > 0) state.counters["vs_spine"] = ms / baselineMs;
}

void SpineFrameBaseline(benchmark::State& state) {
    Machine m;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        clearFrameBuffer();
        presentFrame();
        app::frameToRgb(m.machine.svga().memory.data(), m.machine.dac().colors.data(), m.rgb.data());
        benchmark::DoNotOptimize(m.rgb.data());
    }
    report(state, std::chrono::duration<double>(Clock::now() - start).count(), baselineMs);
}
BENCHMARK(SpineFrameBaseline);

void SceneFrame(benchmark::State& state) {
    const int placement = int(state.range(0));  // 1: start placement, 2..8: S2..S8
    Machine m;
    buildStandingSet(1);
    const SceneHighlights highlights{31, 42};
    Matrix4 camera;
    if (placement == 1)
        setCameraStart(camera);
    else
        camera = storedPlacement(placement);
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        clearFrameBuffer();
        renderScene(camera, highlights);
        presentFrame();
        app::frameToRgb(m.machine.svga().memory.data(), m.machine.dac().colors.data(), m.rgb.data());
        benchmark::DoNotOptimize(m.rgb.data());
    }
    state.counters["triangles"] = drawList.drawCount;
    report(state, std::chrono::duration<double>(Clock::now() - start).count(), placementMs[placement - 1]);
}
BENCHMARK(SceneFrame)->DenseRange(1, 8)->ArgName("placement");

// Runs after the placements: the median of their frame times.
void MedianPlacement(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(placementMs.data());
    std::array<double, 8> sorted = placementMs;
    std::sort(sorted.begin(), sorted.end());
    double median = (sorted[3] + sorted[4]) / 2;
    state.counters["ms_per_frame"] = median;
    state.counters["fps"] = 1000 / median;
    if (baselineMs > 0) state.counters["vs_spine"] = median / baselineMs;
}
BENCHMARK(MedianPlacement)->Iterations(1);

}  // namespace
