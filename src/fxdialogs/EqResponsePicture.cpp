// The response picture of the EQ dialogs.
#include "fxdialogs/EqResponsePicture.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Objects.h"
#include "ui/controls/BKDCLayer.h"

// Paints an equalizer's summed response from back to front: background, grid, translucent fill,
// curve line. DrawEqResponse gets the levels from DrawEqCurve and the axes from GetEqGraphLayout,
// and hands that layout to the two grid functions, so grid and curve share one scale. The layout
// and the curve's rows outlive the call in two globals that the next drawing overwrites. The rows
// count from that layout's left edge, so the two must be read as a pair.
EqGraphLayout EqLastGraphLayout;
std::vector<int32_t> EqLastCurveRows;

namespace {
namespace pg = plat::gfx;

// The fill's constant opacity (of 255).
constexpr uint8_t kEqFillAlpha = 120;
// The response is drawn with 20 dB to half the graph's height.
constexpr float kEqCurveScale = 20.0f;
}  // namespace

void GetEqGraphLayout(const plat::win::RECT& control, bool skinned, int32_t rate, EqGraphLayout* g) {
    if (!g) return;
    if (skinned) {
        g->left = control.left + 10;
        g->top = control.top;
    } else {
        g->left = control.left + 40;
        g->top = control.top + 10;
    }
    g->right = control.right;
    g->bottom = control.bottom;
    g->offset = 0;
    // The axis plots log10(bin + 10) - 1: the 10 puts bin 0 on the left edge instead of at minus
    // infinity, and bin 2038 on the right edge. A graph 462 pixels wide gets about 200 pixels per
    // tenfold step.
    g->xScale = (g->right - g->left) / (std::log10(2048.0) - 1.0);
    g->rate = rate > 0 ? rate : 44100;
}

void DrawEqFrequencyLine(pg::HDC dc, const EqGraphLayout& g, int32_t frequency, const char* label) {
    // The bin width of the 4096-point measurement as a whole number (10 at 44100 Hz).
    const int32_t binWidth = std::max(1, g.rate >> 12);
    // At 44100 Hz and a scale of 200, 1000 Hz gives 1000 / 10 + 10 = 110, whose logarithm less 1
    // is 1.04: 208 pixels from the left edge.
    const int32_t x = g.left + static_cast<int32_t>((std::log10(double(frequency) / binWidth + 10.0) - 1.0) * g.xScale);
    if (x > g.right) return;
    dc->MoveToEx(x, g.top + 5, nullptr);
    dc->LineTo(x, g.bottom - 5);
    if (label) dc->TextOut(std::min(x, g.right - 50) - 14, g.top + 6, label);
}

void DrawEqLevelLine(pg::HDC dc, const EqGraphLayout& g, int32_t db, const char* label) {
    // The height spans 40 dB, +20 at the top and -20 at the bottom. With 200 pixels, +5 dB lies
    // 200 * 15 / 40 = 75 below the top.
    const int32_t y = g.top + (g.bottom - g.top) * (20 - db) / 40;
    dc->MoveToEx(g.left + 10, y, nullptr);
    dc->LineTo(g.right - 10, y);
    if (label) dc->TextOut(g.left - 5, y - 8, label);
}

