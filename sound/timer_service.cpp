/*
 * Shares the timer interrupt among the registered routines by counting PIT input clocks for each
 * slot. The first registration takes over interrupt 8 and each one may shorten the PIT divisor;
 * the handler then adds that divisor to each active slot and calls a routine once its period is
 * exceeded. The last removal restores the standard rate and the saved vector.
 */
#include "sound/timer_service.h"

TimerService timerService;

namespace {

// Nominal size of the handler's code for the lock: the handler and the
// small helpers it inlines.
constexpr size_t HandlerCodeBytes = 512;

void programPit(TimerService& service, uint32_t divisor) {
    // After a reset the stored divisor is 0, which no caller passes, so the first registration
    // does program the PIT.
    if (divisor == service.currentDivisor) return;
    host::disableInterrupts();
    host::outPort8(0x43, 0x36);  // channel 0, low then high byte, mode 3, binary
    // The two halves must follow the command byte in this order: 8522 is 214Ah and goes out as
    // 4Ah, then 21h.
    host::outPort8(0x40, uint8_t(divisor & 0xFF));
    host::outPort8(0x40, uint8_t((divisor >> 8) & 0xFF));  // 65536 goes out as 0, 0
    host::enableInterrupts();
    service.currentDivisor.store(divisor);
}

void lockHandlerMemory(TimerService& service, bool lock) {
    auto region = [lock](uintptr_t address, size_t size) {
        // DPMI locks linear addresses, so the segment base is added to the pointer's offset.
        uintptr_t linear = host::segmentBase(host::dataSelector()) + address;
        if (lock) {
            host::lockLinearRegion(linear, size);
        } else {
            host::unlockLinearRegion(linear, size);
        }
    };
    if (!host::dpmiPresent()) return;
    region(reinterpret_cast<uintptr_t>(&service.slots), sizeof(service.slots));
    region(reinterpret_cast<uintptr_t>(&service.lowMemorySelector), sizeof(service.lowMemorySelector));
    region(reinterpret_cast<uintptr_t>(&timerInterruptHandler), HandlerCodeBytes);
}

}  // namespace

// Clears only the records; neither the interrupt vector nor the PIT is touched, so it belongs
// before the first registration.
void resetTimerService(TimerService& service) {
    for (TimerSlot& slot : service.slots) {
        slot.active.store(0);
        slot.period = 0;
        slot.elapsed = 0;
        slot.routine = nullptr;
        slot.busy = 0;
    }
    service.installed = false;
    service.currentDivisor.store(0);
    service.biosTickRemainder = 0;
    service.savedVector = {};
    service.lowMemorySelector = 0;
    service.timerLastError = 0;
}

bool addTimerRoutine(TimerRoutine routine, uint32_t period) {
    TimerService& service = timerService;
    TimerSlot* free = nullptr;
    for (TimerSlot& slot : service.slots) {
        if (!slot.active.load()) {
            free = &slot;
            break;
        }
    }
    if (!free) {
        service.timerLastError = 1;
        return false;
    }
    if (!service.installed) {
        lockHandlerMemory(service, true);
        service.lowMemorySelector = host::lowMemorySelector();
        // Read before the new vector goes in, because the last removal has to put the old one
        // back.
        service.savedVector = host::getInterruptVector(8);
        host::setInterruptVector(8, {host::codeSelector(), timerInterruptHandler, &service});
        service.installed = true;
    }
    // Active is written last, so the handler never sees a half-filled slot.
    free->period = period;
    free->elapsed = 0;
    free->routine = routine;
    free->active.store(1);

    // The divisor starts at the longest count the PIT can make: periods of 8522 and 20000 give
    // 8522, while a single period of 100000 leaves 65536.
    uint32_t divisor = 65536;
    for (const TimerSlot& slot : service.slots)
        if (slot.active.load() && slot.period < divisor) divisor = slot.period;
    programPit(service, divisor);
    return true;
}

bool removeTimerRoutine(TimerRoutine routine) {
    TimerService& service = timerService;
    host::disableInterrupts();
    TimerSlot* chosen = nullptr;
    for (TimerSlot& slot : service.slots)
        if (slot.active.load() && slot.routine == routine) chosen = &slot;  // the highest-numbered one
    if (!chosen) {
        service.timerLastError = 2;
        host::enableInterrupts();
        return false;
    }
    // While other slots remain active the divisor is left alone, even if the shortest period has
    // just gone; the handler counts clocks, not interrupts, so their rates hold.
    chosen->active.store(0);
    bool anyActive = false;
    for (const TimerSlot& slot : service.slots) anyActive = anyActive || slot.active.load();
    if (!anyActive) {
        // Zero differs from 65536, so programPit cannot take its early return here.
        service.currentDivisor.store(0);
        programPit(service, 65536);  // the standard 18.2 Hz rate
        host::setInterruptVector(8, service.savedVector);
        lockHandlerMemory(service, false);
        service.installed = false;
    }
    host::enableInterrupts();
    return true;
}

void timerInterruptHandler(void* context) {
    TimerService& service = *static_cast<TimerService*>(context);
    uint32_t divisor = service.currentDivisor.load();
    for (TimerSlot& slot : service.slots) {
        if (!slot.active.load()) continue;
        slot.elapsed += divisor;
        // The excess is carried over, which keeps the average rate exact: at divisor 8522 a period
        // of 20000 is reached on the third interrupt with 25566, leaving 5566. The comparison is
        // strict, so a period equal to the divisor is first called on the second interrupt and
        // then on each one. A busy slot goes on accumulating but is not entered again.
        if (slot.elapsed > slot.period && !slot.busy) {
            slot.busy = 1;
            slot.elapsed -= slot.period;
            slot.routine();
            slot.busy = 0;
        }
    }
    // The BIOS time of day advances once per 65,536 input clocks.
    service.biosTickRemainder += divisor;
    // One subtraction is enough, as the remainder stays below 65536 and the divisor adds at most
    // 65536. At 8522 the eighth interrupt reaches 68176 and leaves 2640.
    if (service.biosTickRemainder >= 65536) {
        service.biosTickRemainder -= 65536;
        uint32_t ticks = host::readLow32(BiosTickCount) + 1;
        if (ticks == BiosTicksPerDay) {
            ticks = 0;
            host::writeLow8(BiosRollover, 1);
        }
        host::writeLow32(BiosTickCount, ticks);
    }
    host::outPort8(0x20, 0x20);  // non-specific end of interrupt
}
