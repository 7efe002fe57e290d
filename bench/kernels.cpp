// FastMemMove and FastMemZero against the C library's memmove and memset, and
// the 16-bit saturating mix (AddSaturate16, which also counts the clamps per
// channel) against a plain saturating loop (the "fast_per_libc" counter is the
// ratio of the median times of single calls, below 1 when ours is faster), and
// the cost of taking and releasing an engine lock with and without a second
// thread hammering the same lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/kernels/MixKernels.h"
#include "engine/base/Kernels.h"
#include "engine/base/Locks.h"

namespace {
using Clock = std::chrono::steady_clock;

// Times `ours` and `libc` in pairs on the same buffers, each pair in the other
// order than the one before (neither side always runs on what the other left in
// the caches); the benchmark's own time is that of `ours` (per timed batch). The ratio is that of
// the medians of the single calls, which a preemption on this shared machine
// does not move as it moves a sum. Small blocks are timed 16 calls at a time,
// well above the clock's resolution.
template <typename Ours, typename Libc>
void Compare(benchmark::State& state, size_t bytes, Ours ours, Libc libc) {
    const int calls = bytes < (64 << 10) ? 16 : 1;
    std::vector<double> oursTimes, libcTimes;
    oursTimes.reserve(static_cast<size_t>(state.max_iterations));
    libcTimes.reserve(static_cast<size_t>(state.max_iterations));
    auto timed = [calls](auto& call) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i) call();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - t0).count() / calls;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        double a, b;
        if (oursFirst) {
            a = timed(ours);
            b = timed(libc);
        } else {
            b = timed(libc);
            a = timed(ours);
        }
        oursFirst = !oursFirst;
        oursTimes.push_back(a);
        libcTimes.push_back(b);
        state.SetIterationTime(a * calls);
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double oursMedian = median(oursTimes), libcMedian = median(libcTimes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * calls * state.iterations());
    state.counters["libc_us"] = libcMedian * 1e6;
    state.counters["ours_us"] = oursMedian * 1e6;
    state.counters["fast_per_libc"] = libcMedian > 0 ? oursMedian / libcMedian : 0.0;
}

void BM_FastMemMove(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(bytes + 64, 0x5A), target(bytes + 64, 0);
    // The target 16-byte aligned, the source not: the usual case of sample buffers.
    uint8_t* t = target.data();
    const uint8_t* s = source.data() + 3;
    Compare(
        state, bytes, [&] { FastMemMove(t, s, bytes); }, [&] { std::memmove(t, s, bytes); });
}

void BM_FastMemZero(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> target(bytes + 64, 1);
    uint8_t* t = target.data() + 1;
    Compare(
        state, bytes, [&] { FastMemZero(t, bytes); }, [&] { std::memset(t, 0, bytes); });
}

// A plain saturating add, as one would write it without counting clamps.
__attribute__((noinline)) void PlainSaturate16(int16_t* t, const int16_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = int32_t{t[i]} + s[i];
        t[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

void BM_AddSaturate16(benchmark::State& state) {
    const int32_t values = static_cast<int32_t>(state.range(0));
    std::vector<int16_t> source(static_cast<size_t>(values)), target(static_cast<size_t>(values));
    for (int32_t i = 0; i < values; ++i) source[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    Compare(
        state, static_cast<size_t>(values) * 2, [&] { AddSaturate16(target.data(), source.data(), values); },
        [&] { PlainSaturate16(target.data(), source.data(), values); });
}

double g_uncontendedNs = 0;

void BM_ListAccessUncontended(benchmark::State& state) {
    for (auto _ : state) {
        ListAccess lock;
        benchmark::DoNotOptimize(lock.held);
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < 100000; ++i) {
        ListAccess lock;
        benchmark::DoNotOptimize(lock.held);
    }
    g_uncontendedNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 100000;
}

void BM_ListAccessContended(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread hammer([&] {
        running = true;
        while (!stop.load(std::memory_order_relaxed)) {
            ListAccess lock;
            benchmark::DoNotOptimize(lock.held);
        }
    });
    while (!running) std::this_thread::yield();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        ListAccess lock;
        benchmark::DoNotOptimize(lock.held);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    stop = true;
    hammer.join();
    if (g_uncontendedNs > 0) state.counters["per_uncontended"] = ns / g_uncontendedNs;
}
}  // namespace

BENCHMARK(BM_FastMemMove)->Arg(4 << 10)->Arg(256 << 10)->Arg(64 << 20)->MinTime(0.1)->UseManualTime();
BENCHMARK(BM_FastMemZero)->Arg(4 << 10)->Arg(256 << 10)->Arg(64 << 20)->MinTime(0.1)->UseManualTime();
BENCHMARK(BM_AddSaturate16)->Arg(4096)->Arg(128 << 10)->MinTime(0.1)->UseManualTime();
BENCHMARK(BM_ListAccessUncontended);
BENCHMARK(BM_ListAccessContended)->UseRealTime();
