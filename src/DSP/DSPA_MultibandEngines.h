// The preview rings that decouple the dynamics and multiband kernels from the
// host's block length and give the kernels their look-ahead.
#pragma once

#include <cstdint>

#include "DSP/DSPA_EngineRecords.h"

// Writes `frames` frames (two values a frame unless oneValuePerFrame) of `values`
// into channel ch, `delay` frames behind the write position; restart first sets the
// write position back to the ring start.
void PushPreview(int32_t frames, const float* values, int32_t delay, bool restart, bool oneValuePerFrame,
                 PreviewRingSet* ring, int32_t ch);
// As PushPreview, each value landing `offset` values further ahead.
void PushPreviewAt(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart,
                   bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch);
// Reads `frames` frames of channel ch into `values`; remembers where the block began.
void PopPreview(int32_t frames, float* values, bool restart, bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch);
// Empties channel ch: positions to the ring start, counts to 0.
void ResetPreviewChannel(PreviewRingSet* ring, int32_t ch);

// The sum of the bands present (bandCount 2..4, lowest first) into `out` for
// frames 0..frames-1; with solo (muteFlag 1) only the band numbered soloBand
// (1 lowest, 4 highest whatever the mode) is copied.
void SumBands(float* out, const float* const* bands, int32_t bandCount, int32_t frames, bool oneValuePerFrame,
              int32_t muteFlag, int32_t soloBand);
// out[i] = master x (gainB x b[i] + gainA x a[i]) for frames first..end-1.
void MixTwoSignals(float* out, const float* a, const float* b, float gainA, float gainB, float master, int32_t first,
                   int32_t end, bool oneValuePerFrame);
