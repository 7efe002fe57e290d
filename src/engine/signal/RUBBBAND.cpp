// Track automation curves. Points are pooled RubberListEntry records kept in
// ascending position; the render engine reads them on the playback thread, so
// every walk and every change of a point list happens under ListAccess.
#include "engine/signal/RUBBBAND.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/Startup.h"

namespace {

// Edits, copies and evaluates the automation curves held in a track's si_Curves slots. The setters
// go through InsertCurvePoint, which keeps positions ascending, or AddCurvePoint, which appends
// and leaves the order to its caller; removals end in Unlink, which also drops cached cursors.
// Copying works from a Snapshot, so a curve can be changed while its old points are read. A point
// holds its value and an absolute value from which ScaleCurveValues derives new values after a
// volume or pan change. Functions holding ListAccess call others that take it again, so it has to
// nest within a thread. The hooks here supply what other parts know.
TrackCurveHooks g_hooks;

// The first two bound the values read from slots other than volume. Volume values may go above
// 32767, so ScaleCurveValues uses the wider upper limit.
constexpr int32_t kMinCurveValue = -32768, kMaxCurveValue = 32767, kMaxVolumeValue = 8388607;
constexpr COLORREF kSurroundCurveColour = 0xFF0000;  // RGB(0,0,255)
constexpr COLORREF kNoColour = 0xFFFFFFFFu;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kTrackCurveSlots; }

// Toward zero, saturated to the int32 range (NaN gives 0).
int32_t Trunc(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for NaN and
    // for values outside int32. Within the range -2.7 becomes -2.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t Clamp64(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t ClampValue(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A double stored as a point value; kept inside the float range.
float ToFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    // The limit lies just under the largest float (about 3.4e38), since converting a double beyond
    // the float range is undefined.
    if (v > 3.0e38) return 3.0e38f;
    if (v < -3.0e38) return -3.0e38f;
    return static_cast<float>(v);
}

RubberListEntry* First(const TrackCurve* c) { return HeadOf<RubberListEntry>(&c->tc_Points); }
RubberListEntry* Last(const TrackCurve* c) { return TailOf<RubberListEntry>(&c->tc_Points); }
RubberListEntry* Next(const RubberListEntry* p) { return NextOf(p); }
RubberListEntry* Prev(const RubberListEntry* p) { return PrevOf(p); }

// A slot of a record that was never set up gets an empty list before use.
void EnsureList(TrackCurve* c) {
    // A null head is taken as the sign that the list was not set up; an initialized list keeps its
    // points.
    if (!c->tc_Points.head) InitListUnlocked(&c->tc_Points, &c->tc_PointCount);
}

// Compares addresses without reading through point, so a pointer that is no longer in the list can
// be tested too. The caller must hold ListAccess during the walk.
bool Contains(const TrackCurve* c, const RubberListEntry* point) {
    for (RubberListEntry* p = First(c); p; p = Next(p))
        if (p == point) return true;
    return false;
}

// The new point is in no list yet; the caller has to link it. Returns null when no record could be
// created.
RubberListEntry* NewPoint(int32_t position, float value, int32_t flags, double absolute) {
    RubberListEntry* p = CreateRubberListEntry("RUBBBAND", __LINE__);
    if (!p) return nullptr;
    p->rle_Position = position;
    p->rle_Value = value;
    p->rle_Shape = flags;
    p->rle_Word = 0;
    p->rle_Absolute = absolute;
    return p;
}

// Unlinks a point known to belong to the curve and frees it.
void Unlink(TrackCurve* c, RubberListEntry* p) {
    ListAccess la(1);
    if (la.Failed()) return;
    // GetCurveValueCached starts its walk at the cursor, so a cursor left on this point would lead
    // it into a freed record.
    if (c->tc_Cursor == p) c->tc_Cursor = nullptr;
    if (c->tc_Cursor2 == p) c->tc_Cursor2 = nullptr;
    RemoveNode(&p->node, &c->tc_PointCount);
    FreeRubberListEntry(p);
}

// The absolute value of value v in a slot: the gain relative to the track volume
// for the volume slot, v + the track's pan for every other slot.
double AbsoluteValue(const SampleInfo* track, int32_t slot, double v) {
    // With a track volume of 0, a value of 0 gives the gain 1.0. The extra 0.1 keeps the divisor
    // above zero at the volume -32768. For pan, value 100 and track pan 50 give 150, from which
    // ScaleCurveValues later subtracts the new pan.
    if (slot == kCurveVolume) return (v + 32768.1) / (track->si_MixChannel.mc_Volume + 32768.1);
    return v + track->si_MixChannel.mc_Pan;
}

int32_t BuiltInControllerDefault(int32_t slot) {
    static const int32_t kDefaults[16] = {-10000, 10000, -20000, 20000, -30000, 30000, -5000, 5000,
                                          -15000, 15000, -25000, 25000, -25000, 25000, -250,  250};
    // The table must hold an entry for each slot from the first to the last controller, as the
    // slot's distance from the first is used as the index.
    if (slot >= kCurveFirstController && slot <= kCurveLastController) return kDefaults[slot - kCurveFirstController];
    return 0;
}

