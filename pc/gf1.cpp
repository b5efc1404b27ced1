// Minimal card until the full synthesiser model lands: decodes no ports and
// outputs silence at the 14-voice rate.
#include "pc/gf1.h"

#include <cstring>

namespace pc {

struct Gf1 {
    uint32_t memoryKb = 0;
};

Gf1* createGf1(uint32_t memoryKb) { return new Gf1{memoryKb}; }
void destroyGf1(Gf1* card) { delete card; }
void resetGf1(Gf1&) {}
void claimGf1Ports(PortBus&, Gf1&, uint16_t) {}
uint32_t gf1MixRateHz(const Gf1&) { return 44100; }
void renderGf1(Gf1&, int16_t* stereo, size_t frames) { std::memset(stereo, 0, frames * 4); }

}  // namespace pc
