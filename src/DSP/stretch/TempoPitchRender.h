// The real-time tempo-pitch render: a tempo-pitch effect's own engine and input
// ring, rebuilt when the tempo class or the ring size changes, configured from the
// effect's algorithm choice every block, and driven for exactly one block.
#pragma once

struct EffectFillContext;

#include <cstdint>
#include <memory>

#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/TSPSEngine.h"

// The run state kept by the effect between blocks.
struct TempoPitchRun {
    std::unique_ptr<TSPSEngine> engine;
    EngineInputRing ring;
    int32_t (*pull)(void* context, float* dst, int32_t position, int32_t frames) = nullptr;
    // A chain of 16-bit samples: its input enters a 16-bit ring through pull16
    // and the engine hands its blocks out in 16 bits.
    int32_t (*pull16)(void* context, int16_t* dst, int32_t position, int32_t frames) = nullptr;
    int32_t sixteenBit = 0;
    int32_t (*blockBeats)(void* context, int32_t* positions, int32_t capacity) = nullptr;
    void* pullContext = nullptr;
    float previousTempo = 1.0f;
    int32_t sizeMultiplier = 1;
    int32_t engineBuilt = 0;
    int32_t ringSize = 0, builtRingSize = 0;
    int32_t pulled = 0;  // values pulled into the ring since its reset
    int64_t totalSamples = 0, totalNeeded = 0;
    int32_t failed = 0;  // the chosen algorithm cannot run in this engine
    // The effect whose pitch curve and automation the pitch-curve voice reads.
    CAudioEffect* effect = nullptr;
    // The pitch automation's reader and the stream position it counts from.
    float (*automatedPitch)(void* context, int32_t position, bool* hasData) = nullptr;
    void* automationContext = nullptr;
    int32_t automationBase = 0;
};

// The tempo range of a set of algorithm bits: 0.1 .. 10 with bit 128, else 0.25 .. 4.
float ClampTempo(float tempo, int32_t algorithmBits);
// The size multiplier of a tempo class change (0 when the class did not change).
int32_t TempoClassMultiplier(float tempo, float previousTempo);
// The input ring size the algorithm bits ask for.
int32_t RingSizeForBits(int32_t algorithmBits, uint32_t options, int32_t streamMarkers);
// The length ratio of a tempo, with the nudge away from exactly 1 (see the .cpp).
float TempoRatio(float tempo, float pitch);

// Produces `samples` interleaved stereo float values into `buffer`; answers the
// values written, 0 when nothing was produced (the buffer keeps its input).
int32_t RenderTempoPitch(TempoPitchRun& run, const TempoPitchBlock& block, float* buffer, int32_t samples);
// The same for a run of 16-bit samples (run.sixteenBit): `samples` values into
// buffer16.
int32_t RenderTempoPitch(TempoPitchRun& run, const TempoPitchBlock& block, float* buffer, int16_t* buffer16,
                         int32_t samples);
void ReleaseTempoPitchEngine(TempoPitchRun& run);
// The beat entries of a block of the stream (positions relative to the block):
// its "Beat" markers (the name in any case), then, when it carries a "Loop end",
// an end entry at the later of its data end and loop end.
int32_t StreamBlockBeats(const EffectFillContext* ctx, int32_t* positions, int32_t capacity);
// Restarts the run's input stream at frame 0 (the ring is reset, not freed); the
// next block sets the engine up as on a fresh ring.
void ResetRunStateRing(TempoPitchRun& run);

// Installs the render as the tempo-pitch effects' engine (the host hooks).
void InstallTempoPitchEngine();
