// Partitioned and overlap-add convolution, FIR filtering, delay-ring reads and
// spectrum rearrangement.
#include "DSP/convolution/Convolution.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DSP/fft/FftServices.h"
#include "DSP/fft/SpectralCurves.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"

namespace {
constexpr int kMemDspWork = 26;
// Written by SetStudioBufferFrames and read by ConvolutionLatency, which reports no delay when
// whole partitions fill this buffer exactly.
std::atomic<int32_t> g_studioBuffer{4000};

// (xr, xi) *= (hr, hi) over bins 0..n, with an optional extra factor.
void MultiplyBins(float* x, const float* h, int32_t n, float factor) {
    // The bound is inclusive: n + 1 complex bins from DC to Nyquist, so both arrays need 2n + 2
    // floats.
    for (int32_t k = 0; k <= n; ++k) {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float hr = h[2 * k], hi = h[2 * k + 1];
        float re = xr * hr - xi * hi, im = xi * hr + xr * hi;
        if (factor != 1.0f) {
            re *= factor;
            im *= factor;
        }
        x[2 * k] = re;
        x[2 * k + 1] = im;
    }
}
}  // namespace

void SetStudioBufferFrames(int32_t frames) { g_studioBuffer = frames; }

// Mode 0 lays out equal partitions of M frames, any other mode growing ones counted in base blocks
// of B. usedCount is set only when the partitions reach N, so a caller starts from a fresh plan
// and takes 0 as not covered, as the kernel builder does.
void PlanPartitions(int32_t mode, int32_t B, int32_t M, int32_t N, ConvolutionPlan* plan) {
    if (!plan || B <= 0 || M <= 0 || N <= 0) return;
    // Entries behind the used ones must read 0, because PartitionDue takes a size of 0 as never
    // due.
    std::memset(plan->sizes, 0, sizeof plan->sizes);
    std::memset(plan->offsets, 0, sizeof plan->offsets);
    plan->baseBlock = B;
    plan->largestBlock = M;
    plan->irLength = N;
    if (mode == 0) {
        plan->partitionCount = std::max(1, N / M);
        plan->blockCount = plan->partitionCount;
        plan->ratio = 1;
        int64_t total = 0;
        for (int32_t i = 0; i < plan->partitionCount && i < 2048; ++i) {
            plan->sizes[i] = 1;
            plan->offsets[i] = i;
            total += M;
            if (total >= N) {
                plan->usedCount = i + 1;
                break;
            }
        }
        return;
    }
    plan->partitionCount = std::max({N / B, N / M, 1});
    plan->blockCount = std::max(1, N / M);
    // Largest partition in base blocks when the lengths are powers of two: B = 64, M = 256, N =
    // 1024 gives 16 / 4 = 4. ConvolvePartitions sizes its accumulation ring from this.
    plan->ratio = plan->partitionCount / plan->blockCount;
    plan->sizes[0] = plan->sizes[1] = 1;
    plan->offsets[0] = 0;
    plan->offsets[1] = 1;
    // The running total stays one base block ahead of the length covered, so the test "greater
    // than N" first holds when the partitions reach N. For B = 64, N = 1024 it stops at 1088, with
    // 1024 covered.
    int64_t total = 2 * static_cast<int64_t>(B);
    for (int32_t h = 1; h <= (N / B) / 2 && h + 1 < 2048; ++h) {
        total += static_cast<int64_t>(plan->sizes[h]) * B;
        if (total > N) {
            plan->usedCount = h + 1;
            break;
        }
        // Sizes double until they reach M / B and then stay there. B = 64, M = 256, N = 1024 gives
        // sizes 1, 1, 2, 4, 4, 4 at offsets 0, 1, 2, 4, 8, 12. The h < 31 test comes first to keep
        // the shifts in range.
        plan->sizes[h + 1] = (h < 31 && (static_cast<int64_t>(B) << h) >= M) || h >= 31 ? M / B : (1 << h);
        plan->offsets[h + 1] = plan->offsets[h] + plan->sizes[h];
    }
}

