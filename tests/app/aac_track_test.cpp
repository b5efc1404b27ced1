#include "app/mp4/aac_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A tone that changes pitch every block, in blocks of a tenth of a second
// at two rates, as the card gives them when its voice count changes.
std::vector<int16_t> block(size_t index, uint32_t rateHz) {
    std::vector<int16_t> stereo(2 * size_t(rateHz / 10));
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        const double t = double(i) / rateHz;
        stereo[2 * i] = int16_t(std::lround(9000 * std::sin(2 * M_PI * double(200 + 40 * index) * t)));
        stereo[2 * i + 1] = int16_t(-stereo[2 * i]);
    }
    return stereo;
}

struct Encoded {
    std::vector<std::vector<uint8_t>> data;
    std::vector<int64_t> times;
};

// Encodes `seconds` of sound, holding the thread when `held`, and lifting
// the hold halfway when `released`.
Encoded encode(size_t seconds, bool held, bool released) {
    app::AacTrack track;
    std::string error;
    EXPECT_TRUE(track.start(error)) << error;
    track.hold(held);
    const size_t blocks = seconds * 10;
    for (size_t i = 0; i < blocks; ++i) {
        const uint32_t rate = i % 7 < 4 ? 44100 : 32000;
        const auto stereo = block(i, rate);
        EXPECT_TRUE(track.add(stereo.data(), stereo.size() / 2, rate));
        if (released && i == blocks / 2) track.hold(false);
    }
    track.end(uint64_t(seconds) * 50 + 3, 50);
    EXPECT_TRUE(track.finish(error)) << error;
    Encoded out;
    for (const app::PacketPtr& packet : track.packets()) {
        out.data.emplace_back(packet->data, packet->data + packet->size);
        out.times.push_back(packet->pts);
    }
    return out;
}

// The thread held (the picture's encoders have every processor) leaves the
// last stretch of the sound queued until the end or until released; the
// packets are the same whenever they were made, with more sound queued
// than the hold keeps, less, or the hold lifted midway.
TEST(AacTrack, HeldSoundGivesTheSamePackets) {
    for (size_t seconds : {size_t(3), size_t(app::AacTrack::HeldSeconds) + 6}) {
        const Encoded free = encode(seconds, false, false);
        ASSERT_GT(free.data.size(), seconds * 46) << seconds << " s";
        for (const bool released : {false, true}) {
            const Encoded held = encode(seconds, true, released);
            EXPECT_EQ(held.times, free.times) << seconds << " s, released " << released;
            EXPECT_TRUE(held.data == free.data) << seconds << " s, released " << released;
        }
    }
}

}  // namespace
