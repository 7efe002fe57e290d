// The response picture of the EQ dialogs.
#include "fxdialogs/EqResponsePicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gfx/Objects.h"

void DrawEqResponse(plat::gfx::HDC dc, const plat::win::RECT& r, EqDesignBlock* block, int32_t rate,
                           float volume) {
    namespace pg = plat::gfx;
    EqDesignBlock& d = *block;
    std::vector<float> curve(2049, 0.0f);
    DrawEqCurve(&d, rate, curve.data());
    pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(10, 12, 16));
    dc->FillRect(&r, back);
    pg::DeleteObject(back);
    const int left = r.left + 40, top = r.top + 10, right = r.right - 4, bottom = r.bottom - 10;
    const double xScale = (right - left) / (std::log10(2048.0) - 1.0);
    const int binWidth = rate >> 12;
    pg::HPEN grid = pg::CreatePen(0, 1, pg::RGB(65, 92, 137));
    pg::HGDIOBJ oldPen = dc->SelectObject(grid);
    dc->SetBkMode(1);
    dc->SetTextColor(pg::RGB(168, 184, 220));
    for (int f : {100, 200, 500, 1000, 2000, 5000, 10000}) {
        const int x = left + static_cast<int>((std::log10(double(f) / binWidth + 10.0) - 1.0) * xScale);
        if (x > right) continue;
        dc->MoveToEx(x, top + 5, nullptr);
        dc->LineTo(x, bottom - 5);
        const char* label = f == 100 ? "100 Hz" : f == 1000 ? "1 KHz" : f == 10000 ? "10 KHz" : nullptr;
        if (label) dc->TextOut(std::min(x, right - 50) - 14, top + 6, label);
    }
    const struct { int db; const char* label; } levels[] = {{0, "  0"},   {5, "  5"},   {10, " 10"},  {15, " 15"},
                                                            {-5, "- 5"},  {-10, "-10"}, {-15, "-15"}, {-20, "-20"}};
    for (const auto& lv : levels) {
        const int y = top + (bottom - top) * (20 - lv.db) / 40;
        dc->MoveToEx(left + 10, y, nullptr);
        dc->LineTo(right - 10, y);
        dc->TextOut(left - 35, y - 8, lv.label);
    }
    pg::HPEN pen = pg::CreatePen(0, 2, pg::RGB(255, 23, 23));
    dc->SelectObject(pen);
    const int h = bottom - top;
    bool first = true;
    for (int k = 0; k < 2048; ++k) {
        const int x = left + static_cast<int>((std::log10(k + 10.0) - 1.0) * xScale);
        if (x >= right) break;
        const double y = top + h / 2 - h * volume * 0.025 - (h / 2) * curve[static_cast<size_t>(k)] / 20.0;
        const int yy = std::clamp(static_cast<int>(y), static_cast<int>(top), static_cast<int>(bottom));
        if (first) dc->MoveToEx(x, yy, nullptr);
        else dc->LineTo(x, yy);
        first = false;
    }
    dc->SelectObject(oldPen);
    pg::DeleteObject(grid);
    pg::DeleteObject(pen);
}
