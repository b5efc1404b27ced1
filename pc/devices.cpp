/*
 * Port accesses from the bus reach these handlers through a raw device pointer, and each handler
 * works on that plain record. The PIT, PIC and DAC handlers latch bytes and flags; input status is
 * computed from machine time on each read, with no stored phase. The keyboard holds one current
 * scan code and a queue behind it. Each claim function binds a record to its ports, so the record
 * must outlive the bus's use of it.
 */
#include "pc/devices.h"

namespace pc {
namespace {

uint8_t pitRead(void*, uint16_t) { return 0; }

void pitWrite(void* device, uint16_t port, uint8_t value) {
    Pit& pit = *static_cast<Pit*>(device);
    if (port == 0x43) {
        if ((value >> 6) == 0) {  // only channel 0 is modelled
            pit.modeRegister = value;
            // A mode write restarts the byte pair, so a low byte already latched is dropped and
            // the next data write counts as low.
            pit.lowWritten = false;
        }
        return;
    }
    if (port != 0x40) return;
    if (!pit.lowWritten) {
        pit.pendingLow = value;
        pit.lowWritten = true;
        return;
    }
    pit.lowWritten = false;
    // Low 34h then high 12h gives 1234h. The divisor changes only once both bytes are in, so no
    // half-loaded count takes effect.
    uint32_t count = uint32_t(pit.pendingLow) | (uint32_t(value) << 8);
    pit.reload = count == 0 ? 65536 : count;
    pit.reprogrammed = true;
}

uint8_t picRead(void* device, uint16_t port) {
    const Pic& pic = *static_cast<Pic*>(device);
    return port == 0x21 ? pic.mask : (pic.irq0InService ? 1 : 0);
}

void picWrite(void* device, uint16_t port, uint8_t value) {
    Pic& pic = *static_cast<Pic*>(device);
    if (port == 0x21) {
        pic.mask = value;
    } else if (value == 0x20) {  // non-specific end of interrupt
        pic.irq0InService = false;
    }
}

uint8_t dacRead(void* device, uint16_t port) {
    VgaDac& dac = *static_cast<VgaDac*>(device);
    if (port != 0x3C9) return 0;
    // Reading has its own index and component, so it can interleave with writes. Entry 5,
    // component 1 is byte 16.
    uint8_t value = dac.colors[dac.readIndex * 3 + dac.readComponent] & 0x3F;
    if (++dac.readComponent == 3) {
        dac.readComponent = 0;
        ++dac.readIndex;  // wraps at 256
    }
    return value;
}

void dacWrite(void* device, uint16_t port, uint8_t value) {
    VgaDac& dac = *static_cast<VgaDac*>(device);
    switch (port) {
    case 0x3C7:
        dac.readIndex = value;
        dac.readComponent = 0;
        break;
    case 0x3C8:
        dac.writeIndex = value;
        // Setting the index also restarts at red, which abandons a partly written entry.
        dac.writeComponent = 0;
        break;
    case 0x3C9:
        dac.colors[dac.writeIndex * 3 + dac.writeComponent] = value & 0x3F;
        if (++dac.writeComponent == 3) {
            dac.writeComponent = 0;
            ++dac.writeIndex;
        }
        break;
    default: break;
    }
}

uint8_t statusRead(void* device, uint16_t) {
    const InputStatus& status = *static_cast<InputStatus*>(device);
    // Without a time source the clock stays at 0, the start of a refresh.
    uint64_t now = status.timeSource ? status.timeSource(status.context) : 0;
    return inVerticalRetrace(status, now) ? 0x09 : 0x00;
}

}  // namespace

void claimPitPorts(PortBus& bus, Pit& pit, PortSharing sharing) {
    PortHandler h{pitRead, pitWrite, nullptr, nullptr, &pit};
    bus.claim(0x40, 1, h, sharing);
    bus.claim(0x43, 1, h, sharing);
}

void claimPicPorts(PortBus& bus, Pic& pic, PortSharing sharing) {
    bus.claim(0x20, 2, {picRead, picWrite, nullptr, nullptr, &pic}, sharing);
}

void claimDacPorts(PortBus& bus, VgaDac& dac) { bus.claim(0x3C7, 3, {dacRead, dacWrite, nullptr, nullptr, &dac}); }

void loadTextPalette(VgaDac& dac) {
    // The sixteen text colours: dark and bright halves, brown for entry 6.
    static constexpr uint8_t Text[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) dac.colors[i * 3 + c] = Text[i][c];
}

void claimInputStatusPort(PortBus& bus, InputStatus& status) {
    bus.claim(0x3DA, 1, {statusRead, nullptr, nullptr, nullptr, &status});
}

namespace {

// The refresh that `clocks` falls in: its start and length, and the retrace
// pulse's length at its end.
struct Refresh {
    uint64_t start, length, pulse;
};
Refresh refreshAt(const InputStatus& status, uint64_t clocks) {
    // A 400-line mode scans 449 lines per refresh; the retrace pulse takes two
    // of them at the end of each refresh.
    uint64_t refresh = status.refreshHz;
    // Both edges are rounded down from the refresh index, so neighbouring refreshes meet without
    // gaps and rounding never accumulates. The start never exceeds `clocks`, which keeps the
    // callers' unsigned subtraction valid. refreshHz must not be zero.
    uint64_t index = clocks * refresh / PitClockHz;
    uint64_t start = index * PitClockHz / refresh;
    uint64_t length = (index + 1) * PitClockHz / refresh - start;
    // A length of 17045 clocks gives a pulse of 75, so retrace begins at offset 16970.
    return {start, length, length * 2 / 449};
}

}  // namespace

bool inVerticalRetrace(const InputStatus& status, uint64_t clocks) {
    const Refresh r = refreshAt(status, clocks);
    return clocks - r.start >= r.length - r.pulse;
}

uint64_t nextRetraceStart(const InputStatus& status, uint64_t clocks) {
    const Refresh r = refreshAt(status, clocks);
    return r.start + r.length - r.pulse;
}

void Keyboard::press(uint8_t makeCode, uint8_t character) {
    send(makeCode);
    // A full buffer loses only the character; the scan code has already been sent.
    if (typeAhead.size() < 15) typeAhead.push_back(character);  // the BIOS buffer holds 15
}

void Keyboard::release(uint8_t makeCode) { send(uint8_t(makeCode | 0x80)); }

void Keyboard::send(uint8_t code) {
    // The current code is replaced only when it has been read and nothing waits; otherwise the new
    // one would overtake older codes.
    if (scanCodeRead && waiting.empty()) {
        scanCode = code;
        scanCodeRead = false;
    } else if (waiting.size() < KeyboardQueueLength) {
        waiting.push_back(code);
    }
}

void Keyboard::hold(uint8_t code) {
    waiting.clear();
    scanCode = code;
    scanCodeRead = false;
}

uint8_t Keyboard::read() {
    // With 1Eh current and unread and 9Eh waiting, reads return 1Eh, then 9Eh, then 9Eh again
    // until another code arrives.
    if (scanCodeRead && !waiting.empty()) {
        scanCode = waiting.front();
        waiting.pop_front();
    }
    scanCodeRead = true;
    return scanCode;
}

void claimKeyboardPort(PortBus& bus, Keyboard& keyboard) {
    PortHandler h;
    h.device = &keyboard;
    h.read = [](void* device, uint16_t) -> uint8_t { return static_cast<Keyboard*>(device)->read(); };
    bus.claim(0x60, 1, h);
}

}  // namespace pc
