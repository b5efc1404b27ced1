// Writes the seed modules of the XM player's fuzz harness: small modules that
// use every effect, volume-column command, envelope shape and sample kind the
// player knows, so that mutations start from modules that play.
//
//   gen-fuzz-seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/xm_builder.h"

namespace {

XmSampleSpec sample(bool sixteenBit, uint8_t loopType, int frames) {
    XmSampleSpec s;
    s.sixteenBit = sixteenBit;
    // The values step by 37 modulo 200 and stay within -100 to 99, which fits 8 bits; times 300
    // they stay within -30000 to 29700, inside int16_t.
    for (int i = 0; i < frames; ++i)
        s.frames.push_back(static_cast<int16_t>(((i * 37) % 200 - 100) * (sixteenBit ? 300 : 1)));
    s.loopType = loopType;
    // Both divisions round down, so the loop cannot pass the end: 64 frames give start 16 and
    // length 32, ending at 48.
    s.loopStart = static_cast<uint32_t>(frames / 4);
    s.loopLength = static_cast<uint32_t>(frames / 2);
    s.fineTune = -7;
    s.relativeNote = 3;
    return s;
}

// kind picks the variant: 0 is 8-bit with loop type 0 and 64 frames, 1 is 16-bit with type 1 and
// 96 frames, 2 is 8-bit with type 2 and 128 frames.
XmInstrumentSpec instrument(int kind) {
    XmInstrumentSpec in;
    in.name = "seed";
    in.samples.push_back(sample(kind % 2 == 1, static_cast<uint8_t>(kind % 3), 64 + 32 * kind));
    in.samples.push_back(sample(false, 1, 40));
    for (int k = 48; k < 96; ++k) in.sampleMap[k] = 1;
    in.fadeOut = static_cast<uint16_t>(500 * kind + 100);
    // In XM, bit 0 turns an envelope on, bit 1 its sustain and bit 2 its loop. Kind 0 gives 0
    // (off), kind 1 gives 5 (looped), kind 2 gives 3 (sustained).
    in.volumeEnvelope.type = static_cast<uint8_t>(kind == 0 ? 0 : 1 | (kind & 2) | ((kind & 1) << 2));
    in.volumeEnvelope.points = {{0, 0}, {3, 64}, {6, 20}, {10, 40}};
    in.volumeEnvelope.sustainPoint = 2;
    in.volumeEnvelope.loopStart = 1;
    in.volumeEnvelope.loopEnd = 3;
    in.panningEnvelope.type = 7;
    in.panningEnvelope.points = {{0, 0}, {4, 64}, {5, 32}};
    in.panningEnvelope.sustainPoint = 1;
    in.panningEnvelope.loopEnd = 2;
    return in;
}

// Every effect and volume-column command on four channels, a row each.
XmModuleSpec effectsModule() {
    XmModuleSpec layout;
    layout.channels = 4;
    layout.speed = 4;
    layout.orders = {0, 1, 0, 2};
    layout.restartPosition = 1;
    for (int i = 0; i < 3; ++i) layout.instruments.push_back(instrument(i));
    const uint8_t effects[][2] = {{0x01, 0x10}, {0x02, 0x08}, {0x03, 0x20}, {0x05, 0x31}, {0x06, 0x04}, {0x08, 0x40},
                                  {0x09, 0x01}, {0x0A, 0x20}, {0x0C, 0x50}, {0x0E, 0x93}, {0x0E, 0xA4}, {0x0E, 0xB4},
                                  {0x0E, 0xC2}, {0x0E, 0xD2}, {0x0F, 0x03}, {0x0F, 0x90}, {0x0D, 0x12}, {0x0B, 0x01}};
    const uint8_t volumes[] = {0x10, 0x40, 0x65, 0x73, 0x82, 0x94, 0xC8, 0xF0, 0xA1, 0x55};
    for (int p = 0; p < 3; ++p) {
        XmPatternSpec& pattern = layout.addPattern(static_cast<uint16_t>(20 + 10 * p));
        for (uint16_t row = 0; row < pattern.rows; ++row) {
            for (uint16_t c = 0; c < 4; ++c) {
                // k numbers the cells in reading order, and p shifts the tables by one channel per
                // pattern. Even the shortest pattern has 80 cells, enough to run through all 18
                // effects.
                int k = row * 4 + c + p;
                XmCell& cell = pattern.at(row, c);
                if (k % 3 == 0) cell.note = static_cast<uint8_t>(30 + (k * 7) % 60);
                // Note 97 is XM's key-off. This must follow the line above because it replaces a
                // note already set: k = 27 first gets 39, then 97.
                if (k % 11 == 5) cell.note = 97;
                if (k % 2 == 0) cell.instrument = static_cast<uint8_t>(1 + k % 3);
                if (k % 5 != 4) cell.volume = volumes[k % 10];
                // The 18 here and the 10 above are the table lengths, so change them together with
                // the tables.
                cell.effect = effects[k % 18][0];
                cell.parameter = effects[k % 18][1];
            }
        }
    }
    return layout;
}

XmModuleSpec tinyModule() {
    XmModuleSpec layout;
    layout.channels = 1;
    layout.orders = {0};
    XmPatternSpec& p = layout.addPattern(2);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    layout.instruments.push_back(instrument(1));
    return layout;
}

// The orders name patterns although none is added, and the only instrument has no samples.
XmModuleSpec emptyModule() {
    XmModuleSpec layout;
    layout.channels = 32;
    layout.orders = {0, 5, 1};
    XmInstrumentSpec none;
    none.name = "none";
    layout.instruments.push_back(none);
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen-fuzz-seeds DIRECTORY\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    const std::pair<const char*, XmModuleSpec> seeds[] = {
        {"effects.xm", effectsModule()}, {"tiny.xm", tinyModule()}, {"empty.xm", emptyModule()}};
    for (const auto& [name, layout] : seeds) {
        std::vector<uint8_t> image = buildXmImage(layout);
        std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // A failed open leaves the stream in a failed state and the write does nothing, so this
        // test also catches a bad path.
        if (!out) {
            std::fprintf(stderr, "gen-fuzz-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
