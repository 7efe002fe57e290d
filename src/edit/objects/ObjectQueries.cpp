// Object and marker queries of a virtual project.
#include "edit/objects/ObjectQueries.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Lists.h"

namespace {
// Flag bits of mle_Flags. The marker loops below skip an entry with the hidden bit, while the CD
// track bit matters only when the caller passes cdOnly.
constexpr uint32_t kMarkerHidden = 1u << 22, kMarkerCdTrack = 0x200;

// The object list can hold entries of other kinds, so these are filtered out here. NextOf(o) is
// read after f returns, so f must not unlink or free the entry.
template <typename F>
void ForEachObject(SampleInfo* t, F f) {
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT) f(o);
}

int32_t TrackCountOf(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// Edges of an object that the edge jumps look at: its start and end.
void Edges(const PlayListEntry* o, int32_t out[3], int* n) {
    *n = 0;
    out[(*n)++] = o->ple_StartZeit;
    out[(*n)++] = o->ple_EndZeit;
}
}  // namespace

int32_t GetFirstObjectStart(ProjektInfo* pi) {
    if (!pi) return 0;
    // Starting from the project length makes a project without objects answer its length rather
    // than 0.
    int32_t first = pi->pi_Length;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ForEachObject(t, [&](PlayListEntry* o) { first = std::min(first, o->ple_StartZeit); });
    return first;
}

// An index outside the track list is clamped to the first or last track. trackOut is filled even
// when the window turns out to be occupied, but stays untouched for a null project or one without
// tracks.
int IsTrackWindowFree(ProjektInfo* pi, int32_t trackIndex, int32_t position, int32_t length, SampleInfo** trackOut) {
    if (!pi) return 0;
    const int32_t n = TrackCountOf(pi);
    if (n == 0) return 0;
    trackIndex = std::clamp(trackIndex, 0, n - 1);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; i < trackIndex; ++i) t = NextOf(t);
    if (trackOut) *trackOut = t;
    bool free = true;
    ForEachObject(t, [&](PlayListEntry* o) {
        // Both intervals are half-open, so touching is not overlapping: for position 100 and
        // length 50, objects at 50..100 and 150..200 leave the window free. The sum is 64-bit so
        // that a large length cannot overflow.
        if (o->ple_StartZeit < position + static_cast<int64_t>(length) && o->ple_EndZeit > position) free = false;
    });
    return free ? 1 : 0;
}

// Prefers the track where the range starts. If that is occupied, it searches upward from the last
// track and returns the index below the lowest-lying occupied one. With four tracks and only track
// 1 occupied, the answer is 2; with track 3 occupied it is 4, one past the last track, so callers
// must handle an index that has no track yet.
int32_t FindFreeTrackForWindow(ProjektInfo* pi, int32_t position, int32_t end) {
    if (!pi) return 0;
    const int32_t first = std::max(pi->pi_RangeInfo.ri_StartChannel, 0);
    if (IsTrackWindowFree(pi, first, position, end - position, nullptr)) return first;
    for (int32_t n = TrackCountOf(pi) - 1; n >= 0; --n)
        if (!IsTrackWindowFree(pi, n, position, end - position, nullptr)) return n + 1;
    // Reached only without tracks, because otherwise the occupied track that failed the first test
    // also stops the loop.
    return 0;
}

// The outputs are widened, not initialised, so the caller must seed them. That also lets one pair
// gather the extent over several tracks.
int32_t GetSelectedExtent(SampleInfo* track, int32_t* minStart, int32_t* maxEnd) {
    if (!track) return 0;
    int32_t n = 0;
    ForEachObject(track, [&](PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        ++n;
        if (minStart) *minStart = std::min(*minStart, o->ple_StartZeit);
        if (maxEnd) *maxEnd = std::max(*maxEnd, o->ple_EndZeit);
    });
    return n;
}

