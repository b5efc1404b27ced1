#include "demo/palette_effects.h"

#include <gtest/gtest.h>

#include <vector>

#include "demo/demo_clock.h"
#include "gfx/frame_buffer.h"
#include "host/host.h"
#include "pc/offline_machine.h"

namespace {

// The show's palette in the reference table, a black DAC, and a record of
// every port access so a test can count DAC writes and retrace polls.
class PaletteEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::attachMachine(&machine);
        resetFrameBuffers();
        buildStartupPalette();
        fillPaletteFlashes(effects);
        resetFadeIn(effects);
        machine.bus().setRecorder(&log);
    }
    void TearDown() override {
        machine.bus().setRecorder(nullptr);
        host::attachMachine(nullptr);
        DemoClock.store(0);
    }

    std::array<uint8_t, 3> dac(int index) const {
        const auto& colors = machine.dac().colors;
        return {colors[index * 3], colors[index * 3 + 1], colors[index * 3 + 2]};
    }
    bool dacIsExactPalette() const {
        for (int i = 0; i < 768; ++i)
            if (machine.dac().colors[i] != Palette[i]) return false;
        return true;
    }
    int count(uint16_t port, pc::PortAccess::Kind kind) const {
        int n = 0;
        for (const pc::PortAccess& access : log)
            if (access.port == port && access.kind == kind) ++n;
        return n;
    }
    int dacEntryWrites() const { return count(0x3C8, pc::PortAccess::Kind::Out8); }
    int retracePolls() const { return count(0x3DA, pc::PortAccess::Kind::In8); }
    void runSteps(int32_t tick) {
        DemoClock.store(tick);
        fadeInStep(effects);
        fadeOutStep();
        flashStep(effects);
    }

    pc::OfflineMachine machine{pc::MachineConfig{}};
    PaletteEffects effects;
    std::vector<pc::PortAccess> log;
};

using Rgb = std::array<uint8_t, 3>;

TEST_F(PaletteEffectsTest, FadeInValues) {
    struct Case {
        int32_t tick;
        int index;
        Rgb expected;
    };
    // Entry 255 is (63, 63, 51); entry 10 is (2, 2, 2); entry 128 (32, 32, 25).
    // clang-format off
    const Case cases[] = {
        {0, 255, {0, 0, 0}},
        {0, 10, {0, 0, 0}},
        {249, 255, {63, 63, 51}},      // 62.748, 50.796
        {125, 255, {32, 32, 26}},      // 31.5 -> 32, 25.5 -> 26 (halves to even)
        {125, 10, {1, 1, 1}},          // 1.0
        {125, 128, {16, 16, 12}},      // 16, 12.5 -> 12
        {93, 128, {12, 12, 9}},        // 11.904, 9.3
    };
    // clang-format on
    for (const Case& c : cases) {
        DemoClock.store(c.tick);
        fadeInStep(effects);
        EXPECT_EQ(dac(c.index), c.expected) << "tick " << c.tick << " entry " << c.index;
    }
    for (int i = 0; i < 256; ++i) {
        DemoClock.store(249);
        fadeInStep(effects);
        for (int c = 0; c < 3; ++c) EXPECT_LE(Palette[i * 3 + c] - dac(i)[c], 1) << "entry " << i;
    }
    EXPECT_FALSE(effects.fadeInDone);
}

TEST_F(PaletteEffectsTest, ExactPaletteOnceAfterTheFadeIn) {
    runSteps(240);
    runSteps(250);
    EXPECT_TRUE(effects.fadeInDone);
    EXPECT_TRUE(dacIsExactPalette());
    log.clear();
    runSteps(251);
    runSteps(400);
    EXPECT_EQ(dacEntryWrites(), 0);
}

