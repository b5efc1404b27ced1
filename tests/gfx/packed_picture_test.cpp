#include "gfx/packed_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

PackedPicture pictureOf(const std::vector<uint8_t>& stream, uint16_t height, uint16_t width) {
    return {stream.data(), uint16_t(stream.size()), height, width};
}

TEST(PackedPicture, BuiltInStreamIsConsumedExactly) {
    auto work = std::make_unique<std::array<uint8_t, PictureWorkBytes>>();
    UnpackResult result = unpackPictureStream(ShowPicture, *work);
    EXPECT_EQ(ShowPicture.height, 90);
    EXPECT_EQ(ShowPicture.width, 160);
    EXPECT_EQ(result.readPosition, ShowPicture.length);
    EXPECT_EQ(result.writePosition, 14400);
    EXPECT_TRUE(result.complete);
    for (int i = 0; i < 14400; ++i) ASSERT_LE((*work)[i], 63) << i;
    // Its first row is black; nothing lies past the picture in the work area.
    for (int i = 0; i < 160; ++i) EXPECT_EQ((*work)[i], 0) << i;
    for (int i = 14400; i < PictureWorkBytes; ++i) ASSERT_EQ((*work)[i], 0) << i;
}

TEST(PackedPicture, RecordsDecode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint16_t width;  // of a one-row picture
        std::vector<uint8_t> values;
        uint16_t read;
        bool complete;
    };
    std::vector<uint8_t> longest(255, 1);
    longest.insert(longest.end(), {8, 9});
    const Case cases[] = {
        {"run", {3, 7}, 3, {7, 7, 7}, 2, true},
        {"literal", {0, 3, 1, 2, 3}, 3, {1, 2, 3}, 5, true},
        {"mixed", {2, 5, 0, 1, 9, 1, 4}, 4, {5, 5, 9, 4}, 7, true},
        {"longest run", {255, 1, 0, 2, 8, 9}, 257, longest, 6, true},
        {"more values than the picture", {4, 3}, 3, {3, 3, 3, 3}, 2, false},
        // A lone trailing byte is never taken for a record.
        {"trailing byte", {2, 6, 9}, 2, {6, 6}, 2, false},
        // A literal that claims more bytes than the stream holds is dropped.
        {"short literal", {1, 4, 0, 5, 1, 2}, 6, {4}, 2, false},
        {"empty", {}, 0, {}, 0, true},
    };
    for (const Case& c : cases) {
        auto work = std::make_unique<std::array<uint8_t, PictureWorkBytes>>();
        work->fill(0xEE);
        UnpackResult result = unpackPictureStream(pictureOf(c.stream, 1, c.width), *work);
        EXPECT_EQ(result.readPosition, c.read) << c.name;
        EXPECT_EQ(result.writePosition, c.values.size()) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ((*work)[i], c.values[i]) << c.name << " " << i;
        EXPECT_EQ((*work)[c.values.size()], 0) << c.name;
        EXPECT_EQ(result.complete, c.complete) << c.name;
    }
}

TEST(PackedPicture, RunsPastTheWorkAreaStopTheDecoding) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 81; ++i) stream.insert(stream.end(), {255, 1});  // 20,655 values
    auto work = std::make_unique<std::array<uint8_t, PictureWorkBytes>>();
    UnpackResult result = unpackPictureStream(pictureOf(stream, 90, 160), *work);
    EXPECT_EQ(result.writePosition, 80 * 255);
    EXPECT_EQ(result.readPosition, 160);
    EXPECT_FALSE(result.complete);
}

TEST(PackedPicture, PlacementAndValues) {
    // A 160 x 90 picture whose value is its row mod 64, as a run per row.
    std::vector<uint8_t> stream;
    for (int r = 0; r < 90; ++r) stream.insert(stream.end(), {160, uint8_t(r % 64)});
    auto target = std::make_unique<FrameBufferImage>();
    target->fill(1);
    UnpackResult result = drawPackedPicture(pictureOf(stream, 90, 160), *target);
    EXPECT_TRUE(result.complete);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            bool inside = y < 90 && x >= 80 && x < 240;
            uint8_t expected = uint8_t(inside ? y % 64 * 3 : 1);
            ASSERT_EQ((*target)[y * ScreenWidth + x], expected) << x << "," << y;
        }
    }
}

