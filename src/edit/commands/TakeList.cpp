// Take list rows, filters, sort order and replacement.
#include "edit/commands/TakeList.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "edit/objects/ObjectGeometry.h"
#include "edit/steps/StepEdit.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"

namespace {
int32_t Length(const MarkerListEntry* r) { return r->mle_End - r->mle_Start; }
// A missing name counts as "", so the name comparison never gets null and unnamed takes sort to
// the front.
const char* NameOf(const MarkerListEntry* r) { return r->mle_Name ? r->mle_Name : ""; }
const char* FileOf(ProjektInfo* p) { return p ? GetProjektTitle(p) : ""; }

// True when the row p already in the list stays ahead of the new row r; every order is ascending.
// The two time orders compare strictly, so a new row with an equal time goes in front of its
// equals, while equal lengths, files and names keep the order of arrival. A sort value with
// several bits set falls through to the name order.
bool After(const TakeRow& p, const TakeRow& r, int sort) {
    switch (sort) {
        case TAKE_SORT_RECORDED: return TakeRecordTime(p.tr_Range) < TakeRecordTime(r.tr_Range);
        case TAKE_SORT_POSITION: return TakeOriginalTime(p.tr_Range) < TakeOriginalTime(r.tr_Range);
        case TAKE_SORT_LENGTH: return Length(r.tr_Range) >= Length(p.tr_Range);
        case TAKE_SORT_FILE:
            return p.tr_Project && r.tr_Project && strcasecmp(FileOf(p.tr_Project), FileOf(r.tr_Project)) <= 0;
        default: return strcasecmp(NameOf(p.tr_Range), NameOf(r.tr_Range)) <= 0;
    }
}
}  // namespace

int32_t ObjectTakeTrack(PlayListEntry* o) {
    ObjectExtInfo* e = o ? GetObjectExtInfo(o, 0) : nullptr;
    return e ? e->oe_Words[kOeTakeTrack] : -1;
}
void SetObjectTakeTrack(PlayListEntry* o, int32_t track) {
    if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) e->oe_Words[kOeTakeTrack] = track;
}
int32_t ObjectRecordTime(PlayListEntry* o) {
    ObjectExtInfo* e = o ? GetObjectExtInfo(o, 0) : nullptr;
    return e ? e->oe_Words[kOeRecordTime] : 0;
}
void SetObjectRecordTime(PlayListEntry* o, int32_t time) {
    if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) e->oe_Words[kOeRecordTime] = time;
}
int32_t TakeRecordTime(const MarkerListEntry* r) {
    int32_t t;
    // Copied as bytes because the reserved field is no int32_t; SetTakeRecordTime writes the same
    // four bytes.
    std::memcpy(&t, r->mle_Reserved, 4);
    return t;
}
void SetTakeRecordTime(MarkerListEntry* r, int32_t time) { std::memcpy(r->mle_Reserved, &time, 4); }

// Project and rate are ignored, so the time is only clamped: -5 gives 0 and 3000000000 gives
// 2147483647.
int32_t OriginalTimeToPosition(ProjektInfo*, int64_t t, int32_t) {
    if (t < 0) return 0;
    return t > 2147483647 ? 2147483647 : static_cast<int32_t>(t);
}

