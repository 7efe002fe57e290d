// Drag steps on objects: limit pass, then apply pass, then the moved objects go back
// into their tracks in start order.
#include "edit/steps/DragSteps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "edit/steps/LinkedEdits.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/base/Locks.h"
#include "edit/objects/ObjectModes.h"
#include "edit/steps/StepEdit.h"
#include "edit/wave/OneTrackView.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"

namespace {
bool Alt() { return IsAltKeyDown() != 0; }
// With no grabbed object each object passes; otherwise start and fade-in length must both equal
// the grabbed one's.
bool SharesStart(PlayListEntry* o, PlayListEntry* g) {
    return !g || (o->ple_StartZeit == g->ple_StartZeit && o->ple_FadeIn == g->ple_FadeIn);
}
bool SharesEnd(PlayListEntry* o, PlayListEntry* g) {
    return !g || (o->ple_EndZeit == g->ple_EndZeit && o->ple_FadeOut == g->ple_FadeOut);
}
// A locked object still counts as free when the settings leave this kind of lock off, or while Alt
// is held.
bool Free(PlayListEntry* o, uint32_t lockBit) {
    return !(o->ple_Flags & PLE_LOCKED) || !(GetEditSettings().LockFlags & lockBit) || Alt();
}
}  // namespace

// Group 0 means no group, so 0 also comes back for a project without objects or groups.
int32_t GetHighestGroupNumber(ProjektInfo* pi) {
    int32_t h = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) h = std::max<int32_t>(h, o->ple_Group);
    return h;
}

