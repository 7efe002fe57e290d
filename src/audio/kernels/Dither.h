// The dither settings and the dither noise table: 80000 noise values in units
// where 256 is one least significant bit of a 16-bit sample.
#pragma once

#include <atomic>
#include <cstdint>

enum DitherModeValue {
    kDitherNone = 1,
    kDitherRectangular = 2,
    kDitherTriangular = 3,
    kDitherPowr1 = 4,
    kDitherPowr2 = 5,
    kDitherPowr3 = 6,
};
constexpr int32_t kDitherTableSize = 80000;

extern std::atomic<int32_t> DitherMode;

// The table every converter reads a run of entries from.
float* DitherNoiseTable();

// Fills the table with amplitude a = 2^depth / 128 (depth 0..16, fractions
// kept) from the thread's C-library generator: rectangular noise for mode 2,
// triangular noise for mode 3 and for the POW-r modes 4 to 6 (which fall back
// on the table for every channel no POW-r object serves), then removes the
// table's mean; mode 1 and unknown modes clear it.
void BuildDitherNoiseTable(int32_t mode, float depth);
