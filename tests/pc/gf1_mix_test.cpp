// Every mixing path this CPU runs gives the portable path's bits: the run
// loop alone on a table of positions and steps, and the whole card on a table
// of voice set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/gf1.h"
#include "pc/gf1_mix.h"
#include "pc/port_bus.h"

namespace {

std::string pathName(pc::Gf1MixPath path) {
    switch (path) {
    case pc::Gf1MixPath::Portable: return "portable";
    case pc::Gf1MixPath::Sse2: return "sse2";
    case pc::Gf1MixPath::Avx2: return "avx2";
    case pc::Gf1MixPath::Simd128: return "128-bit";
    }
    return "?";
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct RunCase {
    uint32_t address;
    uint32_t fraction;
    int32_t step;
    size_t count;
};

TEST(Gf1MixRun, EveryPathAddsTheSameBitsAsThePortableOne) {
    // Memory of random bytes with the extremes in it, padded as the card's is.
    std::vector<int8_t> memory(pc::Gf1MemoryBytes + pc::Gf1MemoryPadding, 0);
    std::mt19937 random(7);
    for (uint32_t a = 0; a <= pc::Gf1MemoryBytes; ++a) memory[a] = int8_t(random());
    for (uint32_t a = 0; a < 64; a += 3) memory[a] = int8_t(a % 2 ? 127 : -128);
    std::vector<RunCase> cases;
    // Steps from standing still through one byte a frame, both sides of the
    // largest step whose four frames fetch within 16 bytes, to the largest
    // the frequency register gives; counts around the paths' group sizes.
    const int32_t steps[] = {0, 1, 37, 255, 511, 512, 513, 700, 1024, 1025, 2047, 2389, 2390, 4096, 9000, 32767};
    const size_t counts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 256};
    for (int32_t step : steps) {
        for (size_t count : counts) {
            uint32_t fraction = uint32_t(step * 7 + int32_t(count)) % 512;
            cases.push_back({100, fraction, step, count});
            // Up to the card's last byte, whose partner is the mirror of byte 0.
            uint32_t span = uint32_t(step) * uint32_t(count) / 512 + 1;
            if (span < pc::Gf1MemoryBytes) cases.push_back({pc::Gf1MemoryBytes - span, 511, step, count});
            // Going down, ending at the first bytes.
            if (step > 0) cases.push_back({span + 2, fraction, -step, count});
        }
    }
    for (pc::Gf1MixPath path : pc::gf1MixPaths()) {
        for (const RunCase& c : cases) {
            SCOPED_TRACE(pathName(path) + " address " + std::to_string(c.address) + " step " + std::to_string(c.step) +
                         " count " + std::to_string(c.count));
            std::vector<float> left(c.count + 8), right(c.count + 8);
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = float(i) * 3.25f - 17.0f;
                right[i] = 1e6f / float(i + 3);
            }
            std::vector<float> expectLeft = left, expectRight = right;
            uint32_t position = c.address << 9 | c.fraction;
            const float gainLeft = 0.0123457f, gainRight = 1.00001f;
            uint32_t expectEnd = pc::gf1MixRun(pc::Gf1MixPath::Portable, memory.data(), expectLeft.data(),
                                               expectRight.data(), c.count, position, c.step, gainLeft, gainRight);
            uint32_t end = pc::gf1MixRun(path, memory.data(), left.data(), right.data(), c.count, position, c.step,
                                         gainLeft, gainRight);
            EXPECT_EQ(end, expectEnd);
            EXPECT_TRUE(sameBits(left, expectLeft));
            EXPECT_TRUE(sameBits(right, expectRight));
        }
    }
}

// One voice of a set-up, as a program would start it.
struct VoiceSetup {
    uint32_t start, loopStart, loopEnd;  // byte addresses
    uint16_t frequency;
    uint8_t mode;              // voice control
    uint16_t volume = 0xFFF0;  // register 09h
    uint8_t pan = 7;
    uint8_t rampRate = 0;  // with rampControl: a running volume ramp
    uint8_t rampControl = 0x03;
    uint16_t fraction = 0;  // of the start position
};

struct CardSetup {
    const char* name;
    std::vector<VoiceSetup> voices;
};

constexpr uint16_t Base = 0x220;

