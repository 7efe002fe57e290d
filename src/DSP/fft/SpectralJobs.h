// Offline spectral jobs with the block method of the low precisions: N-point
// blocks through a spectral kernel, joined with trapezoid cross-fades.
#pragma once

#include <cstdint>
#include <functional>

struct SpectralBlockPlan {
    int32_t n = 0;
    int32_t hop = 0;
    int32_t ramp = 0;
    int64_t start = 0;   // first block start (may lie before the sample)
    int64_t length = 0;  // values covered
    int64_t blocks = 0;
};

// The plan of precision class 0, 1 or 2 over a range; `early` (a pending
// re-initialisation) starts the blocks early so the range begins after a full
// cross-fade. False for another class or a bad size.
bool PlanSpectralBlocks(int32_t cls, int32_t n, int64_t rangeStart, int64_t rangeLength, bool early,
                        SpectralBlockPlan* plan);

using BlockReader = std::function<float(int64_t index)>;
using BlockWriter = std::function<void(int64_t index, float value)>;
using BlockKernel = std::function<void(float* block, int32_t n)>;
// False stops the job (the user aborted); what was written stays written.
using BlockContinue = std::function<bool(int64_t block)>;

// Runs the plan over a channel of `total` values: reads through `read` (never at or
// past `total`), runs `kernel` on each block (null: unchanged), writes the
// range [rangeStart, rangeStart + rangeLength) through `write`. Returns the blocks
// done.
int64_t RunSpectralBlocks(const SpectralBlockPlan& plan, int64_t rangeStart, int64_t rangeLength, int64_t total,
                          const BlockReader& read, const BlockWriter& write, const BlockKernel& kernel,
                          const BlockContinue& keepGoing = nullptr);

// The length check of an analysis job of precision class 0 .. 2 (higher classes
// are not checked): false when the range is too short, with the message to show
// in `message`. Sizes below 2048 are not checked.
bool SpectralAnalysisLengthCheck(int32_t n, int32_t cls, int64_t testLength, const char** message);

// Converts the editor's two spectra from `graphResolution` to `resolution`
// (both FFT sizes): a finer resolution repeats each value, a coarser one averages
// groups of values; equal resolutions change nothing.
void ConvertSpectrumResolution(int32_t resolution, int32_t graphResolution, const float* source1,
                               const float* source2, float* destination1, float* destination2);

// The range the FFT-filter editor analyses by its "Mode" (1 .. 3): at most
// `seconds` at `rate` (0: no limit for modes 1 and 2), at most half the range
// for modes 2 and 3; mode 3 takes the last frames of the range. False for other modes.
bool FilterEditorAnalysisRange(int32_t mode, int64_t start, int64_t length, int32_t rate, float seconds,
                               int64_t* outStart, int64_t* outLength);
