// Peak data ("graphic data"): every sample carries a sub-sample with one entry (or
// a maximum/minimum pair) per 128 values and a coarse level with one per 16384,
// built through virtual sample pointers; the test of when they must be rebuilt.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct ProgressRecord;

// Sub-sample entries for `count` values of `si` from value `start`; 0 without sample.
int CalcPeaks(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
// Both levels of every track (start and count in frames); returns 0.
int CalcAllPeaks(ProjektInfo* pi, int64_t start, int64_t count);
// The coarse level for a range of the sample's values (count 0: the whole sub-sample).
int CalcCoarsePeaks(SampleInfo* si, int64_t start, int64_t count, int withProgress);
int CalcAllCoarsePeaks(ProjektInfo* pi, int64_t start, int64_t count, int withProgress);
// 1 when the peak data may be used; 0 when out of date (a rebuild was started,
// or would be in checking-only mode), when work is queued, or when neither
// reference file exists.
int CheckPeakData(ProjektInfo* wave, ProjektInfo* view, const char* audioPath, int checkOnly);
// True when the track's first level is its stored peak file, whole (long enough and
// sealed) and made from the track's source file as it is now: nothing to compute.
bool StoredPeaksCurrent(const SampleInfo* track);

// The six per-width kernels.
int CalcPeaks8(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
int CalcPeaks8Stereo(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
int CalcPeaks16(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
int CalcPeaks16Stereo(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
int CalcPeaksFloat(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);
int CalcPeaksFloatStereo(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress);

// The pause request of the background peak thread, tested after every block.
extern int32_t PeakThreadPause;

// si_TrackFlags2: peaks still to be computed; pi_State: background work queued.
constexpr uint32_t TF2_PEAKSPENDING = 0x20;
constexpr uint32_t PS_PEAKSQUEUED = 0x20;
