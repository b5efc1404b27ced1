// The converter on its own thread gives the bytes of the converter used
// directly, for the same blocks, however full its queue may get and however
// often the frames are taken; and it stops cleanly at any point.
#include "app/resample/converter_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/resample/rate_converter.h"

namespace {

// A block of the card's output; `finish` ends the stream after it.
struct Block {
    size_t frames;
    uint32_t rateHz;
    bool finish = false;
};

// 14 voices, then a card reset's 32, then 14 again, in odd block sizes:
// single frames, empty blocks (an empty block at another rate still restarts
// the card clock's phase), a block far larger than a batch, a stretch at rate
// 0 (dropped) and a second stream after the first one's end.
const std::vector<Block> Blocks = [] {
    std::vector<Block> blocks;
    for (size_t frames : {1, 7, 126, 127, 333, 0, 1023, 4095, 4097, 1}) blocks.push_back({frames, 44100});
    blocks.push_back({0, 19293});
    blocks.push_back({500, 44100});
    for (size_t frames : {3, 19293, 61, 0}) blocks.push_back({frames, 19293});
    blocks.push_back({0, 44100});
    for (size_t frames : {257, 8191}) blocks.push_back({frames, 19293});
    blocks.push_back({40000, 44100});
    blocks.push_back({300, 0});
    for (size_t frames : {129, 2, 911}) blocks.push_back({frames, 44100});
    blocks.back().finish = true;
    for (size_t frames : {77, 5000}) blocks.push_back({frames, 19293});
    blocks.push_back({4321, 44100, true});
    return blocks;
}();

// Noise-like stereo frames, different in each channel.
std::vector<int16_t> samples(size_t frames) {
    std::vector<int16_t> out(2 * frames);
    uint32_t state = 12345;
    for (int16_t& sample : out) {
        state = state * 1664525u + 1013904223u;
        sample = int16_t(state >> 16);
    }
    return out;
}

size_t totalFrames() {
    size_t total = 0;
    for (const Block& block : Blocks) total += block.frames;
    return total;
}

std::vector<int16_t> convertDirectly(uint32_t outputRateHz, const std::vector<int16_t>& input) {
    app::RateConverter converter(outputRateHz);
    std::vector<int16_t> out;
    const int16_t* at = input.data();
    for (const Block& block : Blocks) {
        converter.push(at, block.frames, block.rateHz);
        at += 2 * block.frames;
        if (block.finish) converter.finish();
        const size_t start = out.size();
        out.resize(start + 2 * converter.available());
        converter.pull(out.data() + start, converter.available());
    }
    return out;
}

std::vector<int16_t> convertOnThread(uint32_t outputRateHz, size_t maxQueuedFrames, bool takeEachTime,
                                     const std::vector<int16_t>& input) {
    app::ConverterThread converter(outputRateHz, maxQueuedFrames);
    std::vector<int16_t> out, part;
    const int16_t* at = input.data();
    for (const Block& block : Blocks) {
        converter.push(at, block.frames, block.rateHz);
        at += 2 * block.frames;
        if (block.finish) converter.finish();
        if (takeEachTime || block.finish) {
            converter.take(part);
            out.insert(out.end(), part.begin(), part.end());
        }
    }
    return out;
}

TEST(ConverterThreadTest, GivesTheDirectConvertersFramesForTheSameBlocks) {
    const std::vector<int16_t> input = samples(totalFrames());
    for (uint32_t outputRate : {44100u, 48000u}) {
        const std::vector<int16_t> expected = convertDirectly(outputRate, input);
        ASSERT_GT(expected.size(), 2 * totalFrames());
        // Room for one frame: every batch waits for the one before.
        for (size_t maxQueued : {size_t(1), size_t(10000), app::ConverterThread::DefaultQueuedFrames}) {
            for (bool takeEachTime : {true, false}) {
                SCOPED_TRACE(testing::Message() << outputRate << " Hz, " << maxQueued << " frames queued at most, "
                                                << (takeEachTime ? "taken after each block" : "taken at the ends"));
                EXPECT_EQ(convertOnThread(outputRate, maxQueued, takeEachTime, input), expected);
            }
        }
    }
}

// Stopped before the end of the sound, with blocks still queued or none
// ever given: the destructor returns and nothing waits forever.
TEST(ConverterThreadTest, StopsCleanlyWhereverTheSoundEnds) {
    const std::vector<int16_t> input = samples(50000);
    { app::ConverterThread unused(44100); }
    {
        app::ConverterThread silent(44100);
        silent.finish();
        std::vector<int16_t> out{1, 2};
        silent.take(out);
        EXPECT_TRUE(out.empty());
    }
    for (size_t blocks : {1, 10, 100}) {
        app::ConverterThread converter(44100, 1);
        for (size_t i = 0; i < blocks; ++i) converter.push(input.data(), 50000, 44100);
    }
}

}  // namespace
