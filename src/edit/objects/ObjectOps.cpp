// The numbered object operations over one track and over all tracks, duplicating
// an object in place, keeping the list order after a move, and the holding lists.
#include "edit/objects/ObjectOps.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"

namespace {

// Applies numbered edits to the objects of one track or of every track in a virtual project.
// DoObjectOperation hands each track to DoTrackObjectOperation, which copies the object pointers,
// applies one op code to each, puts marked objects it moved back in order and then refreshes the
// crossfades. The chain and mark ops call back into DoObjectOperation for other groups, so a track
// can be entered again while an outer call is still walking it. Objects taken out by
// OBJOP_HOLD_GROUP wait in a list of their track until RestoreHeldObjects links them back.
constexpr uint32_t kDisableDeleting = 0x20;  // lock definition: locked objects are not deleted

bool Selected(const PlayListEntry* o) { return (o->ple_Flags & PLE_SELECTED) != 0; }
bool Marked(const PlayListEntry* o) { return (o->ple_Flags & PLE_MARKED) != 0; }
// Both spans are half-open: an object from 100 to 200 does not overlap a window that starts at
// 200.
bool Overlaps(const PlayListEntry* o, int32_t a, int32_t b) { return o->ple_StartZeit < b && a < o->ple_EndZeit; }
bool IsMidiSource(const PlayListEntry* o) { return o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI); }

// A selected object that op 1 leaves in place.
bool KeptByLock(const PlayListEntry* o) {
    // Needs the object's lock bit as well as the program setting; either one alone does not keep
    // the object.
    return (o->ple_Flags & PLE_LOCKED) && (GetEngineSettings().Flags4 & kDisableDeleting);
}

void UpdateAutoCrossfades(ProjektInfo* pi, SampleInfo* track) {
    if (GetObjectEditHooks().updateTrackAutoCrossfades) {
        GetObjectEditHooks().updateTrackAutoCrossfades(pi, track);
        return;
    }
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        // Without the hook, the effective end and fades fall back to the object's plain values,
        // which drops earlier crossfade results.
        o->ple_EndZeit2 = o->ple_EndZeit;
        o->ple_FadeIn2 = o->ple_FadeIn;
        o->ple_FadeOut2 = o->ple_FadeOut;
    }
}

bool InList(SampleInfo* track, PlayListEntry* x) {
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o == x) return true;
    return false;
}

}  // namespace

ObjectOpsHooks& GetObjectOpsHooks() {
    static ObjectOpsHooks h;
    return h;
}

EngineList* TrackHoldingList(SampleInfo* track, int32_t** counter) {
    TrackExtInfo* te = GetTrackExtInfo(track, 1);
    if (!te) return nullptr;
    // The counter belongs to this list and must go along with it into each link or unlink call, or
    // the count drifts from the contents.
    if (counter) *counter = &te->te_HoldCount;
    return &te->te_HoldList;
}

int RestoreHeldObjects(SampleInfo* track) {
    int32_t* count = nullptr;
    EngineList* hold = TrackHoldingList(track, &count);
    if (!hold) return 0;
    // Taken before the first object leaves the holding list, so a refused lock leaves everything
    // where it is.
    ListAccess la(1);
    if (la.Failed()) return 0;
    int n = 0;
    // Takes from the head while OBJOP_HOLD_GROUP adds at the tail. As InsertObjectSorted puts
    // equal starts behind those present, held objects with the same start keep their order.
    while (EngineNode* node = RemHead(hold, count)) {
        InsertObjectSorted(FromNode<PlayListEntry>(node), track);
        ++n;
    }
    return n;
}

int ResortObject(SampleInfo* track, PlayListEntry* o) {
    if (!track || !o || o->ple_Kind != PLE_OBJECT) return 0;
    PlayListEntry* prev = PrevOf(o);
    PlayListEntry* next = NextOf(o);
    // A neighbour can be an undo proxy standing in the list for an object; the start to compare is
    // that of the entry it points to.
    if (prev && prev->ple_Kind == PLE_UNDOPROXY) prev = reinterpret_cast<UndoPlayListEntry*>(prev)->upl_Entry;
    if (next && next->ple_Kind == PLE_UNDOPROXY) next = reinterpret_cast<UndoPlayListEntry*>(next)->upl_Entry;
    // Equal starts count as being in order, so an object level with its neighbour is not relinked.
    if ((!prev || o->ple_StartZeit >= prev->ple_StartZeit) && (!next || next->ple_StartZeit >= o->ple_StartZeit))
        return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    // Has to come before the insert, which links the object anew and counts it in si_Objects
    // again.
    RemoveNode(&o->node, &track->si_Objects);
    InsertObjectSorted(o, track);
    return 1;
}

