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