// Works in two passes so that the participants share one amount: the first feeds a through each
// participant's limit, one result being the next one's input, and the second applies the final
// value. Returns that amount, or 0 when the list lock was not obtained.
int32_t ApplyEdgeDrag(ProjektInfo* pi, int32_t a, PlayListEntry* g) {
    const uint32_t kinds = GetObjectDragState().ds_Kinds;
    const uint32_t lock = GetEditSettings().LockFlags;
    // The time-stretch mouse mode stretches at the end handle instead of trimming.
    const bool stretchMode = (GetMouseMode(pi) & 0x2000) != 0;
    // Bit 0x4 lets TakesPartInEndTrim accept selected, unlocked objects whose end differs from the
    // grabbed one's, so a stretch reaches the whole selection.
    const int opts = stretchMode && (kinds & (DK_TRIM_END | DK_RIPPLE_END)) ? 0x5 : 0;
    auto sel = [](PlayListEntry* o) { return (o->ple_Flags & PLE_SELECTED) != 0; };
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if ((kinds & DK_TRIM_START) && TakesPartInStartTrim(o, g, 0)) a = ClampTrimStart(o, a, 0);
            if ((kinds & (DK_TRIM_END | DK_RIPPLE_END)) && TakesPartInEndTrim(o, g, 0, opts)) a = ClampTrimEnd(o, a, opts);
            if ((kinds & DK_FADE_OUT) && sel(o) && Free(o, LOCK_FADES) && SharesEnd(o, g)) a = LimitFadeOutChange(o, a, 0, 0);
            if ((kinds & DK_FADE_IN) && sel(o) && Free(o, LOCK_FADES) && SharesStart(o, g)) a = LimitFadeInChange(o, a, 0, 0);
            if ((kinds & DK_FADE_IN_OFFSET) && sel(o) && Free(o, LOCK_LENGTH) && SharesStart(o, g))
                a = ClampFadeInOffsetMove(o, a, 0);
            if ((kinds & DK_FADE_OUT_OFFSET) && sel(o) && Free(o, LOCK_LENGTH) && SharesEnd(o, g))
                a = ClampFadeOutOffsetMove(o, a);
        }
    // The factor has to match the limited amount and needs the grabbed object's end while it is
    // still untouched, hence the place between the passes. Snapping may change the amount once
    // more.
    if (opts) a = ComputeStretchDragFactor(pi, g, a);
    int32_t d = 0;
    // d is the shift for marked objects behind a ripple; it stays 0 when the object right after
    // the grabbed one is selected.
    if ((GetObjectMode(pi) & OM_LINK_BITS) && (kinds & DK_RIPPLE_END)) {
        PlayListEntry* n = g ? NextOf(g) : nullptr;
        d = n && (n->ple_Flags & PLE_SELECTED) ? 0 : a;
    }
    ObjectExtInfo* ge = g ? GetObjectExtInfo(g, 0) : nullptr;
    // The objects are changed, parked and put back under one hold of the list lock:
    // without it the step changes nothing.
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // A track lock that covers the edit turns the amount into 0 for this track alone; the
        // returned amount is unaffected.
        int32_t c = a;
        bool volumeLocked = false;
        if (t->si_TrackFlags & TRACK_LOCKED) {
            if ((kinds & (DK_TRIM_START | DK_TRIM_END | DK_RIPPLE_END)) && (lock & LOCK_LENGTH)) c = 0;
            // The volume branch does not use c, so it needs a flag of its own to be stopped.
            if ((kinds & DK_VOLUME) && (lock & LOCK_VOLUME)) c = 0, volumeLocked = true;
            if ((kinds & (DK_FADE_IN | DK_FADE_OUT)) && (lock & LOCK_FADES)) c = 0;
        }
        // Entries left from an earlier step would otherwise be inserted again.
        ClearParkList(t);
        PlayListEntry* next = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = next) {
            // Read before ParkObject unlinks o, or the walk would lose its place.
            next = NextOf(o);
            bool park = false, handled = false;
            // The first kind that fits takes the object, and handled then keeps the ripple shift
            // below from moving it as well.
            if ((kinds & DK_TRIM_START) && TakesPartInStartTrim(o, g, 0)) {
                TrimObjectStart(o, c);
                MoveOriginalTime(o, c);
                if (o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
                park = handled = true;
            } else if ((kinds & (DK_TRIM_END | DK_RIPPLE_END)) && TakesPartInEndTrim(o, g, 0, opts)) {
                TrimObjectEnd(o, c, opts);
                if (o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
                park = handled = true;
            } else if ((kinds & DK_FADE_OUT) && sel(o) && Free(o, LOCK_FADES) && SharesEnd(o, g)) {
                ApplyFadeOutChange(o, c, 0, 1);
                park = handled = true;
            } else if ((kinds & DK_FADE_IN) && sel(o) && Free(o, LOCK_FADES) && SharesStart(o, g)) {
                ApplyFadeInChange(o, c, 0, 1);
                park = handled = true;
            } else if ((kinds & DK_VOLUME) && sel(o) && Free(o, LOCK_VOLUME) && !volumeLocked && ge &&
                       ge->oe_Words[kOeSavedVolume] != 0) {
                // Every selected object keeps its level relative to the grabbed one; in
                // the time-stretch mouse mode they take the grabbed one's pitch.
                if (ObjectExtInfo* e = GetObjectExtInfo(o, 0)) {
                    if (stretchMode) {
                        if (o != g) SetObjectPitchFactor(o, GetObjectPitchFactor(g, 256), 1);
                    } else {
                        // Example: an object saved at 100, with the grabbed one saved at 200 and
                        // now at 150, gets 100 * 150 / 200 = 75. The 64-bit product cannot
                        // overflow, and the branch condition has ruled out a zero divisor.
                        ple_Volume(o) = static_cast<int32_t>(static_cast<int64_t>(e->oe_Words[kOeSavedVolume]) *
                                                             ple_Volume(g) / ge->oe_Words[kOeSavedVolume]);
                    }
                    SetTrackRedraw(t, true, false);
                }
                handled = true;
            } else if ((kinds & DK_FADE_IN_OFFSET) && sel(o) && Free(o, LOCK_LENGTH) && SharesStart(o, g)) {
                MoveFadeInOffset(o, c, -1);
                park = handled = true;
            } else if ((kinds & DK_FADE_OUT_OFFSET) && sel(o) && Free(o, LOCK_LENGTH) && SharesEnd(o, g)) {
                MoveFadeOutOffset(o, c, -1);
                park = handled = true;
            }
            if (!handled && (o->ple_Flags & PLE_MARKED) && d != 0) {
                MoveObjectBy(o, d);
                park = true;
            }
            if (park) ParkObject(t, o);
        }
    }
    ReinsertMovedObjects(pi, 1);
    la.Release();
    // Compares neighbours in the track lists, so the moved objects have to be back in order first.
    if (kinds & (DK_TRIM_START | DK_FADE_IN)) ApplyOverlapCrossfades(pi, 1);
    return a;
}