// The delay is one partition, half the plan length over the partition count, plus the extras. N =
// 8192 with 1024 requested in mode 0 gives g = 8 and f = 512; in another mode with B = 256, g = 32
// and f = 128. Clamping to N comes last, so N wins over a larger B.
int32_t ConvolutionLatency(int32_t flagA, int32_t flagB, int32_t w, int32_t mode, int32_t B, int32_t requested,
                           int32_t N) {
    const int32_t v = w == 2 ? 32 : w == 1 ? 16 : 0;
    if (requested < B) requested = B;
    if (requested > N) requested = N;
    if (requested <= 0 || B <= 0) return 0;
    int32_t g = mode == 0 ? N / requested : std::max(N / B, N / requested);
    if (g < 1) g = 1;
    const int32_t f = (N / 2) / g;
    int32_t extra = (flagA && mode == 0) ? 6096 : 0;
    if (flagB != 1) extra = static_cast<int32_t>(v / 2 + extra);
    // A partition latency of 0 (N below 2) cannot divide the buffer length: report it as it is.
    if (f > 0 && g_studioBuffer.load() % f == 0 && extra == 0) return 0;
    return f + extra;
}

// Transforms one piece of the response and stores it where ConvolvePartitions looks for it. With P
// = 128, q = 1, outPos = 2, blockIndex = 2 and T = S = 256, it reads 128 values from ir[128] and
// writes 257 values from spectra[258]; the next partition, at offset 4, starts at 515.
void PrepareIrSegment(int32_t outPos, int32_t blockIndex, const float* ir, float* spectra, int32_t P, int32_t T,
                      int32_t S, int32_t q, int32_t startFlag, int32_t scaleFlag, const IrDamping* dmp) {
    if (!ir || !spectra || q <= 0 || T <= 0 || S < 0) return;
    // Dividing by 500000 is the same scaling as the 2e-6 factor in OverlapAddStage.
    const float divisor = scaleFlag == 1 ? 500000.0f : 1.0f;
    const int32_t pos = outPos + static_cast<int32_t>((static_cast<int64_t>(P) / q) * blockIndex);
    const int32_t readStart = startFlag ? 0 : static_cast<int32_t>(static_cast<int64_t>(blockIndex) * (P / q) / 2);
    bool damping = false;
    if (dmp && (dmp->lowAmount != 100.0f || dmp->highAmount != 100.0f) && dmp->curve) {
        damping = true;
        if (dmp->mode == 1) {
            // The shelves serve the whole response, so they are designed once, at the first
            // segment. In this mode the spectrum itself stays undamped.
            if (pos == outPos) {
                // Despite its name, lowGain drives a high shelf at 700 Hz, and highGain below a
                // low shelf at 4500 Hz. A setting of 50 gives -(20 - 10) = -10 dB; 100 would give
                // 0 dB, so no filter is designed.
                if (dmp->lowGain != 100.0f && dmp->lowBand)
                    DesignDampingShelf(dmp->lowBand, 700.0f, -(20.0f - 0.2f * dmp->lowGain), kEqHighShelf, dmp->rate);
                if (dmp->highGain != 100.0f && dmp->highBand)
                    DesignDampingShelf(dmp->highBand, 4500.0f, -(20.0f - 0.2f * dmp->highGain), kEqLowShelf,
                                       dmp->rate);
            }
        } else {
            BuildDampingCurve(dmp->lowGain, dmp->highGain, dmp->curve, T / q, dmp->powerMode, dmp->rate, dmp->lowBand,
                              dmp->highBand);
        }
    }
    const int32_t len = T / q;
    const int64_t workLen = (2 * static_cast<int64_t>(T) + 2) / q + 2;
    auto* work = static_cast<float*>(MyGlobalAlloc(workLen * static_cast<int64_t>(sizeof(float)), kMemDspWork));
    if (!work) return;
    const int32_t copy = std::min<int32_t>((S / q) / 2, len);
    for (int32_t i = 0; i < copy; ++i) work[i] = ir[readStart + i];
    RealFft(work, len);
    if (damping && dmp->mode == 0)
        for (int32_t k = 0; k <= (T / 2) / q; ++k) {
            work[2 * k] *= dmp->curve[k];
            work[2 * k + 1] *= dmp->curve[k];
        }
    // Stores len + 1 values, leaving out the imaginary part of the Nyquist bin, which is zero for
    // real input. ConvolvePartitions puts that zero back after copying a partition.
    for (int32_t i = 0; i <= len; ++i) spectra[pos + i] = work[i] / divisor;
    MyGlobalFree(work, workLen * static_cast<int64_t>(sizeof(float)), kMemDspWork);
}