// The value of the line from p to a at hi, truncated; a's value when hi lies
// outside their span or a does not lie after p.
int32_t Interpolated(const RubberListEntry* p, const RubberListEntry* a, int32_t hi) {
    // The first test also keeps the division below from meeting a zero span. With p at 100 (value
    // 0), a at 200 (value 1000) and hi 150, the result is 500.
    if (!(a->rle_Position > p->rle_Position) || hi < p->rle_Position || hi > a->rle_Position)
        return Trunc(a->rle_Value);
    // The difference is cut to a whole number before scaling: from 0 to 10.9 the line rises by 10.
    const double d = Trunc(static_cast<double>(a->rle_Value) - p->rle_Value);
    return Trunc(p->rle_Value + d * (static_cast<double>(hi) - p->rle_Position) /
                                    (static_cast<double>(a->rle_Position) - p->rle_Position));
}

// The point values of a curve, taken before the curve (or another one) changes.
struct PointCopy {
    int32_t position;
    float value;
    int32_t shape;
    double absolute;
};
// Callers may insert into the very curve they copy from, as the walk over the copy does not meet
// the new points. A failed lock gives an empty result, the same as a curve without points.
std::vector<PointCopy> Snapshot(const TrackCurve* c) {
    std::vector<PointCopy> v;
    ListAccess la(1);
    if (la.Failed()) return v;
    for (RubberListEntry* p = First(c); p; p = Next(p))
        v.push_back({p->rle_Position, p->rle_Value, p->rle_Shape, p->rle_Absolute});
    return v;
}

// Finds the project that holds a track (virtual or wave project list).
ProjektInfo* ProjectOfTrack(SampleInfo* track) {
    if (!GI || !track) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    // Tracks are matched by address, so the search needs no index or name and a copy of a track
    // does not match.
    for (EngineList* l : {&GI->gi_VirtualProjects, &GI->gi_WaveProjects})
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(l); pi; pi = NextOf(pi))
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                if (t == track) return pi;
    return nullptr;
}

// Gives null for a negative index or one past the last track. The list is walked from its head, so
// the caller must hold ListAccess.
SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    if (index < 0) return nullptr;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

bool IsVirtual(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

void RefreshExtSwitches(SampleInfo* track) {
    if (g_hooks.RefreshTrackExtSwitches) {
        g_hooks.RefreshTrackExtSwitches(track);
        return;
    }
    // Without a hook, bit 0 of the extension flags just mirrors TF_HIDDEN; a track without an
    // extension record has nothing to update.
    if (TrackExtInfo* te = track->si_TrackExt) {
        if (track->si_TrackFlags & TF_HIDDEN)
            te->te_Flags |= 0x1u;
        else
            te->te_Flags &= ~0x1u;
    }
}

// New position of a point when a span is removed (1), inserted (2) or cropped to (3).
int32_t ShiftedPosition(int32_t pos, int32_t a, int32_t b, int mode, int32_t length) {
    switch (mode) {
        case 1:
            // Removing 100 to 300 moves a point at 500 to 300, while one at 200 falls back to 100
            // and one at 50 stays.
            if (pos > b) return Clamp64(static_cast<int64_t>(pos) - (static_cast<int64_t>(b) - a));
            if (pos > a) return a;
            return pos;
        case 2:
            // A point exactly at a stays before the inserted span: inserting 100 to 300 leaves 100
            // alone and moves 150 to 350.
            if (pos > a) return Clamp64(static_cast<int64_t>(pos) + (static_cast<int64_t>(b) - a));
            return pos;
        case 3:
            // Points outside the kept span are moved to the ends, not removed. Cropping to 100 to
            // 300 turns 150 into 50, 50 into 0 and 500 into length.
            if (pos > b) return length;
            if (pos >= a) return pos - a;
            return 0;
        default: return pos;
    }
}

// Shifts positions in every slot, whether its curve is on or not, without relinking any point.
// Points inside a removed span land together on a, so more than the two that InsertCurvePoint
// allows can share a position afterwards.
void ShiftSlots(SampleInfo* track, int32_t a, int32_t b, int mode, int32_t length) {
    ListAccess la(1);
    if (la.Failed()) return;
    for (TrackCurve& c : track->si_Curves)
        for (RubberListEntry* p = First(&c); p; p = Next(p))
            p->rle_Position = ShiftedPosition(p->rle_Position, a, b, mode, length);
}

void Report(CurvePointRef* out, int32_t position, float value) {
    if (out) *out = {position, value};
}

}  // namespace

TrackCurveHooks& GetTrackCurveHooks() { return g_hooks; }

// --- slots and switches -------------------------------------------------------

TrackCurve* GetCurveSlot(SampleInfo* track, int32_t slot) {
    // The result points into the track itself, so it is valid just as long as the track and must
    // not be freed.
    if (!track || !ValidSlot(slot)) return nullptr;
    return &track->si_Curves[slot];
}

// Volume, pan and surround depth have their switches in the track flags, other slots in their own
// tc_Flags. A null trackFlags means the track's current flags; a caller can pass a different set
// to test that instead.
int IsCurveOn(SampleInfo* track, const uint32_t* trackFlags, int32_t slot) {
    if (!track || !ValidSlot(slot)) return 0;
    const uint32_t f = trackFlags ? *trackFlags : track->si_TrackFlags;
    switch (slot) {
        case kCurveVolume: return (f & TF_VOLUMECURVE) ? 1 : 0;
        case kCurvePan: return (f & TF_PANCURVE) ? 1 : 0;
        case kCurveSurroundDepth: return (f & TF_SURROUNDCURVE) ? 1 : 0;
        default: return (track->si_Curves[slot].tc_Flags & TC_ON) ? 1 : 0;
    }
}

