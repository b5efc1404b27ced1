/*
 * Checks that packets put into the spill come back unchanged and that an unusable folder is
 * reported. The first test opens a spill, stores from two threads, joins them, then loads in
 * reverse order and compares each packet with a freshly built twin. The second expects a failed
 * open to name the path and leave the spill closed.
 */
#include "app/mp4/packet_spill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "app/mp4/av_support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Bytes step by 7 modulo 256, so seed 31 gives 31, 38, 45. The same size and seed rebuild the same
// packet, so the test needs no saved copies.
app::PacketPtr packetOf(size_t size, uint8_t seed) {
    app::PacketPtr packet(av_packet_alloc());
    if (av_new_packet(packet.get(), int(size)) < 0) return nullptr;
    for (size_t i = 0; i < size; ++i) packet->data[i] = uint8_t(seed + i * 7);
    packet->pts = packet->dts = seed;
    return packet;
}

// Packets stored from several threads at once come back whole, in any
// order, with their times; the file has no name in the folder.
TEST(PacketSpill, PacketsComeBackWholeInAnyOrderAndTheFileHasNoName) {
    const TempFolder folder("spill");
    const fs::path& dir = folder.path();
    app::PacketSpill spill;
    std::string error;
    ASSERT_TRUE(spill.open(dir.string(), error)) << error;
    const size_t sizes[] = {1, 100, 4096, 70000, 3, 250000};
    std::vector<app::PacketPtr> packets;
    for (size_t i = 0; i < std::size(sizes); ++i) packets.push_back(packetOf(sizes[i], uint8_t(i * 31)));
    std::vector<std::thread> threads;
    // One thread takes packets 0, 2, 4 and the other 1, 3, 5, so only the spill itself is shared
    // between them.
    for (size_t half = 0; half < 2; ++half)
        threads.emplace_back([&, half] {
            std::string storeError;
            for (size_t i = half; i < packets.size(); i += 2) EXPECT_TRUE(spill.store(*packets[i], storeError));
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(fs::is_empty(dir));
    for (size_t i = packets.size(); i-- > 0;) {
        AVPacket& packet = *packets[i];
        // Storing emptied the packet, so the bytes compared below can only come from load.
        EXPECT_EQ(packet.data, nullptr);
        ASSERT_TRUE(spill.load(packet, error)) << error;
        const app::PacketPtr expected = packetOf(sizes[i], uint8_t(i * 31));
        ASSERT_EQ(packet.size, expected->size);
        EXPECT_EQ(std::vector<uint8_t>(packet.data, packet.data + packet.size),
                  std::vector<uint8_t>(expected->data, expected->data + expected->size))
            << sizes[i];
        EXPECT_EQ(packet.pts, expected->pts);
    }
    spill.close();
    fs::remove_all(dir);
}

TEST(PacketSpill, AFolderThatCannotHoldItIsToldInOneLine) {
    app::PacketSpill spill;
    std::string error;
    EXPECT_FALSE(spill.open("/nonexistent/zarve", error));
    EXPECT_NE(error.find("/nonexistent/zarve"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(spill.isOpen());
}

}  // namespace