// A partition of size s runs once every s blocks, when its input has gathered: size 4 is due at
// phases 0 and 4 of an 8-block cycle. The zero test also guards the modulo.
int32_t PartitionDue(int32_t phase, const int32_t* sizes, int32_t index) {
    if (!sizes || index < 0 || index >= 2048) return 0;
    const int32_t s = sizes[index];
    return s != 0 && phase % s == 0 ? 1 : 0;
}

// Works in place on 2n + 2 floats. The caller must leave the upper n inputs zero, otherwise the
// tail of the circular convolution wraps onto the start.
void FftConvolveBlock(int32_t n, float* x, const float* h) {
    if (!x || !h || n <= 0) return;
    RealFft(x, 2 * n);
    MultiplyBins(x, h, n, 1.0f);
    CcsFft(x, 2 * n);
}

// Copies the n frames that end `back` blocks before the write position; 0 means the newest block,
// so the input must be in the ring before the call.
void ReadDelayRing(int32_t n, float* dst, int32_t mode, int32_t channel, int32_t back, const DelayRingTable* rings,
                   int32_t index, int32_t combine) {
    if (!dst || !rings || n <= 0 || index < 0 || index >= 32 || !rings->base[index] || rings->capacity <= 0) return;
    const int32_t d = mode == 0 ? 2 : 1;
    const int32_t cap = rings->capacity;
    const int64_t count = (rings->write[index] - rings->base[index]) / d;
    int64_t start = count - static_cast<int64_t>(n) * (back + 1);
    start %= cap;
    // The remainder keeps its sign in C++, so a start before the base is moved up by one lap:
    // write frame 64, n = 64, back = 1 and capacity 640 give -64, then 576.
    if (start < 0) start += cap;
    if (start < 0) start = 0;
    if (mode == 0) {
        const float* b = rings->base[index];
        for (int32_t i = 0; i < n; ++i) {
            const int64_t f = (start + i) % cap;
            const float l = b[2 * f], r = b[2 * f + 1];
            dst[i] = combine ? (l + r) * 0.5f : (channel == 2 ? r : l);
        }
        return;
    }
    int32_t k = 1;
    if (combine) {
        k = 0;
        while (k < 12 && rings->base[k]) ++k;
        if (k == 0) return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int64_t f = (start + i) % cap;
        if (!combine) {
            dst[i] = rings->base[index][f];
        } else {
            float s = 0.0f;
            for (int32_t r = 0; r < k; ++r) s += rings->base[r][f];
            dst[i] = s / static_cast<float>(k);
        }
    }
}

// Each due partition adds its full result, tail included, to a ring of 2Q blocks; the call then
// emits and clears the current block. The block counter advances on every call, so each stream
// needs its own plan and accumulation ring.
void ConvolvePartitions(int32_t n, float* const spectra[2], float* output, float* work1, float* work2,
                        const DelayRingTable* rings, float* ring, int32_t channelMode, int32_t outChannel,
                        ConvolutionPlan* plan) {
    if (!plan || !spectra || !spectra[0] || !output || !work1 || !work2 || !ring || n <= 0) return;
    const int32_t P = plan->partitionCount, U = plan->usedCount, Q = std::max(1, plan->ratio);
    const int32_t skip = U < P ? P - U - 1 : 0;
    const int32_t phase = plan->blockCounter % (2 * Q);
    const int64_t ringLen = 2 * static_cast<int64_t>(Q) * n;
    const bool average = plan->averageFlags[0] || plan->averageFlags[1] || plan->averageFlags[2];
    // When U is below P the loop also visits index U, whose size PlanPartitions left at 0, so
    // PartitionDue skips it.
    for (int32_t i = 0; i < P - skip && i <= U && i < 2048; ++i) {
        if (!EngineContinueFlag.load()) return;
        if (!PartitionDue(phase, plan->sizes, i)) continue;
        const int32_t size = plan->sizes[i];
        const int64_t len = 2 * static_cast<int64_t>(n) * size;
        std::memset(work1, 0, sizeof(float) * static_cast<size_t>(len + 2));
        // Gathers the input oldest block first: size 4 at offset 4 reads 4, 3, 2 and 1 blocks
        // back. The second half of work1 stays zero to make room for the convolution tail.
        for (int32_t j = 0; j < size && plan->offsets[i] - j >= 0; ++j)
            ReadDelayRing(n, work1 + static_cast<int64_t>(j) * n, channelMode, outChannel, plan->offsets[i] - j, rings,
                          channelMode == 1 ? std::max(0, outChannel - 1) : 0, plan->combine);
        // Every earlier partition takes 2n x size + 1 values, hence the extra i; this must match
        // the position PrepareIrSegment writes to.
        const int64_t at = static_cast<int64_t>(plan->offsets[i]) * 2 * n + i;
        std::memcpy(work2, spectra[0] + at, sizeof(float) * static_cast<size_t>(len + 1));
        work2[len + 1] = 0.0f;
        if (average && spectra[1])
            for (int64_t v = 0; v <= len; ++v) work2[v] = (work2[v] + spectra[1][at + v]) * 0.5f;
        FftConvolveBlock(n * size, work1, work2);
        int64_t r = static_cast<int64_t>(phase) * n;
        // The result is twice the partition's length, so it reaches into later blocks and wraps at
        // the ring's end. The largest partition fills the ring exactly once.
        for (int64_t v = 0; v < len; ++v) {
            ring[r] += work1[v];
            if (++r == ringLen) r = 0;
        }
    }
    float* out = ring + static_cast<int64_t>(phase) * n;
    if (channelMode == 0) {
        const int32_t side = outChannel == 2 ? 1 : 0;
        for (int32_t v = 0; v < n; ++v) output[2 * v + side] = out[v];
    } else {
        std::memcpy(output, out, sizeof(float) * static_cast<size_t>(n));
    }
    // This slot comes round again after 2Q blocks and has to be empty by then, or old output would
    // be added to new.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
    plan->blockCounter++;
}

