/*
 * Streams 16-bit stereo samples through app::WavWriter and checks the finished file byte by byte,
 * and checks what the writer leaves behind when it is not closed or is used wrongly. Each test
 * goes through open, write and close in that order, then reads the header with readBytes, le16 and
 * le32 at fixed offsets. The WavTest fixture gives the tests their output path in a temporary
 * folder.
 */
#include "app/files/wav_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so callers must check the size before they
// index.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each byte is widened before its shift, because a byte of 80h or more shifted by 24 would not fit
// a signed int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

class WavTest : public ::testing::Test {
protected:
    // Must stay before path: members are initialised in declaration order, and path is built from
    // folder.
    TempFolder folder{"wav"};
    const fs::path path = folder.path() / "out.wav";
};

TEST_F(WavTest, StreamedBlocksMakeOneValidFile) {
    app::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path.string(), 44100, error)) << error;
    // Blocks of uneven sizes, one larger than the writer's own buffer.
    std::vector<int16_t> all;
    // Sizes are in frames of two samples: 1508 frames make 3016 samples, 6032 data bytes and a
    // file of 6076. The empty block must succeed and add nothing.
    for (size_t block : {size_t(1), size_t(1500), size_t(0), size_t(7)}) {
        std::vector<int16_t> samples(block * 2);
        // The values run on from one block to the next, so a lost, repeated or swapped block shows
        // in the final comparison.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((all.size() + i) * 977 - 32768);
        ASSERT_TRUE(writer.write(samples.data(), block));
        all.insert(all.end(), samples.begin(), samples.end());
    }
    ASSERT_TRUE(writer.close(error)) << error;

    const auto b = readBytes(path);
    ASSERT_EQ(b.size(), 44 + all.size() * 2);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own four bytes and the tag before it: 6076 - 8 = 6068.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 2);  // stereo
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 4);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), all.size() * 2);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(int16_t(le16(b, 44 + 2 * i)), all[i]) << "sample " << i;
}

TEST_F(WavTest, AWriterNeverClosedLeavesWhatWasThere) {
    // A run that stops before close (a failure elsewhere, an interruption)
    // must not leave a half-written file under the name.
    { std::ofstream(path) << "old"; }
    {
        app::WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path.string(), 22050, error)) << error;
        const int16_t frame[2] = {-1, 1};
        ASSERT_TRUE(writer.write(frame, 1));
    }
    EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(app::partialPath(path.string())));
}

TEST_F(WavTest, EmptyFileIsStillAValidWav) {
    app::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path.string(), 48000, error)) << error;
    ASSERT_TRUE(writer.close(error)) << error;
    const auto b = readBytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 4), 36u);
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST_F(WavTest, BadRequestsAreRefusedWithOneLine) {
    app::WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open("/nonexistent-dir/x.wav", 44100, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(writer.open(path.string(), 0, error));
    EXPECT_FALSE(fs::exists(path));
    const int16_t frame[2] = {0, 0};
    EXPECT_FALSE(writer.write(frame, 1));  // not open
    EXPECT_FALSE(writer.close(error));
    ASSERT_TRUE(writer.open(path.string(), 44100, error));
    // The refused second open must leave the first usable, as the close after it still succeeds.
    EXPECT_FALSE(writer.open(path.string(), 44100, error));  // already open
    EXPECT_TRUE(writer.close(error)) << error;
}

TEST_F(WavTest, FullDiskIsReportedAtClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    app::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open("/dev/full", 44100, error)) << error;
    std::vector<int16_t> samples(2 * 100000, 5);
    // The result is left unchecked because the failure may show here or only when buffered data is
    // flushed; close must report it either way.
    writer.write(samples.data(), 100000);
    EXPECT_FALSE(writer.close(error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}

}  // namespace
