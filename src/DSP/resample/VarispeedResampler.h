// The variable-ratio resampler of the audio paths: Butterworth anti-alias
// cascades that follow the ratio, an oversampling interpolator read out with
// 5-point Lagrange interpolation, and the pair of them per channel.
// The ratio is input frames consumed per output frame.
#pragma once

#include <cstdint>
#include <vector>

// A cascade of second-order sections (taps b0, b1, b2, a0, a1, a2 each; a0 is 1)
// run in place over a block, its delay line (2 values per section) kept.
void RunBiquadCascade(const float* taps, int sections, double* delay, float* data, int count);

struct AntiAliasFilter {
    uint8_t autoRedesign = 0;
    float tolerance = 0.0f;      // relative ratio change that redesigns
    int sections = 4;
    float lastRatio = 0.0f;
    std::vector<float> taps;     // 6 per section
    std::vector<double> delay;   // 2 per section
    uint8_t active = 0;          // set by the first design above ratio 1, never cleared
    uint8_t bypass = 0;          // set while the signal is silent
};

void InitAntiAliasFilter(AntiAliasFilter& f);
void FreeAntiAliasFilter(AntiAliasFilter& f);
void ClearAntiAliasFilter(AntiAliasFilter& f);
void DesignAntiAliasFilter(float ratio, AntiAliasFilter& f);
void RunAntiAliasFilter(float* block, int count, float ratio, AntiAliasFilter& f);

// The Lagrange basis tables T(+2), T(+1), T(0), T(-1), T(-2) at b = i / 4000.
const float* LagrangeTable(int node);  // node -2..2

struct OversampledInterpolator {
    int L = 3;
    double ratio = 0.0;          // current ratio
    double step = 0.0;           // oversampled samples per output
    double base = 0.0;           // read position of output 0 since the last re-anchoring
    double slope = 0.0;          // step change per output while gliding
    bool gliding = false;
    int blockLength = 7;         // L + 4
    std::vector<float> zeroStuff, history;
    int64_t count = 0;           // outputs since the last re-anchoring
    int64_t lastWritten = -1;    // last oversampled index in the history block
    std::vector<float> filterTaps;
    std::vector<double> filterDelay;
    int filterSections = 0;
    uint8_t pending = 0;
    int64_t savedPosition = 0;
    int savedFraction = 0;
    uint8_t ratioChanged = 0;
    int carryCount = 0;
    float carry[10] = {};
    uint8_t silent = 0;
};

// factorSet 0: the normal set (L 3); 1: the high set (L 20).
void InitOversampledInterpolator(int factorSet, OversampledInterpolator& ip);
// The interpolator's low-pass after the zero stuffing: the cascade of set 1 (L = 20)
// or of the other set (L = 3), with a cleared delay line.
void SetInterpolatorFilter(int factorSet, OversampledInterpolator& ip);
void FreeOversampledInterpolator(OversampledInterpolator& ip);
void ClearOversampledInterpolator(OversampledInterpolator& ip);

int InterpolateMono(const float* in, int inCount, float* out, int outCapacity, float ratio, OversampledInterpolator& ip);
int InterpolateStereo(const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight,
                      int outCapacity, float ratio, OversampledInterpolator& left, OversampledInterpolator& right);
// Produces exactly outCount outputs, taking input from the carry first; the
// last (up to 10) inputs left over are carried into the next call.
int InterpolateStereoPull(const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight,
                          int outCount, float ratio, OversampledInterpolator& left, OversampledInterpolator& right);
int InterpolatorInputNeeded(int outCount, float ratio, const OversampledInterpolator& left);

class VarispeedResampler {
public:
    void Init(bool highQuality, bool steep);
    void Free();
    // Mono or interleaved stereo float blocks; returns the frames produced (which
    // may exceed maxOut: only maxOut are written).
    int Process(const float* in, float* out, int frames, int maxOut, bool mono, float ratio);

    AntiAliasFilter preLeft, preRight, postLeft, postRight;
    OversampledInterpolator left, right;

private:
    // Scratch blocks of this instance, grown on demand and never shrunk.
    std::vector<float> inLeft_, inRight_, outLeft_, outRight_;
};
