// Object edit state, drag snapshots and object parking.
#include "edit/steps/ObjectDrag.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"

namespace {
// Parked objects are in no track list and are reachable only through here, so each ParkObject has
// to be followed by ReinsertMovedObjects.
std::unordered_map<SampleInfo*, std::vector<PlayListEntry*>>& ParkLists() {
    static std::unordered_map<SampleInfo*, std::vector<PlayListEntry*>> m;
    return m;
}
}  // namespace

ObjectDragState& GetObjectDragState() {
    static ObjectDragState s;
    return s;
}

void ResetDragKinds() { GetObjectDragState().ds_Kinds = 0; }

// Records the values the drag later compares with: ApplyEdgeDrag scales volumes from them, and
// RestoreTrackCurves looks up the old track by the saved index.
void SnapshotObjectsForDrag(ProjektInfo* pi) {
    if (!pi) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        // Runs before the loop below, which saves ple_EndZeit2. Without the hook the plain end and
        // fade values stand in.
        if (GetObjectEditHooks().updateTrackAutoCrossfades) {
            GetObjectEditHooks().updateTrackAutoCrossfades(pi, t);
        } else {
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                o->ple_EndZeit2 = o->ple_EndZeit;
                o->ple_FadeIn2 = o->ple_FadeIn;
                o->ple_FadeOut2 = o->ple_FadeOut;
            }
        }
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            ObjectExtInfo* e = GetObjectExtInfo(o, 1);
            if (!e) continue;
            e->oe_Words[kOeSavedStart] = o->ple_StartZeit;
            e->oe_Words[kOeSavedEffEnd] = o->ple_EndZeit2;
            e->oe_Words[kOeSavedTrack] = index;
            e->oe_Words[kOeSavedVolume] = ple_Volume(o);
        }
    }
}

namespace {
// Three things must coincide: the object is locked, the length lock is switched on and Alt is not
// held.
bool LengthLocked(PlayListEntry* o) {
    return (o->ple_Flags & PLE_LOCKED) && (GetEditSettings().LockFlags & LOCK_LENGTH) && !IsAltKeyDown();
}
}  // namespace

// Modes 0 and 64 compare the edge with the grabbed object's, mode 2 takes any selected, unlocked
// object, and other modes go by the PLE3_FOLLOWING flag.
int TakesPartInStartTrim(PlayListEntry* o, PlayListEntry* g, int mode) {
    if (!(o->ple_Flags & PLE_SELECTED) || LengthLocked(o)) return 0;
    if (mode == 0 || mode == 64)
        return !g || (o->ple_StartZeit == g->ple_StartZeit && o->ple_FadeIn == g->ple_FadeIn) ? 1 : 0;
    if (mode == 2) return 1;
    return (o->ple_Flags3 & PLE3_FOLLOWING) ? 1 : 0;
}

// Works like the start version, with mode 3 as the one that takes any selected, unlocked object.
// Stretch bit 0x4 lifts the edge comparison in modes 0 and 64.
int TakesPartInEndTrim(PlayListEntry* o, PlayListEntry* g, int mode, int stretchOptions) {
    if (!(o->ple_Flags & PLE_SELECTED) || LengthLocked(o)) return 0;
    if (mode == 0 || mode == 64)
        return !g || (o->ple_EndZeit == g->ple_EndZeit && o->ple_FadeOut == g->ple_FadeOut) || (stretchOptions & 0x4)
                   ? 1
                   : 0;
    if (mode == 3) return 1;
    return (o->ple_Flags3 & PLE3_FIRST) ? 1 : 0;
}

void ClearParkList(SampleInfo* track) { ParkLists()[track].clear(); }

// Unlinks o, so the caller must have fetched the next entry already. ApplyEdgeDrag holds the list
// lock around this.
void ParkObject(SampleInfo* track, PlayListEntry* o) {
    RemoveNode(&o->node, &track->si_Objects);
    ParkLists()[track].push_back(o);
}

void UpdateSelectedTrackRange(ProjektInfo* pi) {
    ObjectDragState& d = GetObjectDragState();
    // With nothing selected or marked both stay -1, and InRange then rejects each track.
    d.ds_FirstTrack = d.ds_LastTrack = -1;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Flags & (PLE_SELECTED | PLE_MARKED)) {
                if (d.ds_FirstTrack < 0) d.ds_FirstTrack = i;
                d.ds_LastTrack = i;
                break;
            }
}

namespace {
bool InRange(int32_t i, int selectedOnly) {
    const ObjectDragState& d = GetObjectDragState();
    return !selectedOnly || (i >= d.ds_FirstTrack && i <= d.ds_LastTrack);
}
}  // namespace

// Sorted insertion restores the start order after the edit. The range limits just the redraw, and
// each entry is erased once it has been dealt with.
void ReinsertMovedObjects(ProjektInfo* pi, int selectedOnly) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        auto it = ParkLists().find(t);
        // Parked objects always go back, so that none is lost outside the range.
        if (it == ParkLists().end()) continue;
        if (selectedOnly && InRange(i, 1)) SetTrackRedraw(t, true, true);
        if (it->second.empty()) {
            ParkLists().erase(it);
            continue;
        }
        for (PlayListEntry* o : it->second) InsertObjectSorted(o, t);
        ParkLists().erase(it);
    }
}

// Does nothing without the hook. With selectedOnly set it depends on the range from
// UpdateSelectedTrackRange.
void ApplyOverlapCrossfades(ProjektInfo* pi, int selectedOnly) {
    if (!GetObjectEditHooks().applyObjectCrossfade) return;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (!InRange(i, selectedOnly)) continue;
        for (PlayListEntry* q = HeadOf<PlayListEntry>(&t->si_ObjectList); q; q = NextOf(q)) {
            PlayListEntry* p = PrevOf(q);
            if (!p) continue;
            // Both sides of the pair have to agree: bit 0x800 on the earlier object and 0x400 on
            // this one, besides the flag that MarkNewCrossfades sets.
            if ((q->ple_Flags & PLE_SELECTED) && (q->ple_Flags & PLE_AUTOXFADE) && !(q->ple_Flags & 0x80000000u) &&
                (p->ple_Flags3 & 0x800) && (q->ple_Flags3 & 0x400))
                GetObjectEditHooks().applyObjectCrossfade(q, 0);
        }
    }
}
