// The card model driven through its ports, as a program would drive it, and
// measured at its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/gf1.h"
#include "pc/port_bus.h"

namespace {

constexpr uint16_t Base = 0x220;

class CardTest : public ::testing::Test {
protected:
    void SetUp() override { open(1024); }
    void open(uint32_t memoryKb) {
        card = std::make_unique<pc::Gf1>(memoryKb);
        bus = pc::PortBus();
        pc::claimGf1Ports(bus, *card, Base);
        pc::setGf1AnalogStage(*card, false);
    }
    void write8(uint8_t reg, uint8_t value) {
        bus.out8(Base + 0x103, reg);
        bus.out8(Base + 0x105, value);
    }
    void write16(uint8_t reg, uint16_t value) {
        bus.out8(Base + 0x103, reg);
        bus.out16(Base + 0x104, value);
    }
    uint8_t read8(uint8_t reg) {
        bus.out8(Base + 0x103, reg);
        return bus.in8(Base + 0x105);
    }
    uint16_t read16(uint8_t reg) {
        bus.out8(Base + 0x103, reg);
        return bus.in16(Base + 0x104);
    }
    void selectVoice(uint8_t voice) { bus.out8(Base + 0x102, voice); }
    void poke(uint32_t address, uint8_t value) {
        write16(0x43, uint16_t(address));
        write8(0x44, uint8_t(address >> 16));
        bus.out8(Base + 0x107, value);
    }
    uint8_t peek(uint32_t address) {
        write16(0x43, uint16_t(address));
        write8(0x44, uint8_t(address >> 16));
        return bus.in8(Base + 0x107);
    }
    // Out of reset with the DAC and the line out on, as a driver leaves it.
    void run(uint8_t activeVoices = 14) {
        write8(0x4C, 0x00);
        write8(0x4C, 0x01);
        write8(0x0E, uint8_t(0xC0 + activeVoices - 1));
        for (uint8_t v = 0; v < 32; ++v) {
            selectVoice(v);
            write8(0x00, 0x03);
            write8(0x0D, 0x03);
            write16(0x09, 0x0000);
        }
        write8(0x4C, 0x03);
        bus.out8(Base, 0x08);
    }
    void writePosition(uint8_t high, uint32_t address, uint16_t fraction = 0) {
        write16(high, uint16_t(address >> 7));
        write16(uint8_t(high + 1), uint16_t((address << 9) | fraction));
    }
    // Sets voice `v` up to play from `start` between `loopStart` and
    // `loopEnd` (addresses) and starts it with `mode`.
    void play(uint8_t v, uint32_t start, uint32_t loopStart, uint32_t loopEnd, uint16_t frequency, uint8_t mode,
              uint16_t volume = 0xFFF0, uint8_t pan = 7) {
        selectVoice(v);
        writePosition(0x02, loopStart);
        writePosition(0x04, loopEnd);
        writePosition(0x0A, start);
        write16(0x01, frequency);
        write16(0x09, volume);
        write8(0x0C, pan);
        write8(0x00, mode);
    }
    std::vector<int16_t> render(size_t frames) {
        std::vector<int16_t> out(frames * 2);
        pc::renderGf1(*card, out.data(), frames);
        return out;
    }

