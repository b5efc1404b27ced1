// The small devices of the virtual PC, each a plain record with its port
// handlers. Time-dependent outputs take the machine time as an argument.
//
//   20h, 21h     PIC: end of interrupt (write 20h to 20h), mask register
//   40h, 43h     PIT channel 0: counter load (low, high byte), mode register
//   60h          keyboard controller data: the last scan code
//   3C7h..3C9h   VGA DAC: read index, write index, data (6-bit components)
//   3DAh         VGA input status 1: bit 3 vertical retrace, bit 0 blanking
//
// Left out: PIT channels 1 and 2, counter read-back, the PIC's other IRQs,
// the keyboard's command port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/host_types.h"
#include "pc/port_bus.h"

namespace pc {

constexpr uint64_t PitClockHz = host::PitInputClockHz;

// PIT channel 0. A count of 0 means 65536. Only the low-then-high access
// mode is modelled, in any counting mode (the system uses mode 3).
struct Pit {
    uint8_t modeRegister = 0x36;
    uint32_t reload = 65536;  // the divisor in force
    uint8_t pendingLow = 0;
    bool lowWritten = false;    // the next data write is the high byte
    bool reprogrammed = false;  // a new count was loaded since the machine last looked
};
void claimPitPorts(PortBus& bus, Pit& pit, PortSharing sharing = PortSharing::Unshared);

// The master interrupt controller, IRQ0 only.
struct Pic {
    bool irq0InService = false;  // set at delivery, cleared by end of interrupt
    bool irq0Requested = false;  // an interrupt fell due and waits for delivery
    uint8_t mask = 0;
};
void claimPicPorts(PortBus& bus, Pic& pic, PortSharing sharing = PortSharing::Unshared);

struct VgaDac {
    std::array<uint8_t, host::DacBytes> colors{};  // 6-bit red, green, blue per entry
    uint8_t writeIndex = 0;
    uint8_t writeComponent = 0;
    uint8_t readIndex = 0;
    uint8_t readComponent = 0;
};
void claimDacPorts(PortBus& bus, VgaDac& dac);
// Entries 0..15 of the standard text palette (what a text mode set loads).
void loadTextPalette(VgaDac& dac);

// Vertical retrace at the display's refresh rate, derived from machine time.
struct InputStatus {
    uint32_t refreshHz = 70;
    uint64_t (*timeSource)(void* context) = nullptr;
    void* context = nullptr;
};
void claimInputStatusPort(PortBus& bus, InputStatus& status);
// Bit 3 of 3DAh at machine time `clocks`.
// The machine time at which the next retrace pulse starts after `clocks`
// (the present one's when `clocks` is inside it).
uint64_t nextRetraceStart(const InputStatus& status, uint64_t clocks);
bool inVerticalRetrace(const InputStatus& status, uint64_t clocks);

// SVGA video memory with window A at A000h, banked in 64 KB steps.
struct Svga {
    std::vector<uint8_t> memory = std::vector<uint8_t>(512 * 1024);
    uint16_t bank = 0;
    uint16_t mode = 0x03;   // VBE or BIOS mode number in force
    bool graphics = false;  // 640 x 400 x 256 is shown
};

// The controller answers port 60h with the current scan code. Codes sent
// while the current one has not been read yet wait in order, so a press and
// its release within one poll interval are both seen, each by at least one
// read; a read moves on to the next waiting code only after the current one
// has been read once.
struct Keyboard {
    uint8_t scanCode = 0;            // what port 60h reads now
    bool scanCodeRead = true;        // a read has returned the current code
    std::deque<uint8_t> waiting;     // codes sent after it, oldest first
    std::vector<uint8_t> typeAhead;  // characters waiting in the BIOS buffer
    void press(uint8_t makeCode, uint8_t character);
    void release(uint8_t makeCode);
    // Sends one scan code (make or break) after those waiting.
    void send(uint8_t code);
    // Forgets what waits and reads `code` from now on (Esc held by a closed window).
    void hold(uint8_t code);
    // The port read.
    uint8_t read();
};
// Codes that may wait unread; the controller drops what comes beyond them.
constexpr std::size_t KeyboardQueueLength = 16;
void claimKeyboardPort(PortBus& bus, Keyboard& keyboard);

}  // namespace pc
