// The pitch-curve control's painting: the layers over the background picture
// (range, entry bands, segment frames, waveforms, scale, curves, handles, zoom
// rectangle), the skin colours with their alpha, and the alpha-aware fill every
// layer uses. The whole paint goes into one off-screen bitmap.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "platform/gfx/Region.h"
#include "ui/widgets/CMemDC.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// The value packs alpha in the top byte and a COLORREF below it, so blue comes before green and
// red. 0xFF2CA7FF reads as alpha 255, red 255, green 167, blue 44, which is an orange.
struct PaintColorDefault {
    const char* key;
    uint32_t value;
};

// Built-in colours for keys the skin lacks. Alpha 0 means "don't draw" where a colour goes through
// FillRectAlpha. Text and curve colours pass through PaintRgb alone, so colObjectText shows in
// spite of its zero alpha.
const PaintColorDefault kPaintColors[] = {
    {"colObjectFrameRel", 0x00000000u},         {"colObjectFrameRectRel", 0xFFB2827Cu},
    {"colObjectFrameAbs", 0x00000000u},         {"colObjectFrameRectAbs", 0xFFB2827Cu},
    {"colObjectText", 0x00B59181u},             {"colObjectFrameRelSel", 0xFF000000u},
    {"colObjectFrameRectRelSel", 0xFFFFFFFFu},  {"colObjectFrameAbsSel", 0xFF000000u},
    {"colObjectFrameRectAbsSel", 0xFFFFFFFFu},  {"colObjectTextSel", 0x00FFFFFFu},
    {"colSliceFrame", 0x00000000u},             {"colSliceFrameRect", 0xFF966464u},
    {"colSliceFrameSel", 0x64FF0000u},          {"colSliceFrameRectSel", 0xFFB4827Cu},
    {"colSlicePureRelFrame", 0x00000000u},      {"colSlicePureRelFrameRect", 0xFF966464u},
    {"colSlicePureRelFrameSel", 0x64FF0000u},   {"colSlicePureRelFrameRectSel", 0xFFB4827Cu},
    {"colWaveForm", 0xFF7D463Cu},               {"colWaveFormBG", 0x00000000u},
    {"colWaveFormSel", 0xFF5E3833u},            {"colWaveFormBGSel", 0x007D0000u},
    {"colWaveFormPassiveObject", 0xFF797979u},  {"colWaveFormPassiveBGObject", 0x00000000u},
    {"colWaveFormPassivTrack", 0xFF515151u},    {"colWaveFormBGPassivTrack", 0x00000000u},
    {"colCurveInner", 0xFF2CA7FFu},             {"colCurveOuter", 0xFF003076u},
    {"colCurveInnerDark", 0xFF0075CDu},         {"colCurveOuterDark", 0xFF000044u},
    {"colCurveRefInner", 0xFFF08080u},          {"colCurveRefOuter", 0xFFB05050u},
    {"colCurveRefPassiv", 0xFF808080u},         {"colScaleVBG", 0x00000000u},
};

uint32_t PaintAlpha(uint32_t c) { return c >> 24; }
COLORREF PaintRgb(uint32_t c) { return c & 0xFFFFFFu; }

}  // namespace

bool PS_Freehand::OpaqueMode() { return (GetEngineSettings().Flags6 & 0x20000000u) != 0; }

