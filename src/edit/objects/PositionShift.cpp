// Positions kept outside the objects (display windows, ranges, markers, track
// curves) after a window of the timeline was deleted, inserted or extracted or the
// timeline was scaled; and the group numbers that stay unique across open projects.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"

namespace {

// Narrows a 64-bit result to a valid position: negative values become 0 and too large ones
// INT32_MAX.
int32_t Clamp0(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

// Halve, double or scale one value (kinds 4, 5, 6).
int32_t Scaled(int32_t v, int kind, double factor) {
    // Integer division drops the fraction towards zero, so 7 becomes 3.
    if (kind == SHIFT_HALVE) return v / 2;
    if (kind == SHIFT_DOUBLE) return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) * 2, INT32_MIN, INT32_MAX));
    // Limited while still a double, because converting an out-of-range double to an integer is
    // undefined.
    return static_cast<int32_t>(std::clamp(v * factor, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The two view words are set together with the visible window so that both copies agree after a
// shift.
void SetWindow(TrackDisplay& d, int32_t s, int32_t e) {
    d.td_VisibleStart = s;
    d.td_VisibleEnd = e;
    d.td_ViewWords[0] = s;  // the last-drawn copy of the window
    d.td_ViewWords[1] = e;
}

// Moves one visible window of a track. L, the present project length, serves as the full view
// whenever the old window no longer makes sense.
void ShiftDisplay(TrackDisplay& d, int32_t length, int32_t a, int32_t b, int kind, double factor, int32_t L) {
    const int64_t W = static_cast<int64_t>(b) - a;
    int64_t s = d.td_VisibleStart, e = d.td_VisibleEnd;
    switch (kind) {
        case SHIFT_DELETE:
            // The sign of length selects the rule. A negative one moves the window only if it
            // starts behind b, and otherwise just trims its end to L; a positive one tests start
            // and end separately against a.
            if (length < 0) {
                if (s > b) {
                    s = std::max<int64_t>(0, s - W);
                    e = std::max<int64_t>(0, e - W);
                } else {
                    e = std::min<int64_t>(e, L);
                }
            } else {
                if (s > a) s = std::max<int64_t>(0, s - W);
                if (e > a) e = std::max<int64_t>(0, e - W);
            }
            // A window can collapse when just its end moved: 50..120 with 100..200 deleted becomes
            // 50..20, and so falls back to the whole project.
            if (e <= s) s = 0, e = L;
            break;
        case SHIFT_INSERT:
            // A window exactly as wide as the absolute length is widened to the full project;
            // others stay where they are.
            if (e - s == std::llabs(static_cast<int64_t>(length))) s = 0, e = L;
            break;
        case SHIFT_EXTRACT: s = 0, e = L; break;
        default:
            s = Scaled(static_cast<int32_t>(s), kind, factor);
            e = Scaled(static_cast<int32_t>(e), kind, factor);
            break;
    }
    SetWindow(d, static_cast<int32_t>(s), static_cast<int32_t>(e));
}

// The range rules (kinds 1 to 6) on a start/end pair.
void ShiftSpan(int32_t& start, int32_t& end, int32_t length, int32_t a, int32_t b, int kind, double factor,
               int32_t L) {
    const int64_t W = static_cast<int64_t>(b) - a;
    int64_t s = start, e = end;
    switch (kind) {
        case SHIFT_DELETE: {
            // Positions behind the hole move up by its width, those inside fall onto its start,
            // and earlier ones stay. With 100..200 deleted, 250 becomes 150, 150 becomes 100 and
            // 80 stays 80.
            auto one = [&](int64_t v) { return v > b ? v - W : v > a ? static_cast<int64_t>(a) : v; };
            s = one(s);
            e = one(e);
            // A span that lay wholly inside the hole is now empty, so it is replaced by the full
            // project.
            if (e <= s) s = 0, e = L;
            break;
        }
        case SHIFT_INSERT:
            if (e - s == std::llabs(static_cast<int64_t>(length))) {
                s = 0, e = L;
            } else {
                // An edge exactly at the insert point moves too. Inserting 100..130 turns 50..150
                // into 50..180, so a span across the point grows.
                if (s >= a) s += W;
                if (e >= a) e += W;
            }
            break;
        case SHIFT_EXTRACT:
            // The window a..b becomes the new timeline, with a as 0. For 100..200, the span
            // 120..180 becomes 20..80, 50..150 becomes 0..50, and 150..250 becomes 50..L. Spans
            // that cover the window beyond both ends, or miss it, become 0..L.
            if (s >= a && e <= b) {
                s -= a, e -= a;
            } else if (s < a && e > a && e <= b) {
                s = 0, e -= a;
            } else if (s >= a && s < b && e > b) {
                s -= a, e = L;
            } else {
                s = 0, e = L;
            }
            break;
        default:
            s = Scaled(static_cast<int32_t>(s), kind, factor);
            e = Scaled(static_cast<int32_t>(e), kind, factor);
            break;
    }
    start = Clamp0(s);
    end = Clamp0(e);
}

// Points are moved but not removed, so several can end up at the same position. Only delete,
// insert and extract are handled; the scaling kinds leave the points alone.
void ShiftCurvePoints(SampleInfo* t, int32_t a, int32_t b, int kind, int32_t L) {
    const int32_t W = b - a;
    for (TrackCurve& c : t->si_Curves)
        for (RubberListEntry* r = HeadOf<RubberListEntry>(&c.tc_Points); r; r = NextOf(r)) {
            int32_t& p = r->rle_Position;
            if (kind == SHIFT_DELETE) {
                if (p > b)
                    p -= W;
                else if (p > a)
                    p = a;
            } else if (kind == SHIFT_INSERT) {
                // Unlike the spans, a point exactly at the insert position stays in place.
                if (p > a) p += W;
            } else if (kind == SHIFT_EXTRACT) {
                if (p > b)
                    p = L;
                else if (p >= a)
                    p -= a;
                else
                    p = 0;
            }
        }
}

// The number NextFreeGroupId tries first. It is shared by all open projects and set back to 1 when
// a renumbering run starts.
int32_t g_groupCounter = 1;

// The successor is read after f returns, so f may change an object but must not unlink it.
template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(o);
}

template <class F>
void ForEachOpenProject(F f) {
    // Without the global info there is no project list, so f is simply not called.
    if (!GI) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p)) f(p);
}

}  // namespace

