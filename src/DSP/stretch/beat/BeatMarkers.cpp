// Beat-marker utilities over a project's two marker lists.
#include "DSP/stretch/beat/BeatMarkers.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/Records.h"
#include "storage/wave/WaveMarkers.h"

namespace {

// Adds, counts, finds and deletes beat, bar and quarter markers in a project's two marker lists. A
// beat is known by its name, in either list, and the other kinds by the bits in mle_Words[0]. The
// other add calls go through AddMarkerOfKind, and in adding, finding and deleting, bit 4 of the
// kind or mask picks the beat path. Ranges include both ends and pass through RangeEnd first, so
// 500 to 500 runs up to the project's length, not over a single position.
int32_t RangeEnd(ProjektInfo* pi, int32_t from, int32_t to) { return from >= to ? pi->pi_Length : to; }

// Appends a list-1 marker in position order.
MarkerListEntry* AddKindEntry(ProjektInfo* pi, int32_t position, const char* name, int32_t kind) {
    // The lock first: without it no marker is made (one made would join no list).
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
    if (!m) return nullptr;
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = position;
    SetMarkerName(m, name ? name : "");
    // Kind 0 is stored as 4, so the word is never zero and searches of this list for bar or
    // quarter bits still pass the marker by.
    m->mle_Words[0] = kind == 0 ? 4 : kind;
    m->mle_Flags |= kMarkerKindFlag;
    MarkerListEntry* pred = nullptr;
    // Finds the last entry at or before the position, so a marker at an occupied position goes
    // behind those already there. With starts 100, 200, 200 and 300, a new 200 follows the second
    // 200; the predecessor stays null if the first start is later.
    for (auto* o = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); o && o->mle_Start <= position; o = NextOf(o))
        pred = o;
    InsertNode(&pi->pi_MarkerLists[1], &m->node, pred ? &pred->node : nullptr, &pi->pi_MarkerCounts[1]);
    return m;
}

int32_t KindOf(const MarkerListEntry* m) { return m->mle_Words[0]; }

}  // namespace

bool IsBeatMarker(const MarkerListEntry* m) { return m && m->mle_Name && strcasecmp(m->mle_Name, "Beat") == 0; }

void MarkerNameOfKind(int32_t kind, char* name) {
    if (!name) return;
    switch (kind) {
        case 0: name[0] = 0; break;
        case 1: std::snprintf(name, 30, "Bar"); break;
        case 2: std::snprintf(name, 30, "Quar"); break;
        case 3: std::snprintf(name, 30, "Quar,Bar"); break;
        case 4: std::snprintf(name, 30, "Beat"); break;
        case 8: std::snprintf(name, 30, "Pitch"); break;
        default: break;
    }
}

int AddMarkerOfKind(ProjektInfo* pi, int32_t position, const char* name, int32_t kind) {
    if (!pi) return 0;
    // Bit 4 outranks the other bits: kind 6 makes only a beat in list 0, and its quarter bit is
    // not stored.
    if (kind & 4) {
        MarkerListEntry* m = AddProjektMarker(pi, position, name ? name : "Beat");
        if (m) TagBeatMarker(m);
        return 1;
    }
    // Zero-filled because MarkerNameOfKind writes nothing for a kind it does not list, such as 9;
    // that marker then gets an empty name.
    char own[32] = {};
    MarkerNameOfKind(kind, own);
    return AddKindEntry(pi, position, name && *name ? name : own, kind) ? 1 : 0;
}

int AddBeatKindMarker(ProjektInfo* pi, int32_t position, int32_t kind) {
    return AddMarkerOfKind(pi, position, (kind & 4) ? "Beat" : nullptr, kind);
}

int AddNamedBeatMarker(int32_t position, const char* name, ProjektInfo* pi) {
    return AddMarkerOfKind(pi, position, name, 4);
}

int32_t CountBeatMarkers(ProjektInfo* pi, int32_t selector, int32_t from, int32_t to) {
    if (!pi || selector < 0 || selector > 2) return 0;
    const int list = selector == 1 ? 1 : 0;
    to = RangeEnd(pi, from, to);
    int32_t n = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m && walked < pi->pi_MarkerCounts[list];
         m = NextOf(m), ++walked) {
        if (!IsBeatMarker(m)) continue;
        // Ending here counts on the list being in position order. Only beats reach this test, so a
        // marker of another name past the range does not end the walk.
        if (m->mle_Start > to) break;
        if (m->mle_Start >= from) ++n;
    }
    return n;
}

bool HasBeatMarkers(ProjektInfo* pi, int32_t n, int32_t selector, int32_t from, int32_t to) {
    // With n of 0 or less this holds even for a null project, whose count is 0.
    return CountBeatMarkers(pi, selector, from, to) >= n;
}

int32_t CountQuarterMarkers(ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t n = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); m && walked < pi->pi_MarkerCounts[1];
         m = NextOf(m), ++walked)
        if (KindOf(m) & 2) ++n;
    return n;
}

