// CD track arranging (see CdArrange.h).
#include "app/cd/CdArrange.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cd/CdMarkers.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "edit/markers/DisplaySections.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/ViewState.h"
#include "view/editing/ClipCommands.h"

int32_t CdTrackMoving = 0;

namespace {

bool g_cdHeld = false;
int32_t g_cdHeldStart = 0, g_cdHeldEnd = 0;

int32_t CdaTolerance(const ProjektInfo* pi) { return pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }
int32_t CdaTrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// Bits of the window's flags: the other tracks' objects are not split at its start (4)
// or at its end (8).
constexpr uint32_t kCdaNoSplitAtFrom = 4, kCdaNoSplitAtTo = 8;

// The window [from, to] (to its last sample) as [*from, *end) snapped to the first
// track's object edges within one second, never starting after the start of the track
// it was given in, never reaching into the next track or past the project's end.
// Gives the window's split flags.
uint32_t CdaSnapWindow(ProjektInfo* pi, int32_t* from, int32_t to, int32_t* end) {
    const int32_t tol = CdaTolerance(pi);
    const int32_t given = *from;
    uint32_t flags = kCdaNoSplitAtFrom | kCdaNoSplitAtTo;
    if (PlayListEntry* o = GetObjectAt(pi, 0, *from)) {
        // A neighbour that also covers the start and starts later is the one taken.
        PlayListEntry* n = ObjectAtOfPair(o, *from);
        const bool neighbour = n && n->ple_StartZeit > o->ple_StartZeit;
        if (neighbour) o = n;
        if (*from - o->ple_StartZeit < tol) *from = o->ple_StartZeit;
        if (o->ple_EndZeit - *from < tol) *from = o->ple_EndZeit;
        if (!neighbour)
            if (PlayListEntry* again = GetObjectAt(pi, 0, *from); again && *from - again->ple_StartZeit < tol)
                *from = again->ple_StartZeit;
        // Crossfading objects at the start: the other tracks are split there.
        if (neighbour && *from <= o->ple_StartZeit) flags = kCdaNoSplitAtTo;
    }
    *from = std::min(*from, CdTrackStartAt(pi, given));
    *end = to + 1;
    if (PlayListEntry* o = GetObjectAt(pi, 0, *end)) {
        if (PlayListEntry* n = ObjectAtOfPair(o, *end)) {
            // Two objects cover the end: the window ends where the later-ending one starts.
            *end = (n->ple_EndZeit > o->ple_EndZeit ? n : o)->ple_StartZeit;
            flags &= ~kCdaNoSplitAtTo;
        } else {
            if (*end - o->ple_StartZeit < tol) {
                *end = o->ple_StartZeit;
                flags &= ~kCdaNoSplitAtTo;
            }
            if (o->ple_EndZeit - *end < tol) {
                PlayListEntry* next = ObjectAtOfPair(o, o->ple_EndZeit);
                *end = next ? next->ple_StartZeit : o->ple_EndZeit;
                flags &= ~kCdaNoSplitAtTo;
            }
        }
    }
    MarkerListEntry* next = nullptr;
    const int32_t nextTrack = NextCdTrackPosition(pi, given, 1, &next);
    if (next && IsCdTrackMarker(next) && next->mle_Start == nextTrack && nextTrack > given && nextTrack < *end)
        *end = nextTrack;
    *end = std::min(*end, pi->pi_Length);
    return flags;
}

// Cuts [from, to) over all tracks out of the arrangement (the gap closes); the other
// tracks' objects are first split at the window's edges the flags do not exclude.
bool CdaCutWindow(ProjektInfo* pi, int32_t from, int32_t to, uint32_t flags) {
    int32_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k) {
        if (k == 0) continue;
        if (!(flags & kCdaNoSplitAtFrom)) SplitTrackObjectsAt(pi, t, from);
        if (!(flags & kCdaNoSplitAtTo)) SplitTrackObjectsAt(pi, t, to);
    }
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_Left = from;
    r.ri_Right = to;
    r.ri_StartChannel = 0;
    r.ri_EndChannel = CdaTrackCount(pi) - 1;
    return CutToClip(pi, 0, CLR_RIPPLE) != 0;
}

// The default fades where objects now meet, on every track (with the project's
// automatic crossfades on).
void CdaDefaultFadesAt(ProjektInfo* pi, int32_t position) {
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_StartChannel = 0;
    r.ri_EndChannel = CdaTrackCount(pi) - 1;
    ApplyDefaultFadesAtPosition(pi, 0, position, 0);
}

