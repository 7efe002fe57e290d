// Splitting objects at markers and marking the wave projects behind objects.
#include "view/editing/MarkerSplits.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "edit/markers/MarkerLists.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/ViewState.h"

namespace {
constexpr uint32_t kPunchIn = 0x2000, kPunchOut = 0x4000, kCdTrack = 0x200, kCdIndex = 0x400, kCdPause = 0x800;
// The limit is exclusive and holds for both parts, so each side of a cut must be longer than this.
constexpr int32_t kMinSplitSide = 10000;

// A plain marker is one with none of the five special bits set. With trackMarkersOnly the CD track
// bit alone decides, whatever other bits the marker carries.
bool Counts(const MarkerListEntry* m, int trackMarkersOnly) {
    if (trackMarkersOnly) return (m->mle_Flags & kCdTrack) != 0;
    return !(m->mle_Flags & (kPunchIn | kPunchOut | kCdTrack | kCdIndex | kCdPause));
}
// Without a split there is no change count, redraw or undo step, so a call that cut nothing leaves
// no trace. All splits of one call share a single undo step.
void Finish(ProjektInfo* pi, int32_t splits) {
    if (!splits) return;
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_SPLIT, 0, 0);
}
}  // namespace

// Goes marker by marker and, for each, through the objects of all tracks. Parts cut by one marker
// are candidates for the next, which is how one object ends up in several pieces.
int32_t SplitObjectsAtMarkers(ProjektInfo* pi, int trackMarkersOnly, PlayListEntry* object) {
    if (!pi || pi->pi_Kind != 2) return 0;
    int32_t splits = 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!Counts(m, trackMarkersOnly)) continue;
        const int32_t p = m->mle_Start;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                if (object ? o != object : !(o->ple_Flags & PLE_SELECTED)) continue;
                // This also drops markers outside the object, where one difference is zero or
                // negative. For an object from 0 to 50000, a marker at 10000 is skipped and one at
                // 10001 splits.
                if (p - o->ple_StartZeit <= kMinSplitSide || o->ple_EndZeit - p <= kMinSplitSide) continue;
                const bool wasSelected = (o->ple_Flags & PLE_SELECTED) != 0;
                PlayListEntry* right = SplitObject(pi, t, o, p, 1, 0);
                if (!right) continue;
                ++splits;
                // Selection is the filter for the following markers, so both parts must carry it
                // or later markers would pass them by.
                if (wasSelected) o->ple_Flags |= PLE_SELECTED, right->ple_Flags |= PLE_SELECTED;
                if (m->mle_Name && *m->mle_Name) {
                    SetObjectName(right, m->mle_Name);
                } else if (trackMarkersOnly) {
                    // Only an unnamed CD track marker gets a made-up name; after an unnamed plain
                    // marker the right part keeps the name SplitObject left it.
                    char name[32];
                    std::snprintf(name, sizeof name, "Track %d", static_cast<int>(m->mle_CdWord));
                    SetObjectName(right, name);
                }
                // With a single object the right part becomes the target, so the markers still to
                // come can only cut that part and no longer the left one.
                if (object) object = right;
                o = right;
            }
    }
    Finish(pi, splits);
    return splits;
}

int32_t SplitObjectsAtAudioMarkers(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return 0;
    int32_t splits = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED) || !o->ple_Source) continue;
            // Copied before the first cut because o moves on to parts named after markers. With
            // "Take" and markers "A" and an unnamed one, the parts are "Take", "A" and "Take".
            const std::string ownName = o->ple_Name ? o->ple_Name : "";
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&o->ple_Source->pi_MarkerLists[0]); m; m = NextOf(m)) {
                // The window is that of the current o, the latest right part. A marker exactly on
                // either edge is skipped, as it would leave an empty part.
                if (m->mle_Start <= o->ple_SourceStart || m->mle_Start >= o->ple_SourceEnd) continue;
                const int32_t p = m->mle_Start + o->ple_StartZeit - o->ple_SourceStart;
                PlayListEntry* right = SplitObject(pi, t, o, p, 1, 0);
                if (!right) continue;
                ++splits;
                o->ple_Flags |= PLE_SELECTED;
                right->ple_Flags |= PLE_SELECTED;
                SetObjectName(right, m->mle_Name && *m->mle_Name ? m->mle_Name : ownName.c_str());
                o = right;
            }
        }
    Finish(pi, splits);
    return splits;
}

int AddAudioMarker(ProjektInfo* pi, PlayListEntry* object, int32_t position) {
    // Shared by all sources and kept between calls, so numbering goes on rather than restarting
    // for each source.
    static int32_t s_counter = 1;
    if (!pi || !object || !object->ple_Source) return 0;
    ProjektInfo* src = object->ple_Source;
    std::string name;
    // A named arrangement marker within one sample of the position lends its name. If that name is
    // empty, the search still ends and a number is used.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Start >= position - 1 && m->mle_Start <= position + 1 && m->mle_Name) {
            name = m->mle_Name;
            break;
        }
    if (name.empty()) {
        std::set<std::string> used;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&src->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Name) used.insert(m->mle_Name);
        while (used.count(std::to_string(s_counter))) ++s_counter;
        name = std::to_string(s_counter++);
    }
    const float stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0f;
    RangeRequest r;
    // The distance into the object is scaled to source samples. Position 30000, object start
    // 10000, stretch 1.5 and source start 500 give 20000 * 1.5 + 500 = 30500.
    r.rr_Start = r.rr_End = static_cast<int32_t>((position - object->ple_StartZeit) * stretch) + object->ple_SourceStart;
    r.rr_Name = name.c_str();
    MarkerListEntry* m = NewCursorEntry(src, r, 0);
    if (!m) return 0;
    NotifyMarkerChanged(src, m, 1);
    return 1;
}

int SetAudioMarkerAtCursor(ProjektInfo* pi, int doIt) {
    if (!pi || pi->pi_Kind != 2) return 0;
    int32_t position = pi->pi_RangeInfo.ri_Left;
    if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GetViewHooks().playPosition)
        position = GetViewHooks().playPosition(pi);
    // An out-of-range display falls back to section 0, which keeps the index inside the visible
    // channel arrays.
    const int32_t section = pi->pi_CurrentDisplay >= 0 && pi->pi_CurrentDisplay < 3 ? pi->pi_CurrentDisplay : 0;
    std::vector<PlayListEntry*> selected, covering;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        // The end is exclusive, and i counts hidden tracks too: start 2 and end 5 admit tracks 2
        // to 4.
        if (i < pi->pi_VisibleStartChannels[section] || i >= pi->pi_VisibleEndChannels[section]) continue;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // The object's end is exclusive, so where two objects touch, the cursor belongs to the
            // later one.
            if (o->ple_Kind != PLE_OBJECT || o->ple_StartZeit > position || position >= o->ple_EndZeit) continue;
            covering.push_back(o);
            if (o->ple_Flags & PLE_SELECTED) selected.push_back(o);
        }
    }
    // Two or more unselected objects under the cursor are ambiguous, so nothing is marked then.
    if (selected.empty() && covering.size() == 1) selected = covering;
    if (selected.empty()) return 0;
    if (!doIt) return 1;
    int set = 0;
    // Each object is tried even after a failure; the result is 1 once at least one marker was
    // added.
    for (PlayListEntry* o : selected) set |= AddAudioMarker(pi, o, position);
    return set;
}
