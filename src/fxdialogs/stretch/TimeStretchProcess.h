// The destructive time stretch, pitch shift and resampling of a wave project's
// window (offline types 15 to 17) with the settings the time stretch dialog left.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// What one run does to a window of `frames` frames: the tempo and pitch handed
// to the stretch render, its algorithm bits and the new window length.
struct TimeStretchPlan {
    int32_t algorithmBits = 8;
    float tempo = 1.0f;
    float pitch = 0.0f;
    float formant = 0.0f;  // semitones, for the monophonic voice
    uint32_t options = 0;  // the tempo-pitch block's option bits
    int32_t quality = 0, smooth = 3, longTransition = 0;
    int64_t newFrames = 0;
    // Rendered by the global engine straight from the track into scratch samples
    // (the time stretch dialog's "Resample", "Standard", "Smooth" and "Monophonic Voice").
    bool globalEngine = false;
};
// mode 1 and 4 resample (length and pitch together), 2 shifts the pitch (length
// kept), 3 stretches (pitch kept, the dialog's pitch added); algorithm as the
// dialog numbers it.
TimeStretchPlan PlanTimeStretch(int32_t mode, int32_t algorithm, double factor, double pitchSemitones,
                                int64_t frames);

// Renders interleaved stereo frames (-1..1) through the stretch engine: exactly
// plan.newFrames frames, the engine's delay removed. False when aborted or the
// algorithm cannot run.
bool RenderTimeStretch(const float* input, int64_t frames, const TimeStretchPlan& plan, int32_t sampleRate,
                       float* output);

// The per-type processing of types 15, 16 and 17 (the signature of the offline
// effect entry): the window is replaced by its stretched version and the rest of
// the project moves by the change of length. Nonzero on success.
int ProcessTimeStretchOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                              int32_t length, double factor, int32_t run);

// The processing of the tempo-pitch/resample instance that Offline Effects >
// "Resample / Time Stretching..." edits (offline type 25, reached through the
// real-time route): the window is stretched, pitch-shifted or resampled by the
// active child's parameters and takes its new length. 0 without such an instance.
int ProcessTempoPitchInstanceOffline(ProjektInfo* target, ProjektInfo* source, void* instance, int32_t type,
                                     int32_t start, int32_t length, double factor, int32_t run);
// The plan of that instance for a window of `frames` frames; false when `instance`
// holds no tempo-pitch/resample container or no child is chosen.
bool PlanTempoPitchInstance(void* instance, int64_t frames, TimeStretchPlan* plan);