int DuplicateObjectShifted(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int32_t d) {
    if (!track || !o) return 0;
    // The list lock is had before the first change: without it nothing is touched.
    ListAccess la(1);
    if (la.Failed()) return 0;
    PlayListEntry* n = CreatePlayListEntry("BLOCK", __LINE__, PLE_OBJECT);
    if (!n) return 0;
    CopyObjectAttributes(pi, n, o, 0x200005, nullptr);
    n->ple_Group = o->ple_Group;
    n->ple_Half2 = o->ple_Half2;
    // Cleared after the attribute copy, which therefore still reads the source with its selection
    // bit set.
    o->ple_Flags &= ~PLE_SELECTED;
    // The extra curve block goes over to the copy (the attribute copy gave it none).
    if (o->ple_ExtInfo && o->ple_ExtInfo->oe_Curves)
        if (ObjectExtInfo* e = GetObjectExtInfo(n, 1)) {
            // The block is handed over, not duplicated: the source pointer is nulled so that only
            // one object refers to it.
            e->oe_Curves = o->ple_ExtInfo->oe_Curves;
            o->ple_ExtInfo->oe_Curves = nullptr;
        }
    n->ple_Flags &= ~PLE_LOCKED;
    n->ple_Flags |= PLE_FRESH;
    n->ple_StartZeit += d;
    n->ple_EndZeit += d;
    n->ple_EndZeit2 += d;
    // With no shift, the copy goes directly behind its original; InsertObjectSorted would put it
    // behind all others with the same start.
    if (d != 0)
        InsertObjectSorted(n, track);
    else
        InsertNode(&track->si_ObjectList, &n->node, &o->node, &track->si_Objects);
    if (n->ple_Sample && FindProjektOfSample(n->ple_Sample)) LockSample(n->ple_Sample);
    return 1;
}

