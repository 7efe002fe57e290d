// The dynamics dialogs' transfer graphs.
#include "fxdialogs/dynamics/DynamicsGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/kernels/DynamicsBlock.h"
#include "platform/gfx/Objects.h"
#include "ui/controls/BK_PointCurve.h"

namespace pg = plat::gfx;

// Works on a square in which each quarter of the side spans 20 dB, with input running left to
// right and output bottom to top. R, T and G are pixel distances for ratio, threshold and gate,
// and each mode lists the corners of its polyline from left to right. A mode without a case gives
// an empty list, which the drawing helpers accept.
std::vector<GraphPoint> CompressorGraphPoints(const DynamicsPreviewSettings& s, int32_t left, int32_t top,
                                              int32_t side, std::vector<GraphLine>* extra) {
    std::vector<GraphPoint> p;
    const int32_t right = left + side, bottom = top + side;
    const int32_t Q = side / 4;
    // A ratio below 1 (which the dialog never keeps) would have no logarithm.
    const float ratio = std::max(s.ratio, 1.0f);
    // With side 200, Q is 50: ratio 4 gives R = 30 (0.602 * 50, cut to an integer), threshold -20
    // gives T = 50 below the top edge, and gate -50 gives G = 30 * 50 / 20 = 75 from the left
    // edge.
    const int32_t R = static_cast<int32_t>(std::log10(ratio) * Q);
    const int32_t T = static_cast<int32_t>(-Q * s.threshold * 0.05f);
    const int32_t G = (s.gate + 80) * Q / 20;
    // A gate at -80 or lower sits on or beyond the left edge, so the curve is drawn without a gate
    // step.
    const bool gate = s.gate > -80;
    auto add = [&](int32_t x, float y) { p.push_back({x, y}); };
    // The right end of mode 7's upper segment. Ratio 1 leaves it at the top corner, so the curve
    // stays the plain diagonal; ratio 10 with T = 50 puts it 38 pixels below the top.
    const float bend = static_cast<float>(top + 0.76 * T * std::log10(ratio));
    switch (s.mode) {
        case 1:
            if (!gate) {
                // The unity slope is raised by R, so it meets the threshold's height R pixels
                // earlier. With left and top 0, side 200, R = 30 and T = 50 the corners are
                // (0,170), (120,50) and (200,0).
                add(left, bottom - R), add(right - R - T, top + T), add(right, top);
            } else {
                const int32_t y1 = std::max(bottom - R - G, top);
                add(left, bottom), add(left + G, bottom), add(left + G, y1);
                // When the gate opens at or past the knee, the knee point is left out, since
                // adding it would make the line run back to the left. With G = 75, y1 is 95, which
                // lies below the knee at 50, so the knee stays.
                if (top + T >= y1) add(right, top);
                else add(right - R - T, top + T), add(right, top);
            }
            break;
        case 7:
            if (!gate) {
                add(left, bottom), add(right - T, top + T), add(right, bend);
            } else {
                const int32_t y2 = std::max(bottom - G, top + T);
                add(left, bottom), add(left + G, bottom), add(left + G, y2);
                if (top + T >= y2) add(right, bend);
                else add(right - T, top + T), add(right, bend);
            }
            break;
        case 2:
            // Here the unity slope is lowered by R and leaves the bottom edge only at left + R. A
            // gate at or left of that point would cut a part that is already at the floor, so the
            // ungated shape serves for both.
            if (!gate || R >= G) {
                add(left + R, bottom), add(right - T, top + T + R), add(right, top);
            } else {
                const int32_t y3 = std::clamp(R + bottom - G, top, bottom);
                add(left, bottom), add(left + G, bottom), add(left + G, y3);
                if (top + T + R >= y3) add(right, top);
                else add(right - T, top + T + R), add(right, top);
            }
            break;
        case 3:
            if (!gate) {
                add(left, bottom), add(right - T, top + T), add(right, top + T);
            } else {
                const int32_t y4 = std::max(bottom - G, top + T);
                add(left, bottom), add(left + G, bottom), add(left + G, y4);
                if (top + T >= y4) {
                    add(right, top + T);
                } else {
                    // The continuation of the diagonal above the threshold, returned apart from
                    // the curve because it branches off at the knee; the caller draws it as a
                    // separate line. A null `extra` simply drops it.
                    if (extra) extra->push_back({right, top, right - T, top + T});
                    add(right - T, top + T), add(right, top + T);
                }
            }
            break;
        case 5:
            if (!gate) {
                // The whole slope is raised by T and reaches the top edge T pixels before the
                // right side, then runs flat along it.
                add(left, bottom - T), add(right - T, top), add(right, top);
            } else {
                add(left, bottom), add(left + G, bottom), add(left + G, std::max(bottom - T - G, top));
                add(right - T, top), add(right, top);
            }
            break;
        case 4:
            if (!gate) add(left, bottom), add(right, top);
            else add(left, bottom), add(left + G, bottom), add(left + G, bottom - G), add(right, top);
            break;
        default: break;
    }
    return p;
}

