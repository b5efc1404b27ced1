/*
 * Checks how several routines with different periods share one hardware timer interrupt. Adding a
 * routine takes a slot and may lower the divisor. At each interrupt the slots gather elapsed input
 * clocks, and a routine runs once its total exceeds its own period. The tests advance the machine
 * by whole interrupts and compare call counts, port writes, the interrupt vector and the BIOS tick
 * count. Removing the last routine puts the hardware and the vector back.
 */
#include "sound/timer_service.h"

#include <vector>

#include "tests/support/offline_fixture.h"

namespace {

int callsA = 0;
int callsB = 0;
void routineA() { ++callsA; }
void routineB() { ++callsB; }

class TimerServiceTest : public OfflineFixture {
protected:
    void SetUp() override {
        OfflineFixture::SetUp();
        callsA = callsB = 0;
    }
    // Runs the machine for `count` more interrupts at the divisor in force.
    void runInterrupts(int count) {
        // A divisor of 0 stands for the full 65536 count. The period is read once per call, so
        // routines have to be added or removed between calls, not during one.
        uint64_t period = timerService.currentDivisor.load() ? timerService.currentDivisor.load() : 65536;
        machine->advance(machine->now() + period * count);
    }
};

TEST_F(TimerServiceTest, OneRoutineProgramsItsPeriodRunsFromTheSecondInterrupt) {
    // The recorder is attached just around the call, so the log holds nothing but the programming
    // sequence: the command byte, then the low and high bytes of the divisor. 23863 is 0x5D37,
    // sent as 0x37 and then 0x5D.
    std::vector<pc::PortAccess> log;
    machine->bus().setRecorder(&log);
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    machine->bus().setRecorder(nullptr);
    using K = pc::PortAccess::Kind;
    std::vector<pc::PortAccess> expected = {
        {K::Out8, 0x43, 0x36}, {K::Out8, 0x40, 23863 & 0xFF}, {K::Out8, 0x40, 23863 >> 8}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(timerService.currentDivisor.load(), 23863u);
    EXPECT_TRUE(timerService.installed);

    runInterrupts(1);
    EXPECT_EQ(callsA, 0);  // elapsed equals the period: not yet greater
    // The second interrupt brings elapsed to 47726, which is over 23863. The call takes one period
    // off and leaves 23863, so every later interrupt calls once: 11 interrupts, 10 calls.
    runInterrupts(10);
    EXPECT_EQ(callsA, 10);
}

TEST_F(TimerServiceTest, ClockAndPlayerShareTheFasterDivisor) {
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    ASSERT_TRUE(addTimerRoutine(routineB, 8522));
    EXPECT_EQ(timerService.currentDivisor.load(), 8522u);
    runInterrupts(1);
    int clockAfterOne = callsA;
    EXPECT_EQ(callsB, 0);
    runInterrupts(1);
    EXPECT_EQ(callsB, 1);
    // 14,000 interrupts of 8522 clocks are 99.99 s: 5000 clock ticks, give or take one.
    runInterrupts(14000 - 2);
    EXPECT_EQ(callsB, 14000 - 1);
    EXPECT_NEAR(callsA - clockAfterOne, 14000.0 * 8522 / 23863, 1.0);
}

TEST_F(TimerServiceTest, ClockTicksEverySecondOrThirdInterrupt) {
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    ASSERT_TRUE(addTimerRoutine(routineB, 8522));
    // Three interrupts add up to 25566 clocks, the first total above 23863, so the clock ticks on
    // the third and the gap count starts right at a tick. The ratio 23863 / 8522 is about 2.8,
    // hence gaps of 2 or 3.
    runInterrupts(3);
    int last = callsA, gap = 0;
    for (int i = 0; i < 1000; ++i) {
        runInterrupts(1);
        ++gap;
        if (callsA != last) {
            EXPECT_TRUE(gap == 2 || gap == 3) << "gap " << gap << " at interrupt " << i;
            last = callsA;
            gap = 0;
        }
    }
}

TEST_F(TimerServiceTest, SameRoutineTwiceRemovesTheHigherSlot) {
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    // With the same routine in two slots, removal takes the higher one and leaves slot 0 running.
    // A further removal is needed to free that one.
    EXPECT_TRUE(removeTimerRoutine(routineA));
    EXPECT_TRUE(timerService.slots[0].active.load());
    EXPECT_FALSE(timerService.slots[1].active.load());
    runInterrupts(5);
    EXPECT_EQ(callsA, 4);
    EXPECT_TRUE(removeTimerRoutine(routineA));
    EXPECT_FALSE(removeTimerRoutine(routineA));
    EXPECT_EQ(timerService.timerLastError, 2);
}

TEST_F(TimerServiceTest, NinthRegistrationFailsAndChangesNothing) {
    // Eight registrations fill the slots, with periods falling from 30000 to 29993. The refused
    // ninth asks for 100, which would show in the divisor if it had been applied before the check
    // for a free slot.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(addTimerRoutine(routineA, 30000 - i));
    EXPECT_EQ(timerService.timerLastError, 0);
    EXPECT_FALSE(addTimerRoutine(routineB, 100));
    EXPECT_EQ(timerService.timerLastError, 1);
    EXPECT_EQ(timerService.currentDivisor.load(), 29993u);
    EXPECT_FALSE(removeTimerRoutine(routineB));
    EXPECT_EQ(timerService.timerLastError, 2);
}

TEST_F(TimerServiceTest, LastRemovalRestoresTimerVectorAndLocks) {
    // Saved before the first registration replaces it, for comparison after the last removal.
    host::InterruptVector bios = host::getInterruptVector(8);
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    EXPECT_EQ(host::getInterruptVector(8).handler, &timerInterruptHandler);
    EXPECT_FALSE(machine->locks().empty());
    ASSERT_TRUE(addTimerRoutine(routineB, 8522));
    EXPECT_TRUE(removeTimerRoutine(routineB));
    EXPECT_EQ(timerService.currentDivisor.load(), 8522u);  // removals never raise the divisor

    std::vector<pc::PortAccess> log;
    machine->bus().setRecorder(&log);
    EXPECT_TRUE(removeTimerRoutine(routineA));
    machine->bus().setRecorder(nullptr);
    using K = pc::PortAccess::Kind;
    // The counter takes a reload value of 0 as 65536, so two zero bytes bring back the slowest
    // rate.
    std::vector<pc::PortAccess> expected = {{K::Out8, 0x43, 0x36}, {K::Out8, 0x40, 0}, {K::Out8, 0x40, 0}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(machine->pit().reload, 65536u);
    EXPECT_EQ(host::getInterruptVector(8).handler, bios.handler);
    EXPECT_TRUE(machine->locks().empty());
    EXPECT_FALSE(timerService.installed);

    // A full removal must leave the service able to install itself again.
    ASSERT_TRUE(addTimerRoutine(routineA, 23863));
    EXPECT_EQ(host::getInterruptVector(8).handler, &timerInterruptHandler);
    EXPECT_TRUE(removeTimerRoutine(routineA));
    EXPECT_TRUE(machine->locks().empty());
}

TEST_F(TimerServiceTest, LongPeriodKeepsTheSlowestDivisorAndItsOwnRate) {
    // 200000 does not fit the 16-bit counter, so the divisor stays at its maximum and the slot
    // adds up several interrupts per call. The remainder has to carry over: clearing elapsed at
    // each call would fire every fourth interrupt, 15 calls instead of 19.
    ASSERT_TRUE(addTimerRoutine(routineA, 200000));
    EXPECT_EQ(timerService.currentDivisor.load(), 65536u);
    runInterrupts(61);  // 61 x 65536 = 3,997,696 clocks: 19 whole periods
    EXPECT_EQ(callsA, 19);
}

TEST_F(TimerServiceTest, BiosTickFollowsInputClocksAndRollsOver) {
    // Starting two ticks before the end of the day lets the second batch reach midnight. The first
    // 8 interrupts leave 2640 clocks over, and the next 8 bring that to 70816, enough for the
    // second tick, which wraps the count to 0 and sets the rollover flag.
    host::writeLow32(BiosTickCount, BiosTicksPerDay - 2);
    ASSERT_TRUE(addTimerRoutine(routineA, 8522));
    // 8522 x 8 = 68,176: one BIOS tick per 65,536 accumulated clocks.
    runInterrupts(8);
    EXPECT_EQ(host::readLow32(BiosTickCount), BiosTicksPerDay - 1);
    EXPECT_EQ(host::readLow8(BiosRollover), 0);
    runInterrupts(8);
    EXPECT_EQ(host::readLow32(BiosTickCount), 0u);
    EXPECT_EQ(host::readLow8(BiosRollover), 1);
}

TEST_F(TimerServiceTest, BusySlotIsNotReentered) {
    ASSERT_TRUE(addTimerRoutine(routineA, 1000));
    timerService.slots[0].busy = 1;  // as if a nested interrupt arrived during the routine
    // Elapsed exceeds the period of 1000 from the second interrupt on, so it is the busy flag
    // alone that holds the calls back.
    runInterrupts(3);
    EXPECT_EQ(callsA, 0);
    EXPECT_EQ(timerService.slots[0].elapsed, 3000u);  // the time still accumulates
}

}  // namespace