int IsCurveActive(SampleInfo* track, const uint32_t* trackFlags, int32_t slot) {
    if (!track || !ValidSlot(slot)) return 0;
    // Unlike IsCurveOn, a null trackFlags makes volume and pan inactive here instead of falling
    // back to the track's flags, so callers that mean the current state pass
    // &track->si_TrackFlags.
    if ((slot == kCurveVolume || slot == kCurvePan) && !trackFlags) return 0;
    const uint32_t f = trackFlags ? *trackFlags : track->si_TrackFlags;
    switch (slot) {
        case kCurveVolume: return (f & TF_VOLUMECURVE) ? 1 : 0;
        case kCurvePan: return (f & TF_PANCURVE) ? 1 : 0;
        case kCurveSurroundDepth: return (f & TF_SURROUNDCURVE) ? 1 : 0;
        default: return (track->si_Curves[slot].tc_Flags & TC_ACTIVE) ? 1 : 0;
    }
}

int32_t GetCurveDefault(SampleInfo* track, int32_t slot) {
    if (!track || !ValidSlot(slot)) return 0;
    switch (slot) {
        case kCurveVolume: return track->si_MixChannel.mc_Volume;
        // The sign is opposite to the track's pan, so a point at the default has the absolute
        // value 0: pan 100 gives -100, and -100 + 100 is 0. Negating in 64 bits avoids overflow
        // for the smallest int32, which is clamped to the largest.
        case kCurvePan: return Clamp64(-static_cast<int64_t>(track->si_MixChannel.mc_Pan));
        case kCurveSurroundDepth: return 11119;
        default: break;
    }
    const int32_t fixed = track->si_Curves[slot].tc_FixedValue;
    // A fixed value set for the slot wins over the built-in defaults; kNoFixedValue marks that
    // there is none.
    if (fixed != kNoFixedValue) return fixed;
    return slot == kCurveSpare ? -750 : BuiltInControllerDefault(slot);
}

namespace {
float EmptyCurveValue(SampleInfo* track, int32_t slot) {
    if (slot >= kCurveFirstController && slot <= kCurveSpare) {
        const int32_t fixed = track->si_Curves[slot].tc_FixedValue;
        if (fixed != kNoFixedValue) return static_cast<float>(fixed);
    }
    return static_cast<float>(GetCurveDefault(track, slot));
}
}  // namespace

float GetCurveFirstValue(SampleInfo* track, int32_t slot) {
    if (!track || !ValidSlot(slot)) return 0.0f;
    ListAccess la(1);
    // A failed lock is answered like an empty curve, so the caller gets a usable value either way.
    if (la.Failed()) return EmptyCurveValue(track, slot);
    if (RubberListEntry* p = First(&track->si_Curves[slot])) return p->rle_Value;
    return EmptyCurveValue(track, slot);
}

float GetCurveLastValue(SampleInfo* track, int32_t slot) {
    if (!track || !ValidSlot(slot)) return 0.0f;
    ListAccess la(1);
    if (la.Failed()) return EmptyCurveValue(track, slot);
    if (RubberListEntry* p = Last(&track->si_Curves[slot])) return p->rle_Value;
    return EmptyCurveValue(track, slot);
}

COLORREF GetCurveColour(SampleInfo* track, int32_t slot) {
    if (!ValidSlot(slot)) return 0;
    if (slot == kCurveVolume) return GetDisplayColours().RubberBands;
    if (slot == kCurvePan) return GetDisplayColours().PanoramaRubberBands;
    if (slot == kCurveSurroundDepth) return kSurroundCurveColour;
    // The three colours above do not depend on the track and are given even without one; from here
    // on the slot's record is needed.
    if (!track) return 0;
    const COLORREF own = track->si_Curves[slot].tc_Colour;
    if (slot == kCurveSpare) return own == kNoColour ? 0 : own;
    // The hook decides before the slot's own colour. Without a hook, a controller slot that has no
    // colour takes the volume curve's.
    if (g_hooks.GetControllerColour) return g_hooks.GetControllerColour(track, slot);
    return own == kNoColour ? GetDisplayColours().RubberBands : own;
}

// --- setting points -----------------------------------------------------------

RubberListEntry* InsertCurvePoint(TrackCurve* curve, int32_t position, float value, int32_t flags, double absolute) {
    if (!curve) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    EnsureList(curve);
    RubberListEntry* last = nullptr;  // the last point at or before the position
    int32_t same = 0;
    // The walk goes on through points at the same position, so last ends on the latest of them and
    // a new point lands behind it.
    for (RubberListEntry* p = First(curve); p && p->rle_Position <= position; p = Next(p)) {
        if (p->rle_Position == position) ++same;
        last = p;
    }
    // Two points at one position form a vertical step, and a third would add nothing. With values
    // 0 and 50 at position 100, inserting 80 there leaves 0 and 80: the second point is
    // overwritten and returned.
    if (same >= 2) {
        last->rle_Position = position;
        last->rle_Value = value;
        last->rle_Shape = flags;
        last->rle_Absolute = absolute;
        return last;
    }
    RubberListEntry* p = NewPoint(position, value, flags, absolute);
    if (!p) return nullptr;
    // Linking behind last keeps the list ascending; without such a point the new one comes before
    // all others.
    if (last)
        InsertNode(&curve->tc_Points, &p->node, &last->node, &curve->tc_PointCount);
    else
        AddHead(&curve->tc_Points, &p->node, &curve->tc_PointCount);
    return p;
}

