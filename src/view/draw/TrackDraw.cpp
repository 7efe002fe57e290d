// Track display painters.
#include "view/draw/TrackDraw.h"

#include "midi/MidiDraw.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/samples/Samples.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Strings.h"
#include "platform/win/windows/Window.h"
#include "plugins/SynthProjects.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/draw/DrawPrimitives.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/mouse/RangeDrop.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {
// Red sits at shift 0, green at 8 and blue at 16, the COLORREF byte order; masking with 0xFF
// isolates the one channel.
int Channel(pg::COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
// Shifts each channel by d and clamps it on its own, so an overflow can't carry into the next
// channel: 0xF0 + 32 gives 0xFF, 0x10 - 32 gives 0.
pg::COLORREF Offset(pg::COLORREF c, int d) {
    auto ch = [&](int s) { return static_cast<pg::COLORREF>(std::clamp(Channel(c, s) + d, 0, 255)) << s; };
    return ch(0) | ch(8) | ch(16);
}
pg::COLORREF Grey(pg::COLORREF c) {
    const int m = (Channel(c, 0) + Channel(c, 8) + Channel(c, 16)) / 3;
    return pg::RGB(m, m, m);
}
const char* Text(int id, const char* fallback) {
    const char* s = plat::res::FindString(id);
    return s ? s : fallback;
}
// Crossfade-editor projects come with the crossfade editor; none is one yet.
// The grid over a track display when the project's grid is on.
void PaintTrackGrid(ProjektInfo* pi, const TrackDisplay* td, pg::HDC dc, int32_t) {
    // Line mode 1 asks for lines, and call flags of 0 leave out the labels. The const_cast is
    // needed because DrawDisplayGrid takes a mutable display.
    if (ProjectGridSwitch(pi)) DrawDisplayGrid(pi, const_cast<TrackDisplay*>(td), dc, 1, 0);
}
bool IsCrossfadeEditor(const ProjektInfo*) { return false; }
}  // namespace

// A context obtained here must go back through ReleaseViewDC. Null comes back for a null project,
// a project without a view, or a view without a window handle.
pg::HDC ViewDC(ProjektInfo* pi) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    if (!view || !view->Handle()) return nullptr;
    return pw::GetDC(view->Handle());
}

// The window is looked up again from the project, so the view must still be the one ViewDC used. A
// null dc is ignored.
void ReleaseViewDC(ProjektInfo* pi, pg::HDC dc) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    if (view && view->Handle() && dc) pw::ReleaseDC(view->Handle(), dc);
}

