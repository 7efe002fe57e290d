// The filter graph of the older offline FFT filter and the noise graph: the
// coordinate model (bins and levels to pixels, the filter-gain axis), the axes
// with their labels, the curve plotters, the painters that draw into an
// off-screen bitmap and copy it to the target in one block, and the freehand
// drawing that turns a mouse stroke into filter or target values.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// The graph rectangle (the dialog's control 507) and its colours and divisions.
struct OfflineGraphFrame {
    int16_t left = 40, top = 24, savedLeft = 0, savedTop = 0, right = 560, bottom = 264, savedRight = 0,
            savedBottom = 0;
    int16_t drawCount = 0;
    plat::gfx::COLORREF background = 0, second = 0, filter = 0, spectrum = 0, match = 0, startFilter = 0,
                        startMatch = 0, startSpectrum = 0, endMatch = 0, endFilter = 0, endSpectrum = 0, axis = 0;
    int32_t hzDivisions = 6, noteDivisions = 12, levelDivisions = 6, filterDivisions = 8;
    // The frame's switches: no labels and no margins; no top, bottom, left or right
    // margin; the filter-gain labels inside the graph (no margins either).
    uint8_t noLabels = 0, noTopMargin = 0, noBottomMargin = 0, noLeftMargin = 0, noRightMargin = 0,
            insideLabels = 0;
};

// The values derived from the settings, the frame, N and the level range.
struct OfflineGraphScale {
    float visibleBins = 0, pixelsPerBin = 0, firstBin = 0, largestFirstBin = 0, zoomPercent = 0, levelDivisor = 1,
          scroll = 0;
    int32_t sampleRate = 44100;
    float startBin = 0, endBin = 0, visibleOctaves = 0, totalOctaves = 0, visibleRatio = 1, largestStartBin = 0,
          startPos = 0, endPos = 0, bin1Pos = 0, logWidth = 0, zoomFactor = 1, levelScale = 1, levelOffset = 0;
    int16_t frequencyDivisions = 0;
    float pixelsPerDb = 1, zeroLine = 0, rememberedFirstBin = 0;
    int32_t zoomExponent = 0;
    float dbCorrection = 0;
    int16_t freehand[1000] = {};
    // Set while the model holds a real-time editor's view: its filter axis moves the
    // zero line so that a grid line meets the top edge; the offline dialogs' does not.
    bool engineView = false;
};

OfflineGraphFrame& GetOfflineGraphFrame();
OfflineGraphScale& GetOfflineGraphScale();

// The colours and divisions of the frame, and the run values a dialog starts with.
void CreateOfflineGraphPens(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t sampleRate);
// Deletes the pen set CreateOfflineGraphPens made (the dialogs call it when they
// close); nothing the second time.
void DeleteOfflineGraphPens();
// The pens the set holds (one per distinct colour).
int32_t OfflineGraphPenCount();
void UpdateOfflineGraphScale();
// The scroll value (0..1000) that puts `firstBin` at the left edge of a graph of
// FFT length n under the zoom `zoomx` (0 without zoom) on a linear or a
// logarithmic frequency axis.
float ScrollForFirstBin(int32_t n, int32_t zoomx, bool linearAxis, float firstBin);
// After a zoom or axis change: Scrollx that puts the remembered first bin at the
// graph's left edge under the new Zoomx.
void ScrollFromFirstBin();
// Zoomx from the zoom exponent (kept within 0..1000): exponent x 100 on a linear
// axis, 2^exponent on a logarithmic one (1 becoming 0), within 0..1000.
void ZoomFromScale();
float OfflineBinToX(float bin);
float OfflineXToBin(float x);
// y of a spectrum level, clamped to the graph unless `clamp` is false; a level
// axis other than linear (1) or decibel (2) gives the top edge.
float OfflineLevelToY(float level, bool clamp = true);
// The level drawn at y (the inverse of OfflineLevelToY inside the graph).
float OfflineYToLevel(float y);
// The filter axis: zero line and pixels per dB, the zero line moved so that a
// grid line of the axis meets the top edge.
void PlaceFilterZeroLine();
// The offline dialogs' filter axis: the same zero line and pixels per dB, the zero
// line left where the range puts it.
void PlaceOfflineFilterZeroLine();
// The filter axis of the view the model holds (one of the two above).
void PlaceGraphZeroLine();
// The note name of a semitone index given as text ("0." is "A5", "-69." "C0");
// an index outside the table leaves `out` as it is.
void NoteNameFromSemitone(const char* index, std::string* out);

// Flag bit 8 of the axes: the dark colour scheme (the labels in the light blue the
// painter selected; the level axis sets it itself).
constexpr int32_t kAxisDarkScheme = 8;
// The offline dialogs' frequency axis: the last Hz label at its division, note labels
// 20 (the last 9) pixels right of their line on a logarithmic axis and at it on a
// linear one, vertical lines down to the bottom edge.
constexpr int32_t kAxisOfflineLayout = 0x100;
// The axes of every spectral graph, real-time editors and offline dialogs alike:
// the frequency grid and labels, then the level and filter-gain grids and labels.
void DrawFrequencyAxis(plat::gfx::DC* dc, int32_t fromX, int32_t toX, int32_t flags = 0);
void DrawLevelAxes(plat::gfx::DC* dc, int32_t fromX, int32_t toX, int32_t flags = 0);
void PlotSpectrumCurve(plat::gfx::DC* dc, const float* levels, int32_t fromX, int32_t toX);
void PlotGainCurve(plat::gfx::DC* dc, const float* gains, int32_t fromX, int32_t toX);

