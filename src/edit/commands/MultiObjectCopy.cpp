// Several copies of the selection, moving the selection to one start, arranging
// selected objects at a fixed distance, and the lock definition bits.
#include "edit/objects/ObjectEditHooks.h"
#include "edit/commands/MultiObjectCopy.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"

namespace {
constexpr int32_t kUndoCopyMultiple = 507;

bool IsObject(const PlayListEntry* o) { return o && o->ple_Kind == PLE_OBJECT; }

// Copies the track's objects into a vector first, so callers can unlink, insert or move objects
// while they loop without losing their place in the list.
std::vector<PlayListEntry*> TrackObjects(SampleInfo* track) {
    std::vector<PlayListEntry*> out;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (IsObject(o)) out.push_back(o);
    return out;
}

// Takes a moved object off the track's list and parks it on the track's holding list, both under
// the list lock. RestoreHeldObjects must run for the track afterwards. With no holding list, or
// when the lock fails, the object stays where it was.
void Hold(SampleInfo* track, PlayListEntry* o) {
    int32_t* count = nullptr;
    EngineList* hold = TrackHoldingList(track, &count);
    if (!hold) return;
    ListAccess la(1);
    if (la.Failed()) return;
    RemoveNode(&o->node, &track->si_Objects);
    AddTail(hold, &o->node, count);
}
}  // namespace

// With nothing selected, start comes back as the project length and end as 0, so start can lie
// behind end; a null project gives 0 for both. Either output pointer may be null.
void GetSelectedSpan(ProjektInfo* pi, int32_t* start, int32_t* end) {
    int32_t s = pi ? pi->pi_Length : 0, e = 0;
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (IsObject(o) && (o->ple_Flags & PLE_SELECTED)) {
                    s = std::min(s, o->ple_StartZeit);
                    e = std::max(e, o->ple_EndZeit);
                }
    if (start) *start = s;
    if (end) *end = e;
}

// Corrects a distance only when it misses a multiple of the beat unit by at most one sample, which
// evens out rounding. At 44100 Hz, tempo 120 and numerator 4 the unit is 5512.5: 11024 becomes
// 11025, while 11000 is 25 samples off and is returned as given.
int32_t SnapLengthToBeat(ProjektInfo* pi, PlayListEntry*, int32_t delta) {
    if (!pi || pi->pi_SampleRate <= 0) return delta;
    const int32_t d = pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
    const double tempo = pi->pi_Tempo > 1.0 ? pi->pi_Tempo : 120.0;
    const double unit = pi->pi_SampleRate * 60.0 / tempo / d;
    if (unit <= 0) return delta;
    const double snapped = std::round(delta / unit) * unit;
    return std::fabs(snapped - delta) <= 1.0 ? static_cast<int32_t>(std::llround(snapped)) : delta;
}

// Copy i starts i snapped steps behind the original. A failed lock or allocation returns 0 at
// once, and the copies inserted before it stay in the track.
int DuplicateObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int32_t delta, int32_t count) {
    if (!pi || !track || !IsObject(o)) return 0;
    const int32_t step = SnapLengthToBeat(pi, o, delta);
    for (int32_t i = 1; i <= count; ++i) {
        // Each copy is made under the list lock; without it no further copy is made.
        ListAccess la(1);
        if (la.Failed()) return 0;
        PlayListEntry* n = CreatePlayListEntry("MULTICOPY", __LINE__, PLE_OBJECT);
        if (!n) return 0;
        CopyObjectAttributes(pi, n, o, 0x200004, nullptr);
        // The caller has already given the original its new group, so the copy joins the same one.
        // ple_Half2 is cleared because only originals keep an earlier group there.
        n->ple_Group = o->ple_Group;
        n->ple_Half2 = 0;
        n->ple_Flags &= ~PLE_SELECTED;
        const int64_t shift = static_cast<int64_t>(i) * step;
        n->ple_StartZeit = static_cast<int32_t>(o->ple_StartZeit + shift);
        n->ple_EndZeit = static_cast<int32_t>(o->ple_EndZeit + shift);
        n->ple_EndZeit2 = static_cast<int32_t>(o->ple_EndZeit2 + shift);
        // The copy refers to the same sample as the original, so it takes its own lock, but only
        // when a project is found for that sample.
        if (n->ple_Sample && FindProjektOfSample(n->ple_Sample)) LockSample(n->ple_Sample);
        SetObjectName(n, o->ple_Name ? o->ple_Name : "");
        InsertObjectSorted(n, track);
    }
    return 1;
}

