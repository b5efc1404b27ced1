// One frame of the spine: clear the frame buffer, present it through the VBE
// window into video memory, and convert video memory through the DAC into
// the display's RGB format. The baseline is memset + memcpy of the same
// 256,000 bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/picture/dac_colours.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "pc/offline_machine.h"

namespace {

void BaselineMemsetMemcpy(benchmark::State& state) {
    std::vector<uint8_t> source(ScreenBytes), target(ScreenBytes);
    for (auto _ : state) {
        std::memset(source.data(), 0, source.size());
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BaselineMemsetMemcpy);

void SpineFrame(benchmark::State& state) {
    pc::MachineConfig config;
    config.framesPerSecond = 1000000;  // frame boundaries do not hold the copy back
    pc::OfflineMachine machine(config);
    host::attachMachine(&machine);
    host::vbeSetMode(0x0100);
    std::vector<uint8_t> rgb(size_t(ScreenBytes) * 3);
    for (auto _ : state) {
        clearFrameBuffer();
        presentFrame();
        app::frameToRgb(machine.svga().memory.data(), machine.dac().colors.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    host::attachMachine(nullptr);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SpineFrame);

}  // namespace
