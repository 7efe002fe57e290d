// The stretch preview of the resampling / time-stretch dialogs: the playback
// thread renders every device buffer of a unit of source kind 38 or 39 with the
// global engine over the source project's marked range.
#pragma once

#include <cstdint>

struct AudioOutUnit;
struct SampleInfo;

// How far ahead of the furthest source frame of the grain processes the
// analysis runs.
constexpr int32_t kPreviewLookAhead = 35000;

// Renders `blockFrames` frames of the global engine into `output` (16-bit,
// interleaved stereo, or mono when `outputChannels` is 1 and the source is one
// mono sample, in which case every value is written twice). The source is one
// sample (interleaved stereo or mono) or a left/right pair of mono samples;
// positions are frames. Answers 1.
int32_t ProcessStretchBlock(SampleInfo* source, SampleInfo* second, int32_t rangeStart, int32_t rangeEnd,
                            int32_t length, int32_t outputChannels, int16_t* output, int32_t blockFrames);

// The same with targets: without an output block the whole range is rendered,
// in sub-blocks of half the engine's FIFO, into `target` (and `targetSecond`, the
// right channel of a pair of mono samples) from frame `outputStart` on, under the
// "Resampling" progress display; with one, one buffer as above.
int32_t ProcessStretchBlock(SampleInfo* source, SampleInfo* second, SampleInfo* target, SampleInfo* targetSecond,
                            int32_t rangeStart, int32_t rangeEnd, int32_t outputStart, int32_t length,
                            int32_t outputChannels, int16_t* output, int32_t blockFrames);

// The playback thread's fill of a stretch-preview unit: 0 when the unit has no
// project or its sample cannot be previewed (8-bit), else the render's result.
int StretchPlaybackBlock(AudioOutUnit* unit);
