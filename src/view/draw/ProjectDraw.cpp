// Project window drawing: rulers, markers, tracks of every section, overlays.
#include "view/draw/ProjectDraw.h"
#include "media/video/VideoDraw.h"

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <string>

#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderFlow.h"
#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/AppServices.h"
#include "engine/signal/RubbBandObject.h"
#include "storage/AudioFileHooks.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/draw/DrawPrimitives.h"
#include "view/heads/HeadDraw.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/draw/ScaleGrid.h"
#include "view/draw/TrackDraw.h"
#include "view/mouse/TrackMove.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {
constexpr pg::COLORREF kRulerColour = pg::RGB(200, 200, 200);
constexpr pg::COLORREF kMarkerFlag = pg::RGB(0xF0, 0xE6, 0x8C);
// Clamped to 1 to 3 because the result bounds loops that index the per-section arrays with 0 to 2;
// a pi_Displays of 0 still gives one section.
int32_t SectionCount(const ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }

// With either bit set, the position marks and the project view return before they ask for a device
// context.
bool Suppressed(const ProjektInfo* pi) { return (pi->pi_State & (PS_UNDOCOPY | PS_NOWINDOW)) != 0; }

// Forces a section's track span into the track list. The start is an index, the end is exclusive:
// with 5 tracks the start may be 0 to 4 and the end 0 to 5. With no tracks both become 0, so a
// loop over the span does nothing.
void ClampSpan(ProjektInfo* pi, int32_t s) {
    const int32_t n = TrackCount(pi);
    pi->pi_VisibleStartChannels[s] = std::clamp(pi->pi_VisibleStartChannels[s], 0, std::max(0, n - 1));
    pi->pi_VisibleEndChannels[s] = std::clamp(pi->pi_VisibleEndChannels[s], 0, n);
}

// Clamps a copy and leaves the stored span alone, so it can be called before ClampSpan has run.
// The result may be null, and callers test for it.
SampleInfo* FirstVisibleTrack(ProjektInfo* pi, int32_t s) {
    return TrackAt(pi, std::clamp(pi->pi_VisibleStartChannels[s], 0, std::max(0, TrackCount(pi) - 1)));
}

pg::COLORREF WaveColourOf(ProjektInfo*) { return GetArrangementColours().sampleForeground; }
pg::COLORREF BackgroundOf(ProjektInfo* pi) {
    return IsVirtualProject(pi) ? GetArrangementColours().arrangeTop : GetArrangementColours().objectTop;
}

// Heads of the track column: the head background here; the head controls,
// meters and value texts of each head are drawn by the track-head painter (DrawTrackHead).
void PaintHeads(ProjektInfo* pi, pg::HDC dc, int32_t track, const TrackDisplay& d, int32_t headWidth) {
    // Rows of height 0 or 1 get no head, and neither does a layout without a head column.
    if (headWidth <= 0 || d.td_Height <= 1) return;
    if (GetSkinElement(19, 0))
        PaintHeadBackground(dc, pi, track, d.td_Top, d.td_Top + d.td_Height,
                            track == GetCurrentTrackIndex(pi) && TrackCount(pi) > 1);
    else
        dc->FillSolidRect(0, d.td_Top, headWidth, d.td_Height, pg::RGB(192, 192, 192));
    if (SectionHasTrackHeads(pi, 0))
        if (SampleInfo* t = TrackAt(pi, track)) DrawTrackHead(pi, t, &t->si_Displays[0], track, dc, 0);
}
// The header controls of a section (DrawSectionHeader).
void PaintSectionHeader(ProjektInfo* pi, pg::HDC dc, int32_t s) {
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    // The layout may hold fewer sections than SectionCount gives, so the index is checked before
    // the layout's section array is read.
    if (!view || s >= view->Layout().sectionCount) return;
    DrawSectionHeader(pi, s, dc, view->Layout().sections[s]);
}
// The scroll bars of every section.
void PaintSectionScrollBars(ProjektInfo* pi, pg::HDC dc) { DrawSectionScrollBars(pi, dc); }
// The time scale of a ruler: the grid's labels and ticks above the section's first track.
void PaintScaleAndGrid(ProjektInfo* pi, const TrackDisplay* d, pg::HDC dc, const pg::RECT&) {
    DrawDisplayGrid(pi, const_cast<TrackDisplay*>(d), dc, 0, GRID_LABELS | GRID_NO_AMPLITUDE);
}
// While playing, the play position as a one-sample range overlay (the range-setting code's DrawRangeOverlay).
void PaintRangeOverlay(ProjektInfo*, pg::HDC) {}