// Example: with w at 48000 and v at 96000 the ratio is 2; a range starting at 1000 with original
// time 5000 maps position 1500 to 500 * 2 + 10000 = 11000.
int64_t GetOriginalTimePosition(ProjektInfo* w, ProjektInfo* v, int64_t a, MarkerListEntry** range) {
    if (range) *range = nullptr;
    if (!w || w->pi_Kind != 1) return -1;
    const float ratio = v && w->pi_SampleRate != 0 ? static_cast<float>(v->pi_SampleRate) / static_cast<float>(w->pi_SampleRate)
                                                  : 1.0f;
    MarkerListEntry* covering = nullptr;
    MarkerListEntry* last = nullptr;
    int index = 0;
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&w->pi_RangeList); r; r = NextOf(r), ++index) {
        if (!(r->mle_Flags & 0x200)) continue;
        // The index also counts ranges skipped above, so positions before the start are covered
        // only if the very first list entry is time-stamped.
        if (a < r->mle_End && (a >= r->mle_Start || index == 0)) {
            covering = r;
            break;
        }
        // The fallback is the last time-stamped range in list order, not the nearest one.
        last = r;
    }
    MarkerListEntry* r = covering ? covering : last;
    if (!r || (!covering && TakeOriginalTime(r) < 0)) return -1;
    if (range) *range = r;
    // Here *range is already set although -1 is returned; a fallback range without an original
    // time leaves it null.
    if (TakeOriginalTime(r) < 0) return -1;
    const int64_t g = OriginalTimeToPosition(v, static_cast<int64_t>(static_cast<double>(TakeOriginalTime(r)) * ratio),
                                             w->pi_SampleRate);
    return static_cast<int64_t>(static_cast<double>(a - r->mle_Start) * ratio + static_cast<double>(g));
}

// Both borders are inclusive: a take at 1000 with length 500 matches an object from 1000 to 1500,
// but not one ending at 1501.
int TakeMatchesTime(PlayListEntry* o, const MarkerListEntry* r) {
    const int64_t a = OriginalTimeToPosition(nullptr, TakeOriginalTime(r), 0);
    return a <= o->ple_StartZeit && o->ple_EndZeit <= a + Length(r) ? 1 : 0;
}

// Searches from the end for the last row that stays ahead. By length, a new row of 200 among 100
// and 300 passes 300, stops at 100 and gets index 1.
size_t TakeInsertIndex(const std::vector<TakeRow>& rows, const TakeRow& row, int sort) {
    if (sort == TAKE_SORT_NONE) return rows.size();
    for (size_t i = rows.size(); i-- > 0;)
        if (After(rows[i], row, sort)) return i + 1;
    return 0;
}

std::vector<ProjektInfo*> OpenWaveProjects() {
    std::vector<ProjektInfo*> out;
    if (GI)
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) out.push_back(p);
    return out;
}

std::vector<TakeRow> BuildTakeList(PlayListEntry* o, const std::vector<ProjektInfo*>& waves, uint32_t flags) {
    std::vector<TakeRow> rows;
    if (!o) return rows;
    const int sort = static_cast<int>(flags & 0x1F);
    const int32_t track = ObjectTakeTrack(o);
    for (ProjektInfo* w : waves) {
        if ((flags & TAKE_SAME_FILE) && w != o->ple_Source) continue;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&w->pi_RangeList); r; r = NextOf(r)) {
            // An object with the unknown track -1 matches no range, not even one that also holds
            // -1.
            if ((flags & TAKE_SAME_TRACK) && !(track != -1 && track == TakeTrack(r))) continue;
            if ((flags & TAKE_MATCH_TIME) && !TakeMatchesTime(o, r)) continue;
            const TakeRow row{w, r};
            // Inserting each row at its place keeps the rows sorted at every step, which
            // TakeInsertIndex relies on.
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(TakeInsertIndex(rows, row, sort)), row);
        }
    }
    return rows;
}

int32_t TakeOffsetOfObject(PlayListEntry* o) {
    if (!o || !o->ple_Source) return 0;
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    // The range is looked up at the end of the fade-in, scaled from object to wave positions:
    // (1000 + 200) * 1.5 = 1800. The offset below still counts from the audio start, so it is
    // negative when the fade-in begins before the range.
    const int32_t at = static_cast<int32_t>((o->ple_SourceStart + o->ple_FadeIn) * stretch);
    MarkerListEntry* r = FindRangeAt(o->ple_Source, at);
    return r ? ObjectWaveStart(o) - r->mle_Start : 0;
}