    pc::PortBus bus;
    std::unique_ptr<pc::Gf1> card;
};

TEST_F(CardTest, RegistersKeepTheirWidthsAndHalves) {
    selectVoice(3);
    // Address 12345h as the two halves of the position.
    write16(0x0A, 0x0246);
    write16(0x0B, 0x8A00);
    EXPECT_EQ(read16(0x8A), 0x0246);
    EXPECT_EQ(read16(0x8B), 0x8A00);
    // High halves keep bits 12-0 only; the loop registers keep fraction bits 8-5.
    write16(0x02, 0xFFFF);
    EXPECT_EQ(read16(0x82), 0x1FFF);
    write16(0x03, 0xFFFF);
    EXPECT_EQ(read16(0x83), 0xFFE0);
    write16(0x05, 0x01FF);
    EXPECT_EQ(read16(0x85), 0x01E0);
    // Volume bits 3-0 read back as 0.
    write16(0x09, 0xABCD);
    EXPECT_EQ(read16(0x89), 0xABC0);
    // A 16-bit register also arrives as a byte to +104h, then one to +105h.
    bus.out8(Base + 0x103, 0x01);
    bus.out8(Base + 0x104, 0x34);
    EXPECT_EQ(read16(0x81), 0x0000) << "updated only when the high byte arrives";
    bus.out8(Base + 0x103, 0x01);
    bus.out8(Base + 0x104, 0x34);
    bus.out8(Base + 0x105, 0x12);
    EXPECT_EQ(read16(0x81), 0x1234);
    // Voice registers belong to the selected voice.
    selectVoice(4);
    EXPECT_EQ(read16(0x81), 0x0000);
    write8(0x0C, 0x1B);
    EXPECT_EQ(read8(0x8C), 0x0B);
}

TEST_F(CardTest, ResetRegisterAndPowerOnState) {
    // At power-on the chip is held in reset; bits 1-2 only stick once it runs.
    EXPECT_EQ(read8(0x4C), 0x00);
    write8(0x4C, 0x07);
    EXPECT_EQ(read8(0x4C), 0x01);
    write8(0x4C, 0x07);
    EXPECT_EQ(read8(0x4C), 0x07);
    write8(0x4C, 0x03);
    EXPECT_EQ(read8(0x4C), 0x03);
    // A reset stops every voice and ramp, clears volume, centres pan and
    // keeps memory and the other voice registers.
    poke(0x100, 0x55);
    selectVoice(9);
    write8(0x00, 0x00);
    write8(0x0D, 0x00);
    write16(0x09, 0x8000);
    write8(0x0C, 0x02);
    write16(0x01, 0x0400);
    write8(0x0E, 0xDF);
    write8(0x4C, 0x06);
    EXPECT_EQ(read8(0x4C), 0x00);
    selectVoice(9);
    EXPECT_EQ(read8(0x80), 0x01);
    EXPECT_EQ(read8(0x8D), 0x01);
    EXPECT_EQ(read16(0x89), 0x0000);
    EXPECT_EQ(read8(0x8C), 0x07);
    EXPECT_EQ(read16(0x81), 0x0400);
    EXPECT_EQ(pc::gf1MixRateHz(*card), 44100u);
    EXPECT_EQ(peek(0x100), 0x55);
}

TEST_F(CardTest, FittedMemoryDecidesWhatReadsBack) {
    for (uint32_t kb : {256u, 512u, 768u, 1024u}) {
        SCOPED_TRACE(kb);
        open(kb);
        // The probe a driver makes: AAh at each bank start until one fails.
        uint32_t size = 0;
        poke(0, 0xAA);
        while (peek(size) == 0xAA && size < 0x100000) {
            size += 0x40000;
            poke(size, 0xAA);
        }
        EXPECT_EQ(size, kb * 1024);
        // Address bits above 19 are ignored: 100000h is address 0.
        poke(0x100000 + 5, 0x42);
        EXPECT_EQ(peek(5), 0x42);
        // Memory access does not advance the address.
        poke(0x10, 0x11);
        EXPECT_EQ(bus.in8(Base + 0x107), 0x11);
        // Memory survives a reset of the synthesiser.
        write8(0x4C, 0x00);
        EXPECT_EQ(peek(5), 0x42);
    }
}

// A looped 32-byte single cycle (loop end = its last byte) plays at
// mixRate * step / 32.
TEST_F(CardTest, LoopedCyclePlaysAtTheProgrammedFrequency) {
    struct Case {
        uint8_t voices;
        uint16_t frequency;
    };
    for (Case c : {Case{14, 194}, Case{14, 1024}, Case{32, 0x0C00}, Case{20, 777}}) {
        SCOPED_TRACE(testing::Message() << int(c.voices) << " voices, FC " << c.frequency);
        open(1024);
        run(c.voices);
        const uint32_t base = 0x3000;
        for (uint32_t i = 0; i < 32; ++i)
            poke(base + i, uint8_t(int8_t(std::lround(100 * std::sin(2 * M_PI * i / 32)))));
        play(0, base, base, base + 31, c.frequency, 0x08);
        uint32_t rate = pc::gf1MixRateHz(*card);
        EXPECT_EQ(rate, 617400u / c.voices);
        std::vector<int16_t> out = render(rate * 2);
        // Count rising zero crossings of the left channel over two seconds.
        int crossings = 0;
        for (size_t i = 1; i < out.size() / 2; ++i) crossings += out[2 * (i - 1)] < 0 && out[2 * i] >= 0;
        double expected = 2.0 * rate * (c.frequency >> 1) / 512.0 / 32.0;
        EXPECT_NEAR(crossings, expected, 1.5);
    }
}

TEST_F(CardTest, VolumeRampsAtTheCardsRate) {
    struct Case {
        uint16_t from;
        uint8_t lower, upper, control;
        uint8_t rate;
        uint32_t frames;
        uint16_t end;
    };
    const Case cases[] = {
        {0x5000, 0x50, 0xEF, 0x00, 0x3F, 41, 0xEF00},      // up: clamped below EF80h
        {0xEF80, 0x50, 0xEF, 0x40, 0x3F, 41, 0x5000},      // down: exactly 5000h
        {0xE880, 0xE8, 0xFC, 0x40, 0x3F, 1, 0xE800},       // the stop ramp ends at once
        {0x5000, 0x50, 0xEF, 0x00, 0x7F, 41 * 8, 0xEF00},  // one step per 8 frames
        {0x0000, 0x00, 0xFF, 0x00, 0x01, 4080, 0xFF00},    // slowest full sweep at rate 01h
    };
    for (uint8_t voices : {uint8_t(14), uint8_t(32)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.from << " rate " << int(c.rate) << " voices " << std::dec << int(voices));
            open(1024);
            run(voices);
            selectVoice(5);
            write8(0x06, c.rate);
            write16(0x09, c.from);
            write8(0x07, c.lower);
            write8(0x08, c.upper);
            write8(0x0D, c.control);
            render(c.frames - 1);
            EXPECT_EQ(read8(0x8D) & 0x01, 0) << "still ramping one frame early";
            EXPECT_NE(read16(0x89), c.end);
            render(1);
            EXPECT_EQ(read8(0x8D) & 0x01, 1);
            EXPECT_EQ(read16(0x89), c.end);
            render(100);
            EXPECT_EQ(read16(0x89), c.end) << "a stopped ramp holds";
        }
    }
}