// Where the moved material goes: a target less than a second after the start of the
// first track's object that covers it goes to that start; one less than a second
// before its end goes to that end minus the object's fade-out, and the object is then
// not split (the moved material starts under its fade-out). Gives whether the paste
// splits the objects at the target.
bool CdaSnapTarget(ProjektInfo* pi, int32_t* target) {
    const int32_t tol = CdaTolerance(pi);
    PlayListEntry* o = GetObjectAt(pi, 0, *target);
    if (!o) return true;
    PlayListEntry* n = ObjectAtOfPair(o, *target);
    const bool neighbour = n && n->ple_StartZeit > o->ple_StartZeit;
    if (neighbour) o = n;
    if (*target - o->ple_StartZeit < tol) *target = o->ple_StartZeit;
    bool split = true;
    if (o->ple_EndZeit - *target < tol) {
        *target = std::max(o->ple_StartZeit, o->ple_EndZeit - std::max(o->ple_FadeOut, 0));
        split = false;
    }
    if (neighbour) return split && *target > o->ple_StartZeit;
    if (PlayListEntry* m = ObjectAtOfPair(o, *target)) {
        if (*target - m->ple_StartZeit < tol) *target = m->ple_StartZeit;
        return split && *target > m->ple_StartZeit;
    }
    return split;
}

}  // namespace

bool CdTrackWindow(ProjektInfo* pi, int32_t pos, int32_t* start, int32_t* end) {
    if (!pi) return false;
    MarkerListEntry* after = nullptr;
    for (MarkerListEntry* m = TailOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = PrevOf(m)) {
        if (!IsCdTrackMarker(m)) continue;
        if (m->mle_Start <= pos) {
            *start = m->mle_Start;
            *end = after ? after->mle_Start - 1 : GetCdEnd(pi) + GetEngineSettings().CDPauseInSamples;
            return true;
        }
        after = m;
    }
    return false;
}

int32_t SelectCdTrackRange(ProjektInfo* pi, int32_t pos) {
    int32_t start = 0, end = 0;
    if (!CdTrackWindow(pi, pos, &start, &end)) return 0;
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_Left = start;
    r.ri_Right = end;
    r.ri_StartChannel = r.ri_EndChannel = 0;
    g_cdHeld = true;
    g_cdHeldStart = start;
    g_cdHeldEnd = end;
    return end;
}

int32_t DistanceToNearestCdTrack(ProjektInfo* pi, int32_t pos) {
    int32_t best = pi->pi_Length;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m) && std::abs(m->mle_Start - pos) < std::abs(best)) best = m->mle_Start - pos;
    const int32_t end = GetCdEnd(pi) + GetEngineSettings().CDPauseInSamples;
    if (std::abs(end - pos) < std::abs(best)) best = end - pos;
    return best;
}

void DropSelectedCdTrack(ProjektInfo* pi, int32_t pos) {
    if (g_cdHeld && pi && pos != g_cdHeldStart && pos != g_cdHeldEnd + 1)
        MoveCdTrack(pi, g_cdHeldStart, std::min(g_cdHeldEnd, pi->pi_Length - 1), pos, 1);
    g_cdHeld = false;
}

int32_t PrepareCdTrackMove(ProjektInfo* pi, int32_t* from, int32_t* to) {
    int32_t end = 0;
    const uint32_t flags = CdaSnapWindow(pi, from, *to, &end);
    *to = end - 1;
    if (end <= *from || !CdaCutWindow(pi, *from, end, flags)) return 0;
    CdaDefaultFadesAt(pi, *from);
    return end - *from;
}