// Appends without comparing positions, so callers must pass them in ascending order: the readers
// stop at the first point at or past their position. The absolute value starts as 0.
RubberListEntry* AddCurvePoint(TrackCurve* curve, int32_t position, float value, int32_t flags) {
    if (!curve) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    EnsureList(curve);
    RubberListEntry* p = NewPoint(position, value, flags, 0.0);
    if (!p) return nullptr;
    AddTail(&curve->tc_Points, &p->node, &curve->tc_PointCount);
    return p;
}

RubberListEntry* SetCurvePoint(SampleInfo* track, int32_t position, int32_t value, int32_t flags, int32_t slot,
                               int force) {
    if (!track || !ValidSlot(slot)) return nullptr;
    // Writing to an inactive curve is refused with null unless force is set, which the copy
    // functions use to fill slots whatever their switches say.
    if (!force && !IsCurveActive(track, &track->si_TrackFlags, slot)) return nullptr;
    return InsertCurvePoint(&track->si_Curves[slot], position, static_cast<float>(value), flags,
                            AbsoluteValue(track, slot, value));
}

// Differs from SetCurvePoint in adding at the tail, with no search and no overwriting of a point
// at the same position. The position must not lie before the curve's last point.
RubberListEntry* AppendCurvePoint(SampleInfo* track, int32_t position, int32_t value, int32_t flags, int32_t slot,
                                  int force) {
    if (!track || !ValidSlot(slot)) return nullptr;
    if (!force && !IsCurveActive(track, &track->si_TrackFlags, slot)) return nullptr;
    RubberListEntry* p = AddCurvePoint(&track->si_Curves[slot], position, static_cast<float>(value), flags);
    // A defined absolute value, so that a later rescale keeps the point.
    if (p) p->rle_Absolute = AbsoluteValue(track, slot, value);
    return p;
}

// Removes the point before the given one when it and both its neighbours hold nearly the same
// value. The given point stays, so the caller's pointer remains valid, and the curve's first point
// stays because two predecessors are required.
void PruneRedundantPoint(SampleInfo* track, RubberListEntry* point, int32_t slot) {
    TrackCurve* c = GetCurveSlot(track, slot);
    if (!c || !point) return;
    ListAccess la(1);
    if (la.Failed()) return;
    if (!Contains(c, point)) {
        InternalFailure("Point not in curve in PruneRedundantPoint", "RUBBBAND", __LINE__, 0);
        return;
    }
    RubberListEntry* pred = Prev(point);
    RubberListEntry* pp = pred ? Prev(pred) : nullptr;
    if (!pp) return;
    // The third comparison stops slow ramps from being eaten away: 10.0, 10.2, 10.4 loses its
    // middle point, but 10.0, 10.4, 10.8 keeps it, as the ends differ by 0.8.
    if (std::fabs(static_cast<double>(pred->rle_Value) - pp->rle_Value) < 0.5 &&
        std::fabs(static_cast<double>(point->rle_Value) - pred->rle_Value) < 0.5 &&
        std::fabs(static_cast<double>(point->rle_Value) - pp->rle_Value) < 0.5)
        Unlink(c, pred);
}

void CopyCurvePointsToSlot(SampleInfo* track, int32_t offset, TrackCurve* source, int32_t slot) {
    if (!track || !source || !ValidSlot(slot)) return;
    bool first = true;
    for (const PointCopy& s : Snapshot(source)) {
        RubberListEntry* p = SetCurvePoint(track, Clamp64(static_cast<int64_t>(s.position) + offset), Trunc(s.value),
                                           s.shape, slot, 0);
        // Just the first copied point is checked, since that is where the copy joins what the
        // track already held; the points inside the copy stay as they were.
        if (p && first) {
            PruneRedundantPoint(track, p, slot);
            first = false;
        }
    }
}

// --- removing points ----------------------------------------------------------

void RemoveCurvePoint(TrackCurve* curve, RubberListEntry* point) {
    if (!curve || !point) {
        InternalFailure("No curve or point in RemoveCurvePoint", "RUBBBAND", __LINE__, 0);
        return;
    }
    ListAccess la(1);
    if (la.Failed()) return;
    // Unlinking a point of another curve would lower the wrong curve's count and could leave that
    // curve's cursor on a freed record.
    if (!Contains(curve, point)) {
        InternalFailure("Point not in curve in RemoveCurvePoint", "RUBBBAND", __LINE__, 0);
        return;
    }
    Unlink(curve, point);
}

void DeleteCurvePoint(SampleInfo* track, RubberListEntry* point, int32_t slot, int mirror) {
    TrackCurve* c = GetCurveSlot(track, slot);
    if (!c || !point) return;
    int32_t pos;
    float value;
    {
        ListAccess la(1);
        if (la.Failed()) return;
        if (!Contains(c, point)) {
            InternalFailure("Point not in curve in DeleteCurvePoint", "RUBBBAND", __LINE__, 0);
            return;
        }
        // Position and value are saved first because Unlink frees the point, and the search on the
        // linked track needs both.
        pos = point->rle_Position;
        value = point->rle_Value;
        Unlink(c, point);
    }
    // The lock's scope has ended by here, so the hook that finds the partner is called without
    // this function holding it.
    if (!mirror || !(track->si_TrackFlags & TF_LINKED) || !g_hooks.GetLinkedTrack) return;
    SampleInfo* partner = g_hooks.GetLinkedTrack(ProjectOfTrack(track), track);
    if (!partner || partner == track) return;
    TrackCurve* pc = &partner->si_Curves[slot];
    ListAccess la(1);
    if (la.Failed()) return;
    for (RubberListEntry* p = First(pc); p;) {
        RubberListEntry* next = Next(p);
        // The partner's point need not be the same record, so it is matched by exact position and
        // a value within 0.5. The successor was fetched before, as Unlink frees p.
        if (p->rle_Position == pos && std::fabs(static_cast<double>(p->rle_Value) - value) < 0.5) Unlink(pc, p);
        p = next;
    }
}

