// Zero crossings of a sample under a range edge: the forward and backward
// searches over the first channel, moving one edge, and the object of a virtual
// project under the edge that a range command moves.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Value index one frame after the first first-channel value whose sign differs from
// the value at p (the end of the data without one).
int64_t FindZeroCrossingForward(SampleInfo* si, int64_t p);
// Value index of the crossing before p (see SnapToZeroCrossing); -2 x channels when
// p is the first frame.
int64_t FindZeroCrossingBackward(SampleInfo* si, int64_t p);
// Moves one edge (frames): type 0 end forward, 1 start forward, 2 end backward,
// 3 start backward.
void SnapToZeroCrossing(SampleInfo* si, int type, int32_t* start, int32_t* end);
// The object under the range edge that `type` moves (virtual projects only).
PlayListEntry* GetObjectAtRangeEdge(ProjektInfo* pi, int type, int32_t currentTrack);
