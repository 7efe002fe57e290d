// Object drags in the arrangement: the press decides the kind of edit, each mouse
// step turns the movement into an amount for the drag steps, the release records
// the undo step and grows the project when objects moved past its end.
#include "view/mouse/ObjectMouse.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "audio/sync/SyncState.h"
#include "edit/markers/DisplaySections.h"
#include "edit/steps/DragSteps.h"
#include "edit/steps/LinkedEdits.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ObjectQueries.h"
#include "edit/wave/OneTrackView.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "engine/base/Locks.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/windows/Window.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/draw/DragInfo.h"
#include "view/commands/EditCommandHooks.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/mouse/RubberBand.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// Flags that make an object part of the drag highlight; DragObjects also passes them to the edge
// search when it snaps.
constexpr uint32_t kSelectedOrMarked = PLE_SELECTED | PLE_MARKED;
// Upper end for operations that cover the whole project. At half of INT_MAX, two such values can
// still be added without overflowing an int32.
constexpr int32_t kWholeProject = INT_MAX / 2;

// What the press leaves for the later steps besides the shared drag state: DragObjects measures
// the copy threshold from downX and downY, and EndObjectDrag reads downKeys and origin.
struct PressMemory {
    int32_t downX = 0, downY = 0;
    uint32_t downKeys = 0;
    bool wasSelected = false;
    PlayListEntry* previousGrab = nullptr;
    // The project the press was in (the drag may end in another project's window).
    ProjektInfo* origin = nullptr;
};
PressMemory& Press() {
    static PressMemory m;
    return m;
}

bool Alt() { return IsAltKeyDown() != 0; }

int32_t MouseMode(ProjektInfo* pi) { return GetMouseMode(pi); }

// td must point into this track's si_Displays, since the section is the pointer's distance from
// the first element. An index outside 0 to 2 falls back to section 0.
int32_t SectionOf(SampleInfo* track, const TrackDisplay* td) {
    const int32_t s = static_cast<int32_t>(td - &track->si_Displays[0]);
    return s >= 0 && s < 3 ? s : 0;
}

// Either sign is enough: the stereo flag or at least two channels. Null counts as not stereo.
bool IsStereoSample(const SampleInfo* s) { return s && ((s->si_Flags & SF_STEREO) || s->si_Channels >= 2); }

void UpdateAutoCrossfades(ProjektInfo* pi, SampleInfo* t) {
    if (GetObjectEditHooks().updateTrackAutoCrossfades) GetObjectEditHooks().updateTrackAutoCrossfades(pi, t);
}

void DeselectAll(ProjektInfo* pi, int notify) { DeselectObjectsInRange(pi, 0, kWholeProject, notify); }

// Group 0 means the object belongs to no group, so nothing more is selected.
void SelectGroupOf(ProjektInfo* pi, PlayListEntry* o) {
    if (o->ple_Group != 0) RunObjectOperation(pi, o->ple_Group, OBJOP_SELECT_GROUP);
}

// The logical drag button is still down (the system's button swap decides which
// physical button that is).
bool DragButtonDown() {
    // GetAsyncKeyState reports physical buttons, so the system's swap has to be undone by hand.
    // The classic mode drags with the right button: with swapped buttons that is true != true,
    // hence VK_LBUTTON. A negative result means the button is down now.
    const bool right = ClassicMouseMode();
    const bool swapped = pw::GetSystemMetrics(pw::SM_SWAPBUTTON) != 0;
    const int vk = right != swapped ? pw::VK_RBUTTON : pw::VK_LBUTTON;
    return pw::GetAsyncKeyState(vk) < 0;
}

// Earliest start among the selected objects, or 0 when none is selected. DragObjects uses it to
// keep the whole selection from moving before the project start, not just the grabbed object.
int32_t SelectedObjectsStart(ProjektInfo* pi) {
    int32_t s = INT32_MAX;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) s = std::min(s, o->ple_StartZeit);
    return s == INT32_MAX ? 0 : s;
}

void ShowTimeCaption(int on) {
    if (GetObjectMouseHooks().showObjectTimeCaption) GetObjectMouseHooks().showObjectTimeCaption(on);
}

void ShowStatus(const char* text) {
    if (GetObjectMouseHooks().setStatusText) GetObjectMouseHooks().setStatusText(text);
}

// The text number EndObjectDrag hands to the undo step. The tests run in order and the first match
// wins; moves and the kinds not listed get 510.
int32_t UndoTextFor(uint32_t kinds) {
    if (kinds & (DK_FADE_IN_OFFSET | DK_FADE_OUT_OFFSET)) return 1126;
    if (kinds & DK_FADE_OUT) return 570;
    if (kinds & DK_FADE_IN) return 569;
    if (kinds & (DK_TRIM_END | DK_RIPPLE_END)) return 567;
    if (kinds & DK_TRIM_START) return 566;
    if (kinds & DK_VOLUME) return 568;
    return 510;
}

void DrawOutline(ProjektInfo* pi, SampleInfo* t, const TrackDisplay* td, PlayListEntry* o, pg::HDC dc) {
    // An object can carry two ends; the outline reaches to the later one.
    const int32_t l = SampleToPixel(td, o->ple_StartZeit), r = SampleToPixel(td, std::max(o->ple_EndZeit2, o->ple_EndZeit));
    (void)pi;
    (void)t;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, 0);
    pg::HPEN old = dc->SelectObject(pen);
    // R2_NOT inverts the pixels below, so drawing the same outline a second time removes it.
    // Callers rely on this and draw in pairs, before and after a change, with the geometry
    // unchanged between drawing and removing.
    const int rop = dc->SetROP2(pg::R2_NOT);
    const int32_t top = td->td_Top, bottom = td->td_Top + td->td_Height - 1;
    dc->MoveTo(l, top);
    dc->LineTo(r, top);
    dc->LineTo(r, bottom);
    dc->LineTo(l, bottom);
    dc->LineTo(l, top);
    dc->SetROP2(rop);
    // The old pen must go back into the device context before the new one is deleted, as GDI does
    // not delete a selected pen.
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

}  // namespace