bool MoveCdTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t target, int redraw) {
    if (!pi || !(from < to && to <= pi->pi_Length && target < pi->pi_Length)) return false;
    // The CD markers are taken out under one hold of the list lock, had before the
    // first change: without it the move is given up and the project stays as it was.
    // The hold ends before the cut: making the clip may save, close windows and stop
    // playback, and the cut and the paste may ask, none of which may wait under the
    // lock (each takes it itself for its own changes).
    ListAccess out(1);
    if (out.Failed()) return false;
    CdTrackMoving = 1;
    const RangeInfo saved = pi->pi_RangeInfo;
    // The cut and the paste shift the views; the first track's view comes back after
    // the paste and is then given to every track, so the window shows what it showed.
    SampleInfo* firstTrack = HeadOf<SampleInfo>(&pi->pi_TrackList);
    TrackDisplay savedView[3];
    if (firstTrack) std::copy(std::begin(firstTrack->si_Displays), std::end(firstTrack->si_Displays), savedView);
    // The move rearranges the project's material; its length stays (the cut would
    // shorten it by the window and the paste only reach the objects' end).
    const int32_t lengthBefore = pi->pi_Length;
    int32_t end = 0;
    const uint32_t flags = CdaSnapWindow(pi, &from, to, &end);
    // The CD markers of the window travel with it: taken out before the cut, put back
    // at the same offsets from the pasted material's start.
    struct Carried {
        MarkerListEntry* m;
        int32_t offset;
    };
    std::vector<Carried> carried, kept;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m;) {
        MarkerListEntry* next = NextOf(m);
        // The CD end stays where it is: the move keeps the CD's length.
        if (IsCdEndMarker(m)) {
            RemoveNode(&m->node, &pi->pi_MarkerCounts[0]);
            kept.push_back({m, m->mle_Start});
        } else if ((m->mle_Flags & (MLE_CDTRACK | MLE_CDINDEX | MLE_CDPAUSE)) && m->mle_Start >= from && m->mle_Start < end) {
            RemoveNode(&m->node, &pi->pi_MarkerCounts[0]);
            carried.push_back({m, m->mle_Start - from});
        }
        m = next;
    }
    out.Release();
    const int32_t length = end > from && CdaCutWindow(pi, from, end, flags) ? end - from : 0;
    bool moved = length > 0;
    if (moved) {
        CdaDefaultFadesAt(pi, from);
        if (from < target) target -= length;
        target = std::clamp(target, 0, pi->pi_Length);
        const bool split = CdaSnapTarget(pi, &target);
        if (!split) {
            int32_t k = 0;
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k)
                if (k > 0) SplitTrackObjectsAt(pi, t, target);
        }
        RangeInfo& r = pi->pi_RangeInfo;
        r.ri_Left = r.ri_Right = target;
        r.ri_StartChannel = 0;
        r.ri_EndChannel = CdaTrackCount(pi) - 1;
        ProjektInfo* newest = HeadOf<ProjektInfo>(&pi->pi_UndoList);
        moved = PasteClip(pi, 0, CLR_RIPPLE | (split ? 0u : PASTE_NO_SPLIT)) != 0;
        if (moved) {
            CdaDefaultFadesAt(pi, target);
            CdaDefaultFadesAt(pi, target + length);
        }
        pi->pi_Length = std::max(pi->pi_Length, lengthBefore);
        if (firstTrack && HeadOf<SampleInfo>(&pi->pi_TrackList) == firstTrack) {
            for (int k = 0; k < 3; ++k) {
                TrackDisplay& d = firstTrack->si_Displays[k];
                d.td_VisibleStart = savedView[k].td_VisibleStart;
                d.td_VisibleEnd = savedView[k].td_VisibleEnd;
                d.td_TopValue = savedView[k].td_TopValue;
                d.td_BottomValue = savedView[k].td_BottomValue;
                d.td_VerticalFactor = savedView[k].td_VerticalFactor;
            }
            // A view reaching past the project's new end is kept inside it.
            for (TrackDisplay& d : firstTrack->si_Displays)
                if (d.td_VisibleEnd > pi->pi_Length) ZoomDisplay(pi, &d, d.td_VisibleEnd - d.td_VisibleStart, -1, d.td_VisibleEnd);
            ApplyDisplayView(pi, pi->pi_CurrentDisplay, 0, 0);
        }
        // The move is one undo step of its own: the paste's step goes.
        if (ProjektInfo* paste = HeadOf<ProjektInfo>(&pi->pi_UndoList); paste && paste != newest)
            DeleteUndoProjekt(paste, pi, 0);
    }
    // Back into the list under one hold of the list lock, at their new places (or the
    // old ones when nothing moved). The move's callers hold no other engine lock, so
    // this hold, had once already, cannot be refused (a refusal needs a holder waiting
    // for a lock of this thread's).
    {
        ListAccess back(1);
        if (!back.Failed()) {
            for (const Carried& c : carried) {
                c.m->mle_Start = c.m->mle_End = (moved ? target : from) + c.offset;
                AddTail(&pi->pi_MarkerLists[0], &c.m->node, &pi->pi_MarkerCounts[0]);
            }
            for (const Carried& c : kept) {
                c.m->mle_Start = c.m->mle_End = c.offset;
                AddTail(&pi->pi_MarkerLists[0], &c.m->node, &pi->pi_MarkerCounts[0]);
            }
        }
    }
    RenumberCdMarkers(pi);
    pi->pi_RangeInfo = saved;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = moved ? target : saved.ri_Left;
    CdTrackMoving = 0;
    if (moved) CreateUndoProjekt(pi, 534, 0, 0);
    if (redraw) UpdateProjectWindow(pi, 0);
    return moved;
}

void FinishCdTrackDrag(ProjektInfo* pi, int32_t trackStart, int32_t left) {
    if (!pi || left == trackStart) return;
    // The grabbed track is held and dropped at the track boundary nearest to where
    // the range was let go.
    if (!SelectCdTrackRange(pi, trackStart)) return;
    DropSelectedCdTrack(pi, left + DistanceToNearestCdTrack(pi, left));
}

PlayListEntry* ObjectAtOfPair(PlayListEntry* object, int32_t pos) {
    if (!object) return nullptr;
    for (PlayListEntry* n : {NextOf(object), PrevOf(object)})
        if (n && n->ple_StartZeit <= pos && pos < n->ple_EndZeit) return n;
    return nullptr;
}
