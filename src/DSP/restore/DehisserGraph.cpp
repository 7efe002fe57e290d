// The dehisser's graph painter: set-up, axes, curves.
#include "DSP/restore/DehisserGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/SpectralGraph.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

constexpr pg::COLORREF kDhLightGrey = pg::RGB(192, 192, 192);

struct DhPens {
    pg::COLORREF background = pg::RGB(0, 0, 0), grid = pg::RGB(0, 128, 0), filter = pg::RGB(255, 0, 0);
    pg::COLORREF input = pg::RGB(255, 255, 0), output = pg::RGB(0, 255, 255), third = pg::RGB(0, 0, 255);
} g_dhPens;

void DhLine(pg::DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// The text also goes into the state's `labels`, which the paint clears once before its passes, so
// two passes leave each label in the list twice.
void DhLabel(pg::DC* dc, int32_t x, int32_t y, const std::string& text) {
    dc->TextOut(x, y, text.c_str(), static_cast<int>(text.size()));
    GetDehisserGraphState().labels.push_back(text);
}

// Selects a new pen and then deletes the one it replaces, in that order, since a pen must not be
// deleted while a DC holds it. The DC's own pen, met on the first call while `*first` is null, is
// stored instead of deleted; the caller has to select it back and delete the last pen.
void DhPen(pg::DC* dc, pg::COLORREF c, pg::HPEN* first) {
    pg::HPEN old = dc->SelectObject(pg::CreatePen(pg::PS_SOLID, 1, c));
    if (*first) pg::DeleteObject(old);
    else *first = old;
}

// Draws for Notes_vs_kHz 1 only. `fromX` and `toX` limit the grid lines, while the labels are
// written even for a partial repaint.
void DhFrequencyAxis(pg::DC* dc, int32_t fromX, int32_t toX) {
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    const DehisserGraphState& g = GetDehisserGraphState();
    const int32_t count = st.Notes_vs_kHz == 2 ? f.noteDivisions : (g.layout == 1 ? 9 : f.hzDivisions);
    const float step = static_cast<float>(f.right - f.left) / std::max(count, 1);
    if (st.Notes_vs_kHz != 1) return;
    const int32_t n = std::max(GetFftFilterCurves().graphSize, 2);
    for (int32_t k = 0; k <= count; ++k) {
        const float x = f.left + k * step;
        const int32_t xi = static_cast<int32_t>(x);
        // Grid lines are evenly spaced in pixels, so each label is worked out backwards: pixel to
        // bin, then bin to Hz. Bin 1024 at a rate of 44100 with n 4096 is 11025 Hz, labelled
        // "11.0".
        const double bin = st.Freq_lin_vs_log == 1 ? s.firstBin + k * step * (s.visibleBins / (f.right - f.left))
                                                   : OfflineXToBin(x);
        const double hz = bin * s.sampleRate / n;
        if (st.Gitter == 2 && xi >= fromX && xi <= toX) DhLine(dc, xi, g.layout == 1 ? f.top + 3 : f.top, xi, f.bottom);
        const int32_t lx = k == 0 ? f.left - 5 : k == count ? f.left / 2 + static_cast<int32_t>(k * step)
                                                            : f.left / 2 + static_cast<int32_t>(k * step) + 5;
        DhLabel(dc, lx, f.top - 16, DehisserFrequencyLabel(hz));
    }
}

void DhLevelAxis(pg::DC* dc, int32_t fromX, int32_t toX) {
    const FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    const DehisserGraphState& g = GetDehisserGraphState();
    if (g.layout == 0) {
        if (f.levelDivisions == 0) f.levelDivisions = 1;
        const int32_t count = f.levelDivisions;
        // y grows downward, so the step is negative and subtracting it moves down: top 20, bottom
        // 260 and 6 divisions give -40 and lines at 20, 60 and so on to 260.
        const float step = static_cast<float>(f.top - f.bottom) / count;
        for (int32_t k = 0; k <= count; ++k) {
            const int32_t y = static_cast<int32_t>(f.top - k * step);
            float u = OfflineYToLevel(static_cast<float>(y));
            if (st.dB_lin_vs_log != 1 && u <= 1.0f) u = 1.0001f;
            // A level of 1e6 reads 0.0 dB and 1e5 reads -20; the lower bound of 1e-20 keeps the
            // logarithm finite for a zero or negative level.
            const double v = 20.0 * std::log10(std::max(u, 1e-20f)) - 120.0;
            if (st.Gitter == 2) DhLine(dc, std::max<int32_t>(f.left, fromX), y, std::min<int32_t>(f.right, toX), y);
            // Right-aligned before the graph's left edge, so that no label runs into it.
            const std::string text = DehisserLevelLabel(v);
            const int32_t x = f.left - 4 - static_cast<int32_t>(dc->GetTextExtent(text).cx);
            DhLabel(dc, std::max<int32_t>(x, 8), k == 0 ? y - 2 : k == count ? y - 8 : y - 3, text);
        }
        return;
    }
    PlaceFilterZeroLine();
    const OfflineGraphScale& s = GetOfflineGraphScale();
    const int32_t count = f.filterDivisions;
    // Rounded once to whole pixels, so the gaps between lines stay equal. It is negative, which
    // puts positive k above the zero line.
    const int32_t r = static_cast<int32_t>(std::floor(static_cast<float>(f.top - f.bottom) / std::max(count, 1) + 0.5f));
    const int32_t y0 = static_cast<int32_t>(s.zeroLine + 0.01f);
    // The zero line need not sit in the middle, so 30 extra steps are tried on each side and those
    // outside the frame are skipped; with 8 divisions k runs from -38 to 38.
    for (int32_t k = -(count + 30); k <= count + 30; ++k) {
        const int32_t y = y0 + k * r;
        if (!(f.top < y && y < f.bottom + 5)) continue;
        char t[32];
        if (k == 0) {
            DhLine(dc, f.left, y0, f.right, y0);
            if (-count < k && k < count) {
                std::snprintf(t, sizeof t, "%.1f", 0.0);
                DhLabel(dc, f.left - 22, y - 8, t);
            }
            continue;
        }
        const double v = (s.zeroLine - y) / (s.pixelsPerDb != 0.0f ? s.pixelsPerDb : 1.0f);
        if (st.Edit_Mode == 2) DhLine(dc, std::max<int32_t>(f.left, fromX), y, std::min<int32_t>(f.right, toX), y);
        if (std::fabs(v) < 10.0) std::snprintf(t, sizeof t, "%.1f", v);
        else std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
        if (-count <= k && k <= count) DhLabel(dc, f.left - 22, y - 8, t);
    }
}

}  // namespace

