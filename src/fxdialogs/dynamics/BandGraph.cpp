// The band graphs of the stereo enhancer and multiband editors: set-up, scale,
// axes, the curve plotter and the two layered painters.
#include "fxdialogs/dynamics/BandGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/bridge/DSPA_ParamBridge.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/controls/BKDCLayer.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// Pen and brush slots.
constexpr int kBgPenBackground = 0, kBgPenGrid = 2, kBgPenFace = 3, kBgPenBandLight = 10, kBgPenBandRed = 12;
constexpr int kBgBrushBackground = 0, kBgBrushFace = 1;  // slots 19 and 20

// The slot indexes both the colour table of the layout and the pen array. The multiband set-up
// takes schemeB when bit 4 of its flags is set and schemeA otherwise; rows without the multiband
// mark hold 0 there because those colours are not read.
struct BgColourRow {
    int slot;
    pg::COLORREF enhancer, schemeA, schemeB;
    bool multiband;  // made by the multiband set-up too
};
// Slots 0 to 3 are absent because both set-ups make those pens separately, from the background,
// colour 1, the grid and the dialog face.
constexpr BgColourRow kBgRows[] = {
    {5, pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), true},
    {6, pg::RGB(255, 0, 0), pg::RGB(0, 255, 0), pg::RGB(162, 218, 253), true},
    {7, pg::RGB(0, 255, 0), pg::RGB(0, 255, 0), pg::RGB(162, 218, 253), true},
    {9, pg::RGB(0, 20, 141), 0, 0, false},
    {10, pg::RGB(169, 228, 255), 0, 0, false},
    {11, pg::RGB(144, 0, 18), 0, 0, false},
    {12, pg::RGB(255, 25, 25), 0, 0, false},
    {13, pg::RGB(255, 0, 0), pg::RGB(255, 0, 0), pg::RGB(255, 0, 0), true},
    {14, pg::RGB(255, 0, 0), pg::RGB(255, 0, 0), pg::RGB(255, 0, 0), true},
    {15, pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), true},
    {16, pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), pg::RGB(0, 255, 255), true},
    {17, pg::RGB(255, 255, 0), pg::RGB(255, 255, 0), pg::RGB(255, 255, 0), true},
    {18, pg::RGB(255, 255, 0), pg::RGB(255, 255, 0), pg::RGB(255, 255, 0), true},
};

pg::COLORREF BgFaceColour() { return pg::GetSysColor(pg::COLOR_3DFACE); }

// The scale defaults both editors share.
void BgScaleDefaults(EnhancerEditorRecords* r) {
    GraphScaleSettings& s = r->scale;
    // The two axis modes are the only scale settings that outlive the reset, so a caller that
    // wants other modes must set them before calling.
    const int16_t freqMode = s.freqMode, levelMode = s.levelMode;
    s = GraphScaleSettings{};
    s.freqMode = freqMode, s.levelMode = levelMode;
    r->values.cleared[0] = r->values.cleared[1] = 0;
    r->fft = FftDisplayParams{};
}

// The placement of a dialog control (parent coordinates); false when missing.
bool BgPlacement(pw::HWND dialog, int id, pg::RECT* out) {
    pw::HWND c = dialog ? pw::GetDlgItem(dialog, id) : nullptr;
    pw::WINDOWPLACEMENT wp;
    // On failure the output is left untouched, and the caller's layout stays as it was before the
    // call.
    if (!c || !pw::GetWindowPlacement(c, &wp)) return false;
    *out = wp.rcNormalPosition;
    return true;
}

pg::HPEN BgPen(const EnhancerEditorRecords* r, int slot) { return r->pens.pens[slot]; }

// With no solo every band is emphasised; otherwise only the soloed one is. Bands count from 1
// here, so callers pass their array index plus 1.
bool BgEmphasised(int32_t soloOn, int32_t soloBand, int32_t band) { return soloOn == 0 || soloBand == band; }

// The outline of a plotted band from its point table (k = 2..799).
void BgOutline(pg::DC* dc, const BandCurvePoint* t, int32_t left, int32_t bottom) {
    for (int k = 2; k < kBandCurvePoints; ++k) {
        // LevelToY clamps to exactly the bottom, so the equality test finds the stretches that lie
        // on the floor. A zero x or y marks a column that was not filled.
        if (t[k].y == bottom || t[k].x == 0 || t[k].y == 0) continue;
        dc->MoveTo(static_cast<int32_t>(left + t[k - 1].x), static_cast<int32_t>(t[k - 1].y));
        dc->LineTo(static_cast<int32_t>(left + t[k].x), static_cast<int32_t>(t[k].y));
    }
}