// Expects the edit to be done already, since the project length read here is used as the new full
// extent. The kind checks rely on the numeric order of the SHIFT_ constants, from delete up to
// scale.
void ShiftPositions(ProjektInfo* pi, int32_t length, int32_t a, int32_t b, int kind, double factor, int curvesToo,
                    int markersToo) {
    if (!pi || kind < SHIFT_DELETE || kind > SHIFT_SCALE) return;
    if (kind == SHIFT_DELETE && length == 0) return;
    const int32_t L = pi->pi_Length;
    // Limits the loop to three displays per track, whatever count the project holds.
    const int sections = std::clamp(pi->pi_Displays, 0, 3);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int s = 0; s < sections; ++s) ShiftDisplay(t->si_Displays[s], length, a, b, kind, factor, L);
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        ShiftSpan(r->mle_Start, r->mle_End, length, a, b, kind, factor, L);
    if (markersToo) {
        // Deleting removes the markers inside the window instead of collapsing them onto its
        // start, which is why ShiftSpan is not used for this kind.
        if (kind == SHIFT_DELETE)
            DeleteMarkersInWindow(pi, a, b);
        else
            for (int list = 0; list < 2; ++list)
                for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m))
                    ShiftSpan(m->mle_Start, m->mle_End, length, a, b, kind, factor, L);
    }
    // Track curves are shifted only in projects of kind 2, and not by the scaling kinds.
    if (curvesToo && kind <= SHIFT_EXTRACT && pi->pi_Kind == 2)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ShiftCurvePoints(t, a, b, kind, L);
    // The hooks run last so that they see the shifted markers. The early returns above skip them.
    ObjectEditHooks& eh = GetObjectEditHooks();
    if (eh.renumberCdMarkers) eh.renumberCdMarkers(pi);
    if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
    if (eh.updateProjectCaption) eh.updateProjectCaption(pi);
}