TEST_F(CardTest, PanPositionsGiveConstantPowerGains) {
    const double left[16] = {1.000, 0.966, 0.931, 0.894, 0.856, 0.816, 0.775, 0.730,
                             0.683, 0.632, 0.577, 0.516, 0.447, 0.365, 0.258, 0.0};
    run();
    // A stopped voice still sounds the byte at its position: 64 at full volume.
    poke(0x500, 64);
    poke(0x501, 64);
    for (uint8_t p = 0; p < 16; ++p) {
        SCOPED_TRACE(int(p));
        selectVoice(0);
        writePosition(0x0A, 0x500);
        write16(0x09, 0xFFF0);
        write8(0x0C, p);
        std::vector<int16_t> out = render(4);
        double full = 64 * 256 * (256.0 + 255) / 512;
        EXPECT_NEAR(out[6] / full, left[p], 0.002);
        EXPECT_NEAR(out[7] / full, left[15 - p], 0.002);
    }
}

TEST_F(CardTest, VolumeLawIsPiecewiseLinearWithDoublingExponent) {
    run();
    poke(0x500, 100);
    poke(0x501, 100);
    struct Case {
        uint16_t reg;
        double gain;
    };
    for (Case c : {Case{0xFFF0, 0.998}, Case{0xF000, 0.5}, Case{0xEF80, 0.492}, Case{0xE000, 0.25},
                   Case{0xC000, 0.0625}, Case{0xA800, 0.0234}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg);
        selectVoice(0);
        writePosition(0x0A, 0x500);
        write16(0x09, c.reg);
        write8(0x0C, 0);
        std::vector<int16_t> out = render(2);
        EXPECT_NEAR(out[2] / (100.0 * 256), c.gain, 0.001);
    }
}

