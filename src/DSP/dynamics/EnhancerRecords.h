// The records the multiband stereo enhancer's editor works on, held per engine:
// the live and the preset settings, the A/B/C setups, the editor control block,
// the band-graph records (layout, scale, pens), and the four operations that move
// values between the effect and these records.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_Engine.h"
#include "platform/gfx/Objects.h"

// The enhancer's settings as the editor and its graph read them.
struct EnhancerSettingsRecord {
    int32_t freq1 = 400, freq2 = 8000, quality = 2, scalex = 2, scaley = 1, twochannel = 0;
    float volume = 0.0f;
    int32_t dirpan = 0, mute = 0, mutechannel = 0;
    float stereo[3] = {100, 100, 100}, pan[3] = {100, 100, 100}, gain[3] = {0, 0, 0};
    // Allowed ranges of the split frequencies (Hz) and the link ratio freq2 / freq1.
    int32_t freq1Min = 75, freq1Max = 18000, freq2Min = 125, freq2Max = 19000;
    float linkRatio = 1.0f;
    int16_t filterDesign = 2;
    // The split frequency 1 the band filters were last built with; kNoBuiltFreq forces a rebuild.
    uint16_t builtFreq1 = 0;
    // The split frequencies the rebuilt filters reached (millihertz); 0 before a build.
    int32_t reachedMilliHz[2] = {0, 0};
    // The band responses (bass, mid, high), 1025 magnitudes each (bins 0..1024 of N = 2048).
    float* bands[3] = {nullptr, nullptr, nullptr};
};
constexpr uint16_t kNoBuiltFreq = 0xFC19;

// One of the editor's A, B, C setups.
struct EnhancerSetup {
    int16_t freq1 = 0, freq2 = 0, volume = 0;
    float flankensteil = 0.0f;
    int32_t quality = 0, mute = 0, mutechannel = 0, twochannel = 0, dirpan = 0;
    float stereo[3] = {}, pan[3] = {}, gain[3] = {};
    int32_t scalex = 0, scaley = 0;
};

struct EditorControlBlock {
    int16_t setupIndex = 0;           // 0..2: A, B, C
    int32_t enhancerLayoutPending = 1;  // the graph set-up and the setups must be renewed
    int32_t multibandLayoutPending = 1;
    int32_t playStartRequest = 0;
};

// Where the band graph lies and how it is coloured and divided.
struct BandGraphLayout {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    plat::gfx::COLORREF background = 0;
    plat::gfx::COLORREF colours[32] = {};
    int32_t freqGridLinear = 6, freqGridLog = 12, levelGrid = 6, fourthCount = 8;
    int32_t scratch = 0;
    plat::gfx::COLORREF grid = 0;
};

// The scale settings of the band graph (frequency mode 1 linear, 2 logarithmic;
// level mode 1 decibels, 2 linear amplitude, as the editor's "View dB:" buttons say).
struct GraphScaleSettings {
    int32_t fftLength = 2048;
    int16_t clamp = 1, freqMode = 2, levelMode = 1;
    float scroll = 1.0f, spare1 = 500.0f, spare2 = 500.0f;
    int16_t zoom = 0, levelRange = 500, freqGridSelector = 1;
    int16_t words[5] = {-120, 3, 30, -114, 3};
    int16_t horizontalGrid = 2, word3 = 3, word1 = 1;
};

// The values derived by UpdateGraphScale.
struct GraphScaleValues {
    int32_t cleared[2] = {0, 0};
    int32_t sampleRate = 44100;
    float firstBin = 0.0f, lastBin = 1024.0f;
    float F = 1.0f, L0 = 0.0f, L1 = 0.0f;
    float levelFloat = 1.0f;
    // The effect's spectrum range ("SpektrMin", "SpektrMax") the last graph entry set.
    float spectrumMinSetting = 10000.0f, spectrumMaxSetting = 920000.0f;
    // Level mapping: dB mode y = bottom - (20 log10 m - dbBottom) * pixelsPerDb;
    // linear mode y = bottom - (m - spectrumMin) * pixelsPerUnit.
    bool levelDb = true;
    double dbBottom = 80.0, pixelsPerDb = 1.0, spectrumMin = 10000.0, pixelsPerUnit = 1.0;
};

struct FftDisplayParams {
    float first = 100.0f, headroom = 1.1f;
    int32_t fftLength = 2048, fftLength2 = 2048;
};

// Pen slots 0..18, brush slots 19..21 (4 and 21 keep what the painters displace).
struct GraphPens {
    plat::gfx::HPEN pens[19] = {};
    plat::gfx::HBRUSH brushes[3] = {};
    plat::gfx::HPEN keptPen = nullptr;
    plat::gfx::HBRUSH keptBrush = nullptr;
};

// The multiband graph's crossover slider ranges.
struct CrossoverLimits {
    int32_t minimum[3] = {75, 125, 175}, maximum[3] = {18000, 19000, 19000};
    float linkRatio = 1.0f;
};

// One meter of the multiband editor's meter layout: where its bar stands (x, and y
// its bottom row, in dialog coordinates), the level it shows and its size.
struct MeterEntry {
    int32_t x = 0, y = 0;
    float level = 0.0f;
    int32_t width = 0, height = 0;
};
// The input and output meters and the four band reduction meters.
struct MeterLayout {
    MeterEntry input, output, band[4];
};

struct EnhancerEditorRecords {
    EnhancerSettingsRecord live, preset;
    bool presetLoaded = false;  // the preset record holds a file's values
    EnhancerSetup setups[3];
    EditorControlBlock control;
    BandGraphLayout layout;
    GraphScaleSettings scale;
    GraphScaleValues values;
    FftDisplayParams fft;
    GraphPens pens;
    CrossoverLimits limits;
    float bandArrays[3][1025] = {};
    // The multiband editor's transfer graph (dialog coordinates, all zero without its
    // control) and its meter layout.
    plat::gfx::RECT transferGraph{};
    MeterLayout meters;
};

// The engine's editor records, made on request (freed with the engine).
EnhancerEditorRecords* EnhancerRecordsOf(DSPA_Engine* e, bool create);
// Frees the records of an engine that goes away.
void ReleaseEnhancerRecords(DSPA_Engine* e);

// The effect's settings into a record (freq1, freq2, volume, quality, mute,
// mutechannel, twochannel, dirpan, the widths, pans, scalex, scaley, the gains).
void CaptureEnhancerSettings(DSPA_Engine* e, EnhancerSettingsRecord* r);
// The same into the live record; 1.
int32_t CaptureLiveEnhancerSettings(DSPA_Engine* e);
// A record written into the effect (the bridge clamps each value).
void ApplyEnhancerSettings(DSPA_Engine* e, const EnhancerSettingsRecord& r);
// The effect into setup 0, 1 or 2 (freq1, freq2, volume as 16-bit whole numbers).
void StoreEnhancerSetup(DSPA_Engine* e, int32_t index);

// The band arrays of the live record (made when missing).
void AllocEnhancerBands(DSPA_Engine* e);
// Whether the crossover settings differ from the last build (or the live record
// asks for a rebuild).
bool EnhancerFiltersChanged(DSPA_Engine* e);
// Builds the band filters at `rate`, copies the band responses into the live
// record's arrays and records the reached split frequencies.
void RebuildEnhancerFilters(DSPA_Engine* e, double rate);