// Samples the static curve once per pixel column, both edges included, so side 200 gives 201
// points. Unlike the corner version it takes the gain from DynamicsStaticCurve and adds the output
// gain. Mode 6 and an empty square give no points.
std::vector<GraphPoint> ProcessorCurvePoints(const DynamicsPreviewSettings& s, int32_t left, int32_t top, int32_t side) {
    std::vector<GraphPoint> p;
    if (s.mode == 6 || side <= 0) return p;
    const DynamicsStaticCurve curve(s);
    const bool gate = s.gate > -100;
    const double gateLevel = std::pow(10.0, s.gate * 0.05);
    const double bottom = top + side;
    p.reserve(static_cast<size_t>(side) + 1);
    for (int32_t c = 0; c <= side; ++c) {
        // Columns map linearly to -80..0 dB: with side 200, column 100 is -40 dB, a linear level
        // of 0.01.
        const double in = c * 80.0 / side - 80.0;
        const float v = static_cast<float>(std::pow(10.0, in * 0.05));
        double y = bottom;
        // Columns below the gate keep y at the bottom edge, as does an output of zero, whose
        // logarithm must not be taken.
        if (!(gate && v < gateLevel)) {
            const double out = static_cast<double>(v) * curve.Target(v);
            if (out > 0.0) {
                // The output is capped at 0 dB so the curve stays inside the top edge, and the
                // next line stops it at the bottom for anything under -80 dB. An output of -20 dB
                // with side 200 lands 50 pixels below the top.
                const double db = std::min(20.0 * std::log10(out) + s.outputGain, 0.0);
                y = std::min(top - db * side / 80.0, bottom);
            }
        }
        p.push_back({left + c, static_cast<float>(y)});
    }
    return p;
}

// Uses the same column and dB mapping as ProcessorCurvePoints, but the block's own function
// returns the finished output level, so no gate or output gain is applied here.
std::vector<GraphPoint> BlockCurvePoints(const DynamicsBlock& b, bool compressorLaw, int32_t left, int32_t top,
                                         int32_t side) {
    std::vector<GraphPoint> p;
    if (b.mode == 6 || side <= 0) return p;
    const double bottom = top + side;
    p.reserve(static_cast<size_t>(side) + 1);
    for (int32_t c = 0; c <= side; ++c) {
        const double in = c * 80.0 / side - 80.0;
        const float v = static_cast<float>(std::pow(10.0, in * 0.05));
        const double out = DynamicsBlockStaticOutput(&b, v, compressorLaw);
        double y = bottom;
        if (out > 0.0) y = std::min(top - std::min(20.0 * std::log10(out), 0.0) * side / 80.0, bottom);
        p.push_back({left + c, static_cast<float>(y)});
    }
    return p;
}

std::vector<GraphPoint> DistortionGraphPoints(const DistortionTable* table, int32_t level, int32_t left, int32_t top) {
    std::vector<GraphPoint> p{{left, static_cast<float>(top + 200)}};
    if (level != 0 && table) {
        for (int32_t c = 0; c < 200; ++c) {
            const double in = -0.4 * (200 - c);
            // The input level becomes an index into the table's positive half: column 150 is -20
            // dB, which gives 3276, and column 0 is -80 dB, which gives 3.
            const int32_t index = std::clamp(static_cast<int32_t>(std::pow(10.0, in / 20.0) * 32768), 0, 32767);
            const int32_t v = table->out[index];
            // Zero and negative table values have no usable logarithm and go to the -80 dB floor.
            // A value of 16384 is about -6 dB and is drawn some 15 pixels below the top.
            const double out = v > 0 ? std::max(20.0 * std::log10(v / 32768.0), -80.0) : -80.0;
            p.push_back({left + c, static_cast<float>(top + 2.5 * std::fabs(out))});
        }
    } else {
        p.push_back({left + 200, static_cast<float>(top)});
    }
    return p;
}