// Builds a ruler in an off-screen bitmap and copies it over in one step, so the strip, ticks and
// markers appear together. When the bitmap can't be made, the ruler is painted straight onto the
// target.
void DrawRulersOn(ProjektInfo* pi, pg::HDC dc) {
    if (!dc) return;
    for (int32_t s = 0; s < SectionCount(pi); ++s) {
        SampleInfo* t = FirstVisibleTrack(pi, s);
        if (!t) continue;
        const pg::RECT r = SectionRulerRect(pi, s);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        pg::HDC mem = pg::CreateCompatibleDC(dc);
        pg::HBITMAP bmp = mem ? pg::CreateCompatibleBitmap(dc, r.right - r.left, r.bottom - r.top) : nullptr;
        if (!bmp) {
            if (mem) pg::DeleteDC(mem);
            DrawSectionRuler(pi, &t->si_Displays[s], s, dc);
            continue;
        }
        pg::HBITMAP old = mem->SelectObject(bmp);
        // Shifts the origin so the drawing code can keep using window coordinates: with r.left
        // 100, a pixel drawn at x 100 lands in column 0 of the bitmap. The origin goes back to 0
        // before the BitBlt, whose source coordinates pass through it too.
        mem->SetViewportOrg(-r.left, -r.top);
        DrawSectionRuler(pi, &t->si_Displays[s], s, mem);
        mem->SetViewportOrg(0, 0);
        dc->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, pg::SRCCOPY);
        // A bitmap can't be deleted while it is selected into a device context, so the old one is
        // put back first.
        mem->SelectObject(old);
        pg::DeleteObject(bmp);
        pg::DeleteDC(mem);
        // The fresh picture holds no marks, so the record of drawn marks is emptied. A position
        // left here would be inverted as an erase by the next DrawRulerPositionMarks and would
        // show up as a stray mark.
        RulerMarksOf(pi, s) = RulerMarkPositions{};
    }
}

// The ruler position marks: small inverted glyphs standing on the ruler's bottom
// edge, clipped to the section's first track; drawing one twice restores the picture.
enum class MarkKind { Cursor, Play, Sync };
void InvertRulerMark(ProjektInfo* pi, pg::HDC dc, MarkKind kind, int32_t x, int32_t foot, int32_t left,
                     int32_t right) {
    // A negative x stands for an absent mark, so callers can erase or draw without testing first.
    if (x < 0) return;
    // Inverts columns a up to but not including b of one pixel row, cut to left and right; a mark
    // near the edge loses its outer columns and doesn't spill into the neighbouring area.
    auto row = [&](int32_t a, int32_t b, int32_t y) {
        a = std::max(a, left), b = std::min(b, right);
        if (b > a) OrientedInvertRect(dc, a, y, b, y + 1, pi);
    };
    switch (kind) {
        case MarkKind::Cursor:  // a triangle pointing down at the cursor
            // The rows grow upwards from the foot: 1 pixel wide at foot, then 3, 5 and 7 at foot -
            // 3.
            for (int32_t k = 0; k < 4; ++k) row(x - k, x + k + 1, foot - k);
            break;
        case MarkKind::Play:  // a bar three pixels wide
            for (int32_t k = 0; k < 6; ++k) row(x - 1, x + 2, foot - k);
            break;
        case MarkKind::Sync:  // a pole with a cap
            for (int32_t k = 0; k < 6; ++k) row(x, x + 1, foot - k);
            // The cap is drawn in two halves that leave out column x. The pole has already
            // inverted that pixel at foot - 5, and a second inversion would turn it back.
            row(x - 2, x, foot - 5);
            row(x + 1, x + 3, foot - 5);
            break;
    }
}

// The output unit playing this project and not paused, or none.
AudioOutUnit* PlayingUnitOf(const ProjektInfo* pi) {
    AudioOutUnit* units = GetAudioOutUnits();
    for (int k = 0; units && k < kMaxUnits; ++k)
        if (units[k].pu_Project == pi && units[k].pu_Primary && units[k].pu_State == AOU_STARTED) return &units[k];
    return nullptr;
}
}  // namespace