DehisserGraphState& GetDehisserGraphState() {
    static DehisserGraphState s;
    return s;
}

std::string DehisserFrequencyLabel(double hz) {
    char t[32];
    if (hz == 0.0) return "0";
    if (hz < 1000.0) std::snprintf(t, sizeof t, "%#.2f", hz / 1000.0);
    else std::snprintf(t, sizeof t, "%#.1f", hz / 1000.0);
    return t;
}

// The cast drops the fraction: -45.7 gives "-45", and -10 itself already takes the whole-number
// form.
std::string DehisserLevelLabel(double db) {
    char t[32];
    if (db > -10.0) std::snprintf(t, sizeof t, "%#.1f", db);
    else std::snprintf(t, sizeof t, "%d", static_cast<int>(db));
    return t;
}

void SetupOfflineGraph(pw::HWND dialog) {
    DehisserGraphState& g = GetDehisserGraphState();
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    pw::WINDOWPLACEMENT wp;
    if (pw::HWND c = pw::GetDlgItem(dialog, 338)) pw::GetWindowPlacement(c, &wp);
    pw::RECT r = wp.rcNormalPosition;
    // These sides hold when the layout's graph control is missing; the height then comes from
    // control 338.
    r.left = 35, r.right = 310;
    auto take = [&](int id) {
        if (pw::HWND c = pw::GetDlgItem(dialog, id)) {
            pw::GetWindowPlacement(c, &wp);
            r = wp.rcNormalPosition;
        }
    };
    // Depends on `layout`, which therefore has to be set before this function runs.
    take(g.layout == 1 ? 509 : 507);
    // Copied before control 835 can overwrite `r`.
    const pw::RECT graph = r;
    if (g.layout == 1) {
        take(835);
        g.meters[0] = LevelMeterInfo{r.left - 1, r.bottom, -100.0f, 10, 200};
        g.meters[1] = LevelMeterInfo{r.left + 35, r.bottom, -100.0f, 10, 200};
    }
    const int32_t rate = GetOfflineGraphScale().sampleRate;
    CreateOfflineGraphPens(graph.left, graph.top, graph.right, graph.bottom, rate);
    f.hzDivisions = 6, f.noteDivisions = 12, f.levelDivisions = 6, f.filterDivisions = 8;
    g.levelHeadroom = 1.1f;
    GetFftFilterCurves().levelScale = 1.1f;
}