void DeleteCurvePoints(ProjektInfo*, SampleInfo* track, int32_t from, int32_t to, int32_t slot, int keep) {
    TrackCurve* c = GetCurveSlot(track, slot);
    if (!c || !IsCurveActive(track, &track->si_TrackFlags, slot)) return;
    const int32_t lo = from < to ? from : to, hi = from < to ? to : from;
    ListAccess la(1);
    if (la.Failed()) return;
    // The order of the arguments picks the mode. An ascending pair removes the points from `from`
    // up to but not including `to`, and keep has no effect.
    if (from < to) {
        for (RubberListEntry* p = First(c); p;) {
            RubberListEntry* next = Next(p);
            if (p->rle_Position >= lo && p->rle_Position < hi) Unlink(c, p);
            p = next;
        }
        return;
    }
    // With a descending or equal pair the points after lo up to and including hi go. The walk
    // finds the last point at or before lo, the last one inside the span and the first one behind
    // it.
    RubberListEntry *before = nullptr, *held = nullptr, *after = nullptr;
    for (RubberListEntry* p = First(c); p;) {
        RubberListEntry* next = Next(p);
        if (p->rle_Position <= lo) {
            before = p;
        } else if (p->rle_Position <= hi) {
            // Removal lags one point behind, so the last point of the span survives the walk and
            // can be reused at hi.
            if (held) Unlink(c, held);
            held = p;
        } else {
            after = p;
            break;
        }
        p = next;
    }
    if (keep && after) {
        if (held) {
            // The held point slides along its line to hi, so the curve behind hi keeps its course.
            // Held at 180 with value 0, after at 280 with value 100 and hi 200 give value 20 at
            // 200. The value must be computed before the position changes.
            const int32_t v = Interpolated(held, after, hi);
            held->rle_Position = hi;
            held->rle_Value = static_cast<float>(v);
            held->rle_Absolute = AbsoluteValue(track, slot, v);
        } else {
            // No point lay inside the span, so a new one is set on the line from before to after,
            // or at the value of after when nothing comes before.
            const int32_t v = before ? Interpolated(before, after, hi) : Trunc(after->rle_Value);
            SetCurvePoint(track, hi, v, 0, slot, 1);
        }
    } else if (held) {
        // Without keep, or with no point behind hi to lead to, the last point of the span goes as
        // well.
        Unlink(c, held);
    }
}

void DeleteTrackCurveRange(SampleInfo* track, int32_t start, int32_t end, int closeGap) {
    if (!track || end <= start) return;
    // Works on every slot, active or not. For 100 to 300 with closeGap, a point at 100 is removed,
    // while those at 300 and 500 move to 100 and 300; without closeGap they stay.
    const int64_t gap = static_cast<int64_t>(end) - start;
    ListAccess la(1);
    if (la.Failed()) return;
    for (TrackCurve& c : track->si_Curves) {
        for (RubberListEntry* p = First(&c); p;) {
            RubberListEntry* next = Next(p);
            if (p->rle_Position >= start && p->rle_Position < end)
                Unlink(&c, p);
            else if (closeGap && p->rle_Position >= end)
                p->rle_Position = Clamp64(p->rle_Position - gap);
            p = next;
        }
    }
}

// --- copying and moving -------------------------------------------------------

int CopyCurve(TrackCurve* target, const TrackCurve* source) {
    if (!target || !source) return 0;
    // The points are added behind those the target already has. Copying them first also lets
    // target and source be the same curve: the walk would otherwise keep meeting the points it
    // appends.
    const std::vector<PointCopy> points = Snapshot(source);
    if (target != source) {
        target->tc_Flags = source->tc_Flags;
        std::memcpy(target->tc_Name, source->tc_Name, sizeof target->tc_Name);
        target->tc_Name[sizeof target->tc_Name - 1] = 0;
    }
    for (const PointCopy& s : points)
        if (!AddCurvePoint(target, s.position, s.value, s.shape)) return 0;
    return 1;
}