ObjectMouseHooks& GetObjectMouseHooks() {
    static ObjectMouseHooks h;
    return h;
}

// One setting for all projects, 0 to 4 when set by MoveZoneCommand; IsInMoveZone reads it at the
// press to tell a move from a body click.
int32_t& MoveZoneSetting() {
    static int32_t zone = 0;
    return zone;
}

// Serves both the menu update and the command itself: the update code only sets the check mark,
// other codes store the zone. False means the id is none of the five and the caller can look
// elsewhere.
bool MoveZoneCommand(pw::UINT id, int code, pw::CmdUI* ui) {
    // The index is the zone, so the order matters and is not numeric: 33348 selects zone 1 and
    // 33347 zone 2.
    static constexpr pw::UINT kCommands[5] = {33346, 33348, 33347, 33349, 33350};
    for (int32_t zone = 0; zone < 5; ++zone) {
        if (kCommands[zone] != id) continue;
        if (code == pw::CN_UPDATE_COMMAND_UI) {
            if (ui) ui->SetCheck(MoveZoneSetting() == zone ? 1 : 0);
        } else {
            MoveZoneSetting() = zone;
        }
        return true;
    }
    return false;
}

// Decides what the right edge handle does at the press: DK_RIPPLE_END when on, DK_TRIM_END when
// off.
bool& EnableRippleForChangeEnd() {
    static bool on = false;
    return on;
}

bool ClassicMouseMode() { return GetEngineSettings().MouseModeOld == 1; }

// Shift in the classic mode, Ctrl otherwise. The classic mode needs Ctrl for duplicating at the
// press, see BeginObjectDrag.
int IsAddToSelectionKey(uint32_t keys) {
    return (keys & (ClassicMouseMode() ? MOUSE_SHIFT : MOUSE_CTRL)) ? 1 : 0;
}

// A running rubber band blocks object clicks. Mode bit 0x2 accepts either button; without it the
// classic mode requires mode 0, and the other mode requires the right button.
int IsObjectClick(ProjektInfo* pi, uint32_t keys) {
    if (RubberBandActive()) return 0;
    const int32_t mode = MouseMode(pi);
    if (mode & 0x2) return 1;
    if (ClassicMouseMode()) return mode == 0 ? 1 : 0;
    return (keys & MOUSE_RIGHT) ? 1 : 0;
}

int IsInMoveZone(ProjektInfo* pi, const TrackDisplay* td, PlayListEntry* o, int32_t, int32_t y) {
    if (!td) return 0;
    int32_t a = 0, h = 0;
    ObjectHandleSizes(pi, &a, &h);
    const int32_t top = td->td_Top, height = td->td_Height;
    // The volume is shifted down by 32768 to fit the display's value range; 65535 becomes 32767.
    // Without an object the line is taken at 32768.
    const int32_t v = ValueToPixel(td, o ? ple_Volume(o) - 32768 : 32768);
    // Zone 1 is the strip of less than 8 pixels at the bottom, zone 2 everything above a line h
    // pixels under the volume line. Zone 4 starts halfway between volume line and bottom: with top
    // 100, height 80, v 120 and h 10 the middle is 150, so y 151 to 159 moves the object.
    switch (MoveZoneSetting()) {
        case 0: return 1;
        case 1: return top + height - y < 8 ? 1 : 0;
        case 2: return y - v < h ? 1 : 0;
        case 4: {
            const int32_t d = y - (top + height + v) / 2;
            return d > 0 && d < h ? 1 : 0;
        }
        default: return 0;
    }
}

int IsRangeClick(ProjektInfo* pi, int32_t, const TrackDisplay* td, PlayListEntry*, int32_t, int32_t y) {
    const int32_t mode = MouseMode(pi);
    if (mode & 0x1) return 1;
    // In this mode the upper half of the track belongs to the range and the lower half to the
    // objects: with top 100 and height 80, y below 140 is a range click.
    if ((mode & 0x800) && td) return y < td->td_Top + td->td_Height / 2 ? 1 : 0;
    return 0;
}

// The same upper-half split as in IsRangeClick, but with Ctrl required and the track display
// looked up from the point.
int IsUpperHalfCtrlClick(ProjektInfo* pi, uint32_t keys, int32_t x, int32_t y) {
    if (!(keys & MOUSE_CTRL) || !(MouseMode(pi) & 0x800)) return 0;
    const TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, nullptr);
    return td && y < td->td_Top + td->td_Height / 2 ? 1 : 0;
}

// Returns 0 while another project state forbids live redraw: playback without flag 0x20000, or the
// top draw flag set. The drag then shows inverted outlines instead, as callers pass the negated
// result to HighlightSelectedObjects.
int DrawWhileDragging(ProjektInfo* pi) {
    if (!pi) return 0;
    if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && !(pi->pi_Flags & 0x20000)) return 0;
    return (DrawFlags(pi) & 0x80000000u) ? 0 : 1;
}

