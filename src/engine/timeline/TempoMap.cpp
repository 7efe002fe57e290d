// Start tempo marker and tempo-marker lookup over a project's marker list 0.
#include "engine/timeline/TempoMap.h"

// Fills a project's start tempo marker and searches marker list 0 for usable tempo markers, those
// flagged as tempo and not marked invalid. The start marker is a member of the project rather than
// a list entry, so FindTempoMarker has a result for any non-null project. The searches expect the
// list in position order, and their walks end at the stored count or the end of the list,
// whichever comes first.
void ResetTempoStart(ProjektInfo* project) {
    if (!project) return;
    MarkerListEntry& m = project->pi_TempoStart;
    m.mle_Start = 0;
    m.mle_End = -1;
    m.mle_Value1 = project->pi_MeterNumerator;
    m.mle_Value2 = project->pi_MeterDenominator;
    m.mle_Flags = MLE_TEMPO_MARKER;
    m.mle_State = 0;
    m.mle_Measure = 0.0;
    m.mle_Quarters = 0.0;
    m.mle_Tempo = project->pi_Tempo;
    m.mle_Slope = 0.0;
}

bool IsTempoMapActive(const ProjektInfo* project) {
    return project && !(project->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF) && project->pi_TempoStart.mle_End >= 0;
}

static bool IsUsableTempoMarker(const MarkerListEntry* m) {
    return (m->mle_Flags & MLE_TEMPO_MARKER) && !(m->mle_State & MLE_STATE_INVALID);
}

MarkerListEntry* FindTempoMarker(ProjektInfo* project, int32_t position) {
    if (!project) return nullptr;
    MarkerListEntry* found = &project->pi_TempoStart;
    // A meter denominator of 0 means the marker was never filled. The reset also sets its end to
    // -1, so this call then returns the start marker.
    if (found->mle_Value2 == 0) ResetTempoStart(project);
    if (position < 0 || !IsTempoMapActive(project)) return found;
    int32_t left = project->pi_MarkerCounts[0];
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[0]); m && left > 0;
         m = NextOf(m), --left) {
        // A marker exactly at the position is not yet in force: one at 1000 is found from 1001 on.
        if (m->mle_Start >= position) break;
        if (IsUsableTempoMarker(m)) found = m;
    }
    return found;
}

MarkerListEntry* FindNextTempoMarker(ProjektInfo* project, int32_t position, MarkerListEntry* after) {
    if (!project || (project->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF)) return nullptr;
    int32_t left = project->pi_MarkerCounts[0];
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[0]);
    if (after && after != &project->pi_TempoStart) {
        // Start behind `after` when it is in the list; a marker of another list starts at the head.
        int32_t n = left;
        for (MarkerListEntry* e = m; e && n > 0; e = NextOf(e), --n)
            if (e == after) {
                m = NextOf(e);
                // Only the entries behind `after` remain: with five entries and `after` second, n
                // is 4 here and 3 are left.
                left = n - 1;
                break;
            }
    }
    for (; m && left > 0; m = NextOf(m), --left)
        if (m != after && IsUsableTempoMarker(m) && m->mle_Start >= position) return m;
    return nullptr;
}

int32_t CanMoveTempoMarker(ProjektInfo* project, MarkerListEntry* marker, int32_t position) {
    if (!project || !marker || !IsUsableTempoMarker(marker)) return 1;
    int32_t left = project->pi_MarkerCounts[0];
    bool before = true;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[0]); m && left > 0;
         m = NextOf(m), --left) {
        if (m == marker) {
            before = false;
            continue;
        }
        if (!IsUsableTempoMarker(m)) continue;
        // Equal positions are refused on both sides: between neighbours at 1000 and 5000 the
        // marker may go to 1001 up to 4999. A marker that is not in the list is held against every
        // usable entry as if it came last.
        if (before ? m->mle_Start >= position : m->mle_Start <= position) return 0;
    }
    return 1;
}
