// The effects of a surround bus that run once per speaker channel (channel
// groupers): the low-frequency channel's bass-management curve in the FFT filter
// of the noise tools, and the older projects' per-channel compressors moved into
// the bus's grouped dynamics effect.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class CAEChannelGrouperChain;

// The grouper of the track's slot for an effect id (the noise tools' compound
// stands for the dehisser and the FFT filter), made when asked; none for a track
// without channels or a slot that holds no grouper. `made` tells a fresh one.
CAEChannelGrouperChain* GetTrackGrouper(ProjektInfo* pi, SampleInfo* track, int32_t effectId, bool create,
                                        bool* made = nullptr);

// Modes of SetGroupedFilterCurve.
constexpr int32_t kFilterCurveSelectOnly = 0, kFilterCurveSelect = 1, kFilterCurveTest = 2;
// Writes the low-frequency channel's FFT-filter curve (values, or without them the
// slope curve of the setup's crossover) and switches that filter alone on in the
// channel's instance; mode 2 answers whether the stored curve differs from the slope.
bool SetGroupedFilterCurve(ProjektInfo* pi, SampleInfo* track, const float* values, int32_t count, float level,
                           int32_t mode);
// Hands the compressor settings of the track's channel records to the instances of
// its grouped dynamics effect; true when any instance was set.
bool MigrateChannelDynamics(ProjektInfo* pi, SampleInfo* track);