// The originals always leave their old group: with group set they share a fresh id with their
// copies, otherwise the id is 0. That id also decides what is selected at the end, so without a
// group nothing stays selected.
int DuplicateSelectionMultiple(ProjektInfo* pi, int32_t delta, int32_t count, int group) {
    if (!pi || count < 1) return 0;
    int32_t start = 0, end = 0;
    GetSelectedSpan(pi, &start, &end);
    const int32_t id = group ? FindFreeGroupId() : 0;
    int ok = 1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && ok; t = NextOf(t)) {
        std::vector<PlayListEntry*> selected;
        for (PlayListEntry* o : TrackObjects(t))
            if (o->ple_Flags & PLE_SELECTED) selected.push_back(o);
        for (PlayListEntry* o : selected) {
            // The old group is saved before it is overwritten, and the new id must be set before
            // DuplicateObject runs, since the copies take it from the original.
            o->ple_Half2 = o->ple_Group;
            o->ple_Group = static_cast<uint16_t>(id);
            if (!DuplicateObject(pi, t, o, delta, count)) {
                ok = 0;
                break;
            }
        }
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o : TrackObjects(t)) {
            if (id && o->ple_Group == id)
                o->ple_Flags |= PLE_SELECTED;
            else
                o->ple_Flags &= ~(PLE_SELECTED | PLE_SELECTED2);
        }
    // The project grows behind the copies; growing at the end moves no marker or range.
    const int64_t wanted = static_cast<int64_t>(start) + static_cast<int64_t>(count + 2) * delta;
    if (wanted > pi->pi_Length) ResizeProject(pi, wanted);
    ++pi->pi_Changed;
    CountProjectChange(pi);
    CreateUndoProjekt(pi, kUndoCopyMultiple, 0, 0);
    return ok;
}

// Every selected object gets the same start, so distances between them are not kept. The project
// is only ever lengthened, and the result is the number of objects moved.
int32_t MoveSelectedObjectsTo(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int32_t moved = 0;
    int64_t largestEnd = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        for (PlayListEntry* o : TrackObjects(t)) {
            if (!(o->ple_Flags & PLE_SELECTED)) continue;
            MoveObjectBy(o, position - o->ple_StartZeit);
            largestEnd = std::max<int64_t>(largestEnd, o->ple_EndZeit);
            // The new start may no longer fit the list order, so the object waits on the holding
            // list until the whole track has been gone through.
            Hold(t, o);
            ++moved;
        }
        RestoreHeldObjects(t);
    }
    if (largestEnd > pi->pi_Length) ResizeProject(pi, largestEnd);
    return moved;
}

