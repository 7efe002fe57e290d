// Object lookup, list order, command membership, ranges from entries, redraws.
#include "edit/objects/ObjectLookup.h"

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/projects/ChangeNotify.h"


// Walks a project's track list and each track's object list to find objects by selection, time or
// identity, and links objects and markers in by start position under the list lock. The searches
// stop at their first hit, so their answers depend on that order being kept. Redraw requests are
// flags in a track's extension record: SetTrackRedraw raises them, RedrawPendingTracks reads them
// without clearing, and ClearTrackRedrawFlags drops them. Refused moves are counted in one static
// counter that nothing here resets.
int32_t& RefusedMoves() {
    static int32_t n = 0;
    return n;
}

// Counts along the linked list, so the cost grows with the index; an index past the last track
// runs off the end and gives null.
SampleInfo* GetTrackByIndex(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

bool TrackRedrawObjects(SampleInfo* t) {
    // Passes 0 where SetTrackRedraw passes 1; a track without an extension record counts as having
    // no request.
    TrackExtInfo* e = GetTrackExtInfo(t, 0);
    return e && e->te_RedrawObjects;
}
bool TrackRedrawWhole(SampleInfo* t) {
    TrackExtInfo* e = GetTrackExtInfo(t, 0);
    return e && e->te_RedrawTrack;
}
void SetTrackRedraw(SampleInfo* t, bool objects, bool whole) {
    TrackExtInfo* e = GetTrackExtInfo(t, 1);
    if (!e) return;
    // Requests are only raised here: passing false leaves an earlier request standing.
    if (objects) e->te_RedrawObjects = 1;
    if (whole) e->te_RedrawTrack = 1;
}

PlayListEntry* FindFirstSelectedInTrack(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Flags & PLE_SELECTED) return o;
    return nullptr;
}
PlayListEntry* FindLastSelectedInTrack(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return nullptr;
    // Walks from the tail, so the first hit is the last selected object in list order.
    for (PlayListEntry* o = TailOf<PlayListEntry>(&track->si_ObjectList); o; o = PrevOf(o))
        if (o->ple_Flags & PLE_SELECTED) return o;
    return nullptr;
}
PlayListEntry* GetFirstSelectedObject(ProjektInfo* pi) {
    if (!pi) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (PlayListEntry* o = FindFirstSelectedInTrack(pi, t)) return o;
    return nullptr;
}
// With latest 0, the first track that has a selection decides. Otherwise the last selected object
// of each track competes by start position, and on a tie the earlier track keeps the result.
PlayListEntry* GetLastSelectedObject(ProjektInfo* pi, int latest) {
    if (!pi) return nullptr;
    PlayListEntry* best = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        PlayListEntry* o = FindLastSelectedInTrack(pi, t);
        if (!o) continue;
        if (!latest) return o;
        if (!best || o->ple_StartZeit > best->ple_StartZeit) best = o;
    }
    return best;
}

PlayListEntry* GetTrackObjectAt(ProjektInfo* pi, SampleInfo* track, int32_t position) {
    if (!pi || !track) return nullptr;
    // The span is half-open: an object from 100 to 200 is found at 100 and at 199 but not at 200.
    // Where objects overlap, the one earlier in the list wins.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_StartZeit <= position && position < o->ple_EndZeit) return o;
    return nullptr;
}
PlayListEntry* GetObjectAt(ProjektInfo* pi, int32_t trackIndex, int32_t position) {
    // pi_Mode serves as the upper bound for track indexes here.
    if (!pi || trackIndex < 0 || trackIndex >= pi->pi_Mode) return nullptr;
    return GetTrackObjectAt(pi, GetTrackByIndex(pi, trackIndex), position);
}

namespace {
// Filter 1 passes selected objects, 2 passes unselected ones, and any other value passes
// everything.
bool PassesFilter(const PlayListEntry* o, int filter) {
    if (filter == 1) return (o->ple_Flags & PLE_SELECTED) != 0;
    if (filter == 2) return (o->ple_Flags & PLE_SELECTED) == 0;
    return true;
}
}  // namespace

PlayListEntry* FindObjectEndingBefore(SampleInfo* track, int32_t position, int filter) {
    if (!track) return nullptr;
    // The end compared is ple_EndZeit2, not ple_EndZeit. Walking back through start order gives
    // the latest-starting object that ends by position, which need not be the one with the latest
    // end.
    for (PlayListEntry* o = TailOf<PlayListEntry>(&track->si_ObjectList); o; o = PrevOf(o))
        if (PassesFilter(o, filter) && o->ple_EndZeit2 <= position) return o;
    return nullptr;
}
PlayListEntry* FindObjectStartingAfter(SampleInfo* track, int32_t position, int filter) {
    if (!track) return nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (PassesFilter(o, filter) && o->ple_StartZeit >= position) return o;
    return nullptr;
}
// The object pointer is only compared with list members, never read, so this also tells whether
// the object is still linked. trackIndex is written on a hit only.
PlayListEntry* FindObjectTrack(ProjektInfo* pi, PlayListEntry* object, int32_t* trackIndex) {
    if (!pi || !object) return nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o == object) {
                if (trackIndex) *trackIndex = i;
                return o;
            }
    return nullptr;
}

