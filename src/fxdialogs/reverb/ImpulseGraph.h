// The impulse-response graph of the room simulator's and the amplifier's editors:
// time across, level up (linear or decibels), the shaped response, its decay curve
// and the freehand envelope, which the mouse draws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "DSP/convolution/ImpulseResponseShaping.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// The graph's rectangle, colours and scale rate.
struct ConvGraph {
    plat::win::RECT rect{};  // the plot: the placeholder with its left edge 20 pixels in
    bool styled = false;     // the room simulator's colours (style 0x10)
    int32_t rate = 44100;    // the time axis's sample rate
    int32_t timeDivisions = 8, levelDivisions = 5;
    HWND window = nullptr;   // the editor that shows the graph
    bool doubleBuffered = true;  // drawn off screen and copied in whole
    // The level meters beside control 2417: wet, in, out (empty where none are placed).
    plat::win::RECT meters[3]{};
};
// Sets the graph up over `placeholder` (client coordinates of the editor).
void InitConvGraph(ConvGraph* g, const plat::win::RECT& placeholder, bool styled);

// What the graph shows: the used length L, zoom (1002), scroll percent (1003), the
// position in milliseconds (1013) and the level axis (1001: 1 linear, 2 decibels).
struct ConvGraphView {
    int64_t length = 1;
    int32_t zoom = 0, scroll = 0, positionMs = 0, axis = 1;
};

// Level to row and back, clamped to the rectangle; an axis other than 1 or 2 maps
// every value to the top and every row to 1.
int32_t ConvValueToY(const ConvGraph& g, int32_t axis, double v);
double ConvYToValue(const ConvGraph& g, int32_t axis, int32_t y);
// The visible length m = L / 2^zoom and the sample at the left edge.
double ConvVisibleLength(const ConvGraphView& v);
int64_t ConvViewOffset(const ConvGraph& g, const ConvGraphView& v);
// The printf format of the time labels for the visible length: four decimals below
// 0.07 s, three below 0.7 s, two below 7 s, else one.
const char* ConvTimeLabelFormat(const ConvGraph& g, const ConvGraphView& v);
// The label of time division i (seconds) and of level division j.
std::string ConvTimeLabel(const ConvGraph& g, const ConvGraphView& v, int32_t i);
std::string ConvLevelLabel(const ConvGraph& g, int32_t axis, int32_t j);

// The shaping the curves follow: the decay S(k) and the freehand envelope's gain.
struct ConvGraphShape {
    const float* samples = nullptr;  // the response's first channel (float scale)
    int64_t count = 0;
    IrShapeSettings shape;
    const IrState* envelope = nullptr;
};
// The time grid with its unit, and the level grid with its labels.
void DrawConvTimeGrid(plat::gfx::HDC dc, const ConvGraph& g);
void DrawConvLevelGrid(plat::gfx::HDC dc, const ConvGraph& g, const ConvGraphView& v);
// The decay curve S(k) over the visible part of the response.
void DrawDecayEnvelope(plat::gfx::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s);
// The largest magnitude of `frames` frames of `channels` interleaved values from
// *position (limited so that the position plus the frames stays below `limit`):
// the position advances; with a non-zero peak *peak takes it and *peakPosition its
// frame, else *peak keeps its value and *peakPosition is the stretch's middle.
// Returns the frames consumed.
int64_t ScanPeak(const float* samples, int32_t channels, int64_t frames, int64_t* position, int64_t limit,
                 float* peak, int64_t* peakPosition);
// The freehand envelope's gain at each column's peak (zoomed out) or each sample.
void DrawFreehandEnvelope(plat::gfx::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s);
// The shaped response: each column's peak (a staircase of samples when zoomed in),
// the area under it, then the time labels.
void DrawImpulseResponse(plat::gfx::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s);
// Forgets the graph's window when its editor closes (the pens live only while drawing).
void FreeConvGraphResources(ConvGraph* g);

struct ProjektInfo;
// Sets the display of a convolution editor up for `dialog`: the drawing area from its
// control 114 (20 pixels kept free at the left; empty without the control), the
// colour set (flag 0x10 the room simulator's, else the default one; `colour` is not
// read), the time axis at the project's rate, the three meters beside control 2417
// (wet in it, in and out the two halves of control 4608 next to it) and the window.
void InitConvolutionDisplay(ConvGraph* g, HWND dialog, ProjektInfo* project, int32_t colour, int32_t flags);
// Releases the display: its geometry, meters and window are cleared.
void DeleteConvolutionDisplay(ConvGraph* g);
// Draws frame, grids, labels and the three curves into `dc`. A double-buffered
// graph is drawn into a picture of its own and copied in at once, under the drawing
// mutex taken without waiting: while another drawing holds it, nothing is drawn.
// fromX..toX (clamped to the plot) is the part to redraw: a double-buffered graph
// copies only those columns, so the rest of the window keeps its picture.
void DrawConvGraph(plat::gfx::HDC dc, const ConvGraph& g, const ConvGraphView& v, const ConvGraphShape& s,
                   int32_t fromX = INT32_MIN, int32_t toX = INT32_MAX);
// The process-wide mutex of the double-buffered drawings.
std::mutex& ConvGraphDrawingMutex();

// The freehand envelope under the mouse.
struct ConvEnvelopeEdit {
    bool drawing = false, moved = false;
    int64_t lastIndex = 0;
    float lastGain = 1.0f;
};
// The envelope index and gain of a point of the graph.
void PointToEnvelope(const ConvGraph& g, const ConvGraphView& v, int32_t x, int32_t y, int64_t* index,
                         float* gain);
// A press strictly inside the rectangle starts drawing (nothing while `captured`);
// true when the envelope changed.
bool EnvelopeMouseDown(const ConvGraph& g, const ConvGraphView& v, IrState* st, ConvEnvelopeEdit* e, int32_t x,
                           int32_t y, bool captured);
// While drawing: the first move only marks; later ones store the point and fill the
// indexes between it and the last one linearly in gain. True when handled.
bool EnvelopeMouseMove(const ConvGraph& g, const ConvGraphView& v, IrState* st, ConvEnvelopeEdit* e, int32_t x,
                           int32_t y, bool captured);
// Ends drawing; true when it was drawing.
bool EnvelopeMouseUp(ConvEnvelopeEdit* e);
