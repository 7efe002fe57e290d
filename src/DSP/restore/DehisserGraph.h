// The offline dehisser's painter of the older offline FFT filter's graph: the
// set-up of its geometry from the dialog's controls, and the paint of the
// background, the frequency and level axes and the curves (the analysed spectrum,
// the spectrum less the threshold and the threshold line; or, in the filter
// layout, the filter curve on a dB axis that always shows 0 dB).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

struct LevelMeterInfo {
    int32_t x = 0, y = 0;
    float level = -100.0f;
    int32_t a = 10, b = 200;
};

struct DehisserGraphState {
    int32_t layout = 0;          // 0 spectrum layout, 1 filter layout
    int16_t repaint = 0;         // 100 when a paint makes more than one pass
    float levelHeadroom = 1.1f;
    LevelMeterInfo meters[2];
    float leftEdgeBin = 0.0f;    // kept when non-zero: the bin at the left edge after a paint
    // The figures the last paint drew: bit 0 the first, 1 the second, 2 the third.
    int32_t figures = 0;
    // The texts the last paint wrote, in order (axes' labels).
    std::vector<std::string> labels;
};
DehisserGraphState& GetDehisserGraphState();

// The labels: a frequency in Hz ("0", "%#.2f" kHz below 1 kHz, "%#.1f" from
// 1 kHz), a spectrum level in dB ("%#.1f" above -10, else whole dB toward 0).
std::string DehisserFrequencyLabel(double hz);
std::string DehisserLevelLabel(double db);

// Reads the graph rectangle (control 507, or 509 with the meters below control
// 835 in the filter layout; a missing control keeps the last placement), sets
// colours, divisions and pens.
void SetupOfflineGraph(plat::win::HWND dialog);
// Paints [left, right] of the graph (the graph's edges: the whole graph with its
// label bands) into the window's client area, or into `dc`. Nothing while the
// curves are not allocated. Holds the curves' lock for the whole paint.
void DrawDehisserGraph(int32_t left, int32_t right, plat::win::HWND window, int32_t n, float ignored, int16_t passes);
void DrawDehisserGraphInto(plat::gfx::DC* dc, int32_t left, int32_t right, int16_t passes);
