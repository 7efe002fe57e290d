// The C library's random generator as the programs we replace saw it: values
// 0..32767 from the sequence seed = seed * 214013 + 2531011, (seed >> 16) & 0x7fff.
#pragma once

#include <cstdint>

namespace plat::dsp {

// One generator with its own seed (1 unless seeded).
class CRandom {
public:
    explicit CRandom(uint32_t seed = 1) : seed_(seed) {}
    void Seed(uint32_t seed) { seed_ = seed; }
    int Next() {
        seed_ = seed_ * 214013u + 2531011u;
        return static_cast<int>((seed_ >> 16) & 0x7fffu);
    }

private:
    uint32_t seed_;
};

// The per-thread generator (the C library keeps one seed per thread).
int CRand();
void CSrand(uint32_t seed);

}  // namespace plat::dsp
