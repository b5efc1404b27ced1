// The music player on the silent device with the built-in module: player
// ticks per second (sequencer, effects, envelopes) and whole timer calls per
// second (ticks and apply calls as they come at the song's tempo). The
// figures are also given as multiples of what real time needs (50 ticks and
// 140 calls a second at 125 bpm) and against a baseline measured in the same
// run: copying the 32-voice table once, the least a call could do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "host/host.h"
#include "music/module_loader.h"
#include "music/sequencer.h"
#include "pc/offline_machine.h"
#include "sound/silent_device.h"
#include "sound/sound_driver.h"
#include "sound/timer_service.h"

namespace {

struct PlayingModule {
    pc::OfflineMachine machine{[] {
        pc::MachineConfig config;
        config.cardMemoryKb = 0;
        return config;
    }()};
    std::unique_ptr<Song> song;

    PlayingModule() {
        host::attachMachine(&machine);
        resetSilentDevice(silentDevice);
        startPlayerAlone(silentDevice);
        initSound();
        if (!loadModule(song) || !startMusic(*song)) song.reset();
    }
    ~PlayingModule() {
        stopMusic();
        host::attachMachine(nullptr);
    }
};

void BaselineVoiceTableCopy(benchmark::State& state) {
    VoiceTable from{}, to{};
    for (auto _ : state) {
        std::memcpy(&to, &from, sizeof to);
        benchmark::DoNotOptimize(&to);
        benchmark::ClobberMemory();
    }
    state.counters["per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BaselineVoiceTableCopy);

void PlayerTicks(benchmark::State& state) {
    PlayingModule playing;
    if (!playing.song) {
        state.SkipWithError("the built-in module did not start");
        return;
    }
    PlayerState& player = *musicPlayer.state;
    for (auto _ : state) {
        // Every call a tick: the accumulator is always full.
        player.tickAccumulator = player.tickPeriod;
        playerTimerRoutine();
    }
    benchmark::DoNotOptimize(musicPlayer.playerTicks);
    state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["times_realtime"] =
        benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}
BENCHMARK(PlayerTicks);

void PlayerTimerCalls(benchmark::State& state) {
    PlayingModule playing;
    if (!playing.song) {
        state.SkipWithError("the built-in module did not start");
        return;
    }
    for (auto _ : state) playerTimerRoutine();
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["times_realtime"] =
        benchmark::Counter(double(state.iterations()) / 140.0, benchmark::Counter::kIsRate);
}
BENCHMARK(PlayerTimerCalls);

}  // namespace