// The curve line comes after the blending so that it keeps its full colour. Without a device
// context or a block nothing is drawn, and the two globals keep their earlier contents.
void DrawEqResponse(pg::HDC dc, const plat::win::RECT& control, EqDesignBlock* block, int32_t rate, float volume,
                    bool skinned) {
    if (!dc || !block) return;
    std::vector<float> curve(2049 + 8, 0.0f);
    DrawEqCurve(block, rate, curve.data());
    EqGraphLayout g;
    GetEqGraphLayout(control, skinned, rate, &g);
    EqLastGraphLayout = g;
    // The owner-drawn picture starts from its dark background.
    pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(10, 12, 16));
    dc->FillRect(&control, back);
    pg::DeleteObject(back);
    const pg::COLORREF gridColour = skinned ? pg::RGB(65, 92, 137) : pg::RGB(0, 128, 0);
    const pg::COLORREF curveColour = skinned ? pg::RGB(255, 23, 23) : pg::RGB(0, 255, 0);
    pg::HPEN grid = pg::CreatePen(0, 1, gridColour);
    pg::HGDIOBJ oldPen = dc->SelectObject(grid);
    dc->SetBkMode(1);
    dc->SetTextColor(pg::RGB(168, 184, 220));
    for (int32_t f : {100, 200, 500, 1000, 2000, 5000, 10000})
        DrawEqFrequencyLine(dc, g, f, f == 100 ? "100 Hz" : f == 1000 ? "1 KHz" : f == 10000 ? "10 KHz" : nullptr);
    const struct {
        int32_t db;
        const char* label;
    } levels[] = {{0, "  0"}, {5, "  5"}, {10, " 10"}, {15, " 15"}, {-5, "- 5"}, {-10, "-10"}, {-15, "-15"}, {-20, "-20"}};
    for (const auto& lv : levels) DrawEqLevelLine(dc, g, lv.db, lv.label);

    // The curve's row per pixel column: point k spans the columns from
    // (log10(k + 10) - 1) x scale + 5 to (log10(k + 11) - 1) x scale + 5, the row
    // stepping linearly to the next point's; one dB of volume moves it as far as
    // one dB of response.
    const int32_t h = g.bottom - g.top;
    const int32_t width = std::max(0, g.right - g.left);
    std::vector<int32_t>& rows = EqLastCurveRows;
    // -1 marks a column without a curve. The extra entry lets the last line segment read column c
    // + 1.
    rows.assign(static_cast<size_t>(width) + 1, -1);
    // With a height of 200, 10 dB of response raises the row by 100 * 10 / 20 = 50 pixels, and 10
    // dB of volume by 200 * 10 * 0.025 = 50 as well.
    auto rowOf = [&](int32_t k) {
        return g.top + h / 2 - h * volume * 0.025 - (h / 2) * curve[static_cast<size_t>(k)] / kEqCurveScale;
    };
    auto limit = [&](double y) { return std::clamp(static_cast<int32_t>(y), g.top, g.bottom); };
    for (int32_t k = 0; k < 2048; ++k) {
        // At a scale of 200, point 0 covers columns 5 to 12, and its end, 13, is the start of
        // point 1, so no gap arises. Farther right several points share a column: start then
        // equals end, and the inner loop with its division is skipped.
        const int32_t start = static_cast<int32_t>((std::log10(k + 10.0) - 1.0) * g.xScale) + 5;
        const int32_t end = static_cast<int32_t>((std::log10(k + 11.0) - 1.0) * g.xScale) + 5;
        if (g.left + start > g.right) break;
        const int32_t y0 = limit(rowOf(k)), y1 = limit(rowOf(k + 1));
        for (int32_t c = start; c < end; ++c) {
            if (!(g.left < c && g.left + c < g.right - 10) || c > width) continue;
            // The + 1 lets the point's last column reach y1: from 100 to 60 over 8 columns, the
            // first gets 95 and the last 60.
            rows[static_cast<size_t>(c)] = y0 + (y1 - y0) * (c - start + 1) / (end - start);
        }
    }

    // Between the 0 dB middle and the curve, a translucent fill in the curve's colour.
    if (pg::GetAlphaBlendProc() && control.right > 0 && control.bottom > 0) {
        const pg::RECT all{0, 0, control.right, control.bottom};
        // Holds the picture as it is before the fill. The bars are painted opaque onto dc and
        // copied into a second layer, which is then blended over this one; outside the bars both
        // layers are alike.
        CBKDCLayer base;
        base.Create(dc, all, control.right, control.bottom);
        if (base.memoryDC) {
            base.memoryDC->BitBlt(0, 0, control.right, control.bottom, dc, 0, 0, pg::SRCCOPY);
            base.rect = all;
            base.valid = true;
            pg::HBRUSH fill = pg::CreateSolidBrush(curveColour);
            const int32_t middle = (g.top + g.bottom) / 2;
            for (int32_t c = 0; c <= width; ++c) {
                const int32_t y = rows[static_cast<size_t>(c)];
                if (y < 0 || y == middle) continue;
                const pg::RECT bar{g.left + c, std::min(y, middle), g.left + c + 1, std::max(y, middle)};
                dc->FillRect(&bar, fill);
            }
            pg::DeleteObject(fill);
            CBKDCLayer filled;
            filled.Create(dc, all, control.right, control.bottom);
            if (filled.memoryDC) {
                filled.memoryDC->BitBlt(0, 0, control.right, control.bottom, dc, 0, 0, pg::SRCCOPY);
                filled.alpha = kEqFillAlpha;
                filled.rect = all;
                filled.valid = true;
                base.BlendLayer(filled);
                if (base.valid) base.CopyToDC(dc, all);
                filled.Release();
            }
            base.Release();
        }
    }

    // The curve: a line from each drawn column to the next.
    pg::HPEN pen = pg::CreatePen(0, 1, curveColour);
    dc->SelectObject(pen);
    for (int32_t c = 0; c < width; ++c) {
        const int32_t a = rows[static_cast<size_t>(c)], b = rows[static_cast<size_t>(c) + 1];
        if (a < 0 || b < 0) continue;
        dc->MoveToEx(g.left + c, a, nullptr);
        dc->LineTo(g.left + c + 1, b);
    }
    // The first pen goes back before the deletes, because a pen still selected into a device
    // context must not be deleted.
    dc->SelectObject(oldPen);
    pg::DeleteObject(grid);
    pg::DeleteObject(pen);
}
