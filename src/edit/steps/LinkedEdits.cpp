// Linked edits: marking the following objects and markers, moving the markers.
#include "edit/steps/LinkedEdits.h"

#include <algorithm>

#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/RubbBandObject.h"

namespace {
// The same bit serves in the flags of objects and of markers.
constexpr uint32_t kMark = PLE_MARKED;

void ClearObjectMarks(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            o->ple_Flags &= ~kMark;
            // Bit 0x2 is dropped from unselected objects only; a selected object keeps it.
            if (!(o->ple_Flags & PLE_SELECTED)) o->ple_Flags &= ~0x2u;
        }
}

// Marks a grouped object's unselected group members (a group that begins before the
// origin stays where it is).
void MarkGroup(ProjektInfo* pi, PlayListEntry* o) {
    // Members on other tracks are marked too. Selected ones are left out because the edit already
    // moves them itself, and the check against the origin is up to MarkFollowingObjects.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
            if (x->ple_Group == o->ple_Group && !(x->ple_Flags & PLE_SELECTED)) x->ple_Flags |= kMark;
}
}  // namespace

// Set by PrepareLinkedEdit and read by MoveMarkedMarkers as the lowest place a marker may reach
// when asked to stop there.
int32_t& LinkOrigin() {
    static int32_t a = 0;
    return a;
}

int IsMarkerTrack(ProjektInfo*, int32_t index) { return index == 0 ? 1 : 0; }

// Searches all tracks, since a group can span several; an ungrouped object simply gives its own
// start.
int32_t GetGroupStart(ProjektInfo* pi, PlayListEntry* o) {
    if (!o->ple_Group) return o->ple_StartZeit;
    int32_t s = o->ple_StartZeit;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
            if (x->ple_Group == o->ple_Group) s = std::min(s, x->ple_StartZeit);
    return s;
}

// Relies on the list being in start order: marking begins at the first object that starts at or
// after a, and from there on each later object counts. In the until-silence mode a selected object
// before a starts it as well, and the first gap ends it. s is written only in that mode, so
// otherwise the caller's value stays.
void MarkFollowingObjects(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t* s) {
    const int32_t mode = GetObjectMode(pi);
    const bool untilSilence = (mode & OM_UNTIL_SILENCE) != 0;
    bool counting = false;
    PlayListEntry* prev = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; prev = o, o = NextOf(o)) {
        const bool selected = (o->ple_Flags & PLE_SELECTED) != 0;
        if (!counting) {
            if (o->ple_StartZeit < a && !(untilSilence && selected)) continue;
            counting = true;
        } else if (untilSilence && prev && prev->ple_EndZeit < o->ple_StartZeit && !selected) {
            // A gap needs a real distance: if the previous object ends at 500, one starting at 500
            // continues the run, while one starting at 501 ends it with 500 as the result.
            if (s) *s = prev->ple_EndZeit;  // the silence begins here
            return;
        }
        // These already move or are marked, but they still extend the run that s describes.
        if (selected || (o->ple_Flags & kMark)) {
            if (untilSilence && s) *s = o->ple_EndZeit;
            continue;
        }
        if (o->ple_Group) {
            // Without the until-silence mode a group follows as a whole or not at all, so its
            // earliest member on any track decides.
            if (untilSilence || GetGroupStart(pi, o) >= a) MarkGroup(pi, o);
        } else {
            o->ple_Flags |= kMark;
        }
        if (untilSilence && s) *s = o->ple_EndZeit;
    }
}

// Does nothing for a negative origin; a negative s means that there is no end. Marked points carry
// RLE_MOVING.
void MarkFollowingCurvePoints(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t s) {
    if (!pi || !track || a < 0) return;
    for (int32_t slot = 0; slot < kTrackCurveSlots; ++slot) {
        if (!IsCurveActive(track, &track->si_TrackFlags, slot)) continue;
        TrackCurve* curve = &track->si_Curves[slot];
        bool after = false, atA = false, atA1 = false;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&curve->tc_Points); p; p = NextOf(p)) {
            after |= p->rle_Position > a;
            atA |= p->rle_Position == a;
            atA1 |= p->rle_Position == a + 1;
        }
        // Nothing lies after the origin: the curve there is the last point's value and
        // stays as it is.
        if (!after) continue;
        // The curve is split at the origin so that its shape before it stays.
        const int32_t v = GetCurveValueAt(pi, track, a + 1, slot);
        // Read before any point is set, while the curve still has its original shape.
        const int32_t vs = s >= 0 ? GetCurveValueAt(pi, track, s, slot) : 0;
        // Two points with the same value form the split: with a = 1000, the one at 1000 stays and
        // the one at 1001 moves along. Existing points at these places are kept as they are.
        if (!atA)
            if (RubberListEntry* n = SetCurvePoint(track, a, v, 0, slot, 1)) PruneRedundantPoint(track, n, slot);
        if (!atA1) SetCurvePoint(track, a + 1, v, 0, slot, 1);
        bool markedBeforeEnd = false;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&curve->tc_Points); p; p = NextOf(p))
            if (p->rle_Position > a && (s < 0 || p->rle_Position <= s)) {
                p->rle_Shape |= RLE_MOVING;
                markedBeforeEnd |= s >= 0 && p->rle_Position < s;
            }
        // With an end (the silence) the curve is split there too.
        if (s >= 0 && markedBeforeEnd) {
            // Mirrors the split at the origin: the point at s moves with the material, the one at
            // s + 1 holds the value for what stays behind.
            if (RubberListEntry* n = SetCurvePoint(track, s, vs, 0, slot, 1)) n->rle_Shape |= RLE_MOVING;
            if (RubberListEntry* n = SetCurvePoint(track, s + 1, vs, 0, slot, 1)) n->rle_Shape &= ~RLE_MOVING;
        }
    }
}