std::string BgKhz(double hz) {
    char t[32];
    if (hz <= 0.0) return "0";
    // Two decimals below 1000 Hz and one from there on: 440 gives "0.44" and 12345 gives "12.3".
    std::snprintf(t, sizeof t, hz >= 1000.0 ? "%#.1f" : "%#.2f", hz / 1000.0);
    return t;
}

// The frequency (Hz) at graph offset x on the current axis.
double BgOffsetToHz(const EnhancerEditorRecords* r, double x) {
    const GraphScaleValues& v = r->values;
    const double W = std::max(1, r->layout.right - r->layout.left);
    const double N = r->fft.fftLength;
    double bin;
    if (r->scale.freqMode == 1) {
        bin = x * (v.lastBin - v.firstBin) / W + v.firstBin;
    } else {
        // The bin is N/2 raised to the fraction of the width, once F is 1 and both offsets are 0.
        // With N 2048, a width of 500 and 48000 Hz, x = 250 gives 1024^0.5 = bin 32, which is 750
        // Hz. The linear axis would give bin 512 there, or 12000 Hz.
        bin = std::pow(10.0, std::log10(N / 2) * (x + v.F * v.L0 - v.L1) / (W * v.F));
    }
    return bin * v.sampleRate / N;
}

// The band painters' shared base layer and band layers.
struct BgLayers {
    CBKDCLayer base;
    int32_t right, bottom;
    BgLayers(pg::DC* dc, int32_t r, int32_t b) : right(r), bottom(b) {
        base.Create(dc, pg::RECT{0, 0, r, b}, r, b);
        base.memoryDC->BitBlt(0, 0, r, b, dc, 0, 0, pg::SRCCOPY);
        base.alpha = 120;
        base.rect = pg::RECT{0, 0, r, b};
        base.valid = true;
    }
    // The band just drawn into the context laid over what was there at `alpha`.
    void Blend(pg::DC* dc, uint8_t alpha) {
        // A temporary layer takes the context with the new band on it and is blended into the
        // base, and the result goes back to the context. The next band is therefore drawn over the
        // mixture of all earlier ones, which is why Blend must run after each single band.
        CBKDCLayer band;
        band.Create(dc, pg::RECT{0, 0, right, bottom}, right, bottom);
        band.memoryDC->BitBlt(0, 0, right, bottom, dc, 0, 0, pg::SRCCOPY);
        band.alpha = alpha;
        band.rect = pg::RECT{0, 0, right, bottom};
        band.valid = true;
        base.BlendLayer(band);
        if (base.valid) base.CopyToDC(dc, pg::RECT{0, 0, right, bottom});
        band.Release();
    }
};

}  // namespace

pg::COLORREF BandCurveFillColour(int32_t type) {
    // Types 1 to 3 are the enhancer's bass, mid and high, 4 to 7 the emphasised multiband bands.
    // PaintMultibandBands passes 8 for a band that is not emphasised, which ends in the grey
    // default.
    switch (type) {
        case 1:
        case 3:
        case 4: return pg::RGB(0, 20, 142);
        case 2:
        case 5: return pg::RGB(144, 0, 18);
        case 6: return pg::RGB(0, 147, 14);
        case 7: return pg::RGB(243, 4, 243);
        default: return pg::RGB(166, 166, 166);
    }
}

// ---- set-up ----

void SetupEnhancerDisplay(EnhancerEditorRecords* r, pw::HWND dialog) {
    if (!r) return;
    BandGraphLayout& L = r->layout;
    pg::RECT c{};
    // The graph is laid out relative to the control's own corner, not the dialog's. The 18 pixels
    // taken off the height hold the frequency strip, which is painted from bottom + 5 to bottom +
    // 17. A control of 530 by 218 gives right 530 and bottom 200. If the control is missing, the
    // former layout stays.
    if (BgPlacement(dialog, 4435, &c)) {
        L.left = 30, L.top = 10;
        L.right = static_cast<int16_t>(c.right - c.left);
        L.bottom = static_cast<int16_t>(c.bottom - c.top - 18);
    }
    // Both modes must be copied before BgScaleDefaults, which keeps these two and resets the other
    // scale settings.
    r->scale.freqMode = static_cast<int16_t>(r->live.scalex);
    r->scale.levelMode = static_cast<int16_t>(r->live.scaley);
    BgScaleDefaults(r);
    r->live.freq1Min = 75, r->live.freq1Max = 18000, r->live.freq2Min = 125, r->live.freq2Max = 19000;
    r->live.linkRatio = 1.0f;
    r->live.filterDesign = 2;
    L.background = pg::RGB(0, 0, 0);
    L.grid = pg::RGB(66, 93, 138);
    for (const BgColourRow& row : kBgRows) L.colours[row.slot] = row.enhancer;
    L.freqGridLinear = 6, L.freqGridLog = 12, L.levelGrid = 6, L.fourthCount = 8;
    GraphPens& p = r->pens;
    // Slot 6 stands for the whole set. FreeGraphResources empties it, so a set-up after that makes
    // all pens and brushes again.
    if (p.pens[6]) return;  // made once: a second set-up keeps them
    p.pens[kBgPenBackground] = pg::CreatePen(pg::PS_SOLID, 1, L.background);
    p.pens[1] = pg::CreatePen(pg::PS_SOLID, 1, L.colours[1]);
    p.pens[kBgPenGrid] = pg::CreatePen(pg::PS_SOLID, 1, L.grid);
    p.pens[kBgPenFace] = pg::CreatePen(pg::PS_SOLID, 1, BgFaceColour());
    for (const BgColourRow& row : kBgRows) p.pens[row.slot] = pg::CreatePen(pg::PS_SOLID, 1, L.colours[row.slot]);
    p.brushes[kBgBrushBackground] = pg::CreateSolidBrush(L.background);
    p.brushes[kBgBrushFace] = pg::CreateSolidBrush(BgFaceColour());
}