// Treats the window as [a, b): with 100..200, a marker at 99 stays, those at 100 and 199 are
// deleted, and one at 200 moves to 100.
void DeleteMarkersInWindow(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!pi) return;
    const int32_t W = b - a;
    for (int list = 0; list < 2; ++list) {
        MarkerListEntry* next = nullptr;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = next) {
            // Fetched before the entry may be deleted, because m can no longer be followed
            // afterwards.
            next = NextOf(m);
            if (m->mle_Start >= b) {
                m->mle_Start -= W;
                // A moved marker ends where it starts; any former length is dropped.
                m->mle_End = m->mle_Start;
            } else if (m->mle_Start >= a) {
                DeleteCursorEntry(pi, m, list);
                NotifyMarkerChanged(pi, nullptr, 2);
            }
        }
    }
}

// Start and end are tested separately, so a marker entry across the insert point gets longer: with
// a = 100 and b = 150, 80..120 becomes 80..170.
void InsertMarkerSpace(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!pi) return;
    const int32_t W = b - a;
    for (int list = 0; list < 2; ++list)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m)) {
            if (m->mle_Start >= a) m->mle_Start += W;
            if (m->mle_End >= a) m->mle_End += W;
        }
}

// --- group numbers --------------------------------------------------------------------

int32_t& GroupIdCounter() { return g_groupCounter; }

// Zero stands for no group and is never reported as used. The saved group counts as well, so a
// number held only there is not given away.
int GroupIdUsedInProject(ProjektInfo* pi, int32_t number) {
    if (!pi || number == 0) return 0;
    int used = 0;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (o->ple_Group == number || ple_SavedGroup(o) == number) used = 1;
    });
    return used;
}

// Pass nullptr as except to search all open projects.
int GroupIdInUse(ProjektInfo* except, int32_t number) {
    int used = 0;
    ForEachOpenProject([&](ProjektInfo* p) {
        if (p != except && !used) used = GroupIdUsedInProject(p, number);
    });
    return used;
}

namespace {
// Which numbers the objects of the open projects use (group or saved group).
std::vector<bool> UsedGroupIds() {
    // One element more than the highest number, so that a group number is its own index. Ungrouped
    // objects mark element 0, which the searches skip by starting at 1.
    std::vector<bool> used(kMaxGroupId + 1, false);
    ForEachOpenProject([&](ProjektInfo* p) {
        ForEachObject(p, [&](PlayListEntry* o) {
            // Numbers above the limit are ignored, as they would index past the vector.
            if (o->ple_Group <= kMaxGroupId) used[o->ple_Group] = true;
            if (ple_SavedGroup(o) <= kMaxGroupId) used[ple_SavedGroup(o)] = true;
        });
    });
    return used;
}
}  // namespace

// Finds the lowest free number without moving the shared counter; 0 means that all are taken.
int32_t FindFreeGroupId() {
    const std::vector<bool> used = UsedGroupIds();
    for (int32_t n = 1; n <= kMaxGroupId; ++n)
        if (!used[n]) return n;
    return 0;
}

// Continues behind the last number handed out, so a run of calls yields different numbers even
// before objects carry them. With 1, 2 and 4 used and the counter at 1, it returns 3 and then 5.
int32_t NextFreeGroupId() {
    if (g_groupCounter > kMaxGroupId) return 0;
    const std::vector<bool> used = UsedGroupIds();
    for (int32_t n = std::max(g_groupCounter, 1); n <= kMaxGroupId; ++n) {
        if (!used[n]) {
            g_groupCounter = n + 1;
            return n;
        }
    }
    // Parks the counter past the limit, so further calls return 0 at once until it is reset.
    g_groupCounter = kMaxGroupId + 1;
    return 0;
}