// Brings the cursor, play and sync marks of one section, or of all sections when section is
// negative, to their current pixels. A position of 0 or more replaces the playing unit's own.
// Force 0 repaints only what moved, any other value repaints regardless, and 2 also shows the play
// mark when no unit is playing. Without a given device context, the view's is fetched and released
// here.
void DrawRulerPositionMarks(ProjektInfo* pi, pg::HDC given, int32_t section, int32_t position, int force) {
    if (!pi || TrackCount(pi) == 0 || Suppressed(pi)) return;
    const int32_t count = std::min<int32_t>(SectionCount(pi), 3);
    if (section >= count) return;
    pg::HDC dc = given ? given : ViewDC(pi);
    if (!dc) return;
    const AudioOutUnit* unit = PlayingUnitOf(pi);
    const AudioEngineHooks& eh = GetAudioEngineHooks();
    const bool scrubbing = eh.keyboardScrubActive && eh.keyboardScrubActive();
    const RangeInfo& ri = pi->pi_RangeInfo;
    for (int32_t s = section < 0 ? 0 : section; s < (section < 0 ? count : section + 1); ++s) {
        SampleInfo* t = FirstVisibleTrack(pi, s);
        if (!t) continue;
        const TrackDisplay& d = t->si_Displays[s];
        if (d.td_Width < 1) continue;
        // The window is half open: a position equal to td_VisibleEnd gets no mark.
        auto inWindow = [&](int32_t p) { return p >= d.td_VisibleStart && p < d.td_VisibleEnd; };
        RulerMarkPositions next;
        // A cursor exists only while the range is empty (left equals right). During keyboard
        // scrubbing the current section doesn't show it.
        if (ri.ri_Left == ri.ri_Right && inWindow(ri.ri_Left) && !(scrubbing && s == CurrentSection(pi)))
            next.cursor = SampleToPixel(&d, ri.ri_Left);
        // The caller's position wins, then the playing unit's; -1 means there is no play position
        // to show.
        const int32_t play = position >= 0 ? position : unit ? unit->pu_PlayPosition : -1;
        if ((force == 2 || unit) && play >= 0 && inWindow(play)) next.play = SampleToPixel(&d, play);
        // Incoming time code: where the external machine stands while its sync runs.
        if (IsExternalSyncActive() && (!Sync().syncProject || Sync().syncProject == pi) && ExternalPosition >= 0 &&
            ExternalPosition <= INT32_MAX && inWindow(static_cast<int32_t>(ExternalPosition)))
            next.sync = SampleToPixel(&d, static_cast<int32_t>(ExternalPosition));
        RulerMarkPositions& drawn = RulerMarksOf(pi, s);
        // Compares pixels, not samples: when zoomed out, many successive play positions fall on
        // one column, and those calls end here without touching the screen.
        if (!force && next.cursor == drawn.cursor && next.play == drawn.play && next.sync == drawn.sync) continue;
        const int32_t foot = d.td_Top - (count > 1 ? 3 : 2);
        const int32_t left = d.td_Left, right = d.td_Left + d.td_Width;
        // Erase what stands, then draw anew: sync first, then cursor and play.
        InvertRulerMark(pi, dc, MarkKind::Sync, drawn.sync, foot, left, right);
        InvertRulerMark(pi, dc, MarkKind::Cursor, drawn.cursor, foot, left, right);
        InvertRulerMark(pi, dc, MarkKind::Play, drawn.play, foot, left, right);
        InvertRulerMark(pi, dc, MarkKind::Sync, next.sync, foot, left, right);
        InvertRulerMark(pi, dc, MarkKind::Cursor, next.cursor, foot, left, right);
        InvertRulerMark(pi, dc, MarkKind::Play, next.play, foot, left, right);
        // The stored pixels are what the next call inverts to erase these marks, so they must
        // match what was just drawn.
        drawn = next;
    }
    if (!given) ReleaseViewDC(pi, dc);
}

// Refreshes only the marks that moved, with the play position taken from the playing unit.
void DrawRulerPositionMarksAll(ProjektInfo* pi, pg::HDC dc, int32_t section) {
    DrawRulerPositionMarks(pi, dc, section, -1, 0);
}

void DrawRulerPositionMarksAt(ProjektInfo* pi, pg::HDC dc, int32_t section, int32_t position) {
    DrawRulerPositionMarks(pi, dc, section, position, 0);
}

// The section is checked because it indexes arrays of three. The end of the span is exclusive, so
// a span of 2 to 5 shows tracks 2, 3 and 4.
bool IsTrackVisibleInSection(const ProjektInfo* pi, int32_t track, int32_t s) {
    if (!pi || s < 0 || s > 2) return false;
    return track >= pi->pi_VisibleStartChannels[s] && track < pi->pi_VisibleEndChannels[s];
}

// The ruler stands above the section's first visible track, HeadOffset pixels clear of it, and
// stops 2 pixels short of the display's right edge: td_Left 100 and td_Width 500 give 100 to 598.
// Without a track the rectangle is empty, which the painters take as nothing to draw. The section
// must be 0 to 2; it isn't checked here.
pg::RECT SectionRulerRect(ProjektInfo* pi, int32_t s) {
    SampleInfo* t = pi ? FirstVisibleTrack(pi, s) : nullptr;
    if (!t) return {0, 0, 0, 0};
    const TrackDisplay& d = t->si_Displays[s];
    const int32_t bottom = d.td_Top - HeadOffset();
    const int32_t h = GetSkinElement(27, 0) ? RulerHeight() : 22;
    return {d.td_Left, bottom - h, d.td_Left + d.td_Width - 2, bottom};
}