TEST_F(CardTest, PlainLoopWrapsWithoutADiscontinuity) {
    run();
    // A 64-byte cycle, loop end at its last byte, played at a step that does
    // not divide the loop. The byte after the loop is far off the cycle: the
    // wrap must interpolate towards the loop start, not towards it.
    const uint32_t base = 0x8000;
    for (uint32_t i = 0; i < 64; ++i) poke(base + i, uint8_t(int8_t(std::lround(120 * std::sin(2 * M_PI * i / 64)))));
    poke(base + 64, 0x80);
    play(0, base, base, base + 63, 0x0530, 0x08, 0xFFF0, 0);
    std::vector<int16_t> out = render(20000);
    // The steepest slope of the cycle times the step bounds every difference.
    double step = (0x0530 >> 1) / 512.0;
    double bound = 120 * 256 * 2 * M_PI / 64 * step * 0.998 + 300;
    for (size_t i = 1; i < 20000; ++i) ASSERT_LE(std::abs(out[2 * i] - out[2 * (i - 1)]), bound) << "frame " << i;
    selectVoice(0);
    EXPECT_EQ(read8(0x80) & 0x01, 0);
    uint32_t address = (uint32_t(read16(0x8A)) << 7) | (read16(0x8B) >> 9);
    EXPECT_GE(address, base);
    EXPECT_LT(address, base + 64);
}

// The mean length in frames of one cycle of the left channel, from its
// first to its last rising zero crossing, each placed between frames by
// linear interpolation. 0 when there are fewer than two crossings.
double cycleFrames(const std::vector<int16_t>& out) {
    double first = -1, last = -1;
    size_t crossings = 0;
    for (size_t i = 1; i < out.size() / 2; ++i) {
        double a = out[2 * (i - 1)], b = out[2 * i];
        if (!(a < 0 && b >= 0)) continue;
        double at = double(i - 1) + -a / (b - a);
        if (crossings++ == 0) first = at;
        last = at;
    }
    return crossings < 2 ? 0 : (last - first) / double(crossings - 1);
}

// Loops of n bytes, the loop end set to their last byte, at steps below and
// above one byte per frame: a plain loop repeats every n bytes and a
// bidirectional one every 2n, and no frame steps further than the wave's
// steepest byte-to-byte slope times the step. The bytes just outside the
// loop are far off the wave, so sounding one of them, or skipping the loop's
// last byte, shows.
TEST_F(CardTest, LoopsPlayAtThePitchTheirLengthImpliesAndWrapSmoothly) {
    struct Kind {
        const char* name;
        uint8_t mode;
        bool bidirectional;
    };
    const Kind kinds[] = {{"plain", 0x08, false}, {"plain, backwards", 0x48, false}, {"bidirectional", 0x18, true}};
    const uint32_t lengths[] = {16, 64, 256, 1000};
    const uint16_t frequencies[] = {194, 768, 2560};  // 0.19, 0.75 and 2.5 bytes a frame
    const uint32_t base = 0x20000;
    for (const Kind& kind : kinds) {
        for (uint32_t n : lengths) {
            for (uint16_t frequency : frequencies) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << n << " bytes, FC " << frequency);
                open(1024);
                run();
                // A plain loop holds one sine cycle; a bidirectional one half a
                // cosine cycle, which its turns unfold into a whole one.
                std::vector<int> wave(n);
                for (uint32_t i = 0; i < n; ++i) {
                    double phase = kind.bidirectional ? M_PI * (i + 0.5) / n : 2 * M_PI * i / n;
                    wave[i] = int(std::lround(100 * (kind.bidirectional ? std::cos(phase) : std::sin(phase))));
                    poke(base + i, uint8_t(int8_t(wave[i])));
                }
                poke(base - 1, 0x80);
                poke(base + n, 0x80);
                int steepest = 0;
                for (uint32_t i = 0; i + 1 < n; ++i) steepest = std::max(steepest, std::abs(wave[i + 1] - wave[i]));
                if (!kind.bidirectional) steepest = std::max(steepest, std::abs(wave[0] - wave[n - 1]));
                play(0, base + n / 2, base, base + n - 1, frequency, kind.mode, 0xFFF0, 0);

                const double step = (frequency >> 1) / 512.0;
                const double cycleBytes = kind.bidirectional ? 2.0 * n : n;
                const double expected = cycleBytes / step;
                size_t frames = std::max<size_t>(1 << 17, size_t(expected * 40));
                std::vector<int16_t> out = render(frames);

                // Tuning: within a quarter of what one byte more or less per
                // turn would make.
                double measured = cycleFrames(out);
                ASSERT_GT(measured, 0);
                double cents = 1200 * std::log2(expected / measured);
                double oneByte = 1200 * std::log2(cycleBytes / (cycleBytes - (kind.bidirectional ? 2 : 1)));
                EXPECT_LT(std::abs(cents), oneByte / 4) << "measured " << measured << " frames a cycle";

                // Continuity: unity gain is 0.998 at FFF0h, plus rounding.
                double bound = steepest * 256 * 0.998 * step + 2;
                int largest = 0;
                for (size_t i = 1; i < frames; ++i)
                    largest = std::max(largest, std::abs(out[2 * i] - out[2 * (i - 1)]));
                EXPECT_LE(largest, bound);
            }
        }
    }
}

