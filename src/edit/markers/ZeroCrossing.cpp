// Zero-crossing searches over sample data.
#include "edit/markers/ZeroCrossing.h"

#include <algorithm>

#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/samples/VPointer.h"

// Looks for sign changes in the first channel and moves a range edge to them, and finds the object
// lying under such an edge. The searches work on value indexes, which are frames times channels,
// while SnapToZeroCrossing takes and returns frames and converts both ways. Each search stops a
// fixed distance beyond the crossing, and the snap function takes that distance off again, so the
// two must be changed together. Edge types are numbered so that odd ones mean the start, which
// GetObjectAtRangeEdge relies on too.
int64_t FindZeroCrossingForward(SampleInfo* si, int64_t p) {
    if (!si || p >= si->si_Size) return p;
    VPointer* vp = CreateSamplePointer(si, p, VP_READ, "ZeroCrossing", __LINE__, 1);
    if (!vp) return p;
    const bool two = si->si_Channels == 2;
    const float d = GetPointerValue(vp);
    float e = d;
    while (p < si->si_Size) {
        // Compares with the value at the starting point, not with the previous one. A start value
        // of 0 therefore ends the search at the first value that is not 0.
        if ((d >= 0 && e < 0) || (d <= 0 && e > 0)) break;
        e = ReadPointerValue(vp);
        if (two) {
            // Reads past the second channel so that the next value compared is again from the
            // first.
            ReadPointerValue(vp);
            ++p;
        }
        ++p;
    }
    // The loop is left by break, not return, so that the pointer is released here.
    FreePointer(vp, "ZeroCrossing", __LINE__);
    return p;
}

int64_t FindZeroCrossingBackward(SampleInfo* si, int64_t p) {
    if (!si) return p;
    const int32_t ch = std::max(1, si->si_Channels);
    // There is no earlier frame to search; the result is chosen so that adding 2 * ch in
    // SnapToZeroCrossing gives frame 0.
    if (p - ch < 0) return -2 * ch;
    VPointer* vp = CreateSamplePointer(si, p - ch, VP_READ, "ZeroCrossing", __LINE__, 1);
    if (!vp) return p;
    const bool two = ch == 2;
    const float b = GetPointerValue(vp);
    p -= ch;
    float c = b;
    while (p > 0) {
        if ((b >= 0 && c < 0) || (b <= 0 && c > 0)) break;
        c = ReadPointerValueBack(vp);
        if (two) {
            ReadPointerValueBack(vp);
            --p;
        }
        --p;
    }
    FreePointer(vp, "ZeroCrossing", __LINE__);
    return p;
}

void SnapToZeroCrossing(SampleInfo* si, int type, int32_t* start, int32_t* end) {
    if (!si || !start || !end) return;
    const int64_t ch = std::max(1, si->si_Channels);
    // Widened before multiplying, since frames times channels can exceed 32 bits.
    const int64_t s = static_cast<int64_t>(*start) * ch, e = static_cast<int64_t>(*end) * ch;
    switch (type) {
        // A mono crossing at frame 12 comes back as 13, a stereo one as 26; taking off one frame
        // gives 12 for both.
        case 0: *end = static_cast<int32_t>((FindZeroCrossingForward(si, e) - ch) / ch); break;
        case 1: *start = static_cast<int32_t>((FindZeroCrossingForward(si, s) - ch) / ch); break;
        case 2: *end = static_cast<int32_t>((FindZeroCrossingBackward(si, e) + 2 * ch) / ch); break;
        case 3: *start = static_cast<int32_t>((FindZeroCrossingBackward(si, s) + 2 * ch) / ch); break;
        default: break;
    }
}

PlayListEntry* GetObjectAtRangeEdge(ProjektInfo* pi, int type, int32_t currentTrack) {
    if (!pi || pi->pi_Length == 0 || pi->pi_Kind == 1) return nullptr;
    const RangeInfo& r = pi->pi_RangeInfo;
    // Min and max keep the choice right when the range was drawn from right to left.
    const int32_t edge = (type & 1) ? std::min(r.ri_Left, r.ri_Right) : std::max(r.ri_Left, r.ri_Right);
    PlayListEntry* found = GetObjectAt(pi, currentTrack, edge);
    // A selected object wins, first on the current track and then on the others in list order.
    // Failing that, an unselected one on the current track is preferred to one found elsewhere.
    if (found && (found->ple_Flags & PLE_SELECTED)) return found;
    PlayListEntry* any = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        PlayListEntry* o = GetTrackObjectAt(pi, t, edge);
        if (!o) continue;
        if (o->ple_Flags & PLE_SELECTED) return o;
        if (!any) any = o;
    }
    return found ? found : any;
}