// Skin entries are stored as a rectangle whose left, top, right and bottom are red, green, blue
// and alpha, so "255,167,44,255" becomes 0xFF2CA7FF. Each key is looked up on every call, and
// LoadSkinColors keeps the results for painting.
uint32_t PS_Freehand::ReadSkinColor(const char* key, uint32_t fallback) {
    const std::string path = GetSurfaceIniPath();
    auto read = [&](const std::string& k, uint32_t* out) {
        // The -1 values lie outside 0..255, so a component that is still unset after the read is
        // recognised as absent.
        RECT r{-1, -1, -1, -1};
        if (!ReadIniRect(path.c_str(), "AdvPitchShifter", k.c_str(), &r)) return false;
        const auto in = [](int32_t v) { return v >= 0 && v <= 255; };
        if (!in(r.left) || !in(r.top) || !in(r.right)) return false;
        // A missing or out-of-range fourth number gives alpha 0, not 255. An entry with three
        // numbers therefore yields no fill or outline in FillRectAlpha, though its colour still
        // serves text and curves.
        const uint32_t alpha = in(r.bottom) ? static_cast<uint32_t>(r.bottom) : 0u;
        *out = static_cast<uint32_t>(r.left) | (static_cast<uint32_t>(r.top) << 8) |
               (static_cast<uint32_t>(r.right) << 16) | (alpha << 24);
        return true;
    };
    uint32_t c = fallback;
    // Opaque mode prefers a separate "NoAlpha" entry, because a colour picked for blending can be
    // too strong when painted solid. Without such an entry it falls through to the ordinary key.
    if (OpaqueMode() && read(std::string(key) + "NoAlpha", &c)) return c;
    if (read(key, &c)) return c;
    return fallback;
}

// The choice between plain and "NoAlpha" entries is made here, so a change of opaque mode reaches
// the colours only when they are loaded again.
void PS_Freehand::LoadSkinColors() {
    for (const PaintColorDefault& d : kPaintColors) colors[d.key] = ReadSkinColor(d.key, d.value);
}

// Falls back to the built-in table, so painting works even before LoadSkinColors has filled the
// map. An unknown key gives 0, which FillRectAlpha treats as nothing to draw and PaintRgb turns
// into black.
uint32_t PS_Freehand::Color(const char* key) const {
    auto it = colors.find(key);
    if (it != colors.end()) return it->second;
    for (const PaintColorDefault& d : kPaintColors)
        if (std::string(d.key) == key) return d.value;
    return 0;
}

// Fill and outline are independent: either is skipped when its own alpha is 0. The fill's alpha
// sets the blend strength, while the outline's alpha only switches it on, since the pen draws
// solid. The selected pen, brush and bitmap are put back, so callers can rely on the DC's state
// afterwards.
void PS_Freehand::FillRectAlpha(pg::HDC dc, const RECT& r, uint32_t fill, uint32_t outline, bool forceOpaque,
                                int32_t width) {
    const uint32_t fa = PaintAlpha(fill);
    // Rectangles of one or two pixels get no fill but can still get an outline.
    if (fa != 0 && r.right - r.left > 2) {
        // Here a partial alpha counts as full: 0x64FF0000 becomes solid blue and hides what lies
        // beneath. DrawAll orders its layers differently in this mode for that reason.
        if (OpaqueMode()) {
            dc->FillSolidRect(&r, PaintRgb(fill));
        } else if (fa < 255) {
            // A one-pixel bitmap of the colour blended over the rectangle.
            pg::HDC one = pg::CreateCompatibleDC(dc);
            pg::HBITMAP bmp = pg::CreateCompatibleBitmap(dc, 1, 1);
            if (one && bmp) {
                pg::HBITMAP old = one->SelectObject(bmp);
                one->SetPixelV(0, 0, PaintRgb(fill));
                // The constant alpha applies to the whole rectangle. With 0x64, which is 100, the
                // result is about 39% fill colour and 61% existing picture.
                pg::BLENDFUNCTION bf{0, 0, static_cast<uint8_t>(fa), 0};
                dc->AlphaBlend(r.left, r.top, r.right - r.left, r.bottom - r.top, one, 0, 0, 1, 1, bf);
                // A bitmap can't be deleted while it is selected into a DC, so the old one goes
                // back before the clean-up below.
                one->SelectObject(old);
            } else if (forceOpaque) {
                dc->FillSolidRect(&r, PaintRgb(fill));
            }
            if (bmp) pg::DeleteObject(bmp);
            if (one) pg::DeleteDC(one);
        } else {
            dc->FillSolidRect(&r, PaintRgb(fill));
        }
    }
    if (PaintAlpha(outline) != 0) {
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, width, PaintRgb(outline));
        pg::HPEN oldPen = dc->SelectObject(pen);
        // Rectangle also fills its inside with the current brush. The hollow brush keeps the fill
        // painted above visible, and as a stock object it needs no deletion.
        pg::HBRUSH oldBrush = dc->SelectObject(static_cast<pg::HBRUSH>(pg::GetStockObject(pg::HOLLOW_BRUSH)));
        dc->Rectangle(r.left, r.top, r.right, r.bottom);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
        pg::DeleteObject(pen);
    }
}