TEST_F(CardTest, LoopLimitsCarryTheOvershoot) {
    // L = 1000h, E = 100Fh (the last byte that sounds, so the limit lies at
    // 1010h), step 0.75, from half a byte inside either end.
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t from;      // address << 9 | fraction
        uint32_t expected;  // after one frame
        uint8_t control;    // voice control bits 6 and 0 after it
    };
    const Case cases[] = {
        {"plain, up", 0x08, 0x100F << 9 | 0x100, 0x1000 << 9 | 0x080, 0x00},
        {"bidirectional, up", 0x18, 0x100F << 9 | 0x100, 0x100F << 9 | 0x180, 0x40},
        {"plain, down", 0x48, 0x1000 << 9 | 0x100, 0x100F << 9 | 0x180, 0x40},
        {"bidirectional, down", 0x58, 0x1000 << 9 | 0x100, 0x1000 << 9 | 0x080, 0x00},
        {"no loop, up", 0x00, 0x100F << 9 | 0x100, 0x100F << 9, 0x01},
        {"no loop, down", 0x40, 0x1000 << 9 | 0x100, 0x1000 << 9, 0x41},
    };
    run();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectVoice(0);
        writePosition(0x02, 0x1000);
        writePosition(0x04, 0x100F);
        write16(0x0A, uint16_t(c.from >> 16));
        write16(0x0B, uint16_t(c.from));
        write16(0x01, 768);  // step 384/512
        write8(0x00, c.mode);
        render(1);
        EXPECT_EQ(read16(0x8A), uint16_t(c.expected >> 16));
        EXPECT_EQ(read16(0x8B), uint16_t(c.expected));
        EXPECT_EQ(read8(0x80) & 0x41, c.control);
    }
}

TEST_F(CardTest, BidirectionalLoopTurnsAtBothEnds) {
    run();
    const uint32_t base = 0x2000;
    for (uint32_t i = 0; i <= 40; ++i) poke(base + i, uint8_t(3 * i));
    play(0, base + 20, base + 10, base + 30, 0x0800, 0x18, 0xFFF0, 0);  // two bytes a frame
    std::vector<int16_t> out = render(66);
    // The span is 10..30, 21 bytes: up from 20 to 30 in 5 frames, then it
    // turns at 31 (the byte at 30 sounds up to there) and repeats every 42
    // bytes, 21 frames, sounding both ends.
    const int bottom = int(std::lround(3 * 10 * 256 * 511 / 512.0)), top = int(std::lround(3 * 30 * 256 * 511 / 512.0));
    std::vector<size_t> atTop, atBottom;
    for (size_t i = 0; i < 66; ++i) {
        ASSERT_GE(out[2 * i], bottom - 1) << "below the loop start";
        ASSERT_LE(out[2 * i], top + 1) << "beyond the loop end";
        if (std::abs(out[2 * i] - top) <= 1) atTop.push_back(i);
        if (std::abs(out[2 * i] - bottom) <= 1) atBottom.push_back(i);
    }
    EXPECT_EQ(atTop, (std::vector<size_t>{5, 6, 26, 27, 47, 48}));
    EXPECT_EQ(atBottom, (std::vector<size_t>{16, 37, 58}));
    selectVoice(0);
    EXPECT_EQ(read8(0x80) & 0x09, 0x08) << "still running with its loop";
}

