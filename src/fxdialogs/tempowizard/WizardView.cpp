// The tempo wizard's waveform view and its bar and beat overlay (see WizardView.h).
#include "fxdialogs/tempowizard/WizardView.h"

#include <algorithm>
#include <cstdio>

#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "engine/Lists.h"
#include "engine/Records.h"
#include "engine/timeline/TrackDisplay.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "platform/gfx/Objects.h"
#include "ui/widgets/ShellColours.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {
// Together with the 4-pixel gap in OverlayFrameRect this makes 15, the space PaintWizardWaveform
// leaves above the first track.
constexpr int32_t kWvHeaderHeight = 11;
}

// `out` must have room for kWizardTicks entries. Bars are numbered over the whole played list
// before it is cut to its tail, so a bar keeps its number when older ticks drop out.
int32_t CollectWizardTicks(WizardTick* out) {
    const TempoWizardShared& t = TempoWizard();
    // The two lists run in parallel; the shorter one sets the limit, so neither is read past its
    // end.
    const size_t n = std::min(t.playedPositions.size(), t.playedKinds.size());
    // Bars are numbered from the first bar start the tracker played.
    int32_t bar = 0;
    std::vector<WizardTick> all;
    all.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        WizardTick w;
        w.position = t.playedPositions[k];
        w.type = t.playedKinds[k] == 3 ? 1 : 2;
        w.accent = w.type == 1 ? 1 : 0;
        // Counted before it is stored, so a bar start carries its own number. Beats before the
        // first bar start keep 0 and get no label.
        if (w.type == 1) ++bar;
        w.bar = bar;
        all.push_back(w);
    }
    // With 130 ticks the copy starts at index 30. The size test comes first because the unsigned
    // subtraction would wrap for a shorter list.
    const size_t first = all.size() > static_cast<size_t>(kWizardTicks) ? all.size() - kWizardTicks : 0;
    int32_t count = 0;
    for (size_t k = first; k < all.size(); ++k) out[count++] = all[k];
    return count;
}

// The strip reaches 11 pixels past the track on both sides, the inset PaintWizardWaveform gives
// td_Left. A null wave gets the plain strip of 15 pixels.
void OverlayFrameRect(pw::RECT* out, ProjektInfo* wave, const TrackDisplay& d) {
    out->left = d.td_Left - 11;
    out->right = d.td_Left + d.td_Width + 11;
    const bool isVirtual = wave && wave->pi_Kind == 2;
    out->top = isVirtual ? 0 : d.td_Top - kWvHeaderHeight - 4;
    out->bottom = d.td_Top - (wave && wave->pi_Kind == 1 ? 1 : 0);
}