// Draws the filter graph of the current curve set between fromX and toX (the
// whole graph when they are its edges) into `target`, whose origin is the
// dialog's client origin. False without a target or while another paint runs
// (that paint is skipped).
bool DrawOfflineFilterGraph(int32_t fromX, int32_t toX, plat::gfx::DC* target, int32_t graphSize, float ignored,
                            int32_t repeat);
// The painter's lock (tried, never waited for).
std::mutex& OfflineFilterGraphMutex();

// The noise graph: a fixed view of bins 0 .. H (linear axis) or 1 .. H
// (logarithmic), the reference and the analysed spectrum on one level axis.
// Zeros at the bins read become 1 in the arrays.
// The reference is the curve of the set shown (static, dynamic start or end; the
// pens follow Mode); `ampFactor` is the denoiser's "ampfaktor" as it stands: from 1
// on the reference is drawn first, its legend line 48 pixels below the graph.
struct NoiseGraphInput {
    int32_t n = 2048;
    float* analysis = nullptr;
    float* reference = nullptr;
    float spectrumMin = 1.0f, spectrumMax = 100.0f, ampFactor = 1.0f;
};
void DrawNoiseGraph(int32_t fromX, int32_t toX, plat::gfx::DC* dc, const NoiseGraphInput& in, int32_t repeat);
// The same through the window's device context; false without a window or a
// device context (nothing drawn).
bool DrawNoiseGraphInWindow(int32_t fromX, int32_t toX, plat::win::HWND window, const NoiseGraphInput& in, int32_t repeat);
// The pieces of the noise graph, over the input of the last DrawNoiseGraph: the
// fixed bin range and the level axis from the spectrum range, y of a level (always
// within the graph; a level of 0 or below counts as 1 on the dB axis), the axes,
// and one curve (zeros at the bins read become 1 in the array).
void UpdateNoiseGraphScale();
float NoiseLevelToY(float level);
// The bin drawn at column x and the level drawn at row y (the inverses of the
// curve plotter's placement inside the graph), after the last noise-graph paint.
float NoiseGraphXToBin(float x);
float NoiseYToLevel(float y);
void DrawNoiseFrequencyAxis(plat::gfx::DC* dc);
void DrawNoiseLevelAxis(plat::gfx::DC* dc);
void PlotNoiseCurve(plat::gfx::DC* dc, float* values, int32_t fromX, int32_t toX);
// The zoom conversions for the noise graph's view: its scroll stays 0 (the view
// never zooms), its zoom follows the zoom exponent as on the filter graph.
void NoiseScrollFromFirstBin();
void NoiseZoomFromScale();
// The bins at the graph's left and right edges after the last noise-graph paint.
void NoiseGraphBins(float* first, float* last);

// ---- freehand drawing (window capture given by the caller) ----
extern int16_t FreehandDrawing;  // set while the button is down on the graph
extern int32_t FreehandEdited;
void ClearFreehandColumns();
void BeginFreehandDraw(bool captured, int32_t y, int32_t x);
void FreehandDrawTo(bool captured, int32_t y, int32_t x);
void EndFreehandDraw(bool captured);
// Ends the stroke at button release: the next press starts a stroke of its own
// instead of joining the last point of this one.
void EndFreehandStroke();
// Turns the table into factor and target values of the current set.
void ApplyFreehandCurve();

// The names the restoration dialogs still call these by.
inline void OfflineScrollFromFirstBin() { ScrollFromFirstBin(); }
inline void ClearOfflineFreehandColumns() { ClearFreehandColumns(); }
inline void BeginOfflineFreehandDraw(bool captured, int32_t y, int32_t x) { BeginFreehandDraw(captured, y, x); }
inline void OfflineFreehandDrawTo(bool captured, int32_t y, int32_t x) { FreehandDrawTo(captured, y, x); }
inline void EndOfflineFreehandDraw(bool captured) { EndFreehandDraw(captured); }
inline void ApplyOfflineFreehandCurve() { ApplyFreehandCurve(); }
// The offline dialogs' names of the axes and plotters (the flag byte is not used).
inline void DrawOfflineFrequencyAxis(plat::gfx::DC* dc, int32_t fromX, int32_t toX) {
    DrawFrequencyAxis(dc, fromX, toX, kAxisOfflineLayout);
}
inline void DrawOfflineLevelAxes(plat::gfx::DC* dc, int32_t fromX, int32_t toX) { DrawLevelAxes(dc, fromX, toX); }
inline void PlotOfflineSpectrumCurve(plat::gfx::DC* dc, const float* levels, int32_t fromX, int32_t toX, uint8_t) {
    PlotSpectrumCurve(dc, levels, fromX, toX);
}
inline void PlotOfflineGainCurve(plat::gfx::DC* dc, const float* gains, int32_t fromX, int32_t toX, uint8_t) {
    PlotGainCurve(dc, gains, fromX, toX);
}