// Goes through all slots, active or not, so that no mark survives on a curve that has been
// switched off since.
void ClearCurvePointMarks(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t slot = 0; slot < kTrackCurveSlots; ++slot)
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
                p->rle_Shape &= ~RLE_MOVING;
}

// Old marks go first, so a negative a serves as a plain clear; PrepareLinkedEdit and EndLinkedEdit
// use it that way.
void MarkMarkersAfter(ProjektInfo* pi, int32_t a, int32_t s, PlayListEntry*) {
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) m->mle_Flags &= ~kMark;
    if (a < 0) return;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // Rounds a down to a grid of 75 steps per second. At rate 44100, a = 1000 gives step 1 and c =
    // 588. The 64-bit product keeps late positions from overflowing.
    const int32_t c = std::max<int32_t>(0, static_cast<int32_t>(static_cast<int64_t>(rate) * ((static_cast<int64_t>(a) * 75) / rate) / 75));
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        // Markers with bit 0x200 are taken from one grid step before c, those with 0xC00 bits from
        // c, and others from the exact position. In the example above that is 0, 588 and 1000.
        const int32_t d = (m->mle_Flags & 0x200) ? c - rate / 75 : (m->mle_Flags & 0xC00) ? c : a;
        if (m->mle_Start >= d && (s < 0 || m->mle_End <= s)) m->mle_Flags |= kMark;
    }
}

ProjektInfo* MoveMarkedMarkers(ProjektInfo* pi, int32_t amount, int stopAtOrigin, int32_t lowerBound) {
    if (!pi || (pi->pi_Flags & 0x400)) return pi;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        // A marker that would land below lowerBound is left where it is, not moved up to the
        // bound.
        if (!(m->mle_Flags & kMark) || m->mle_Start + amount < lowerBound) continue;
        int32_t start = m->mle_Start + amount;
        if (stopAtOrigin && start < LinkOrigin()) start = LinkOrigin();
        if (start < 0) start = 0;
        // Uses the shift that remains after the limits, so the length is kept, and needs the old
        // start, so it precedes the next line. Start 100, end 150 and amount -120 stopped at 0
        // give an end of 50.
        m->mle_End += start - m->mle_Start;
        m->mle_Start = start;
    }
    return pi;
}

// Clears old marks, finds the origin and marks what lies behind it; mode comes back unchanged on
// each path. With project flag 0x20000 existing marks are kept and no new ones are set.
// EndLinkedEdit is the counterpart that clears up or writes the curves back.
int PrepareLinkedEdit(ProjektInfo* pi, PlayListEntry* o, int mode) {
    if (!pi || !o) return mode;
    const int32_t l = GetObjectMode(pi);
    if (!(pi->pi_Flags & 0x20000)) {
        ClearObjectMarks(pi);
        ClearCurvePointMarks(pi);
    }
    if (!(l & OM_LINK_BITS)) {
        // "Link Curves to Objects": the objects take the curve points under them along.
        if ((l & OM_LINK_CURVES) && !(mode & 0x8)) SnapshotAllTrackCurves(pi);
        return mode;
    }
    if (pi->pi_Flags & 0x20000) return mode;
    int32_t a = o->ple_StartZeit;
    if (mode & 0x8) {
        PlayListEntry* n = NextOf(o);
        if (n && (n->ple_Flags & PLE_SELECTED)) return mode;
        // With bit 0x8 the material follows the object's end, or the next object's start if that
        // overlaps: end 1000 and next start 900 give 900, next start 1200 gives 1000.
        a = n ? std::min(n->ple_StartZeit, o->ple_EndZeit) : o->ple_EndZeit;
    } else {
        // Steps back over the unbroken run of selected objects before o, so the origin is the
        // start of the whole run.
        for (PlayListEntry* p = PrevOf(o); p && (p->ple_Flags & PLE_SELECTED); p = PrevOf(p)) a = p->ple_StartZeit;
    }
    LinkOrigin() = a;
    bool markerTrack = false;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (!FindFirstSelectedInTrack(pi, t) && !(l & OM_LINK_ALL)) continue;
        // Stays -1, meaning no end, unless the until-silence mode fills it in; curves and markers
        // then use the same limit as the objects.
        int32_t s = -1;
        MarkFollowingObjects(pi, t, a, &s);
        MarkFollowingCurvePoints(pi, t, a, s);
        if (IsMarkerTrack(pi, i)) {
            MarkMarkersAfter(pi, a, s, o);
            markerTrack = true;
        }
    }
    // The marker track was passed over, so marks from an earlier edit still have to go.
    if (!markerTrack) MarkMarkersAfter(pi, -1, -1, nullptr);
    return mode;
}