void PS_Freehand::OnPaint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    // Cleared before DrawAll draws the cursor line afresh, so that a column remembered from before
    // this repaint is not carried over.
    cursorLinePrevX = -1;
    DrawAll(dc);
    pw::EndPaint(Handle(), &ps);
}

// Both branches cover the whole client area, so later layers start from a fully painted bitmap.
// Mode 2 takes the flat colour even when a picture is loaded.
void PS_Freehand::DrawBackgroundLayer(pg::HDC dc) {
    if (waveformMode != 2 && backgroundImage && !backgroundImage->IsEmpty())
        backgroundImage->DrawScaled(dc, clientRect.left, clientRect.top, clientRect.right - clientRect.left,
                                    clientRect.bottom - clientRect.top, 0, 0, backgroundImage->GetWidth(),
                                    backgroundImage->GetHeight());
    else
        dc->FillSolidRect(&clientRect, backgroundColour);
    // The default has alpha 0, so the strip behind the left scale appears only if the skin gives
    // it an alpha.
    const uint32_t scale = Color("colScaleVBG");
    const RECT strip{clientRect.left, clientRect.top, clientRect.left + strips[kLeft].width, clientRect.bottom};
    if (strips[kLeft].width > 0) FillRectAlpha(dc, strip, scale, 0, false, 1);
}

// Draws the play cursor, then the project's selected range. In opaque mode DrawAll calls it twice:
// first for a solid range beneath the other layers, then with first false for just an outline on
// top. In blended mode one call at the end lays the range over everything.
void PS_Freehand::DrawCursorAndRange(pg::HDC dc, bool first) {
    const uint8_t wasEditing = editing;
    // DrawCursorLine is to run as if no edit were under way. The flag must be restored, because
    // DrawZoomRect tests it later in the same paint.
    editing = 0;
    DrawCursorLine(static_cast<float>(playCursor), dc);
    editing = wasEditing;
    ProjektInfo* pi = editor ? editor->project : nullptr;
    if (!pi || pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) return;
    int32_t a = XToPixel(pi->pi_RangeInfo.ri_Left, plotRect, true), b = XToPixel(pi->pi_RangeInfo.ri_Right, plotRect, true);
    // The range may be stored with its ends reversed, and the width test and the rectangle both
    // need a to be the left one.
    if (a > b) std::swap(a, b);
    // A range narrower than 5 pixels is a stray click: it is taken out of the
    // project (its end put on its start) unless a scroll asked to keep it.
    if (b - a < 5 && !keepNarrowRange) {
        pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;
        return;
    }
    const RECT r{a, plotRect.top, b, plotRect.bottom};
    // Alpha 0x1E is 30 of 255, a white veil of roughly 12% that leaves the curves readable.
    if (!OpaqueMode()) FillRectAlpha(dc, r, 0x1EFFFFFFu, 0, false, 1);
    else if (first) FillRectAlpha(dc, r, 0xFF5A5A5Au, 0, false, 1);
    else FillRectAlpha(dc, r, 0, 0xFF969696u, false, 1);
}

