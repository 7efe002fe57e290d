// Dropping a range dragged out of its window onto another project's tracks.
#include "edit/objects/ObjectEditHooks.h"
#include "view/mouse/RangeDrop.h"

#include <algorithm>

#include "audio/record/RecordPunch.h"
#include "edit/bounce/Bouncing.h"
#include "edit/markers/DisplaySections.h"
#include "edit/wave/InsertWave.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"
#include "view/editing/ClipCommands.h"
#include "view/mouse/ObjectMouse.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// One state serves the whole drag: TrackRangeDropTarget fills it on each move, RedrawDropOutline
// reads it while painting, and EndRangeDragOut copies and resets it.
RangeDropTarget& Drop() {
    static RangeDropTarget d;
    return d;
}

// Either sign is enough, the stereo flag or two or more channels; a null track counts as not
// stereo.
bool StereoTrack(const SampleInfo* t) { return t && ((t->si_Flags & SF_STEREO) || t->si_Channels >= 2); }

// The wave project whose tracks the source's range consists of.
ProjektInfo* SourceWave(ProjektInfo* source) {
    // A null result means the source is neither a wave view nor a wave project, and
    // CanDropRangeOnTrack then skips the stereo check.
    if (!source) return nullptr;
    if (IsWaveView(source)) return source->pi_ShownWave;
    return IsWaveProject(source) ? source : nullptr;
}

// A wave view counts as one track; any other source counts all its tracks, and at least one, so
// the outline loop always runs.
int32_t CoveredTracks(ProjektInfo* source) {
    if (IsWaveView(source)) return 1;
    return std::max(1, TrackCount(source));
}

// The range can still run backwards during the drag, so the length is taken without sign: 5000 to
// 2000 gives 3000.
int32_t RangeLength(const ProjektInfo* source) {
    return std::abs(source->pi_RangeInfo.ri_Right - source->pi_RangeInfo.ri_Left);
}

void SetDropCursor(int32_t id) { pw::SetCursor(pw::LoadCursor(id)); }

// The outline of the drop on one track (inverting: drawing it twice erases it).
void OutlineOnTrack(const RangeDropTarget& d, int32_t track, pg::HDC dc) {
    ProjektInfo* pi = d.rd_Target;
    const int32_t s = d.rd_Section;
    // The end channel is exclusive. Tracks scrolled out of the section are skipped, so callers may
    // pass any index of the covered span.
    if (track < pi->pi_VisibleStartChannels[s] || track >= pi->pi_VisibleEndChannels[s]) return;
    SampleInfo* t = TrackAt(pi, track);
    if (!t) return;
    const TrackDisplay* td = &t->si_Displays[s];
    const int32_t l = SampleToPixel(td, d.rd_Position), r = SampleToPixel(td, d.rd_End);
    const int32_t top = td->td_Top, bottom = td->td_Top + td->td_Height - 1;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, 0);
    pg::HPEN old = dc->SelectObject(pen);
    // R2_NOT inverts the pixels below and ignores the pen's colour, which is why a second
    // identical pass restores the picture.
    const int rop = dc->SetROP2(pg::R2_NOT);
    dc->MoveTo(l, top);
    dc->LineTo(r, top);
    dc->LineTo(r, bottom);
    dc->LineTo(l, bottom);
    dc->LineTo(l, top);
    dc->SetROP2(rop);
    // The old pen goes back in first, because a pen must not be deleted while it is selected in a
    // DC.
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

void DrawOutline(const RangeDropTarget& d) {
    if (!d.rd_Target || d.rd_Track < 0) return;
    pg::HDC dc = ViewDC(d.rd_Target);
    if (!dc) return;
    // With track 2 and three covered tracks this visits 2, 3 and 4; indexes without a track are
    // dropped in OutlineOnTrack.
    for (int32_t i = d.rd_Track; i < d.rd_Track + d.rd_Tracks; ++i) OutlineOnTrack(d, i, dc);
    ReleaseViewDC(d.rd_Target, dc);
}

// Erasing repeats the drawing from the stored fields, so it has to run before target, section,
// track or position change. The flag makes a second call harmless, where it would otherwise draw
// the outline again.
void EraseOutline() {
    RangeDropTarget& d = Drop();
    if (d.rd_OutlineDrawn) DrawOutline(d);
    d.rd_OutlineDrawn = false;
}

