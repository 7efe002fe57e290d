// Object step edits. The limit pass asks the same membership tests as the apply
// pass, so that exactly the objects that move are limited (a move never takes an
// object before 0, and a move-locked object stops it).
#include "edit/steps/StepEdit.h"

#include <algorithm>

#include "edit/steps/LinkedEdits.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/base/Locks.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/os/threads/Clock.h"

namespace {

// Turns a step command id into edit kinds plus a signed amount, and applies both to the
// participating objects of every track. StepEditObjects runs the whole chain: mark the
// participants, take the snapshot, limit the amount, change and park the objects, put them back,
// record the undo. The two crossfade helpers enter at the limit and apply passes instead. The
// kinds are not a parameter but sit in the shared drag state, so ds_Kinds must be set before
// either pass runs. The remaining functions scan or shift track object lists and look up ranges.
struct StepCommand {
    int32_t command;
    uint32_t kinds;
    int sign;
};
// Commands 2, 3, 11 and 33144 are listed with sign 1 only, because their callers give an explicit
// amount whose own sign holds the direction. 33415 and 33416 carry two kinds, so one amount moves
// both the start and the end edges.
constexpr StepCommand kCommands[] = {
    {33390, DK_MOVE, -1}, {33411, DK_MOVE, -1}, {33912, DK_MOVE, -1},
    {33391, DK_MOVE, 1},  {33412, DK_MOVE, 1},  {33913, DK_MOVE, 1},  {33144, DK_MOVE, 1},
    {33392, DK_TRIM_START, -1}, {33393, DK_TRIM_START, 1}, {2, DK_TRIM_START, 1},
    {33384, DK_TRIM_END, -1},   {33385, DK_TRIM_END, 1},   {3, DK_TRIM_END, 1},
    {33415, DK_TRIM_START | DK_TRIM_END, -1}, {33416, DK_TRIM_START | DK_TRIM_END, 1},
    {33387, DK_FADE_IN, -1}, {33386, DK_FADE_IN, 1}, {33388, DK_FADE_OUT, -1}, {33389, DK_FADE_OUT, 1},
    {33427, DK_CONTENT_MOVE, -1}, {33429, DK_CONTENT_MOVE, -1}, {33914, DK_CONTENT_MOVE, -1},
    {33428, DK_CONTENT_MOVE, 1},  {33430, DK_CONTENT_MOVE, 1},  {33915, DK_CONTENT_MOVE, 1}, {11, DK_CONTENT_MOVE, 1},
    {33419, DK_VOLUME, 1}, {33421, DK_VOLUME, 1}, {33920, DK_VOLUME, 1},
    {33420, DK_VOLUME, -1}, {33422, DK_VOLUME, -1}, {33921, DK_VOLUME, -1},
};
// Step-2 commands and their step-1 twins, in the order of the command ids.
constexpr int32_t kStepTwo[][2] = {
    {33400, 33390}, {33401, 33391}, {33402, 33392}, {33403, 33393}, {33404, 33384}, {33405, 33385},
    {33406, 33387}, {33407, 33386}, {33408, 33388}, {33409, 33389}, {33413, 33411}, {33414, 33412},
    {33417, 33415}, {33418, 33416}, {33423, 33419}, {33424, 33420}, {33425, 33421}, {33426, 33422},
    {33431, 33427}, {33432, 33428}, {33433, 33429}, {33434, 33430}, {33916, 33912}, {33917, 33913},
    {33918, 33914}, {33919, 33915}, {33922, 33920}, {33923, 33921},
};

const StepCommand* FindCommand(int32_t c) {
    for (const StepCommand& s : kCommands)
        if (s.command == c) return &s;
    return nullptr;
}

// Reads the shared kinds, so the answer changes as soon as a caller switches ds_Kinds, as
// StepCrossfadeOffsets does between its two sides.
bool Has(uint32_t kind) { return (GetObjectDragState().ds_Kinds & kind) != 0; }

// A lock counts only when the object is locked and the settings also name this sort of edit;
// either alone leaves the edit allowed.
bool Locked(PlayListEntry* o, uint32_t lockBit) {
    return (o->ple_Flags & PLE_LOCKED) && (GetEditSettings().LockFlags & lockBit);
}

void RaiseChange(SampleInfo* t) {
    if (TrackExtInfo* e = GetTrackExtInfo(t, 1)) ++e->te_ChangeCount;
}

// The object pointer is only compared, never followed, so it may outlive its object. The any flag
// keeps the zeroed first state from passing for a real step at tick 0.
struct UndoMemory {
    uint32_t time = 0;
    PlayListEntry* object = nullptr;
    int32_t command = 0;
    bool any = false;
};
UndoMemory& LastUndo() {
    static UndoMemory m;
    return m;
}

}  // namespace

