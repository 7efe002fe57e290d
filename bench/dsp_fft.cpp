// RealFft and CcsFft beside FFTW called directly with the same plan kind
// (in place, single precision); the two times should be about equal.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "DSP/fft/FftServices.h"

// Both benchmarks run a forward and an inverse transform in place on a sine, with the set-up
// outside the timed loop, over the same seven lengths. One item is one sample through the whole
// round trip, not through a single transform.
static void BM_RealFft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PrepareFftLength(n);
    std::vector<float> x(n + 2);
    for (int i = 0; i < n; ++i) x[i] = std::sin(i * 0.01f);
    for (auto _ : state) {
        RealFft(x.data(), n);
        benchmark::DoNotOptimize(x.data());
        CcsFft(x.data(), n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RealFft)->RangeMultiplier(2)->Range(256, 16384);

static void BM_FftwDirect(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // In place, n real values become n / 2 + 1 complex bins, which take n + 2 floats.
    float* x = fftwf_alloc_real(n + 2);
    auto* c = reinterpret_cast<fftwf_complex*>(x);
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, x, c, FFTW_ESTIMATE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, c, x, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) x[i] = std::sin(i * 0.01f);
    // FFTW leaves a round trip n times too large. Unscaled, n = 256 would overflow float after
    // about 16 passes.
    const float scale = 1.0f / n;
    for (auto _ : state) {
        fftwf_execute(fwd);
        benchmark::DoNotOptimize(x);
        fftwf_execute(inv);
        for (int i = 0; i < n; ++i) x[i] *= scale;
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(x);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FftwDirect)->RangeMultiplier(2)->Range(256, 16384);