TEST(PackedPicture, ValuesAreTripledModulo256) {
    std::vector<uint8_t> stream = {0, 4, 63, 85, 86, 255, 156, 0};
    auto target = std::make_unique<FrameBufferImage>();
    drawPackedPicture(pictureOf(stream, 90, 160), *target);
    EXPECT_EQ((*target)[80], 189);
    EXPECT_EQ((*target)[81], 255);
    EXPECT_EQ((*target)[82], 2);
    EXPECT_EQ((*target)[83], 253);
}

TEST(PackedPicture, OversizedPictureStaysInsideItsBuffers) {
    // 100 rows of 400 would start above row 0 and need more than the work
    // area: only what fits is written, and nothing outside the target.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 80; ++i) stream.insert(stream.end(), {255, 2});  // 20,400 values
    auto target = std::make_unique<FrameBufferImage>();
    drawPackedPicture(pictureOf(stream, 100, 400), *target);
    // Picture row r lands on screen row r - 5, column k on 200 + k.
    EXPECT_EQ((*target)[200], 6);
    EXPECT_EQ((*target)[199], 0);
    EXPECT_EQ((*target)[45 * ScreenWidth + 599], 6);  // picture row 50 ends at value 20,399
    EXPECT_EQ((*target)[46 * ScreenWidth + 200], 0);  // row 51 starts past the values
    for (int y = 95; y < ScreenHeight; ++y) ASSERT_EQ((*target)[y * ScreenWidth + 300], 0);
}

TEST(TitleBackground, DoublesThenSoftensInPlace) {
    auto picture = std::make_unique<FrameBufferImage>();
    auto background = std::make_unique<FrameBufferImage>();
    // A pattern with edges in both directions, some at the buffer's borders.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            (*picture)[y * ScreenWidth + x] = uint8_t((x * 7 + y * 13) % 190 * ((x / 9 + y / 5) % 2));
    buildTitleBackground(*picture, *background);
    auto doubled = [&](int x, int y) { return int((*picture)[(y / 2) * ScreenWidth + x / 2]); };
    auto soft = [&](int x, int y) { return int((*background)[y * ScreenWidth + x]); };
    for (int x = 0; x < ScreenWidth; ++x) {
        ASSERT_EQ(soft(x, 0), doubled(x, 0));
        ASSERT_EQ(soft(x, 399), doubled(x, 399));
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        ASSERT_EQ(soft(0, y), doubled(0, y));
        ASSERT_EQ(soft(639, y), doubled(639, y));
    }
    // Column by column, top to bottom: the left and upper neighbours have
    // already been softened, the right and lower ones not yet.
    for (int x = 1; x < 639; ++x) {
        for (int y = 1; y < 399; ++y) {
            int leftDone = x - 1 == 0 ? doubled(x - 1, y) : soft(x - 1, y);
            int aboveDone = y - 1 == 0 ? doubled(x, y - 1) : soft(x, y - 1);
            int expected = (doubled(x, y + 1) + aboveDone + leftDone + doubled(x + 1, y)) / 4;
            ASSERT_EQ(soft(x, y), expected) << x << "," << y;
        }
    }
}

TEST(TitleBackground, BuiltFromTheShowPicture) {
    resetPictureBuffers();
    drawPackedPicture(PictureBuffer);
    buildTitleBackground();
    // The picture covers rows 0..179, columns 160..479; softening in place
    // carries a faint trail a few pixels right and down, and the rest stays
    // black.
    uint32_t inside = 0;
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            uint8_t b = TitleBackground[y * ScreenWidth + x];
            if (y > 190 || x < 159 || x > 490) {
                ASSERT_EQ(b, 0) << x << "," << y;
            } else {
                inside += b;
                ASSERT_LE(b, 189);
            }
        }
    }
    EXPECT_GT(inside, 320u * 180u * 20u);  // a picture, not a black frame
    resetPictureBuffers();
}

}  // namespace