namespace {

// The translucent fill under the curve: one-pixel columns from the curve down to
// `bottom`, blended over what is there with a constant alpha. Without the blend
// entry the fill is left out.
void FillUnderCurve(pg::HDC dc, const std::vector<GraphPoint>& points, int32_t bottom, pg::COLORREF colour,
                    uint8_t alpha, const pg::RECT& area) {
    auto blend = pg::GetAlphaBlendProc();
    if (!blend || points.size() < 2) return;
    CBK_PointCurve curve;
    // The curve table takes unsigned positions, so a negative x is raised to 0 instead of wrapping
    // to a huge index.
    for (const GraphPoint& q : points) curve.AddPoint(static_cast<unsigned>(std::max(q.x, 0)), q.y);
    if (!curve.BuildTable()) return;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    pg::HDC layer = pg::CreateCompatibleDC(dc);
    pg::HBITMAP bits = pg::CreateCompatibleBitmap(dc, w, h);
    pg::HBITMAP old = layer->SelectObject(bits);
    // The layer starts as a copy of what is already on screen. Blending the whole rectangle back
    // then leaves pixels outside the columns as they were, and only the columns take on the tint.
    layer->BitBlt(0, 0, w, h, dc, area.left, area.top, pg::SRCCOPY);
    for (const CBK_PointCurve::Entry& e : curve.entries) {
        const int32_t x = static_cast<int32_t>(e.index) - area.left;
        const int32_t y = static_cast<int32_t>(e.value) - area.top;
        const int32_t height = static_cast<int32_t>(bottom - e.value);
        if (height > 0) layer->FillSolidRect(x, y, 1, height, colour);
    }
    pg::BLENDFUNCTION f;
    f.BlendOp = pg::AC_SRC_OVER;
    f.SourceConstantAlpha = alpha;
    blend(dc, area.left, area.top, w, h, layer, 0, 0, w, h, f);
    // GDI does not delete a bitmap while it is selected into a device context, so the old one goes
    // back in first.
    layer->SelectObject(old);
    pg::DeleteObject(bits);
    pg::DeleteDC(layer);
}

void DrawCurveLine(pg::HDC dc, const std::vector<GraphPoint>& points) {
    if (points.empty()) return;
    dc->MoveToEx(points[0].x, static_cast<int32_t>(points[0].y), nullptr);
    for (size_t i = 1; i < points.size(); ++i) dc->LineTo(points[i].x, static_cast<int32_t>(points[i].y));
}

pg::HFONT ArialFont(int32_t height, int32_t escapement) {
    // The negative height asks for a character height instead of a cell height. The angle is in
    // tenths of a degree, so 900 makes text that runs upwards.
    return pg::CreateFont(-height, 0, escapement, escapement, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}

}  // namespace

// The curve source is picked in a fixed order: a block wins, then the sampled processor curve,
// then the corner polyline. The rectangle is changed for the caller too: it becomes a square of
// its longer side, growing right and down, so 180 by 200 becomes 200 by 200.
void PaintCompressorGraph(pg::HDC dc, pg::RECT* g, const DynamicsPreviewSettings& s, bool processorCurve,
                          const DynamicsBlock* block) {
    if (!dc || !g) return;
    int32_t side = g->bottom - g->top;
    if (side < g->right - g->left) side = g->right - g->left;
    g->right = g->left + side;
    g->bottom = g->top + side;
    const int32_t left = g->left, top = g->top, right = g->right, bottom = g->bottom;
    const pg::RECT area{left - 20, top - 20, right + 1, bottom + 1};
    dc->FillSolidRect(left - 24, top - 30, side + 30, side + 52, pg::RGB(6, 7, 12));
    pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(21, 29, 50));
    pg::HPEN black = pg::CreatePen(0, 1, pg::RGB(0, 0, 0));
    pg::HGDIOBJ oldBrush = dc->SelectObject(back);
    pg::HGDIOBJ oldPen = dc->SelectObject(black);
    // Rectangle leaves out its right and bottom edges, hence the + 1 to put the border on `right`
    // and `bottom`.
    dc->Rectangle(left, top, right + 1, bottom + 1);
    pg::HPEN grid = pg::CreatePen(0, 1, pg::RGB(67, 91, 137));
    dc->SelectObject(grid);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(166, 186, 221));
    pg::HFONT font = ArialFont(13, 0);
    pg::HGDIOBJ oldFont = dc->SelectObject(font);
    // Steps of an eighth of the side are 10 dB each. The tenth step falls outside the square and
    // is skipped by the edge tests, and labels stop at -60. The top labels count from the right,
    // where the input is 0 dB.
    for (int32_t i = 0, n = 0; i <= 9; ++i, n -= 10) {
        const int32_t y = top + static_cast<int32_t>(i * side * 0.125);
        const int32_t x = left + static_cast<int32_t>(i * side * 0.125);
        if (y <= bottom) dc->MoveToEx(left, y, nullptr), dc->LineTo(right, y);
        if (x <= right) dc->MoveToEx(x, top, nullptr), dc->LineTo(x, bottom);
        if (n >= -60) {
            char t[16];
            std::snprintf(t, sizeof t, "%3d", n);
            dc->TextOut(left - 20, y - 5, t);
            dc->TextOut(static_cast<int32_t>(right - i * side * 0.125 - 12), top - 18, t);
        }
    }
    dc->TextOut(left - 20, top - 18, "dB   Input");
    pg::HFONT small = ArialFont(11, 900);
    dc->SelectObject(small);
    dc->TextOut(left - 20, bottom, "Output");
    dc->SelectObject(font);
    // The diagonal shows output equal to input, as a reference for the curve.
    dc->MoveToEx(left, bottom, nullptr);
    dc->LineTo(right, top);
    std::vector<GraphLine> extra;
    const std::vector<GraphPoint> points =
        block            ? BlockCurvePoints(*block, DynamicsBlockCompressorLaw(), left, top, side)
        : processorCurve ? ProcessorCurvePoints(s, left, top, side)
                         : CompressorGraphPoints(s, left, top, side, &extra);
    // The fill comes before the curve so that the line stays untinted on top of it.
    FillUnderCurve(dc, points, bottom, pg::RGB(255, 12, 11), 90, area);
    pg::HPEN curve = pg::CreatePen(0, 2, pg::RGB(255, 11, 11));
    dc->SelectObject(curve);
    for (const GraphLine& l : extra) dc->MoveToEx(l.x1, l.y1, nullptr), dc->LineTo(l.x2, l.y2);
    DrawCurveLine(dc, points);
    // The caller's pen, brush and font are put back before the loop deletes the ones made here,
    // since objects still selected must not be deleted.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldFont);
    for (pg::HGDIOBJ o : {static_cast<pg::HGDIOBJ>(back), static_cast<pg::HGDIOBJ>(black),
                          static_cast<pg::HGDIOBJ>(grid), static_cast<pg::HGDIOBJ>(curve),
                          static_cast<pg::HGDIOBJ>(font), static_cast<pg::HGDIOBJ>(small)})
        pg::DeleteObject(o);
}

