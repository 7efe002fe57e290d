// CD markers of list 0: kinds, queries, the frame grid, spacing, numbering, ISRC.
#include "cd/CdMarkers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "audio/render/TrackRender.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "ui/time/TimeFormat.h"

namespace {
// Finds, measures and numbers the CD markers of a project, and checks the spacing and ISRC texts
// that go with them. Queries walk marker list 0 from its head and take the first or last hit, so
// their answers rely on ascending positions. RenumberCdMarkers restores that order and derives
// track and index numbers from it, so it belongs after markers are added or moved. Positions are
// in samples; the frame helpers convert them to the grid of 75 frames per second.
constexpr int kStrTrackSpacing = 185;

// Falls back to 44100 for a null project or an unset rate, so callers can multiply and divide by
// the result.
int32_t RateOf(const ProjektInfo* pi) { return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100; }

// A null project yields no marker, which lets the loops below run zero times instead of checking
// for it themselves.
MarkerListEntry* FirstMarker(const ProjektInfo* pi) {
    return pi ? HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]) : nullptr;
}

// The end of the last object over the tracks that are neither muted nor hidden.
int32_t AudibleObjectsEnd(const ProjektInfo* pi) {
    int32_t end = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Skipped tracks cannot lengthen the CD: with ends at 1000 and, on a muted track, 5000,
        // the result is 1000.
        if ((t->si_TrackFlags & TF_HIDDEN) || IsTrackMuted(t)) continue;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
    }
    return end;
}
}  // namespace

// Hands out a reference to the one process-wide word, so callers set options by writing through
// it.
uint32_t& CdOptionFlags() {
    static uint32_t flags = 0;
    return flags;
}

bool IsCdTrackMarker(const MarkerListEntry* m) { return m && (m->mle_Flags & MLE_CDTRACK); }
bool IsCdIndexMarker(const MarkerListEntry* m) { return m && (m->mle_Flags & MLE_CDINDEX); }
bool IsCdPauseMarker(const MarkerListEntry* m) { return m && (m->mle_Flags & MLE_CDPAUSE); }
bool IsCdEndMarker(const MarkerListEntry* m) { return m && (m->mle_Flags & MLE_CDEND); }

// The text lives in one buffer per thread, and the next call on that thread overwrites it; copy it
// to keep two. It stays terminated as long as mle_CdData is shorter than the 21 bytes.
const char* MarkerIsrc(const MarkerListEntry* m) {
    static thread_local char text[21];
    std::memset(text, 0, sizeof text);
    if (m) std::memcpy(text, m->mle_CdData, sizeof m->mle_CdData);
    return text;
}

void SetMarkerIsrc(MarkerListEntry* m, const char* isrc) {
    if (!m) return;
    std::memset(m->mle_CdData, 0, sizeof m->mle_CdData);
    // Copies at most one byte less than the field, so the zero from the memset still ends a text
    // that is too long. A null isrc just leaves the field cleared.
    if (isrc) std::memcpy(m->mle_CdData, isrc, std::min<size_t>(std::strlen(isrc), sizeof m->mle_CdData - 1));
}

const char* MarkerNameOf(const MarkerListEntry* m) { return m && m->mle_Name ? m->mle_Name : ""; }

int32_t CountCdMarkers(const ProjektInfo* pi, int tracksOnly) {
    int32_t n = 0;
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m))
        if (m->mle_Flags & (tracksOnly ? MLE_CDTRACK : MLE_CDKINDS)) ++n;
    return n;
}

int32_t CountCdTracksToEnd(const ProjektInfo* pi) {
    int32_t n = 0;
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m)) {
        if (IsCdTrackMarker(m)) ++n;
        // Tested after the count, so a marker that is both track and end is still included.
        // Without an end marker the whole list is counted.
        if (IsCdEndMarker(m)) break;
    }
    return n;
}

int32_t GetFirstCdTrackPosition(const ProjektInfo* pi) {
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) return m->mle_Start;
    return 0;
}

MarkerListEntry* FindCdEndMarker(const ProjektInfo* pi) {
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m))
        if (IsCdEndMarker(m)) return m;
    return nullptr;
}

// An end marker decides first; then, for kind 2 outside the one-wave view, the last audible
// object; otherwise the project length.
int32_t GetCdEnd(const ProjektInfo* pi) {
    if (!pi) return 0;
    if (MarkerListEntry* e = FindCdEndMarker(pi)) return e->mle_Start;
    if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) return AudibleObjectsEnd(pi);
    return pi->pi_Length;
}

int32_t NextCdTrackPosition(const ProjektInfo* pi, int32_t pos, int tracksOnly, MarkerListEntry** marker) {
    const uint32_t kinds = tracksOnly ? MLE_CDTRACK : (MLE_CDTRACK | MLE_CDPAUSE);
    MarkerListEntry* seen = nullptr;
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m)) {
        if (!(m->mle_Flags & kinds)) continue;
        // Remembers the last match so that, when nothing lies after pos, marker names that earlier
        // marker (or null) while the returned position is the CD end.
        seen = m;
        if (m->mle_Start > pos) {
            if (marker) *marker = m;
            return m->mle_Start;
        }
    }
    if (marker) *marker = seen;
    return GetCdEnd(pi);
}