// Expects `d` already laid out. Besides drawing, the walk over the ticks updates s.beatInBar, the
// first tick position and the recorded bar starts, so each call has effects beyond the picture.
void DrawBeatOverlay(pg::HDC dc, ProjektInfo* wave, const TrackDisplay& d) {
    WizardState& s = Wizard();
    if (!dc || !wave) return;
    dc->SaveDC();
    pg::HPEN black = pg::CreatePen(pg::PS_SOLID, 1, 0);
    pg::HPEN green1 = pg::CreatePen(pg::PS_SOLID, 1, 0x00FF00), green2 = pg::CreatePen(pg::PS_SOLID, 2, 0x00FF00);
    pg::HPEN red1 = pg::CreatePen(pg::PS_SOLID, 1, 0x0000FF), red2 = pg::CreatePen(pg::PS_SOLID, 2, 0x0000FF);
    pg::HPEN dotted = pg::CreatePen(pg::PS_DOT, 2, 0xFF0000);
    pg::HBRUSH redB = pg::CreateSolidBrush(0x0000FF), greenB = pg::CreateSolidBrush(0x00FF00),
               blueB = pg::CreateSolidBrush(0xFF0000);
    dc->SelectObject(black);
    pw::RECT strip;
    OverlayFrameRect(&strip, wave, d);
    dc->FillSolidRect(&strip, DialogFaceColor);
    const int32_t top = d.td_Top;
    const int32_t v0 = d.td_VisibleStart, v1 = d.td_VisibleEnd;
    if (s.currentPosition >= 0 && HasQuarterMarkers(wave, 1)) {
        for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[1]); m; m = NextOf(m)) {
            const int32_t kind = m->mle_Words[0];
            // Bit 1 or 2 must be set and bit 4 clear: kinds 1 and 3 give a red dot, 2 a green one,
            // 5 none.
            if (!(kind & 3) || (kind & 4) || m->mle_Start < v0 || m->mle_Start > v1) continue;
            const int32_t x = SampleToPixel(&d, m->mle_Start);
            dc->SelectObject((kind & 1) ? redB : greenB);
            dc->Ellipse(x - 2, top - 6, x + 2, top - 2);
        }
    }
    if (s.currentPosition >= 0) {
        const int32_t x = SampleToPixel(&d, std::max(s.currentPosition, wave->pi_RangeInfo.ri_Left));
        // The tip points down at the track. The upper corners are held within the visible range,
        // so the triangle is cut off at the edges instead of spilling over.
        const pw::POINT tri[3] = {{x, top - 2},
                                  {std::max(x - 4, SampleToPixel(&d, v0)), top - 8},
                                  {std::min(x + 4, SampleToPixel(&d, v1)), top - 8}};
        dc->SelectObject(blueB);
        dc->Polygon(tri, 3);
    }
    dc->SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT)));
    dc->SetROP2(pg::R2_COPYPEN);
    dc->SetTextColor(0);
    dc->SetBkColor(0);
    dc->SetBkMode(pg::OPAQUE);
    const int32_t h = std::max<int32_t>(1, dc->GetTextExtent("888:8").cy);
    const bool distinguished = BarsDistinguished();
    WizardTick ticks[kWizardTicks];
    const int32_t n = CollectWizardTicks(ticks);
    for (int32_t k = 0; k < n; ++k) {
        const WizardTick& t = ticks[k];
        if (t.type <= 0) continue;
        // Tick positions count from the analysis start, while the view counts from the start of
        // the wave: tick 1000 with a start of 44100 lies at 45100.
        const int32_t p = t.position + s.result.analysisStart;
        if (t.type == 1) {
            s.beatInBar = 1;
            if (t.position < GetFirstTickPosition()) SetFirstTickPosition(t.position);
            RecordBarStart(p);
        } else if (s.beatInBar > 0 && s.beatInBar < 4) {
            // The count stops at 4, so a fifth beat in a bar is still labelled 4.
            s.beatInBar += 1;
        }
        // Tested only after the beat count: ticks left of the view must still be counted, or the
        // first visible beats would get wrong numbers.
        if (p < v0 || p > v1) continue;
        const bool red = t.type == 1 && distinguished;
        dc->SelectObject(red ? (t.accent ? red2 : red1) : (t.accent ? green2 : green1));
        const int32_t x = SampleToPixel(&d, p);
        dc->MoveTo(x, top);
        dc->LineTo(x, top + d.td_Height);
        if (t.bar > 0) {
            char label[32];
            std::snprintf(label, sizeof label, " %d:%d", t.bar, s.beatInBar);
            dc->SetTextColor(red ? 0x0000FF : 0x00FF00);
            // Each beat's label stands one text row lower than the one before, which keeps close
            // ticks readable: with h = 13, beat 3 is 26 pixels below beat 1.
            dc->TextOut(x + 1, top + 2 + std::max(s.beatInBar - 1, 0) * h, label);
        }
    }
    dc->SetTextColor(0xFF0000);
    dc->SetBkColor(0xFFFFFF);
    if (!s.tapPositions.empty()) {
        dc->SelectObject(dotted);
        for (size_t i = 0; i < s.tapPositions.size(); ++i) {
            const int32_t p = s.tapPositions[i];
            // Taps are compared with the view directly; unlike the ticks they get no analysis
            // start added.
            if (p < v0 || p > v1) continue;
            const int32_t x = SampleToPixel(&d, p);
            dc->MoveTo(x, top);
            dc->LineTo(x, top + d.td_Height);
            char label[16];
            std::snprintf(label, sizeof label, " %d", static_cast<int>(i + 1));
            dc->TextOut(x + 2, top + d.td_Height - 12, label);
        }
    }
    // Puts the DC's former pens, brushes and font back, so that none of the objects deleted next
    // is still selected.
    dc->RestoreDC(-1);
    for (pg::HGDIOBJ o : {static_cast<pg::HGDIOBJ>(black), static_cast<pg::HGDIOBJ>(green1), static_cast<pg::HGDIOBJ>(green2),
                          static_cast<pg::HGDIOBJ>(red1), static_cast<pg::HGDIOBJ>(red2), static_cast<pg::HGDIOBJ>(dotted),
                          static_cast<pg::HGDIOBJ>(redB), static_cast<pg::HGDIOBJ>(greenB), static_cast<pg::HGDIOBJ>(blueB)})
        pg::DeleteObject(o);
}

