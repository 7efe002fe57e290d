// The sample-data copy engine of destructive wave edits: forward and backward
// copies between tracks (page by page, or through the disk-level block copier for
// large copies between file tracks), conversion between element widths through
// the common 16-bit scale, silence, and the bookkeeping that keeps the objects of
// open virtual projects on the right material after a wave project was edited.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Set while an abortable sample operation runs, so that nested copies stay abortable.
extern int32_t SampleOperationInProgress;

// Copies more values than this try the disk-level block copier first.
constexpr int64_t kValueLoopLimit = 640000;

// The disk-level block copier the large copies try (backward: from the end). Empty:
// the engine's file-to-file copier; tests put a recorder in front of it.
struct SampleCopyHooks {
    int (*blockCopy)(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                     int32_t textId, int pollAbort, int backward) = nullptr;
};
SampleCopyHooks& GetSampleCopyHooks();

// Positions and count are value indices (both channels of an interleaved track
// count). A count reaching past either track's end is shortened. 1 on success, 0
// when aborted (Escape while abortable; KeepRunning is cleared then) or when the
// data cannot be read or written. progressText: string id of the progress display
// (0: none).
int CopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                   int32_t progressText, int abortable);
// The same walking from the last value to the first (moves to the right inside one
// track); both tracks must have the same element width.
int CopySampleDataBackward(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                           int64_t count, int32_t progressText, int abortable);
// A copy between tracks of different resolutions: every value is converted by both
// tracks' bits and element widths as a bit-resolution change converts it
// (ConvertTrack), then the target's coarse peaks are computed.
int ConvertCopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                          int32_t progressText, int abortable);
// Whether a copy from source to target has to convert its values: the tracks differ
// in element width, or, as integers of one width, in bits (a 16-bit value in a
// 12-bit track would play 16 times too loud). Floats of every resolution are alike.
bool CopyNeedsConversion(const SampleInfo* source, const SampleInfo* target);
// The copy between tracks of two projects: converting when CopyNeedsConversion says
// so, the plain copy otherwise.
int CopyOrConvertSampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                            int64_t count, int32_t progressText, int abortable);
// Writes silence into count values from pos. channels 0: every value; odd: only the
// second value of each pair of a two-channel track; other: only the first.
// part/parts go to the progress display.
int ClearSampleData(SampleInfo* track, int64_t pos, int64_t count, int part, int parts, int channels);

// Sets every track to channels × length values and marks the project modified when
// its length changed. Growth first asks the project length (SetProjectLength): 0,
// with nothing changed, when the user cancels the free-space question.
int ResizeAllTracks(ProjektInfo* project, int64_t length);

// After the window [windowStart, windowEnd) of a track was deleted (deleted != 0)
// or inserted, moves the source windows of every object of every open virtual
// project that plays the track. Returns the number of objects changed.
int ShiftObjectSourcesOfSample(SampleInfo* track, int64_t windowStart, int64_t windowEnd, int deleted);
int ShiftObjectSourcesOfProject(ProjektInfo* project, int64_t windowStart, int64_t windowEnd, int deleted);
// Whether an object of any open project plays a source window with start < b and
// a < end from the track (from any track of the project).
bool IsSampleRangeUsedByObjects(SampleInfo* track, int64_t a, int64_t b);
bool IsProjectRangeUsedByObjects(ProjektInfo* project, int64_t a, int64_t b);

// Copies the project's ".ASC" side file to the new name (same extension),
// overwriting. 1 when copied or when there is none to copy.
int CopyProjectAscFile(ProjektInfo* project, const std::string& newFileName);