// Pass 0 paints band, outline and label. Pass 1 runs after waveforms and grid and repeats only the
// label, so that those layers can't cover it.
void PS_Freehand::DrawEntryFrames(pg::HDC dc, int32_t pass) {
    PitchNode* g = CurrentGroup();
    if (!g) return;
    const ValueRect v = GetVisibleRect();
    const int32_t centre = (plotRect.top + plotRect.bottom) / 2;
    // The band reaches a fifth of the plot height to each side of the centre. A plot from 0 to 400
    // gives h = 80 and a band from 120 to 280.
    const int32_t h = static_cast<int32_t>(std::floor((plotRect.bottom - plotRect.top) * 0.2 + 0.5));
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v) || e->displayCurve < 0) continue;
        const int32_t x0 = XToPixel(e->extent.left, plotRect, true), x1 = XToPixel(e->extent.right, plotRect, true);
        const bool direct = e->entryFlags & kEfDirect, selected = e->entryFlags & kEfSelected;
        // The suffix selects the skin key: a direct, selected entry gives "AbsSel", hence
        // colObjectFrameAbsSel and colObjectFrameRectAbsSel.
        const std::string base = std::string(direct ? "Abs" : "Rel") + (selected ? "Sel" : "");
        uint32_t fill = Color(("colObjectFrame" + base).c_str()), outline = Color(("colObjectFrameRect" + base).c_str());
        // Clearing the alpha bytes makes FillRectAlpha draw neither fill nor outline.
        if (pass == 1) fill &= 0xFFFFFFu, outline &= 0xFFFFFFu;
        const RECT band{x0, centre - h, x1, centre + h};
        FillRectAlpha(dc, band, fill, outline, false, 2);
        const std::string label = std::string(LoadResString(21322, "Object")) + ": " + e->name;
        const pg::SIZE sz = dc->GetTextExtent(label);
        // The name is left out, not shortened, when it is wider than the band.
        if (sz.cx <= x1 - x0 && band.bottom < plotRect.bottom) {
            dc->SetBkMode(pg::TRANSPARENT);
            dc->SetTextColor(PaintRgb(Color(selected ? "colObjectTextSel" : "colObjectText")));
            dc->TextOut(x0 + (x1 - x0 - sz.cx) / 2, band.bottom - 20, label);
        }
    }
}

// Draws a box around each segment's tone and also stores its area in s->frame, so painting updates
// data as well as pixels. Only curves of the shown kind are visited.
void PS_Freehand::DrawSegmentFrames(pg::HDC dc) {
    PitchNode* g = CurrentGroup();
    if (!g) return;
    const ValueRect v = GetVisibleRect();
    const int32_t half = static_cast<int32_t>(std::floor((plotRect.bottom - plotRect.top) * frameHeight + 0.5));
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v) || e->displayCurve < 0) continue;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (k->kind != shownKind || !k->extent.Intersects(v)) continue;
            for (PitchNode* s = k->head; s; s = s->next) {
                // The frame from an earlier paint is tested too, because a box can reach into view
                // while the segment's own extent lies outside it.
                if (!s->extent.Intersects(v) && !s->frame.Intersects(v)) continue;
                // Boxes join without gaps: the first starts at the entry's left edge, each later
                // one at its segment's start, and each ends where the next begins or, for the
                // last, at the entry's right edge.
                const int32_t left = s == k->head ? e->extent.left : s->extent.left;
                const int32_t right = s->next ? s->next->extent.left : e->extent.right;
                const int32_t y = YToPixel(s->tone, plotRect, false);
                // Clamping keeps boxes inside the plot. With a plot from 0 to 400, half = 40 and y
                // = 390, the box runs from 350 to 400. A tone far outside leaves a flat box on the
                // border.
                RECT r{XToPixel(left, plotRect, true), std::clamp(y - half, plotRect.top, plotRect.bottom),
                       XToPixel(right, plotRect, true), std::clamp(y + half, plotRect.top, plotRect.bottom)};
                s->frame = PixelRectToValueRect(r.left, r.top, r.right, r.bottom, plotRect);
                const std::string key = std::string((s->segFlags & kSfGapRun) ? "colSlicePureRelFrame" : "colSliceFrame");
                const std::string sel = (s->segFlags & kSfSelected) ? "Sel" : "";
                FillRectAlpha(dc, r, Color((key + sel).c_str()), Color((key + "Rect" + sel).c_str()), true, 1);
                const int32_t ly = std::clamp(y, plotRect.top, plotRect.bottom);
                // The tone line uses whatever pen the DC held before, as FillRectAlpha has already
                // put it back.
                dc->MoveTo(r.left, ly);
                dc->LineTo(r.right, ly);
            }
        }
    }
}