// The card's analog output for a set-up on mixing path `path`, rendered in
// uneven pieces.
std::vector<int16_t> renderSetup(const CardSetup& setup, pc::Gf1MixPath path) {
    auto card = std::make_unique<pc::Gf1>(1024);
    card->mixPath = path;
    pc::PortBus bus;
    pc::claimGf1Ports(bus, *card, Base);
    auto write8 = [&](uint8_t reg, uint8_t value) {
        bus.out8(Base + 0x103, reg);
        bus.out8(Base + 0x105, value);
    };
    auto write16 = [&](uint8_t reg, uint16_t value) {
        bus.out8(Base + 0x103, reg);
        bus.out16(Base + 0x104, value);
    };
    auto writePosition = [&](uint8_t high, uint32_t address, uint16_t fraction) {
        write16(high, uint16_t(address >> 7));
        write16(uint8_t(high + 1), uint16_t((address << 9) | fraction));
    };
    // Waves of every kind of byte near the addresses the set-ups play:
    // the bottom, the middle and the top of memory (whose last byte's
    // partner is the mirror of address 0).
    std::mt19937 random(11);
    auto fill = [&](uint32_t from, uint32_t bytes) {
        write16(0x43, uint16_t(from));
        write8(0x44, uint8_t(from >> 16));
        for (uint32_t a = from; a < from + bytes; ++a) {
            write16(0x43, uint16_t(a));
            write8(0x44, uint8_t(a >> 16));
            bus.out8(Base + 0x107, uint8_t(random()));
        }
    };
    fill(0, 0x1000);
    fill(0x40000, 0x4000);
    fill(pc::Gf1MemoryBytes - 0x1000, 0x1000);
    write8(0x4C, 0x00);
    write8(0x4C, 0x01);
    write8(0x0E, 0xC0 + 31);
    for (uint8_t v = 0; v < 32; ++v) {
        bus.out8(Base + 0x102, v);
        write8(0x00, 0x03);
        write8(0x0D, 0x03);
    }
    write8(0x4C, 0x03);
    bus.out8(Base, 0x08);
    for (size_t v = 0; v < setup.voices.size(); ++v) {
        const VoiceSetup& voice = setup.voices[v];
        bus.out8(Base + 0x102, uint8_t(v));
        writePosition(0x02, voice.loopStart, 0);
        writePosition(0x04, voice.loopEnd, 0);
        writePosition(0x0A, voice.start, voice.fraction);
        write16(0x01, voice.frequency);
        write16(0x09, voice.volume);
        write8(0x0C, voice.pan);
        write8(0x06, voice.rampRate);
        write8(0x07, 0x10);
        write8(0x08, 0xF0);
        write8(0x0D, voice.rampControl);
        write8(0x00, voice.mode);
    }
    std::vector<int16_t> out;
    for (size_t frames : {1000, 37, 1, 255, 2707}) {
        std::vector<int16_t> piece(2 * frames);
        pc::renderGf1(*card, piece.data(), frames);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

TEST(Gf1MixPaths, EveryPathRendersTheCardsOutputBitForBit) {
    // Voice control: 08h loop, 10h bidirectional, 40h down. The frequency
    // register holds twice the step in 1/512 of a byte a frame.
    const uint32_t Mid = 0x40000, Top = pc::Gf1MemoryBytes - 1;
    const std::vector<CardSetup> setups = {
        {"forward loops below and above a byte a frame",
         {{Mid, Mid + 16, Mid + 900, 600, 0x08}, {Mid + 5, Mid, Mid + 3000, 3000, 0x08, 0xE000, 3, 0, 3, 100}}},
        {"steps beyond the 16-byte windows",
         {{Mid, Mid, Mid + 0x3F00, 4782, 0x08}, {Mid, Mid, Mid + 0x3F00, 20000, 0x08, 0xF000, 12}}},
        {"backward loop", {{Mid + 2000, Mid + 100, Mid + 2100, 1500, 0x48, 0xF800, 0}}},
        {"bidirectional loops, started up and down",
         {{Mid + 50, Mid + 10, Mid + 300, 2500, 0x18}, {Mid + 200, Mid + 10, Mid + 300, 777, 0x58, 0xE800, 15}}},
        {"one-shots up and down, stopping at their ends",
         {{Mid, Mid, Mid + 1500, 1100, 0x00}, {Mid + 1400, Mid + 20, Mid + 1500, 900, 0x40}}},
        {"running ramps, then steady",
         {{Mid, Mid, Mid + 0x2000, 1024, 0x08, 0x4000, 7, 0x3F, 0x00},
          {Mid + 99, Mid, Mid + 0x2000, 333, 0x08, 0xF000, 9, 0x41, 0x40},
          {Mid + 7, Mid, Mid + 0x2000, 2000, 0x18, 0x8000, 4, 0x05, 0x18}}},
        {"loops whose end takes its partner from the other side, at the top of memory",
         {{Top - 500, Top - 600, Top, 1020, 0x08},
          {Top - 10, Top - 200, Top, 1800, 0x18, 0xF000, 2},
          {Top - 300, Top - 300, Top, 512, 0x00, 0xF000, 11},
          {100, 0, 600, 2048, 0x48}}},
        {"a full card of voices summed in order",
         [] {
             std::vector<VoiceSetup> voices;
             for (uint32_t v = 0; v < 32; ++v) {
                 voices.push_back({Mid + 37 * v, Mid + 11 * v, Mid + 3000 + 101 * v, uint16_t(200 + 397 * v),
                                   uint8_t(v % 3 == 0   ? 0x08
                                           : v % 3 == 1 ? 0x18
                                                        : 0x48),
                                   uint16_t(0xB000 + 0x270 * v), uint8_t(v % 16), 0, 0x03, uint16_t(13 * v % 512)});
             }
             return voices;
         }()},
    };
    for (const CardSetup& setup : setups) {
        std::vector<int16_t> expected = renderSetup(setup, pc::Gf1MixPath::Portable);
        bool silent = std::all_of(expected.begin(), expected.end(), [](int16_t s) { return s == 0; });
        EXPECT_FALSE(silent) << setup.name;
        for (pc::Gf1MixPath path : pc::gf1MixPaths()) {
            EXPECT_TRUE(renderSetup(setup, path) == expected) << setup.name << " on the " << pathName(path) << " path";
        }
    }
}

}  // namespace
