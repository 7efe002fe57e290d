// The impulse-response graph of the offline room simulator: the response's level
// over time weighted by a room envelope (rising early reflections up to a peak at a
// tenth of the reference length, then the late decay), the envelope itself, and
// time and level axes. The graph only displays; the response is never changed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

struct RoomGraph {
    // The plot: the placeholder's rectangle with its left edge 20 pixels in.
    int32_t x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    int32_t timeDivisions = 8, levelDivisions = 5, points = 2048;
    double earlyPercent = 10.0;
    double linOffset = 168.0, linFactor = 167.0, irFactor = 170.0;
    double logOffset = 283.0, logFactor = 38.0;
    // What is drawn: 1 "dB lin", 2 "dB log"; early, late and length in percent; the
    // shown length L, the reference length M (samples) and the response's rate.
    int32_t scale = 1, frefl = 100, diffusdamp = 100, lenght = 100;
    int64_t shown = 1, reference = 1;
    int32_t rate = 44100;
    // The drawing tools and the colour that clears the label strips.
    plat::gfx::COLORREF background = 0;
    plat::gfx::HPEN gridPen = nullptr, irPen = nullptr, envelopePen = nullptr, backPen = nullptr;
    plat::gfx::HBRUSH backBrush = nullptr, plotBrush = nullptr;
    // The values of the last drawing.
    bool drawnValid = false;
    int32_t drawnFrefl = 0, drawnDiffusdamp = 0, drawnLenght = 0, drawnScale = 0;
    const ProjektInfo* drawnProject = nullptr;
};

// Sets the graph up over the placeholder (client coordinates) and makes its tools.
void InitRoomGraph(RoomGraph* g, const plat::win::RECT& placeholder, int32_t points,
                   plat::gfx::COLORREF background);
// Releases the tools InitRoomGraph made.
void DeleteRoomGraphTools(RoomGraph* g);
// The room envelope's gain at position `pos` of a scale of `n` steps.
double RoomEnvelopeGain(const RoomGraph& g, int64_t n, int64_t pos);
// The row of level `level` (a fraction of full scale): the response's curve clamps
// to the plot, the envelope's only to its bottom.
int32_t RoomGraphRow(const RoomGraph& g, double level, bool responseCurve);
// The text of level division j (empty for a value that truncates to 0; "0" at the
// top, "dB" at the bottom).
std::string RoomGraphLevelLabel(const RoomGraph& g, int32_t j);
// A time in seconds as the labels print it.
std::string RoomGraphTimeText(double seconds);
// Draws the whole graph into `dc`: `samples` are the response's first channel on
// the 16-bit scale, `count` of them (at least the shown length where present), and
// records the values drawn with for `project`.
void PaintRoomGraph(plat::gfx::HDC dc, RoomGraph* g, const float* samples, int64_t count, const ProjektInfo* project);
// Whether a drawing now would show other values than the last one.
bool RoomGraphChanged(const RoomGraph& g, const ProjektInfo* project);
