// The surround render: a surround-panned source spread over the speakers' channel
// buffers with its panner's gains (ramped when they change), and the fixed stereo
// fold of a surround-panned track in a stereo project.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Frames over which a changed speaker gain ramps from one block to the next.
constexpr int32_t kSurroundGainRampFrames = 256;

// Adds `frames` stereo float frames of source (from frame sourceOffset) into the
// speakers' channel buffers (from frame targetOffset; at most `channelCount`
// buffers, null ones skipped) with the panner's gains x sendGain / 65535.
void SurroundPanToChannels(ProjektInfo* pi, SurroundPanInfo* sp, const float* source, int32_t sourceOffset,
                           int32_t frames, int32_t targetOffset, float* const* channels, int32_t channelCount,
                           int32_t sendGain);

// Folds a surround-panned track block (stereo floats) to stereo in place: the
// centre to both sides at 0.7, the rear path as the filtered mono sum.
void SurroundFoldToStereo(ProjektInfo* pi, SampleInfo* track, float* buffer, int32_t frames);

// A track with surround pan automation (x in curve slot 1, y in slot 19): the
// gains are recomputed at every step of a tenth of the project rate (4410
// samples when that is 1000 or less) and ramp linearly between the steps. Mode 0
// adds `frames` frames of source from sourceOffset, taken at project positions
// from `start`, into the speakers' channel buffers; mode 1 folds the stereo
// block `target` (the same frames) in place.
void SurroundRenderAutomated(ProjektInfo* pi, SampleInfo* track, const float* source, float* target,
                             int32_t sourceOffset, int32_t start, int32_t frames, int32_t sendGain, int mode,
                             float* const* channels, int32_t channelCount, int32_t targetOffset);
// The samples between two gain computations of the automated render.
int32_t SurroundAutomationStep(const ProjektInfo* pi);

// Fills the surround render hooks of the render engine (pan to channels, fold).
void InstallSurroundRender();
