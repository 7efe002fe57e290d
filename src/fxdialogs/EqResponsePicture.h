// The response picture of the EQ dialogs: the summed response of a design over a
// logarithmic frequency axis, with the frequency and level grid and a translucent
// fill between the 0 dB line and the curve.
#pragma once

#include <cstdint>
#include <vector>

#include "DSP/filters/EqDesign.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// Where the graph lies in the picture control: its edges, a vertical offset
// (always 0), the x scale W / (log10(2048) - 1) with W = right - left, and the
// sample rate of the drawing.
struct EqGraphLayout {
    int32_t left = 0, top = 0, right = 0, bottom = 0, offset = 0;
    double xScale = 0.0;
    int32_t rate = 44100;
};
// The layout of the last drawing; the parametric EQ places its points by it.
extern EqGraphLayout EqLastGraphLayout;
// The rows of the curve of the last drawing, one per pixel column from the
// layout's left edge (-1 where no column was drawn).
extern std::vector<int32_t> EqLastCurveRows;

// The graph inside the picture control's rectangle `control`: in a skinned dialog
// 10 pixels in from the left edge and the whole height; in a plain one 40 pixels
// in from the left and 10 below the top, to the control's right and bottom.
void GetEqGraphLayout(const plat::win::RECT& control, bool skinned, int32_t rate, EqGraphLayout* layout);
// One frequency line of the grid (with its label when given); none past the right edge.
void DrawEqFrequencyLine(plat::gfx::HDC dc, const EqGraphLayout& g, int32_t frequency, const char* label);
// One level line of the grid with its label.
void DrawEqLevelLine(plat::gfx::HDC dc, const EqGraphLayout& g, int32_t db, const char* label);
// Designs `block` at `rate` with the 4096-point measurement and draws its summed
// response, shifted by `volume` dB, into the picture control's rectangle of `dc`;
// `skinned` picks the skinned dialogs' layout and colours.
void DrawEqResponse(plat::gfx::HDC dc, const plat::win::RECT& control, EqDesignBlock* block, int32_t rate,
                    float volume, bool skinned);