int HitTestObjectHandles(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, int32_t section,
                         PlayListEntry* o, int32_t x, int32_t y, int32_t position) {
    // Result codes, as BeginObjectDrag reads them: 0 miss, 1 body, 2 start edge, 3 end edge, 4
    // fade-in, 5 fade-out, 6 fade-in offset, 7 fade-out offset, 8 volume, 9 lock button. 0x20 is
    // added to 1 or 2 where the previous object overlaps.
    if (!o || !td || !o->ple_ExtInfo) return 0;
    const int32_t next = PixelToSample(td, x + 1);
    const int32_t effEnd = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
    // Allows one pixel of tolerance on both sides. If a pixel covers 100 samples and position is
    // 5000, an object starting at 5100 or ending at 4901 still counts.
    if (!(o->ple_StartZeit <= next && effEnd > position - (next - position))) return 0;
    if (y < td->td_Top || y > td->td_Top + td->td_Height) return 0;
    int overlap = 0;
    // The overlap bit needs three things: the flag on this object, a previous object that ends
    // after this one starts, and a pointer no further right than that end.
    if (o->ple_Flags3 & 0x400) {
        PlayListEntry* p = PrevOf(o);
        while (p && p->ple_Kind != PLE_OBJECT) p = PrevOf(p);
        if (p) {
            const int32_t pe = p->ple_EndZeit2 > p->ple_StartZeit ? p->ple_EndZeit2 : p->ple_EndZeit;
            if (pe > o->ple_StartZeit && x <= SampleToPixel(td, pe)) overlap = 0x20;
        }
    }
    // A rectangle with a negative left edge is treated as a handle that is not there; otherwise
    // all four borders belong to the handle.
    auto in = [&](int32_t kind) {
        const pg::RECT r = GetObjectHandleRect(o, kind, section);
        return r.left >= 0 && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    // The order settles overlapping handles: the offset handles win over the fades, those over
    // volume, and the edges come later. The volume handle answers only on a selected object, so a
    // first click on its place reaches what comes after it.
    if (in(3)) return 6;
    if (in(1)) return 4;
    if (in(4)) return 7;
    if (in(2)) return 5;
    if ((o->ple_Flags & PLE_SELECTED) && in(0)) return 8;
    if (in(5)) return 2 + overlap;
    if (in(6)) return 3;
    if (HitObjectLockButton(pi, track, o, td, x, y, section)) return 9;
    return 1 + overlap;
}

void HighlightSelectedObjects(ProjektInfo* pi, int drawOutlines) {
    if (!pi) return;
    ObjectDragState& d = GetObjectDragState();
    // The track limits are rebuilt on every call and stay -1 when nothing is selected or marked.
    // DragObjects uses them to keep the selection inside the track list, so this has to run before
    // a step, even when no outlines are wanted.
    d.ds_FirstTrack = d.ds_LastTrack = -1;
    pg::HDC dc = drawOutlines ? ViewDC(pi) : nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        bool any = false;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & kSelectedOrMarked)) continue;
            // Runs once per track, at its first selected or marked object, and before any outline
            // of that track is drawn.
            if (!any) UpdateAutoCrossfades(pi, t);
            any = true;
            if (dc)
                for (int32_t s = 0; s < std::clamp(pi->pi_Displays, 1, 3); ++s)
                    if (i >= pi->pi_VisibleStartChannels[s] && i < pi->pi_VisibleEndChannels[s])
                        DrawOutline(pi, t, &t->si_Displays[s], o, dc);
        }
        if (any) {
            if (d.ds_FirstTrack < 0) d.ds_FirstTrack = i;
            d.ds_LastTrack = i;
        }
    }
    if (dc) ReleaseViewDC(pi, dc);
}

void DrawObjectFrames(ProjektInfo* pi, PlayListEntry* o, int32_t first, int32_t count, pg::HDC dc) {
    // The horizontal extent comes from the object, the vertical one from each track in the span,
    // so the object can be shown on tracks it does not lie on. Missing and scrolled-out tracks are
    // skipped.
    if (!pi || !o || !dc) return;
    for (int32_t i = first; i < first + count; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        if (!t) continue;
        for (int32_t s = 0; s < std::clamp(pi->pi_Displays, 1, 3); ++s)
            if (i >= pi->pi_VisibleStartChannels[s] && i < pi->pi_VisibleEndChannels[s])
                DrawOutline(pi, t, &t->si_Displays[s], o, dc);
    }
}

int SelectObjectsBetween(ProjektInfo* pi, PlayListEntry* clicked, int32_t clickedTrack) {
    if (!pi || !clicked) return 0;
    // The box starts as the clicked object and grows over what is already selected. With a
    // selection at 1000 to 2000 on track 1 and a click on 5000 to 6000 on track 3, it becomes 1000
    // to 6000 on tracks 1 to 3.
    int32_t a = clicked->ple_StartZeit;
    int32_t b = std::max(clicked->ple_EndZeit2, clicked->ple_EndZeit);
    int32_t first = clickedTrack, last = clickedTrack, i = 0;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            a = std::min(a, o->ple_StartZeit);
            b = std::max(b, std::max(o->ple_EndZeit2, o->ple_EndZeit));
            // Tracks are walked in rising order, so the first selected object found already gives
            // the lowest track.
            if (!any) first = std::min(first, i);
            last = std::max(last, i);
            any = true;
        }
    i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (i < first || i > last) continue;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit >= a && std::max(o->ple_EndZeit2, o->ple_EndZeit) <= b)
                o->ple_Flags |= PLE_SELECTED;
    }
    RedrawChangedObjectSelection(pi);
    return 1;
}

int CheckStereoOnMonoTracks(ProjektInfo* source, ProjektInfo* target, int32_t f) {
    ObjectDragState& d = GetObjectDragState();
    // f is the track offset of the move. The first selected stereo object that would land on an
    // existing non-stereo track stops the check; a target track that does not exist is no
    // conflict. If either project is null the check passes.
    if (source && target) {
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&source->pi_TrackList); t; t = NextOf(t), ++i)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED) || !IsStereoSample(o->ple_Sample)) continue;
                SampleInfo* to = TrackAt(target, i + f);
                if (to && !IsStereoSample(to)) {
                    if (GetObjectMouseHooks().showStereoConflict) GetObjectMouseHooks().showStereoConflict();
                    // Remembered so that EndObjectDrag can show the message once at the release if
                    // the last checked step was refused.
                    d.ds_StereoRefused = 1;
                    return 0;
                }
            }
    }
    if (GetObjectMouseHooks().clearStereoConflict) GetObjectMouseHooks().clearStereoConflict();
    d.ds_StereoRefused = 0;
    return 1;
}

