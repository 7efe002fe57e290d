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

// Fills the surround render hooks of the render engine (pan to channels, fold).
void InstallSurroundRender();
