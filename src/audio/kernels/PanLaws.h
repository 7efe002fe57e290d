// The pan laws of tracks and objects: balance and constant-centre track pan
// (StaticPan, MonoToTrack) and the object pan laws (PanStereo, PanTwoChannels).
#pragma once

#include <cstdint>

// Left and right gains (units of 1.0) of the track pan law for pan -32768..32767
// and the pan-law amount S (0 = balance).
void TrackPanGains(int32_t pan, int32_t amount, double* left, double* right);

// Pans `samples` values of stereo source into target (offsets in values) with
// the track pan law: copied with copy set, else added; in place when target and
// source are the same block. The 16-bit engine shifts right by the headroom.
void StaticPan(void* target, int32_t targetOffset, const void* source, int32_t sourceOffset, int32_t samples,
               int32_t pan, int32_t headroom, int32_t copy, int32_t amount);
// A mono source of `samples` values into stereo frames of the target with the same law.
void MonoToTrack(void* target, int32_t targetOffset, const void* source, int32_t sourceOffset, int32_t samples,
                 int32_t pan, int32_t headroom, int32_t copy, int32_t amount);

// Object pan law for x in -1..1: centre 0.6 on both sides, full right 0 / 1.0.
void ObjectPanGains(float x, float* left, float* right);
void PanStereo(float* data, int32_t frames, float pan);
void PanStereo(int16_t* data, int32_t frames, float pan);
// Each input channel panned by its own value and the results summed; nothing
// for b = -1 and d = 1.
void PanTwoChannels(float* data, int32_t frames, float leftPan, float rightPan);
void PanTwoChannels(int16_t* data, int32_t frames, float leftPan, float rightPan);