// ---- The press ----------------------------------------------------------------------

int BeginObjectDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return 0;
    ObjectDragState& d = GetObjectDragState();
    PressMemory& pm = Press();
    ClearTrackRedrawFlags(pi);
    // Cleared for the new gesture, because the release decides from these flags whether there is
    // anything to record.
    d.ds_VolumeChanged = d.ds_Changed = d.ds_CopyMade = 0;
    d.ds_Refused = 0;
    d.ds_LastX = x, d.ds_LastY = y;
    pm.downX = x, pm.downY = y, pm.downKeys = keys;
    pm.origin = pi;
    const int32_t ti = TrackFromPoint(pi, x, y);
    d.ds_Track = ti;
    if (ti >= 0) SetCurrentTrack(pi, ti, -1, 1);
    SnapshotObjectsForDrag(pi);
    const bool addKey = IsAddToSelectionKey(keys) != 0;
    const bool classic = ClassicMouseMode();
    // A press outside the tracks starts no drag. It clears the selection unless the add key is
    // held or the project has flag 0x20000.
    if (ti < 0 || ti >= TrackCount(pi)) {
        if (!addKey && !(pi->pi_Flags & 0x20000)) DeselectAll(pi, 1);
        RedrawChangedObjectSelection(pi);
        d.ds_Active = 0;
        return 0;
    }
    const int32_t mode = MouseMode(pi);
    // Curves come before objects: modes 32 and 64 draw, and in the modes tested next a hit curve
    // point takes the press. A result of 0 there lets the press go on to the objects.
    if (mode == 32 || mode == 64) return BeginCurveDrawing(pi, x, y, keys);
    if (mode == 0 || (mode & 0x4) || (mode & 0x80))
        if (int r = BeginCurvePointDrag(pi, x, y, keys)) return r;
    if (!IsObjectClick(pi, keys) && !(mode & 0x80)) return PressOnEmptySpace(pi, x, y, keys);

    SampleInfo* track = TrackAt(pi, ti);
    UpdateAutoCrossfades(pi, track);
    PlayListEntry* o = nullptr;
    int code = 0;
    TrackDisplay* td = nullptr;
    // Two passes, so that a handle wins over a body: the first skips code 1, the second accepts
    // it. Otherwise the body of an earlier object in the list could hide the handle of one
    // overlapping it. The mask drops the overlap bit, so 0x21 counts as a body too.
    for (int pass = 0; pass < 2 && !o; ++pass)
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&track->si_ObjectList); e; e = NextOf(e)) {
            if (e->ple_Kind != PLE_OBJECT) continue;
            td = TrackDisplayFromPoint(pi, x, y, nullptr);
            if (!td) return 0;
            const int c = HitTestObjectHandles(pi, track, td, SectionOf(track, td), e, x, y, PixelToSample(td, x));
            if (c == 0 || ((c & 0x1F) == 1 && pass == 0)) continue;
            o = e;
            code = c & 0x1F;
            break;
        }
    if (!o) {
        if (mode & 0x80) return 0;
        return PressOnEmptySpace(pi, x, y, keys);
    }
    ResetDragKinds();
    bool noDrag = false;
    switch (code) {
        case 1:
            // Handed over before the selection is touched, so a range press on an object body
            // leaves the selected objects as they are.
            if ((keys & MOUSE_LEFT) && IsRangeClick(pi, ti, td, o, x, y))
                return GetObjectMouseHooks().beginRangeDrag ? GetObjectMouseHooks().beginRangeDrag(pi, x, y, keys) : 0;
            d.ds_Kinds = IsInMoveZone(pi, td, o, x, y) ? DK_MOVE : DK_BODY_CLICK;
            if (d.ds_Kinds == DK_MOVE) ShowTimeCaption(1);
            break;
        case 2:
            d.ds_Kinds = DK_TRIM_START;
            ShowTimeCaption(1);
            break;
        case 3: d.ds_Kinds = EnableRippleForChangeEnd() ? DK_RIPPLE_END : DK_TRIM_END; break;
        case 4: d.ds_Kinds = DK_FADE_IN; break;
        case 5: d.ds_Kinds = DK_FADE_OUT; break;
        case 6:
            d.ds_Kinds = DK_FADE_IN_OFFSET;
            ShowTimeCaption(1);
            break;
        case 7: d.ds_Kinds = DK_FADE_OUT_OFFSET; break;
        case 8:
            d.ds_Kinds = DK_VOLUME;
            // A copy, so the volume drag keeps scaling by the height the track had at the press.
            d.ds_Display = *td;
            break;
        case 9:
            if ((keys & MOUSE_LEFT) || mode == 0) {
                DeselectAll(pi, 0);
                o->ple_Flags ^= PLE_LOCKED;
                // The group takes over the pressed object's new state instead of each member
                // toggling its own, so a mixed group ends up uniform.
                if (o->ple_Group != 0)
                    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
                            if (e != o && e->ple_Group == o->ple_Group)
                                e->ple_Flags = (e->ple_Flags & ~PLE_LOCKED) | (o->ple_Flags & PLE_LOCKED);
            }
            break;
        default: break;
    }

    // Selection.
    pm.wasSelected = (o->ple_Flags & PLE_SELECTED) != 0;
    // Pressing an object that is already selected keeps the whole selection, so several objects
    // can be dragged together. An unselected one replaces the selection, or extends it with Shift
    // outside the classic mode.
    if (!addKey) {
        if (!pm.wasSelected) {
            if (!classic && (keys & MOUSE_SHIFT)) SelectObjectsBetween(pi, o, ti);
            else DeselectAll(pi, 1);
        }
        ClearPointSelection(pi);
    }
    const int32_t objectMode = GetObjectMode(pi);
    // In the link modes the earlier selection is dropped, in the whole project or on this track,
    // and the pressed object is selected again below. PrepareLinkedEdit then starts from that.
    if (objectMode & OM_LINK_ALL) {
        DeselectAll(pi, 1);
        ClearPointSelection(pi);
    } else if (objectMode & (OM_LINK_TRACK | OM_UNTIL_SILENCE)) {
        if (DoTrackObjectOperation(pi, track, 0, kWholeProject, OBJOP_DESELECT_WINDOW)) SetTrackRedraw(track, true, true);
        ClearPointSelection(pi);
    }
    if (IsVirtualProject(pi) && !IsWaveView(pi) && o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
    // With the add key outside the classic mode the object is not selected yet: that key can also
    // begin a copy drag, so the toggle waits for the release.
    if (classic || !addKey) {
        o->ple_Flags |= PLE_SELECTED;
        if (GetEditCommandHooks().setObjectEditorObject) GetEditCommandHooks().setObjectEditorObject(o, 0);
        d.ds_DownObject = o;
        d.ds_DownTime = plat::os::GetTickCount();
        SelectGroupOf(pi, o);
        if (DrawFlags(pi) & DW_BACKGROUND) {
            SetTrackRedraw(track, true, true);
            RedrawPendingTracks(pi, 0);
        }
    }
    // With this draw flag the press on an unselected object just selects it; dragging takes
    // another press.
    if ((DrawFlags(pi) & 0x800) && !pm.wasSelected && !addKey) noDrag = true;

    // Special presses.
    PlayListEntry* grab = o;
    // Ctrl in this mode stops playback and turns the object's extent into the range. It returns 1
    // but leaves the drag inactive.
    if ((mode & 0x80) && (keys & MOUSE_CTRL)) {
        if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GetViewHooks().stopPlay) GetViewHooks().stopPlay();
        SetRangeToObjectExtent(pi, o);
        d.ds_Active = 0;
        return 1;
    }
    if ((mode & 0x80) && (keys & MOUSE_SHIFT)) {
        if (o->ple_Flags & PLE_MUTED) o->ple_Flags &= ~PLE_MUTED;
        else o->ple_Flags |= PLE_MUTED;
        UpdateProjectWindow(pi, 1);
        noDrag = true;
    } else if (classic && (keys & MOUSE_CTRL)) {
        // The classic mode copies at the press, while the other mode copies in DragObjects after
        // some movement. The copy is expected right behind the original in the list; if no object
        // follows, the original stays grabbed.
        DoObjectOperation(pi, 0, 0, OBJOP_DUPLICATE);
        PlayListEntry* copy = NextOf(o);
        if (copy && copy->ple_Kind == PLE_OBJECT) grab = copy;
    } else {
        if (!noDrag && (d.ds_Kinds & (DK_MOVE | DK_RIPPLE_END)))
            PrepareLinkedEdit(pi, grab, (d.ds_Kinds & DK_RIPPLE_END) ? 8 : 0);
        RedrawChangedObjectSelection(pi);
    }
    // A press on the object grabbed before, already selected, shows its value.
    if (o == d.ds_Grabbed && pm.wasSelected) ShowDragInfo(pi, o);
    pm.previousGrab = d.ds_Grabbed;
    d.ds_Grabbed = grab;
    if (noDrag) {
        d.ds_Active = 0;
        RedrawChangedObjectSelection(pi);
        return 0;
    }

    // The drag position's starting value.
    const int32_t start = grab->ple_StartZeit, end = grab->ple_EndZeit;
    // The position starts at the edge being dragged, so that the first step without movement
    // yields amount 0. A fade-in of 200 on an object at 1000 starts at 1200, and DragObjects
    // subtracts 200 and 1000 again. For a fade offset above 0.5 it starts at -1000 and the step
    // adds 1000.
    switch (d.ds_Kinds) {
        case DK_TRIM_END:
        case DK_RIPPLE_END:
            BeginStretchDrag(pi, grab);
            d.ds_DragPosition = end;
            break;
        case DK_FADE_IN:
            d.ds_DragPosition = ple_FadeInOffset(grab) > 0.5 ? -start : start + grab->ple_FadeIn;
            break;
        case DK_FADE_OUT:
            d.ds_DragPosition = ple_FadeOutOffset(grab) > 0.5 ? -end : end - grab->ple_FadeOut;
            break;
        case DK_FADE_OUT_OFFSET: d.ds_DragPosition = end; break;
        default: d.ds_DragPosition = start; break;
    }
    // In this mode the object body cannot be dragged; the handles can.
    if ((mode & 0x80) && (d.ds_Kinds == DK_MOVE || d.ds_Kinds == DK_BODY_CLICK || d.ds_Kinds == 0)) {
        d.ds_Active = 0;
        return 0;
    }
    if ((mode & 0x80) && d.ds_Kinds != DK_VOLUME) {
        // Keeps the distance in pixels between the pointer and the dragged edge: pointer at 300
        // and edge at pixel 296 give 3.
        d.ds_ScrubOffset = x - SampleToPixel(td, d.ds_DragPosition) - 1;
        d.ds_ScrubFollow = 1;
    }
    // Puts up the first outlines and the track limits. The first call in the next step draws the
    // same outlines again and so removes them.
    HighlightSelectedObjects(pi, !DrawWhileDragging(pi));
    d.ds_LastMouseSample = PixelToSample(td, x);
    d.ds_Active = 1;
    d.ds_Source = d.ds_Target = pi;
    // At least 1, so that a started drag cannot be mistaken for the 0 of a press that began none.
    return std::max<int32_t>(1, MarkTracksWithSelection(pi));
}