void SetupMultibandGraph(EnhancerEditorRecords* r, pw::HWND dialog, uint32_t flags) {
    if (!r) return;
    BandGraphLayout& L = r->layout;
    // Unlike the enhancer's set-up, a missing control leaves an empty graph here and not the
    // former one.
    L.left = L.top = L.right = L.bottom = 0;
    pg::RECT c{};
    if (BgPlacement(dialog, 507, &c)) {
        // With bit 4 the graph is placed relative to the control, for painting into a context
        // handed to the painter. Without it the parent's coordinates are kept, for painting
        // straight into the dialog window.
        if (flags & 4) {
            L.left = 20, L.top = 10;
            L.right = static_cast<int16_t>(c.right - c.left);
            L.bottom = static_cast<int16_t>(c.bottom - c.top - 18);
        } else {
            L.left = static_cast<int16_t>(c.left), L.top = static_cast<int16_t>(c.top);
            L.right = static_cast<int16_t>(c.right), L.bottom = static_cast<int16_t>(c.bottom);
        }
    }
    r->limits = CrossoverLimits{};
    BgScaleDefaults(r);
    const bool b = (flags & 4) != 0;
    L.background = b ? pg::RGB(21, 29, 50) : pg::RGB(0, 0, 0);
    L.grid = b ? pg::RGB(51, 96, 155) : pg::RGB(0, 128, 0);
    for (const BgColourRow& row : kBgRows)
        if (row.multiband) L.colours[row.slot] = b ? row.schemeB : row.schemeA;
    // These are counts of intervals, so the axes draw one label more: a levelGrid of 9 gives ten
    // rows.
    if (b) L.freqGridLinear = 11, L.freqGridLog = 12, L.levelGrid = 9, L.fourthCount = 9;
    else L.freqGridLinear = 5, L.freqGridLog = 12, L.levelGrid = 5, L.fourthCount = 5;
    // Each pen and brush only when its slot is empty: earlier pens keep their colours.
    GraphPens& p = r->pens;
    auto make = [](pg::HPEN* slot, pg::COLORREF colour) {
        if (!*slot) *slot = pg::CreatePen(pg::PS_SOLID, 1, colour);
    };
    make(&p.pens[kBgPenBackground], L.background);
    make(&p.pens[1], L.colours[1]);
    make(&p.pens[kBgPenGrid], L.grid);
    make(&p.pens[kBgPenFace], BgFaceColour());
    for (const BgColourRow& row : kBgRows)
        if (row.multiband) make(&p.pens[row.slot], L.colours[row.slot]);
    if (!p.brushes[kBgBrushBackground]) p.brushes[kBgBrushBackground] = pg::CreateSolidBrush(L.background);
    if (!p.brushes[kBgBrushFace]) p.brushes[kBgBrushFace] = pg::CreateSolidBrush(BgFaceColour());
}

void FreeGraphResources(EnhancerEditorRecords* r) {
    if (!r) return;
    // Each slot is set to null after its object is deleted, so a second call does nothing and the
    // set-ups see that they must make new ones.
    for (auto& p : r->pens.pens)
        if (p) pg::DeleteObject(p), p = nullptr;
    for (auto& b : r->pens.brushes)
        if (b) pg::DeleteObject(b), b = nullptr;
}

// ---- scale ----