void EndLinkedEdit(ProjektInfo* pi, PlayListEntry*, int clearOnly) {
    if (!pi) return;
    if (clearOnly) {
        ClearObjectMarks(pi);
        return;
    }
    if (!(GetObjectMode(pi) & OM_LINK_BITS)) {
        const ObjectDragState& d = GetObjectDragState();
        // Track numbers in the snapshots belong to the project where the drag began, so that one
        // is the source while a drag is active.
        if (GetObjectMode(pi) & OM_LINK_CURVES) RestoreTrackCurves(pi, d.ds_Active && d.ds_Source ? d.ds_Source : pi, 0);
        return;
    }
    // In the keep-marks mode the object marks outlive the edit, while curve and marker marks go in
    // either case.
    if (!(pi->pi_Flags & 0x20000)) ClearObjectMarks(pi);
    ClearCurvePointMarks(pi);
    MarkMarkersAfter(pi, -1, -1, nullptr);
}

// --- curves carried by objects ---------------------------------------------------

namespace {
bool KeepsCurves(ProjektInfo* pi, PlayListEntry* o) {
    if (o->ple_Kind != PLE_OBJECT) return false;
    return (pi->pi_Flags & 0x20000) ? (o->ple_Flags3 & 0x2u) != 0 : (o->ple_Flags & PLE_SELECTED) != 0;
}

// Frees the points but not the block, which FreshSnapshot can then use again.
void EmptySnapshot(RubberBand* block) {
    for (int j = 0; j < kObjectExtCurves; ++j)
        if (block[j].rb_Points.head) FreeCurvePoints(&block[j].rb_Points, &block[j].rb_PointCount);
}

// The object's snapshot block, made or emptied.
RubberBand* FreshSnapshot(PlayListEntry* o) {
    ObjectExtInfo* e = GetObjectExtInfo(o, 1);
    if (!e) return nullptr;
    if (e->oe_Curves) {
        EmptySnapshot(e->oe_Curves);
        return e->oe_Curves;
    }
    // FreeObjectCurveSnapshot passes the same size and the same 12 when freeing, so the two calls
    // have to be changed together.
    auto* block = static_cast<RubberBand*>(MyGlobalAlloc(static_cast<int64_t>(sizeof(RubberBand)) * kObjectExtCurves, 12));
    if (!block) return nullptr;
    for (int j = 0; j < kObjectExtCurves; ++j) {
        block[j] = RubberBand{};
        InitListUnlocked(&block[j].rb_Points, &block[j].rb_PointCount);
    }
    // Attached only once each list is initialised, so the object does not point to a half-built
    // block.
    e->oe_Curves = block;
    return block;
}

PlayListEntry* NeighbourObject(PlayListEntry* o, bool forward) {
    for (PlayListEntry* x = forward ? NextOf(o) : PrevOf(o); x; x = forward ? NextOf(x) : PrevOf(x))
        if (x->ple_Kind == PLE_OBJECT) return x;
    return nullptr;
}
}  // namespace

void FreeObjectCurveSnapshot(PlayListEntry* o) {
    if (!o || !o->ple_ExtInfo || !o->ple_ExtInfo->oe_Curves) return;
    EmptySnapshot(o->ple_ExtInfo->oe_Curves);
    MyGlobalFree(o->ple_ExtInfo->oe_Curves, static_cast<int64_t>(sizeof(RubberBand)) * kObjectExtCurves, 12);
    o->ple_ExtInfo->oe_Curves = nullptr;
}

