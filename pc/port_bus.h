// The I/O port bus of the virtual PC. Devices claim port ranges with a
// handler; an access to an unclaimed port reads FFh and a write to one is
// dropped. A recorder, when set, logs every access in order for tests that
// check the exact sequence a driver produced.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

struct PortHandler {
    uint8_t (*read)(void* device, uint16_t port) = nullptr;
    void (*write)(void* device, uint16_t port, uint8_t value) = nullptr;
    // Optional word handlers; without them a 16-bit access is two byte
    // accesses, low byte first, at port and port + 1.
    uint16_t (*read16)(void* device, uint16_t port) = nullptr;
    void (*write16)(void* device, uint16_t port, uint16_t value) = nullptr;
    void* device = nullptr;
};

// Whether the timer interrupt also reaches a device. On the real-time machine
// the interrupt runs on another thread, so every access to a shared device's
// ports takes the interrupt gate; the claim says which devices those are.
enum class PortSharing : uint8_t { Unshared, Shared };

struct PortAccess {
    enum class Kind : uint8_t { In8, Out8, In16, Out16 };
    Kind kind = Kind::In8;
    uint16_t port = 0;
    uint16_t value = 0;  // the value read or written
    bool operator==(const PortAccess&) const = default;
};

class PortBus {
public:
    PortBus();
    // Claims ports first .. first + count - 1 (a later claim replaces an earlier one).
    void claim(uint16_t first, uint32_t count, PortHandler handler, PortSharing sharing = PortSharing::Unshared);
    void release(uint16_t first, uint32_t count);
    bool isShared(uint16_t port) const { return shared_[port]; }

    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    void setRecorder(std::vector<PortAccess>* log) { recorder_ = log; }

private:
    std::vector<PortHandler> handlers_;  // indexed by port, 65536 entries
    std::vector<bool> shared_;           // likewise
    std::vector<PortAccess>* recorder_ = nullptr;
};

}  // namespace pc