// Expects n input values in x followed by n zeros, and spectra and x of 2n + 2 floats. The first
// half of the result plus the saved overlap goes out; the second half becomes the next overlap.
void OverlapAddStage(int32_t n, float* io, const float* h, float* overlap, float* x, int32_t channel, int32_t scaled,
                     int32_t route) {
    if (!io || !h || !overlap || !x || n <= 0) return;
    RealFft(x, 2 * n);
    MultiplyBins(x, h, n, scaled ? 2e-6f : 1.0f);
    CcsFft(x, 2 * n);
    for (int32_t i = 0; i < n; ++i) {
        overlap[i] += x[i];
        if (route == 1)
            io[i] = overlap[i];
        else
            io[2 * i + (channel == 1 ? 1 : 0)] = overlap[i];
    }
    for (int32_t i = 0; i < n; ++i) {
        overlap[i] = x[n + i];
        // Callers refill only the first n values of x, so the zero padding is restored here for
        // the next stage or block.
        x[n + i] = 0.0f;
    }
}

void OverlapAddStereo(int32_t first, int32_t refresh, int32_t n, int32_t m, const float* ir1, const float* ir2,
                      float* block, float* spec1, float* spec2, float* ov1, float* ov2, float* work, int32_t route,
                      int32_t spectraFlag, int32_t shared) {
    if (!block || !spec1 || !ov1 || !work || n <= 0) return;
    const size_t specBytes = sizeof(float) * (2 * static_cast<size_t>(n) + 2);
    // Keeps the copy of the response within the 2n values that are transformed.
    m = std::clamp(m, 0, 2 * n);
    auto makeSpectrum = [&](float* spec, const float* ir) {
        if (!spec || !ir) return;
        std::memset(spec, 0, specBytes);
        std::memcpy(spec, ir, sizeof(float) * static_cast<size_t>(m));
        RealFft(spec, 2 * n);
    };
    if (first) {
        if (!spectraFlag) {
            std::memset(spec1, 0, specBytes);
            if (!shared && spec2) std::memset(spec2, 0, specBytes);
        }
        // OverlapAddStage relies on the upper half of work being zero, and later calls write only
        // the lower half.
        std::memset(work, 0, specBytes);
        std::memset(ov1, 0, sizeof(float) * (static_cast<size_t>(n) + 2));
        if (ov2) std::memset(ov2, 0, sizeof(float) * (static_cast<size_t>(n) + 2));
        if (!spectraFlag) {
            makeSpectrum(spec1, ir1);
            if (!shared) makeSpectrum(spec2, ir2);
        }
    } else if (!spectraFlag) {
        if (refresh) makeSpectrum(spec1, ir1);
        if (!shared && route == 0) makeSpectrum(spec2, ir2);
    }
    // With spectraFlag set, ir1 and ir2 already hold spectra: they are used directly and scaled by
    // 2e-6 in the stage.
    const float* s1 = spectraFlag ? ir1 : spec1;
    const float* s2 = shared ? s1 : (spectraFlag ? ir2 : spec2);
    const int32_t scaled = spectraFlag ? 1 : 0;
    if (route == 0) {
        if (!s2 || !ov2) return;
        // The odd (right) side pairs with the first response, the even side with the second. The
        // stage writes back only its own side, so the even samples are still unprocessed input
        // when they are read next.
        for (int32_t i = 0; i < n; ++i) work[i] = block[2 * i + 1];
        OverlapAddStage(n, block, s1, ov1, work, 1, scaled, 0);
        for (int32_t i = 0; i < n; ++i) work[i] = block[2 * i];
        OverlapAddStage(n, block, s2, ov2, work, 0, scaled, 0);
    } else {
        std::memcpy(work, block, sizeof(float) * static_cast<size_t>(n));
        OverlapAddStage(n, block, s1, ov1, work, 0, scaled, 1);
    }
}

