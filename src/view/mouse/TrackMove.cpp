// Track moves of the arrangement: the gesture state, the hover target and the
// reordering of the track list with the routing and the current track kept.
#include "edit/objects/ObjectEditHooks.h"
#include "view/mouse/TrackMove.h"

#include <algorithm>

#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/windows/Window.h"
#include "view/commands/EditCommandHooks.h"
#include "view/arrangement/ViewState.h"

namespace {

struct TrackMoveState {
    ProjektInfo* project = nullptr;
    int32_t track = -1;
    int32_t target = -1;
};
TrackMoveState& State() {
    static TrackMoveState s;
    return s;
}

// The index the track at `i` has after `from` moved to `to`.
int32_t IndexAfterMove(int32_t i, int32_t from, int32_t to) {
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (from > to && i >= to && i < from) return i + 1;
    return i;
}

// Takes the track at `from` out and puts it in at index `to` (index counted in the
// list without it, which is the list's final order).
void RelinkTrack(ProjektInfo* pi, int32_t from, int32_t to) {
    SampleInfo* t = TrackAt(pi, from);
    RemoveNode(&t->node, &pi->pi_Mode);
    SampleInfo* pred = to > 0 ? TrackAt(pi, to - 1) : nullptr;
    InsertNode(&pi->pi_TrackList, &t->node, pred ? &pred->node : nullptr, &pi->pi_Mode);
}

}  // namespace

void BeginTrackMove(ProjektInfo* pi, int32_t track) {
    TrackMoveState& s = State();
    s.project = pi;
    s.track = pi && track >= 0 && track < TrackCount(pi) ? track : -1;
    s.target = -1;
    if (s.track < 0) {
        s.project = nullptr;
        return;
    }
    plat::win::SetCursor(plat::win::LoadCursor(kCursorTrackMove));
}

int32_t TrackRowFromPoint(ProjektInfo* pi, int32_t, int32_t y) {
    if (!pi) return -1;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        const int32_t first = std::max(0, pi->pi_VisibleStartChannels[s]);
        const int32_t last = std::min(TrackCount(pi), pi->pi_VisibleEndChannels[s]);
        for (int32_t i = first; i < last; ++i) {
            const TrackDisplay& d = TrackAt(pi, i)->si_Displays[s];
            if (d.td_Height > 0 && y >= d.td_Top && y < d.td_Top + d.td_Height) return i;
        }
    }
    return -1;
}

int DragTrackMove(ProjektInfo* pi, int32_t x, int32_t y) {
    TrackMoveState& s = State();
    if (!s.project || s.track < 0) return 0;
    if (pi != s.project) return 1;
    const int32_t target = TrackRowFromPoint(pi, x, y);
    if (target != s.target) {
        s.target = target;
        UpdateProjectWindow(pi, 1);
    }
    return 1;
}

int DropMovedTrack(ProjektInfo* pi, int32_t x, int32_t y) {
    const TrackMoveState& s = State();
    if (!s.project || s.track < 0 || pi != s.project) return 0;
    const int32_t to = TrackRowFromPoint(pi, x, y);
    return to >= 0 ? MoveTrack(pi, s.track, to, 1) : 0;
}

int EndTrackMove() {
    const TrackMoveState s = State();
    State() = TrackMoveState{};
    if (!s.project || s.track < 0) return 0;
    plat::win::SetCursor(plat::win::LoadCursor(plat::win::IDC_ARROW));
    // The insertion mark goes with the redraw.
    UpdateProjectWindow(s.project, 1);
    return 1;
}

int32_t GetMovedTrack(const ProjektInfo* pi) {
    const TrackMoveState& s = State();
    return pi && pi == s.project ? s.track : -1;
}

int32_t GetTrackMoveTarget(const ProjektInfo* pi) {
    const TrackMoveState& s = State();
    return pi && pi == s.project ? s.target : -1;
}

int MoveTrack(ProjektInfo* pi, int32_t from, int32_t to, int move) {
    if (!pi || from == to) return 0;
    const int32_t count = TrackCount(pi);
    if (from < 0 || to < 0 || from >= count || to >= count) return 0;
    if (!move && from > to) std::swap(from, to);
    // The routing refers to tracks by index: ask first whether it may follow.
    if (!RenumberBusTargets(pi, from, to, 0x4 | 0x10000)) return 0;
    if (!move && !RenumberBusTargets(pi, to, from, 0x4 | 0x10000)) return 0;
    EditCommandHooks& hooks = GetEditCommandHooks();
    if (hooks.closeMixerStrips) hooks.closeMixerStrips(pi);
    // The list lock before the first relink: without it the track order stays as it
    // was and the mixer gets its strips back.
    ListAccess la(1);
    if (la.Failed()) {
        if (hooks.buildMixerStrips) hooks.buildMixerStrips(pi);
        return 0;
    }
    const int32_t current = GetCurrentTrackIndex(pi);
    int32_t newCurrent = current;
    if (move) {
        RelinkTrack(pi, from, to);
        RenumberBusTargets(pi, from, to, 0x4);
        newCurrent = IndexAfterMove(current, from, to);
    } else {
        // An exchange is two moves: the first track to the second's place, then the
        // second (now just before it) to the first's place.
        RelinkTrack(pi, from, to);
        RenumberBusTargets(pi, from, to, 0x4);
        RelinkTrack(pi, to - 1, from);
        RenumberBusTargets(pi, to - 1, from, 0x4);
        newCurrent = current == from ? to : current == to ? from : current;
    }
    la.Release();
    if (hooks.buildMixerStrips) hooks.buildMixerStrips(pi);
    // The current track keeps pointing at the same track.
    if (newCurrent != current) StoreCurrentTrack(pi, newCurrent);
    ++pi->pi_Changed;
    CountProjectChange(pi);
    CreateUndoProjekt(pi, 503, 0, 0);
    UpdateProjectWindow(pi, 1);
    return 1;
}

void DrawTrackMoveMark(ProjektInfo* pi, plat::gfx::HDC dc) {
    const TrackMoveState& s = State();
    if (!pi || !dc || pi != s.project || s.track < 0 || s.target < 0 || s.target == s.track) return;
    SampleInfo* t = TrackAt(pi, s.target);
    if (!t) return;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t sec = 0; sec < sections; ++sec) {
        if (s.target < pi->pi_VisibleStartChannels[sec] || s.target >= pi->pi_VisibleEndChannels[sec]) continue;
        const TrackDisplay& d = t->si_Displays[sec];
        if (d.td_Height <= 0) continue;
        // Moving down the track lands after the target, moving up before it.
        const int32_t y = s.target > s.track ? d.td_Top + d.td_Height - kTrackMoveMarkHeight : d.td_Top;
        dc->FillSolidRect(0, y, d.td_Left + d.td_Width, kTrackMoveMarkHeight, kTrackMoveMarkColour);
    }
}