// A result of 0 means that the command is no step-2 command; 33400, for example, gives 33390.
int32_t StepTwoTwin(int32_t command) {
    for (const auto& p : kStepTwo)
        if (p[0] == command) return p[1];
    return 0;
}

// Shifts the original time and stops at 0: a time of 100 moved by -300 is stored as 0. A negative
// time is left untouched and also gives 0, so the result alone does not tell whether anything was
// written. The sum is made in 64 bits and cannot wrap.
int64_t MoveOriginalTime(PlayListEntry* o, int32_t a) {
    const int64_t t = ObjectOriginalTime(o);
    if (t < 0) return 0;
    const int64_t n = std::max<int64_t>(0, t + a);
    SetObjectOriginalTime(o, n);
    return n;
}

// Needs two walks, since the number of selected objects and their earliest start must be known
// before one of them can be given its role. Returns the number selected.
int32_t MarkStepParticipants(ProjektInfo* pi) {
    int32_t count = 0;
    int32_t smallest = INT32_MAX;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // Unselected objects are cleared too. StepCrossfadeOffsets tests PLE3_FOLLOWING
            // without looking at the selection, so a mark left from an earlier edit would take
            // effect there.
            o->ple_Flags3 &= ~(PLE3_FIRST | PLE3_FOLLOWING);
            if (o->ple_Flags & PLE_SELECTED) {
                ++count;
                smallest = std::min(smallest, o->ple_StartZeit);
            }
        }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!(o->ple_Flags & PLE_SELECTED)) continue;
            // With starts 100, 100 and 500 the two at 100 become FIRST and the third FOLLOWING. A
            // single selected object gets both roles, so fade-out and fade-in steps both reach it.
            o->ple_Flags3 |= count == 1 ? (PLE3_FIRST | PLE3_FOLLOWING)
                             : o->ple_StartZeit == smallest ? PLE3_FIRST
                                                            : PLE3_FOLLOWING;
        }
    return count;
}

// Passes one amount through the clamp of every participating object, each receiving what the
// previous one left, so that all objects finally move by the same distance. It changes no object,
// but needs ds_Kinds and the FIRST and FOLLOWING marks in place.
int32_t LimitStepAmount(ProjektInfo* pi, int32_t a, int32_t command, int option) {
    const uint32_t lock = GetEditSettings().LockFlags;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // The objects the apply pass moves are the ones limited here.
            if (Has(DK_MOVE) && IsObjectInCommand(pi, o, command)) {
                // The amount is shared, so one refused object stops the step for all. The walk
                // still goes on, and further objects on locked tracks are counted as refused as
                // well.
                if (RefuseLockedMove(o)) {
                    a = 0;
                } else if ((t->si_TrackFlags & TRACK_LOCKED) && (lock & LOCK_MOVING) && !IsAltKeyDown()) {
                    ++RefusedMoves();
                    a = 0;
                } else {
                    a = ClampObjectMove(o, a, 0);
                }
            }
            if (Has(DK_TRIM_START) && TakesPartInStartTrim(o, nullptr, 0)) a = ClampTrimStart(o, a, 0);
            // When both trim kinds are set, the end is clamped with the amount the start clamp has
            // already cut down, which keeps the two edges together.
            if (Has(DK_TRIM_END) && TakesPartInEndTrim(o, nullptr, 0, 0)) a = ClampTrimEnd(o, a, 0);
            // Fade-outs belong to the FIRST objects and fade-ins to the FOLLOWING ones; the apply
            // pass has to use the same conditions.
            const bool fadeOk = (o->ple_Flags & PLE_SELECTED) && !Locked(o, LOCK_FADES);
            if (Has(DK_FADE_OUT) && fadeOk && (o->ple_Flags3 & PLE3_FIRST)) a = LimitFadeOutChange(o, a, option, 0);
            if (Has(DK_FADE_IN) && fadeOk && (o->ple_Flags3 & PLE3_FOLLOWING)) a = LimitFadeInChange(o, a, option, 0);
            if (Has(DK_CONTENT_MOVE) && IsSelectedObjectInCommand(pi, o, command)) a = ClampSourceShift(o, a);
        }
    return a;
}

