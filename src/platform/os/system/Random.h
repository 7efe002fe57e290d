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
    uint32_t State() const { return state_; }
    // Moves on as `count` calls of Next() would, in a few steps.
    void Skip(uint64_t count) {
        uint32_t mul = 214013u, add = 2531011u;  // one step: x -> x * mul + add
        uint32_t accMul = 1, accAdd = 0;
        for (; count; count >>= 1) {
            if (count & 1) {
                accMul *= mul;
                accAdd = accAdd * mul + add;
            }
            add = add * mul + add;
            mul *= mul;
        }
        state_ = state_ * accMul + accAdd;
    }

private:
    uint32_t state_;
};

constexpr int kRandMax = 32767;

// The generator of srand/rand; each thread has its own seed, starting at 1.
void SeedRandom(uint32_t seed);
int Rand();
// The generator itself, for a caller that draws a known run of numbers later.
CRandom& RandomGenerator();

}  // namespace plat::os