void DrawDehisserGraphInto(pg::DC* dc, int32_t left, int32_t right, int16_t passes) {
    if (!dc) return;
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterCurves& c = GetFftFilterCurves();
    if (!c.allocated) return;
    FftFilterSettings& st = GetFftFilterSettings();
    DehisserGraphState& g = GetDehisserGraphState();
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    g.labels.clear();
    g.figures = 0;
    // The band buttons ("Full", "Bass", "Without Bass") choose the shown range.
    switch (st.DehissBand) {
        // The paint writes these into the shared settings before UpdateOfflineGraphScale runs, so
        // with a band of 1 to 3 a zoom or scroll set elsewhere is replaced.
        case 1: st.Zoomx = 1, st.Scrollx = 1.0f; break;
        case 2: st.Zoomx = 69, st.Scrollx = 4.0f; break;
        case 3: st.Zoomx = 26, st.Scrollx = 1000.0f; break;
        default: break;
    }
    // Tested before the clamp: a request of 0 to 400 on a graph from 40 to 310 is cut to the edges
    // but still paints as a strip and does not clear the label bands.
    const bool full = left == f.left && right == f.right;
    left = std::clamp<int32_t>(left, f.left, f.right), right = std::clamp<int32_t>(right, f.left, f.right);
    if (full) {
        dc->FillSolidRect(25, f.top - 19, f.right - 25, 39, kDhLightGrey);
        dc->FillSolidRect(8, f.top - 19, f.left - 8, f.bottom + 5 - (f.top - 19), kDhLightGrey);
        const int32_t bottom = g.layout == 1 ? f.bottom + 6 : f.bottom;
        // One pixel larger on each side than the fill that follows, which leaves a thin frame. The
        // filter layout reaches 6 pixels lower, as DhLevelAxis lets grid lines run up to 4 pixels
        // under the bottom edge.
        dc->FillSolidRect(f.left - 1, f.top - 1, f.right - f.left + 2, bottom - f.top + 2, kDhLightGrey);
        dc->FillSolidRect(f.left, f.top, f.right - f.left, bottom - f.top, g_dhPens.background);
    } else {
        // A partial repaint fills the strip only: no frame line inside the graph.
        dc->FillSolidRect(left, f.top, right - left, f.bottom - f.top, g_dhPens.background);
    }
    dc->SelectObject(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    dc->SetBkMode(pg::TRANSPARENT);
    pg::HPEN saved = nullptr;
    DhPen(dc, g_dhPens.grid, &saved);
    g.repaint = passes > 1 ? 100 : 0;
    UpdateOfflineGraphScale();
    const int32_t mode = st.Mode >= 1 && st.Mode <= 3 ? st.Mode : 1;
    for (int16_t p = 0; p < std::max<int16_t>(passes, 1); ++p) {
        // From the second pass on, the curve pen of the pass before is still selected here.
        DhPen(dc, g_dhPens.grid, &saved);
        dc->SetTextColor(pg::RGB(0, 0, 0));
        DhFrequencyAxis(dc, left, right);
        dc->SetTextColor(g.layout == 0 ? pg::RGB(0, 0, 255) : pg::RGB(255, 0, 0));
        DhLevelAxis(dc, left, right);
        if (g.layout == 1) {
            DhPen(dc, g_dhPens.filter, &saved);
            PlotGainCurve(dc, c.sets[0].factor.data(), left, right);
            continue;
        }
        const FftCurveSet& set = c.sets[mode - 1];
        const float* first = set.analysis.data();
        const float* second = set.target.data();
        const float* third = mode == 3 ? c.sets[2].factor.data() : c.sets[1].factor.data();
        const int32_t a = st.Number_Figures, b = st.Edit_Mode;
        // Edit mode 1 shows the first figure alone. Otherwise a count of 3 shows all of them, and
        // with fewer, edit mode 2 prefers the later ones: a count of 2 gives the second and third
        // there (`figures` 6), the first and second elsewhere.
        bool d1 = false, d2 = false, d3 = false;
        if (b == 1) d1 = a >= 1 && a <= 3;
        else if (a == 3) d1 = d2 = d3 = true;
        else if (a == 2) (b == 2 ? d2 = d3 = true : d1 = d2 = true);
        else if (a == 1) (b == 2 ? d3 : d2) = true;
        g.figures = (d1 ? 1 : 0) | (d2 ? 2 : 0) | (d3 ? 4 : 0);
        if (d1) DhPen(dc, g_dhPens.input, &saved), PlotSpectrumCurve(dc, first, left, right);
        if (d2) DhPen(dc, g_dhPens.output, &saved), PlotSpectrumCurve(dc, second, left, right);
        if (d3) DhPen(dc, g_dhPens.third, &saved), PlotSpectrumCurve(dc, third, left, right);
    }
    // The select returns the last pen made by DhPen, which can be deleted once the DC has its own
    // pen back.
    if (saved) pg::DeleteObject(dc->SelectObject(saved));
    // From here on FftSettingsChanged compares against what was just painted.
    StoreDrawnSettings();
    if (g.leftEdgeBin != 0.0f) g.leftEdgeBin = OfflineXToBin(static_cast<float>(f.left));
}

// The early returns of DrawDehisserGraphInto come back here, so the DC is released whenever GetDC
// has succeeded.
void DrawDehisserGraph(int32_t left, int32_t right, pw::HWND window, int32_t n, float ignored, int16_t passes) {
    (void)n, (void)ignored;
    if (!window) return;
    pg::HDC dc = pw::GetDC(window);
    if (!dc) return;
    DrawDehisserGraphInto(dc, left, right, passes);
    pw::ReleaseDC(window, dc);
}