// The square is always 200 pixels, with a grid line every 50 pixels for 20 dB. No font is selected
// here, so the labels use whatever font the device context already holds.
void PaintDistortionGraph(pg::HDC dc, int32_t left, int32_t top, const DistortionTable* table, int32_t level) {
    if (!dc) return;
    const int32_t right = left + 200, bottom = top + 200;
    const pg::RECT area{left - 28, top - 29, right + 17, bottom + 17};
    dc->FillSolidRect(&area, pg::RGB(6, 7, 12));
    dc->FillSolidRect(left, top, 200, 200, pg::RGB(21, 29, 50));
    pg::HPEN grid = pg::CreatePen(0, 1, pg::RGB(68, 90, 137));
    pg::HGDIOBJ oldPen = dc->SelectObject(grid);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(164, 187, 219));
    for (int32_t i = 0; i <= 4; ++i) {
        const int32_t d = i * 50;
        dc->MoveToEx(left - 2, top + d, nullptr), dc->LineTo(right, top + d);
        dc->MoveToEx(left + d, top - 2, nullptr), dc->LineTo(left + d, bottom);
        char t[16];
        std::snprintf(t, sizeof t, "%3d", -20 * i);
        dc->TextOut(left - 26, top + d - 5, t);
        dc->TextOut(right - d - 10, top - 20, t);
    }
    dc->MoveToEx(left, bottom, nullptr);
    dc->LineTo(right, top);
    const std::vector<GraphPoint> points = DistortionGraphPoints(table, level, left, top);
    FillUnderCurve(dc, points, bottom, pg::RGB(255, 2, 4), 70, area);
    pg::HPEN curve = pg::CreatePen(0, 1, pg::RGB(255, 2, 4));
    dc->SelectObject(curve);
    DrawCurveLine(dc, points);
    dc->SelectObject(oldPen);
    pg::DeleteObject(grid);
    pg::DeleteObject(curve);
}
