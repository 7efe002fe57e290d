// The rational polyphase sample-rate converter: the exact ratio of two integer
// rates, one windowed-sinc kernel at the lower Nyquist frequency, only the kept
// outputs computed; plus the block interface the bounce drives.
#pragma once

#include <cstdint>
#include <vector>

struct ResampleSetup {
    int rateButton = 3;          // lit target-rate button of the Change Sample Rate dialog (-3 none)
    int targetRate = 44100;
    int sourceRate = 44100;
    int quality = 3;             // 1..5
    int rememberedQuality = 3;   // the user's last choice by hand
    double ratio = 1.0;          // target / source
    int L = 1;                   // interpolation factor: lcm / source
    int M = 1;                   // decimation factor: lcm / target
    int filterLength = 0;        // L x taps
    int outputCount = 0;         // outputs of the last run
    int64_t P = 0, Q = 0;        // input and output positions on the common-multiple grid
    int taps = 64;               // kernel taps per phase
    int firstBlock = 0;          // 1 until the block interface has dropped the kernel delay
};

struct ResampleBuffers {
    int blockSize = 64000;       // input frames per block
    int outBlockSize = 0;        // (int)(block size x ratio)
    std::vector<float> kernel;   // filter length values followed by 20000 zeros
    // The kernel regrouped by phase: phase p's taps h[p + k L] side by side,
    // each phase followed by 8 zeros (a dot product runs in whole steps of 8).
    std::vector<float> phases;
    // Input histories, newest first: a run writes up to 1024 frames downwards
    // below the taps + 8 values kept from before, reads each frame's newest values
    // side by side from its place, then moves the newest taps + 8 up again.
    std::vector<float> ringLeft, ringRight;
    std::vector<float> floatIn, floatOut;      // interleaved stereo work blocks
    std::vector<int16_t> shortIn, shortOut;
    bool stopsOnAbort = true;    // a run ends between frames when the continue flag is cleared
    int pendingDrop = 0;         // kernel-delay frames the block interface still drops
    bool valid = false;
};

int64_t GreatestCommonDivisor(int64_t a, int64_t b);
// a x b / gcd in 64 bits, returned as int (see LeastCommonMultiple64 for the full value).
int LeastCommonMultiple(int a, int b);
int64_t LeastCommonMultiple64(int64_t a, int64_t b);
// True when the converter between the two rates needs a factor above 1280 (an
// lcm past 32 bits counts as such): the Change Sample Rate dialog and the stream
// converter then take another converter. The polyphase converter itself takes
// larger factors while its kernel stays within bounds (see Prepare...).
bool RateFactorsTooLarge(int sourceRate, int targetRate);

void MakeResampleWindow(float* values, int n);
double SincValue(double x);
// kernel must hold n + 20000 floats.
void DesignResampleKernel(float* kernel, int n, double cutoff);

// Taps per phase of a Change Sample Rate quality (1..5).
int TapsForQuality(int quality);

// Derives L, M and the kernel from the setup's rates and taps, allocates the work
// blocks (16-bit ones when sixteenBit) and resets the counters. False when the
// rates are unusable or a block could not be had.
bool PreparePolyphaseResampler(ResampleSetup& setup, ResampleBuffers& buffers, bool sixteenBit);
bool AllocResampleFloatBuffers(ResampleSetup& setup, ResampleBuffers& buffers);
bool AllocResampleShortBuffers(ResampleSetup& setup, ResampleBuffers& buffers);
void FreeResampleBuffers(ResampleBuffers& buffers);

// Consumes `frames` input frames (float or 16-bit, mono or interleaved stereo)
// and appends the outputs to floatOut and/or shortOut; the count of output
// frames is left in setup.outputCount. Stops between frames when the offline
// continue flag is cleared.
void RunPolyphaseResampler(int frames, ResampleSetup& setup, ResampleBuffers& buffers, const float* floatIn,
                           const int16_t* shortIn, float* floatOut, int16_t* shortOut, bool mono);

// The process-wide converter of the Change Sample Rate command and the bounce.
ResampleSetup& PolyphaseSetup();
ResampleBuffers& PolyphaseBuffers();

// Block interface of the bounce (interleaved stereo). Flags 0x10000/0x20000/
// 0x40000/0x80000 choose 32/64/256/1024 taps (the last set bit wins), default 64.
bool BeginStreamResample(int sourceRate, int targetRate, int blockSize, uint32_t flags);
// 16-bit: `values` interleaved values in; the outputs scaled to +-1 go through
// `convert` (the bounce's float-to-16-bit conversion with its dither, which may
// write them to `out` or hand them on to its writer); returns output bytes (4 per
// frame). Without a converter nothing is done and 0 returned.
using ShortOutputConverter = void (*)(void* state, const float* in, int16_t* out, int values);
int ResampleStreamBlock16(void* bounceState, ShortOutputConverter convert, const int16_t* in, int16_t* out, int values);
// Float: returns output bytes (8 per frame).
int ResampleStreamBlockFloat(const float* in, float* out, int values);
void EndStreamResample();