// Draws one pixel column of a waveform as a vertical line from the highest to the lowest value,
// with the pen the caller has selected. A negative frame or a missing sample draws nothing.
void PaintWaveColumn(pg::HDC dc, SampleInfo* si, int32_t frame, int32_t frames, int32_t x, int32_t mid, int32_t half) {
    if (!si || frame < 0) return;
    // The arrangement's peak data: a level of one entry per 128 frames (then per
    // 16384) while a column covers more than 128 frames and the peaks are current.
    SampleInfo* level = si;
    int64_t first = frame, count = std::max(1, frames);
    if (!(si->si_TrackFlags2 & TF2_PEAKSPENDING))
        while (level->si_PeakSample && count > 128) {
            // Start and count are rescaled at each step, the count rounded up. For frame 12800 and
            // 20000 frames, the first level gives entry 100 and 157 entries; as 157 is still above
            // 128, a further level, if present, gives entry 0 and 2 entries.
            level = level->si_PeakSample;
            first /= 128;
            count = (count + 127) / 128;
        }
    const int32_t channels = std::max<int32_t>(1, level->si_Channels);
    // Peak data of asymmetric samples holds (maximum, minimum) pairs.
    const int64_t entryValues = (level->si_TrackFlags2 & TF2_ASYMMETRIC) && level->si_PeakLevel > 0 ? 2 : 1;
    // At most 256 entries are read per column, which bounds the cost when no peak level is
    // available. A column of 1000 frames then shows only its first 256.
    const int64_t n = std::clamp<int64_t>(count, 1, 256) * entryValues;
    VPointer* vp = CreateSamplePointer(level, first * channels * entryValues, VP_READ, "PitchPaint", __LINE__, 1);
    if (!vp) return;
    // Both limits start at zero, so the line touches the middle even if all values have the same
    // sign.
    float lo = 0.0f, hi = 0.0f;
    for (int64_t i = 0; i < n * channels; ++i) {
        const float v = ReadPointer16(vp) / 32768.0f;
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    DeleteVPointer(vp);
    dc->MoveTo(x, mid - static_cast<int32_t>(hi * half));
    // LineTo leaves out its end point. The extra pixel makes silence show as a one-pixel dot on
    // the middle line.
    dc->LineTo(x, mid - static_cast<int32_t>(lo * half) + 1);
}

namespace {

// The least of an object-waveform painter: the min and max of the source's
// values under each column of [x0, x1), mapped into the box [top, bottom].
void PaintObjectWave(pg::HDC dc, PlayListEntry* o, const PitchNode* e, PS_Freehand& c, int32_t from, int32_t to,
                     int32_t top, int32_t bottom, uint32_t colour, uint32_t background) {
    ProjektInfo* src = o ? o->ple_Source : nullptr;
    SampleInfo* si = src ? HeadOf<SampleInfo>(&src->pi_TrackList) : nullptr;
    if (!si || to <= from) return;
    const int32_t x0 = c.XToPixel(from, c.plotRect, true), x1 = c.XToPixel(to, c.plotRect, true);
    // The background comes before the test of the wave colour, so it can appear alone. It is
    // painted solid: its alpha only decides whether it is drawn.
    if (PaintAlpha(background) != 0) dc->FillSolidRect(x0, top, x1 - x0, bottom - top, PaintRgb(background));
    if (PaintAlpha(colour) == 0) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, PaintRgb(colour));
    pg::HPEN old = dc->SelectObject(pen);
    const int32_t mid = (top + bottom) / 2, half = std::max(1, (bottom - top) / 2);
    for (int32_t px = x0; px < x1; ++px) {
        int32_t a = 0, b = 0;
        c.PixelToPoint(px, 0, c.plotRect, &a, nullptr);
        c.PixelToPoint(px + 1, 0, c.plotRect, &b, nullptr);
        // Keeps the column within the segment and at least one unit wide. With from = 1000 and to
        // = 1400, a column covering 900..1100 becomes 1000..1100, and one covering 1350..1550
        // becomes 1350..1400.
        a = std::max(a, from), b = std::min(std::max(b, a + 1), to);
        const int32_t sa = e->entryFlags & kEfLooped ? ArrangementToSourceLooped(a, &e->map, 0) : ArrangementToSource(a, &e->map);
        const int32_t sb = e->entryFlags & kEfLooped ? ArrangementToSourceLooped(b, &e->map, 0) : ArrangementToSource(b, &e->map);
        // A negative position means there is no source material here, so the column stays empty.
        if (sa < 0) continue;
        PaintWaveColumn(dc, si, sa, std::abs(sb - sa), px, mid, half);
    }
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

}  // namespace

// Waveforms follow the same segment boundaries and frameHeight as DrawSegmentFrames, so each piece
// sits within its segment's box at the height of its tone.
void PS_Freehand::DrawWaveforms(pg::HDC dc) {
    if (!drawWaveform || !editor) return;
    PitchNode* g = CurrentGroup();
    if (!g) return;
    const ValueRect v = GetVisibleRect();
    const int32_t half = static_cast<int32_t>(std::floor((plotRect.bottom - plotRect.top) * frameHeight + 0.5));
    auto drawEntry = [&](PitchNode* e, const char* fg, const char* bg, const char* fgSel, const char* bgSel) {
        PlayListEntry* o = GetEditorObject(*editor, e);
        if (!o) return false;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (k->kind != shownKind) continue;
            for (PitchNode* s = k->head; s; s = s->next) {
                // Limiting the piece to the visible range avoids work on columns out of view. A
                // segment wholly outside ends up with right <= left, which PaintObjectWave
                // rejects.
                const int32_t left = std::max(s == k->head ? e->extent.left : s->extent.left, v.left);
                const int32_t right = std::min(s->next ? s->next->extent.left : e->extent.right, v.right);
                const int32_t y = YToPixel(s->tone, plotRect, false);
                // Callers without selection colours pass null for both names; testing fgSel first
                // keeps those nulls from reaching Color.
                const bool sel = fgSel && (s->segFlags & kSfSelected);
                PaintObjectWave(dc, o, e, *this, left, right, std::max(y - half, plotRect.top),
                                std::min(y + half, plotRect.bottom), Color(sel ? fgSel : fg), Color(sel ? bgSel : bg));
            }
        }
        return true;
    };
    bool directHere = false;
    for (PitchNode* e = g->head; e; e = e->next) directHere = directHere || (e->entryFlags & kEfDirect);
    // Direct entries of other groups serve as a backdrop, shown only if the current group has a
    // direct entry itself. They are drawn first so that the group's own waveforms lie on top.
    if (directHere)
        for (PitchNode* o = tree.Root()->head; o; o = o->next) {
            if (o == g || o->generation != 0) continue;
            for (PitchNode* e = o->head; e; e = e->next)
                if ((e->entryFlags & kEfDirect) && e->extent.OverlapsX(v))
                    drawEntry(e, "colWaveFormPassivTrack", "colWaveFormBGPassivTrack", nullptr, nullptr);
        }
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v)) continue;
        const bool ok = (e->entryFlags & kEfSelected)
                            ? drawEntry(e, "colWaveForm", "colWaveFormBG", "colWaveFormSel", "colWaveFormBGSel")
                            : drawEntry(e, "colWaveFormPassiveObject", "colWaveFormPassiveBGObject", nullptr, nullptr);
        if (!ok) return;
    }
}

