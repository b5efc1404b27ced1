// Each path of the fillers and of the page's frame-to-RGBA step, timed side
// by side in one run, natively (build/bench/paths-bench) and in WebAssembly
// under Node (build-web/paths-bench.js), so that a path is kept only where
// it is faster:
// - the chess set at its start placement and the seven stored ones, every
//   piece on its square (clear and renderScene), on each filler path the
//   build has: the median milliseconds a frame, and its ratio to the plain
//   path's;
// - every frame of the show in order, as the page converts it: the whole
//   frame through its palette each time (the plain loop) against RgbaFrame,
//   which converts only what changed; the mean milliseconds a frame, and the
//   ratio. The two are compared on every frame;
// - the whole show stepped without drawing, its card on each mixing path
//   the build has (pc/gf1_mix.h): the seconds, the card's output compared
//   sample for sample through its hash.
// Prints one line a figure, `name value unit`, and exits 1 if a path's
// pixels or samples differ.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/picture/rgba_frame.h"
#include "demo/camera_path.h"
#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "gfx/frame_buffer.h"
#include "gfx/objects.h"
#include "gfx/projection.h"
#include "gfx/rasterisers.h"
#include "host/host.h"
#include "demo/show_state.h"
#include "pc/gf1.h"
#include "pc/offline_machine.h"
#include "tests/support/standing_set.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* pathName(FillerPath path) {
    switch (path) {
    case FillerPath::Simd128: return "128-bit";
    case FillerPath::Avx512: return "avx-512";
    default: return "plain";
    }
}

Matrix4 placementCamera(int placement);

// The median over the eight placements of the milliseconds one frame takes
// on `path`, each placement drawn for about 50 ms.
double sceneFrameMs(FillerPath path) {
    useFillerPath(path);
    const SceneHighlights highlights{31, 42};
    std::array<double, 8> ms{};
    for (int placement = 1; placement <= 8; ++placement) {
        const Matrix4 camera = placementCamera(placement);
        int frames = 0;
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        do {
            clearFrameBuffer();
            renderScene(camera, highlights);
            ++frames;
        } while ((seconds = secondsSince(start)) < 0.05);
        ms[size_t(placement - 1)] = seconds * 1000 / frames;
    }
    std::sort(ms.begin(), ms.end());
    return (ms[3] + ms[4]) / 2;
}

Matrix4 placementCamera(int placement) {
    Matrix4 camera;
    if (placement == 1)
        setCameraStart(camera);
    else
        camera = storedPlacement(placement);
    return camera;
}

// Whether every path draws each placement as the plain path does.
bool pathsAgree(const std::vector<FillerPath>& paths) {
    const SceneHighlights highlights{31, 42};
    for (int placement = 1; placement <= 8; ++placement) {
        useFillerPath(FillerPath::Plain);
        clearFrameBuffer();
        renderScene(placementCamera(placement), highlights);
        const FrameBufferImage plain = FrameBuffer;
        for (FillerPath path : paths) {
            useFillerPath(path);
            clearFrameBuffer();
            renderScene(placementCamera(placement), highlights);
            if (FrameBuffer != plain) {
                std::fprintf(stderr, "paths-bench: the %s fillers differ at placement %d\n", pathName(path), placement);
                return false;
            }
        }
    }
    return true;
}

// The show's frames as they come, converted both ways; the two conversions
// take turns at going first, so that neither always finds the frame in cache.
struct ConversionSink : pc::FrameSink {
    std::vector<uint32_t> plain = std::vector<uint32_t>(app::FramePixels);
    app::RgbaFrame kept;
    double plainSeconds = 0, keptSeconds = 0;
    int frames = 0, differing = 0;

    void frame(uint64_t, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        if (!graphics) return;
        const uint32_t* words = nullptr;
        for (int turn = 0; turn < 2; ++turn) {
            const Clock::time_point start = Clock::now();
            if ((turn + frames) % 2 == 0) {
                std::array<uint32_t, 256> colours;
                app::dacToRgbaWords(dac, colours.data());
                app::indexedToRgba(pixels, colours.data(), plain.data(), app::FramePixels);
                plainSeconds += secondsSince(start);
            } else {
                words = kept.show(pixels, dac);
                keptSeconds += secondsSince(start);
            }
        }
        if (std::memcmp(words, plain.data(), plain.size() * sizeof(uint32_t)) != 0) ++differing;
        ++frames;
    }
};