void UpdateGraphScale(EnhancerEditorRecords* r, float spectrumMin, float spectrumMax) {
    if (!r) return;
    GraphScaleValues& v = r->values;
    const BandGraphLayout& L = r->layout;
    // An unset length falls back to 2048, the same value that PlotBandCurve uses.
    const double N = r->fft.fftLength > 0 ? r->fft.fftLength : 2048;
    // Zoom 0: the whole range.
    if (r->scale.freqMode == 1) v.firstBin = 0.0f, v.lastBin = static_cast<float>(N / 2);
    else v.firstBin = 1.0f, v.lastBin = static_cast<float>(N / 2);
    // With no zoom the factor is 1 and both offsets are 0, so they drop out of the logarithmic
    // formulas that still carry them.
    v.F = 1.0f, v.L0 = 0.0f, v.L1 = 0.0f;
    const double H = L.bottom - L.top;
    // Both floors protect the arithmetic below: a minimum of 0 has no logarithm, and a maximum
    // equal to the minimum would leave no range to divide by.
    const double smin = std::max(static_cast<double>(spectrumMin), 1e-6);
    const double smax = std::max(static_cast<double>(spectrumMax), smin * 1.0001);
    v.spectrumMin = smin;
    v.levelDb = r->scale.levelMode != 2;
    const double headroom = r->fft.headroom;
    v.dbBottom = 20.0 * std::log10(smin);
    const double dbTop = 20.0 * std::log10(headroom * smax);
    // Only 790/800 of the height is used, which keeps the peak just under the top edge. For a
    // height of 200, a range from 10000 to 920000 and a headroom of 1, the ends are 80 and about
    // 119.3 dB, so 197.5 pixels over 39.3 dB give about 5.03 pixels per dB.
    v.pixelsPerDb = H * 790.0 / 800.0 / std::max(dbTop - v.dbBottom, 1e-9);
    // The linear scale divides by the peak itself, not by the distance from the minimum, though
    // LevelToY counts from the minimum.
    v.pixelsPerUnit = H * 500.0 / (501.0 * headroom * smax);
}

double LevelToY(const EnhancerEditorRecords* r, double m, bool clamp) {
    // Relies on the values UpdateGraphScale has computed. Pixels grow downwards, so a higher level
    // gives a smaller y.
    const GraphScaleValues& v = r->values;
    const double bottom = r->layout.bottom;
    double y;
    // A level of 0 or less is taken as 1, that is 0 dB, since it has no logarithm. At a bottom of
    // 80 dB and 5.03 pixels per dB, a level of 100000 (100 dB) stands about 101 pixels above the
    // bottom.
    if (v.levelDb) y = bottom - (20.0 * std::log10(m > 0.0 ? m : 1.0) - v.dbBottom) * v.pixelsPerDb;
    else y = bottom - (m - v.spectrumMin) * v.pixelsPerUnit;
    if (clamp) y = std::clamp(y, static_cast<double>(r->layout.top), bottom);
    return y;
}

double YToLevel(const EnhancerEditorRecords* r, double y) {
    const GraphScaleValues& v = r->values;
    // The inverse of LevelToY without its clamp: a y outside the graph gives a level beyond the
    // ends of the axis.
    const double up = r->layout.bottom - y;
    if (v.levelDb) return std::pow(10.0, (v.dbBottom + up / v.pixelsPerDb) / 20.0);
    return v.spectrumMin + up / v.pixelsPerUnit;
}

void LevelAxisLabel(double m, char* text, int size, int* indent) {
    // The label counts from a level of 1000000, which reads as 0 dB, so 10000 reads as -40. The
    // lower limit keeps the logarithm finite.
    const double v = 20.0 * std::log10(std::max(m, 1e-30)) - 120.0;
    // From -10 down the value is cut to a whole number towards zero, so -20.6 shows as "-20".
    if (v > -10.0) std::snprintf(text, static_cast<size_t>(size), "%#.1f", v);
    else std::snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(v));
    // The indent follows the width of the text: 15 for exactly 0, 16 above it, 19 for negative
    // values and 25 below -100.
    int g = v == 0.0 ? 18 : 19;
    if (v >= 0.0) g -= 3;
    if (v < -100.0) g += 6;
    if (indent) *indent = g;
}