int DoTrackObjectOperation(ProjektInfo* pi, SampleInfo* track, intptr_t a, int32_t b, int op) {
    if (!pi || !track) return 0;
    // Positions, groups and colours fit 32 bits, but OBJOP_NAME carries a pointer and so must use
    // the full-width a.
    const int32_t a32 = static_cast<int32_t>(a);
    ObjectOpsHooks& h = GetObjectOpsHooks();
    int result = 0;
    // The objects as the walk starts: what an operation inserts (split parts,
    // duplicates) or moves further back in the list is not visited again.
    std::vector<PlayListEntry*> walk;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) walk.push_back(o);

    // These carry over from one object to the next in list order and start afresh for each track.
    bool inChain = false, inRun = false, runStarted = false, metSelected = false;
    int32_t splitGroup = 0;
    std::vector<PlayListEntry*> moved;
    for (PlayListEntry* o : walk) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        // The flags as they are when the object's turn comes. Changes made by its own case do not
        // show in f, while marks set by nested calls for earlier objects do.
        const uint32_t f = o->ple_Flags;
        const int32_t g = o->ple_Group;
        switch (op) {
            case OBJOP_DELETE_SELECTED:
                if ((f & PLE_SELECTED) && !KeptByLock(o)) DeleteObject(pi, track, o);
                break;
            case OBJOP_SELECT_WINDOW:
                if (Overlaps(o, a32, b)) o->ple_Flags |= PLE_SELECTED;
                break;
            case OBJOP_DESELECT_WINDOW:
                if (Overlaps(o, a32, b)) {
                    if (f & PLE_SELECTED) result = 1;
                    o->ple_Flags &= ~PLE_SELECTED;
                }
                break;
            case OBJOP_TOGGLE_SELECTION: o->ple_Flags ^= PLE_SELECTED; break;
            case OBJOP_LOCK:
                if (f & PLE_SELECTED) o->ple_Flags |= PLE_LOCKED;
                break;
            case OBJOP_UNLOCK:
                if (f & PLE_SELECTED) o->ple_Flags &= ~PLE_LOCKED;
                break;
            case OBJOP_SPLIT:
            case OBJOP_SPLIT_LINEAR:
                // Strict on both sides, so a cut exactly on an edge makes no split: an object from
                // 100 to 200 is split at 101 to 199 only.
                if ((f & PLE_SELECTED) && o->ple_StartZeit < a32 && a32 < o->ple_EndZeit) {
                    PlayListEntry* r = SplitObject(pi, track, o, a32, b, op == OBJOP_SPLIT_LINEAR ? SPLIT_LINEAR_FADE : 0);
                    // Remembers the group so that its later objects in this walk that do not
                    // contain the cut are flagged PLE_FRESH below.
                    if (r && r != o && g) splitGroup = g;
                    NotifyObjectChanged(pi, o, 13);
                    if (r && r != o && h.addSpectrumCacheRefs) h.addSpectrumCacheRefs(pi, r);
                } else if (splitGroup && g == splitGroup &&
                           !(o->ple_StartZeit < a32 && a32 < o->ple_EndZeit)) {
                    o->ple_Flags |= PLE_FRESH;
                }
                break;
            case OBJOP_SET_HOTSPOT:
                // The hotspot is relative to the object's start: a position of 500 in an object
                // starting at 400 gives 100.
                if (f & PLE_SELECTED) SetObjectHotspot(o, a32 - o->ple_StartZeit);
                break;
            case OBJOP_DELETE_UNSELECTED:
                if (!(f & PLE_SELECTED)) DeleteObject(pi, track, o);
                break;
            case OBJOP_DUPLICATE:
                if ((f & PLE_SELECTED) && DuplicateObjectShifted(pi, track, o, b - a32) && h.addSpectrumCacheRefs)
                    h.addSpectrumCacheRefs(pi, o);
                break;
            case OBJOP_GROUP:
                if (f & PLE_SELECTED) {
                    // Saved before the overwrite: an object of group 5 grouped as 9 holds 9 with 5
                    // saved, and OBJOP_UNGROUP brings back 5. Only one earlier number is kept, so
                    // a second grouping replaces it.
                    ple_SavedGroup(o) = o->ple_Group;
                    o->ple_Group = static_cast<uint16_t>(a32);
                }
                break;
            case OBJOP_UNGROUP:
                if (f & PLE_SELECTED) {
                    o->ple_Group = ple_SavedGroup(o);
                    ple_SavedGroup(o) = 0;
                    o->ple_Flags &= ~(PLE_SELECTED | PLE_SELECTED2);
                }
                break;
            case OBJOP_SELECT_GROUP:
                if (g == a32) o->ple_Flags |= PLE_SELECTED;
                break;
            case OBJOP_BACK_COLOUR:
                if (f & PLE_SELECTED) o->ple_Colour = static_cast<COLORREF>(a);
                break;
            case OBJOP_NAME:
                if ((f & PLE_SELECTED) && a) SetObjectName(o, reinterpret_cast<const char*>(a));
                break;
            case OBJOP_FORE_COLOUR:
                if (f & PLE_SELECTED) o->ple_ColourWord = static_cast<COLORREF>(a);
                break;
            case OBJOP_MARK_GROUP_UNSELECTED:
            case OBJOP_CHAIN_SELECTED:
            case OBJOP_MARK_GROUP:
            case OBJOP_CHAIN_MARKED: {
                const bool fromSelected = op == OBJOP_MARK_GROUP_UNSELECTED || op == OBJOP_CHAIN_SELECTED;
                // The variants that start from the selection leave selected members of the group
                // unmarked.
                if (g == a32 && !(fromSelected && (f & PLE_SELECTED))) o->ple_Flags |= PLE_MARKED;
                if (op != OBJOP_CHAIN_SELECTED && op != OBJOP_CHAIN_MARKED) break;
                // Reads the live flags instead of f, because the line above may just have marked
                // this object and it must then start a chain.
                const bool starts = fromSelected ? (Selected(o) || Marked(o)) : Marked(o);
                if (starts) {
                    inChain = true;
                } else if (inChain) {
                    // Once a chain has started it runs to the end of the track. Ungrouped
                    // followers and those of the same group are marked directly; a follower from
                    // another group brings in its whole group on all tracks.
                    if (g == 0 || g == a32) {
                        o->ple_Flags |= PLE_MARKED;
                    } else if (b > 2) {
                        // Ends the recursion: a call that starts with b = 0 nests with 1, 2 and 3,
                        // and at 3 a foreign group is only marked, without following its own
                        // chain.
                        DoObjectOperation(pi, g, 0, fromSelected ? OBJOP_MARK_GROUP_UNSELECTED : OBJOP_MARK_GROUP);
                    } else {
                        DoObjectOperation(pi, g, b + 1, op);
                    }
                }
                break;
            }
            case OBJOP_DELETE_GAP:
                if ((f & PLE_SELECTED) && !KeptByLock(o)) {
                    const bool first = !runStarted;
                    // Only the first run counts. runStarted stays true after it, so selected
                    // objects behind a gap are deleted without touching the result.
                    if (first) runStarted = inRun = true;
                    if (first || inRun) {
                        // The successor has to be fetched before DeleteObject unlinks this object.
                        PlayListEntry* next = NextOf(o);
                        const int32_t end = next ? std::min(next->ple_StartZeit, o->ple_EndZeit2) : o->ple_EndZeit2;
                        // Each object of the run overwrites the value, so its last one decides.
                        // Starting at 100 and ending at 200 with the next object at 150, the end
                        // is 150 and the result 51.
                        result = end - o->ple_StartZeit + 1;
                    }
                    DeleteObject(pi, track, o);
                } else {
                    inRun = false;
                }
                break;
            case OBJOP_HOLD_GROUP:
                if (g == a32 && (f & PLE_MARKED)) {
                    int32_t* count = nullptr;
                    if (EngineList* hold = TrackHoldingList(track, &count)) {
                        ListAccess la(1);
                        if (la.Failed()) return 0;
                        // The shift is applied before holding, so RestoreHeldObjects later sorts
                        // the object in by its new start.
                        MoveObjectBy(o, b);
                        RemoveNode(&o->node, &track->si_Objects);
                        AddTail(hold, &o->node, count);
                    }
                }
                break;
            case OBJOP_MARK_FROM:
                // Skipping marked objects spares a second chain for a group that an earlier object
                // in this walk already brought in.
                if (o->ple_StartZeit >= a32 && !(f & PLE_MARKED)) {
                    o->ple_Flags |= PLE_MARKED;
                    if (g) RunObjectOperation(pi, g, OBJOP_CHAIN_MARKED);
                }
                break;
            case OBJOP_CLEAR_MARKS: o->ple_Flags &= ~PLE_MARKED; break;
            case OBJOP_MOVE_FROM:
                // With a positive b no reordering is needed, since everything at or behind a
                // shifts by the same amount.
                if (o->ple_StartZeit >= a32) MoveObjectBy(o, b);
                break;
            case OBJOP_MOVE_MARKED_FROM:
                if (o->ple_StartZeit >= a32 && (f & PLE_MARKED)) MoveObjectBy(o, b);
                break;
            case OBJOP_MOVE_MARKED:
                if (f & PLE_MARKED) {
                    MoveObjectBy(o, b);
                    // Sorting waits until the walk is over; relinking now would compare with
                    // neighbours that have not moved yet.
                    moved.push_back(o);
                }
                break;
            case OBJOP_MARK_AFTER_SELECTED:
                if (f & PLE_SELECTED) {
                    metSelected = true;
                } else if (metSelected && !(f & PLE_MARKED)) {
                    // Marking begins behind the first selected object of this track; selected
                    // objects themselves are not marked here.
                    o->ple_Flags |= PLE_MARKED;
                    if (g) RunObjectOperation(pi, g, OBJOP_CHAIN_MARKED);
                }
                break;
            case OBJOP_STORE_MUSICAL:
                if ((f & PLE_SELECTED) && IsMidiSource(o) && h.storeMusicalPositions) h.storeMusicalPositions(pi, o, 0, 0);
                break;
            case OBJOP_APPLY_MUSICAL:
                if ((f & PLE_SELECTED) && IsMidiSource(o) && h.applyMusicalPositions)
                    h.applyMusicalPositions(pi, track, o, 0x2000);
                break;
            case OBJOP_DESELECT_GROUP:
                if (g == a32) o->ple_Flags &= ~PLE_SELECTED;
                break;
            default: break;
        }
    }
    // Moved objects go back to their places once all of them have moved, so that
    // none is met (and moved) twice.
    for (PlayListEntry* o : moved)
        if (InList(track, o)) ResortObject(track, o);
    // Comes after the resorting so that the crossfades are worked out on the final list order.
    UpdateAutoCrossfades(pi, track);
    return result;
}

int DoObjectOperation(ProjektInfo* pi, intptr_t a, int32_t b, int op) {
    if (!pi || pi->pi_Kind != 2) return 0;
    int result = 0, smallest = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        result = DoTrackObjectOperation(pi, t, a, b, op);
        // Tracks without a gap do not count: results of 0, 51 and 30 give 30.
        if (op == OBJOP_DELETE_GAP && result > 0 && (smallest == 0 || result < smallest)) smallest = result;
    }
    return op == OBJOP_DELETE_GAP ? smallest : result;
}

int RunObjectOperation(ProjektInfo* pi, intptr_t a, int op) {
    if (!pi) return 0;
    // The 0 is also the starting depth for the chain ops.
    return DoObjectOperation(pi, a, 0, op);
}

void RestoreSavedObjectGroups(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    DoObjectOperation(pi, 0, 0, OBJOP_UNGROUP);
    // Sent for any virtual project, even when no object was selected.
    NotifyProjectEvent(pi, 14);
}