// Changes every participating object by the limited amount and returns that amount, which callers
// use to move markers and curve points equally far. Unless noClamp is set, the amount is limited
// here once more, even if the caller already did so.
int32_t ApplyObjectStep(ProjektInfo* pi, int32_t a, double factor, int32_t command, int option, int noClamp) {
    // In time-lock mode positions and contents must stay, so the amount becomes 0. The pass still
    // runs with it.
    if ((Has(DK_MOVE) || Has(DK_CONTENT_MOVE)) && GetObjectMode(pi) == OM_TIME_LOCK) a = 0;
    if (!noClamp) a = LimitStepAmount(pi, a, command, option);
    // The objects are changed, parked and put back under one hold of the list lock:
    // without it the step changes nothing.
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // The park list has to start empty, or objects parked by an earlier edit would be inserted
        // again together with those of this step.
        ClearParkList(t);
        PlayListEntry* next = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = next) {
            // Fetched before the object is changed, because ParkObject takes it out of this list
            // and its link then no longer leads to the next object here.
            next = NextOf(o);
            // Both flags raise the track's change count, but only moved parks the object. A volume
            // or content change leaves the start as it was, so the object can keep its place in
            // the list.
            bool moved = false, changed = false;
            if (Has(DK_TRIM_START) && TakesPartInStartTrim(o, nullptr, 0)) {
                TrimObjectStart(o, a);
                // The start edge moved by this amount, so the original time goes with it; an end
                // trim leaves it alone.
                MoveOriginalTime(o, a);
                if (o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
                moved = true;
            }
            if (Has(DK_TRIM_END) && TakesPartInEndTrim(o, nullptr, 0, 0)) {
                TrimObjectEnd(o, a, 0);
                if (o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
                moved = true;
            }
            const bool fadeOk = (o->ple_Flags & PLE_SELECTED) && !Locked(o, LOCK_FADES);
            if (Has(DK_FADE_OUT) && fadeOk && (o->ple_Flags3 & PLE3_FIRST)) {
                moved = true;
                // Both marks together mean a single selected object. Its fade changes without
                // touching the range of its source.
                const bool both = (o->ple_Flags3 & (PLE3_FIRST | PLE3_FOLLOWING)) == (PLE3_FIRST | PLE3_FOLLOWING);
                ApplyFadeOutChange(o, a, option, 1);
                if (!both && o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
            }
            if (Has(DK_FADE_IN) && fadeOk && (o->ple_Flags3 & PLE3_FOLLOWING)) {
                moved = true;
                const bool both = (o->ple_Flags3 & (PLE3_FIRST | PLE3_FOLLOWING)) == (PLE3_FIRST | PLE3_FOLLOWING);
                ApplyFadeInChange(o, a, option, 1);
                if (!both && o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
            }
            if (Has(DK_VOLUME) && (o->ple_Flags & PLE_SELECTED) && !Locked(o, LOCK_VOLUME)) {
                // 33419 and 33420 scale the FIRST objects, 33421 and 33422 the FOLLOWING ones,
                // 33920 and 33921 every selected object that is not volume-locked. Step-2 ids do
                // not appear here because StepEditObjects has already replaced them by their
                // twins.
                const bool left = (o->ple_Flags3 & PLE3_FIRST) && (command == 33419 || command == 33420);
                const bool right = (o->ple_Flags3 & PLE3_FOLLOWING) && (command == 33421 || command == 33422);
                if (left || right || command == 33920 || command == 33921) {
                    // The product is cut to a whole number, not rounded: 1000 times 1.0116 is
                    // stored as 1011.
                    ple_Volume(o) = static_cast<int32_t>(ple_Volume(o) * factor);
                    changed = true;
                }
            }
            if (Has(DK_MOVE) && IsObjectInCommand(pi, o, command)) {
                MoveObjectBy(o, a);
                moved = true;
            }
            if (Has(DK_CONTENT_MOVE) && IsSelectedObjectInCommand(pi, o, command) && a != 0) {
                ShiftObjectSource(o, a);
                if (o->ple_Source) SetRangeFromEntry(o->ple_Source, o);
                changed = true;
            }
            if (moved || changed) RaiseChange(t);
            if (moved) ParkObject(t, o);
        }
    }
    // Runs before the lock is released; otherwise others could see the tracks while the parked
    // objects are missing from them.
    ReinsertMovedObjects(pi, 0);
    la.Release();
    if (Has(DK_TRIM_START) || Has(DK_FADE_IN)) ApplyOverlapCrossfades(pi, 0);
    return a;
}

// Repeated steps become one undo entry when object and command are the same and less than 20000 ms
// have passed since the previous step. The time is renewed on every call, so steps at 0, 15000 and
// 30000 ms still merge. A null object or command 0 never merges.
void CreateUndoForObjectEdit(ProjektInfo* pi, int32_t textId, PlayListEntry* object, int32_t command) {
    const uint32_t now = GetObjectEditHooks().tickCount ? GetObjectEditHooks().tickCount() : plat::os::GetTickCount();
    UndoMemory& m = LastUndo();
    // The unsigned difference stays right when the tick counter wraps: a step at tick 5 after one
    // at 0xFFFFFFFB is 10 ms later.
    const bool merge = m.any && object && command && m.object == object && m.command == command &&
                       static_cast<uint32_t>(now - m.time) < 20000;
    // A merged step replaces the newest copy (the same repeat key as the last copy);
    // a new step always adds one, whatever came before.
    if (!merge) LastUndoOperationId() = 0;
    CreateUndoProjekt(pi, textId, 0, merge ? 5 : 251);
    // The new copy was made under key 251. Setting the id to 5 afterwards lets the next merged
    // step, which passes 5, count as its repeat.
    if (!merge) LastUndoOperationId() = 5;
    m = {now, object, command, true};
}

// Returns the distance really applied, 0 when nothing moved and 1 for an unknown command. A volume
// step also gives 0, although it changed the objects.
int32_t StepEditObjects(ProjektInfo* pi, int32_t command, int32_t a) {
    if (!pi) return 0;
    ObjectDragState& d = GetObjectDragState();
    if (int32_t twin = StepTwoTwin(command)) {
        command = twin;
        a = 1;
    }
    const StepCommand* c = FindCommand(command);
    if (!c) return 1;
    ClearTrackRedrawFlags(pi);
    // The marks and the snapshot must be taken while the objects still stand in their old places,
    // before ApplyObjectStep changes them.
    MarkStepParticipants(pi);
    SnapshotObjectsForDrag(pi);
    UpdateSelectedTrackRange(pi);
    const EditSettings& s = GetEditSettings();
    int32_t b = a;
    const bool explicitAmount = command == 2 || command == 3 || command == 11 || command == 33144;
    const bool stepTwo = !explicitAmount && a == 1;
    // For ordinary commands 0 selects the current table width, 1 selects entry 1, and other values
    // are the width itself. With 441 at the current index, command 33390 and selector 0 give an
    // amount of -441. Explicit commands take even 0 and 1 literally.
    if (!explicitAmount) b = a == 0 ? s.StepWidths[std::clamp(s.StepIndex, 0, 9)] : a == 1 ? s.StepWidths[1] : a;
    ResetDragKinds();
    d.ds_Kinds = c->kinds;
    double factor = 1.0;
    int32_t amount = c->sign * b;
    if (c->kinds & DK_VOLUME) {
        // Each downward factor is the reciprocal of the upward one (1 / 1.122 is about 0.89127),
        // so a step up and a step down cancel out apart from the cut to whole numbers.
        factor = c->sign > 0 ? (stepTwo ? 1.122 : 1.0116) : (stepTwo ? 0.8912656 : 0.988533);
        amount = 0;
    }
    PlayListEntry* f = GetFirstSelectedObject(pi);
    int32_t result = 0;
    if (f) {
        const bool move = (c->kinds & DK_MOVE) != 0;
        // The linked edit has to be prepared before the objects move and closed after the points
        // and markers have followed them.
        if (move) PrepareLinkedEdit(pi, f, 0);
        result = ApplyObjectStep(pi, amount, factor, command, 0, 0);
        if (move) {
            // The curve points the linked edit marked follow the objects.
            if (result != 0) MoveSelectedPoints(pi, -result, 0, nullptr, 0, 0);
            // Takes the limited result, not the requested amount, so the markers go exactly as far
            // as the objects did.
            MoveMarkedMarkers(pi, result, 0, 0);
            EndLinkedEdit(pi, f, 0);
        }
    }
    // A volume step has a result of 0, so its kind is tested separately; otherwise it would get
    // neither an undo entry nor a redraw.
    if (f && (result != 0 || (c->kinds & DK_VOLUME))) {
        ++pi->pi_Changed;
        CountProjectChange(pi);
        RedrawPendingTracks(pi, 0);
        // The later tests win: a command with both trims ends with text 567. Moves and content
        // moves keep 510.
        int32_t text = 510;
        if (c->kinds & DK_VOLUME) text = 568;
        if (c->kinds & DK_TRIM_START) text = 566;
        if (c->kinds & DK_TRIM_END) text = 567;
        if (c->kinds & DK_FADE_IN) text = 569;
        if (c->kinds & DK_FADE_OUT) text = 570;
        CreateUndoForObjectEdit(pi, text, f, command);
        NotifyObjectChanged(pi, nullptr, 14);
    }
    return result;
}

// Trims starts and ends by the same amount. It does not mark participants itself but works with
// the marks that are there. The command id only follows the sign, since the trim branches never
// look at it.
int32_t StepCrossfadePosition(ProjektInfo* pi, int32_t a) {
    ResetDragKinds();
    GetObjectDragState().ds_Kinds = DK_TRIM_START | DK_TRIM_END;
    if (!GetFirstSelectedObject(pi)) return 0;
    return ApplyObjectStep(pi, a, 1.0, a >= 0 ? 33416 : 33415, 0, 0);
}

// Changes the fade-in of the FOLLOWING objects by the amount and, with bothSides, the fade-out of
// the FIRST ones by its opposite. The marks must already be set. The result is that of the fade-in
// step alone.
int32_t StepCrossfadeOffsets(ProjektInfo* pi, int32_t a, int bothSides) {
    ObjectDragState& d = GetObjectDragState();
    d.ds_Kinds = 0;
    if (a == 0) return 0;
    if (a > 0)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Flags3 & PLE3_FOLLOWING) o->ple_Flags |= PLE_AUTOXFADE;
    if (bothSides) {
        d.ds_Kinds = DK_FADE_OUT;
        // Both sides are limited before either is changed, so they stay equal. If 100 is asked and
        // the fade-outs allow 60, the amount becomes 60; if the fade-ins then allow 40, the sides
        // get -40 and 40.
        a = -LimitStepAmount(pi, -a, a < 0 ? 33389 : 33388, 1);
    }
    d.ds_Kinds = DK_FADE_IN;
    a = LimitStepAmount(pi, a, a < 0 ? 33387 : 33386, 1);
    int32_t result = 0;
    if (GetFirstSelectedObject(pi)) {
        if (bothSides) {
            d.ds_Kinds = DK_FADE_OUT;
            result = ApplyObjectStep(pi, -a, 1.0, -a < 0 ? 33388 : 33389, 1, 0);
        }
        d.ds_Kinds = DK_FADE_IN;
        result = ApplyObjectStep(pi, a, 1.0, a < 0 ? 33387 : 33386, 1, 0);
    }
    return result;
}

int FollowsTrackEdits(ProjektInfo* pi, SampleInfo*) {
    return (GetObjectMode(pi) & OM_LINK_TRACK) || (pi && (pi->pi_Flags & PF_ONEWAVEVIEW)) ? 1 : 0;
}

int RippleFlag(ProjektInfo* pi, int) {
    // The mode is compared as a whole value here, not tested by bits: only exactly 2 or 4 gives
    // 16.
    const int32_t m = GetObjectMode(pi);
    return m == 2 || m == 4 ? 16 : 0;
}

// Looks for the first move-locked object from p on. Only the result 1 means blocked: in
// until-silence mode *out can also be set with result 0, and then names the object after the gap.
int FindLockedObjectAfter(ProjektInfo* pi, SampleInfo* track, int32_t p, int32_t* out, uint32_t flags) {
    if (out) *out = -1;
    PlayListEntry* prev = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; prev = o, o = NextOf(o)) {
        if (o->ple_StartZeit >= p) {
            if (IsMoveLocked(o)) {
                if (out) *out = o->ple_StartZeit;
                return 1;
            }
            // In this mode the search ends at the first gap. After an object ending at 1000, one
            // starting at 1000 is still connected, while one starting at 1200 ends the search with
            // *out = 1200. The lock test comes first, so a locked object right behind the gap
            // still blocks.
            if (GetObjectMode(pi) == OM_UNTIL_SILENCE && prev && prev->ple_EndZeit < o->ple_StartZeit ) {
                if (out) *out = o->ple_StartZeit;
                return 0;
            }
        } else if ((flags & 0x2000) && o->ple_EndZeit >= p && IsMoveLocked(o)) {
            // With flag 0x2000 a locked object that starts before p but reaches it blocks too, and
            // its end is reported instead of its start.
            if (out) *out = o->ple_EndZeit;
            return 1;
        }
    }
    return 0;
}