int InsertObjectSorted(PlayListEntry* object, SampleInfo* track) {
    // The place is looked for and taken under one hold of the list lock.
    ListAccess la(1);
    if (la.Failed()) return 0;
    // Stays null when the list is empty or its first object already starts later; the object then
    // becomes the new head.
    PlayListEntry* after = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        // Only a strictly later start stops the walk, so an equal start goes behind those present:
        // with 10, 20, 20 in the list, a new 20 lands last.
        if (o->ple_StartZeit > object->ple_StartZeit) break;
        after = o;
    }
    if (!after) return AddHead(&track->si_ObjectList, &object->node, &track->si_Objects) ? 1 : 0;
    return InsertNode(&track->si_ObjectList, &object->node, &after->node, &track->si_Objects) ? 1 : 0;
}

int InsertCursorSorted(ProjektInfo* pi, MarkerListEntry* marker, int list) {
    if (!pi || list < 0 || list > 1) return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    EngineList* l = &pi->pi_MarkerLists[list];
    // The walk runs back past markers with an equal start too, so ties fall the other way than for
    // objects: with 10, 20, 20 in the list, a new 20 lands directly behind 10.
    MarkerListEntry* m = TailOf<MarkerListEntry>(l);
    while (m && m->mle_Start >= marker->mle_Start) m = PrevOf(m);
    if (!m) return AddHead(l, &marker->node, &pi->pi_MarkerCounts[list]) ? 1 : 0;
    return InsertNode(l, &marker->node, &m->node, &pi->pi_MarkerCounts[list]) ? 1 : 0;
}

bool ResortCursor(ProjektInfo* pi, MarkerListEntry* marker, int list) {
    if (!pi || list < 0 || list > 1) return false;
    ListAccess la(1);
    if (la.Failed()) return false;
    // The marker must be unlinked before it is linked anew. InsertCursorSorted takes the list lock
    // again inside this hold, so the lock has to allow nesting.
    if (!RemoveNode(&marker->node, &pi->pi_MarkerCounts[list])) return false;
    return InsertCursorSorted(pi, marker, list) != 0;
}

int IsObjectInCommand(ProjektInfo*, PlayListEntry* o, int32_t command) {
    // Either flag lets an object through; the cases below then narrow the choice by its place
    // flags.
    if (!(o->ple_Flags & (PLE_SELECTED | PLE_MARKED))) return 0;
    switch (command) {
        case 0: case 64: case 33: case 33144: case 33912: case 33913: return 1;
        case 33390: case 33391: return (o->ple_Flags3 & PLE3_FIRST) ? 1 : 0;
        case 33411: case 33412: return ((o->ple_Flags3 & PLE3_FOLLOWING) || (o->ple_Flags & PLE_MARKED)) ? 1 : 0;
        case 40: return (o->ple_Flags3 & PLE3_FOLLOWING) ? 0 : 1;
        default: return 0;
    }
}

int IsSelectedObjectInCommand(ProjektInfo*, PlayListEntry* o, int32_t command) {
    if (!(o->ple_Flags & PLE_SELECTED)) return 0;
    // A move-locked object drops out of the command unless Alt is down. Unlike RefuseLockedMove,
    // this does not count a refusal.
    if (IsMoveLocked(o) && !IsAltKeyDown()) return 0;
    switch (command) {
        case 33427: case 33428: return (o->ple_Flags3 & PLE3_FIRST) ? 1 : 0;
        case 33429: case 33430: return (o->ple_Flags3 & PLE3_FOLLOWING) ? 1 : 0;
        case 11: case 33914: case 33915: return 1;
        default: return 0;
    }
}

int IsMoveLocked(PlayListEntry* o) {
    // Needs both the object's own lock bit and LOCK_MOVING in the settings; a locked object still
    // moves when the lock definition leaves moving out.
    return (o->ple_Flags & PLE_LOCKED) && (GetEditSettings().LockFlags & LOCK_MOVING) ? 1 : 0;
}

// A result of 1 tells the caller to leave the object where it is. Alt overrides the lock and
// leaves the counter alone.
int RefuseLockedMove(PlayListEntry* o) {
    if (IsMoveLocked(o) && !IsAltKeyDown()) {
        ++RefusedMoves();
        return 1;
    }
    return 0;
}

namespace {
void SetRange(ProjektInfo* pi, RangeInfo* range, int flags) {
    ObjectEditHooks& h = GetObjectEditHooks();
    // The hook gets both the project's range and the new one; without a hook the new range is
    // simply assigned.
    if (h.setMarkedRange) {
        h.setMarkedRange(pi, &pi->pi_RangeInfo, range, flags);
    } else {
        pi->pi_RangeInfo = *range;
    }
}
}  // namespace