// Sets the colours on every paint, so a change of shownKind or skin takes effect at the next one,
// then leaves the drawing to the base class. It must run before that call.
void PS_Freehand::DrawCurve(pg::HDC dc) {
    for (int i = 0; i < 2; ++i) {
        FreehandCurve& c = curves[i];
        c.style = 2, c.penWidth = 1, c.penWidth2 = 3;
        const bool edit = shownKind == kCurveEdit;
        c.colour = PaintRgb(Color(edit ? "colCurveInner" : "colCurveRefInner"));
        c.colour2 = PaintRgb(Color(edit ? "colCurveOuter" : "colCurveRefOuter"));
        // Outside the edit kind the selected colours equal the normal ones, so selection makes no
        // difference to the curve's colour.
        c.selectedColour = PaintRgb(Color(edit ? "colCurveInnerDark" : "colCurveRefInner"));
        c.selectedColour2 = PaintRgb(Color(edit ? "colCurveOuterDark" : "colCurveRefOuter"));
    }
    curves[2].colour = PaintRgb(Color("colCurveRefPassiv"));
    ZN_Freehand::DrawCurve(dc);
}

// Marks only the first, last and anchor points of a segment, and none in segments too narrow to
// hold them apart. Each mark is an 8-pixel square centred on its point.
void PS_Freehand::DrawHandles(pg::HDC dc) {
    PitchNode* g = CurrentGroup();
    if (!g) return;
    const ValueRect v = GetVisibleRect();
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v)) continue;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (k->kind != shownKind) continue;
            for (PitchNode* s = k->head; s; s = s->next) {
                if (!s->extent.Intersects(v) || !IsWideEnough(s->extent)) continue;
                for (PitchNode* p = s->head; p; p = p->next) {
                    if (!(p->flags & (kPfFirst | kPfLast | kPfAnchor)) || !v.ContainsX(p->x)) continue;
                    const POINT q = PointToPixel(p->x, p->y, plotRect, true);
                    RECT r{q.x - 4, q.y - 4, q.x + 4, q.y + 4};
                    const bool grabbed = p->flags & kPfGrabbed;
                    // End points win over anchors when a point is both. Grabbing changes the edge
                    // style, so the held point stands out without a colour of its own.
                    uint32_t edge = (p->flags & (kPfFirst | kPfLast)) ? (grabbed ? pg::EDGE_RAISED : pg::EDGE_BUMP)
                                                                        : (grabbed ? pg::EDGE_ETCHED : pg::EDGE_SUNKEN);
                    dc->DrawEdge(&r, edge, pg::BF_RECT);
                }
            }
        }
    }
}

