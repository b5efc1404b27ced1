/*
 * Checks the text digest of a show, in which frames, sound, traces and console output each become
 * lines starting with their kind. The tests feed a ShowDigest, call finish() and then pick lines
 * out of text() by that first word. Sound must come out the same however it was cut into calls,
 * and frame hashes must react to both pixels and palette.
 */
#include "app/checks/show_digest.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <vector>

namespace {

// The space after the kind keeps a longer word with the same beginning from matching. Lines stay
// in the order of the text.
std::vector<std::string> linesOf(const std::string& text, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
    return lines;
}

// Interleaved samples climbing by 37 and wrapping within the 16-bit range: sample 0 is -32768, and
// sample 1772 wraps to -32740. Neighbours differ, so a swapped or shifted sample would change a
// block.
std::vector<int16_t> ramp(size_t frames) {
    std::vector<int16_t> stereo(frames * 2);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t((i * 37) % 65536 - 32768);
    return stereo;
}

// The sound blocks depend on the samples only, not on how the machine split
// its rendering into calls.
TEST(ShowDigest, SoundBlocksDoNotDependOnChunking) {
    const size_t total = app::SoundBlockFrames * 2 + 1234;
    std::vector<int16_t> stereo = ramp(total);
    auto digestInChunks = [&stereo, total](size_t chunk) {
        app::ShowDigest digest;
        // Counts in stereo frames, hence the doubled offset into the samples; min() shortens the
        // last chunk to what is left.
        for (size_t done = 0; done < total; done += chunk)
            digest.sound(stereo.data() + done * 2, std::min(chunk, total - done));
        digest.finish({});
        return linesOf(digest.text(), "sound");
    };
    std::vector<std::string> whole = digestInChunks(total);
    // Two full blocks and a remainder of 1234 frames, which has a line of its own once finish()
    // has run.
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_NE(whole[2].find(" 1234 "), std::string::npos) << whole[2];
    // Single frames, sizes below a block, exactly one block, and one frame more, where a call runs
    // across a block's end.
    for (size_t chunk : {size_t(1), size_t(511), size_t(1024), app::SoundBlockFrames, app::SoundBlockFrames + 1})
        EXPECT_EQ(digestInChunks(chunk), whole) << "chunks of " << chunk;
}

TEST(ShowDigest, FrameHashCoversIndicesAndDac) {
    std::vector<uint8_t> pixels(640 * 400, 7), dac(768, 9);
    auto base = app::hashText(app::hashFrame(pixels.data(), dac.data(), true));
    // Only the last pixel, and below only the last palette byte, is changed, so a hash that
    // stopped short of either end would fail.
    pixels.back() = 8;
    auto pixelChanged = app::hashText(app::hashFrame(pixels.data(), dac.data(), true));
    dac.back() = 8;
    auto dacChanged = app::hashText(app::hashFrame(pixels.data(), dac.data(), true));
    EXPECT_NE(base, pixelChanged);
    EXPECT_NE(pixelChanged, dacChanged);
    EXPECT_EQ(base.size(), 32u);
    // A text-mode frame does not depend on what video memory holds.
    EXPECT_EQ(app::hashText(app::hashFrame(pixels.data(), dac.data(), false)),
              app::hashText(app::hashFrame(nullptr, nullptr, false)));
}

TEST(ShowDigest, LinesNameTheirItems) {
    app::ShowDigest digest;
    std::vector<uint8_t> pixels(640 * 400, 1), dac(768, 2);
    digest.frame(3, 1, pixels.data(), dac.data(), true);
    digest.trace(40, "40\t1\t2");
    digest.trace(41, "41\t1\t2");  // only every 40th frame is traced
    // The count is of the bytes before escaping, 5 here. The backslash is escaped too, so an
    // escape in the text cannot be confused with console output.
    digest.finish({'A', '\\', 0x0D, 0x0A, 0xFE});
    EXPECT_EQ(digest.text().rfind("zarve-digest 1\n", 0), 0u);
    EXPECT_EQ(linesOf(digest.text(), "frame").size(), 1u);
    EXPECT_EQ(linesOf(digest.text(), "frame")[0].rfind("frame 3 1 ", 0), 0u);
    EXPECT_EQ(linesOf(digest.text(), "trace"), std::vector<std::string>{"trace 40\t1\t2"});
    EXPECT_EQ(linesOf(digest.text(), "console"), std::vector<std::string>{"console 5 A\\x5c\\x0d\\x0a\\xfe"});
}

}  // namespace
