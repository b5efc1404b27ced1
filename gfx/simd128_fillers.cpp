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

// Sixteen texels of a span from the column whose mapping is (u, v) in lane
// 0, and the next three in lanes 1-3; leaves u and v sixteen columns on.
// Texel numbers are kept inside the texture, so that columns past a span's
// end, whose mapping may leave it, read a texel there (and store nothing).
inline Bytes16 texels16(const uint8_t* texture, Units4& u, Units4& v, Units4 su4, Units4 sv4) {
    Units4 t[4];
    for (Units4& group : t) {
        group = (((v >> ShortFraction) << 7) + (u >> ShortFraction)) & (MapSize * MapSize - 1);
        u += su4;
        v += sv4;
    }
    // One vector built from its sixteen bytes: the compiler inserts them
    // lane by lane.
    return Bytes16{texture[t[0][0]], texture[t[0][1]], texture[t[0][2]], texture[t[0][3]],
                   texture[t[1][0]], texture[t[1][1]], texture[t[1][2]], texture[t[1][3]],
                   texture[t[2][0]], texture[t[2][1]], texture[t[2][2]], texture[t[2][3]],
                   texture[t[3][0]], texture[t[3][1]], texture[t[3][2]], texture[t[3][3]]};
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
    if (count < 16) {
        const Bytes16 inside = Bytes16(Lanes16 < uint8_t(count));
        Bytes16 old;
        std::memcpy(&old, out, 16);
        const Bytes16 merged = (addSaturated(texels16(texture, u, v, su4, sv4), offset) & inside) | (old & ~inside);
        std::memcpy(out, &merged, 16);
        return;
    }
    int n = 0;
    for (; n + 16 <= count; n += 16) {
        const Bytes16 lifted = addSaturated(texels16(texture, u, v, su4, sv4), offset);
        std::memcpy(out + n, &lifted, 16);
    }
    if (n < count) {
        // The last sixteen columns, some drawn already with the same values.
        const uint32_t first = uint32_t(count - 16);
        u = gu + (first + Lanes4) * su;
        v = gv + (first + Lanes4) * sv;
        const Bytes16 lifted = addSaturated(texels16(texture, u, v, su4, sv4), offset);
        std::memcpy(out + count - 16, &lifted, 16);
    }
}

#endif