// ---- A mouse step -------------------------------------------------------------------

void DragObjects(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int delayPassed, int delayOrDistance) {
    if (!pi || !IsVirtualProject(pi)) return;
    ObjectDragState& d = GetObjectDragState();
    const bool classic = ClassicMouseMode();
    d.ds_VerticalOnly = 0;
    bool fine = false;
    // Shift has two meanings: moves and curve points keep their time and change only vertically,
    // other kinds get finer steps.
    if (keys & MOUSE_SHIFT) {
        if ((d.ds_Kinds & DK_MOVE) || CurvePointDragActive()) d.ds_VerticalOnly = 1;
        else fine = true;
    }
    if (RubberBandActive() || CurveDrawingActive() || CurvePointDragActive()) {
        MouseStepNoObject(pi, x, y, keys, delayOrDistance);
        return;
    }
    if (!classic && (keys & MOUSE_RIGHT)) return;
    // Asks for the real button state, so a drag whose release never arrived does not go on with
    // later pointer moves.
    if (!d.ds_Active || ActsAsWave(pi) || !DragButtonDown()) return;
    // The pointer may be over another project's window: pi is the window under it, source the
    // project that still holds the objects.
    ProjektInfo* source = d.ds_Source ? d.ds_Source : pi;
    if (d.ds_Track < 0 || d.ds_Track >= TrackCount(source)) return;
    PlayListEntry* g = d.ds_Grabbed;
    if (!g) return;
    const bool volume = (d.ds_Kinds & DK_VOLUME) != 0;
    const bool move = (d.ds_Kinds & DK_MOVE) != 0;
    int32_t ti = -1;
    TrackDisplay* td = nullptr;
    // A volume drag stays with the track of the press even when the pointer leaves it; the other
    // kinds follow the pointer and pause where there is no track.
    if (volume) {
        ti = d.ds_Track;
        SampleInfo* t = TrackAt(pi, ti);
        if (!t) return;
        td = &t->si_Displays[CurrentSection(pi)];
    } else {
        ti = TrackFromPoint(pi, x, y);
        td = TrackDisplayFromPoint(pi, x, y, nullptr);
    }
    if (ti < 0 || !td) return;

    // The track offset keeps the selected tracks inside the target's tracks.
    int32_t f = move ? ti - d.ds_Track : 0;
    // With tracks 2 to 4 selected out of 6, an offset of 3 is cut to 6 - 4 - 1 = 1, and an offset
    // of -3 to -2.
    if (move && d.ds_FirstTrack >= 0) {
        const int32_t count = TrackCount(pi);
        if (f < -d.ds_FirstTrack) f = -d.ds_FirstTrack;
        if (d.ds_LastTrack + f >= count) f = count - d.ds_LastTrack - 1;
    }
    // Returns before the last mouse sample is updated, so the next accepted step makes up the
    // skipped movement.
    if (!CheckStereoOnMonoTracks(source, pi, f)) return;

    if (!classic && (keys & MOUSE_CTRL) && !d.ds_CopyMade && move) {
        const PressMemory& pm = Press();
        // The copy waits until the pointer is more than 5 pixels from the press in one direction,
        // so a Ctrl click with a slight shake remains a click that toggles the selection.
        if (std::abs(x - pm.downX) <= 5 && std::abs(y - pm.downY) <= 5) return;
        // The press left the object unselected because of the add key. It is selected first, and
        // the next step duplicates.
        if (!(g->ple_Flags & PLE_SELECTED)) {
            g->ple_Flags |= PLE_SELECTED;
            RedrawChangedObjectSelection(source);
            return;
        }
        DoObjectOperation(source, 0, 0, OBJOP_DUPLICATE);
        PlayListEntry* copy = NextOf(g);
        if (copy && copy->ple_Kind == PLE_OBJECT) g = d.ds_Grabbed = copy;
        // Without this mark every further step with Ctrl held would make another copy.
        d.ds_CopyMade = 1;
        d.ds_Changed = 1;
    }

    // Removes the outlines at the old positions, and therefore has to come before any object
    // moves. Its partner near the end of the function draws them at the new ones.
    HighlightSelectedObjects(source, !DrawWhileDragging(pi));
    const int32_t m = PixelToSample(td, x);
    int32_t delta = m - d.ds_LastMouseSample;
    // Integer division: 95 samples become 9, and a step below 10 samples adds nothing.
    if (fine) delta /= 10;
    // The raw position is accumulated separately from the snapped one, so movement hidden by
    // snapping is kept and the object can leave the snap point again.
    d.ds_DragPosition += delta;

    // Snapping.
    int32_t snapped = d.ds_DragPosition;
    const SnapSettings& snap = ProjectSnap(pi);
    const bool snapping = (snap.flags & 1) && !Alt();
    if (snapping && d.ds_DragPosition != g->ple_StartZeit) {
        if (snap.mode == 1) {
            const int32_t dp = d.ds_DragPosition;
            // Mode 1 jumps to a neighbouring edge less than 10 pixels away: 980 with a distance of
            // 20 gives 1000. Failing that, a position close to the project start may go to 0.
            const int32_t dist = SnapPositionToEdges(pi, CurrentSection(pi), dp, kSelectedOrMarked, 1, 0, dp, g);
            if (LengthToPixels(td, std::abs(dist)) < 10) snapped = dp + dist;
            else if (dist > 0 && LengthToPixels(td, std::abs(dp)) < 10) snapped = 0;
        } else if (snap.mode == 2 || snap.mode == 3 || snap.mode == 4 || snap.mode == 8) {
            // A move aligns the object's hotspot, not its start. With position 1000 and hotspot
            // 200, 1200 is snapped; if that gives 1250, the object goes to 1050.
            const int32_t hot = move ? ObjectHotspot(g) : 0;
            snapped = SnapPosition(pi, td, hot + d.ds_DragPosition, 0) - hot;
        }
    }

    d.ds_Refused = 0;
    // Reset for each step, so the locked status further down reports refusals of this step alone.
    RefusedMoves() = 0;
    int32_t amount = 0;
    bool pitchChanged = false;
    const uint32_t lock = GetEditSettings().LockFlags;
    if (volume) {
        if ((g->ple_Flags & PLE_LOCKED) && (lock & LOCK_VOLUME) && !Alt()) {
            d.ds_Refused = 1;
        } else {
            const int32_t H = d.ds_Display.td_Height;
            const int32_t dy = d.ds_LastY - y;
            if (MouseMode(pi) & 0x2000) {
                // The time-stretch mouse mode's volume handle changes the pitch (semitones).
                float p = GetObjectPitchFactor(g, 256);
                // Dragging over the full track height changes the pitch by 12 semitones, or 0.75
                // with Shift; the result is kept within -6 to 6.
                if (H > 0) p += static_cast<float>(dy * (fine ? 0.75 : 12.0) / H);
                p = std::clamp(p, -6.0f, 6.0f);
                {
                    PlayLock playLock(1);
                    SetObjectPitchFactor(g, p, 1);
                    if (auto f = GetObjectEditHooks().updateStretchEffect) f(g);
                }
                pitchChanged = true;
            } else if (H > 0) {
                const int64_t N = fine ? 4096 : 65536;
                int64_t v = ple_Volume(g);
                // The full height is worth four thirds of N. With height 100 and 3 pixels up: 3 *
                // 65536 / 100 = 1966, times 4 / 3 = 2621. N is 64 bits wide, so the product does
                // not overflow.
                v += (dy * N / H) * 4 / 3;
                const int64_t P = (N / H) * 4 / 3;
                // Catches the volume at 65535 when it comes closer than one pixel's worth. At
                // height 100 that is 873, so 65000 becomes 65535. The comparisons are strict, so a
                // one-pixel step leads out again.
                if (v > 65535 - P && v < 65535 + P) v = 65535;
                if (v < 0) v = 0;
                ple_Volume(g) = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
            }
            d.ds_VolumeChanged = 1;
        }
    } else {
        const int32_t start = g->ple_StartZeit, end = g->ple_EndZeit, dp = d.ds_DragPosition;
        // Each amount is the distance from the object's present geometry to the drag position, so
        // whatever earlier steps applied is already taken off. Moves and edges use the snapped
        // position, the fades the raw one.
        switch (d.ds_Kinds) {
            case DK_MOVE:
                amount = snapped - start;
                if (IsMoveLocked(g) && !Alt()) {
                    amount = 0;
                    d.ds_Refused = 1;
                }
                break;
            case DK_TRIM_START: amount = snapped - start; break;
            case DK_TRIM_END:
            case DK_RIPPLE_END: amount = snapped - end; break;
            case DK_FADE_IN: amount = ple_FadeInOffset(g) > 0.5 ? dp + start : dp - g->ple_FadeIn - start; break;
            case DK_FADE_OUT: amount = ple_FadeOutOffset(g) > 0.5 ? dp + end : g->ple_FadeOut + dp - end; break;
            case DK_FADE_IN_OFFSET: amount = dp - start; break;
            case DK_FADE_OUT_OFFSET: amount = dp - end; break;
            default: amount = 0; break;
        }
        if (d.ds_Kinds == DK_MOVE || d.ds_Kinds == DK_TRIM_START) {
            // For a move the earliest selected object sets the limit: at 300, an amount of -500 is
            // cut to -300 when snapping is off. With edge snapping the step is dropped instead.
            const int32_t lower = d.ds_Kinds == DK_MOVE ? SelectedObjectsStart(source) : start;
            if (lower + amount < 0) {
                if (!snapping) amount = -lower;
                else if (snap.mode == 1) amount = 0;
            }
        }
    }
    if (source != pi) {
        // Clears the other project's own selection, so that it is not moved along with the objects
        // being dragged in.
        DeselectAll(pi, 1);
        RedrawChangedObjectSelection(pi);
    }
    // Track locks and the time lock.
    if (SampleInfo* lt = TrackAt(pi, volume ? d.ds_Track : ti)) {
        const bool trackLocked = (lt->si_TrackFlags & TRACK_LOCKED) != 0;
        bool refuse = false;
        // Alt overrides a track lock for moves, but not the time lock mode, nor the length, volume
        // and fade locks below.
        if (move && ((trackLocked && (lock & LOCK_MOVING) && !Alt()) || GetObjectMode(pi) == OM_TIME_LOCK)) refuse = true;
        if (trackLocked) {
            if ((d.ds_Kinds & (DK_TRIM_START | DK_TRIM_END | DK_RIPPLE_END)) && (lock & LOCK_LENGTH)) refuse = true;
            if (volume && (lock & LOCK_VOLUME)) refuse = true;
            if ((d.ds_Kinds & (DK_FADE_IN | DK_FADE_OUT)) && (lock & LOCK_FADES)) refuse = true;
        }
        if (refuse) {
            d.ds_Refused = 1;
            amount = 0;
        }
    }
    int32_t applied = 0, follow = 0;
    bool skipped = false, changedNow = volume && !d.ds_Refused;
    // A move waits for the delay unless Alt is held. The drag position has already been advanced,
    // so the distance covered meanwhile is applied with the first step that goes through.
    if (move && !delayPassed && !Alt()) {
        skipped = true;
    } else if (move) {
        const int32_t offset = d.ds_Refused ? 0 : f;
        applied = MoveSelectedObjects(source, pi, d.ds_VerticalOnly ? 0 : amount, offset, g);
        // The offset is counted from the track now reached, so the next step compares the pointer
        // with the new place.
        d.ds_Track += offset;
        follow = applied;
        if (offset != 0) d.ds_Changed = 1, changedNow = true;
    } else if (volume) {
        // The other selected objects follow the grabbed one's volume (or pitch).
        if (!d.ds_Refused) ApplyEdgeDrag(pi, 0, g);
    } else if (d.ds_Kinds != 0) {
        applied = ApplyEdgeDrag(pi, amount, g);
        if (d.ds_Kinds & DK_RIPPLE_END) follow = applied;
    }
    if (!skipped) {
        if (d.ds_Refused || RefusedMoves() > 0) ShowStatus("Object(s) locked!");
        if (applied != 0) d.ds_Changed = 1;
        // In the link modes points and markers go along by the distance really applied, not the
        // one asked for. MoveSelectedPoints takes it with the opposite sign.
        if ((GetObjectMode(pi) & OM_LINK_BITS) && follow != 0) {
            // The marked curve points and markers follow the material.
            MoveSelectedPoints(pi, -follow, 0, nullptr, !DrawWhileDragging(pi), 0);
            MoveMarkedMarkers(pi, follow, 0, 0);
        }
    }
    d.ds_LastMouseSample = m;
    d.ds_LastX = x, d.ds_LastY = y;
    d.ds_Source = pi;
    d.ds_Target = pi;
    // Draws the outlines at the new positions and refreshes the track limits for the next step.
    HighlightSelectedObjects(pi, !DrawWhileDragging(pi));
    if (Alt() || DrawWhileDragging(pi) || pitchChanged) {
        RedrawPendingTracks(pi, 0);
        ClearTrackRedrawFlags(pi);
    }
    if (changedNow || applied != 0) ShowDragInfo(pi, d.ds_Grabbed);
}