TEST_F(PaletteEffectsTest, FadeOutValues) {
    struct Case {
        int32_t tick;
        int index;
        Rgb expected;
    };
    const Case cases[] = {
        {9500, 255, {0, 0, 0}},     // not running: the DAC stays as it was (black here)
        {9650, 255, {31, 31, 25}},  // 63 - 31.5 -> 63 - 32, 51 - 25.5 -> 51 - 26
        {9797, 255, {1, 1, 1}},     // 63 - nearest(62.37), 51 - nearest(50.49)
        {9798, 255, {0, 0, 0}},     // 63 - nearest(62.58)
        {9810, 255, {0, 0, 0}},     // a late frame past the end holds black
        {9810, 4, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        DemoClock.store(c.tick);
        fadeOutStep();
        EXPECT_EQ(dac(c.index), c.expected) << "tick " << c.tick << " entry " << c.index;
    }
    DemoClock.store(9798);
    fadeOutStep();
    for (int i = 0; i < 768; ++i) EXPECT_EQ(machine.dac().colors[i], 0) << "byte " << i;
}

TEST_F(PaletteEffectsTest, FlashWindowIsStrictAndStartsAlmostWhite) {
    runSteps(300);  // fade-in finished
    log.clear();
    runSteps(650);  // the start tick itself does not flash
    EXPECT_EQ(dacEntryWrites(), 0);
    EXPECT_TRUE(dacIsExactPalette());

    runSteps(651);                           // f = 29 / 30
    EXPECT_EQ(dac(0), (Rgb{61, 61, 61}));    // nearest(60.9)
    EXPECT_EQ(dac(255), (Rgb{63, 63, 63}));  // 51 + nearest(11.6)
    EXPECT_EQ(dac(128), (Rgb{62, 62, 62}));  // 32 + nearest(29.97), 25 + nearest(36.73)
    EXPECT_GT(retracePolls(), 0);
    EXPECT_EQ(dacEntryWrites(), 256);

    runSteps(679);                           // f = 1 / 30
    EXPECT_EQ(dac(0), (Rgb{2, 2, 2}));       // nearest(2.1)
    EXPECT_EQ(dac(128), (Rgb{33, 33, 26}));  // 32 + nearest(1.03), 25 + nearest(1.27)
    EXPECT_EQ(effects.flashes[0].done, 0);

    log.clear();
    runSteps(680);
    EXPECT_TRUE(dacIsExactPalette());
    EXPECT_EQ(effects.flashes[0].done, 1);
    EXPECT_EQ(retracePolls(), 0);  // restorations do not wait
    EXPECT_EQ(dacEntryWrites(), 256);
    log.clear();
    runSteps(681);
    EXPECT_EQ(dacEntryWrites(), 0);
}

TEST_F(PaletteEffectsTest, SkippedFlashStillRestoresOnce) {
    runSteps(300);
    runSteps(790);
    setDacColor(7, 40, 40, 40);  // something the restoration must undo
    log.clear();
    runSteps(900);  // flash 2 (800 < t < 870) fell between the frames
    EXPECT_EQ(effects.flashes[1].done, 1);
    EXPECT_TRUE(dacIsExactPalette());
    EXPECT_EQ(dacEntryWrites(), 256);
    EXPECT_EQ(retracePolls(), 0);
    log.clear();
    runSteps(901);
    EXPECT_EQ(dacEntryWrites(), 0);
}

TEST_F(PaletteEffectsTest, RetraceWaitOncePerActiveFlashAndFrame) {
    runSteps(300);
    // One wait: while bit 3 is set, then until it is set. Polls of a single
    // wait end on a set bit; count the transitions from clear to set.
    log.clear();
    DemoClock.store(6100);  // no flash active: 6000 + 25 has passed
    flashStep(effects);
    EXPECT_EQ(retracePolls(), 0);
    DemoClock.store(6010);
    flashStep(effects);
    int waits = 0;
    bool previousSet = true;
    for (const pc::PortAccess& access : log) {
        if (access.port != 0x3DA) continue;
        bool set = access.value & 0x08;
        if (set && !previousSet) ++waits;
        previousSet = set;
    }
    EXPECT_EQ(waits, 1);
}

}  // namespace