// Takes saved groups into account; 0 means that no object has a number.
int32_t HighestGroupId(ProjektInfo* pi) {
    int32_t h = 0;
    if (pi) ForEachObject(pi, [&](PlayListEntry* o) { h = std::max<int32_t>({h, o->ple_Group, ple_SavedGroup(o)}); });
    return h;
}

// Changes both fields so that the members stay together. An oldId of 0 would pull in the ungrouped
// objects, so callers exclude it; newId must fit in 16 bits.
void ReplaceGroupId(ProjektInfo* pi, int32_t oldId, int32_t newId) {
    if (!pi) return;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (o->ple_Group == oldId) o->ple_Group = static_cast<uint16_t>(newId);
        if (ple_SavedGroup(o) == oldId) ple_SavedGroup(o) = static_cast<uint16_t>(newId);
    });
}

// Limited to objects flagged fresh, so objects already in the project keep the number even if they
// share it.
void ReplaceFreshGroupId(ProjektInfo* pi, int32_t oldId, int32_t newId) {
    if (!pi) return;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_FRESH)) return;
        if (o->ple_Group == oldId) o->ple_Group = static_cast<uint16_t>(newId);
        if (ple_SavedGroup(o) == oldId) ple_SavedGroup(o) = static_cast<uint16_t>(newId);
    });
}

void ClearFreshFlags(ProjektInfo* pi) {
    if (pi) ForEachObject(pi, [](PlayListEntry* o) { o->ple_Flags &= ~PLE_FRESH; });
}

// Changes numbers that another open project also uses. The first member met renumbers its whole
// group; later members then carry a number that is free elsewhere and are passed over.
void MakeGroupIdsUnique(ProjektInfo* pi) {
    if (!pi) return;
    g_groupCounter = 1;
    ForEachObject(pi, [&](PlayListEntry* o) {
        for (int field = 0; field < 2; ++field) {
            // Read anew for each field, because replacing the group may already have changed the
            // saved one.
            const int32_t n = field == 0 ? o->ple_Group : ple_SavedGroup(o);
            if (n != 0 && GroupIdInUse(pi, n)) ReplaceGroupId(pi, n, NextFreeGroupId());
        }
    });
}

void RenumberPastedGroups(ProjektInfo* pi) {
    if (!pi) return;
    g_groupCounter = 1;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_FRESH)) return;
        for (int field = 0; field < 2; ++field) {
            const int32_t n = field == 0 ? o->ple_Group : ple_SavedGroup(o);
            // With nullptr the target project is searched too, since pasted objects may clash with
            // groups already there.
            if (n != 0 && GroupIdInUse(nullptr, n)) ReplaceFreshGroupId(pi, n, NextFreeGroupId());
        }
    });
    // Comes last because the loop above picks its objects by this flag; leaving it set would let
    // the next paste renumber them again.
    ClearFreshFlags(pi);
}

int32_t GroupSelectedObjects(ProjektInfo* pi) {
    if (!pi) return 0;
    // Chosen before the operation and free across all open projects, not just this one.
    const int32_t n = FindFreeGroupId();
    DoObjectOperation(pi, n, 0, OBJOP_GROUP);
    ++pi->pi_ChangeCount;
    if (GetObjectOpsHooks().drawProjectView) GetObjectOpsHooks().drawProjectView(pi);
    CreateUndoProjekt(pi, 554, 0, 0);
    NotifyProjectEvent(pi, 14);
    return n;
}

// Performs the operation and sends the event, but neither counts a change nor creates an undo
// entry. UngroupSelectedObjectsCommand adds both, along with the redraw.
void UngroupSelectedObjects(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    DoObjectOperation(pi, 0, 0, OBJOP_UNGROUP);
    NotifyProjectEvent(pi, 14);
}

void UngroupSelectedObjectsCommand(ProjektInfo* pi) {
    if (!pi) return;
    UngroupSelectedObjects(pi);
    ++pi->pi_ChangeCount;
    if (GetObjectOpsHooks().drawProjectView) GetObjectOpsHooks().drawProjectView(pi);
    CreateUndoProjekt(pi, 555, 0, 0);
    NotifyObjectChanged(pi, nullptr, 14);
}