int CopyTrackCurves(ProjektInfo* source, ProjektInfo* target, int32_t from, int32_t to, int32_t firstSourceTrack,
                    int32_t firstTargetTrack, int32_t trackCount, int append, int32_t offset) {
    if (!IsVirtual(source) || !target) return 0;
    // The track pairs, until either project runs out of tracks.
    std::vector<std::pair<SampleInfo*, SampleInfo*>> pairs;
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        SampleInfo* s = TrackAt(source, firstSourceTrack);
        SampleInfo* t = TrackAt(target, firstTargetTrack);
        for (int32_t i = 0; i < trackCount && s && t; ++i, s = NextOf(s), t = NextOf(t)) pairs.emplace_back(s, t);
    }
    // The source position `from` lands on offset: with from 1000 and offset 5000, a point at 1500
    // goes to 5500. Both ends of the span are included.
    const int64_t shift = static_cast<int64_t>(offset) - from;
    int ok = 1;
    for (int32_t slot = 0; slot < kTrackCurveSlots; ++slot) {
        for (auto [s, t] : pairs) {
            t->si_MixChannel.mc_Volume = s->si_MixChannel.mc_Volume;
            // These flags hold just while the slot's points are written; the source's flags
            // replace them below.
            t->si_TrackFlags = TF_VOLUMECURVE | TF_PANCURVE;
            for (const PointCopy& p : Snapshot(&s->si_Curves[slot])) {
                if (p.position < from || p.position > to) continue;
                const int32_t pos = Clamp64(p.position + shift);
                // Appending skips the ordered insertion, so it suits targets whose points in the
                // slot end before the first copied position.
                RubberListEntry* n = append ? AppendCurvePoint(t, pos, Trunc(p.value), p.shape, slot, 1)
                                            : SetCurvePoint(t, pos, Trunc(p.value), p.shape, slot, 1);
                if (!n) {
                    ok = 0;
                    continue;
                }
                // Replaces the absolute value that the setter computed with the source's own, so a
                // later rescale treats the copy like the original.
                n->rle_Absolute = p.absolute;
            }
            t->si_TrackFlags = s->si_TrackFlags;
            t->si_MixChannel.mc_Volume = s->si_MixChannel.mc_Volume;
            t->si_MixChannel.mc_Gain = s->si_MixChannel.mc_Gain;
            t->si_MixChannel.mc_Pan = s->si_MixChannel.mc_Pan;
            // Targets marked as undo copies take the flags, but their extension switches are left
            // untouched.
            if (!(target->pi_State & PS_UNDOCOPY)) RefreshExtSwitches(t);
            std::memcpy(t->si_TrackName, s->si_TrackName, sizeof t->si_TrackName);
            t->si_TrackName[sizeof t->si_TrackName - 1] = 0;
            TrackCurve& tc = t->si_Curves[slot];
            const TrackCurve& sc = s->si_Curves[slot];
            tc.tc_Flags = sc.tc_Flags;
            tc.tc_Controller = sc.tc_Controller;
            std::memcpy(tc.tc_ControllerSettings, sc.tc_ControllerSettings, sizeof tc.tc_ControllerSettings);
        }
    }
    return ok;
}

int CopyTrackCurvesOffset(SampleInfo* target, SampleInfo* source, int32_t offset) {
    if (!target || !source) return 0;
    int ok = 1;
    for (int32_t slot = 0; slot < kTrackCurveSlots; ++slot) {
        // Taken before any point is set, so a track can be copied onto itself with an offset.
        const std::vector<PointCopy> points = Snapshot(&source->si_Curves[slot]);
        // The target's own flags are put back after each slot. Its volume and pan stay too, so the
        // absolute values come out relative to the target, unlike in CopyTrackCurves, which takes
        // over the source's.
        const uint32_t flags = target->si_TrackFlags;
        target->si_TrackFlags = TF_VOLUMECURVE | TF_PANCURVE;
        for (const PointCopy& p : points)
            if (!SetCurvePoint(target, Clamp64(static_cast<int64_t>(p.position) + offset), Trunc(p.value), p.shape, slot,
                               1))
                ok = 0;
        target->si_TrackFlags = flags;
    }
    return ok;
}

int AddProjectCurvesOffset(ProjektInfo* source, ProjektInfo* target, int32_t offset) {
    if (!IsVirtual(source) || !IsVirtual(target)) return 0;
    std::vector<std::pair<SampleInfo*, SampleInfo*>> pairs;
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList);
        SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList);
        // Tracks are paired by their place in the two lists, and surplus tracks of the longer one
        // are ignored. The pairs are used after the lock is released, so both projects' tracks
        // must exist until the call ends.
        for (; s && t; s = NextOf(s), t = NextOf(t)) pairs.emplace_back(s, t);
    }
    int ok = 1;
    for (auto [s, t] : pairs)
        if (!CopyTrackCurvesOffset(t, s, offset)) ok = 0;
    return ok;
}

void ShiftCurvePositions(ProjektInfo* pi, int32_t a, int32_t b, int mode) {
    // Mode 1 removes, 2 inserts and 3 crops. Cropping uses pi_Length as it stands at the call for
    // points behind the span.
    if (!IsVirtual(pi) || mode < 1 || mode > 3) return;
    ListAccess la(1);
    if (la.Failed()) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ShiftSlots(t, a, b, mode, pi->pi_Length);
}

void ShiftTrackCurvePositions(SampleInfo* track, int32_t a, int32_t b, int mode) {
    // Cropping is not accepted for a single track, because it needs a length and none is passed
    // here.
    if (!track || (mode != 1 && mode != 2)) return;
    ShiftSlots(track, a, b, mode, 0);
}

void HalveCurvePositions(ProjektInfo* pi) {
    if (!pi) return;
    ListAccess la(1);
    if (la.Failed()) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (TrackCurve& c : t->si_Curves)
            for (RubberListEntry* p = First(&c); p; p = Next(p)) p->rle_Position /= 2;
}