void DrawLevelAxis(EnhancerEditorRecords* r, pg::DC* dc, uint32_t flags) {
    const BandGraphLayout& L = r->layout;
    const int32_t n = std::max(1, L.levelGrid);
    if (r->scale.levelMode == 1 || r->scale.levelMode == 2)
        if (r->values.levelFloat == 0.0f) r->values.levelFloat = 1.0f;
    // The step is negative, so subtracting it moves down the graph. With top 10, bottom 190 and
    // six intervals it is -30, and the rows fall at 10, 40 and so on to 190.
    const double step = static_cast<double>(L.top - L.bottom) / n;
    for (int k = 0; k <= n; ++k) {
        const double yk = L.top - k * step;
        const int32_t y = static_cast<int32_t>(yk);
        char text[32];
        int g = 19;
        LevelAxisLabel(YToLevel(r, yk), text, sizeof text, &g);
        bool line;
        // Bit 1 drops the grid line on the top edge and is tested first; bit 4 drops the lines on
        // both edges. The labels are drawn in each case.
        if (flags & 1) line = k >= 1;
        else if (flags & 4) line = k > 0 && k < n;
        else line = true;
        if (line && r->scale.horizontalGrid == 2) {
            dc->MoveTo(L.left, y);
            dc->LineTo(L.right, y);
        }
        const int32_t ty = k == 0 ? y - 2 : (k == n ? y - 8 : y - 3);
        // The label stands the indent left of the graph, level with its grid row.
        dc->TextOut(L.left - g - 1, ty, text);
        // The unit stands where one more row would be, 10 pixels higher. In the example of top 10,
        // bottom 190 and six rows that is 10 + 210 - 10 = 210.
        if ((flags & 4) && k == n) dc->TextOut(L.left - g + 2, static_cast<int32_t>(L.top - (n + 1) * step - 10), "dB");
    }
}

void DrawFrequencyAxis(EnhancerEditorRecords* r, pg::DC* dc, uint32_t flags) {
    const BandGraphLayout& L = r->layout;
    if (r->scale.freqGridSelector != 1) return;
    // Both frequency modes use this count and space the lines evenly in pixels. On the logarithmic
    // axis the labelled frequencies are therefore unevenly spaced.
    const int32_t n = std::max(1, L.freqGridLinear);
    const double W = L.right - L.left;
    const int32_t row = L.bottom + 5 + 1;
    for (int k = 0; k <= n; ++k) {
        const double x = W * k / n;
        const int32_t px = L.left + static_cast<int32_t>(x);
        bool line;
        if (flags & 1) line = k >= 1;
        else if (flags & 4) line = k > 0 && k < n;
        else line = true;
        if (line && r->scale.horizontalGrid == 2) {
            dc->MoveTo(px, L.top);
            dc->LineTo(px, L.bottom);
        }
        // With bit 4 the unit takes the place of the last number, at the right edge.
        std::string text = (flags & 4) && k == n ? std::string("kHz") : BgKhz(BgOffsetToHz(r, x));
        if (k == 0 && r->scale.freqMode == 1) text = "0";
        const pg::SIZE sz = dc->GetTextExtent(text);
        int32_t tx = px - sz.cx / 2;
        // Centred labels would stick out at the ends, so the first starts at the left edge and the
        // last ends before the right one. A label 24 pixels wide on the left edge is moved from
        // left - 12 to left.
        tx = std::clamp(tx, static_cast<int32_t>(L.left), static_cast<int32_t>(L.right - sz.cx - 1));
        dc->TextOut(tx, row, text);
    }
}

double GraphPixelToFrequency(const EnhancerEditorRecords* r, int32_t x, bool linear) {
    const GraphScaleValues& v = r->values;
    const double W = std::max(1, r->layout.right - r->layout.left);
    const double N = r->fft.fftLength, fs = v.sampleRate;
    // The caller picks the axis here, whereas BgOffsetToHz follows the graph's own mode. In both,
    // x counts from the graph's left edge and not from the window's.
    if (linear) return (x * (v.lastBin - v.firstBin) / W + v.firstBin) * fs / N;
    return std::pow(10.0, std::log10(N / 2) * (x + v.F * v.L0 - v.L1) / (W * v.F)) * fs / N;
}

int32_t GraphFrequencyToPixel(const EnhancerEditorRecords* r, double hz, bool linear) {
    const GraphScaleValues& v = r->values;
    const double W = r->layout.right - r->layout.left;
    const double N = r->fft.fftLength, fs = v.sampleRate;
    if (linear) {
        // An empty bin range or an unknown sample rate would mean dividing by zero, so the answer
        // is the left edge.
        if (v.lastBin - v.firstBin <= 0 || fs <= 0) return 0;
        return static_cast<int32_t>((hz * N / fs - v.firstBin) / (v.lastBin - v.firstBin) * W);
    }
    // A frequency or rate of 0 has no place on the logarithmic axis.
    if (hz <= 0 || fs <= 0) return 0;
    // Inverse of the logarithmic branch of GraphPixelToFrequency, cut to whole pixels. The result
    // is an offset from the left edge and is not limited to the graph: a frequency above half the
    // sample rate lands past the right edge.
    const int32_t x = static_cast<int32_t>(std::log10(hz * N / fs) * W * v.F / std::log10(N / 2));
    return static_cast<int32_t>(x + v.L1 - v.F * v.L0);
}

