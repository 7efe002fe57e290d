// The older offline FFT filter: its settings, the three curve sets (static,
// dynamic start, dynamic end) with the operations the dialogs' buttons call, the
// range analysis and the weighted overlap-add filter bank behind the engine entry
// `RunFftFilterEngine`, and the spectral gain kernels. One instance per program.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct SampleInfo;

// The settings the dialogs edit and store (section "Spektral-Filter-Parameter").
struct FftFilterSettings {
    int32_t Resolution = 2048;
    int16_t Analyse_Precision = 0, Drawmode = 1, Freq_lin_vs_log = 2, dB_lin_vs_log = 2;
    float Scrollx = 1.0f, Scrolly = 600.0f, Zoomy_Filter = 500.0f;
    int16_t Zoomx = 0, Zoomy = 600, Notes_vs_kHz = 1, Threshold = -120, Edit_Mode = 2, Max_Range = 30,
            Min_Range = -114, Channels = 3, Gitter = 2, Number_Figures = 2;
    int32_t Filter_Precision = 3;
    int16_t Analyse_Accuracy = 1, Anal_Frames = 1, Mode = 1, Morph_Mode = 2;
    float Vol = 0.0f;
    float DehissAbsorption = 0.0f, DehissReduction = 0.0f;
    int16_t DehissBypass = 0, DehissFilterBypass = 0, InverseDehissing = 0, DehissPrecisionSwitch = 0;
    int32_t DehissBand = 0;
    float DehissLevel = 0.0f;  // level of the dehisser's filter curve (dB, -40..20)
};

// The settings the filter graph last drew (scroll values as whole numbers).
struct FftDrawnSettings {
    int32_t Resolution = 0;
    int16_t Analyse_Precision = 0, Drawmode = 0, Freq_lin_vs_log = 0, dB_lin_vs_log = 0, Scrollx = 0, Scrolly = 0;
    float Zoomy_Filter = 0.0f;
    int16_t Zoomx = 0, Zoomy = 0, Analyse_Accuracy = 0, Notes_vs_kHz = 0, Threshold = 0, Edit_Mode = 0, Max_Range = 0,
            Min_Range = 0, Channels = 0, Gitter = 0, Number_Figures = 0;
    int32_t Filter_Precision = 0;
    int16_t Anal_Frames = 0, Mode = 0, Morph_Mode = 0;
    float Vol = 0.0f, DehissAbsorption = 0.0f;
    int32_t DehissBand = 0;
};

// One curve set: analysis (mean magnitude of the source), factor (the gain per
// bin the filter applies) and target (analysis x factor), N values each of which
// bins 0 .. N/2 are used.
struct FftCurveSet {
    std::vector<float> analysis, factor, target;
};

struct FftFilterCurves {
    int32_t leading = 0;
    float levelScale = 1.0f;  // headroom factor of the graph's level axis
    int32_t curveSize = 0;    // the N the arrays were made for
    int32_t graphSize = 2048; // the N the graph and the curve operations use
    int16_t dialogFlags[4] = {1, 0, 1, 1};
    int16_t sizeChanged = 0;
    int16_t firstAllocation = 1;
    FftCurveSet sets[3];
    std::vector<float> work[4];  // the dehisser's and noise reduction's work arrays
    int16_t allocated = 0;
    float spectrumMin = 0.0f, spectrumMax = 0.0f;
    int16_t resolutionChoice = 3;
    float frameCount = 0.0f;   // T: frames of the running filter, less one
    float frameNumber = 1.0f;  // t
    int32_t firstPass = 0;     // 1 while the first channel of a two-channel analysis runs
    float appliedGain = 1.0f;  // "Volold": the gain multiplied into the factor curves
    float appliedDehissGain = 1.0f;
};

FftFilterSettings& GetFftFilterSettings();
FftDrawnSettings& GetFftDrawnSettings();
FftFilterCurves& GetFftFilterCurves();
// The set chosen by Mode (1 static, 2 dynamic start, 3 dynamic end).
FftCurveSet& CurrentCurveSet();
// Guards the curves and the bank's buffers between the dialog and the preview: the
// preview holds it for each call; allocation and freeing take it.
std::recursive_mutex& FftFilterLock();