// Whether a screen point lies in the main frame's client area (the MDI client that
// holds the source's window).
bool OverMainFrameClient(ProjektInfo* source, int32_t x, int32_t y) {
    // Walks two parents up, from the view to its frame and on to the MDI client. The point must be
    // in screen coordinates, as GetWindowRect delivers them.
    auto* view = static_cast<CQor4View*>(source ? source->pi_View : nullptr);
    if (!view || !view->Handle()) return false;
    pw::HWND frame = pw::GetParent(view->Handle());
    pw::HWND client = frame ? pw::GetParent(frame) : nullptr;
    if (!client) return false;
    pw::RECT r{};
    pw::GetWindowRect(client, &r);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

const RangeDropTarget& GetRangeDropTarget() { return Drop(); }

// Only a virtual project that is not a wave view can take the drop. For wave sources each covered
// track is compared with the target track at the same offset: two tracks dropped on track 3 are
// checked against 3 and 4.
int CanDropRangeOnTrack(ProjektInfo* source, ProjektInfo* target, int32_t track) {
    if (!source || !target || track < 0) return 0;
    if (IsWaveProject(target) || IsWaveView(target) || !IsVirtualProject(target)) return 0;
    ProjektInfo* wave = SourceWave(source);
    if (!wave) return 1;
    const int32_t covered = CoveredTracks(source);
    SampleInfo* from = HeadOf<SampleInfo>(&wave->pi_TrackList);
    for (int32_t i = 0; i < covered && from; ++i, from = NextOf(from)) {
        // A covered track that falls below the target's last track finds no partner and does not
        // prevent the drop.
        SampleInfo* to = TrackAt(target, track + i);
        if (to && StereoTrack(from) && !StereoTrack(to)) return 0;
    }
    return 1;
}

// Follows one mouse move and returns the cursor id. Without a target x and y are a screen point;
// with one they are pixels of the target's view.
int32_t TrackRangeDropTarget(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y) {
    RangeDropTarget& d = Drop();
    ObjectMouseHooks& hooks = GetObjectMouseHooks();
    if (!target) {
        // The outline must go while rd_Target still names the view it was drawn in.
        EraseOutline();
        d.rd_Target = nullptr;
        d.rd_Track = -1;
        // Over a manager the manager shows the drag-and-drop cursor; a drop there does nothing.
        if (hooks.isPointOverManager && hooks.isPointOverManager(source, x, y)) return kCursorDropAllowed;
        // The free client area shows the allowed cursor although no target is stored, so a release
        // there makes EndRangeDragOut return 0.
        const int32_t cursor = OverMainFrameClient(source, x, y) ? kCursorDropAllowed : kCursorDropRefused;
        SetDropCursor(cursor);
        return cursor;
    }
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(target, x, y, &track);
    const int32_t index = TrackFromPoint(target, x, y);
    if (!td || index < 0) {
        EraseOutline();
        // Track -1 alone blocks the drop; the target stays stored, so coming back onto its tracks
        // does not activate it again.
        d.rd_Track = -1;
        SetDropCursor(kCursorDropRefused);
        return kCursorDropRefused;
    }
    if (!CanDropRangeOnTrack(source, target, index)) {
        EraseOutline();
        // An ordinary virtual project refuses only stereo material on mono tracks; wave
        // projects and one-wave views take no drop at all.
        const bool stereo = IsVirtualProject(target) && !IsWaveView(target);
        // The remembered refusal lets the hint appear once on entering such a track, not on every
        // move across it.
        if (stereo && !d.rd_StereoRefused && hooks.showStereoConflict) hooks.showStereoConflict();
        d.rd_StereoRefused = stereo;
        d.rd_Track = -1;
        SetDropCursor(kCursorDropRefused);
        return kCursorDropRefused;
    }
    if (d.rd_StereoRefused && hooks.clearStereoConflict) hooks.clearStereoConflict();
    d.rd_StereoRefused = false;
    // The old outline is removed before the fields below are overwritten, since it can only be
    // erased at its old place.
    EraseOutline();
    const bool changed = d.rd_Target != target;
    d.rd_Target = target;
    // The section is the index of the hit display within the track's display array, so a td
    // pointing at si_Displays[1] gives 1.
    d.rd_Section = std::clamp(static_cast<int32_t>(td - &track->si_Displays[0]), 0, 2);
    d.rd_Track = index;
    // Points left of the project's start are held at sample 0.
    d.rd_Position = std::max(0, PixelToSample(td, x));
    d.rd_Tracks = CoveredTracks(source);
    // Position 1000 with a range of 3000 samples ends at 4000.
    d.rd_End = d.rd_Position + RangeLength(source);
    DrawOutline(d);
    d.rd_OutlineDrawn = true;
    SetDropCursor(kCursorDropAllowed);
    if (changed) ActivateProjekt(target, 0);
    return kCursorDropAllowed;
}

// For use after a track has been repainted and its part of the outline is gone. Calling it while
// the outline is still visible would erase it, as the drawing inverts.
void RedrawDropOutline(ProjektInfo* pi, int32_t track, pg::HDC dc) {
    const RangeDropTarget& d = Drop();
    if (!pi || !dc || pi != d.rd_Target || !d.rd_OutlineDrawn) return;
    if (track < d.rd_Track || track >= d.rd_Track + d.rd_Tracks) return;
    OutlineOnTrack(d, track, dc);
}

void ClearRangeDropTarget() {
    EraseOutline();
    Drop() = RangeDropTarget{};
}

// Ends the drag and returns 1 only when something was inserted. The shared state is copied and
// cleared first, so the message and redraws below no longer meet an active drag.
int EndRangeDragOut(ProjektInfo* source, int right) {
    RangeDropTarget d = Drop();
    EraseOutline();
    Drop() = RangeDropTarget{};
    SetDropCursor(pw::IDC_ARROW);
    pw::ReleaseCapture();
    if (!source) return 0;
    RangeInfo& range = source->pi_RangeInfo;
    // Puts the source's own range in order, so the plain subtraction for the length further down
    // cannot be negative.
    if (range.ri_Left > range.ri_Right) std::swap(range.ri_Left, range.ri_Right);
    if (d.rd_StereoRefused) {
        if (GetObjectMouseHooks().clearStereoConflict) GetObjectMouseHooks().clearStereoConflict();
        ShowMessageRes(21423, 0);
        return 0;
    }
    ProjektInfo* target = d.rd_Target;
    if (!target || d.rd_Track < 0 || !CanDropRangeOnTrack(source, target, d.rd_Track)) return 0;
    int32_t track = d.rd_Track, position = d.rd_Position;
    if (IsPunchInMode(target)) {
        // Punching in: the range goes after the objects of the current track, a CD
        // pause apart.
        track = GetCurrentTrackIndex(target);
        // Punch mode discards the drag position: with objects ending at 100000 and a pause of
        // 88200 samples, the range lands at 188200.
        position = GetObjectsEnd(target, 64) + GetEngineSettings().CDPauseInSamples;
    }
    const int32_t undoText = right ? 542 : 576;
    if (IsWaveView(source)) {
        // The view's range and its track span go through the clipboard.
        if (!CopyRangeSpanToClip(source, &range, 0)) return 0;
        RangeInfo where{};
        where.ri_Left = where.ri_Right = position;
        where.ri_StartChannel = where.ri_EndChannel = track;
        // The same length is passed twice to the paste, while the target range itself is empty and
        // only marks a point on one track.
        const int32_t length = range.ri_Right - range.ri_Left;
        if (!PasteClipAsObjects(target, nullptr, &where, &range, length, length, 0, 0, 0,
                                source->pi_ShownWave ? source->pi_ShownWave->pi_Name : nullptr))
            return 0;
        // Reached only after a successful paste, so a failed one leaves no change count and no
        // undo step.
        ++target->pi_Changed;
        CountProjectChange(target);
        DrawProjectView(target, nullptr, 0);
        CreateUndoProjekt(target, undoText, 0, 0);
        ActivateProjekt(target, 0);
        return 1;
    }
    if (!IsWaveProject(source) || (source->pi_SampleFlags & SF_MIDI)) return 0;
    // The wave project's range becomes a new object on the drop track.
    GlobalInfo* gi = GI;
    ProjektInfo* current = gi ? gi->gi_CurrentProject : nullptr;
    // InsertWaveObject is not handed the source, so the source is made the current project for the
    // call. The previous one is restored before the result is tested, which covers failure too.
    if (gi) gi->gi_CurrentProject = source;
    PlayListEntry* o = InsertWaveObject(target, position, track, 0xC0C0C0, 0xC0C0C0, right ? 0 : 0x804000, nullptr, 1,
                                        nullptr, 1, 1);
    if (gi) gi->gi_CurrentProject = current;
    if (!o) {
        DrawProjectView(source, nullptr, 0);
        return 0;
    }
    ++target->pi_Changed;
    CountProjectChange(target);
    CreateUndoProjekt(target, undoText, 0, 0);
    ActivateProjekt(target, 0);
    return 1;
}