// ---- the curve ----

void PlotBandCurve(EnhancerEditorRecords* r, pg::DC* dc, const float* mags, int32_t left, int32_t right,
                   BandCurvePoint* t, int32_t type) {
    if (!r || !mags) return;
    // Empties what an earlier paint left in the table. Afterwards a y of 0 means that no bin or
    // gap has reached that column.
    if (t) std::memset(t, 0, sizeof(BandCurvePoint) * kBandCurvePoints);
    const GraphScaleValues& v = r->values;
    const BandGraphLayout& L = r->layout;
    const double W = L.right - L.left;
    const double first = v.firstBin, last = v.lastBin, span = last - first;
    const double N = r->fft.fftLength > 0 ? r->fft.fftLength : 2048;
    const bool linear = r->scale.freqMode == 1;
    double prevX = 0.0;
    for (int k = 1; k <= span; ++k) {
        const int b = static_cast<int>(first) + k;
        const int bin = std::max(b - 1, 0) + 1;
        // The last bin itself is not plotted: for a range that ends at 1024 the loop stops after
        // bin 1023.
        if (!(bin < last)) break;
        const double y = LevelToY(r, mags[bin], true);
        double x;
        if (linear) {
            x = W * k / span;
            if (r->scale.clamp == 1 && b >= static_cast<int>(last)) x = W;
        } else {
            // The logarithm spreads low bins far apart: with N 2048 and a width of 500, bin 2
            // falls near x = 50 and bin 3 near 79, while the high bins share columns.
            x = v.F * W * std::log(static_cast<double>(b)) / std::log(N / 2) - (v.F * v.L0 - v.L1);
            if (x < 0) x = 0;
            if (r->scale.clamp == 1) x = std::min(x, W);
        }
        if (left + x >= left && left + x <= right && t) {
            const int c = static_cast<int>(x);
            if (c < kBandCurvePoints) {
                if (x <= prevX + 1) {
                    // When several bins fall into one column, the last one stays.
                    if (x > prevX) t[c] = BandCurvePoint{x, y};
                } else {
                    // A gap: every column up to this one gets a point; the columns step
                    // evenly in x and the level rises by its slope per unit of x.
                    if (prevX == 0) t[0].y = LevelToY(r, mags[std::max(bin - 1, 0)], true);
                    const int c0 = static_cast<int>(prevX);
                    const double x0 = t[c0].x, y0 = t[c0].y;
                    for (int m = 1; m <= c - c0; ++m) {
                        t[c0 + m].x = x0 + m * (x - x0) / (c - c0);
                        t[c0 + m].y = y0 + m * (y - y0) / (x - x0);
                    }
                }
            }
        }
        prevX = x;
    }
    // The table is complete at this point. Without alpha blending nothing is filled, but the
    // painters can still draw their outlines from the table.
    if (!pg::GetAlphaBlendProc() || !dc || !t) return;
    const pg::COLORREF fill = BandCurveFillColour(type);
    for (int c = 0; c < kBandCurvePoints; ++c) {
        if (t[c].y == 0) continue;
        const int32_t y = static_cast<int32_t>(t[c].y);
        dc->FillSolidRect(left + c, y, 1, static_cast<int32_t>(L.bottom - t[c].y), fill);
    }
    pg::HPEN old = nullptr;
    // Other types keep the pen that is already selected, which in PaintMultibandBands is the grid
    // pen.
    if (type >= 1 && type <= 3) old = dc->SelectObject(BgPen(r, type == 2 ? kBgPenBandRed : kBgPenBandLight));
    for (int k = 1; k < kBandCurvePoints; ++k) {
        // Points clamped to the top or the bottom get no line, so a band outside the level range
        // does not trace the graph's edges.
        if (!(L.top < t[k].y && t[k].y < L.bottom) || t[k].x == 0 || t[k].y == 0) continue;
        dc->MoveTo(static_cast<int32_t>(left + t[k - 1].x), static_cast<int32_t>(t[k - 1].y));
        dc->LineTo(static_cast<int32_t>(left + t[k].x), static_cast<int32_t>(t[k].y));
    }
    if (old) dc->SelectObject(old);
}

// ---- the painters ----

