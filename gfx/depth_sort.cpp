#include "gfx/depth_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <utility>

namespace {

// The quicksort's keys sit ScanPadding entries into their array, which has as
// many spare entries at its end: a scan reads up to three keys past where it
// stops. The radix sort works on keys as bit patterns, a prefix of each packed
// above its number.
constexpr size_t ScanPadding = 4;
constexpr int PrefixBits = 20;
constexpr int DigitBits = 10;
constexpr int DigitCount = PrefixBits / DigitBits;
constexpr int NumberBits = 16;

struct DepthSortScratch {
    std::array<double, DepthSortCapacity + 2 * ScanPadding> scanKeys{};
    std::array<uint64_t, DepthSortCapacity> packed{}, spare{};
    std::array<std::array<uint32_t, 1 << DigitBits>, DigitCount> counts{};
};
DepthSortScratch scratch{};

// The scans look at four keys at once and stop at the first that ends them,
// so that a scan costs one well-predicted branch instead of one per key. The
// keys past that one are read but play no part.
int scanUp(const double* key, int i, double pivot) {
    for (;;) {
        const unsigned below = unsigned(key[i] < pivot) | unsigned(key[i + 1] < pivot) << 1 |
                               unsigned(key[i + 2] < pivot) << 2 | unsigned(key[i + 3] < pivot) << 3;
        const int run = std::countr_one(below);
        if (run < 4) return i + run;
        i += 4;
    }
}

int scanDown(const double* key, int j, double pivot) {
    for (;;) {
        const unsigned above = unsigned(key[j] > pivot) | unsigned(key[j - 1] > pivot) << 1 |
                               unsigned(key[j - 2] > pivot) << 2 | unsigned(key[j - 3] > pivot) << 3;
        const int run = std::countr_one(above);
        if (run < 4) return j - run;
        j -= 4;
    }
}

// One partition of lo..hi round the middle key: i moves up while keys are
// below the pivot, j down while they are above it, the two keys found are
// exchanged and both move on, until they cross. Leaves i and j as they end.
void partition(double* key, uint16_t* order, int lo, int hi, int& iOut, int& jOut) {
    const double pivot = key[(lo + hi) / 2];
    int i = lo, j = hi;
    do {
        i = scanUp(key, i, pivot);
        j = scanDown(key, j, pivot);
        if (i <= j) {
            std::swap(key[i], key[j]);
            std::swap(order[i], order[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    iOut = i;
    jOut = j;
}

// The recursive quicksort over lo..hi: partition, then sort lo..j and i..hi
// in turn. The two sub-ranges are disjoint, so which is sorted first changes
// nothing; the larger waits on a stack (at most log2 of the count deep)
// while the smaller is sorted.
void quicksort(double* key, uint16_t* order, int lo, int hi) {
    struct Range {
        int lo, hi;
    };
    Range pending[32];
    int waiting = 0;
    for (;;) {
        int i = 0, j = 0;
        partition(key, order, lo, hi, i, j);
        const bool left = lo < j, right = i < hi;
        if (left && right) {
            if (j - lo > hi - i) {
                pending[waiting++] = {lo, j};
                lo = i;
            } else {
                pending[waiting++] = {i, hi};
                hi = j;
            }
        } else if (left) {
            hi = j;
        } else if (right) {
            lo = i;
        } else if (waiting > 0) {
            --waiting;
            lo = pending[waiting].lo;
            hi = pending[waiting].hi;
        } else {
            return;
        }
    }
}

// Orders the keys by the top PrefixBits bits of their distance from the
// smallest, as bit patterns; keys with the same prefix keep their numbers'
// order. Returns false when the keys are not all finite and not negative, or
// are all equal. For such keys the patterns order as the values do.
bool radixByPrefix(std::span<const double> keys, uint16_t* order) {
    // As signed integers the patterns of negative keys (and of -0) are
    // negative, and those of infinities and NaNs at least +inf's.
    constexpr int64_t FirstNotFinite = 0x7FF0000000000000;
    int64_t least = INT64_MAX, most = INT64_MIN;
    for (double key : keys) {
        const int64_t bits = std::bit_cast<int64_t>(key);
        least = std::min(least, bits);
        most = std::max(most, bits);
    }
    if (least < 0 || most >= FirstNotFinite || least == most) return false;
    const uint64_t low = uint64_t(least), high = uint64_t(most);
    const int shift = std::max(0, int(std::bit_width(high - low)) - PrefixBits);

    DepthSortScratch& s = scratch;
    const size_t count = keys.size();
    for (auto& digit : s.counts) digit.fill(0);
    constexpr uint64_t DigitMask = (1u << DigitBits) - 1;
    for (size_t n = 0; n < count; ++n) {
        const uint64_t prefix = (std::bit_cast<uint64_t>(keys[n]) - low) >> shift;
        s.packed[n] = prefix << NumberBits | n;
        for (int d = 0; d < DigitCount; ++d) ++s.counts[size_t(d)][(prefix >> (d * DigitBits)) & DigitMask];
    }
    // Least significant digit first; each pass keeps the order of the last,
    // and the last one writes the numbers alone.
    static_assert(DigitCount == 2);
    for (int d = 0; d < DigitCount; ++d) {
        uint32_t total = 0;
        for (uint32_t& c : s.counts[size_t(d)]) total += std::exchange(c, total);
    }
    uint32_t* start = s.counts[0].data();
    for (size_t n = 0; n < count; ++n) s.spare[start[(s.packed[n] >> NumberBits) & DigitMask]++] = s.packed[n];
    start = s.counts[1].data();
    constexpr int High = NumberBits + DigitBits;
    for (size_t n = 0; n < count; ++n) order[start[(s.spare[n] >> High) & DigitMask]++] = uint16_t(s.spare[n]);
    return true;
}

}  // namespace

void quicksortByDepth(std::span<const double> keys, uint16_t* order) {
    const size_t count = keys.size();
    assert(count <= DepthSortCapacity);
    double* key = scratch.scanKeys.data() + ScanPadding;
    for (size_t n = 0; n < count; ++n) {
        key[n] = keys[n];
        order[n] = uint16_t(n);
    }
    if (count > 1) quicksort(key, order, 0, int(count) - 1);
}

void sortByDepth(std::span<const double> keys, uint16_t* order) {
    const size_t count = keys.size();
    assert(count <= DepthSortCapacity);
    if (count <= 1 || !radixByPrefix(keys, order)) {
        quicksortByDepth(keys, order);
        return;
    }
    // Keys that share a prefix are put in order by insertion: there are few
    // of them. Should they be many, the quicksort is quicker. Equal keys are
    // the quicksort's to place: an insertion that stops beside an equal key
    // finds them (the keys placed so far are in order, so a key equal to one
    // of them comes to rest next to it).
    const size_t moveLimit = 4 * count;
    size_t moves = 0;
    double largest = keys[order[0]];  // of the keys placed so far
    for (size_t n = 1; n < count; ++n) {
        const uint16_t number = order[n];
        const double key = keys[number];
        if (key > largest) {
            largest = key;
            continue;
        }
        if (key == largest) {
            quicksortByDepth(keys, order);
            return;
        }
        size_t place = n;
        double before = largest;
        do {
            order[place] = order[place - 1];
            --place;
            ++moves;
            before = place > 0 ? keys[order[place - 1]] : -1;
        } while (before > key);
        order[place] = number;
        if (before == key || moves > moveLimit) {
            quicksortByDepth(keys, order);
            return;
        }
    }
}
