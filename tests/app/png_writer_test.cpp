/*
 * Checks the PNG writer mostly by reading its files back with the matching reader. Images go
 * through both pixel formats, and a 640 by 400 indexed frame goes through its palette, with the
 * results compared by value or byte for byte. The failure tests then look at both the message and
 * the folder, since a refused write must leave neither a new file nor a damaged old one.
 */
#include "app/files/png_writer.h"
#include "app/files/output_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so files such as keep.png are not carried from
// one test to another.
class PngTest : public ::testing::Test {
protected:
    TempFolder folder{"png"};
    // Initialised from folder, so it has to stay declared after it.
    const fs::path dir = folder.path();
    std::string file(const char* name) const { return folder.file(name); }
};

TEST_F(PngTest, RgbAndGreyRoundTripExactly) {
    for (app::PngFormat format : {app::PngFormat::Rgb, app::PngFormat::Grey}) {
        app::PngImage image;
        image.width = 37;  // odd sizes catch row stride mistakes
        image.height = 11;
        image.format = format;
        image.pixels.resize(size_t(37 * 11 * app::pngChannels(format)));
        // i * 31 alone repeats every 256 bytes; adding i / 7 breaks that period, so data shifted
        // by 256 bytes would not match.
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 31 + i / 7);
        std::string error;
        // Both formats use this name, so the second pass also covers replacing an existing
        // picture.
        const std::string path = file("round.png");
        ASSERT_TRUE(app::writePng(path, image, error)) << error;
        app::PngImage back;
        ASSERT_TRUE(app::readPng(path, back, error)) << error;
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 11);
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.pixels, image.pixels);
        EXPECT_FALSE(fs::exists(path + ".part"));
    }
}

TEST_F(PngTest, FramePngIsTheFrameThroughTheDac) {
    // Three bytes per colour in red, green, blue order, so colour n starts at 3 * n. Levels run
    // from 0 to 63.
    std::vector<uint8_t> dac(app::DacBytes, 0);
    dac[3 * 1] = 63;                                          // 1: red
    dac[3 * 2 + 1] = 63;                                      // 2: green
    dac[3 * 255] = dac[3 * 255 + 1] = dac[3 * 255 + 2] = 32;  // 255: grey
    std::vector<uint8_t> pixels(app::FramePixels, 0);
    // First and last pixel of the top row, then the first pixel of the bottom row: a shifted,
    // flipped or mirrored picture would move at least one of them.
    pixels[0] = 1;
    pixels[639] = 2;
    pixels[399 * 640] = 255;
    std::string error;
    ASSERT_TRUE(app::writeFramePng(file("frame.png"), pixels.data(), dac.data(), error)) << error;
    app::PngImage back;
    ASSERT_TRUE(app::readPng(file("frame.png"), back, error)) << error;
    ASSERT_EQ(back.width, 640);
    ASSERT_EQ(back.height, 400);
    auto at = [&](int x, int y, int c) { return back.pixels[size_t(3 * (y * 640 + x) + c)]; };
    EXPECT_EQ(at(0, 0, 0), 255);
    EXPECT_EQ(at(0, 0, 1), 0);
    EXPECT_EQ(at(639, 0, 1), 255);
    EXPECT_EQ(at(639, 0, 0), 0);
    // Level 32 of 63 scales to 32 * 255 / 63 = 129.5, rounded to 130. Merely multiplying by 4
    // would give 128 here, and 252 instead of 255 for full red.
    EXPECT_EQ(at(0, 399, 2), 130);
    EXPECT_EQ(at(1, 1, 0), 0);
}

TEST_F(PngTest, WritingTheSamePictureTwiceGivesTheSameBytes) {
    std::vector<uint8_t> pixels(app::FramePixels);
    // With 256000 pixels this runs from 0 to 255, so the whole palette is used; i / 12 below
    // likewise stays within 0 to 63.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 1000);
    std::vector<uint8_t> dac(app::DacBytes);
    for (int i = 0; i < app::DacBytes; ++i) dac[i] = uint8_t(i / 12);
    std::string error;
    ASSERT_TRUE(app::writeFramePng(file("a.png"), pixels.data(), dac.data(), error)) << error;
    ASSERT_TRUE(app::writeFramePng(file("b.png"), pixels.data(), dac.data(), error)) << error;
    // Compares the raw files, not decoded pixels, so a varying timestamp or stray byte in the PNG
    // would show.
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(file("a.png")), bytes(file("b.png")));
}

TEST_F(PngTest, FailuresAreOneLineAndLeaveNothingBehind) {
    const uint8_t pixel[3] = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(app::writePng(file("missing/dir/x.png"), pixel, 1, 1, app::PngFormat::Rgb, error));
    EXPECT_NE(error.find("missing/dir/x.png"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);

    EXPECT_FALSE(app::writePng(file("zero.png"), pixel, 0, 1, app::PngFormat::Rgb, error));
    EXPECT_FALSE(fs::exists(file("zero.png")));

    app::PngImage mismatched;
    mismatched.width = 4;
    mismatched.height = 4;
    // A 4 by 4 picture needs at least 16 bytes, so 5 must be refused before the writer reads past
    // the end.
    mismatched.pixels.resize(5);
    EXPECT_FALSE(app::writePng(file("short.png"), mismatched, error));
    EXPECT_FALSE(fs::exists(file("short.png")));

    // Not a PNG, a truncated PNG, a missing file: refused with a message.
    { std::ofstream(file("text.png")) << "hello"; }
    app::PngImage back;
    EXPECT_FALSE(app::readPng(file("text.png"), back, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(app::writePng(file("whole.png"), pixel, 1, 1, app::PngFormat::Rgb, error));
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes 8 bytes of the chunk
    // before it.
    fs::resize_file(file("whole.png"), fs::file_size(file("whole.png")) - 20);
    EXPECT_FALSE(app::readPng(file("whole.png"), back, error));
    // A failed read must not hand back partly decoded pixels.
    EXPECT_TRUE(back.pixels.empty());
    EXPECT_FALSE(app::readPng(file("absent.png"), back, error));
    EXPECT_NE(error.find("absent.png"), std::string::npos);
}

TEST_F(PngTest, AFailedWriteKeepsTheOldFile) {
    // A directory in the way of the temporary name makes the write fail
    // before the old picture is touched.
    const uint8_t pixel[3] = {9, 9, 9};
    std::string error;
    ASSERT_TRUE(app::writePng(file("keep.png"), pixel, 1, 1, app::PngFormat::Rgb, error));
    fs::create_directory(app::partialPath(file("keep.png")));
    const uint8_t other[3] = {1, 1, 1};
    EXPECT_FALSE(app::writePng(file("keep.png"), other, 1, 1, app::PngFormat::Rgb, error));
    app::PngImage back;
    // Decoding the file proves more than its existence: a truncated keep.png would still exist,
    // and a replaced one would hold 1 instead of 9.
    ASSERT_TRUE(app::readPng(file("keep.png"), back, error)) << error;
    EXPECT_EQ(back.pixels[0], 9);
}

}  // namespace