void PaintEnhancerBands(EnhancerEditorRecords* r, pw::HWND window, const float* bass, const float* mid,
                        const float* high, pg::DC* given) {
    if (!r || !window) return;
    // A context obtained here is released at the end; one handed in stays the caller's.
    pg::DC* dc = given ? given : pw::GetDC(window);
    if (!dc) return;
    const BandGraphLayout& L = r->layout;
    GraphPens& P = r->pens;
    // The former brush and pen are kept in the records so that the end of the paint can select
    // them again. That also leaves none of the shared pens and brushes selected when they are
    // freed later.
    P.keptBrush = dc->SelectObject(P.brushes[kBgBrushFace]);
    P.keptPen = dc->SelectObject(BgPen(r, kBgPenFace));
    if (given) {
        const pg::COLORREF back = pg::RGB(21, 29, 50);
        dc->FillSolidRect(L.left, L.top, L.right - L.left, L.bottom - L.top, back);
        dc->FillSolidRect(L.left, L.bottom + 5, L.right - L.left, 13, back);
        pg::HPEN frame = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(66, 93, 140));
        pg::HPEN before = dc->SelectObject(frame);
        const pg::POINT pts[5] = {{L.left, L.bottom + 5}, {L.right - 1, L.bottom + 5}, {L.right - 1, L.bottom + 17},
                                  {L.left, L.bottom + 17}, {L.left, L.bottom + 5}};
        dc->Polyline(pts, 5);
        // The frame pen must be out of the context before it is deleted.
        dc->SelectObject(before);
        pg::DeleteObject(frame);
    }
    dc->SelectObject(P.brushes[kBgBrushBackground]);
    dc->SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT)));
    dc->SetBkMode(pg::TRANSPARENT);
    r->layout.scratch = 0;
    // Axes and curves read the scale values, so they must be computed before either is drawn.
    UpdateGraphScale(r, r->values.spectrumMinSetting, r->values.spectrumMaxSetting);
    dc->SelectObject(BgPen(r, kBgPenGrid));
    dc->SetTextColor(pg::RGB(166, 185, 217));
    DrawFrequencyAxis(r, dc, 3);
    DrawLevelAxis(r, dc, 1);
    dc->SetBkMode(pg::TRANSPARENT);
    BgLayers layers(dc, L.right, L.bottom);
    const int32_t soloOn = r->live.mute, soloBand = r->live.mutechannel;
    const bool blend = pg::GetAlphaBlendProc() != nullptr;
    // Static because the outlines are drawn from these tables after all fills. All calls share
    // them, so two paints must not overlap.
    static BandCurvePoint tables[3][kBandCurvePoints];
    // Painting order mid, bass, high; band numbers 1 bass, 2 mid, 3 high.
    const float* arrays[3] = {bass, mid, high};
    const int order[3] = {1, 0, 2};
    for (int i : order) {
        if (!arrays[i]) continue;
        PlotBandCurve(r, dc, arrays[i], L.left, L.right, tables[i], i + 1);
        // Emphasised bands are laid on at 120 and the others at 65, which lets the soloed band
        // stand out while the rest stay faint.
        if (blend) layers.Blend(dc, BgEmphasised(soloOn, soloBand, i + 1) ? 120 : 65);
    }
    // The outlines come in a second pass, so that no later fill covers them. With blending, bands
    // that are not emphasised get none.
    for (int i = 0; i < 3; ++i) {
        if (!arrays[i]) continue;
        const bool emph = BgEmphasised(soloOn, soloBand, i + 1);
        int slot = i == 1 ? kBgPenBandRed : kBgPenBandLight;
        if (!blend) {
            // Without blending every outline shows, the soloed band's in red.
            if (soloOn == 1) slot = soloBand == i + 1 ? kBgPenBandRed : kBgPenBandLight;
        } else if (!emph) {
            continue;
        }
        pg::HPEN old = dc->SelectObject(BgPen(r, slot));
        BgOutline(dc, tables[i], L.left, L.bottom);
        dc->SelectObject(old);
    }
    dc->SelectObject(P.keptBrush);
    dc->SelectObject(P.keptPen);
    if (!given) pw::ReleaseDC(window, dc);
    layers.base.Release();
}