// Returns 0 both for a track at 0 and for no track at or before pos; only the marker output tells
// them apart.
int32_t CdTrackStartAt(const ProjektInfo* pi, int32_t pos, MarkerListEntry** marker) {
    MarkerListEntry* found = nullptr;
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m))
        if (IsCdTrackMarker(m) && m->mle_Start <= pos) found = m;
    if (marker) *marker = found;
    return found ? found->mle_Start : 0;
}

MarkerListEntry* FindMarkerAt(const ProjektInfo* pi, int32_t pos, int tolerant, int list) {
    if (!pi || list < 0 || list > 1) return nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m))
        if (m->mle_Start == pos || (tolerant && (m->mle_Start == pos - 1 || m->mle_Start == pos + 1))) return m;
    return nullptr;
}

// At 44100 a frame is 588 samples: 600 gives 588, or 1176 with up. Because up adds a frame
// unconditionally, 588 itself also moves to 1176. Results are clamped to 0..INT32_MAX.
int32_t RoundToCdFrameAt(int32_t rate, int64_t pos, int up) {
    if (rate <= 0) rate = 44100;
    int64_t frames = TruncateToInt64(static_cast<double>(pos) * 75.0 / rate);
    if (up) ++frames;
    const int64_t result = TruncateToInt64(static_cast<double>(rate) * static_cast<double>(frames) / 75.0);
    return static_cast<int32_t>(std::clamp<int64_t>(result, 0, INT32_MAX));
}

int32_t RoundToCdFrame(const ProjektInfo* pi, int64_t pos, int up) { return RoundToCdFrameAt(RateOf(pi), pos, up); }

int64_t SamplesToCdFrames(int32_t rate, int64_t samples) {
    if (rate <= 0) rate = 44100;
    // Exact integer arithmetic: a position on the grid gives its own frame.
    const int64_t n = samples * 75;
    // Rounds toward minus infinity, since plain division would put -1 into frame 0; at 44100, -1
    // and -588 both give frame -1.
    return n >= 0 ? n / rate : -((-n + rate - 1) / rate);
}

bool CheckCdTrackSpacing(const ProjektInfo* pi, const MarkerListEntry* ignore, int32_t pos, int report) {
    // Four seconds in samples, 176400 at 44100, kept in 64 bits so that adding it to a late marker
    // cannot overflow.
    const int64_t r = static_cast<int64_t>(RateOf(pi)) * 4;
    for (MarkerListEntry* m = FirstMarker(pi); m; m = NextOf(m)) {
        if (m == ignore || !IsCdTrackMarker(m)) continue;
        const int64_t c = m->mle_Start;
        // Both limits are inclusive: with a track at 0, position 176400 is refused and 176401
        // passes. Pass the marker being moved as ignore, or it would collide with itself.
        if (c == pos || (c < pos && pos <= c + r) || (c - r <= pos && pos < c)) {
            if (report) ShowMessageRes(kStrTrackSpacing, 0x30);
            return false;
        }
    }
    return true;
}

void RenumberCdMarkers(ProjektInfo* pi) {
    if (!pi) return;
    EngineList* l = &pi->pi_MarkerLists[0];
    int32_t* count = &pi->pi_MarkerCounts[0];
    // The list lock for the whole pass: a marker taken out is always put back.
    ListAccess la(1);
    if (la.Failed()) return;
    // One insertion pass: a successor that lies earlier moves back behind the nearest
    // earlier marker with a smaller position (ahead of equal ones).
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(l); m;) {
        MarkerListEntry* next = NextOf(m);
        // Everything up to m is already sorted. For 100, 300, 200 the 200 is taken out at m = 300
        // and goes back in behind 100. Equal neighbours stay as they are, because the comparison
        // is strict.
        if (next && next->mle_Start < m->mle_Start) {
            RemoveNode(&next->node, count);
            MarkerListEntry* before = m;
            while (before && before->mle_Start >= next->mle_Start) before = PrevOf(before);
            if (before) InsertNode(l, &next->node, &before->node, count);
            else AddHead(l, &next->node, count);
            continue;  // m keeps its place; look at its new successor
        }
        m = next;
    }
    // Track, index, index, track, index becomes 1, 1/1, 1/2, 2, 2/1. An index ahead of the first
    // track gets track number 0; markers of other kinds keep their values.
    int32_t t = 0, k = 1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(l); m; m = NextOf(m)) {
        if (IsCdTrackMarker(m)) {
            m->mle_Value1 = ++t;
            k = 1;
        } else if (IsCdIndexMarker(m)) {
            m->mle_Value1 = t;
            m->mle_Value2 = k++;
        }
    }
    if (CdOptionFlags() & CDOPT_RELATIVE_TIME)
        pi->pi_DisplayTimeOffset = -static_cast<int32_t>(SamplesToMs(pi, GetFirstCdTrackPosition(pi)));
}

// Edits the caller's buffer: an empty text is valid, and twelve leading blanks are turned into
// one. The first five characters may already be upper-cased when a later non-digit makes it return
// false.
bool CheckIsrc(char* isrc) {
    if (!isrc || !*isrc) return true;
    const size_t n = strnlen(isrc, 20);
    if (n >= 12 && std::all_of(isrc, isrc + 12, [](char c) { return c == ' '; })) {
        isrc[0] = 0;
        return true;
    }
    if (n != 12) return false;
    for (int i = 0; i < 5; ++i) isrc[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(isrc[i])));
    for (int i = 5; i < 12; ++i)
        if (!std::isdigit(static_cast<unsigned char>(isrc[i]))) return false;
    return true;
}
