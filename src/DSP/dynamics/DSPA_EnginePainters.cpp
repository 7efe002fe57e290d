// The multiband editor's live displays drawn from the engine: the band activity
// over the frequency axis and a single vertical level bar, into the window's
// device context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/dynamics/DSPA_EnginePainters.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

using plat::gfx::RGB;

namespace {

// Turns level values into drawing on a window. DrawBandActivity maps the crossover frequencies to
// pixel columns, picks the columns that belong to the called band and hands them to the routine
// held in g_bandPainter; band -1 goes on to DrawLevelBar instead. The call for band 1 also does
// the work for the whole graph: it clears the area when a crossover has moved and draws the
// outline at the end. The routine pointer is null until SetBandLevelPainter stores one, and spans
// are skipped while it is.
BandLevelPainter g_bandPainter = nullptr;

// Accepts the corners in either order, which the level bar relies on: a negative value puts the
// bar's end below its start.
plat::gfx::RECT Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    plat::gfx::RECT rc;
    rc.left = std::min(l, r);
    rc.right = std::max(l, r);
    rc.top = std::min(t, b);
    rc.bottom = std::max(t, b);
    return rc;
}

void Fill(plat::gfx::DC* dc, const plat::gfx::RECT& r, plat::gfx::COLORREF c) {
    plat::gfx::HBRUSH brush = plat::gfx::CreateSolidBrush(c);
    dc->FillRect(&r, brush);
    plat::gfx::DeleteObject(brush);
}

void Line(plat::gfx::DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, plat::gfx::COLORREF c) {
    plat::gfx::HPEN pen = plat::gfx::CreatePen(plat::gfx::PS_SOLID, 1, c);
    plat::gfx::HPEN old = dc->SelectObject(pen);
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
    // The old pen goes back before the delete, because a GDI pen must not be deleted while a
    // device context still has it selected.
    dc->SelectObject(old);
    plat::gfx::DeleteObject(pen);
}

// Reads the bits of a settings word as a float; memcpy avoids the aliasing trouble a pointer cast
// would bring.
float FloatWord(const int32_t* w, int i) {
    float f;
    std::memcpy(&f, &w[i], 4);
    return f;
}

}  // namespace

void SetBandLevelPainter(BandLevelPainter fn) { g_bandPainter = fn; }

// The position gives the bar's lower right corner: the bar extends left by the width and up by the
// height. An x of 0 means there is no bar to draw.
void DSPA_Engine::DrawLevelBar(void* window, const DSPA_BarPosition* pos, float value) {
    if (!window || !pos || pos->x == 0) return;
    auto hwnd = static_cast<plat::win::HWND>(window);
    plat::gfx::DC* dc = plat::win::GetDC(hwnd);
    if (!dc) return;
    const int32_t x = pos->x, y = pos->y;
    const int32_t w = pos->width ? pos->width : 10;
    const int32_t h = pos->height ? pos->height : 100;
    // Frame: grey face, white lines right and bottom, black lines left and top.
    Fill(dc, Rect(x - w - 1, y - h - 6, x + 1, y + 1), RGB(160, 160, 160));
    Line(dc, x, y, x, y - h - 7, RGB(255, 255, 255));
    Line(dc, x - w - 1, y, x, y, RGB(255, 255, 255));
    Line(dc, x - w - 1, y - 1, x - w - 1, y - h - 6, RGB(0, 0, 0));
    Line(dc, x - w - 1, y - h - 6, x, y - h - 6, RGB(0, 0, 0));
    const float v = std::clamp(2.0f * value, -53.0f, 53.0f);
    // The zero line sits 53 percent of the height above the bottom, which matches the clamp to 53
    // on both sides. With a height of 100, a value of 10 becomes v = 20 and fills from y - 73 to y
    // - 53; a value of -10 fills from y - 53 down to y - 33.
    const int32_t z = static_cast<int32_t>(h * 53 / 100.0);
    const int32_t bar = static_cast<int32_t>(h * v / 100.0f);
    Fill(dc, Rect(x - w, y - bar - z, x, y - z), RGB(0, 128, 0));
    if (v > 41.0f) Fill(dc, Rect(x - w, y - bar - z, x, y - z - 39), RGB(0, 128, 128));
    if (v < -41.0f) Fill(dc, Rect(x - w, y - bar - z, x, y - z + (pos->height / 100) * 41), RGB(0, 128, 128));
    plat::win::ReleaseDC(hwnd, dc);
}