// Carries best through as the shortest signed offset so far. For position 1000, best 5000 and
// edges 980 and 1030, the result is -20. A tie keeps the earlier candidate.
int32_t SnapToTrackObjects(ProjektInfo*, SampleInfo* track, int32_t position, int32_t best, uint32_t excludeFlags,
                           int crossfadeEdges, int) {
    if (!track) return best;
    auto consider = [&](int32_t candidate) {
        const int64_t d = static_cast<int64_t>(candidate) - position;
        if (std::llabs(d) < std::llabs(static_cast<int64_t>(best))) best = static_cast<int32_t>(d);
    };
    ForEachObject(track, [&](PlayListEntry* o) {
        if (o->ple_Flags & excludeFlags) return;
        if (crossfadeEdges) {
            // In crossfade mode the targets are the inner ends of the fades, not the outer object
            // edges.
            consider(o->ple_StartZeit + o->ple_FadeIn);
            consider(o->ple_EndZeit - o->ple_FadeOut);
        } else {
            consider(o->ple_StartZeit);
            consider(o->ple_EndZeit);
        }
    });
    // The timeline start is a target too: adding -position lands on 0.
    if (std::abs(position) < std::abs(best)) best = -position;
    return best;
}

int32_t SnapPositionToEdges(ProjektInfo* pi, int32_t, int32_t position, uint32_t excludeFlags, int crossfadeEdges,
                            int withRange, int32_t reference, PlayListEntry*) {
    if (!pi) return 0;
    int32_t best = pi->pi_Length;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // The running best goes in and comes back unchanged when the track has nothing nearer.
        const int32_t b = SnapToTrackObjects(pi, t, position, best, excludeFlags, crossfadeEdges, 0);
        if (std::abs(b) < std::abs(best)) best = b;
    }
    for (int l = 0; l < 2; ++l)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[l]); m; m = NextOf(m)) {
            if (m->mle_Flags & kMarkerHidden) continue;
            // Markers are measured from reference, whereas objects and range ends are measured
            // from position.
            const int32_t d = m->mle_Start - reference;
            if (std::abs(d) < std::abs(best)) best = d;
        }
    if (std::abs(position) < std::abs(best)) best = -position;
    if (withRange)
        for (int32_t edge : {pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right}) {
            const int32_t d = edge - position;
            if (std::abs(d) < std::abs(best)) best = d;
        }
    return best;
}

int32_t NextObjectEdgeDistance(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int32_t best = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ForEachObject(t, [&](PlayListEntry* o) {
            int32_t e[3];
            int n = 0;
            Edges(o, e, &n);
            for (int i = 0; i < n; ++i) {
                const int32_t d = e[i] - position;
                // Zero doubles as "nothing found", which works because an edge exactly at the
                // position is excluded. From 100, edges at 100, 180 and 250 give 80.
                if (d > 0 && d < pi->pi_Length && (best == 0 || d < best)) best = d;
            }
        });
    return best;
}

// Mirror of NextObjectEdgeDistance. The distance is positive here as well, so the caller subtracts
// it.
int32_t PrevObjectEdgeDistance(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int32_t best = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ForEachObject(t, [&](PlayListEntry* o) {
            int32_t e[3];
            int n = 0;
            Edges(o, e, &n);
            for (int i = 0; i < n; ++i) {
                const int32_t d = position - e[i];
                if (d > 0 && d < pi->pi_Length && (best == 0 || d < best)) best = d;
            }
        });
    return best;
}

int32_t PrevMarkerPosition(ProjektInfo* pi, int32_t position, int cdOnly) {
    if (!pi) return -1;
    int32_t found = -1;
    for (int l = 0; l < 2; ++l)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[l]); m; m = NextOf(m)) {
            if ((m->mle_Flags & kMarkerHidden) || (cdOnly && !(m->mle_Flags & kMarkerCdTrack))) continue;
            // Strictly before the position, so repeated jumps from a found marker move on instead
            // of sticking to it. The start value -1 lets a marker at 0 win.
            if (m->mle_Start < position && m->mle_Start > found) found = m->mle_Start;
        }
    return found;
}

int32_t NextMarkerPosition(ProjektInfo* pi, int32_t position, int cdOnly) {
    if (!pi) return -1;
    int32_t found = -1;
    for (int l = 0; l < 2; ++l)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[l]); m; m = NextOf(m)) {
            if ((m->mle_Flags & kMarkerHidden) || (cdOnly && !(m->mle_Flags & kMarkerCdTrack))) continue;
            // A negative found means no candidate yet; without that test, -1 would beat each real
            // position.
            if (m->mle_Start > position && (found < 0 || m->mle_Start < found)) found = m->mle_Start;
        }
    return found;
}
