// The whole show's frame loop on the offline machine against the spine's
// clear-and-present frame, in the same run:
// - ClearAndPresent: clear the frame buffer and present it through the VBE
//   window, the least any frame does (the baseline);
// - StartupToFirstFrame: the subsystems' start-up and the show's start-up
//   steps up to the first presented frame (Esc is held at the first poll);
// - ShowFrame: every frame of the whole show (9800 ticks at 50 frames a
//   second), without a card so that only the show's own work is timed;
//   the milliseconds per frame and the ratio to the baseline.
// The frame boundaries of the offline machine cost no wall time, so the
// show runs as fast as its code allows.
#include <benchmark/benchmark.h>

#include <chrono>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "pc/offline_machine.h"
#include "sound/timer_service.h"

namespace {

using Clock = std::chrono::steady_clock;

double baselineMs = 0;
double startupMs = 0;

pc::MachineConfig showConfig() {
    pc::MachineConfig config;
    config.cardMemoryKb = 0;  // the silent device: the card's synthesis is not the show's frame
    return config;
}

// Runs the show from its start-up until Esc is seen at tick `untilTick`
// (or to its end); returns the wall time and the frames presented.
double runShowFor(int32_t untilTick, uint64_t& frames) {
    pc::OfflineMachine machine(showConfig());
    machine.setKeyboardPoll([untilTick](pc::Keyboard& keyboard) {
        if (readDemoClock() >= untilTick) keyboard.scanCode = 0x01;
    });
    host::attachMachine(&machine);
    resetFrameBuffers();
    Clock::time_point start = Clock::now();
    runSubsystemStartup();
    runShow();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    frames = machine.framesPresented();
    host::attachMachine(nullptr);
    return seconds;
}

void ClearAndPresent(benchmark::State& state) {
    pc::MachineConfig config;
    config.framesPerSecond = 1000000;  // frame boundaries do not hold the copy back
    pc::OfflineMachine machine(config);
    host::attachMachine(&machine);
    host::vbeSetMode(0x0100);
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        clearFrameBuffer();
        presentFrame();
        benchmark::ClobberMemory();
    }
    baselineMs = std::chrono::duration<double>(Clock::now() - start).count() * 1000 / double(state.iterations());
    host::attachMachine(nullptr);
    state.counters["ms_per_frame"] = baselineMs;
}
BENCHMARK(ClearAndPresent);

void StartupToFirstFrame(benchmark::State& state) {
    double best = 1e30;
    for (auto _ : state) {
        uint64_t frames = 0;
        best = std::min(best, runShowFor(0, frames) * 1000);
        if (frames != 1) state.SkipWithError("the show did not stop after its first frame");
    }
    startupMs = best;
    state.counters["ms"] = best;
    // Against one period of the 50 Hz clock.
    state.counters["vs_tick"] = best / 20.0;
}
BENCHMARK(StartupToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

void ShowFrame(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t frames = 0;
        double seconds = runShowFor(ShowEndTick, frames);
        double ms = (seconds * 1000 - startupMs) / double(frames);
        state.counters["frames"] = double(frames);
        state.counters["ms_per_frame"] = ms;
        state.counters["fps"] = 1000 / ms;
        if (baselineMs > 0) state.counters["vs_clear_present"] = ms / baselineMs;
    }
}
BENCHMARK(ShowFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
