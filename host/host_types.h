// The records the show and the machine under it both speak in: the time of
// day, an interrupt vector, the interval timer's input clock and the frame's
// geometry. Types and constants only, so that the machine can use them
// without the doorway.
#pragma once

#include <cstdint>

namespace host {

// The interval timer's input clock: 1,193,180 Hz on every PC.
constexpr uint32_t PitInputClockHz = 1193180;

// The show's graphics mode: 640 x 400 pixels of one palette index each, the
// 256-entry DAC holding red, green and blue of 6 bits each.
constexpr int FrameWidth = 640;
constexpr int FrameHeight = 400;
constexpr int FramePixels = FrameWidth * FrameHeight;
constexpr int DacBytes = 256 * 3;

struct TimeOfDay {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t hundredths = 0;
};

// A protected-mode interrupt vector. The offset of a handler is its code
// address in this machine; `context` is handed to the handler when it runs.
using InterruptHandler = void (*)(void* context);
struct InterruptVector {
    uint16_t selector = 0;
    InterruptHandler handler = nullptr;
    void* context = nullptr;
};

}  // namespace host