bool HasQuarterMarkers(ProjektInfo* pi, int32_t n) { return CountQuarterMarkers(pi) >= n; }

namespace {

// Searches from m, the list's entry number `walked` (0 for its head).
int32_t FindKindFrom(ProjektInfo* pi, MarkerListEntry* m, int32_t walked, MarkerListEntry** current, int32_t mask,
                     int32_t from, int32_t to) {
    to = RangeEnd(pi, from, to);
    // No walk goes past the list's count, whatever the links say.
    const int32_t list = (mask & 4) ? 0 : 1;
    for (; m && walked < pi->pi_MarkerCounts[list]; m = NextOf(m), ++walked) {
        const bool match = (mask & 4) ? IsBeatMarker(m) : (KindOf(m) & mask) != 0;
        if (!match) continue;
        if (m->mle_Start > to) break;
        if (m->mle_Start >= from) {
            // Written only on a hit, so after a failed search the caller's marker is still the
            // last one found.
            if (current) *current = m;
            return m->mle_Start;
        }
    }
    return -1;
}

}  // namespace

int32_t FindFirstKindMarker(ProjektInfo* pi, MarkerListEntry** current, int32_t* out, int32_t mask, int32_t from,
                            int32_t to) {
    if (!pi) return -1;
    // Only cleared here; the position found comes back as the return value and the marker through
    // `current`.
    if (out) *out = 0;
    const int list = (mask & 4) ? 0 : 1;
    return FindKindFrom(pi, HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]), 0, current, mask, from, to);
}

int32_t FindNextKindMarker(ProjektInfo* pi, MarkerListEntry** current, int32_t, int32_t mask, int32_t from,
                           int32_t to) {
    if (!pi || !current || !*current) return -1;
    // The walk goes on counting from the current marker's place in the list, so it
    // ends at the list's count as a walk from the head does; a current marker
    // beyond the count has no next one.
    const int32_t list = (mask & 4) ? 0 : 1;
    // For the third entry the index ends at 2 and the search resumes with entry 3. The mask must
    // select the list that holds the current marker, or the walk does not meet it and the result
    // is -1.
    int32_t index = 0;
    auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]);
    for (; m && m != *current && index < pi->pi_MarkerCounts[list]; m = NextOf(m)) ++index;
    if (m != *current || index >= pi->pi_MarkerCounts[list]) return -1;
    return FindKindFrom(pi, NextOf(m), index + 1, current, mask, from, to);
}

// With bit 4 in the mask only beats are deleted, from both lists, and the other bits are ignored.
// A result of 1 means the walk was made, not that a marker was removed.
int DeleteKindMarkers(ProjektInfo* pi, int32_t from, int32_t to, int32_t allow, int32_t mask) {
    if (!pi) return 0;
    to = RangeEnd(pi, from, to);
    if (mask & 4) {
        if (!allow) return 0;
        for (int list = 0; list < 2; ++list) {
            const int32_t count = pi->pi_MarkerCounts[list];
            int32_t walked = 0;
            for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m && walked < count; ++walked) {
                MarkerListEntry* next = NextOf(m);
                if (IsBeatMarker(m) && m->mle_Start >= from && m->mle_Start <= to) {
                    if (list == 0) {
                        RemoveProjektMarker(pi, m);
                    } else {
                        // The entry is freed only once RemoveNode reports it unlinked, so the list
                        // keeps no link to freed memory.
                        if (RemoveNode(&m->node, &pi->pi_MarkerCounts[1])) FreeMarkerListEntry(m);
                    }
                }
                m = next;
            }
        }
        return 1;
    }
    // The count is taken before the walk because each removal changes the stored one. With four
    // matching entries, a test against the live count would stop after two removals, when two are
    // walked and two are left.
    const int32_t count = pi->pi_MarkerCounts[1];
    int32_t walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); m && walked < count; ++walked) {
        // Read before the removal, since m may be freed below.
        MarkerListEntry* next = NextOf(m);
        const bool match = (KindOf(m) & mask) != 0;
        if (!match && m->mle_Start > to) break;
        if (match && m->mle_Start >= from && m->mle_Start <= to) {
            if (RemoveNode(&m->node, &pi->pi_MarkerCounts[1])) FreeMarkerListEntry(m);
        }
        m = next;
    }
    return 1;
}

void TagBeatMarker(MarkerListEntry* m) {
    if (m && !(m->mle_Flags & kMarkerBeatTag) && IsBeatMarker(m)) m->mle_Flags |= kMarkerBeatTag;
}


uint32_t GetProjectSampleFlags(ProjektInfo* pi) {
    // The kind is tested first because the entries of pi_TrackList are read as SampleInfo below.
    if (!pi || pi->pi_Kind != 1) return 0;
    SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
    return s ? s->si_Flags : pi->pi_Flags;
}