void DSPA_Engine::DrawBandActivity(void* window, const DSPA_BarPosition* pos, float value, int32_t band,
                                   uint32_t flags) {
    if (!window || !pos) return;
    if (band == -1) {
        // Flag 0x10 suppresses what this painter draws itself (level bar, clearing, outline); the
        // band routine is still called and receives the flags unchanged.
        if (!(flags & 0x10)) DrawLevelBar(window, pos, value);
        return;
    }
    if (band < 1 || band > 4) return;
    const auto* rect = Block<int16_t>(kSlotGraphRect);
    if (!rect || rect[0] == 0) return;
    const int32_t left = rect[0], right = rect[1], bottom = rect[2];
    auto hwnd = static_cast<plat::win::HWND>(window);
    plat::gfx::DC* dc = plat::win::GetDC(hwnd);
    if (!dc) return;

    DSPA_ParamLink* link = Link();
    float rest = -90.0f;
    if (GetEnhancerParameter(link, "bypflag") == 1.0f) rest = value = 0.0001f;
    if ((StateWord(kStDisplayBypassed) & 0xFFFF) == 1) value = 0.0001f;
    // Together with the bypass cases above, this keeps an exact zero from reaching the band
    // routine.
    if (value == 0.0f) value = 0.0001f;

    ChannelWork* cw = Block<ChannelWork>(kSlotCrossover);
    // Only the band 1 call compares the frequencies, so it has to come before the other bands: a
    // clear after them would wipe their spans.
    if (band == 1 && cw) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) changed = changed || cw->freq[i] != cw->lastFreq[i];
        if (changed) {
            if (!(flags & 0x10)) Fill(dc, Rect(left, bottom - 90, right, bottom), RGB(0, 0, 0));
            // The new frequencies are remembered even if flag 0x10 skipped the clear, so a later
            // call does not clear for the same change.
            for (int i = 0; i < 3; ++i) cw->lastFreq[i] = cw->freq[i];
        }
    }

    // Crossover positions on the display's frequency axis.
    const int32_t* graph = Words(kSlotGraphSettings);
    const float rate = graph && graph[1] > 0 ? static_cast<float>(graph[1]) : 44100.0f;
    const auto* analysis = Block<SpectralFilterParams>(kSlotAnalysisSettings);
    const auto* runState = Block<EngineRunState>(kSlotRunState);
    const float N = runState && runState->fftLength ? static_cast<float>(runState->fftLength) : 2.0f;
    const int32_t w = right - left;
    int32_t xs[3] = {0, 0, 0};
    for (int i = 0; i < 3 && cw; ++i) {
        const float f = cw->freq[i];
        if (analysis && analysis->Freq_lin_vs_log == 2) {
            const float s = graph ? FloatWord(graph, 24) : 1.0f;
            const float g20 = graph ? FloatWord(graph, 20) : 0.0f;
            const float g22 = graph ? FloatWord(graph, 22) : 0.0f;
            float ratio = f / (rate / 2.0f);
            // A frequency of zero or less has no finite logarithm, so a ratio of 2 stands in for
            // it.
            if (ratio <= 0.0f) ratio = 2.0f;
            // At half the sample rate the ratio is 1 and its logarithm 0, which leaves only the
            // offset taken from the graph settings.
            xs[i] = static_cast<int32_t>(w * s * std::log10(ratio) / std::log10(N / 2.0f) - (s * g20 - g22));
        } else {
            const float g0 = graph ? static_cast<float>(graph[0]) : 0.0f;
            xs[i] = static_cast<int32_t>(2.0f * w * (f * 0.001f / (rate / 2.0f) / N * g0));
        }
    }

    // The called band's span for the crossover count.
    const int32_t c = cw ? cw->crossoverCount : 0;
    // A band that does not exist in the current split leaves `has` false and paints nothing. The
    // top band is number 4 in every split, so two bands use the numbers 1 and 4. With left = 10
    // and xs[0] = 50, band 1 covers 10 to 59 and band 4 starts at 60.
    int32_t from = 0, to = -1;
    bool has = false;
    auto span = [&](int32_t a, int32_t b) {
        from = a, to = b, has = true;
    };
    switch (c) {
        case 1:
            if (band == 1) span(left, left + xs[0] - 1);
            if (band == 4) span(left + xs[0], right);
            break;
        case 2:
            if (band == 1) span(left, left + xs[0] - 1);
            if (band == 2) span(left + xs[0], left + xs[1] - 1);
            if (band == 4) span(left + xs[1], right);
            break;
        case 3:
            if (band == 1) span(left, left + xs[0] - 1);
            if (band == 2) span(left + xs[0], left + xs[1] - 1);
            if (band == 3) span(left + xs[1], left + xs[2] - 1);
            if (band == 4) span(left + xs[2], right);
            break;
        case 4:
            // A count of 4 means an undivided signal: band 1 alone covers the full width.
            if (band == 1) span(left, right);
            break;
        default: break;
    }

    // While MuteFlag is 1, only the band chosen by "Band" shows its value, which is also kept in
    // the engine state; the others are painted at the rest level.
    float fill = value;
    if (GetMultibandFilterParameter(link, "MuteFlag") == 1.0f) {
        const int32_t selected = static_cast<int32_t>(GetMultibandFilterParameter(link, "Band"));
        if (band == selected && selected >= 1 && selected <= 4 && State())
            std::memcpy(&State()[kStBandLastValue + selected], &value, 4);
        fill = band == selected ? value : rest;
    }
    if (has && g_bandPainter) {
        const int32_t display[4] = {left, right, bottom, 0};
        g_bandPainter(Slot(kSlotBandPainterContext), fill, band, from, to, display, flags);
    }

    if (band == 1 && !(flags & 0x10)) {
        const plat::gfx::COLORREF green = RGB(0, 128, 0);
        // The outline lies just outside the cleared area, so neither the clear nor a new span has
        // to redraw it.
        const int32_t l = left - 1, r = right + 1, t = bottom - 91;
        Line(dc, l, t, r, t, green);
        Line(dc, r, t, r, bottom, green);
        Line(dc, r, bottom, l, bottom, green);
        Line(dc, l, bottom, l, t, green);
    }
    plat::win::ReleaseDC(hwnd, dc);
}
