#include "app/checks/frame_checks.h"
#include "app/checks/run_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Screen {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 400);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};

std::string frameHash(const Screen& screen) {
    return app::hashText(app::hashFrame(screen.pixels.data(), screen.dac.data(), true));
}

// Each tick takes the first show frame at or after it; frames before the show
// presented one, or in text mode, never count; ticks the run never reached
// are named as such.
TEST(FrameChecks, EachTickTakesTheFirstShowFrameAtOrAfterIt) {
    app::FrameChecks checks({40, 10, 12, 99999, 10});
    Screen a, b;
    b.pixels[5] = 1;
    checks.frame(1, 11, a.pixels.data(), a.dac.data(), true, false);  // not a show frame yet
    checks.frame(2, 11, a.pixels.data(), a.dac.data(), false, true);  // text mode
    checks.frame(3, 9, a.pixels.data(), a.dac.data(), true, true);    // before every tick
    checks.frame(4, 13, b.pixels.data(), b.dac.data(), true, true);   // serves 10 and 12
    checks.frame(5, 14, a.pixels.data(), a.dac.data(), true, true);
    checks.frame(6, 40, a.pixels.data(), a.dac.data(), true, true);
    EXPECT_FALSE(checks.done());
    checks.finish();
    ASSERT_TRUE(checks.done());
    std::string expected = "frame 10 4 13 " + frameHash(b) + "\n" + "frame 12 4 13 " + frameHash(b) + "\n" +
                           "frame 40 6 40 " + frameHash(a) + "\n" + "frame 99999 none\n";
    ASSERT_EQ(checks.text().substr(0, expected.size()), expected);
    EXPECT_EQ(checks.text().rfind("sound 0 ", 0 + expected.size()), expected.size());
}

// The sound line covers the card's output up to the frame of the last tick
// and nothing after it, however the output was split.
TEST(FrameChecks, SoundStopsAtTheLastTicksFrame) {
    std::vector<int16_t> stereo(2 * 3000);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t(i * 7919);
    Screen screen;
    auto run = [&](size_t chunk) {
        app::FrameChecks checks({3});
        for (size_t done = 0; done < 2000; done += chunk)
            checks.sound(stereo.data() + 2 * done, std::min(chunk, 2000 - done));
        checks.frame(7, 3, screen.pixels.data(), screen.dac.data(), true, true);
        checks.sound(stereo.data() + 2 * 2000, 1000);  // after the last tick: not counted
        checks.finish();
        return checks.text();
    };
    std::string whole = run(2000);
    EXPECT_NE(whole.find("\nsound 2000 "), std::string::npos) << whole;
    for (size_t chunk : {size_t(1), size_t(333), size_t(1024)}) EXPECT_EQ(run(chunk), whole) << chunk;

    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    app::updateSoundHash(state, stereo.data(), 2000);
    EXPECT_NE(whole.find(app::hashText(XXH3_128bits_digest(state))), std::string::npos);
    XXH3_freeState(state);
}

TEST(FrameChecks, TickListsParseOrNameTheBadItem) {
    struct Case {
        const char* text;
        std::vector<int32_t> ticks;
        const char* bad;  // nullptr: parses
    };
    const Case cases[] = {
        {"0,650,665", {0, 650, 665}, nullptr},
        {"9799,0,9799", {0, 9799}, nullptr},
        {"99999", {99999}, nullptr},
        {"", {}, "''"},
        {"1,,2", {}, "''"},
        {"1,", {}, "''"},
        {"-1", {}, "'-1'"},
        {"100000", {}, "'100000'"},
        {"12x", {}, "'12x'"},
        {" 5", {}, "' 5'"},
        {"99999999999999999999", {}, "'99999999999999999999'"},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ticks = {42};
        std::string error;
        bool ok = app::parseTickList(c.text, ticks, error);
        EXPECT_EQ(ok, c.bad == nullptr) << c.text;
        if (ok) {
            EXPECT_EQ(ticks, c.ticks) << c.text;
        } else {
            EXPECT_TRUE(ticks.empty()) << c.text;
            EXPECT_EQ(error.rfind(c.bad, 0), 0u) << c.text << ": " << error;
        }
    }
}

}  // namespace
