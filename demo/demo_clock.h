// The show's time: a count of 1/50 s ticks since the music started, advanced
// by a timer routine and read by every per-frame step.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/timer_service.h"

// Written by the timer interrupt, read and once reset by the main flow: one
// indivisible 32-bit word.
extern std::atomic<int32_t> DemoClock;

constexpr uint32_t ClockPeriod = PitInputClock / 50;  // 23863 input clocks
constexpr int32_t ShowEndTick = 9800;

void tickDemoClock();

// Reads the clock as the per-frame steps do.
inline int32_t readDemoClock() { return DemoClock.load(std::memory_order_relaxed); }
