// The transfer graphs of the compressor and distortion dialogs: the curve points
// of each mode (level in along x, level out along y, 0 to -80 dB on both) and the
// painter (background, grid and labels, the unity diagonal, the curve and its
// translucent fill).
#pragma once

#include <cstdint>
#include <vector>

#include "DSP/dynamics/Compr.h"
#include "engine/SharedTypes.h"
#include "platform/gfx/DC.h"

struct GraphPoint {
    int32_t x;
    float y;
};
struct GraphLine {
    int32_t x1, y1, x2, y2;
};
// The square graph at (left, top) with side `side`: the curve of the settings'
// mode (threshold, ratio, gate), and in mode 3 with the gate below the threshold
// the stretch of the diagonal drawn again in the curve pen (`extra`).
std::vector<GraphPoint> CompressorGraphPoints(const DynamicsPreviewSettings& s, int32_t left, int32_t top,
                                              int32_t side, std::vector<GraphLine>* extra = nullptr);
// The square graph at (left, top) with side `side` drawn from the processor's
// static curve (one point a pixel column): the level a steady input reaches
// through the mode's gain, the gate (closed below its level) and the output
// gain, held within 0 to -80 dB. Mode 6 has no curve.
std::vector<GraphPoint> ProcessorCurvePoints(const DynamicsPreviewSettings& s, int32_t left, int32_t top, int32_t side);
// The same from a mixer channel's or object's prepared dynamics block: the level a
// steady input reaches through that block's kernel (DynamicsBlockStaticOutput, with
// the kernel's law `compressorLaw`), make-up and knee included. Mode 6 has none.
std::vector<GraphPoint> BlockCurvePoints(const DynamicsBlock& block, bool compressorLaw, int32_t left, int32_t top,
                                         int32_t side);
// The distortion graph (200 x 200 at left, top): the table's curve, or the
// diagonal without a table.
std::vector<GraphPoint> DistortionGraphPoints(const DistortionTable* table, int32_t level, int32_t left, int32_t top);

// Paints the compressor graph into `graph` (made square with its larger side)
// with its margin of 20 pixels left and above; the rectangle is updated. With
// `processorCurve` the curve is the one ProcessorCurvePoints gives (the offline
// compressor, whose audio runs through that processor), else the mode's points.
// With a `block` the curve is that block's kernel curve (BlockCurvePoints).
void PaintCompressorGraph(plat::gfx::HDC dc, plat::gfx::RECT* graph, const DynamicsPreviewSettings& s,
                          bool processorCurve = false, const DynamicsBlock* block = nullptr);
// Paints the distortion graph at (left, top), its margin around it.
void PaintDistortionGraph(plat::gfx::HDC dc, int32_t left, int32_t top, const DistortionTable* table, int32_t level);
