// Sample block I/O of the offline effects: interleaved float blocks on the 16-bit
// scale read from and written to a sample (one interleaved stereo sample or a
// left/right pair of one-channel samples) or a memory buffer.
#pragma once

#include <cstdint>

struct SampleInfo;

// Fills frames first..end-1 of `dest` (see the source for the argument meanings).
// The run stops at the next frame when the process-wide abort flag (KeepRunning)
// drops to 0.
void ReadBlockFromSample(float* dest, SampleInfo* sample, SampleInfo* second, int32_t sampleLength, const void* buffer,
                         int32_t fromBuffer, int32_t bufferIsFloat, int32_t first, int32_t end, int32_t samplePos,
                         int32_t mono, int32_t scaleFloat);

// Stores frames first..end-1 of `src` into the sample, or into `buffer`.
void WriteBlockToSample(const float* src, SampleInfo* sample, SampleInfo* second, int32_t writeEnd,
                        int32_t writeStart, void* buffer, int32_t toBuffer, int32_t bufferIsFloat, int32_t first,
                        int32_t end, int32_t samplePos, int32_t skipFrom, int32_t mono, float gainDb,
                        int32_t scaleFloat, float divisor);