// One shared time shift serves all objects in the command: a single locked object or track sets it
// to 0 for the whole group. The track offset f is not touched by that.
int32_t MoveSelectedObjects(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t f, PlayListEntry*) {
    const uint32_t lock = GetEditSettings().LockFlags;
    for (SampleInfo* t = HeadOf<SampleInfo>(&src->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!IsObjectInCommand(src, o, 0)) continue;
            if (RefuseLockedMove(o)) {
                a = 0;
            } else if ((t->si_TrackFlags & TRACK_LOCKED) && (lock & LOCK_MOVING) && !Alt()) {
                ++RefusedMoves();
                a = 0;
            } else {
                a = ClampObjectMove(o, a, 0);
            }
        }
    // Parked and put back (on the same or another project's tracks) under one hold of
    // the list lock: without it nothing moves.
    ListAccess la(1);
    if (la.Failed()) return 0;
    // One list per source track, empty ones included, so that the index matches the track number
    // below. Everything is taken out before anything is inserted; otherwise an object put on a
    // later track of the same project would be met again and moved twice.
    std::vector<std::vector<PlayListEntry*>> parked;
    for (SampleInfo* t = HeadOf<SampleInfo>(&src->pi_TrackList); t; t = NextOf(t)) {
        parked.emplace_back();
        PlayListEntry* next = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = next) {
            next = NextOf(o);
            if (!IsObjectInCommand(src, o, 0)) continue;
            MoveObjectBy(o, a);
            RemoveNode(&o->node, &t->si_Objects);
            parked.back().push_back(o);
        }
    }
    const int16_t highest = src != dst ? GetHighestGroupNumber(dst) : 0;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&src->pi_TrackList); t; t = NextOf(t), ++i) {
        SampleInfo* to = GetTrackByIndex(dst, i + f);
        if (to) SetTrackRedraw(to, false, true);
        SetTrackRedraw(t, true, false);
        for (PlayListEntry* o : parked[static_cast<size_t>(i)]) {
            if (src != dst) {
                // Numbers up to highest may already be in use in the target, so they are shifted
                // past it: with highest 5, group 3 becomes 8. As highest was read before the first
                // insertion, the members of a group get the same new number.
                if (o->ple_Group != 0 && highest >= o->ple_Group) o->ple_Group = static_cast<uint16_t>(highest + o->ple_Group);
            }
            if (to) {
                InsertObjectSorted(o, to);
            } else {
                // The object is already out of its old list, so with no target track nothing would
                // own it any more.
                FreePlayListEntry(o);
            }
        }
    }
    return a;
}

// Has to run before ComputeStretchDragFactor, which works from the values kept here. The origin
// becomes the earliest start among the grabbed and the selected objects.
void BeginStretchDrag(ProjektInfo* pi, PlayListEntry* g) {
    StretchDragRatio& r = GetStretchDragRatio();
    r.sd_OldFactor = g->ple_Stretch;
    r.sd_NewFactor = g->ple_Stretch;
    r.sd_Length = g->ple_EndZeit - g->ple_StartZeit;
    r.sd_End = g->ple_EndZeit;
    r.sd_Origin = g->ple_StartZeit;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if ((o->ple_Flags & PLE_SELECTED) && o->ple_StartZeit < r.sd_Origin) r.sd_Origin = o->ple_StartZeit;
            // Copied as raw bits, because an assignment to the integer word would cut off the
            // fraction.
            if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) std::memcpy(&e->oe_Words[kOeSavedStretch], &o->ple_Stretch, sizeof(float));
        }
}

int32_t ComputeStretchDragFactor(ProjektInfo* pi, PlayListEntry* g, int32_t a) {
    StretchDragRatio& r = GetStretchDragRatio();
    const double o = r.sd_Origin;
    const double tolerance = 0.01;
    const double denom = static_cast<double>(g->ple_EndZeit) + a - o;
    if (denom <= 0) return a;
    // Computed from the state at the start of the drag, so steps do not add up rounding errors.
    // Example: origin 0, old end 1000, old factor 1 and a new end of 2000 give 1000 * 1 / 2000 =
    // 0.5.
    double f1 = (r.sd_End - o) * r.sd_OldFactor / denom;
    // The factor catches the source's rate ratio where the object's algorithm
    // resamples (algorithm 1), else 1.
    double n = 1.0;
    auto algorithm = GetObjectEditHooks().getObjectStretchAlgorithm;
    if (algorithm && algorithm(g) == 1 && g->ple_Source && pi && g->ple_Source->pi_SampleRate > 0 &&
        g->ple_Source->pi_SampleRate != pi->pi_SampleRate)
        n = static_cast<double>(g->ple_Source->pi_SampleRate) / pi->pi_SampleRate;
    if (f1 > n - tolerance && f1 < n + tolerance && !Alt()) {
        f1 = n;
        // Recomputes the amount so that the end lands exactly on the caught factor. With origin 0,
        // old end 1000, old factor 0.5, n = 1 and the current end at 510, an amount of -8 gives
        // about 0.996 and becomes 500 - 510 = -10.
        a = static_cast<int32_t>((r.sd_End - o) * (r.sd_OldFactor / n) - (g->ple_EndZeit - o));
    }
    r.sd_NewFactor = static_cast<float>(f1);
    return a;
}

void MarkNewCrossfades(ProjektInfo* pi) {
    if (!pi->pi_CrossfadeOption) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* q = HeadOf<PlayListEntry>(&t->si_ObjectList); q; q = NextOf(q)) {
            // Just the pair of a selected object and an unselected one before it counts, and
            // merely touching is no overlap. ApplyOverlapCrossfades later requires the flag set
            // here.
            PlayListEntry* p = PrevOf(q);
            if (p && (q->ple_Flags & PLE_SELECTED) && !(p->ple_Flags & PLE_SELECTED) && !(q->ple_Flags & PLE_AUTOXFADE) &&
                q->ple_StartZeit < p->ple_EndZeit)
                q->ple_Flags |= PLE_AUTOXFADE;
        }
}
