// The spectral kernels the frame engine calls per frame: the dehiss gate, the
// FFT filter's curve and the vocoder. Each takes N time values (N + 2 floats of
// room), transforms, changes the bins below N/2 and transforms back in place.
#pragma once

#include <cstdint>
#include <vector>

// Settings of the dehiss gate.
struct DehissSettings {
    float strength = 35.0f;  // "ampfaktor" / "strenghtdehiss"
    float mixDb = 6.0f;      // "mix": the floor in dB below the signal
    bool bypass = false;     // "bypflag": the gate is off
    bool invert = false;     // "inversflag": output what the gate removes
    bool filterOff = true;   // the FFT filter is off (its curve is not applied)
};

// Multiplies bins 0 .. N/2 - 1 by curve[i] ("Edit_Mode" 2) or by
// target[i] / analysed[i] ("Edit_Mode" 3; a zero analysed value leaves the bin).
void CurveFilterKernel(float* frame, int32_t n, int32_t editMode, const float* curve, const float* target,
                       const float* analysed);

// The dehiss gate with the FFT filter's curve (null: flat). With a noise print
// (N/2 values measured by the same frame analysis) the threshold of bin i is
// 0.02 x strength x print[i] instead of the one level of the strength: strength 50
// gates at the print itself, so noise falls to the floor and louder bins pass.
// `power` receives N/2 bin powers when given.
void DehissKernel(float* frame, int32_t n, const DehissSettings& s, const float* curve, float* power = nullptr,
                  const float* print = nullptr);

// The gate's gain of a bin of magnitude m (step 3, without the curve), at the
// strength's threshold or at `threshold` when it is 0 or more.
float DehissGain(float magnitude, const DehissSettings& s, float threshold = -1.0f);

// Vocoder settings, refreshed from the effect's parameters.
struct VocoderKernelSettings {
    float smoothTime = 10.0f, ampSmooth = 0.0f, formant = 0.0f, smoothing = 75.0f, shift = 0.0f;
    float mixModulatorDb = -50.0f, mixCarrierDb = -50.0f, mixVocoderDb = 0.0f;
};

// The vocoder's state kept from frame to frame.
struct VocoderKernelState {
    bool reset = true;
    std::vector<float> smoothed, emphasis, env, scratch;
    // The gain per bin of the last frame (the dynamic filter), when sized.
    std::vector<float> gain;
};

// Imposes the modulator's smoothed envelope on the carrier; the result replaces
// the modulator frame. `curve` (null: flat) shapes the vocoded part per bin.
void VocoderKernel(float* modulator, float* carrier, int32_t n, const VocoderKernelSettings& s, VocoderKernelState* state,
                   const float* curve);

// x x scale plus spread x r, r the low 15 bits of the C library's next random
// number (0 .. 32767).
float RandomAround(float x, float spread, float scale);

// The per-bin arrays of the two morph end points: analysed spectrum, curve and
// target spectrum of each (N/2 + 1 values). The peak-mark kernel writes its
// graph markers into the analysed arrays.
struct MorphArrays {
    float* analysedA = nullptr;
    const float* curveA = nullptr;
    const float* targetA = nullptr;
    float* analysedB = nullptr;
    const float* curveB = nullptr;
    const float* targetB = nullptr;
};

// The morph counter of the morph kernels: frames of a morph, frames done, and
// the play positions that restart a morph when playback jumps back.
struct MorphCounter {
    float frames = 1.0f;
    float count = 0.0f;
    int32_t position = 0, lastPosition = 0;
    int32_t sourceMode = 0;       // 1: positions are tracked
    int32_t filterPrecision = 0;  // 0 or 2: a jump back restarts the morph
};
// Counts one frame and gives the blend factor count / frames (0 for no frames).
float AdvanceMorph(MorphCounter* m);

// Blends the two curves (mode 2) or the two target-to-analysed ratios (mode 3)
// by k. An analysed value that is still 0 counts as a ratio of 1.
void MorphFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k);
// The peak bins of the two curves (mode 2) or targets (mode 3) among bins
// 1 .. N/2 - 6, and the shift floor(k x (pA - pB) + 0.5) between them.
int32_t MorphPeakShift(int32_t n, int32_t editMode, const MorphArrays& a, float k);
// Blends the first curve (or ratio) with the second shifted by the peak distance.
void MorphShiftFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k);
// Applies the first curve (or ratio) shifted by the growing peak distance.
void ShiftFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k);
// Magnitude/phase kernel: in mode 2 marks the peaks of both curves and their
// -3 dB bins in the analysed arrays for the graph; in mode 3 weights each bin's
// magnitude by the blended ratio. workA (phases) and workB (powers) hold N/2 + 1.
void PeakMarkKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k, float* workA,
                    float* workB);

// The editor preview's dehiss gate: `bypass`, `invert` and `filterOff` are the
// editor's settings 6, 11 and 14. Without `curveMode` it gates (no curve) unless
// bypassed; with it a bypassed gate applies the curve alone (filter on), else it
// gates with the curve when the filter is on.
void EditorDehissKernel(float* frame, int32_t n, const DehissSettings& s, bool curveMode, const float* curve,
                        float* power = nullptr);

// Plain analysis and resynthesis: the frame is left as it is.
inline void NullKernel(float*, int32_t) {}