void FirFilterBlock(FirFilterState* s) {
    if (!s || !s->taps || !s->left || !s->input || !s->output || s->n <= 0) return;
    const int32_t n = s->n;
    if (s->mode == 1) {
        plat::dsp::FirFilter(s->taps, s->left, s->input, s->output, n);
        if (s->gain != 1.0f) plat::dsp::VectorScale(s->output, n, s->gain);
        return;
    }
    if (!s->right || !s->deinterleave || !s->temp) return;
    // Both sides share the taps but keep separate delay lines, so their histories do not mix.
    for (int side = 0; side < 2; ++side) {
        for (int32_t i = 0; i < n; ++i) s->deinterleave[i] = s->input[2 * i + side];
        plat::dsp::FirFilter(s->taps, side ? s->right : s->left, s->deinterleave, s->temp, n);
        for (int32_t i = 0; i < n; ++i) s->output[2 * i + side] = s->temp[i];
    }
    if (s->gain != 1.0f) plat::dsp::VectorScale(s->output, 2 * n, s->gain * s->gain);
}

void FilterBlock(int32_t method, OverlapAddArgs* a, FirFilterState* fir) {
    if (method == 1) {
        if (a)
            OverlapAddStereo(a->first, a->refresh, a->n, a->m, a->ir1, a->ir2, a->block, a->spec1, a->spec2,
                             a->overlap1, a->overlap2, a->work, a->route, a->spectraFlag, a->shared);
    } else if (fir) {
        // Overwrites the caller's gain, so a gain set in the state has no effect through this
        // route.
        fir->gain = 1.0f;
        FirFilterBlock(fir);
    }
}

void DecimateSpectrum(float* src, float* dst, int32_t n, int32_t mode) {
    if (!src || n <= 0) return;
    float* d = dst ? dst : src;
    if (mode == 0) {
        // Keeps every second bin; with n = 8, bins 0, 2, 4, 6 move to 0 to 3. Going upward makes
        // the in-place case work, since the write index never passes the read index.
        for (int32_t k = 0; k < n / 2; ++k) {
            d[2 * k] = src[4 * k];
            d[2 * k + 1] = src[4 * k + 1];
        }
        for (int32_t i = n + 1; i < 2 * n; ++i) d[i] = 0.0f;
    } else {
        for (int32_t i = 0; i < n / 2; ++i) d[i] = src[2 * i];
        for (int32_t i = n; i < 2 * n; ++i) d[i] = 0.0f;
    }
}

void SpreadSpectrum(float* x, int32_t n, int32_t mode) {
    if (!x || n <= 0) return;
    const int32_t m = n / 2;
    // Runs downward because it expands in place: entry j moves to 2j + 1, doubled, with a zero at
    // 2j. Going upward would overwrite entries not yet read. With n = 8 in mode 1, x[3] goes to
    // x[7] first.
    for (int32_t j = m - 1; j >= 0; --j) {
        if (mode == 0) {
            const float re = x[2 * j], im = x[2 * j + 1];
            x[2 * (2 * j + 1)] = 2.0f * re;
            x[2 * (2 * j + 1) + 1] = 2.0f * im;
            x[2 * (2 * j)] = 0.0f;
            x[2 * (2 * j) + 1] = 0.0f;
        } else {
            // The copy is needed at j = 0, where the zero is written over the source itself.
            const float v = x[j];
            x[2 * j] = 0.0f;
            x[2 * j + 1] = 2.0f * v;
        }
    }
}