// The glyph (skin element and state) and label colour of a marker, by its kind;
// a glyph the skin has no picture for falls back to the flag.
MarkerGlyph GetMarkerGlyph(const MarkerListEntry* m) {
    MarkerGlyph g;
    if (!m) return g;
    // The tests below run in order and a later match overwrites an earlier one, so a marker that
    // is both a CD index and a punch-in point gets the punch-in glyph. Moving a test changes which
    // kind wins.
    const uint32_t f = m->mle_Flags, tempo = m->mle_Flags2;
    if (f & (kCdTrackMarker | kCdEndMarker)) g.element = 63;
    if (f & kCdIndexMarker) g.element = 64;
    if (f & kCdPauseMarker) g.element = 37, g.colour = 0xFFFFFF;
    if (f & kTempoMarker) {
        // Bar position takes precedence over pure meter, and pure meter over a plain tempo. Only
        // the plain tempo glyph has an invalid state.
        g.element = (tempo & kTempoBarPosition) ? 112 : (tempo & kTempoPureMeter) ? 111 : 110;
        if (g.element == 110 && (tempo & kTempoInvalid)) g.state = 1;
    }
    if (f & kPunchInMarker) g.element = 38, g.colour = 0x8000;
    if (f & kPunchOutMarker) g.element = 39, g.colour = 0x8000;
    // Placed after the kind tests so that the highlight replaces whatever colour they chose.
    if ((f & kTempoMarker) && (tempo & kTempoHighlight)) g.colour = 0x8000E0;
    const ArrangementSkinElement* e = GetSkinElement(g.element, 0);
    // The state is reset along with the element, since the old state belonged to the missing
    // picture; the label colour is kept. Element 36 itself is let through without a picture
    // because DrawRulerIn can paint a plain flag. The fallback flag later narrows that flag for
    // tempo markers and adds signs to their label.
    if (g.element != 36 && (!e || !e->image[g.state])) g.element = 36, g.state = 0, g.fallback = true;
    return g;
}

// Punch markers and all other markers form two separate series. A marker's label is therefore
// limited by the next one of its own series and may run past a punch marker standing between them.
MarkerListEntry* NextShownMarker(ProjektInfo*, MarkerListEntry* m, int32_t) {
    if (!m) return nullptr;
    const bool punch = (m->mle_Flags & kPunchMarkers) != 0;
    for (MarkerListEntry* n = NextOf(m); n; n = NextOf(n))
        if (((n->mle_Flags & kPunchMarkers) != 0) == punch) return n;
    return nullptr;
}

// Builds the text from up to three parts: bar and beat or else the tempo, then the meter, then the
// name. With fallback set, leading signs tell the kinds apart that the missing glyph would have
// shown.
std::string TempoMarkerLabel(const MarkerListEntry* m, bool fallback) {
    if (!m) return {};
    const uint32_t st = m->mle_State;
    // A meter change without a tempo of its own: the tempo number is left out, so no 0.000
    // appears.
    const bool meterOnly = (st & MLE_STATE_METER) && m->mle_Tempo <= 0;
    char part[64];
    std::string text;
    if (fallback && (st & MLE_STATE_INVALID)) text += "!";
    if (st & MLE_STATE_BAR_POSITION) {
        if (fallback) text += "\xA7";
        if (st & MLE_STATE_RAMP) text += ">";
        // A meter numerator below 1 is unusable for counting beats, so 4 is taken.
        const int32_t beats = m->mle_Value1 >= 1 ? m->mle_Value1 : 4;
        // mle_Measure counts from 0, the label from 1. The small extra amount keeps a value just
        // under a bar line from showing the bar before: 3.9999995 gives bar 5, not 4.
        const int bar = static_cast<int>(m->mle_Measure + 1.000001);
        // The fraction of the bar times the beats, counted from 1: measure 2.5 with 4 beats gives
        // bar 3 and (3.5 - 3) * 4 = 2, so the label reads 3:3. The lower bound of 0 covers the
        // slightly negative fraction left when the bar was rounded up.
        const int beat = std::max(0, static_cast<int>((m->mle_Measure + 1 - bar) * beats)) + 1;
        std::snprintf(part, sizeof part, "%d:%d", bar, beat);
        text += part;
    } else if (!meterOnly) {
        text += (st & MLE_STATE_RAMP) ? ">" : fallback ? "^" : "";
        std::snprintf(part, sizeof part, "%.3lf", m->mle_Tempo);
        text += part;
    }
    if (st & MLE_STATE_METER) {
        std::snprintf(part, sizeof part, "%ld/%ld", static_cast<long>(m->mle_Value1), static_cast<long>(m->mle_Value2));
        // A space is needed only after a tempo or bar number; a lone "!" doesn't count. Tempo 120
        // in 4/4 reads "120.000 4/4", and with fallback a pure 3/4 meter reads "#3/4", or "!#3/4"
        // when invalid.
        text += !text.empty() && text != "!" ? " " : fallback ? "#" : "";
        text += part;
    }
    if (m->mle_Name && *m->mle_Name) text += std::string(" ") + m->mle_Name;
    if (text.size() > 256) text.resize(256);
    return text;
}