namespace {
using ColumnSpans = std::vector<std::pair<int32_t, int32_t>>;

// Fills the rows [t, b) of the columns [l, r) with one colour, leaving out the
// columns of `skip` (sorted, apart) in the rows above skipBottom.
void FillRowsBetween(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c, const ColumnSpans& skip,
                     int32_t skipBottom) {
    // Splits the band at mid: columns are left out in rows [t, mid), while [mid, b) is filled
    // across. The clamp keeps both parts inside the band, even empty.
    const int32_t mid = std::clamp(skipBottom, t, b);
    if (skip.empty() || mid == t) {
        dc->FillSolidRect(l, t, r - l, b - t, c);
        return;
    }
    // x is the left edge of what is still to be filled. With l = 0, r = 100 and spans {10,30} and
    // {50,60}, the fills are 0-10, 30-50 and, after the loop, 60-100.
    int32_t x = l;
    for (const auto& [a, e] : skip) {
        // A span may start beyond the right edge, hence the min with r.
        if (a > x) dc->FillSolidRect(x, t, std::min(a, r) - x, mid - t, c);
        // The max stops x from moving back when a span ends left of l.
        x = std::max(x, e);
        if (x >= r) break;
    }
    if (x < r) dc->FillSolidRect(x, t, r - x, mid - t, c);
    if (b > mid) dc->FillSolidRect(l, mid, r - l, b - mid, c);
}

// A gradient's colour at fraction f (clamped to [0, 1]) from c0 to c1.
pg::COLORREF GradientColour(pg::COLORREF c0, pg::COLORREF c1, double f) {
    // Callers may pass fractions outside [0, 1], for instance for the two extra rows below the
    // last visible track. Each channel is then interpolated and rounded: 100 to 200 at 0.25 gives
    // 125.
    const double k = std::clamp(f, 0.0, 1.0);
    auto mix = [&](int s) {
        return static_cast<int>(RoundHalfAway(Channel(c0, s) + (Channel(c1, s) - Channel(c0, s)) * k));
    };
    return pg::RGB(mix(0), mix(8), mix(16));
}

// Paints row by row, f advancing by step from f0. Full-width rows are gathered into one FillRows
// call, rows with left-out columns are filled piecewise, and equal colours reduce to a flat fill.
void GradientBetween(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c0, pg::COLORREF c1,
                     double f0, double step, const ColumnSpans& skip, int32_t skipBottom) {
    if (!dc || r <= l || b <= t) return;
    if (c0 == c1) {
        FillRowsBetween(dc, l, t, r, b, c0, skip, skipBottom);
        return;
    }
    // Rows that span the whole width are collected and filled together.
    std::vector<pg::COLORREF> run;
    run.reserve(static_cast<size_t>(b - t));
    int32_t runTop = t;
    // Emits the gathered rows as one block starting at runTop. The rows in it must be contiguous,
    // so it has to run before a row is painted in pieces; on an empty run it does nothing.
    auto flush = [&] {
        if (!run.empty()) dc->FillRows(l, runTop, r - l, static_cast<int32_t>(run.size()), run.data());
        run.clear();
    };
    double f = f0;
    int32_t y = t;
    // Rows whose every column is left out show nothing of the gradient: only its
    // fraction moves on over them.
    if (!skip.empty() && skip.front().first <= l) {
        // Follows the spans from l as long as they touch or overlap. If x reaches r without
        // meeting a gap, the whole width is covered.
        int32_t x = l;
        for (const auto& [a, e] : skip) {
            if (a > x) break;
            x = std::max(x, e);
        }
        if (x >= r)
            for (const int32_t mid = std::min(skipBottom, b); y < mid; ++y) f += step;
    }
    // The fraction is advanced by repeated addition here and over the passed rows alike, so the
    // remaining rows get the same colours as if none had been passed over.
    for (; y < b; ++y, f += step) {
        const pg::COLORREF c = GradientColour(c0, c1, f);
        if (skip.empty() || skipBottom <= y) {
            if (run.empty()) runTop = y;
            run.push_back(c);
        } else {
            flush();
            FillRowsBetween(dc, l, y, r, y + 1, c, skip, skipBottom);
        }
    }
    flush();
}
}  // namespace

void PaintGradient(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c0, pg::COLORREF c1, double f0,
                   double step) {
    // An empty span list means that no columns are left out, which makes skipBottom irrelevant.
    GradientBetween(dc, l, t, r, b, c0, c1, f0, step, {}, t);
}

// Selection wins over the object's own colour. A colour of 0, all ones or the default top colour
// counts as none, and a null object gets the default pair, which lets callers pass a missing next
// object.
void ObjectGradientColours(const PlayListEntry* o, pg::COLORREF* top, pg::COLORREF* bottom) {
    const ArrangementColours& c = GetArrangementColours();
    if (o && (o->ple_Flags & OBJ_SELECTED)) {
        *top = c.selectedTop, *bottom = c.selectedBottom;
    } else if (!o || o->ple_Colour == 0 || o->ple_Colour == c.objectTop || o->ple_Colour == 0xFFFFFFFFu) {
        *top = c.objectTop, *bottom = c.objectBottom;
    } else {
        *top = Offset(o->ple_Colour, -32), *bottom = Offset(o->ple_Colour, 32);
    }
    // Must come last, since it flattens whichever pair was chosen above.
    if (SkinFlatBackgrounds()) *bottom = *top;
}