void PS_Freehand::DrawZoomRect(pg::HDC dc) {
    if (!editing || !(tool == 5 || (tool == 4 && dragKind == 3)) || selX0 < 0) return;
    // A drag can go in any direction from its start, so the corners are sorted before the frame is
    // drawn.
    RECT r{std::min(selX0, selX1), std::min(selY0, selY1), std::max(selX0, selX1), std::max(selY0, selY1)};
    pg::HBRUSH hatch = pg::CreateHatchBrush(pg::HS_DIAGCROSS, pg::RGB(255, 255, 255));
    dc->FrameRect(&r, hatch);
    pg::DeleteObject(hatch);
}

// Layer order depends on the mode. Solid fills would hide what is under them, so opaque mode
// paints range and segment frames before waveforms and curves; blended mode puts the segment
// frames over the waveforms and the range last.
void PS_Freehand::DrawAll(pg::HDC target) {
    const RECT savedPlot = plotRect;
    target->SaveDC();
    pg::Region clip(clientRect);
    // Cuts the windows lying over the control out of the clip, so that the finished picture isn't
    // painted across them.
    ExcludeOverlappingWindows(&clip);
    target->SelectClipRgn(&clip);
    {
        // The inner block ends this object's life before RestoreDC, while the clip region is still
        // selected in the target.
        CMemDC mem(target);
        pg::HDC dc = mem.dc();
        const bool opaque = OpaqueMode();
        DrawBackgroundLayer(dc);
        if (opaque) DrawCursorAndRange(dc, true);
        DrawEntryFrames(dc, 0);
        if (opaque && curvesShown) DrawSegmentFrames(dc);
        if (waveformMode == 1) DrawWaveforms(dc);
        if (gridStep[0] != 0 || gridStep[1] != 0) DrawGrid(dc);
        DrawEntryFrames(dc, 1);
        // In blended mode the frames appear even with the curves hidden; the opaque call above
        // also requires curvesShown.
        if (!opaque) DrawSegmentFrames(dc);
        if (curvesShown) {
            DrawCurve(dc);
            DrawHandles(dc);
        }
        // Undoes any change to the plot area made while the layers were drawn, so the range below
        // is placed by the same rectangle the paint began with.
        plotRect = savedPlot;
        DrawZoomRect(dc);
        DrawCursorAndRange(dc, !opaque);
    }
    target->RestoreDC(-1);
}