void DrawMarkerLabel(ProjektInfo*, pg::HDC dc, MarkerListEntry* m, int32_t x, int32_t end, int32_t y,
                     pg::COLORREF colour, bool fallback) {
    if (!dc || !m) return;
    // DrawRulerIn passes the marker's column plus 1, so t lies 2 pixels left of the pole and the
    // text, at t + 4, starts 2 pixels right of it.
    int32_t t = x - 3;
    const char* text = m->mle_Name ? m->mle_Name : "";
    char buf[16];
    std::string label;
    const int oldNumberMode = dc->SetBkMode(pg::TRANSPARENT);
    // Here the first match wins. Pause and end markers replace the name by their letter, while
    // track and index markers draw a number and keep the name after it.
    if (m->mle_Flags & kCdPauseMarker) {
        text = "P";
    } else if (m->mle_Flags & kCdEndMarker) {
        text = "E";
        colour = 0;
    } else if (m->mle_Flags & (kCdTrackMarker | kCdIndexMarker)) {
        // A CD track shows its number in white, an index its number + 1 in black.
        const bool track = m->mle_Flags & kCdTrackMarker;
        const long n = track ? m->mle_CdWord : m->mle_CdWord + 1L;
        std::snprintf(buf, sizeof buf, "%ld", n);
        const pg::COLORREF old = dc->SetTextColor(track ? 0xFFFFFF : 0);
        // Numbers from 10 up start one pixel further left to make room for the second digit.
        dc->TextOut(n >= 10 ? t - 1 : t, y + 1, buf);
        dc->SetTextColor(old);
        t += 8;
    } else if (m->mle_Flags & kTempoMarker) {
        // Bar:beat, tempo and meter of the tempo map before the name.
        label = TempoMarkerLabel(m, fallback);
        // The text points into label, which is declared at function level so that it is still
        // alive at the DrawText below.
        text = label.c_str();
        if (!fallback) t += 8;
    }
    dc->SetBkMode(oldNumberMode);
    // A CD track or index without a name ends here with its number already drawn.
    if (!*text) return;
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    const pg::COLORREF oldText = dc->SetTextColor(colour);
    // DrawText clips to this rectangle, so a long name stops at end. The right edge is never left
    // of the start, even when the next marker is only a pixel or two away.
    pg::RECT r{t + 4, y, std::max(t + 4, end), y + 14};
    // DT_NOPREFIX keeps an ampersand in a marker name as a character; otherwise it would vanish
    // and underline the next letter.
    dc->DrawText(text, -1, &r, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
}

void DrawSectionRuler(ProjektInfo* pi, const TrackDisplay* d, int32_t s, pg::HDC dc) {
    if (!pi || !d || !dc || d->td_Width < 1) return;
    DrawRulerIn(pi, d, s, dc, SectionRulerRect(pi, s & 0xFF));
}

// Paints a ruler into any rectangle, with positions still taken from the display. The order is
// strip, scale, then markers, so poles and flags lie on top of the ticks.
void DrawRulerIn(ProjektInfo* pi, const TrackDisplay* d, int32_t s, pg::HDC dc, const pg::RECT& r) {
    if (!pi || !d || !dc || d->td_Width < 1 || r.right <= r.left || r.bottom <= r.top) return;
    // Marker strip: the skin's tile (the range highlighted), else plain.
    if (GetSkinElement(27, 0)) {
        DrawElementTiledH(dc, 27, 0, r.left, r.right + 2, r.top);
        const RangeInfo& ri = pi->pi_RangeInfo;
        // The range may have been set from right to left, so its ends are sorted before
        // conversion. The highlight needs the skin's second picture; without it the range isn't
        // shown in the strip.
        if (ri.ri_Left != ri.ri_Right && GetSkinElement(27, 0)->image[1]) {
            const int32_t a = SampleToPixel(d, std::min(ri.ri_Left, ri.ri_Right));
            const int32_t b = SampleToPixel(d, std::max(ri.ri_Left, ri.ri_Right));
            if (b > a) DrawElementTiledH(dc, 27, 1, a, b, r.top);
        }
    } else {
        dc->FillSolidRect(r.left, r.top, r.right - r.left + 2, r.bottom - r.top, kRulerColour);
    }
    PaintScaleAndGrid(pi, d, dc, r);
    pg::HFONT font = static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
    const bool skinnedFlag = GetSkinElement(36, 0) && GetSkinElement(36, 0)->image[0];
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        const int32_t p = m->mle_Start;
        if (p < d->td_VisibleStart || p >= d->td_VisibleEnd) continue;
        const MarkerGlyph g = GetMarkerGlyph(m);
        const int32_t x = SampleToPixel(d, p);
        MarkerListEntry* n = NextShownMarker(pi, m, s);
        // The extent runs to the next marker of the same series, or to the display's right edge
        // when there is none in view. The limit of r.right - 3 comes on top: with a display from
        // 100 to 600 and r.right 598, no extent goes beyond 595.
        int32_t end = n && n->mle_Start < d->td_VisibleEnd ? SampleToPixel(d, n->mle_Start) : d->td_Left + d->td_Width;
        end = std::min(end, r.right - 3);
        // When the next marker of the series falls on the same column, the extent is empty and
        // this one is skipped, so only the last of such a stack is painted.
        if (end <= x) continue;
        const int32_t h = std::min<int32_t>(14, r.bottom - r.top);
        // The pole through the ruler at the marker's position; the glyph stands over its foot.
        dc->FillSolidRect(x, r.top, 1, r.bottom - r.top, 0);
        if (g.element == 36) {
            // The flag: as wide as the name plus 4 (a fallback tempo marker 4), at most the extent.
            const std::string name = m->mle_Name ? m->mle_Name : "";
            int32_t w = (font ? dc->GetTextExtent(name).cx : 6) + 4;
            if (!font) w = 10;
            if (g.fallback && (m->mle_Flags & kTempoMarker)) w = 4;
            // A name 30 pixels wide asks for a flag of 34; with the next marker 20 pixels away it
            // gets 20.
            w = std::min(end - x, w);
            if (skinnedFlag) DrawStretchedFlag(36, dc, x, r.top, w);
            else dc->FillSolidRect(x + 1, r.bottom - h, w - 1, h, kMarkerFlag);
        } else {
            DrawElementClipped(g.element, g.state, dc, x, r.top, r.left, r.right);
        }
        // Punch markers show their glyph alone and get a name only when they have fallen back to
        // the flag.
        const bool labelled = g.element == 36 || (m->mle_Flags & (kCdMarkers | kTempoMarker));
        if (labelled) DrawMarkerLabel(pi, dc, m, x + 1, end, r.bottom - h, g.colour, g.fallback);
    }
    if (oldFont) dc->SelectObject(oldFont);
}

