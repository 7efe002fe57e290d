// The drag information box beside a grabbed object.
#include "view/draw/DragInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeText.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// Formats the value being changed by an object drag and paints it in a small box on the object's
// track. ShowDragInfo turns the drag state into a kind code, DragInfoText turns the code into
// text, and DrawDragInfo places and paints it. The rectangle of the last box is shared state: each
// new draw first has the window repaint it, and HideDragInfo does the same without drawing again.
constexpr pg::COLORREF kBoxColour = 0xE1FFFF;

// One rectangle serves all projects. A left edge below 0 marks that no box is shown.
pg::RECT& LastRect() {
    static pg::RECT r{-1, -1, -1, -1};
    return r;
}

std::string Time(ProjektInfo* pi, int32_t samples) {
    char t[TIME_TEXT_SIZE] = {};
    FormatSmpte(pi, samples, t, 0, 0, sizeof t);
    return t;
}

// Full level 65535 gives 0.0 dB and 32768 gives -6.0 dB. Zero and negative volumes skip the
// logarithm and read -90.0; volume 1 would be about -96.3 and is raised to -90.0 as well.
std::string Decibels(int32_t volume) {
    char t[32];
    const double db = volume > 0 ? 20.0 * std::log10(volume / 65535.0) : -90.0;
    std::snprintf(t, sizeof t, "%1.1f dB", std::max(-90.0, db));
    return t;
}

// ple_EndZeit2 counts only when it lies after the start; otherwise ple_EndZeit is the end.
int32_t EffectiveEnd(const PlayListEntry* o) {
    return o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
}

void RepaintOld(ProjektInfo* pi) {
    pg::RECT& r = LastRect();
    if (r.left < 0) return;
    auto* view = static_cast<CQor4View*>(pi ? pi->pi_View : nullptr);
    // This only marks the area for a later paint, without erasing the background. The rectangle is
    // reset afterwards, so a second call does nothing.
    if (view && view->Handle()) pw::InvalidateRect(view->Handle(), &r, false);
    r = {-1, -1, -1, -1};
}

}  // namespace

std::string DragInfoText(ProjektInfo* pi, PlayListEntry* o, int32_t kind) {
    if (!pi || !o) return {};
    char t[160];
    switch (kind) {
        // The temporary string lives until the end of the whole statement, so its c_str() stays
        // valid while snprintf reads it.
        case 0: std::snprintf(t, sizeof t, "V: %s", Decibels(ple_Volume(o)).c_str()); break;
        case 1: std::snprintf(t, sizeof t, "S: %s", Time(pi, o->ple_StartZeit).c_str()); break;
        case 2: std::snprintf(t, sizeof t, "E: %s", Time(pi, o->ple_EndZeit).c_str()); break;
        case 3: std::snprintf(t, sizeof t, "S: %s", Time(pi, o->ple_FadeIn).c_str()); break;
        case 4: std::snprintf(t, sizeof t, "E: %s", Time(pi, o->ple_FadeOut).c_str()); break;
        case 5:
            std::snprintf(t, sizeof t, "S: %s E: %s", Time(pi, o->ple_StartZeit).c_str(),
                          Time(pi, EffectiveEnd(o)).c_str());
            break;
        case 6:
            std::snprintf(t, sizeof t, "SO: %s",
                          Time(pi, static_cast<int32_t>(std::lround(o->ple_FadeIn * ple_FadeInOffset(o)))).c_str());
            break;
        case 7:
            std::snprintf(t, sizeof t, "EO: %s",
                          Time(pi, static_cast<int32_t>(std::lround(o->ple_FadeOut * ple_FadeOutOffset(o)))).c_str());
            break;
        case 8:
            std::snprintf(t, sizeof t, "S: %s X: %s E: %s", Time(pi, o->ple_StartZeit).c_str(),
                          Time(pi, o->ple_StartZeit + ObjectHotspot(o)).c_str(), Time(pi, EffectiveEnd(o)).c_str());
            break;
        default: return {};
    }
    return t;
}

void DrawDragInfo(ProjektInfo* pi, PlayListEntry* o, int32_t kind) {
    const std::string text = DragInfoText(pi, o, kind);
    // Comes before every early return, so the old box also goes away when the new one cannot be
    // drawn. Null arguments give an empty text and end at the next line.
    RepaintOld(pi);
    if (text.empty()) return;
    SampleInfo* track = FindTrackOfObject(pi, o);
    if (!track) return;
    const int32_t s = CurrentSection(pi);
    int32_t index = 0;
    // Counts the track's position in the list, because the visible range is kept as indices. Its
    // end is exclusive.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++index;
    if (index < pi->pi_VisibleStartChannels[s] || index >= pi->pi_VisibleEndChannels[s]) return;
    const TrackDisplay* td = &track->si_Displays[s];
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    const pg::SIZE size = dc->GetTextExtent(text);
    const int32_t right = td->td_Left + td->td_Width;
    int32_t x = std::max(td->td_Left, SampleToPixel(td, o->ple_StartZeit)) + 2;
    // Pulls the box left until the text fits, but not past the track's left edge. With a track
    // from 100 to 500, a start at pixel 480 and text 60 wide, x goes from 482 to 440.
    x = std::min(x, std::max(td->td_Left, right - size.cx));
    const int32_t y = td->td_Top + 1;
    const pg::RECT box{x, y, std::min(right, x + size.cx), std::min(td->td_Top + td->td_Height, y + size.cy)};
    // A box cut down to nothing by the track's edges is not drawn, and the stored rectangle stays
    // at -1.
    if (box.right > box.left && box.bottom > box.top) {
        dc->FillSolidRect(&box, kBoxColour);
        const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
        const pg::COLORREF oldText = dc->SetTextColor(0);
        dc->TextOut(x, y, text);
        dc->SetTextColor(oldText);
        dc->SetBkMode(oldMode);
        LastRect() = box;
    }
    // Nothing returns between getting the DC and this line, so it is released on each path that
    // got one.
    ReleaseViewDC(pi, dc);
}

void ShowDragInfo(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || !o) return;
    const uint32_t kinds = GetObjectDragState().ds_Kinds;
    int32_t kind = -1;
    // The first match wins when several kinds are set, so volume goes before trims, and trims
    // before fades. A move in a mode with bit 0x80 falls through to the fade offsets. Without a
    // match nothing is drawn or repainted.
    if (kinds & DK_VOLUME) kind = 0;
    else if (kinds & DK_TRIM_START) kind = 1;
    else if (kinds & (DK_TRIM_END | DK_RIPPLE_END)) kind = 2;
    else if (kinds & DK_FADE_IN) kind = 3;
    else if (kinds & DK_FADE_OUT) kind = 4;
    else if ((kinds & DK_MOVE) && !(GetMouseMode(pi) & 0x80)) kind = 5;
    else if (kinds & DK_FADE_IN_OFFSET) kind = 6;
    else if (kinds & DK_FADE_OUT_OFFSET) kind = 7;
    if (kind >= 0) DrawDragInfo(pi, o, kind);
}

pg::RECT LastDragInfoRect() { return LastRect(); }

void HideDragInfo(ProjektInfo* pi) { RepaintOld(pi); }
