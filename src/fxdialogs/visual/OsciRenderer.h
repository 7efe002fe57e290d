// The older analysis window's renderer and its own analysis: one analysis record per
// feed type (output, input) fed with 16-bit values, peaks and FFT input by the audio
// paths, and one renderer per window drawing oscilloscope, phase, peak meter,
// spectroscope and spectrogram from it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fxdialogs/visual/VisuWindow.h"
#include "platform/gfx/DC.h"

// One channel's level record (16-bit units: 32768 is full scale).
struct OsciLevelRecord {
    float falling = 0;
    uint32_t fallingTime = 0;
    float windowPeak = 0, windowMax = 0;
    float hold = 0;
    uint32_t holdStart = 0;
    float holdStartValue = 0, maxSinceReset = 0;
    float rms = 0;
    uint32_t rmsTime = 0;
    float shownRms = 0;
    uint32_t shownRmsTime = 0;
    float rmsAverage = 0;
    double sumSquares = 0;
    double rmsSum = 0;
    uint32_t windowStart = 0;
    int32_t rmsCount = 0, sampleTotal = 0, overs = 0, fullRun = 0;
};

// What the audio path hands the analysis: a block of interleaved stereo frames.
struct OsciFeedRequest {
    const void* block = nullptr;
    int32_t frames = 0, offset = 0, format = 0;  // format 8: 24-bit, 16: 32-bit, else 16-bit
    const VisuSettings* settings = nullptr;
    bool fft = false, samples = false, peaks = false;
};

class OsciAnalysis {
public:
    explicit OsciAnalysis(int32_t type);
    void AddPeak(int32_t channel, float peak, double sumSquares, int32_t count);
    void Decay(int64_t now, const VisuSettings* settings);
    void FeedPeaks(const void* block, int32_t frames, int32_t format);
    void CopySamples(const void* block, int32_t frames, int32_t offset, int32_t format);
    void PrepareFft(const void* block, int32_t frames, int32_t offset, int32_t length, int32_t format,
                    const VisuSettings* settings);
    void RunFft(int32_t length);
    void FeedBlock(const OsciFeedRequest& r);
    void Reset(bool full);

    int32_t type, channels = 2;
    std::vector<int16_t> samples;  // 4096 values
    int32_t sampleCount = 0;
    std::vector<float> fft;  // 2050 floats: magnitudes of bins 0..N/2 after RunFft
    int32_t fftLength = 0, spectrumLength = 0;
    OsciLevelRecord levels[2];
    // The level records are fed from the playback thread and read by the painting.
    std::mutex levelLock;
};

// The instance of feed type 1 (output) or 2 (input); null otherwise.
OsciAnalysis* GetOsciAnalysis(int32_t type);

class OsciRenderer {
public:
    // The renderer of a slot (1-based) and feed type; output slot 1 works on the slot's
    // own record, every other slot on a copy.
    static OsciRenderer* Create(int32_t slot, int32_t type);
    static void Destroy(OsciRenderer* r);
    void SetBandCount(int32_t n);
    void Reset(bool full);
    void SetPlotRect(const plat::gfx::RECT& r);
    void BuildBandEdges();
    void BuildLevelColors();
    // A level's share of the scale (0..1), 0 outside it.
    double MapLevel(double db) const;
    void SumBands(int32_t n, double decay);
    void HoldBands();
    void DrawScales(plat::gfx::DC* dc, bool clear);
    // The level scale beside (vertical) or below (horizontal) the plot.
    void DrawLevelScale(plat::gfx::DC* dc, bool horizontal);
    // The spectroscope's band edge labels under the plot; the spectrogram's beside it.
    void DrawFrequencyLabels(plat::gfx::DC* dc, double pixelsPerBand);
    void DrawRowLabels(plat::gfx::DC* dc, double rowHeight, int32_t spectrumLength);
    // The peak meter's light grey value boxes: the labels "Akt" and "Max", then per
    // channel the window peak, the maximum since reset and (with RMS) the RMS average.
    void DrawValueBoxLabels(plat::gfx::DC* dc, bool horizontal);
    void DrawPeakValues(plat::gfx::DC* dc, const struct OsciLevelRecord* levels, int32_t channels, bool horizontal);
    void Paint(plat::gfx::DC* dc, int32_t sampleCount);
    bool IsLayoutValid() const { return layoutValid; }
    // Whether the next Paint draws: pacing lets a paint through 30 ms after the last one.
    bool PaintDue() const;
    // Bars of the peak meter run horizontally (wider than high).
    bool Horizontal() const { return plot.right - plot.left > plot.bottom - plot.top; }

    VisuSettings* settings = nullptr;
    VisuSettings copy;
    int32_t type = 1, kind = 2, slot = 1;
    uint32_t lastPaint = 0;
    bool painted = false;
    int32_t fftSize = 2048, bandCount = 0, rate = 44100;
    std::vector<float> bandEdges, bandLevels, bandHoldStartValue, bandHold;
    std::vector<int32_t> bandPixels;
    std::vector<uint32_t> bandHoldStart;
    std::vector<int32_t> levelPixels;
    int32_t column = 0, trigger = 0;
    plat::gfx::RECT plot{0, 0, 0, 0};
    int32_t gridX = 0, gridY = 0, divY = 1, divX = 1, centreX = 0, centreY = 0;
    std::vector<int16_t> trace;  // the previous oscilloscope trace (4096 values)
    std::vector<int32_t> tracePoints;  // the phase display's previous points (x, y pairs)
    int32_t traceLength = 0;
    std::vector<uint32_t> levelColors;
    bool layoutValid = false;
};

// The bands whose edge frequencies label a spectroscope plot of a width (empty at
// 79 pixels or less): every k-th band, k from the band count and the width.
int32_t OsciBandLabelStep(int32_t plotWidth, int32_t bands);
// A band edge as the older window writes it: "%.0f", or "%.1f k" from 1 kHz.
std::string OsciFrequencyText(double hz);
// The peak meter's readout of a 16-bit level: "%4.1f" dB, empty when not positive.
std::string OsciLevelText(double value);

// The oscilloscope grid's level labels by peakMax (6: the third and seventh line of
// nine read "0 db", the fourth and sixth "-6 db"; 0: the third and seventh "-6 db").
struct OsciGridLabel {
    int32_t line;
    const char* text;
    bool operator==(const OsciGridLabel& o) const { return line == o.line && std::string(text) == o.text; }
};
std::vector<OsciGridLabel> OsciScopeLabels(int32_t peakMax);

// The settings slots the older windows share with the analysis windows (1-based;
// 10 output, 5 input): filled from the settings file at start.
VisuSettings* OsciSlotSettings(bool output, int32_t slot);