// ---- The release --------------------------------------------------------------------

void EndObjectDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return;
    ObjectDragState& d = GetObjectDragState();
    if (RubberBandActive() || CurveDrawingActive() || CurvePointDragActive()) {
        MouseReleaseNoObject(pi, x, y, keys);
        return;
    }
    // A body click moved nothing; in this mode the release hands it to the hook with the release
    // position.
    if (d.ds_Active && d.ds_Kinds == DK_BODY_CLICK && (MouseMode(pi) & 0x800) && GetObjectMouseHooks().clickInObjectBody)
        GetObjectMouseHooks().clickInObjectBody(pi, x, y);
    // The message waits for the release so that it does not interrupt the drag; the flag is
    // cleared first.
    if (d.ds_StereoRefused) {
        d.ds_StereoRefused = 0;
        if (GetObjectMouseHooks().clearStereoConflict) GetObjectMouseHooks().clearStereoConflict();
        ShowMessageRes(21423, 0);
    }
    HideDragInfo(pi);
    // Presses that only selected, muted or set a range end here, after the info display is hidden.
    if (!d.ds_Active) return;
    ProjektInfo* target = d.ds_Target ? d.ds_Target : pi;
    // The drag steps overwrite ds_Source, so the project of the press comes from the press memory.
    ProjektInfo* source = Press().origin ? Press().origin : target;
    PlayListEntry* g = d.ds_Grabbed;
    const uint32_t kinds = d.ds_Kinds;
    // Closes what PrepareLinkedEdit opened at the press for the same two kinds.
    if (kinds & (DK_MOVE | DK_RIPPLE_END)) {
        EndLinkedEdit(target, g, 0);
        if (GetObjectEditHooks().renumberCdMarkers) GetObjectEditHooks().renumberCdMarkers(target);
        if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(target);
    }
    const int32_t text = UndoTextFor(kinds);
    if (kinds & (DK_MOVE | DK_TRIM_START)) ShowTimeCaption(0);
    if (d.ds_Changed || d.ds_VolumeChanged) {
        // 64 bits, because the end is multiplied by 5 below, which an int32 would not hold for
        // ends above about 429 million samples.
        int64_t e = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                if (o->ple_Flags & PLE_SELECTED) SetTrackRedraw(t, true, true);
                e = std::max<int64_t>(e, o->ple_EndZeit);
            }
        MarkNewCrossfades(target);
        if (!(target->pi_Flags2 & 0x100000) && e > target->pi_Length) {
            const int32_t oldLength = target->pi_Length;
            // Grows to a quarter beyond the last object: an end at 1,000,000 gives a length of
            // 1,250,000. The old length is kept beforehand, since ShiftPositions needs both.
            ResizeProject(target, e * 5 / 4);
            ShiftPositions(target, oldLength, oldLength, target->pi_Length, SHIFT_INSERT, 0, 1, 1);
        }
        DrawProjectView(target, nullptr, 0);
        if (source != target && GetObjectOpsHooks().relinkMidiObject)
            for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Flags & PLE_SELECTED) GetObjectOpsHooks().relinkMidiObject(target, o, source);
        ++target->pi_Changed;
        CountProjectChange(target);
        LastUndoOperationId() = 0;
        CreateUndoProjekt(target, text, 0, 0);
        // After a drag between windows both projects count as changed and are redrawn. The target
        // takes over the source's sample rate and becomes the active project.
        if (source != target) {
            ++source->pi_Changed;
            CountProjectChange(source);
            DrawProjectView(source, nullptr, 0);
            target->pi_SampleRate = source->pi_SampleRate;
            ActivateProjekt(target, 0);
        }
    } else {
        RedrawPendingTracks(pi, 0);
        ClearTrackRedrawFlags(pi);
        HighlightSelectedObjects(pi, !DrawWhileDragging(pi));
        // Nothing changed, so this was a click, and the toggle put off at the press happens now.
        // The keys of the press decide, not those of the release. Switching an object on brings
        // its group along.
        if (IsAddToSelectionKey(Press().downKeys) && !ClassicMouseMode() && g) {
            g->ple_Flags ^= PLE_SELECTED;
            if ((g->ple_Flags & PLE_SELECTED)) SelectGroupOf(pi, g);
            RedrawChangedObjectSelection(pi);
        }
    }
    NotifyObjectChanged(target, g, (kinds & DK_VOLUME) ? 8 : 14);
    RecomputeAllObjectHandles(target);
    UpdateRangeStatus(target, 1, 0, 0);
    // From here further mouse steps return early until the next press activates a drag.
    d.ds_Active = 0;
}