TEST_F(CardTest, NonLoopingVoiceStopsAtItsEndAndKeepsSounding) {
    run();
    // Ten bytes at 100h..109h; E = 109h: all ten sound, once each.
    for (uint32_t i = 0; i < 10; ++i) poke(0x100 + i, uint8_t(10 + i));
    poke(0x10A, 100);
    play(0, 0x100, 0x100, 0x109, 1024, 0x00, 0xFFF0, 0);
    std::vector<int16_t> out = render(20);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_NEAR(out[2 * i], (10 + int(i)) * 256 * 0.998, 2) << i;
    selectVoice(0);
    EXPECT_EQ(read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(read16(0x8A), 0x109 >> 7);
    EXPECT_EQ(read16(0x8B), uint16_t(0x109 << 9));
    // Frozen at E, it goes on sounding the byte there.
    EXPECT_NEAR(out[2 * 19], 19 * 256 * 0.998, 2);
    // Going down, the voice stops at its loop start.
    play(1, 0x105, 0x102, 0x109, 1024, 0x40, 0xFFF0, 0);
    render(10);
    selectVoice(1);
    EXPECT_EQ(read8(0x80) & 0x41, 0x41);
    EXPECT_EQ(read16(0x8B), uint16_t(0x102 << 9));
}

TEST_F(CardTest, SumSaturatesInsteadOfWrapping) {
    run();
    poke(0x40, 127);
    poke(0x41, 127);
    poke(0x50, 0x80);
    poke(0x51, 0x80);
    for (uint8_t v = 0; v < 6; ++v) {
        selectVoice(v);
        writePosition(0x0A, v < 3 ? 0x40 : 0x50);
        write16(0x09, 0xFFF0);
        write8(0x0C, v < 3 ? 0 : 15);
    }
    std::vector<int16_t> out = render(2);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
}

TEST_F(CardTest, OnlyActiveVoicesSoundAndAdvance) {
    run(14);
    poke(0x40, 100);
    poke(0x41, 100);
    selectVoice(14);
    writePosition(0x0A, 0x40);
    write16(0x09, 0xFFF0);
    write8(0x0C, 0);
    EXPECT_EQ(render(2)[2], 0) << "voice 14 is not mixed with 14 active voices";
    write8(0x0E, 0xC0 + 14);
    EXPECT_EQ(pc::gf1MixRateHz(*card), 41160u);
    EXPECT_NE(render(2)[2], 0);
    // Below 14 counts as 14.
    write8(0x0E, 0xC0 + 3);
    EXPECT_EQ(pc::gf1MixRateHz(*card), 44100u);
    write8(0x0E, 0xDF);
    EXPECT_EQ(pc::gf1MixRateHz(*card), 19293u);
}

TEST_F(CardTest, SilentInResetWithoutDacOrWithLineOutOff) {
    poke(0x40, 100);
    poke(0x41, 100);
    auto setUp = [&] {
        selectVoice(0);
        writePosition(0x0A, 0x40);
        write16(0x09, 0xFFF0);
    };
    setUp();
    EXPECT_EQ(render(2)[2], 0) << "held in reset at power-on";
    run();
    setUp();
    bus.out8(Base, 0x0B);
    EXPECT_EQ(render(2)[2], 0) << "line out off";
    bus.out8(Base, 0x08);
    EXPECT_NE(render(2)[2], 0);
    write8(0x4C, 0x01);
    EXPECT_EQ(render(2)[2], 0) << "DAC disabled";
}

TEST_F(CardTest, OutputDoesNotDependOnHowRenderingIsSplit) {
    // A looping voice under a looping volume ramp and a one-shot voice that
    // stops part way, through the analog stage.
    auto setUp = [&] {
        open(1024);
        pc::setGf1AnalogStage(*card, true);
        run(16);
        for (uint32_t i = 0; i < 4000; ++i) poke(0x10000 + i, uint8_t(i * 7 + (i >> 3)));
        play(0, 0x10000, 0x10100, 0x10F00, 0x0613, 0x18, 0x8000, 3);
        selectVoice(0);
        write8(0x06, 0x41);
        write8(0x07, 0x40);
        write8(0x08, 0xF0);
        write8(0x0D, 0x18);
        play(1, 0x10000, 0x10000, 0x10F00, 0x0FFF, 0x00, 0xE000, 12);
    };
    setUp();
    std::vector<int16_t> whole = render(30000);
    setUp();
    std::vector<int16_t> pieces;
    size_t done = 0;
    for (size_t size = 1; done < 30000; size = size * 3 % 1001 + 1) {
        size_t n = std::min(size, 30000 - done);
        std::vector<int16_t> part = render(n);
        pieces.insert(pieces.end(), part.begin(), part.end());
        done += n;
    }
    EXPECT_EQ(whole, pieces);
}

TEST_F(CardTest, AnalogStageRemovesTheLevelOfAStoppedVoice) {
    pc::setGf1AnalogStage(*card, true);
    run();
    // A one-shot that ends on 100: the stopped voice holds that level.
    for (uint32_t i = 0; i < 16; ++i) poke(0x40 + i, 100);
    play(0, 0x40, 0x40, 0x4F, 1024, 0x00, 0xFFF0, 0);
    std::vector<int16_t> out = render(44100);
    EXPECT_GT(out[2 * 200], 10000) << "the step passes";
    EXPECT_LT(std::abs(out[2 * 44099]), 100) << "the level decays";
}

// After a reset the stopped voices hold a level (their bytes at low volume)
// that changes as memory is written and the voice count set; the line stage
// rests settled at it, so the first sound starts from silence: exactly as on
// a card whose idle level is 0.
TEST_F(CardTest, AnalogStageStartsSettledAtTheIdleLevel) {
    auto firstSound = [&](uint8_t idleByte) {
        open(1024);
        pc::setGf1AnalogStage(*card, true);
        run(32);
        poke(0, idleByte);
        for (uint8_t v = 0; v < 32; ++v) {
            selectVoice(v);
            write16(0x09, 0x5000);
        }
        // The voice that will sound waits on a byte of 0, so that only the
        // others' level differs between the two cards.
        selectVoice(3);
        writePosition(0x0A, 0x2000);
        std::vector<int16_t> out = render(2000);
        poke(0, uint8_t(idleByte / 2));
        write8(0x0E, 0xC0 + 13);
        std::vector<int16_t> more = render(2000);
        out.insert(out.end(), more.begin(), more.end());
        for (uint32_t i = 0; i < 64; ++i) poke(0x1000 + i, 60);
        play(3, 0x1000, 0x1000, 0x103F, 0x0200, 0x08, 0xC000, 4);
        more = render(4000);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    std::vector<int16_t> quiet = firstSound(0);
    std::vector<int16_t> loud = firstSound(0xAA);
    for (size_t i = 0; i < 2 * 4000; ++i) ASSERT_EQ(loud[i], 0) << "idle frame " << i / 2;
    EXPECT_GT(loud[2 * 4100], 500) << "the voice sounds";
    for (size_t i = 2 * 4000; i < loud.size(); ++i) ASSERT_NEAR(loud[i], quiet[i], 2) << "frame " << i / 2;
    // A reset silences the line at once and it rests again.
    write8(0x4C, 0x00);
    write8(0x4C, 0x01);
    write8(0x4C, 0x03);
    poke(0, 0x7F);
    std::vector<int16_t> after = render(1000);
    EXPECT_EQ(after, std::vector<int16_t>(2000, 0));
}

}  // namespace