void ScaleCurveValues(SampleInfo* track, int32_t, int32_t level, int32_t slot) {
    TrackCurve* c = GetCurveSlot(track, slot);
    if (!c || !IsCurveOn(track, &track->si_TrackFlags, slot)) return;
    ListAccess la(1);
    if (la.Failed()) return;
    if (slot == kCurvePan) {
        // The absolute value stays unchanged, so repeated pan changes do not add up rounding
        // errors: 150 gives 130 at level 20 and 100 at level 50.
        for (RubberListEntry* p = First(c); p; p = Next(p)) p->rle_Value = ToFloat(p->rle_Absolute - level);
        return;
    }
    // The inverse of AbsoluteValue for volume: a gain of 0.5 at level 0 gives 32768.1 * 0.5 -
    // 32768, about -16384.
    const double f = level + 32768.1;
    for (RubberListEntry* p = First(c); p; p = Next(p)) {
        const double a = p->rle_Absolute;
        double v = p->rle_Value;
        // An absolute value above 10 or NaN is not used as a gain. The point keeps its current
        // value, and the gain is worked out anew from it, but not at very low levels: at -32768
        // the divisor is 0.1, and a value of 0 would give 327681.
        if (a > 10.0 || std::isnan(a)) {
            if (level >= -28671) p->rle_Absolute = (v + 32768.1) / f;
        } else {
            v = f * a - 32768.0;
        }
        if (v < kMinCurveValue) v = kMinCurveValue;
        if (v > kMaxVolumeValue) v = kMaxVolumeValue;
        p->rle_Value = static_cast<float>(v);
    }
}

// --- reading values -----------------------------------------------------------

float GetCurveValue(TrackCurve* curve, int32_t x, int32_t end, float startValue, float endValue,
                    CurvePointRef* previous, CurvePointRef* next) {
    if (!curve) return startValue;
    ListAccess la(1);
    if (la.Failed()) return startValue;
    // The walk starts from an imagined point at position 0 with startValue and ends at one at
    // `end` with endValue, so an empty curve is a line between the two.
    int32_t q = 0;
    float qv = startValue;
    RubberListEntry* p = First(curve);
    for (;;) {
        const bool virt = !p;
        const int32_t pos = virt ? end : p->rle_Position;
        const float v = virt ? endValue : p->rle_Value;
        // Skipping spans of zero length avoids dividing by zero and handles steps. With values 0
        // and 50 both at 100, x = 100 gives 0, the end of the line before the step, and x = 101
        // starts from 50.
        if (pos >= x && pos != q) {
            Report(previous, q, qv);
            Report(next, pos, v);
            // From value 0 at 0 to 100 at 200, x = 50 gives 25. Where the ends differ by less than
            // 0.5 the earlier value is returned unchanged.
            if (q < x && std::fabs(static_cast<double>(v) - qv) >= 0.5)
                return static_cast<float>(qv + (static_cast<double>(v) - qv) * (static_cast<double>(x) - q) /
                                                   (static_cast<double>(pos) - q));
            return qv;
        }
        q = pos;
        qv = v;
        if (virt) break;
        p = Next(p);
    }
    // Reached when x lies behind the last position, or when the end falls on the last point; the
    // final value holds, and both neighbours are reported as that one point.
    Report(previous, q, qv);
    Report(next, q, qv);
    return qv;
}

float GetCurveValueCached(TrackCurve* curve, int32_t x, int32_t end, float d, uint32_t* status,
                          CurvePointRef* previous, CurvePointRef* next) {
    uint32_t st = status ? *status : 0;
    // Just these two bits are renewed by each call; other bits in the caller's status pass
    // through. If the lock fails, d comes back with both clear.
    st &= ~(CV_GAP | CV_OUTSIDE);
    auto finish = [&](float result) {
        if (status) *status = st;
        return result;
    };
    if (!curve) {
        st |= CV_OUTSIDE;
        return finish(d);
    }
    ListAccess la(1);
    if (la.Failed()) return finish(d);
    RubberListEntry* first = First(curve);
    RubberListEntry* last = Last(curve);
    // Unlike GetCurveValue, this one does not extend the curve beyond its points: before the
    // first, behind the last and on an empty curve the caller's d is returned.
    if (!first || x < first->rle_Position || x > last->rle_Position) {
        st |= CV_OUTSIDE;
        return finish(d);
    }
    RubberListEntry* before;  // the real point the walk last passed, none at the start
    RubberListEntry* p;
    int32_t q;
    float qv;
    bool qgap;
    RubberListEntry* cursor = curve->tc_Cursor;
    // For rising positions the walk resumes at the point found last time instead of the head. A
    // request before the cursor starts over.
    if (cursor && cursor->rle_Position <= x) {
        before = cursor;
        q = cursor->rle_Position;
        qv = cursor->rle_Value;
        qgap = (cursor->rle_Shape & RLE_GAP) != 0;
        p = Next(cursor);
    } else {
        curve->tc_Cursor = nullptr;
        before = nullptr;
        q = 0;
        // The first value is used from position 0 on, so the stretch up to the first point is
        // flat.
        qv = first->rle_Value;
        qgap = false;
        p = first;
    }
    for (;;) {
        const bool virt = !p;
        const int32_t pos = virt ? end : p->rle_Position;
        const float v = virt ? last->rle_Value : p->rle_Value;
        const bool gap = virt ? false : (p->rle_Shape & RLE_GAP) != 0;
        if (pos >= x && pos != q) {
            // Stores the real point before x, not an imagined one; it is null when no point was
            // passed, and the next call then starts at the head.
            curve->tc_Cursor = before;
            Report(previous, q, qv);
            Report(next, pos, v);
            // The whole span leading to a gap point is a gap, and so is the span behind one up to,
            // but not including, the next plain point. With a gap point at 100 and a plain one at
            // 200, x = 150 gives d and x = 200 gives the plain point's value.
            if ((qgap && (gap || x != pos)) || (!qgap && gap)) {
                st |= CV_GAP;
                return finish(d);
            }
            if (q < x && std::fabs(static_cast<double>(v) - qv) >= 0.5)
                return finish(static_cast<float>(qv + (static_cast<double>(v) - qv) * (static_cast<double>(x) - q) /
                                                          (static_cast<double>(pos) - q)));
            return finish(qv);
        }
        if (virt) break;
        before = p;
        q = pos;
        qv = v;
        qgap = gap;
        p = Next(p);
    }
    curve->tc_Cursor = before;
    Report(previous, q, qv);
    Report(next, q, qv);
    return finish(qv);
}

