// The window program's numeric settings keep the options' decimal rule.
#include "app/window/window_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/window/audio_clock.h"

namespace {

// One text goes into both variables because the settings share a syntax but differ in range: the
// frame rate refuses "0" and "12.5", which the latency accepts, and both refuse 1001.
TEST(WindowSettings, EnvironmentNumbersAreDecimal) {
    // The same text as ZARVE_FPS and as ZARVE_AUDIO_LATENCY_MS; a refused
    // value means the default (50 frames, no added latency) and a warning.
    struct Case {
        const char* text;  // nullptr: unset
        uint32_t fps;
        bool fpsRefused;
        double latencyMs;
        bool latencyRefused;
    };
    // "060" must give 60, not the octal 48, and an empty text counts as unset, without a warning.
    const Case cases[] = {
        {nullptr, 50, false, 0, false},     {"", 50, false, 0, false},
        {"60", 60, false, 60, false},       {"060", 60, false, 60, false},
        {"1000", 1000, false, 1000, false}, {"0", 50, true, 0, false},
        {"12.5", 50, true, 12.5, false},    {" 60", 50, true, 0, true},
        {"+60", 50, true, 0, true},         {"60 ", 50, true, 0, true},
        {"0x10", 50, true, 0, true},        {"1e2", 50, true, 0, true},
        {"-5", 50, true, 0, true},          {"nan", 50, true, 0, true},
        {"1001", 50, true, 0, true},        {"99999999999999999999", 50, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string("'") + c.text + "'" : std::string("unset"));
        if (c.text) {
            setenv("ZARVE_FPS", c.text, 1);
            setenv("ZARVE_AUDIO_LATENCY_MS", c.text, 1);
        } else {
            unsetenv("ZARVE_FPS");
            unsetenv("ZARVE_AUDIO_LATENCY_MS");
        }
        std::string warning;
        EXPECT_EQ(app::framesPerSecondFromEnvironment(warning), c.fps);
        EXPECT_EQ(!warning.empty(), c.fpsRefused) << warning;
        // The same string went through the call above. For "0" it holds the frame rate's warning
        // by now and must end up empty, so an accepted latency has to clear it.
        EXPECT_DOUBLE_EQ(app::AudioClock::extraLatencyFromEnvironment(warning), c.latencyMs);
        EXPECT_EQ(!warning.empty(), c.latencyRefused) << warning;
    }
    // The environment belongs to the whole process, so values left here would reach later tests.
    unsetenv("ZARVE_FPS");
    unsetenv("ZARVE_AUDIO_LATENCY_MS");
}

}  // namespace
