// Waiting for another thread's word to change: a spin of a few microseconds (the
// change often comes that soon, and a parked thread costs a wake-up), then parked in
// the kernel until the writer notifies the word.
#pragma once

#include <emmintrin.h>

#include <atomic>

namespace plat::os {

// Pauses of the spin: a pause takes between a few and some 140 cycles, so the spin
// lasts well under a few microseconds.
constexpr int kSpinPauses = 64;

// Waits until `done(value)` holds and returns the value that made it hold. Whoever
// changes `value` in a way that can make `done` hold calls notify_all on it.
template <typename T, typename Done>
T SpinThenPark(const std::atomic<T>& value, Done done) {
    T now = value.load(std::memory_order_acquire);
    for (int i = 0; i < kSpinPauses && !done(now); ++i) {
        _mm_pause();
        now = value.load(std::memory_order_acquire);
    }
    while (!done(now)) {
        value.wait(now, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

}  // namespace plat::os