// ---- settings and curves ----
int32_t FftSettingsChanged();
void StoreDrawnSettings();
// Makes the curve arrays fit Resolution (carrying factors and targets over).
void AllocFftFilterCurves();
// Frees every curve array (the dialogs' close path); the bank's buffers too unless an engine call runs.
void FreeFftFilterCurves();
void ResampleCurvePair(const float* oldFactor, const float* oldTarget, float* newTarget, float* newFactor,
                       int32_t oldN, int32_t newN);
void ResetFilterCurve();
void InvertFilterCurve();
void LimitFilterCurveGain();
void ApplyFilterVolume();
void UpdateTargetCurves();
void UpdateStaticTargetCurve();

// ---- the engine entry ----
// Run control of the bank, set by the dialogs and the preview source.
struct FftFilterRun {
    int32_t effectType = 1;      // 1 FFT filter, 2 dehisser, 3 noise reduction
    int32_t preview = 0;         // 1 while a preview runs
    int32_t previewChannel = 0;  // source mode 0: 0 first, 1 second channel
    int32_t sourceMode = 2;      // 0 one channel, 1 mono mix (preview only), 2 both channels
    int64_t readOffset = 0;      // values read since the start or the last loop restart
    int32_t runState = 2;        // 2 start anew, 1 initialise, 0 running, -1 stopped
    int32_t bufferState = -2;    // 2 while the bank's buffers exist
    int32_t busy = 0;
    int32_t singleStream = 0;
    int64_t playPosition = 0, lastPosition = 0;
    int32_t blockLength = 0;     // values the preview source wants per call
    int32_t lengthMessage = 0;   // 1: a too-short range shows its message once
};
FftFilterRun& GetFftFilterRun();
// The preview block each preview call fills (131072 floats, 16-bit scale).
std::vector<float>& FftPreviewBlock();

// mode 0 analyses, 1 filters; the arguments as the dialogs pass them: the sample
// (or first of a pair), the second, start and length of the range in values of a
// channel, the range's available length, the sample's end, two progress values
// (in filter mode the second is the source's channel count), stride (2 for
// interleaved stereo), kind (1 separate samples, 2 one interleaved sample), the
// channel offset within interleaved data, a write offset and a reserved 0.
// 1 done, 0 when a sample pointer could not be made in the analysis.
int32_t RunFftFilterEngine(int32_t mode, SampleInfo* first, SampleInfo* second, int64_t start, int64_t length,
                           int64_t available, int64_t end, int32_t progressA, int32_t progressB, int32_t stride,
                           int32_t kind, int32_t channelOffset, int64_t writeOffset, int32_t reserved);
int32_t AnalyseSpectrum(SampleInfo* sample, int64_t start, int64_t length, int64_t end, int64_t available,
                        int32_t progressA, int32_t progressB, int32_t stride, int32_t channelOffset);

// ---- the filter bank ----
// The geometry of a code at FFT size n: analysis length La, overlap F, hop R.
struct FilterBankGeometry {
    int32_t La = 0, R = 0, ha = 0;
    float F = 0.0f;
    bool valid = false;
};
FilterBankGeometry FilterBankGeometryFor(int32_t code, int32_t n);
// Frames a preview call runs for a block of `block` values (before the skip).
int32_t FilterBankFramesPerCall(int32_t code, int32_t n, int32_t block);
// Frames the last call ran (the preview's frames for the last block).
int32_t FilterBankFramesDone();
// Frees the bank's buffers (not while an engine call runs).
void FreeFilterBankBuffers();

// ---- the gain kernels (frame: n time values in n + 2 floats) ----
void FilterFrameStatic(float* frame, int32_t n);
void FilterFrameDirect(float* frame, int32_t n);
void FilterFrameCircleDirect(float* frame, int32_t n);
void FilterFrameCircle(float* frame, int32_t n);
void FilterFramePeakTest(float* frame, int32_t n, float* phases, float* powers);
// The shift d of the circle kernels at the current frame number.
int32_t CircleShift(int32_t n);
