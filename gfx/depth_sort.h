// The draw list's depth order. The quicksort is the order's definition: it
// decides where equal keys end up. Keys that are all distinct, finite and not
// negative have only one ascending order, which sortByDepth finds with a radix
// sort; for any other keys it runs the quicksort, so both give the same order
// for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t DepthSortCapacity = 8192;

// order[i] = the number of the key at place i when the keys are sorted
// ascending; at most DepthSortCapacity keys, and
// order holds as many entries.
void quicksortByDepth(std::span<const double> keys, uint16_t* order);
void sortByDepth(std::span<const double> keys, uint16_t* order);
