// The real-time machine's audio clock: each step of the clock delivers the
// card's output up to the new machine time, so the audio callback never has
// to run the machine further ahead than the device asks.
#include <gtest/gtest.h>

#include "host/host.h"
#include "pc/realtime_machine.h"

namespace {

struct Counter : pc::AudioSink {
    void audio(const int16_t*, size_t frames, uint32_t rateHz) override {
        total += frames;
        rate = rateHz;
    }
    uint64_t total = 0;
    uint32_t rate = 0;
};

TEST(RealtimeAudioTest, EveryClockStepDeliversTheFramesDueByThen) {
    for (uint32_t memoryKb : {1024u, 0u}) {
        SCOPED_TRACE(memoryKb);
        pc::MachineConfig config;
        config.cardMemoryKb = memoryKb;
        pc::RealtimeMachine machine(config);
        Counter counter;
        machine.setAudioSink(&counter);
        host::attachMachine(&machine);  // the BIOS timer handler runs through host/
        // Steps of 64 card frames at 44100 Hz, far shorter than the BIOS
        // timer's 55 ms period.
        const uint64_t step = 64 * pc::PitClockHz / 44100;
        int firstBehind = 0;
        for (int i = 1; i <= 400 && firstBehind == 0; ++i) {
            machine.runClock(step);
            if (counter.total != machine.now() * 44100 / pc::PitClockHz) firstBehind = i;
        }
        host::attachMachine(nullptr);
        EXPECT_EQ(firstBehind, 0) << "the step that left frames undelivered";
        EXPECT_EQ(counter.rate, 44100u);
    }
}

}  // namespace
