/*
 * Holds the shared tick count, raised by one per timer call.
 */
#include "demo/demo_clock.h"

std::atomic<int32_t> DemoClock{0};

void tickDemoClock() { DemoClock.fetch_add(1, std::memory_order_relaxed); }
