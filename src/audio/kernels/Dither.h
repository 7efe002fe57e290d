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

// Fills the table for the rectangular and triangular modes with amplitude
// a = 2^bits / 128 (bits 0..16) from the thread's C-library generator, then
// removes the table's mean; other modes clear it.
void BuildDitherNoiseTable(int32_t mode, int32_t bits);