void PaintObjectBackground(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* next, const TrackDisplay* td,
                           const ObjectDrawContext* ctx, pg::HDC dc) {
    if (!dc || !o || !td || !ctx) return;
    const int32_t t = td->td_Top, b = td->td_Top + td->td_Height;
    // The first row is at fraction 0 and the last at 1 - 1/height, so a height of 100 ends at
    // 0.99. A zero height would divide by zero.
    const double step = td->td_Height > 0 ? 1.0 / td->td_Height : 0;
    // These modes use the plain object colour, even for a selected object, and don't paint the
    // crossfade part.
    if (IsCrossfadeEditor(pi) || (DrawFlags(pi) & DW_TRANSPARENT)) {
        dc->FillSolidRect(ctx->leftX, t, ctx->rightX - ctx->leftX, td->td_Height, o->ple_Colour);
        return;
    }
    pg::COLORREF c0, c1;
    ObjectGradientColours(o, &c0, &c1);
    PaintGradient(dc, ctx->leftX, t, ctx->rightX, b, c0, c1, 0.0, step);
    // A crossfade exists where crossRightX lies beyond rightX. Its strip takes the highlight
    // colour or the next object's gradient, which starts again at fraction 0.
    if (ctx->crossRightX > ctx->rightX) {
        if (DrawFlags(pi) & DW_HIGHLIGHT_XFADES) {
            dc->FillSolidRect(ctx->rightX, t, ctx->crossRightX - ctx->rightX, td->td_Height,
                              GetArrangementColours().arrangeCrossfades);
        } else {
            ObjectGradientColours(next, &c0, &c1);
            PaintGradient(dc, ctx->rightX, t, ctx->crossRightX, b, c0, c1, 0.0, step);
        }
    }
}

// The conditions must mirror PaintObjectBackground: whatever it would not paint as gradient rows
// is refused here. Every refusal comes before ctx is written, so the caller can still paint
// directly.
bool DeferObjectBackground(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* next, const TrackDisplay* td,
                           ObjectDrawContext* ctx) {
    if (!o || !td || !ctx || td->td_Height <= 0) return false;
    if (IsCrossfadeEditor(pi) || (DrawFlags(pi) & DW_TRANSPARENT) || SkinFlatBackgrounds()) return false;
    const bool cross = ctx->crossRightX > ctx->rightX;
    if (cross && (DrawFlags(pi) & DW_HIGHLIGHT_XFADES)) return false;
    // Only bands that PaintObjectBackground fills as gradient rows: two colours, not empty.
    pg::COLORREF c[2][2];
    ObjectGradientColours(o, &c[0][0], &c[0][1]);
    // The second colour pair is set just for a crossfade; the loops below stop at n and so don't
    // read it otherwise.
    if (cross) ObjectGradientColours(next, &c[1][0], &c[1][1]);
    const int32_t lefts[2] = {ctx->leftX, ctx->rightX}, rights[2] = {ctx->rightX, ctx->crossRightX};
    const int32_t n = cross ? 2 : 1;
    for (int32_t i = 0; i < n; ++i)
        if (c[i][0] == c[i][1] || rights[i] <= lefts[i]) return false;
    // The rows of a band's gradient, kept for the next object of the same colours and height.
    static thread_local std::vector<pg::COLORREF> rows[2];
    // Remembers the colours each cached row table was built from. The initial zeros can't cause a
    // false match, because an empty table never has the positive height required above.
    static thread_local pg::COLORREF made[2][2] = {{0, 0}, {0, 0}};
    const double step = 1.0 / td->td_Height;
    ctx->bands = n, ctx->bandTop = td->td_Top, ctx->bandRows = td->td_Height;
    for (int32_t i = 0; i < n; ++i) {
        if (rows[i].size() != static_cast<size_t>(td->td_Height) || made[i][0] != c[i][0] || made[i][1] != c[i][1]) {
            rows[i].resize(static_cast<size_t>(td->td_Height));
            double f = 0.0;
            // Accumulates f exactly as GradientBetween does, so deferred and direct painting give
            // the same row colours.
            for (int32_t y = 0; y < td->td_Height; ++y, f += step) rows[i][y] = GradientColour(c[i][0], c[i][1], f);
            made[i][0] = c[i][0], made[i][1] = c[i][1];
        }
        // ctx holds pointers into the per-thread cache, not copies. The bands must be filled
        // before another object is deferred on this thread, as that may rebuild or reallocate the
        // tables.
        ctx->bandLeft[i] = lefts[i], ctx->bandRight[i] = rights[i], ctx->bandColour[i] = rows[i].data();
    }
    return true;
}

void FillPendingBackground(ObjectDrawContext* ctx, pg::HDC dc) {
    if (!ctx || !ctx->bands) return;
    for (int32_t i = 0; i < ctx->bands; ++i)
        dc->FillRows(ctx->bandLeft[i], ctx->bandTop, ctx->bandRight[i] - ctx->bandLeft[i], ctx->bandRows,
                     ctx->bandColour[i]);
    // Clearing the count makes a second call do nothing, so several drawing paths can call this
    // without painting over what was drawn meanwhile.
    ctx->bands = 0;
}