// Works in two passes: the first marks what has to move, the second closes or opens the gaps to
// distance d, where a negative d makes objects overlap. The result is the number of objects moved.
int32_t ArrangeSelectedObjects(ProjektInfo* pi, int32_t d) {
    if (!pi) return 0;
    DoObjectOperation(pi, 0, 0, OBJOP_CLEAR_MARKS);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Starting at -1 keeps a track's first object from being marked on its own account, so it
        // serves as the anchor. Unselected objects also count as predecessors.
        int32_t previousEnd = -1;
        for (PlayListEntry* o : TrackObjects(t)) {
            if ((o->ple_Flags & PLE_SELECTED) && previousEnd > 0 && !(o->ple_Flags & PLE_MARKED)) {
                o->ple_Flags |= PLE_MARKED;
                if (o->ple_Group) DoObjectOperation(pi, o->ple_Group, 0, OBJOP_MARK_GROUP);
            }
            previousEnd = o->ple_EndZeit;
        }
    }
    // Remembers what has already been shifted. The vector of the current track still lists objects
    // that a group move has taken off the list, and they must not be shifted twice.
    std::set<PlayListEntry*> held;
    int32_t moved = 0;
    const bool autoCrossfade = pi->pi_CrossfadeOption != 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const std::vector<PlayListEntry*> objs = TrackObjects(t);
        int64_t e = -1;
        for (size_t i = 0; i < objs.size(); ++i) {
            PlayListEntry* o = objs[i];
            if (!held.count(o) && (o->ple_Flags & PLE_MARKED) && e > 0) {
                // With e at 10000, d at 500 and an object starting at 12000, v is -1500 and the
                // object lands at 10500.
                int64_t v = e + d - o->ple_StartZeit;
                // An overlap reaching before the project start is cut off at 0: e 300 and d -500
                // would give -200, so the object is moved to 0 instead.
                if (e + d < 0) v = -static_cast<int64_t>(o->ple_StartZeit);
                if (autoCrossfade && d < 0) o->ple_Flags |= PLE_AUTOXFADE;
                const uint16_t g = o->ple_Group;
                if (g) {
                    // Marked members of the group on all tracks get the same offset, which keeps
                    // their positions relative to each other.
                    for (SampleInfo* u = HeadOf<SampleInfo>(&pi->pi_TrackList); u; u = NextOf(u))
                        for (PlayListEntry* m : TrackObjects(u))
                            if (m->ple_Group == g && (m->ple_Flags & PLE_MARKED) && !held.count(m)) {
                                MoveObjectBy(m, static_cast<int32_t>(v));
                                Hold(u, m);
                                held.insert(m);
                                ++moved;
                            }
                } else {
                    MoveObjectBy(o, static_cast<int32_t>(v));
                    Hold(t, o);
                    held.insert(o);
                    ++moved;
                }
            }
            // Inside a run of objects from one group e is left alone, so the next gap is measured
            // from the end of the run's last object. That end is read after the move, so shifts
            // carry on along the track.
            const bool nextSameGroup =
                i + 1 < objs.size() && o->ple_Group != 0 && objs[i + 1]->ple_Group == o->ple_Group;
            if (!nextSameGroup) e = o->ple_EndZeit;
        }
    }
    // Held objects go back only now, because a group move may have parked objects on any track,
    // not just the current one.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) RestoreHeldObjects(t);
    return moved;
}

// A row's position is the box index in both converters, so reordering rows would tie boxes to
// other bits. The last two rows are inverted: their box is ticked while the bit is clear.
const LockBoxBit kLockBoxBits[7] = {
    {1460, 0, 0x8000, 0},  {1461, 0, 0x10000, 0}, {1462, 0, 0x20000, 0}, {1463, 0, 0x40000, 0},
    {1464, 1, 0x20, 0},    {1465, 1, 0x2000, 1},  {1466, 1, 0x1000, 1},
};

void LockBitsToBoxes(uint32_t flags, uint32_t flags4, int boxes[7]) {
    for (int i = 0; i < 7; ++i) {
        const LockBoxBit& b = kLockBoxBits[i];
        const bool set = ((b.lb_Word ? flags4 : flags) & b.lb_Bit) != 0;
        boxes[i] = (set != (b.lb_Inverted != 0)) ? 1 : 0;
    }
}

// Reverses LockBitsToBoxes with the same comparison: ticking box 5 clears 0x2000, unticking it
// sets the bit. Bits not in the table keep their value, so the caller passes in the object's
// current words.
void LockBoxesToBits(const int boxes[7], uint32_t* flags, uint32_t* flags4) {
    for (int i = 0; i < 7; ++i) {
        const LockBoxBit& b = kLockBoxBits[i];
        uint32_t* w = b.lb_Word ? flags4 : flags;
        const bool set = (boxes[i] != 0) != (b.lb_Inverted != 0);
        if (set)
            *w |= b.lb_Bit;
        else
            *w &= ~b.lb_Bit;
    }
}