// Lays out si_Displays[0] of every track and draws it at once. The first track's visible range
// leads and the others take it over, so all tracks show the same samples.
void PaintWizardWaveform(pg::HDC dc, ProjektInfo* wave, const pw::RECT& area) {
    WizardState& s = Wizard();
    if (!dc || !wave) return;
    const int32_t tracks = std::max(1, wave->pi_Mode);
    // An area from 0 to 215 with two tracks gives top 15 and height 100, so the second track
    // starts at 115.
    const int32_t top = area.top + 15, height = std::max<int32_t>(1, (area.bottom - top) / tracks);
    dc->FillSolidRect(&area, DialogFaceColor);
    int32_t i = 0;
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    for (SampleInfo* t = first; t; t = NextOf(t), ++i) {
        TrackDisplay& d = t->si_Displays[0];
        if (t != first) {
            d.td_VisibleStart = first->si_Displays[0].td_VisibleStart;
            d.td_VisibleEnd = first->si_Displays[0].td_VisibleEnd;
        }
        // An empty or reversed range falls back to the whole wave, at least one sample long, so
        // the samples per pixel below stay above zero.
        if (d.td_VisibleEnd <= d.td_VisibleStart) {
            d.td_VisibleStart = 0;
            d.td_VisibleEnd = std::max(1, wave->pi_Length);
        }
        d.td_Left = area.left + 11;
        d.td_Width = std::max<int32_t>(1, area.right - area.left - 22);
        d.td_Top = top + i * height;
        d.td_Height = std::max(1, height - 2);
        dc->FillSolidRect(d.td_Left, d.td_Top, d.td_Width, d.td_Height, s.backgroundInUse);
        if (wave->pi_Kind == 1) {
            pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, s.waveformInUse);
            pg::HPEN old = dc->SelectObject(pen);
            const int32_t mid = d.td_Top + d.td_Height / 2, half = std::max(1, d.td_Height / 2);
            const double per = static_cast<double>(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width;
            for (int32_t x = 0; x < d.td_Width; ++x) {
                // Both ends are computed afresh from x, so rounding does not add up and columns
                // join without gaps: 1000 samples over 300 pixels give 0-3, 3-6, 6-10.
                const int32_t a = d.td_VisibleStart + static_cast<int32_t>(x * per);
                const int32_t b = d.td_VisibleStart + static_cast<int32_t>((x + 1) * per);
                if (a >= wave->pi_Length) break;
                // Zoomed in below one sample per pixel, a and b can be equal; the column then
                // still shows one sample.
                PaintWaveColumn(dc, t, a, std::max(1, b - a), d.td_Left + x, mid, half);
            }
            dc->SelectObject(old);
            pg::DeleteObject(pen);
        }
        if (s.wizard) DrawBeatOverlay(dc, wave, d);
    }
}