int32_t GetCurveValueAtEx(ProjektInfo* pi, SampleInfo* track, int32_t x, int32_t slot, CurvePointRef* previous,
                          CurvePointRef* next) {
    if (!pi || !track || !ValidSlot(slot)) {
        // The position -1 tells the caller that there are no neighbours to show.
        Report(previous, -1, 0.0f);
        Report(next, -1, 0.0f);
        return 0;
    }
    // The first and last values extend the curve flat to position 0 and to the project's end. On
    // an empty curve both are the slot's default, so the result is that default everywhere.
    const int32_t start = Trunc(GetCurveFirstValue(track, slot));
    const int32_t endValue = Trunc(GetCurveLastValue(track, slot));
    int32_t v = Trunc(GetCurveValue(&track->si_Curves[slot], x, pi->pi_Length, static_cast<float>(start),
                                    static_cast<float>(endValue), previous, next));
    // Volume is left out because its values may exceed 32767.
    if (slot != kCurveVolume) v = ClampValue(v, kMinCurveValue, kMaxCurveValue);
    return v;
}

int32_t GetCurveValueAt(ProjektInfo* pi, SampleInfo* track, int32_t x, int32_t slot) {
    if (!pi || !track || !ValidSlot(slot)) return 0;
    const TrackCurve& c = track->si_Curves[slot];
    // A fixed slot ignores its points. GetCurveValueAtEx does not look at this flag, and neither
    // do the volume and pan getters built on it.
    if (c.tc_Flags & TC_FIXED) return ClampValue(c.tc_FixedValue, kMinCurveValue, kMaxCurveValue);
    return GetCurveValueAtEx(pi, track, x, slot, nullptr, nullptr);
}

int32_t GetVolumeCurveValue(ProjektInfo* pi, SampleInfo* track, int32_t x) {
    return GetCurveValueAtEx(pi, track, x, kCurveVolume, nullptr, nullptr);
}

int32_t GetPanCurveValue(ProjektInfo* pi, SampleInfo* track, int32_t x) {
    return GetCurveValueAtEx(pi, track, x, kCurvePan, nullptr, nullptr);
}

// --- writing automation -------------------------------------------------------

void WriteAutomationPoint(AudioOutUnit* unit, ProjektInfo* pi, SampleInfo* track, int32_t value, int32_t q, int32_t x,
                          int32_t slot) {
    if (!pi || !track || !ValidSlot(slot) || !g_hooks.GetUnitLoop) return;
    int32_t n = 0, loopStart = 0, loopEnd = 0;
    // Fills in n, which serves below as the expected step from q to x, and the loop bounds;
    // without them no point is written.
    if (!g_hooks.GetUnitLoop(unit, &n, &loopStart, &loopEnd)) return;
    const int64_t q64 = q, x64 = x, n64 = n;
    // Tells steady progress from a jump: with n 1000 and q 5000, an x from 5501 to 6999 counts as
    // steady.
    if (q64 + n64 / 2 < x64 && x64 < q64 + 2 * n64) {
        // The setting is turned from milliseconds into samples: 500 ms at 44100 Hz are 22050.
        const int64_t w =
            static_cast<int64_t>(GetEngineSettings().VisualizerTimeOutMuteSendingMillis) * pi->pi_SampleRate / 1000;
        // The larger position comes first on purpose: it selects the mode that clears the points
        // after q up to x + w and, with keep, sets a point at x + w, so that the older curve goes
        // on from there unchanged.
        DeleteCurvePoints(pi, track, Clamp64(x64 + w), q, slot, 1);
    } else {
        const double speed = g_hooks.GetPlaybackSpeed ? g_hooks.GetPlaybackSpeed() : 1.0;
        auto inLoop = [&](int64_t pos) { return pos >= loopStart && pos <= loopEnd; };
        // A jump counts as a loop restart just when playback runs faster than 0.5 and both x and
        // the place one step before q lie in the loop. Otherwise nothing is written.
        if (!(speed > 0.5) || !inLoop(x64) || !inLoop(q64 - n64)) return;
        // Clears the part of the loop already passed since its start, then sets the value at the
        // loop start, so the curve is level from there to x.
        DeleteCurvePoints(pi, track, loopStart, x, slot, 0);
        if (RubberListEntry* p = SetCurvePoint(track, loopStart, value, 0, slot, 0)) PruneRedundantPoint(track, p, slot);
    }
    // The new point is set last, after older ones in its way are gone. While the value holds
    // still, pruning removes the middle one of three equal points, so a long steady passage does
    // not fill up with points.
    if (RubberListEntry* p = SetCurvePoint(track, x, value, 0, slot, 0)) PruneRedundantPoint(track, p, slot);
}