void DrawTimeRulers(ProjektInfo* pi) {
    if (!pi || !(IsWaveProject(pi) || IsVirtualProject(pi))) return;
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    DrawRulersOn(pi, dc);
    // Must follow the rulers: painting them wiped the marks, and force 1 draws them again even
    // where the positions haven't changed.
    DrawRulerPositionMarks(pi, dc, -1, -1, 1);
    ReleaseViewDC(pi, dc);
}

// Inverts a one pixel column over the track's height and the row below it, so a second call with
// the same position removes the line. Unlike the ruler marks, a position equal to td_VisibleEnd is
// still drawn.
void InvertVerticalLine(ProjektInfo* pi, const TrackDisplay* td, int32_t position, pg::HDC dc) {
    if (!td || !dc || position < td->td_VisibleStart || position > td->td_VisibleEnd) return;
    const int32_t x = SampleToPixel(td, position);
    OrientedInvertRect(dc, x, td->td_Top, x + 1, td->td_Top + td->td_Height + 1, pi);
}

void InvertRangeEdgeLines(ProjektInfo* pi, int32_t a, int32_t b) {
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    for (int32_t s = 0; s < SectionCount(pi); ++s)
        for (int32_t i = pi->pi_VisibleStartChannels[s]; i < pi->pi_VisibleEndChannels[s]; ++i)
            if (SampleInfo* t = TrackAt(pi, i)) {
                InvertVerticalLine(pi, &t->si_Displays[s], a, dc);
                // With a equal to b the line is inverted once only, since a second time would
                // cancel the first. Callers pass the same value twice to toggle a single cursor
                // line.
                if (b != a) InvertVerticalLine(pi, &t->si_Displays[s], b, dc);
            }
    ReleaseViewDC(pi, dc);
}

void InvertRulerTicks(ProjektInfo* pi, int32_t a, int32_t b) {
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    for (int32_t s = 0; s < SectionCount(pi); ++s) {
        SampleInfo* t = FirstVisibleTrack(pi, s);
        if (!t) continue;
        const TrackDisplay& d = t->si_Displays[s];
        for (int32_t p : {a, b}) {
            if (p < d.td_VisibleStart || p > d.td_VisibleEnd) continue;
            const int32_t x = SampleToPixel(&d, p);
            // The tick is a column 10 pixels high with one 5 pixels high to its left.
            OrientedInvertRect(dc, x, d.td_Top - 11, x + 1, d.td_Top - 1, pi);
            OrientedInvertRect(dc, x - 1, d.td_Top - 6, x, d.td_Top - 1, pi);
            // Equal positions make one tick; a second pass would erase it.
            if (b == a) break;
        }
    }
    ReleaseViewDC(pi, dc);
}

void InvertRectChange(ProjektInfo* pi, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                      int32_t h) {
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    InvertRectChange(pi, OverlayRect{a, b, c, d}, OverlayRect{e, f, g, h}, dc);
    ReleaseViewDC(pi, dc);
}

// Returns the number of sections of the project, not of those drawn, and 0 for a null argument.
int32_t DrawTrackInAllSections(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return 0;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++index;
    for (int32_t s = 0; s < SectionCount(pi); ++s)
        if (IsTrackVisibleInSection(pi, index, s)) {
            DrawTrackDisplay(pi, track, &track->si_Displays[s], 0, WaveColourOf(pi), BackgroundOf(pi), 1.0f, nullptr,
                             true, nullptr);
            if (pg::HDC dc = ViewDC(pi)) {
                // The range overlay goes on after the content, which would otherwise cover it.
                DrawTrackRangeOverlay(pi, index, &track->si_Displays[s], pi->pi_RangeInfo, dc);
                ReleaseViewDC(pi, dc);
            }
        }
    return SectionCount(pi);
}

