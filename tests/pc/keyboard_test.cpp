#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/devices.h"
#include "pc/port_bus.h"

namespace {

// One step of a case: codes sent, then one read of port 60h and what it must give.
struct Step {
    std::vector<uint8_t> sent;
    uint8_t expected;
};
struct KeyCase {
    std::string name;
    std::vector<Step> steps;
};

class KeyQueue : public testing::TestWithParam<KeyCase> {};

// Every code sent reaches port 60h, in order, each read at least once.
TEST_P(KeyQueue, EachCodeReadInOrder) {
    pc::PortBus bus;
    pc::Keyboard keyboard;
    pc::claimKeyboardPort(bus, keyboard);
    int read = 0;
    for (const Step& step : GetParam().steps) {
        for (uint8_t code : step.sent) keyboard.send(code);
        EXPECT_EQ(bus.in8(0x60), step.expected) << "read " << read;
        ++read;
    }
}

std::vector<Step> sixteenThenMore() {
    // Seventeen codes while nothing reads: the first is current, sixteen
    // wait, the eighteenth and nineteenth are beyond the controller's buffer.
    std::vector<uint8_t> codes;
    for (uint8_t c = 0x10; c < 0x10 + 19; ++c) codes.push_back(c);
    std::vector<Step> steps{{codes, 0x10}};
    for (uint8_t c = 0x11; c <= 0x20; ++c) steps.push_back({{}, c});
    steps.push_back({{}, 0x20});  // nothing more: the last code stays
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyQueue,
                         testing::Values(KeyCase{"NothingSent", {{{}, 0x00}, {{}, 0x00}}},
                                         KeyCase{"HeldKey", {{{0x01}, 0x01}, {{}, 0x01}, {{}, 0x01}}},
                                         KeyCase{"TapWithinOnePoll", {{{0x01, 0x81}, 0x01}, {{}, 0x81}, {{}, 0x81}}},
                                         KeyCase{"TwoKeysOverlapping",
                                                 {{{0x1E, 0x30, 0x9E}, 0x1E}, {{0xB0}, 0x30}, {{}, 0x9E}, {{}, 0xB0}}},
                                         KeyCase{"SentAfterARead", {{{0x1E}, 0x1E}, {{0x9E}, 0x9E}, {{0x01}, 0x01}}},
                                         KeyCase{"OverflowDropsNewest", sixteenThenMore()}),
                         [](const testing::TestParamInfo<KeyCase>& test) { return test.param.name; });

TEST(KeyboardTest, HoldForgetsWhatWaitsAndReadsItsCode) {
    pc::Keyboard keyboard;
    keyboard.press(0x1E, 'a');
    keyboard.release(0x1E);
    keyboard.press(0x30, 'b');
    keyboard.hold(0x01);
    EXPECT_EQ(keyboard.read(), 0x01);
    EXPECT_EQ(keyboard.read(), 0x01);
    // Presses still fill the BIOS buffer.
    EXPECT_EQ(keyboard.typeAhead, (std::vector<uint8_t>{'a', 'b'}));
}

}  // namespace