void ReplaceObjectTake(PlayListEntry* o, const TakeRow& take, int32_t offset) {
    if (!o || !take.tr_Range) return;
    // The length is taken before anything moves, so the object keeps it whatever the take's length
    // is.
    const int32_t L = ObjectWaveEnd(o) - ObjectWaveStart(o);
    const int32_t s = std::max(0, offset + take.tr_Range->mle_Start);
    int32_t d = s - ObjectWaveStart(o);
    // The wave distance becomes an object distance, the reverse of the scaling in
    // TakeOffsetOfObject: 2600 at stretch 2 shifts by 1300.
    if (o->ple_Stretch > 0) d = static_cast<int32_t>(d / o->ple_Stretch);
    ShiftObjectSource(o, d);
    // Set from s rather than from the shift, whose division drops fractions.
    ObjectWaveStart(o) = s;
    ObjectWaveEnd(o) = s + L;
    if (take.tr_Project && take.tr_Project != o->ple_Source) {
        // The old sample gives up its lock before the pointer changes, and the new one is locked
        // after, so the locks stay paired.
        if (o->ple_Sample) UnLockSample(o->ple_Sample);
        o->ple_Source = take.tr_Project;
        o->ple_Sample = HeadOf<SampleInfo>(&take.tr_Project->pi_TrackList);
        if (o->ple_Sample) LockSample(o->ple_Sample);
    }
    if (o->ple_Name && strncasecmp(o->ple_Name, "take", 4) == 0) SetObjectName(o, NameOf(take.tr_Range));
}

// The name is copied, so it outlives a renaming by ReplaceObjectTake. Project and sample are bare
// pointers without a lock of their own and must still exist when the snapshot is restored. A null
// object gives an empty snapshot, which RestoreTakeSnapshot ignores.
TakeSnapshot TakeSnapshotOf(PlayListEntry* o) {
    TakeSnapshot s;
    if (!o) return s;
    s.ts_Object = o;
    s.ts_SourceStart = o->ple_SourceStart;
    s.ts_SourceEnd = o->ple_SourceEnd;
    s.ts_WaveStart = ObjectWaveStart(o);
    s.ts_WaveEnd = ObjectWaveEnd(o);
    s.ts_Source = o->ple_Source;
    s.ts_Sample = o->ple_Sample;
    s.ts_Name = o->ple_Name ? o->ple_Name : "";
    return s;
}

void RestoreTakeSnapshot(const TakeSnapshot& s) {
    PlayListEntry* o = s.ts_Object;
    if (!o) return;
    o->ple_SourceStart = s.ts_SourceStart;
    o->ple_SourceEnd = s.ts_SourceEnd;
    UpdateObjectGeometry(o, 51, 0x20000);
    // Written after the geometry update, so the saved wave borders are what finally stands.
    ObjectWaveStart(o) = s.ts_WaveStart;
    ObjectWaveEnd(o) = s.ts_WaveEnd;
    // Locks move only when the sample differs, so restoring an object that kept its sample leaves
    // the lock count alone.
    if (o->ple_Sample != s.ts_Sample) {
        if (o->ple_Sample) UnLockSample(o->ple_Sample);
        o->ple_Source = s.ts_Source;
        o->ple_Sample = s.ts_Sample;
        if (o->ple_Sample) LockSample(o->ple_Sample);
    }
    SetObjectName(o, s.ts_Name.c_str());
}

int32_t TakeSelectsObject(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || !o) return 0;
    const uint32_t mode = pi->pi_PlayModeWord, take = o->ple_Flags3;
    // One bit of a mode pair is enough: mode 0x20000 selects an object with take bit 0x1 but not
    // one with only 0x2. With both pairs present, either take bit will do.
    return ((mode & 0x60000u) && (take & 0x1u)) || ((mode & 0x180000u) && (take & 0x2u)) ? 1 : 0;
}
