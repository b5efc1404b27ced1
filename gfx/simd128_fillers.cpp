#include "gfx/simd128_fillers.h"

#if ZARVE_SIMD128_FILLERS

#include <cstring>

#include "gfx/edge_stepping.h"

namespace {

using namespace edges;

using Units4 = uint32_t __attribute__((vector_size(16)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));

constexpr Units4 Lanes4 = {0, 1, 2, 3};
constexpr Bytes16 Lanes16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The texels of 4 x Groups columns of a span from the column whose mapping
// is (u, v) in lane 0, and the next three in lanes 1-3, in the vector's
// first bytes (the others 0); leaves u and v as many columns on. Texel
// numbers are kept inside the texture, so that columns past a span's end,
// whose mapping may leave it, read a texel there (and store nothing).
template <int Groups>
inline Bytes16 texels(const uint8_t* texture, Units4& u, Units4& v, Units4 su4, Units4 sv4) {
    Units4 t[4] = {};
    for (int g = 0; g < Groups; ++g) {
        t[g] = (((v >> ShortFraction) << 7) + (u >> ShortFraction)) & (MapSize * MapSize - 1);
        u += su4;
        v += sv4;
    }
    // One vector built from its bytes: the compiler inserts them lane by
    // lane, and leaves out the groups not asked for.
    auto at = [&](int g, int k) { return g < Groups ? texture[t[g][k]] : uint8_t(0); };
    return Bytes16{at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(1, 0), at(1, 1), at(1, 2), at(1, 3),
                   at(2, 0), at(2, 1), at(2, 2), at(2, 3), at(3, 0), at(3, 1), at(3, 2), at(3, 3)};
}

// a + b in each byte, limited to 255.
inline Bytes16 addSaturated(Bytes16 a, Bytes16 b) {
    const Bytes16 sum = a + b;
    return sum | Bytes16(sum < a);
}

}  // namespace

void drawSpan128(uint8_t* out, int count, uint32_t gu, uint32_t gv, uint32_t su, uint32_t sv, const uint8_t* lift) {
    const uint8_t* texture = MapTexture.data();
    const Bytes16 offset = Bytes16{} + lift[0];
    const Units4 su4 = Units4{} + 4 * su, sv4 = Units4{} + 4 * sv;
    Units4 u = gu + Lanes4 * su, v = gv + Lanes4 * sv;
    int n = 0;
    for (; n + 16 <= count; n += 16) {
        const Bytes16 lifted = addSaturated(texels<4>(texture, u, v, su4, sv4), offset);
        std::memcpy(out + n, &lifted, 16);
    }
    const int rest = count - n;
    if (rest == 0) return;
    // The last columns, only the groups of four that hold them, merged into
    // the bytes there.
    Bytes16 texel;
    switch ((rest + 3) / 4) {
    case 1: texel = texels<1>(texture, u, v, su4, sv4); break;
    case 2: texel = texels<2>(texture, u, v, su4, sv4); break;
    case 3: texel = texels<3>(texture, u, v, su4, sv4); break;
    default: texel = texels<4>(texture, u, v, su4, sv4); break;
    }
    const Bytes16 inside = Bytes16(Lanes16 < uint8_t(rest));
    Bytes16 old;
    std::memcpy(&old, out + n, 16);
    const Bytes16 merged = (addSaturated(texel, offset) & inside) | (old & ~inside);
    std::memcpy(out + n, &merged, 16);
}

#endif
