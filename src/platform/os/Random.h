// The C library's random generator as the original relies on it: range 0..32767
// and the same sequence for the same seed (x = x * 214013 + 2531011; (x >> 16) & 0x7FFF).
#pragma once

#include <cstdint>

namespace plat::os {

class CRandom {
public:
    explicit CRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

constexpr int kRandMax = 32767;

// The generator of srand/rand; each thread has its own seed, starting at 1.
void SeedRandom(uint32_t seed);
int Rand();

}  // namespace plat::os
