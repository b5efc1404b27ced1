// Drives the card model with arbitrary port traffic: each group of four
// input bytes is one access (port offset, value, word or byte) or a render of
// up to 255 frames, so every register value, loop limit, ramp setting and
// voice count meets the synthesiser under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/gf1.h"
#include "pc/port_bus.h"

namespace {

constexpr uint16_t Base = 0x220;
constexpr uint16_t Offsets[] = {0x000, 0x102, 0x103, 0x104, 0x105, 0x107};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto card = std::make_unique<pc::Gf1>(256 * (1 + data[0] % 4));
    pc::setGf1AnalogStage(*card, data[0] & 0x10);
    pc::PortBus bus;
    pc::claimGf1Ports(bus, *card, Base);
    std::vector<int16_t> out(2 * 255);
    for (size_t at = 1; at + 4 <= size; at += 4) {
        uint8_t kind = data[at];
        uint16_t port = uint16_t(Base + Offsets[data[at + 1] % 6]);
        uint16_t value = uint16_t(data[at + 2] | data[at + 3] << 8);
        switch (kind % 6) {
        case 0: bus.out8(port, uint8_t(value)); break;
        case 1: bus.out16(port, value); break;
        case 2: bus.in8(port); break;
        case 3: bus.in16(port); break;
        default: pc::renderGf1(*card, out.data(), data[at + 2]); break;
        }
    }
    return 0;
}
