// Offline spectral jobs: the block method with trapezoid cross-fades.
#include "DSP/fft/SpectralJobs.h"

#include <algorithm>
#include <new>
#include <vector>

// Splits a range into overlapping n-point blocks, runs a kernel on each and joins them with linear
// cross-fades; separate helpers check and choose analysis ranges and resample spectra. The plan
// fixes spacing and block count, and the run relies on its rule hop + ramp = n: the falling edge
// of one block and the rising edge of the next then cover the same values and sum to 1. A rejected
// plan leaves the output untouched, and no state is kept between calls.
bool PlanSpectralBlocks(int32_t cls, int32_t n, int64_t rangeStart, int64_t rangeLength, bool early,
                        SpectralBlockPlan* plan) {
    if (!plan || n < 16 || (n & (n - 1)) != 0 || rangeLength < 0) return false;
    SpectralBlockPlan p;
    p.n = n;
    p.start = rangeStart;
    p.length = rangeLength;
    // The block count is the covered length over n times a class factor, rounded down. For class
    // 2, n = 1024 and 4096 values this gives 8 blocks 512 apart; with early set the start moves
    // back 1024, the length grows to 6144 and the count to 12.
    switch (cls) {
        case 0:
            p.hop = n / 8 * 7, p.ramp = n / 8;
            if (early) p.start -= static_cast<int64_t>(n * 0.875), p.length += n + n / 2;
            p.blocks = static_cast<int64_t>(1.25 * static_cast<double>(p.length) / n);
            break;
        case 1:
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

// Because a block writes only up to the start of the next one, later blocks still read unprocessed
// input even when read and write address the same channel. The result counts lead-in blocks too,
// and is 0 when the buffers cannot be allocated.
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
            // Positions outside the channel stay zero from the fill above, so blocks may start
            // before the first value or run past the last.
            if (at >= 0 && at < total) block[j] = read(at);
        }
        if (kernel) kernel(block.data(), n);
        for (int32_t j = 0; j < ramp; ++j) block[j] *= static_cast<float>(j) / ramp;
        for (int32_t j = n - ramp; j < n; ++j) block[j] *= static_cast<float>(n - j) / ramp;
        // The tail holds the falling edge of the previous block in its first ramp values and zeros
        // after them, so the flat part of this block passes through unchanged.
        for (int32_t j = 0; j < hop; ++j) out[j] = tail[j] + block[j];
        std::fill(tail.begin(), tail.end(), 0.0f);
        std::copy(block.begin() + hop, block.begin() + n, tail.begin());
        if (s < rangeStart || s > rangeEnd) continue;  // lead-in blocks only fill the tail
        for (int32_t j = 0; j < hop && s + j < rangeEnd; ++j)
            if (s + j < total) write(s + j, out[j]);
    }
    return k;
}

bool SpectralAnalysisLengthCheck(int32_t n, int32_t cls, int64_t testLength, const char** message) {
    if (message) *message = nullptr;
    if (cls < 0 || cls > 2 || n < 2048) return true;
    const char* lower =
        "Sample or Range not long enough! Please choose lower resolution or increase the lenght! ";
    const char* said = nullptr;
    // The product is taken in 64 bits. At n = 4096 the limit is 3072 values: 3072 pass and 3071
    // fail.
    if (testLength < 3 * static_cast<int64_t>(n) / 4)
        said = n == 2048 ? "Sample or Range not long enough! Please increase the lenght! " : lower;
    else if (cls == 2 && testLength < n / 2)
        said = n == 2048 ? "Sample or Range not long enough!  Please increase the lenght! " : lower;
    if (message) *message = said;
    return said == nullptr;
}

void ConvertSpectrumResolution(int32_t resolution, int32_t graphResolution, const float* source1,
                               const float* source2, float* destination1, float* destination2) {
    if (resolution <= 0 || graphResolution <= 0 || resolution == graphResolution) return;
    if (!source1 || !source2 || !destination1 || !destination2) return;
    const double ratio = static_cast<double>(resolution) / graphResolution;
    if (ratio > 1.0) {
        const int32_t repeat = static_cast<int32_t>(ratio);
        // Going from 2048 to 8192 repeats each source value four times, so outputs 0 to 3 all take
        // source 0. The destinations must not be the sources here, as writing index 1 would
        // destroy a value that is read later.
        for (int32_t i = 0, from = 0; i < resolution / 2; ++i) {
            destination1[i] = source1[from];
            destination2[i] = source2[from];
            if ((i + 1) % repeat == 0) ++from;
        }
        return;
    }
    const int32_t group = static_cast<int32_t>(1.0 / ratio);
    if (group < 1) return;
    int32_t to = 0;
    // Going from 8192 to 2048 averages four neighbours into one value. A last group that would be
    // incomplete is dropped.
    for (int32_t i = 0; i + group <= graphResolution / 2; i += group, ++to) {
        double a = 0.0, b = 0.0;
        for (int32_t j = 0; j < group; ++j) a += source1[i + j], b += source2[i + j];
        destination1[to] = static_cast<float>(a / group);
        destination2[to] = static_cast<float>(b / group);
    }
}

// With rate 44100, 2 seconds and 100000 values the limit is 88200: mode 1 takes 88200 values from
// the start, mode 2 the first 50000 and mode 3 the last 50000. Mode 3 with 0 seconds gives an
// empty range at the end.
bool FilterEditorAnalysisRange(int32_t mode, int64_t start, int64_t length, int32_t rate, float seconds,
                               int64_t* outStart, int64_t* outLength) {
    const int64_t limit = static_cast<int64_t>(static_cast<double>(rate) * seconds);
    int64_t b = 0;
    switch (mode) {
        case 1: b = seconds == 0.0f ? length : std::min(length, limit); break;
        case 2: b = seconds == 0.0f ? length : std::min(length / 2, limit); break;
        case 3: b = seconds == 0.0f ? 0 : std::min(length / 2, limit); break;
        default: return false;
    }
    if (outStart) *outStart = mode == 3 ? start + length - b : start;
    if (outLength) *outLength = b;
    return true;
}
