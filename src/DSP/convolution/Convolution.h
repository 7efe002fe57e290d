// Block convolution for the room simulator and FIR filtering for the
// multiband kernels: partition planning, impulse-response segment spectra,
// partitioned FFT convolution with input delay rings and an accumulation ring,
// overlap-add filtering, direct FIR filtering and the spectrum rearrangers.
#pragma once

#include <cstdint>

#include "platform/dsp/Filters.h"

#include "audio/kernels/EqFilters.h"

// The partition plan and spectra of a convolution (the fields the routines read).
struct ConvolutionPlan {
    int32_t baseBlock = 0;     // B
    int32_t largestBlock = 0;  // M
    int32_t irLength = 0;      // N
    int32_t partitionCount = 0;  // P
    int32_t blockCount = 0;
    int32_t ratio = 0;           // Q: blocks per accumulation half-ring
    int32_t usedCount = 0;       // U
    int32_t sizes[2048] = {};    // partition length in base blocks
    int32_t offsets[2048] = {};  // partition start in base blocks
    int32_t blockCounter = 0;
    int32_t averageFlags[3] = {};
    int32_t combine = 0;
    float* spectra[2] = {};      // per channel, partition i at offsets[i] x 2n + i, 2n x size + 1 values
};

// Input delay rings: per ring a base, a write position and the capacity in frames.
struct DelayRingTable {
    float* base[32] = {};
    float* write[32] = {};
    int32_t capacity = 0;  // frames
};

void PlanPartitions(int32_t mode, int32_t B, int32_t M, int32_t N, ConvolutionPlan* plan);
int32_t ConvolutionLatency(int32_t flagA, int32_t flagB, int32_t w, int32_t mode, int32_t B, int32_t requested,
                           int32_t N);
// The StudioBuffer setting (frames per device buffer) the latency is checked against.
void SetStudioBufferFrames(int32_t frames);

// The damping of an impulse-response segment.
struct IrDamping {
    float highAmount = 100.0f;  // convrt_highfreqdump
    float lowAmount = 100.0f;   // convrt_lowfreqdump
    float* curve = nullptr;     // damping curve of n/2 + 1 values, or none
    float lowGain = 100.0f, highGain = 100.0f;
    int32_t powerMode = 0;
    int32_t rate = 44100;
    EqFilter* lowBand = nullptr;
    EqFilter* highBand = nullptr;
    int32_t mode = 0;  // convrt_flaglatency: 1 design filters instead of a curve
};
void PrepareIrSegment(int32_t outPos, int32_t blockIndex, const float* ir, float* spectra, int32_t stride,
                      int32_t T, int32_t S, int32_t q, int32_t startFlag, int32_t scaleFlag, const IrDamping* damping);

int32_t PartitionDue(int32_t phase, const int32_t* sizes, int32_t index);
// One block of n values of partitioned convolution of channel `outChannel`
// (1 or 2). channelMode 0: the input ring and the output are interleaved
// stereo; 1: plain, the channel's own ring (index outChannel - 1). work1 and
// work2 need 2 n x largest size + 2 floats each; ring holds 2 Q n values.
void ConvolvePartitions(int32_t n, float* const spectra[2], float* output, float* work1, float* work2,
                        const DelayRingTable* rings, float* ring, int32_t channelMode, int32_t outChannel,
                        ConvolutionPlan* plan);

void FftConvolveBlock(int32_t n, float* x, const float* h);
void OverlapAddStage(int32_t n, float* io, const float* h, float* overlap, float* x, int32_t channel, int32_t scaled,
                     int32_t route);
void OverlapAddStereo(int32_t first, int32_t refresh, int32_t n, int32_t m, const float* ir1, const float* ir2,
                      float* block, float* spec1, float* spec2, float* overlap1, float* overlap2, float* work,
                      int32_t route, int32_t spectraFlag, int32_t shared);

// Direct FIR filtering state.
struct FirFilterState {
    plat::dsp::FirTaps* taps = nullptr;
    plat::dsp::FirDelay* left = nullptr;
    plat::dsp::FirDelay* right = nullptr;
    const float* input = nullptr;
    float* output = nullptr;
    float* deinterleave = nullptr;
    float* temp = nullptr;
    int32_t n = 0;
    int32_t mode = 0;  // 0 interleaved stereo, 1 plain
    float gain = 1.0f;
};
void FirFilterBlock(FirFilterState* state);

struct OverlapAddArgs {
    int32_t first, refresh, n, m;
    const float *ir1, *ir2;
    float *block, *spec1, *spec2, *overlap1, *overlap2, *work;
    int32_t route, spectraFlag, shared;
};
void FilterBlock(int32_t method, OverlapAddArgs* fft, FirFilterState* fir);

void ReadDelayRing(int32_t n, float* dst, int32_t mode, int32_t channel, int32_t back, const DelayRingTable* rings,
                   int32_t index, int32_t combine);
void DecimateSpectrum(float* src, float* dst, int32_t n, int32_t mode);
void SpreadSpectrum(float* x, int32_t n, int32_t mode);