// Paints the background, then exactly one kind of content: a virtual track's objects, MIDI events,
// a synthesizer source, the waveform or a notice. kNoColour for bg leaves out the background, and
// for wave the waveform.
int PaintTrackDisplay(ProjektInfo* pi, SampleInfo* si, TrackDisplay* td, pg::HDC dc, int32_t gridFlags,
                      pg::COLORREF wave, pg::COLORREF bg, float vscale, bool secondChannel, SampleInfo* objectsTrack,
                      ObjectDrawContext* ctx) {
    if (!pi || !td || !dc) return 1;
    if (!(ctx && ctx->draw) && !pi->pi_View) return 1;
    // Inside an object the draw flags come from the project in ctx, not from the source project
    // pi.
    const uint32_t f = DrawFlags(ctx ? ctx->project : pi);
    const ArrangementColours& colours = GetArrangementColours();
    // With a ctx the display is an object's content, so even a virtual source project doesn't take
    // the track-objects path.
    const bool virt = IsVirtualProject(pi) && !ctx;
    // Whether the objects' auto crossfades were brought up to date for the background.
    bool crossfadesCurrent = false;
    // Background.
    if (bg != kNoColour && !secondChannel) {
        // Recorded object bands go down first; filled later, they would cover the background
        // painted here.
        FillPendingBackground(ctx, dc);
        const int32_t l = td->td_Left, t = td->td_Top, r = td->td_Left + td->td_Width, b = td->td_Top + td->td_Height + 2;
        if ((f & DW_TRANSPARENT) || IsCrossfadeEditor(pi)) {
            dc->FillSolidRect(l, t, r - l, b - t, bg);
        } else if (virt && objectsTrack) {
            pg::COLORREF c0 = colours.arrangeTop, c1 = colours.arrangeBottom;
            const int32_t s = std::clamp(td->td_Section, 0, 2);
            const int32_t firstVisible = pi->pi_VisibleStartChannels[s];
            // At least 1, because it divides below.
            const int32_t visible = std::max(1, pi->pi_VisibleEndChannels[s] - firstVisible);
            int32_t index = 0;
            for (SampleInfo* t2 = HeadOf<SampleInfo>(&pi->pi_TrackList); t2 && t2 != objectsTrack; t2 = NextOf(t2)) ++index;
            if (SkinAlternatingTracks()) c0 = c1 = (index & 1) ? colours.arrangeBottom : colours.arrangeTop;
            if (SkinFlatBackgrounds()) c1 = c0;
            // One gradient runs over all visible tracks and each track paints its slice. With
            // first visible track 2, four visible and index 3, f0 is 0.25 and this track runs
            // towards 0.5.
            const double f0 = double(index - firstVisible) / visible;
            // The objects drawn next cover their columns over the display's height
            // with their own backgrounds: the track's shows only between them.
            ColumnSpans covered;
            // At least as strict as the size check that ends the painting further down, so columns
            // are left out only when the objects are going to be drawn.
            if (td->td_Height > 3 && td->td_Width >= 3) {
                ReserveProjectDrawRecords(pi, objectsTrack);
                // Effective object ends and fades are recomputed before the covered columns are
                // asked for. The flag passes this on to DrawTrackObjects.
                UpdateTrackAutoCrossfades(objectsTrack);
                crossfadesCurrent = true;
                covered = ObjectBackgroundColumns(pi, objectsTrack, td);
            }
            // Leaving out columns stops at the display's height, so the two extra rows below are
            // filled across the full width.
            GradientBetween(dc, l, t, r, b, c0, c1, f0, 1.0 / (std::max(1, td->td_Height) * double(visible)), covered,
                            td->td_Top + td->td_Height);
        } else {
            pg::COLORREF c0 = Grey(colours.arrangeTop), c1 = Grey(colours.arrangeBottom);
            if (SkinFlatBackgrounds()) c1 = c0;
            PaintGradient(dc, l, t, r, b, c0, c1, 0.0, 1.0 / std::max(1, td->td_Height));
        }
    }
    if (td->td_Height < 3 || td->td_Width < 3) return 1;
    // The 16-bit range spans 65535, so a larger value range means that the display shows rows
    // beyond full scale.
    if (virt && objectsTrack && static_cast<double>(td->td_TopValue) - td->td_BottomValue > 65536.0)
        ShadeBeyondFullScale(pi, td, dc);
    if (virt && objectsTrack) {
        // Area texts of the splitting mouse mode are drawn by the mouse-mode owner;
        // the objects follow.
        DrawTrackObjects(pi, objectsTrack, td, dc, gridFlags, true, true, nullptr, crossfadesCurrent);
        // Drawn after the objects, so that the grid lies over them.
        PaintTrackGrid(pi, td, dc, gridFlags);
        return 1;
    }
    if (!si) return 1;
    if ((si->si_Flags & SF_MIDI) && !ctx) {
        // A MIDI project's own track: its events over the visible span.
        MidiDrawArea area;
        area.left = td->td_Left;
        area.top = td->td_Top;
        area.width = td->td_Width;
        area.height = td->td_Height;
        area.spanStart = td->td_VisibleStart;
        area.spanEnd = td->td_VisibleEnd;
        DrawMidiObjectEvents(pi, area, dc, 0xFFFF, -1);
        PaintTrackGrid(pi, td, dc, gridFlags);
        return 1;
    }
    // A MIDI source counts as having data even when its size is 0.
    const bool hasData = si->si_Size >= 1 || (si->si_Flags & SF_MIDI);
    if (ctx && (si->si_Flags & SF_MEMBLOCK)) {
        // A synthesizer source inside an object: its library draws it.
        const int32_t rect[4] = {td->td_Left, td->td_Top, td->td_Left + td->td_Width, td->td_Top + td->td_Height};
        ProjektInfo* source = ctx->source ? ctx->source : FindProjektOfSample(si);
        // When the library doesn't draw it, the source goes on to the ordinary waveform path.
        if (DrawSynthSource(source, dc, rect)) return 1;
    }
    if (hasData) {
        if (si->si_TrackFlags2 & TF2_PEAKSPENDING) {
            // PaintWaveform, which otherwise consumes the recorded bands, isn't reached here, so
            // they are filled before the text.
            FillPendingBackground(ctx, dc);
            const char* text = Text(1056, "Building Graphic");
            pg::RECT r{td->td_Left, td->td_Top, td->td_Left + td->td_Width, td->td_Top + td->td_Height};
            const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
            dc->DrawText(text, -1, &r, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
            dc->SetBkMode(oldMode);
        } else {
            PaintWaveform(pi, si, *td, dc, wave, bg, vscale, secondChannel, ctx);
        }
        // Inside an object no grid is drawn; the surrounding track paints it once over all its
        // objects.
        if (!ctx) PaintTrackGrid(pi, td, dc, gridFlags);
    } else if (si->si_PeakLevel == 0) {
        FillPendingBackground(ctx, dc);
        const char* text = Text(21256, "EMPTY");
        // Starts 16 pixels left of the centre. A display at left 100 and 200 wide gives x = 184,
        // leaving 116 pixels for the text.
        const int32_t x = td->td_Left + td->td_Width / 2 - 16, y = td->td_Top + td->td_Height / 2 - 2;
        // Red under white, one pixel down and right.
        DrawLabelText(pi, dc, x, y, text, td->td_Left + td->td_Width - x, 0, 0x0000FF, 0, kNoBackground);
    }
    return 1;
}

// Chooses where to draw, lets PaintTrackDisplay do the content, adds curves and the drop outline,
// then copies the buffer to the target. Returns 0 without a project, a display or an obtainable
// context.
int DrawTrackDisplay(ProjektInfo* pi, SampleInfo* si, TrackDisplay* td, int32_t gridFlags, pg::COLORREF wave,
                     pg::COLORREF bg, float vscale, pg::HDC dc, bool buffered, ObjectDrawContext* ctx) {
    if (!pi || !td) return 0;
    bool own = false;
    if (!dc) {
        dc = ViewDC(pi);
        if (!dc) return 0;
        own = true;
    }
    // Keeps the real context, as dc is redirected to the memory context when buffering.
    pg::HDC target = dc;
    pg::HDC mem = nullptr;
    pg::HBITMAP bmp = nullptr, oldBmp = nullptr;
    if (buffered && td->td_Width > 0 && td->td_Height > 0) {
        mem = pg::CreateCompatibleDC(dc);
        bmp = mem ? pg::CreateCompatibleBitmap(dc, td->td_Width, td->td_Height + 2) : nullptr;
        if (bmp) {
            oldBmp = mem->SelectObject(bmp);
            // Maps the display's corner to the buffer's pixel (0, 0), so the painters go on using
            // window coordinates.
            mem->SetViewportOrg(-td->td_Left, -td->td_Top);
            dc = mem;
        } else if (mem) {
            // Without a bitmap the drawing falls back to the target itself; a null mem also skips
            // the copy and clean-up at the end.
            pg::DeleteDC(mem);
            mem = nullptr;
        }
    }
    const uint32_t f = DrawFlags(ctx ? ctx->project : pi);
    const bool virt = IsVirtualProject(pi) && !ctx;
    if (virt && (td->td_Height < 3 || td->td_Width <= 2)) {
        // Tiny displays show only the program's tiled background.
        TileBackgroundBitmap(pi, dc, pg::RECT{td->td_Left, td->td_Top, td->td_Left + std::max(0, td->td_Width),
                                              td->td_Top + std::max(0, td->td_Height)});
    } else if (!virt && si && si->si_Channels == 2 && (f & DW_SEPARATE_STEREO) && !(si->si_Flags & 0x8000)) {
        // Three passes: the background over the full height without a waveform, then each channel
        // in its half without a background. An odd height of 101 gives halves of 50, and the last
        // row shows background alone.
        TrackDisplay half = *td;
        half.td_Height = td->td_Height / 2;
        PaintTrackDisplay(pi, si, td, dc, gridFlags, kNoColour, bg, vscale, false, nullptr, ctx);
        PaintTrackDisplay(pi, si, &half, dc, gridFlags, wave, kNoColour, vscale, false, nullptr, ctx);
        half.td_Top += half.td_Height;
        PaintTrackDisplay(pi, si, &half, dc, gridFlags, wave, kNoColour, vscale, true, nullptr, ctx);
    } else {
        PaintTrackDisplay(pi, si, td, dc, gridFlags, wave, bg, vscale, false, virt ? si : nullptr, ctx);
    }
    // The track's automation curves over its objects.
    if (virt && si) PaintTrackCurves(pi, si, td, dc);
    // The outline of a range being dropped here.
    if (mem && virt && si) {
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != si; t = NextOf(t)) ++index;
        RedrawDropOutline(pi, index, dc);
    }
    if (mem) {
        // The buffer's origin sits at the display's corner: its logical coordinates are the window's.
        target->BitBlt(td->td_Left, td->td_Top, td->td_Width, td->td_Height, mem, td->td_Left, td->td_Top, pg::SRCCOPY);
        // The old bitmap is selected back first, because GDI doesn't delete a bitmap that is still
        // selected into a context.
        mem->SelectObject(oldBmp);
        pg::DeleteObject(bmp);
        pg::DeleteDC(mem);
    }
    // Releases target rather than dc, which may still refer to the deleted memory context.
    if (own) ReleaseViewDC(pi, target);
    return 1;
}

void RedrawTrackSpan(ProjektInfo* pi, SampleInfo* track, int32_t, TrackDisplay* td, int32_t from, int32_t to) {
    if (!pi || !track || !td) return;
    // Both spans are half-open: a display showing 1000 to 2000 is not redrawn for a change
    // starting at 2000. When they overlap, the whole display is redrawn, not just the span.
    if (td->td_VisibleEnd <= from || td->td_VisibleStart >= to) return;
    DrawTrackDisplay(pi, track, td, 0, GetArrangementColours().sampleForeground, GetArrangementColours().objectTop, 1.0f,
                     nullptr, true, nullptr);
}

// Returns the number of sections looked at, whether or not a track in them needed redrawing.
int32_t RedrawProjectSpan(ProjektInfo* pi, int32_t from, int32_t to) {
    if (!pi) return 0;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        int32_t i = 0;
        // i counts the tracks outside the visible range too, as the section's limits are positions
        // in the whole track list.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (i >= pi->pi_VisibleStartChannels[s] && i < pi->pi_VisibleEndChannels[s])
                RedrawTrackSpan(pi, t, s, &t->si_Displays[s], from, to);
    }
    return sections;
}
