/*
 * Runs the screen routines against the fixture's machine, then inspects its video memory, DAC and
 * clock. FrameBuffer and Palette are the program's side of each transfer. Timing is read from the
 * machine's own clock, so the expected waits don't depend on the host's speed.
 */
#include "gfx/frame_buffer.h"

#include <algorithm>

#include "tests/support/offline_fixture.h"

namespace {

using FrameBufferTest = OfflineFixture;

TEST_F(FrameBufferTest, PresentCopiesTheImageAndNothingBeyondIt) {
    host::vbeSetMode(0x0100);
    auto& vram = const_cast<std::vector<uint8_t>&>(machine->svga().memory);
    std::fill(vram.begin(), vram.end(), 0xEE);
    // i * 7 alone repeats every 256 bytes. The row number makes bytes 65,536 apart differ by 102
    // or 103, so a window copied to the wrong bank shows up.
    for (int i = 0; i < ScreenBytes; ++i) FrameBuffer[i] = uint8_t(i * 7 + i / 640);
    presentFrame();
    EXPECT_TRUE(std::equal(FrameBuffer.begin(), FrameBuffer.end(), vram.begin()));
    EXPECT_TRUE(std::all_of(vram.begin() + ScreenBytes, vram.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(machine->svga().bank, 3);  // the last window holds the final 59,392 bytes
}

TEST_F(FrameBufferTest, PresentWaitsForTheNextFrameBoundary) {
    host::vbeSetMode(0x0100);
    presentFrame();
    EXPECT_EQ(machine->now(), machine->boundaryTime(1));
    presentFrame();
    EXPECT_EQ(machine->now(), machine->boundaryTime(2));
    EXPECT_EQ(machine->framesShown(), 2u);
}

TEST_F(FrameBufferTest, StartupPaletteIsReadBackAndTheScreenLeftBlack) {
    buildStartupPalette();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Palette[i * 3], i / 4);
        EXPECT_EQ(Palette[i * 3 + 1], i / 4);
        EXPECT_EQ(Palette[i * 3 + 2], i / 5);
    }
    EXPECT_EQ(Palette[255 * 3 + 2], 51);
    const auto& dac = machine->dac().colors;
    // Palette still holds the ramp while the DAC is zero, so the read-back has to come before the
    // blackening.
    EXPECT_TRUE(std::all_of(dac.begin(), dac.end(), [](uint8_t c) { return c == 0; }));
}

TEST_F(FrameBufferTest, DacKeepsSixBitsAndAdvancesItsIndex) {
    setDacColor(10, 0xFF, 0x40, 0x3F);
    uint8_t r, g, b;
    getDacColor(10, r, g, b);
    EXPECT_EQ(r, 0x3F);
    EXPECT_EQ(g, 0x00);
    EXPECT_EQ(b, 0x3F);
    getDacColor(11, r, g, b);  // a fresh read index starts at red again
    EXPECT_EQ(machine->dac().readIndex, 12);
}

TEST_F(FrameBufferTest, RetraceWaitDuringARetraceWaitsForTheNextOne) {
    uint64_t refresh = pc::PitClockHz / 70;
    // Step into a retrace pulse, then wait.
    while (!(host::inPort8(0x3DA) & 0x08)) {}
    uint64_t pulseStart = machine->now();
    waitVerticalRetrace();
    uint64_t waited = machine->now() - pulseStart;
    // Returning within the pulse already under way would give a wait near zero and fail here.
    EXPECT_GT(waited, refresh - 200);
    EXPECT_LT(waited, refresh + 200);
    EXPECT_TRUE(host::inPort8(0x3DA) & 0x08);
}

}  // namespace