// Moves the curve shape under each object into its block, with positions counted from the object's
// start. RestoreTrackCurves needs the block to put the shape back, since unshared points are taken
// off the track here.
void SnapshotTrackCurves(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (!KeepsCurves(pi, o)) continue;
        RubberBand* block = FreshSnapshot(o);
        if (!block) continue;
        const int32_t s = o->ple_StartZeit, e = ple_EffEnd(o);
        PlayListEntry* prev = NeighbourObject(o, false);
        PlayListEntry* next = NeighbourObject(o, true);
        for (int32_t j = 0; j < kTrackCurveSlots && j < kObjectExtCurves; ++j) {
            if (!IsCurveActive(track, &track->si_TrackFlags, j)) continue;
            RubberBand* rb = &block[j];
            // Both edge values are read before points are removed, because removal would change
            // the curve they come from.
            const float atStart = static_cast<float>(GetCurveValueAt(pi, track, s, j));
            const float atEnd = static_cast<float>(GetCurveValueAt(pi, track, e, j));
            TrackCurve* c = &track->si_Curves[j];
            bool any = false, endCopied = false;
            RubberListEntry* n = nullptr;
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->tc_Points); p; p = n) {
                n = NextOf(p);
                const int32_t h = p->rle_Position;
                if (h < s || h > e) continue;
                // A start point is added unless the curve has one exactly there. An object from
                // 1000 to 2000 with a single point at 1500 keeps points at 0, 500 and 1000.
                if (!any && h != s) AddRubberBandPoint(rb, 0, atStart, 0);
                if (RubberListEntry* q = AddRubberBandPoint(rb, h - s, p->rle_Value, p->rle_Shape)) q->rle_Word = p->rle_Word;
                any = true;
                endCopied = endCopied || h == e;
                // A point a neighbour shares stays on the track.
                const bool shared = (prev && h <= prev->ple_EndZeit) || (next && h >= next->ple_StartZeit);
                if (!shared) {
                    RemoveCurvePoint(c, p);
                    SetTrackRedraw(track, true, true);
                }
            }
            // With no points under the object the two edge values still describe the curve.
            if (!any) AddRubberBandPoint(rb, 0, atStart, 0);
            if (!endCopied) AddRubberBandPoint(rb, e - s, atEnd, 0);
        }
    }
}

void SnapshotAllTrackCurves(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) SnapshotTrackCurves(pi, t);
}

void EnableTrackCurve(ProjektInfo*, SampleInfo* track, SampleInfo*, int32_t slot) {
    if (!track) return;
    if (slot == 0) track->si_TrackFlags |= TF_VOLUMECURVE;
    else if (slot == 1) track->si_TrackFlags |= TF_PANCURVE;
}

void RestoreTrackCurves(ProjektInfo* pi, ProjektInfo* source, int keep) {
    if (!pi) return;
    const int32_t mode = GetObjectMode(pi);
    if (!(mode & OM_LINK_CURVES) || (mode & OM_LINK_BITS)) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            ObjectExtInfo* e = o->ple_ExtInfo;
            if (!e || !e->oe_Curves) continue;
            // Written by SnapshotObjectsForDrag, which therefore has to run before the move.
            const int32_t saved = e->oe_Words[kOeSavedTrack];
            const bool sameTrack = source == pi && saved == index;
            SampleInfo* old = source ? GetTrackByIndex(source, saved) : nullptr;
            if (sameTrack || old) {
                for (int32_t j = 0; j < kTrackCurveSlots && j < kObjectExtCurves; ++j) {
                    if (sameTrack) {
                        if (!IsCurveActive(t, &t->si_TrackFlags, j)) continue;
                    } else {
                        if (j != 0 && j != 1 && j != 19) continue;
                        if (!IsCurveActive(old, &old->si_TrackFlags, j)) continue;
                        if (!IsCurveActive(t, &t->si_TrackFlags, j)) EnableTrackCurve(pi, t, old, j);
                    }
                    RubberBand* rb = &e->oe_Curves[j];
                    // An empty band means that the curve was not active at the snapshot, so the
                    // track's points are left alone.
                    if (!rb->rb_PointCount) continue;
                    // The old points under the new place go first, or they would mix with the kept
                    // shape.
                    DeleteCurvePoints(pi, t, o->ple_StartZeit, o->ple_EndZeit + 1, j, 0);
                    for (RubberListEntry* p = HeadOf<RubberListEntry>(&rb->rb_Points); p; p = NextOf(p))
                        if (RubberListEntry* q = SetCurvePoint(t, o->ple_StartZeit + p->rle_Position,
                                                               static_cast<int32_t>(p->rle_Value), p->rle_Shape, j, 1))
                            q->rle_Word = p->rle_Word;
                }
                SetTrackRedraw(t, true, true);
            }
            // Reached even if the old track was not found, so the snapshot is freed without having
            // been written.
            if (!keep) FreeObjectCurveSnapshot(o);
        }
    }
}

void RestoreAllTrackCurves(ProjektInfo* pi) { RestoreTrackCurves(pi, pi, 0); }
