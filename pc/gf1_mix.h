// The GF1 model's inner loop: one voice's steady run of frames, resampled
// with linear interpolation and added into the chunk's mix. Several
// implementations give the same bits on every CPU; the card picks the
// fastest its CPU runs, and tests compare each with the portable one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// The path also chooses the output stage's loop (pc/gf1_line.h).
enum class Gf1MixPath : uint8_t {
    Portable,  // one frame at a time, plain C++
    Sse2,      // four frames at a time, byte pairs fetched one by one
    Avx2,      // eight frames at a time, byte pairs shuffled from two 16-byte windows;
               // the output stage four frames at a time
    Simd128,   // WebAssembly: four frames at a time, byte pairs loaded lane by lane;
               // the output stage four frames at a time
};

// The paths this CPU runs, the portable one first.
std::vector<Gf1MixPath> gf1MixPaths();
// The fastest of them.
Gf1MixPath fastestGf1MixPath();

// Sample at a position (byte address << 9 | fraction), in 1/512 of a byte:
// s(A) * 512 + (s(A+1) - s(A)) * f.
inline int32_t gf1Fetch(const int8_t* memory, uint32_t position) {
    uint32_t address = position >> 9;
    int32_t s0 = memory[address];
    int32_t s1 = memory[address + 1];
    return s0 * 512 + (s1 - s0) * int32_t(position & 511);
}

// Bytes readable past the card's last address (and its mirror of address 0),
// so that a path may load whole 16-byte windows.
constexpr size_t Gf1MemoryPadding = 16;

// Floats the mix buffers hold past the frames a run adds to: a path may load
// and store whole groups of frames, writing back what it does not change.
constexpr size_t Gf1MixSlack = 7;

// Adds `count` frames of the voice at `position`, moving by `step` (negative
// going down) per frame, into left[i] += s * gainLeft, right[i] += s *
// gainRight, where s is float(gf1Fetch(...)). The run must stay within
// memory and not wrap the 29-bit position. Returns the position after it.
uint32_t gf1MixRun(Gf1MixPath path, const int8_t* memory, float* left, float* right, size_t count, uint32_t position,
                   int32_t step, float gainLeft, float gainRight);

}  // namespace pc
