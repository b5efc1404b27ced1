// Exploring the show on the offline machine, with its card (what a seek
// really costs):
// - DrawnRun: the whole show drawn, straight (the baseline);
// - FastForward: the whole show stepped without drawing, as a seek's
//   fast-forward does; its speed against real time (196 s) and the drawn run;
// - SeekRandom: a run that keeps a snapshot every 5 s, then seeks to 50
//   random ticks (a fixed sequence): the median and worst latency, the size
//   of one snapshot and the memory all snapshots of the run hold together;
// - RunAhead: from the start, the show run ahead to its end in slices of 100
//   steps, each put back where it was, as the page does while it plays,
//   against FastForward's one pass over the same span.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "demo/show_state.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "pc/offline_machine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double ShowSeconds = 196.0;

double drawnSeconds = 0;
double fastForwardSeconds = 0;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A fresh machine with the card, the show started (before its first frame).
struct ShowRun {
    pc::MachineConfig config;
    std::unique_ptr<pc::OfflineMachine> machine;
    ShowRun() {
        config.environment["ULTRASND"] = "220,1,1,5,5";
        machine = std::make_unique<pc::OfflineMachine>(config);
        host::attachMachine(machine.get());
        resetFrameBuffers();
        runSubsystemStartup();
        startShow();
    }
    ~ShowRun() {
        endShow();
        host::attachMachine(nullptr);
    }
};

void DrawnRun(benchmark::State& state) {
    for (auto _ : state) {
        ShowRun run;
        const Clock::time_point start = Clock::now();
        while (stepShow(true)) {}
        drawnSeconds = since(start);
    }
    state.counters["seconds"] = drawnSeconds;
    state.counters["x_real_time"] = ShowSeconds / drawnSeconds;
}
BENCHMARK(DrawnRun)->Iterations(1)->Unit(benchmark::kMillisecond);

void FastForward(benchmark::State& state) {
    double best = 1e9;
    for (auto _ : state) {
        ShowRun run;
        const Clock::time_point start = Clock::now();
        fastForwardTo(ShowEndTick);
        best = std::min(best, since(start));
    }
    fastForwardSeconds = best;
    state.counters["seconds"] = best;
    state.counters["x_real_time"] = ShowSeconds / best;
    if (drawnSeconds > 0) state.counters["vs_drawn"] = drawnSeconds / best;
}
BENCHMARK(FastForward)->Iterations(3)->Unit(benchmark::kMillisecond);

void SeekRandom(benchmark::State& state) {
    for (auto _ : state) {
        ShowRun run;
        SnapshotStore store(250);
        store.keep();
        while (stepShow(true)) store.keep();
        std::mt19937 random(21);
        std::uniform_int_distribution<int32_t> ticks(0, ShowEndTick - 1);
        std::vector<double> latencies;
        for (int i = 0; i < 50; ++i) {
            const int32_t tick = ticks(random);
            const Clock::time_point start = Clock::now();
            if (!store.seek(tick)) state.SkipWithError("a seek failed");
            latencies.push_back(since(start) * 1000);
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["median_ms"] = (latencies[24] + latencies[25]) / 2;
        state.counters["worst_ms"] = latencies.back();
        state.counters["snapshots"] = double(store.count());
        state.counters["store_mib"] = double(store.memoryBytes()) / (1 << 20);
        state.counters["snapshot_mib"] = double(store.nearest(ShowEndTick)->size()) / (1 << 20);
    }
}
BENCHMARK(SeekRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

void RunAhead(benchmark::State& state) {
    double best = 1e9;
    int slices = 0;
    for (auto _ : state) {
        ShowRun run;
        SnapshotStore store(250);
        store.keep();
        const Clock::time_point start = Clock::now();
        slices = 0;
        for (;; ++slices) {
            int left = 100;
            if (!store.runAhead([&left] { return --left > 0; })) break;
        }
        best = std::min(best, since(start));
    }
    state.counters["seconds"] = best;
    if (fastForwardSeconds > 0) state.counters["fast_forward_seconds"] = fastForwardSeconds;
    state.counters["slices"] = slices;
    state.counters["slice_ms"] = best * 1000 / std::max(slices, 1);
}
BENCHMARK(RunAhead)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
