// The take list of the take manager: the time-stamped ranges of the open wave
// projects that can replace an object's audio, their filters and sort order, the
// replacement of an object's audio by the same part of another take, and the
// snapshots that let a cancelled take manager put every replaced object back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// Take fields of an object (take track -1 and record time 0 when unknown).
int32_t ObjectTakeTrack(PlayListEntry* o);
void SetObjectTakeTrack(PlayListEntry* o, int32_t track);
int32_t ObjectRecordTime(PlayListEntry* o);
void SetObjectRecordTime(PlayListEntry* o, int32_t time);
// Take fields of a range: the original time (mle_Time), the take track and the
// calendar time of the recording.
inline int64_t TakeOriginalTime(const MarkerListEntry* r) { return r->mle_Time; }
inline int32_t TakeTrack(const MarkerListEntry* r) { return r->mle_Words[0]; }
int32_t TakeRecordTime(const MarkerListEntry* r);
void SetTakeRecordTime(MarkerListEntry* r, int32_t time);

// The arrangement position of an original time (0 .. 2147483647).
int32_t OriginalTimeToPosition(ProjektInfo* pi, int64_t time, int32_t rate);
// The original-time position of position `a` of wave project w, through the
// time-stamped range that covers it (the first range of the list also covers what
// lies before it), else extrapolated from the last time-stamped range; scaled to
// v's rate when v is given. -1 when w is no wave project, has no usable range or
// the range has no original time. *range (optional) gets the range used.
int64_t GetOriginalTimePosition(ProjektInfo* w, ProjektInfo* v, int64_t a, MarkerListEntry** range);

// 1 when the project's take mode plays this object over its whole source: play-mode
// bits 0x60000 select the objects with take bit 0x1, bits 0x180000 those with take
// bit 0x2 (bits of the object's third flag word); else 0.
int32_t TakeSelectsObject(ProjektInfo* pi, PlayListEntry* o);

// One row of the list: the take and the wave project that owns it (the project
// reference lives here, not in the range record).
struct TakeRow {
    ProjektInfo* tr_Project = nullptr;
    MarkerListEntry* tr_Range = nullptr;
};

constexpr int TAKE_SORT_NONE = 0, TAKE_SORT_NAME = 0x1, TAKE_SORT_POSITION = 0x2, TAKE_SORT_LENGTH = 0x4,
              TAKE_SORT_FILE = 0x8, TAKE_SORT_RECORDED = 0x10;
constexpr uint32_t TAKE_SAME_FILE = 0x100, TAKE_SAME_TRACK = 0x200, TAKE_MATCH_TIME = 0x400;

// 1 when the object lies within the take's span at its original time.
int TakeMatchesTime(PlayListEntry* object, const MarkerListEntry* take);
// Where a new row goes among the rows so far under the sort column.
size_t TakeInsertIndex(const std::vector<TakeRow>& rows, const TakeRow& row, int sortColumn);
// The rows for an object: every range of every given wave project (only the
// object's source with TAKE_SAME_FILE) that passes the filters, in sort order.
std::vector<TakeRow> BuildTakeList(PlayListEntry* object, const std::vector<ProjektInfo*>& waves, uint32_t flags);
// The open wave projects of the engine.
std::vector<ProjektInfo*> OpenWaveProjects();

// The offset of the object's audio within the range of its source that contains
// its audio start (0 when none does).
int32_t TakeOffsetOfObject(PlayListEntry* object);
// Replaces the object's audio by the same part of the take (offset into the take);
// a take of another wave project becomes the object's source. An object named
// "take..." (any case) takes the take's name.
void ReplaceObjectTake(PlayListEntry* object, const TakeRow& take, int32_t offset);

// What an object had before the take manager changed it.
struct TakeSnapshot {
    PlayListEntry* ts_Object = nullptr;
    int32_t ts_SourceStart = 0, ts_SourceEnd = 0, ts_WaveStart = 0, ts_WaveEnd = 0;
    ProjektInfo* ts_Source = nullptr;
    SampleInfo* ts_Sample = nullptr;
    std::string ts_Name;
};
TakeSnapshot TakeSnapshotOf(PlayListEntry* object);
// Puts a snapshot back (source project and its user count included).
void RestoreTakeSnapshot(const TakeSnapshot& s);
