// The 16-bit dynamics processor behind the compressor and distortion dialogs:
// a block-wise peak envelope, a static gain curve per mode, a gate, an optional
// waveshaper table and an output gain, written into a playback buffer; the
// waveshaper table builder; the preview fills of the two dialogs; and the mark
// that shows a dB level as the height of a wave project's range.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/SharedTypes.h"

struct SampleInfo;
struct ProjektInfo;
struct AudioOutUnit;

// One painted level bar of a dynamics dialog (x right edge, y bottom edge).
struct LevelBarRecord {
    int32_t x = 0, y = 0;
    float level = -100.0f;  // dB
    int32_t width = 10, height = 200;
};

// The settings and envelope state of one processor (one belongs to the compressor
// dialog, one to the distortion dialog; the effect engine has its own
// DynamicsSettings record). DynamicsMode: 1 "Compr. Max", 2 "Expander", 3 "Limiter", 4 "Gate",
// 5 "Limiter 100", 6 distortion only, 7 "Compressor".
struct DynamicsPreviewSettings {
    float threshold = -6.0f;  // dB
    float ratio = 2.0f;
    int16_t gate = -100;      // dB; -100 or lower is off
    float attack = 20.0f;     // ms
    float release = 100.0f;   // ms
    int16_t mode = 1;
    int16_t bypass = 0;       // the signal passes unchanged, the envelope runs on
    int16_t reset = 0;        // the next call starts the envelope afresh
    float lastPeak = 0.0f;    // peak of the previous block in sample units (kept as a float
                              // so that float material keeps its release)
    float gain = 1.0f;        // current envelope gain, linear
    int32_t distortionLevel = 0;       // percent, -100..100; 0 = no table
    int32_t distortionThreshold = -20; // dB, -100..0
    DistortionTable* table = nullptr;  // owned; swapped under the table lock (see BuildDistortionTable)
    float outputGain = 0.0f;           // dB
    LevelBarRecord inputBar, outputBar, reductionBar{0, 0, -100.0f, 10, 150};
};

// The static curve of a settings record's mode: the gain the processor brings a
// block of peak V (full scale 1) to, before the gate and the output gain. The
// processor and the compressor dialog's graph both read it, so that the graph
// draws what the audio gets.
struct DynamicsStaticCurve {
    explicit DynamicsStaticCurve(const DynamicsPreviewSettings& s);
    float Target(float V) const;
    int mode;
    float ratio;
    float X = 1.0f, Y = 1.0f, S = 1.0f, M = 1.0f, C = 0.0f;  // knee in, knee out, gain below, make-up, slope
};

// The levels the last processed buffer measured (dB): input peak, output peak
// and the mean gain reduction. The dialogs' meters read them on their timer.
extern std::atomic<float> DynamicsInputLevel;
extern std::atomic<float> DynamicsOutputLevel;
extern std::atomic<float> DynamicsReductionLevel;
// The input and output peaks under the names the real-time editors' meters use.
inline std::atomic<float>& LastPeakLevelLeft = DynamicsInputLevel;
inline std::atomic<float>& LastPeakLevelRight = DynamicsOutputLevel;

// Processes `frames` frames of `sample` from frame `first` into `out` (16-bit,
// interleaved as the sample). 1, or -1 when the block length (the shorter of
// attack and release in values) is below one value or a read pointer fails.
int ProcessDynamics16(DynamicsPreviewSettings* s, SampleInfo* sample, int64_t first, int64_t frames, int16_t* out);

// The settings the two dialogs' previews run (null until a dialog set them).
extern DynamicsPreviewSettings* CompressorPreviewSettings;
extern DynamicsPreviewSettings* DistortionPreviewSettings;
// Preview fills of source kinds 7 (compressor) and 9 (distortion, mode 6):
// the unit's next buffer from its play position; 0 without a project.
int PreviewDynamicsBuffer(AudioOutUnit* unit);
int PreviewDistortionBuffer(AudioOutUnit* unit);

// The waveshaper of (level, threshold): 32768 output magnitudes.
void FillDistortionTable(DistortionTable* t, int32_t level, int32_t threshold);
// A record holding level, threshold and its table: builds, rebuilds in place or
// (level 0) releases the table.
struct DistortionRecord {
    int32_t level = 0;
    int32_t threshold = -20;
    DistortionTable* table = nullptr;
};
void BuildDistortionTable(DistortionRecord* r);
// The same for a settings record that a preview may be reading: a new table is
// built and swapped in, and the old one is released when its reader is done.
void BuildDistortionTable(DynamicsPreviewSettings* s);
// Releases the settings' table (Cancel of a dialog).
void ReleaseSettingsTable(DynamicsPreviewSettings* s);
// The builder the realtime dynamics blocks install (SetBuildDistortionTable).
DistortionTable* BuildDistortionTableForBlock(int32_t level, int32_t threshold, DistortionTable* current);

// Shows +-level (dB; the compressor passes whole dB) as the two vertical bounds of a wave project's range
// (capped at full scale); other projects and none are left alone.
void MarkLevelInRange(ProjektInfo* pi, double db);
// The linear value the mark of `db` takes on a sample of maximum `maxValue`.
int32_t LevelMarkValue(double db, int32_t maxValue);

// Offline processing of a window through ProcessDynamics16: every track of
// `target` over [first, first + length) frames, in calls of kDynamicsOfflineFrames
// frames from one reset at the window's start, written back in place (float
// tracks get the 16-bit result on the 1.0 scale). 1, or 0 on failure or abort.
constexpr int64_t kDynamicsOfflineFrames = 16384;
int ProcessDynamicsWindow(DynamicsPreviewSettings* s, ProjektInfo* target, int64_t first, int64_t length);
