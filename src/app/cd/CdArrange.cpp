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

// The object of the first track that covers pos; a later-starting neighbour that also
// covers it is preferred.
PlayListEntry* CdaObjectAt(ProjektInfo* pi, int32_t pos) {
    PlayListEntry* o = GetObjectAt(pi, 0, pos);
    if (!o) return nullptr;
    PlayListEntry* n = ObjectAtOfPair(o, pos);
    return n && n->ple_StartZeit > o->ple_StartZeit ? n : o;
}

// The window [from, to] (to its last sample) as [*from, *end) snapped to the first
// track's object edges within one second, never reaching before the track's start,
// into the next track or past the project's end.
void CdaSnapWindow(ProjektInfo* pi, int32_t* from, int32_t to, int32_t* end) {
    const int32_t tol = CdaTolerance(pi);
    const int32_t given = *from;
    if (PlayListEntry* o = CdaObjectAt(pi, *from)) {
        if (*from - o->ple_StartZeit < tol) *from = o->ple_StartZeit;
        else if (o->ple_EndZeit - *from < tol) *from = o->ple_EndZeit;
    }
    *from = std::max(*from, CdTrackStartAt(pi, given));
    *end = to + 1;
    if (PlayListEntry* o = CdaObjectAt(pi, *end)) {
        if (*end - o->ple_StartZeit < tol) *end = o->ple_StartZeit;
        else if (o->ple_EndZeit - *end < tol) *end = o->ple_EndZeit;
    }
    MarkerListEntry* next = nullptr;
    const int32_t nextTrack = NextCdTrackPosition(pi, given, 1, &next);
    if (next && IsCdTrackMarker(next) && next->mle_Start == nextTrack && nextTrack > given && nextTrack < *end)
        *end = nextTrack;
    *end = std::min(*end, pi->pi_Length);
}

// Cuts [from, to) over all tracks out of the arrangement (the gap closes).
bool CdaCutWindow(ProjektInfo* pi, int32_t from, int32_t to) {
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_Left = from;
    r.ri_Right = to;
    r.ri_StartChannel = 0;
    r.ri_EndChannel = CdaTrackCount(pi) - 1;
    return CutToClip(pi, 0, CLR_RIPPLE) != 0;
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
    CdaSnapWindow(pi, from, *to, &end);
    *to = end - 1;
    if (end <= *from || !CdaCutWindow(pi, *from, end)) return 0;
    return end - *from;
}

bool MoveCdTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t target, int redraw) {
    if (!pi || !(from < to && to <= pi->pi_Length && target < pi->pi_Length)) return false;
    CdTrackMoving = 1;
    const RangeInfo saved = pi->pi_RangeInfo;
    int32_t end = 0;
    CdaSnapWindow(pi, &from, to, &end);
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
    const int32_t length = end > from && CdaCutWindow(pi, from, end) ? end - from : 0;
    bool moved = length > 0;
    if (moved) {
        if (from < target) target -= length;
        target = std::clamp(target, 0, pi->pi_Length);
        // A target less than a second after an object's start goes to that start. One
        // less than a second before its end goes to that end minus the object's fade-out:
        // the object stays whole and the moved material starts under its fade-out, while
        // the other tracks are split there so that their objects open the gap.
        bool split = true;
        if (PlayListEntry* o = CdaObjectAt(pi, target)) {
            if (target - o->ple_StartZeit < CdaTolerance(pi)) {
                target = o->ple_StartZeit;
            } else if (o->ple_EndZeit - target < CdaTolerance(pi)) {
                target = std::max(o->ple_StartZeit, o->ple_EndZeit - std::max(o->ple_FadeOut, 0));
                split = false;
            }
        }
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
        // The move is one undo step of its own: the paste's step goes.
        if (ProjektInfo* paste = HeadOf<ProjektInfo>(&pi->pi_UndoList); paste && paste != newest)
            DeleteUndoProjekt(paste, pi, 0);
    }
    // Back into the list, at their new places (or the old ones when nothing moved).
    for (const Carried& c : carried) {
        c.m->mle_Start = c.m->mle_End = (moved ? target : from) + c.offset;
        AddTail(&pi->pi_MarkerLists[0], &c.m->node, &pi->pi_MarkerCounts[0]);
    }
    for (const Carried& c : kept) {
        c.m->mle_Start = c.m->mle_End = c.offset;
        AddTail(&pi->pi_MarkerLists[0], &c.m->node, &pi->pi_MarkerCounts[0]);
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
