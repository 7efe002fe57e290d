// The band graphs of the multiband editors: their set-up from the dialog, the
// scale (frequency axis linear or logarithmic, level axis in dB or linear), the
// axes, the band curve plotter and the two painters that lay the translucent
// band areas over each other (stereo enhancer: bass, mid, high; multiband: four bands).
#pragma once

#include <cstdint>

#include "DSP/dynamics/EnhancerRecords.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// One plotted column: x the exact offset from the graph's left edge, y the pixel row
// (0: no point).
struct BandCurvePoint {
    double x, y;
};
constexpr int kBandCurvePoints = 800;

// Curve types of PlotBandCurve: 1-3 the enhancer's bass, mid, high; 4-7 the multiband
// bands 1-4 emphasised; 8 a multiband band not emphasised.
plat::gfx::COLORREF BandCurveFillColour(int32_t type);

// The enhancer's set-up from dialog 1565 (graph control 4435): rectangle, scale
// defaults, slider ranges, colours, and the pens once.
void SetupEnhancerDisplay(EnhancerEditorRecords* r, plat::win::HWND dialog);
// The multiband graph's set-up from dialog 1694 (graph control 507); flags 4 the
// editor's initial set-up (scheme B).
void SetupMultibandGraph(EnhancerEditorRecords* r, plat::win::HWND dialog, uint32_t flags);
// Deletes the pens and brushes of the graph.
void FreeGraphResources(EnhancerEditorRecords* r);

// The scale values from the settings, the rectangle and the spectrum range.
void UpdateGraphScale(EnhancerEditorRecords* r, float spectrumMin, float spectrumMax);
double LevelToY(const EnhancerEditorRecords* r, double magnitude, bool clamp);
// The magnitude the level axis puts on row y.
double YToLevel(const EnhancerEditorRecords* r, double y);
void DrawFrequencyAxis(EnhancerEditorRecords* r, plat::gfx::DC* dc, uint32_t flags);
void DrawLevelAxis(EnhancerEditorRecords* r, plat::gfx::DC* dc, uint32_t flags);
// The label of a level-axis row's magnitude ("%#.1f" above -10 dB, else whole dB).
void LevelAxisLabel(double magnitude, char* text, int size, int* indent);

// The split-frequency graph's conversions between a plot offset (pixels from the
// graph's left edge) and hertz, on the linear or the logarithmic axis; the
// inverse of the plotter's mapping. A frequency or rate of 0 lies at 0.
double GraphPixelToFrequency(const EnhancerEditorRecords* r, int32_t x, bool linear);
int32_t GraphFrequencyToPixel(const EnhancerEditorRecords* r, double hz, bool linear);

// Plots one band's magnitudes (bins 0..N/2) between x = left and right into the point
// table (may be null), then fills and outlines it when blending is available.
void PlotBandCurve(EnhancerEditorRecords* r, plat::gfx::DC* dc, const float* magnitudes, int32_t left,
                   int32_t right, BandCurvePoint* table, int32_t type);

// The enhancer's graph: spectrum range, pending set-up, then the painter. The device
// context is that of a paint in progress, or null for the window's own.
void DrawEnhancerGraph(DSPA_Engine* e, plat::win::HWND window, const float* bass, const float* mid,
                       const float* high, int32_t sampleRate, plat::gfx::DC* dc);
void PaintEnhancerBands(EnhancerEditorRecords* r, plat::win::HWND window, const float* bass, const float* mid,
                        const float* high, plat::gfx::DC* dc);
// The multiband graph of up to four bands (a null array: the band does not exist);
// soloOn and soloBand from the effect's "MuteFlag" and "Band".
void PaintMultibandBands(EnhancerEditorRecords* r, plat::win::HWND window, const float* const bands[4], int32_t soloOn,
                         int32_t soloBand, plat::gfx::DC* dc);
