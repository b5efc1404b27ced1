// Runs up to eight routines from the timer interrupt, each at its own rate,
// on one PIT channel 0 programmed to the shortest registered period. Owns
// interrupt 8 from the first registration to the last removal and keeps the
// BIOS time-of-day count running meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "host/host.h"

constexpr uint32_t PitInputClock = host::PitInputClockHz;

using TimerRoutine = void (*)();

struct TimerSlot {
    uint32_t period = 0;   // input clocks between two calls
    uint32_t elapsed = 0;  // input clocks accumulated towards the next call
    TimerRoutine routine = nullptr;
    std::atomic<uint8_t> active{0};  // written last when a slot is filled
    uint8_t busy = 0;                // set only while the routine runs
};

struct TimerService {
    std::array<TimerSlot, 8> slots{};  // slots 1..8 are entries 0..7
    bool installed = false;
    // 1..65536, 0 until first programmed; the handler reads it on the clock thread.
    std::atomic<uint32_t> currentDivisor{0};
    uint32_t biosTickRemainder = 0;
    host::InterruptVector savedVector{};
    uint16_t lowMemorySelector = 0;  // the handler's way to the BIOS data area, locked with it
    int32_t timerLastError = 0;      // 1: no free slot, 2: routine not registered
};

extern TimerService timerService;

void resetTimerService(TimerService& service);  // start-up step
bool addTimerRoutine(TimerRoutine routine, uint32_t period);
bool removeTimerRoutine(TimerRoutine routine);
// Interrupt 8 while any routine is registered; `context` is the service.
void timerInterruptHandler(void* context);

constexpr uint32_t BiosTickCount = 0x46C;  // 0040h:006Ch
constexpr uint32_t BiosRollover = 0x470;   // 0040h:0070h
constexpr uint32_t BiosTicksPerDay = 0x1800B0;