void figure(const char* name, double value, const char* unit) { std::printf("%s %.4f %s\n", name, value, unit); }

const char* pathName(pc::Gf1MixPath path) {
    switch (path) {
    case pc::Gf1MixPath::Sse2: return "sse2";
    case pc::Gf1MixPath::Avx2: return "avx2";
    case pc::Gf1MixPath::Simd128: return "128-bit";
    default: return "portable";
    }
}

// The card's output as it comes: a hash of every sample (FNV-1a).
struct SoundHash : pc::AudioSink {
    uint64_t hash = 14695981039346656037u;
    void audio(const int16_t* stereo, size_t frames, uint32_t) override {
        for (size_t i = 0; i < 2 * frames; ++i) hash = (hash ^ uint16_t(stereo[i])) * 1099511628211u;
    }
};

// The whole show without drawing, its card on `path`: the seconds it takes
// and its sound's hash.
double undrawnShowSeconds(pc::Gf1MixPath path, uint64_t& hash) {
    pc::MachineConfig config;
    config.environment["ULTRASND"] = "220,1,1,5,5";  // the card the machine has fitted
    pc::OfflineMachine machine(config);
    machine.card()->mixPath = path;
    SoundHash sound;
    machine.setAudioSink(&sound);
    host::attachMachine(&machine);
    resetFrameBuffers();
    const Clock::time_point start = Clock::now();
    runSubsystemStartup();
    if (startShow()) {
        fastForwardTo(ShowEndTick);
        endShow();
    }
    const double seconds = secondsSince(start);
    host::attachMachine(nullptr);
    hash = sound.hash;
    return seconds;
}

}  // namespace

int main() {
    pc::MachineConfig config;
    config.framesPerSecond = 1000000;  // frame boundaries do not hold the copy back
    config.cardMemoryKb = 0;
    int status = 0;
    {
        pc::OfflineMachine machine(config);
        host::attachMachine(&machine);
        buildStandingSet(1);
        const std::vector<FillerPath> paths = fillerPaths();
        std::vector<double> ms(paths.size(), 1e30);
        // Three rounds, the paths in turn; the fastest round of each counts.
        for (int round = 0; round < 3; ++round)
            for (size_t p = 0; p < paths.size(); ++p) ms[p] = std::min(ms[p], sceneFrameMs(paths[p]));
        for (size_t p = 0; p < paths.size(); ++p) {
            const std::string name = std::string("scene_frame_ms_") + pathName(paths[p]);
            figure(name.c_str(), ms[p], "ms");
        }
        if (!pathsAgree(paths)) status = 1;
        useFillerPath(fastestFillerPath());
        host::attachMachine(nullptr);
    }
    {
        pc::MachineConfig showConfig;
        showConfig.cardMemoryKb = 0;
        pc::OfflineMachine machine(showConfig);
        ConversionSink sink;
        machine.setFrameSink(&sink);
        host::attachMachine(&machine);
        resetFrameBuffers();
        runSubsystemStartup();
        runShow();
        host::attachMachine(nullptr);
        figure("rgba_frame_ms_plain", sink.plainSeconds * 1000 / sink.frames, "ms");
        figure("rgba_frame_ms_kept", sink.keptSeconds * 1000 / sink.frames, "ms");
        figure("rgba_frames", sink.frames, "frames");
        if (sink.differing != 0) {
            std::fprintf(stderr, "paths-bench: %d frames converted differently\n", sink.differing);
            status = 1;
        }
    }
    {
        // Three rounds, the paths in turn; the fastest round of each counts.
        const std::vector<pc::Gf1MixPath> paths = pc::gf1MixPaths();
        std::vector<double> seconds(paths.size(), 1e30);
        std::vector<uint64_t> hashes(paths.size());
        for (int round = 0; round < 3; ++round)
            for (size_t p = 0; p < paths.size(); ++p)
                seconds[p] = std::min(seconds[p], undrawnShowSeconds(paths[p], hashes[p]));
        for (size_t p = 0; p < paths.size(); ++p) {
            const std::string name = std::string("undrawn_show_s_") + pathName(paths[p]);
            figure(name.c_str(), seconds[p], "s");
            if (hashes[p] != hashes[0]) {
                std::fprintf(stderr, "paths-bench: the %s card mixing sounds different\n", pathName(paths[p]));
                status = 1;
            }
        }
    }
    return status;
}
