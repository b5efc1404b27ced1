// The machine's card clock: the card renders at the rate its active voices
// set, from the instant that rate changes, however the register was written.
#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/support/offline_fixture.h"

namespace {

// Counts the frames since the last rate change. The count restarts when a block arrives at a new
// rate, so frames rendered at an earlier rate do not enter the total.
struct RateLog : pc::AudioSink {
    void audio(const int16_t*, size_t frames, uint32_t rateHz) override {
        if (rateHz != rate) {
            rate = rateHz;
            frames_ = 0;
        }
        frames_ += frames;
    }
    uint32_t rate = 0;
    uint64_t frames_ = 0;
};

class CardClockTest : public OfflineFixture {};

TEST_F(CardClockTest, RateFollowsTheActiveVoicesWrittenAsByteOrWord) {
    struct Case {
        bool word;
        uint8_t voices;
        uint32_t rateHz;
    };
    for (Case c : {Case{false, 32, 19293}, Case{true, 20, 30870}, Case{true, 14, 44100}}) {
        SCOPED_TRACE(testing::Message() << (c.word ? "word" : "byte") << " write, " << int(c.voices));
        RateLog log;
        machine->setAudioSink(&log);
        host::outPort8(0x323, 0x0E);
        // The rate is 617400 / voices, so 20 voices give 30870. For 32 voices the byte is C0h + 31
        // = DFh.
        uint8_t value = uint8_t(0xC0 + c.voices - 1);
        if (c.word) {
            // The high half of the word lands on port 325h, where the byte write goes.
            host::outPort16(0x324, uint16_t(value << 8));
        } else {
            host::outPort8(0x325, value);
        }
        // One second of machine time, so the frame count should equal the rate.
        machine->advance(machine->now() + pc::PitClockHz);
        machine->flushAudio();
        EXPECT_EQ(log.rate, c.rateHz);
        EXPECT_NEAR(double(log.frames_), c.rateHz, 1.0);
        // The log dies with this iteration, so the machine must let go of it first.
        machine->setAudioSink(nullptr);
    }
}

}  // namespace