// Paints the project back to front: rulers and marks, video and the corner, then the tracks
// section by section, and last the move mark and scroll bars. A non-zero tracksOnly leaves out
// video, corner, separators, heads, section headers and scroll bars, but still paints the rulers.
// Returns the track count, or 0 when nothing was drawn.
int32_t DrawProjectView(ProjektInfo* pi, pg::HDC given, int tracksOnly) {
    if (!pi || TrackCount(pi) == 0 || Suppressed(pi)) return 0;
    pg::HDC dc = given ? given : ViewDC(pi);
    if (!dc) return 0;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    const int32_t headWidth = view ? view->Layout().headWidth : 0;
    DrawRulersOn(pi, dc);
    DrawRulerPositionMarks(pi, dc, -1, -1, 1);
    if (!tracksOnly)
        DrawVideoTrack(pi, true, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right),
                       std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), dc);
    // The corner above the head column, left of section 0's ruler.
    if (!tracksOnly && headWidth > 0 && SectionHasTrackHeads(pi, 0) && view) {
        const int32_t y = view->Layout().sections[0].top - RulerHeight();
        DrawElement(24, 1, dc, 0, y);
        DrawElement(24, 0, dc, 0, y);
        DrawProjectBarButtons(pi, 0x40, dc);
    }
    const bool vertical = DrawFlags(pi) & DM_VERTICAL;
    for (int32_t s = 0; s < SectionCount(pi); ++s) {
        // Writes the corrected span back, so the loops below and later visibility tests see
        // indexes that fit the present track list.
        ClampSpan(pi, s);
        for (int32_t i = pi->pi_VisibleStartChannels[s]; i < pi->pi_VisibleEndChannels[s]; ++i) {
            SampleInfo* t = TrackAt(pi, i);
            if (!t) continue;
            TrackDisplay& d = t->si_Displays[s];
            d.td_Section = s;
            bool visible = d.td_Height > 0 && d.td_Width > 0;
            if (given && visible) {
                // With a given device context, tracks outside its clip region are skipped. The 3
                // pixel margin keeps a track whose border alone needs painting: left 100, width
                // 500, top 40 and height 80 test 100, 37 to 600, 123. In vertical mode the axes
                // are swapped to match the screen.
                pg::RECT r{d.td_Left, d.td_Top - 3, d.td_Left + d.td_Width, d.td_Top + d.td_Height + 3};
                if (vertical) r = {d.td_Top - 3, d.td_Left, d.td_Top + d.td_Height + 3, d.td_Left + d.td_Width};
                visible = dc->RectVisible(&r);
            }
            if (!tracksOnly && view && s < view->Layout().sectionCount) {
                // The gap under the track ends at the next visible track or the section's bottom bar.
                const pg::RECT& sr = view->Layout().sections[s];
                // Tracks of height 0 are passed over when looking for the next one, so the gap
                // reaches down to a track that really takes up space.
                int32_t gapEnd = sr.bottom - view->Layout().bottomBar;
                for (int32_t j = i + 1; j < pi->pi_VisibleEndChannels[s]; ++j)
                    if (SampleInfo* n = TrackAt(pi, j); n && n->si_Displays[s].td_Height > 0) {
                        gapEnd = n->si_Displays[s].td_Top;
                        break;
                    }
                // Not tied to visible: the gap below a track may need painting when the track
                // itself doesn't.
                DrawTrackSeparator(dc, &d, pi, i, pi->pi_VisibleStartChannels[s], gapEnd);
            }
            if (visible) {
                DrawTrackDisplay(pi, t, &d, 0, WaveColourOf(pi), BackgroundOf(pi), 1.0f, dc, false, nullptr);
                DrawTrackRangeOverlay(pi, i, &d, pi->pi_RangeInfo, dc);
            }
            // The head column exists once, beside section 0, so the other sections paint none.
            if (!tracksOnly && s == 0) PaintHeads(pi, dc, i, d, headWidth);
        }
        if (!tracksOnly) PaintSectionHeader(pi, dc, s);
    }
    PaintRangeOverlay(pi, dc);
    DrawTrackMoveMark(pi, dc);
    if (!tracksOnly) PaintSectionScrollBars(pi, dc);
    if (!given) ReleaseViewDC(pi, dc);
    UpdateProjectCaption(pi);
    return TrackCount(pi);
}

int32_t DrawProjectViewFull(ProjektInfo* pi, pg::HDC dc) { return DrawProjectView(pi, dc, 0); }

namespace {
// Tracks marked for a redraw (curve edits), drawn together by RedrawPendingTracks.
std::map<ProjektInfo*, std::set<SampleInfo*>>& Pending() {
    // One set per project, so a track marked many times during an edit is redrawn once.
    static std::map<ProjektInfo*, std::set<SampleInfo*>> m;
    return m;
}
// Windows are drawn on the main thread only: a window may be closing there meanwhile.
// A worker thread's request (peak thread, play cache, render) is posted to the main
// frame, which redraws the project when it is still open.
void RedrawWindow(ProjektInfo* pi) {
    if (IsMainThread()) UpdateProjectWindow(pi, 1);
    else if (GetAppHooks().postToMainWindow) GetAppHooks().postToMainWindow(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(pi));
}
}  // namespace

void MarkTrackForRedraw(ProjektInfo* pi, SampleInfo* track) {
    if (pi && track) Pending()[pi].insert(track);
}

void RedrawPendingTracks(ProjektInfo* pi) {
    auto it = Pending().find(pi);
    if (it == Pending().end()) return;
    // The set is taken out of the map before any drawing, so a mark made while the tracks are
    // painted starts a new set and isn't lost.
    const std::set<SampleInfo*> tracks = std::move(it->second);
    Pending().erase(it);
    // Walks the project's own track list and only looks the pointers up in the set. A marked track
    // that has since been removed is thus never dereferenced.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (tracks.count(t)) DrawTrackInAllSections(pi, t);
}

