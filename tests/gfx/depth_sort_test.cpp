// The radix sort against the quicksort that defines the order: for every kind
// of key list, distinct or with ties, plain or not, the same order comes out.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gfx/depth_sort.h"

namespace {

double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Key lists by name, built for a given size.
std::vector<double> makeKeys(const std::string& kind, size_t size, std::mt19937_64& generator) {
    // The list starts as zeros and stays so for a kind that matches no branch below, so a new kind
    // needs its own branch or it is tested as equal keys.
    std::vector<double> keys(size);
    std::uniform_real_distribution<double> distance(1e4, 4e7);
    // Adding 1 to the bits of a positive finite double gives the next representable value up, so
    // integer offsets from this base fix the exact order of the keys.
    const uint64_t base = std::bit_cast<uint64_t>(1.5e6);
    for (size_t n = 0; n < size; ++n) {
        double& key = keys[n];
        if (kind == "squared distances") {
            key = distance(generator);
        } else if (kind == "descending") {
            key = double(size - n) * 3.25;
        } else if (kind == "neighbours one step apart") {
            // 7919 is prime, so the offsets run through 0 to size - 1 without repeats unless size
            // is a multiple of it. With size 3001 they begin 0, 1917, 833.
            key = fromBits(base + (n * 7919) % size);
        } else if (kind == "shared prefixes out of order") {
            // Threes that differ below the prefix, each three reversed.
            key = fromBits(base + (uint64_t(n / 3) << 40) + (2 - n % 3));
        } else if (kind == "equal keys with a larger one between") {
            // Threes sharing a prefix: v, the next value up, v again.
            key = fromBits(base + (uint64_t(n / 3) << 40) + (n % 3 == 1 ? 1 : 0));
        } else if (kind == "one far key") {
            // All but one fall on the same prefix, in shuffled order.
            key = n == size / 2 ? 1e300 : fromBits(base + (n * 7919) % size);
        } else if (kind == "zero and subnormals") {
            // Integers this small leave the exponent bits zero, which makes the value subnormal; n
            // = 1 gives the bit pattern 104729.
            key = n == 0 ? 0.0 : fromBits(n * 104729);
        } else if (kind == "two equal") {
            key = distance(generator);
            if (n == size - 1) key = keys[0];
        } else if (kind == "few values") {
            key = double(generator() % 4);
        } else if (kind == "all equal") {
            key = 5;
        } else if (kind == "negative") {
            key = n % 7 == 3 ? -distance(generator) : distance(generator);
        } else if (kind == "minus zero") {
            // Minus zero compares equal to 0.0 but has its sign bit set, so its raw bits order
            // differently from its value.
            key = n == size / 3 ? -0.0 : distance(generator);
        } else if (kind == "infinite") {
            key = n % 5 == 1 ? std::numeric_limits<double>::infinity() : distance(generator);
        } else if (kind == "not a number") {
            // A NaN is neither less nor greater than any key, so its place cannot be derived from
            // its value, only from what the quicksort yields. Lists of up to two keys contain
            // none.
            key = n % 4 == 2 ? std::numeric_limits<double>::quiet_NaN() : distance(generator);
        }
    }
    return keys;
}

TEST(DepthSort, GivesTheQuicksortOrderForEveryKindOfKeys) {
    const char* kinds[] = {"squared distances",
                           "descending",
                           "neighbours one step apart",
                           "shared prefixes out of order",
                           "equal keys with a larger one between",
                           "one far key",
                           "zero and subnormals",
                           "two equal",
                           "few values",
                           "all equal",
                           "negative",
                           "minus zero",
                           "infinite",
                           "not a number"};
    const size_t sizes[] = {0, 1, 2, 3, 17, 1000, 3001, DepthSortCapacity};
    // The fixed seed repeats the same keys on each run. Both loops share the generator, so
    // inserting a kind or size changes the random keys of those after it.
    std::mt19937_64 generator(42);
    for (const char* kind : kinds) {
        for (size_t size : sizes) {
            const std::vector<double> keys = makeKeys(kind, size, generator);
            std::vector<uint16_t> fast(size), reference(size);
            sortByDepth(keys, fast.data());
            // The comparison below is by index, not by key value, so two equal keys in swapped
            // places count as a mismatch.
            quicksortByDepth(keys, reference.data());
            for (size_t n = 0; n < size; ++n)
                ASSERT_EQ(fast[n], reference[n]) << kind << ", " << size << " keys, place " << n;
        }
    }
}

// Judges the order without the quicksort: no index may repeat and the keys must strictly rise. A
// tie would fail, so kinds listed here must yield distinct keys.
TEST(DepthSort, DistinctKeysComeOutAscending) {
    std::mt19937_64 generator(7);
    const char* kinds[] = {"squared distances", "neighbours one step apart", "shared prefixes out of order",
                           "one far key", "zero and subnormals"};
    for (const char* kind : kinds) {
        const std::vector<double> keys = makeKeys(kind, 3001, generator);
        std::vector<uint16_t> order(keys.size());
        sortByDepth(keys, order.data());
        std::vector<bool> seen(keys.size());
        for (size_t n = 0; n < keys.size(); ++n) {
            ASSERT_FALSE(seen[order[n]]) << kind << ": key " << order[n] << " twice";
            seen[order[n]] = true;
            if (n > 0) {
                ASSERT_LT(keys[order[n - 1]], keys[order[n]]) << kind << ", place " << n;
            }
        }
    }
}

}  // namespace