void PaintMultibandBands(EnhancerEditorRecords* r, pw::HWND window, const float* const bands[4], int32_t soloOn,
                         int32_t soloBand, pg::DC* given) {
    if (!r || !window) return;
    pg::DC* dc = given ? given : pw::GetDC(window);
    if (!dc) return;
    const BandGraphLayout& L = r->layout;
    GraphPens& P = r->pens;
    pg::HPEN before = nullptr;
    if (given) {
        dc->FillSolidRect(L.left, L.top, L.right - L.left, L.bottom - L.top, L.background);
        dc->FillSolidRect(L.left, L.bottom + 5, L.right - L.left, 13, L.background);
        before = dc->SelectObject(BgPen(r, kBgPenGrid));
        const pg::POINT pts[5] = {{L.left, L.bottom + 5}, {L.right - 1, L.bottom + 5}, {L.right - 1, L.bottom + 17},
                                  {L.left, L.bottom + 17}, {L.left, L.bottom + 5}};
        dc->Polyline(pts, 5);
    } else {
        P.keptBrush = dc->SelectObject(P.brushes[kBgBrushFace]);
        P.keptPen = dc->SelectObject(BgPen(r, kBgPenFace));
        // These two rectangles paint the margins above and left of the graph in the face colour.
        // The labels are drawn transparently, so older text would otherwise show through the new.
        dc->Rectangle(15, L.top - 20, L.right + 5, L.top);
        dc->Rectangle(15, L.top - 20, L.left, L.bottom + 5);
        dc->SetROP2(pg::R2_COPYPEN);
        dc->SelectObject(P.brushes[kBgBrushBackground]);
        // Rectangle leaves out its right and bottom edge, hence the 1 added to each.
        dc->Rectangle(L.left, L.top, L.right + 1, L.bottom + 1);
    }
    dc->SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT)));
    dc->SetBkMode(pg::TRANSPARENT);
    r->layout.scratch = 0;
    UpdateGraphScale(r, r->values.spectrumMinSetting, r->values.spectrumMaxSetting);
    dc->SelectObject(BgPen(r, kBgPenGrid));
    // A given context gets the style with unit captions and no grid lines on the edges; it goes
    // with the layout made by SetupMultibandGraph with bit 4.
    const uint32_t flags = given ? 4 : 0;
    if (given) dc->SetTextColor(pg::RGB(145, 160, 191));
    DrawFrequencyAxis(r, dc, flags);
    DrawLevelAxis(r, dc, flags);
    dc->SetBkMode(pg::TRANSPARENT);
    BgLayers layers(dc, L.right, L.bottom);
    const bool blend = pg::GetAlphaBlendProc() != nullptr;
    static BandCurvePoint tables[4][kBandCurvePoints];
    const int order[4] = {0, 3, 1, 2};
    const int32_t emphasisedType[4] = {4, 5, 6, 7};
    for (int i : order) {
        if (!bands[i]) continue;
        const bool emph = BgEmphasised(soloOn, soloBand, i + 1);
        // A band outside the solo gets type 8, the grey fill, and the fainter blend as well.
        PlotBandCurve(r, dc, bands[i], L.left, L.right, tables[i], emph ? emphasisedType[i] : 8);
        if (blend) layers.Blend(dc, emph ? 120 : 65);
    }
    static const pg::COLORREF kOutline[4] = {pg::RGB(169, 229, 253), pg::RGB(238, 24, 24), pg::RGB(180, 221, 153),
                                            pg::RGB(186, 64, 250)};
    for (int i = 0; i < 4; ++i) {
        // Here only emphasised bands are outlined, with or without blending.
        if (!bands[i] || !BgEmphasised(soloOn, soloBand, i + 1)) continue;
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, kOutline[i]);
        pg::HPEN old = dc->SelectObject(pen);
        BgOutline(dc, tables[i], L.left, L.bottom);
        dc->SelectObject(old);
        pg::DeleteObject(pen);
    }
    // Each way of painting restores what it replaced: a given context has only its pen to put
    // back, while the window's own context also has a brush and must be released.
    if (given) {
        dc->SelectObject(before);
    } else {
        dc->SelectObject(P.keptBrush);
        dc->SelectObject(P.keptPen);
        pw::ReleaseDC(window, dc);
    }
    layers.base.Release();
}

void DrawEnhancerGraph(DSPA_Engine* e, pw::HWND window, const float* bass, const float* mid, const float* high,
                       int32_t sampleRate, pg::DC* dc) {
    EnhancerEditorRecords* r = EnhancerRecordsOf(e, true);
    if (!r) return;
    // The frequency labels are computed from this rate, so it must be stored before the painting.
    r->values.sampleRate = sampleRate;
    // The band responses peak at 920000: about -0.7 dB on a level axis from -40 dB.
    if (DSPA_ParamLink* link = e->Link()) {
        SetSpectrumRange(link, "SpektrMin", 10000.0f);
        SetSpectrumRange(link, "SpektrMax", 920000.0f);
    }
    // The painter takes its range from these settings, so they are set even when the engine has no
    // link.
    r->values.spectrumMinSetting = 10000.0f, r->values.spectrumMaxSetting = 920000.0f;
    // Without a window the call still stores the rate and the range for a later paint.
    if (!window) return;
    // The layout must exist before the bands are painted. While the flag stays 1 each call
    // measures the control again, but existing pens are kept.
    if (r->control.enhancerLayoutPending == 1) SetupEnhancerDisplay(r, window);
    PaintEnhancerBands(r, window, bass, mid, high, dc);
}
