// Large copies of sample data between two file-based samples in 4 MB steps straight
// from file to file (no page cache), with progress, optional abort and the target's
// peak data rebuilt from the copied data. A failed read or write undoes the steps
// already written, so the target keeps its old data.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Positions and count are value indices of the interleaved samples. 1 when the copy
// ran (also when the user aborted it); 0 when it could not start or failed, the
// target then being as it was; the caller may copy through the page cache instead.
int CopyFileSampleBlocks(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                         int32_t textId, int pollAbort);
// The same from the end towards the start (moving data to later positions in one
// file). A source in one-channel edit mode (si_TrackFlags2 0x1000 or 0x2000) keeps
// the other channel of the target: the second with 0x1000, else the first.
int CopyFileSampleBlocksBackward(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                                 int64_t count, int32_t textId, int pollAbort);

// The step size of the copier (bytes).
constexpr int64_t kBlockCopyStep = 4194304;
// si_TrackFlags2: one-channel edit mode (left edited, right edited).
constexpr uint32_t TF2_EDIT_LEFT = 0x1000, TF2_EDIT_RIGHT = 0x2000;