// The question comes at most once: the first blocked track decides and its answer ends the scan. A
// negative first track counts as 0, and a last track beyond the project ends the loop.
int CheckLockedTracks(ProjektInfo* pi, int32_t first, int32_t last, int32_t p, uint32_t flags) {
    if (!pi) return 0;
    for (int32_t i = std::max(0, first); i <= last; ++i) {
        SampleInfo* t = GetTrackByIndex(pi, i);
        if (!t) break;
        if ((flags & 0x4000) && (t->si_TrackFlags & TRACK_LOCKED)) continue;
        int32_t at = -1;
        if (FindLockedObjectAfter(pi, t, p, &at, flags))
            return ThreeChoiceRequesterRes(21440, 21441, 21368, 21442) & 0xFFFF;
    }
    return 0;
}

// Shifts only objects that start at or after from; one that merely reaches past it stays. No lock
// or limit is checked and the list is not sorted again, so the caller must choose an amount that
// keeps the order. Returns 1 when an object or marker was shifted.
int ShiftObjectsAfter(ProjektInfo* pi, SampleInfo* track, int32_t amount, int32_t from, int moveMarkers) {
    int any = 0;
    int64_t last = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (o->ple_StartZeit >= from) {
            MoveObjectBy(o, amount);
            last = std::max<int64_t>(last, o->ple_EndZeit);
            any = 1;
        }
    // Markers belong to the project, not to a track. Tying them to the first track lets a caller
    // go through all tracks and still shift them only once.
    if (track == HeadOf<SampleInfo>(&pi->pi_TrackList) && moveMarkers) {
        bool moved = false;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Start >= from) {
                m->mle_Start += amount;
                m->mle_End += amount;
                last = std::max<int64_t>(last, m->mle_End);
                moved = true;
                any = 1;
            }
        if (moved) NotifyMarkerChanged(pi, nullptr, 4);
    }
    // The length only grows here; shifting to the left never shortens the project.
    if (last > pi->pi_Length) ResizeProject(pi, last);
    return any;
}

MarkerListEntry* IsRangeEntry(ProjektInfo* pi, void* pointer) {
    if (!pi || !pointer) return nullptr;
    // The pointer is only compared with the entries, so it may be of another type or point to an
    // entry that is already gone.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m))
        if (m == pointer) return m;
    return nullptr;
}

// The end does not belong to the range: one from 100 to 200 holds 199 but not 200. Where ranges
// overlap, the first in the list is returned.
MarkerListEntry* FindRangeAt(ProjektInfo* pi, int32_t position) {
    if (!pi) return nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m))
        if (m->mle_Start <= position && position < m->mle_End) return m;
    return nullptr;
}
