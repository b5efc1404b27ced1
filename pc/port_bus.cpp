/*
 * Looks up each port access in a flat table with one handler per port, and logs it when a recorder
 * is set. Reads are logged after the device answers, because the entry holds the value, and writes
 * before the device sees them.
 */
#include "pc/port_bus.h"

namespace pc {

PortBus::PortBus() : handlers_(65536), shared_(65536, false) {}

void PortBus::claim(uint16_t first, uint32_t count, PortHandler handler, PortSharing sharing) {
    // The sum is wider than 16 bits, so a range is cut at FFFFh instead of wrapping: first FFFEh
    // with count 4 claims two ports.
    for (uint32_t i = 0; i < count && first + i < 65536; ++i) {
        handlers_[first + i] = handler;
        shared_[first + i] = sharing == PortSharing::Shared;
    }
}

// The default sharing argument clears the shared mark too.
void PortBus::release(uint16_t first, uint32_t count) { claim(first, count, PortHandler{}); }

uint8_t PortBus::in8(uint16_t port) {
    const PortHandler& h = handlers_[port];
    uint8_t value = h.read ? h.read(h.device, port) : 0xFF;
    if (recorder_) recorder_->push_back({PortAccess::Kind::In8, port, value});
    return value;
}

void PortBus::out8(uint16_t port, uint8_t value) {
    if (recorder_) recorder_->push_back({PortAccess::Kind::Out8, port, value});
    const PortHandler& h = handlers_[port];
    if (h.write) h.write(h.device, port, value);
}

uint16_t PortBus::in16(uint16_t port) {
    const PortHandler& h = handlers_[port];
    uint16_t value;
    if (h.read16) {
        value = h.read16(h.device, port);
    } else {
        // The next port may belong to another device; after FFFFh comes port 0.
        const PortHandler& high = handlers_[uint16_t(port + 1)];
        uint8_t lo = h.read ? h.read(h.device, port) : 0xFF;
        uint8_t hi = high.read ? high.read(high.device, uint16_t(port + 1)) : 0xFF;
        value = uint16_t(lo | (hi << 8));
    }
    // A split read still logs one word entry.
    if (recorder_) recorder_->push_back({PortAccess::Kind::In16, port, value});
    return value;
}

void PortBus::out16(uint16_t port, uint16_t value) {
    if (recorder_) recorder_->push_back({PortAccess::Kind::Out16, port, value});
    const PortHandler& h = handlers_[port];
    if (h.write16) {
        h.write16(h.device, port, value);
        return;
    }
    // 1234h to port 220h writes 34h there, then 12h to 221h.
    if (h.write) h.write(h.device, port, uint8_t(value));
    const PortHandler& high = handlers_[uint16_t(port + 1)];
    if (high.write) high.write(high.device, uint16_t(port + 1), uint8_t(value >> 8));
}

}  // namespace pc