// Fills the hook tables through which playback, render, file and editing code ask for redraws
// without calling this drawing code directly. The lambdas capture nothing, so they need no object
// kept alive.
void InstallArrangementDrawing() {
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.drawCursorLine = [](ProjektInfo* pi, SampleInfo* track, int32_t section, int32_t position) {
        if (!pi || !track || section < 0 || section > 2) return;
        if (pg::HDC dc = ViewDC(pi)) {
            InvertVerticalLine(pi, &track->si_Displays[section], position, dc);
            // The line is inverted track by track, but a section has one set of ruler marks, so
            // only its first visible track updates them.
            if (track == FirstVisibleTrack(pi, section)) DrawRulerPositionMarksAt(pi, dc, section, position);
            ReleaseViewDC(pi, dc);
        }
    };
    ps.invertCursorInWindow = [](ProjektInfo* pi, int32_t oldPosition, int32_t newPosition) {
        if (!pi) return;
        // The old line is inverted to erase it and the new one to draw it; negative positions mean
        // no line. When both are equal the two inversions cancel and the line stays as it was.
        if (oldPosition >= 0) InvertRangeEdgeLines(pi, oldPosition, oldPosition);
        if (newPosition >= 0) InvertRangeEdgeLines(pi, newPosition, newPosition);
        DrawRulerPositionMarksAt(pi, nullptr, -1, newPosition);
    };
    // Paging while playing: the sections whose window moved are painted again at once.
    ps.updateDisplays = [](ProjektInfo* pi) {
        if (pi) DrawProjectView(pi, nullptr, 1);
    };
    ObjectEditHooks& oe = GetObjectEditHooks();
    oe.updateTrackAutoCrossfades = [](ProjektInfo*, SampleInfo* track) { UpdateTrackAutoCrossfades(track); };
    oe.drawTrackSection = [](ProjektInfo* pi, SampleInfo* track, int32_t section) {
        // The section comes from outside and indexes the track's three displays.
        if (!pi || !track || section < 0 || section > 2) return;
        DrawTrackDisplay(pi, track, &track->si_Displays[section], 0, WaveColourOf(pi), BackgroundOf(pi), 1.0f,
                         nullptr, true, nullptr);
    };
    oe.updateAllHandleRects = &RecomputeAllObjectHandles;
    // A cursor moved to another cursor changes nothing in the rulers but the marks.
    GetViewHooks().drawTimeRulers = [](ProjektInfo* pi, int changed) {
        if (changed) DrawTimeRulers(pi);
        else DrawRulerPositionMarksAll(pi, nullptr, -1);
    };
    GetWaveColorHooks().IsWaveColorMode = [] { return IsWaveColorMode(nullptr); };
    // Redraws asked for by playback, the play cache, file and editing code.
    GetAudioEngineHooks().drawTimeRulers = &DrawTimeRulers;
    // These requests go through RedrawWindow because they can come from a worker thread.
    GetRenderFlowHooks().redrawProject = &RedrawWindow;
    GetPlayCacheHooks().redrawProject = &RedrawWindow;
    GetInsertWaveHooks().redrawProject = &RedrawWindow;
    GetOneTrackViewHooks().redraw = &RedrawWindow;
    GetAudioFileHooks().redrawProject = [](ProjektInfo* pi, int) { RedrawWindow(pi); };
    GetObjectCurveHooks().MarkTrackForRedraw = &MarkTrackForRedraw;
    GetObjectCurveHooks().RedrawMarkedTracks = &RedrawPendingTracks;
    CurveViewHooks& cv = GetCurveViewHooks();
    cv.getViewDC = &ViewDC;
    cv.releaseViewDC = &ReleaseViewDC;
    // Returns the displays of the sections that show the track, as pointers into the track itself:
    // they hold only as long as the track does. A null project or track gives an empty list.
    cv.trackDisplays = [](ProjektInfo* pi, SampleInfo* track) {
        std::vector<TrackDisplay*> out;
        int32_t index = 0;
        for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t && t != track; t = NextOf(t)) ++index;
        for (int32_t s = 0; pi && track && s < SectionCount(pi); ++s)
            if (IsTrackVisibleInSection(pi, index, s)) out.push_back(&track->si_Displays[s]);
        return out;
    };
    cv.markTrackForRedraw = &MarkTrackForRedraw;
    cv.redrawPendingTracks = &RedrawPendingTracks;
    // Drops the marks without drawing, also removing the project's pointer from the map.
    cv.clearPendingRedraws = [](ProjektInfo* pi) { Pending().erase(pi); };
    cv.redrawTrackContent = [](ProjektInfo* pi, SampleInfo* track, TrackDisplay* td) {
        DrawTrackDisplay(pi, track, td, 0, WaveColourOf(pi), BackgroundOf(pi), 1.0f, nullptr, true, nullptr);
    };
}