int SetRangeFromEntry(ProjektInfo* pi, void* entry) {
    if (!pi || !entry) return 0;
    if (pi->pi_Kind == 1 && (pi->pi_Flags & PF_ONEWAVEVIEW)) {
        // For a wave project in one-wave view, the range and everything after it apply to the
        // virtual project that uses the wave.
        pi = FindVirtualProjektUsingWave(pi);
        if (!pi) return 0;
    }
    // Starts from the present range so that fields not set below keep their values.
    RangeInfo r = pi->pi_RangeInfo;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // Reads the kind byte directly behind the list node, before the entry's type is known. Both
    // record types must therefore begin with the node and then the kind.
    auto* kind = reinterpret_cast<uint8_t*>(static_cast<EngineNode*>(entry) + 1);
    if (*kind == PLE_RANGE) {
        auto* m = static_cast<MarkerListEntry*>(entry);
        r.ri_Left = m->mle_Start;
        r.ri_Right = m->mle_End;
        if (first) {
            r.ri_Top = first->si_MaxValue;
            r.ri_Bottom = first->si_MinValue;
        }
    } else {
        auto* o = static_cast<PlayListEntry*>(entry);
        const double s = o->ple_Stretch;
        if (!ple_Looped(o)) {
            r.ri_Left = static_cast<int32_t>(o->ple_SourceStart * s);
            r.ri_Right = static_cast<int32_t>(o->ple_SourceEnd * s);
        } else {
            const int32_t ls = ple_LoopStart(o), le = ple_LoopEnd(o), len = le - ls;
            int32_t a = o->ple_SourceStart, e = o->ple_SourceEnd;
            // Folds the start back by whole loop lengths: with a loop from 100 to 300 and a start
            // of 750, 650 / 200 gives 3 passes and the start becomes 150. The len test also keeps
            // an empty loop from dividing by zero.
            if (len > 0 && a > ls) a -= ((a - ls) / len) * len;
            // A source end at least one full loop past the loop start is cut to the loop end: in
            // the same loop, 1000 becomes 300.
            if (e > ls && e - ls >= len) e = le;
            r.ri_Left = static_cast<int32_t>(std::min(a, e) * s);
            r.ri_Right = static_cast<int32_t>(std::max(a, e) * s);
        }
        r.ri_Top = o->ple_ValueMax;
        r.ri_Bottom = o->ple_ValueMin;
    }
    r.ri_StartChannel = r.ri_EndChannel = -1;
    SetRange(pi, &r, 0);
    if (GetObjectEditHooks().relocatePlay) GetObjectEditHooks().relocatePlay(pi, 0);
    if (GI && GI->gi_CurrentProject != pi) GI->gi_CurrentProject = pi;
    return NotifyRangeListChanged(pi, nullptr, 0);
}

void SetRangeToObjectExtent(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || !o) return;
    RangeInfo r = pi->pi_RangeInfo;
    // Takes timeline positions, not the stretched source positions that SetRangeFromEntry uses,
    // and neither switches the current project nor notifies.
    r.ri_Left = o->ple_StartZeit;
    r.ri_Right = o->ple_EndZeit2;
    r.ri_Top = o->ple_ValueMax;
    r.ri_Bottom = o->ple_ValueMin;
    SetRange(pi, &r, 0);
}

int32_t MarkTracksWithSelection(ProjektInfo* pi) {
    int32_t n = 0;
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Counts every track, not just those that get a redraw request.
        ++n;
        if (FindFirstSelectedInTrack(pi, t)) SetTrackRedraw(t, true, false);
    }
    return n;
}

void ClearTrackRedrawFlags(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackExtInfo* e = GetTrackExtInfo(t, 0)) e->te_RedrawObjects = e->te_RedrawTrack = 0;
}

void RedrawPendingTracks(ProjektInfo* pi, int keepCaption) {
    if (!pi) return;
    ObjectEditHooks& h = GetObjectEditHooks();
    // Draws at most three displays, each from its first visible track up to but not including its
    // end index. The flags stay set, so a track visible in two displays is drawn in both.
    for (int32_t s = 0; s < pi->pi_Displays && s < 3; ++s)
        for (int32_t i = pi->pi_VisibleStartChannels[s]; i < pi->pi_VisibleEndChannels[s]; ++i) {
            SampleInfo* t = GetTrackByIndex(pi, i);
            if (t && (TrackRedrawObjects(t) || TrackRedrawWhole(t)) && h.drawTrackSection) h.drawTrackSection(pi, t, s);
        }
    if (!keepCaption && h.updateProjectCaption) h.updateProjectCaption(pi);
}

void RefreshObjectAfterEdit(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || pi->pi_Kind != 2 || !o) return;
    int32_t index = -1;
    if (FindObjectTrack(pi, o, &index)) SetTrackRedraw(GetTrackByIndex(pi, index), false, true);
    // Must come before the handle rectangles and the redraw, so that both work with the edited
    // end. It happens even if the object was found in no track.
    o->ple_EndZeit2 = o->ple_EndZeit;
    if (GetObjectEditHooks().updateAllHandleRects) GetObjectEditHooks().updateAllHandleRects(pi);
    RedrawPendingTracks(pi, 0);
}
