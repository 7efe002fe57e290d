// Offline spectral jobs: the block method with trapezoid cross-fades.
#include "DSP/SpectralJobs.h"

#include <algorithm>
#include <new>
#include <vector>

// Splits a range into overlapping blocks, runs a kernel on each and joins the results with linear
// cross-fades. The plan sets block length, hop and ramp by class, and hop + ramp is n in each
// class, so a block overlaps just its neighbour. The run reads a block, calls the kernel, fades
// both ends, adds the tail kept from the block before and writes one hop of values. It returns the
// number of blocks done, which is smaller when keepGoing stops it.
bool PlanSpectralBlocks(int32_t cls, int32_t n, int64_t rangeStart, int64_t rangeLength, bool early,
                        SpectralBlockPlan* plan) {
    if (!plan || n < 16 || (n & (n - 1)) != 0 || rangeLength < 0) return false;
    SpectralBlockPlan p;
    p.n = n;
    p.start = rangeStart;
    p.length = rangeLength;
    switch (cls) {
        case 0:
            p.hop = n / 8 * 7, p.ramp = n / 8;
            if (early) p.start -= static_cast<int64_t>(n * 0.875), p.length += n + n / 2;
            p.blocks = static_cast<int64_t>(1.25 * static_cast<double>(p.length) / n);
            break;
        case 1:
            // With n = 2048 the hop is 1536 and the ramp 512. A range of 10240 with `early` grows
            // to 13312 and gives 1.5 x 13312 / 2048 = 9.75, cut to 9 blocks.
            p.hop = 3 * n / 4, p.ramp = n / 4;
            if (early) p.start -= static_cast<int64_t>(n * 0.75), p.length += n + n / 2;
            p.blocks = static_cast<int64_t>(1.5 * static_cast<double>(p.length) / n);
            break;
        case 2:
            p.hop = n / 2, p.ramp = n / 2;
            if (early) p.start -= n, p.length += 2 * n;
            p.blocks = static_cast<int64_t>(2.0 * static_cast<double>(p.length) / n);
            break;
        default: return false;
    }
    *plan = p;
    return true;
}

int64_t RunSpectralBlocks(const SpectralBlockPlan& plan, int64_t rangeStart, int64_t rangeLength, int64_t total,
                          const BlockReader& read, const BlockWriter& write, const BlockKernel& kernel,
                          const BlockContinue& keepGoing) {
    const int32_t n = plan.n, hop = plan.hop, ramp = plan.ramp;
    if (n <= 0 || hop <= 0 || ramp <= 0 || total <= 0) return 0;
    std::vector<float> block, tail, out;
    try {
        block.assign(n + 2, 0.0f);
        tail.assign(n, 0.0f);
        out.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int64_t rangeEnd = rangeStart + rangeLength;  // one past the last value written
    int64_t k = 0;
    for (; k < plan.blocks; ++k) {
        if (keepGoing && !keepGoing(k)) break;
        const int64_t s = plan.start + k * hop;
        std::fill(block.begin(), block.end(), 0.0f);
        for (int32_t j = 0; j < n; ++j) {
            const int64_t at = s + j;
            if (at >= 0 && at < total) block[j] = read(at);
        }
        if (kernel) kernel(block.data(), n);
        for (int32_t j = 0; j < ramp; ++j) block[j] *= static_cast<float>(j) / ramp;
        // Where two blocks overlap the factors add up to 1: with ramp 512, the 128th value has
        // 0.25 from the new block and 0.75 from the old.
        for (int32_t j = n - ramp; j < n; ++j) block[j] *= static_cast<float>(n - j) / ramp;
        for (int32_t j = 0; j < hop; ++j) out[j] = tail[j] + block[j];
        std::fill(tail.begin(), tail.end(), 0.0f);
        std::copy(block.begin() + hop, block.begin() + n, tail.begin());
        if (s < rangeStart || s > rangeEnd) continue;  // lead-in blocks only fill the tail
        for (int32_t j = 0; j < hop && s + j < rangeEnd; ++j)
            if (s + j < total) write(s + j, out[j]);
    }
    return k;
}
