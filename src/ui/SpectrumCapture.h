// The spectrum snapshot of the audio under the play cursor that the offline FFT
// filter takes: a stretch of an object's source samples copied into the internal
// noise-sample project, and the noise spectrum of such a project (2048 values).
#pragma once

#include <cstdint>

struct PlayListEntry;
struct ProjektInfo;

// The sample copy between wave projects (every channel of every track; positions
// and length in frames); installed at start-up.
struct SpectrumCaptureHooks {
    int (*copyWaveData)(ProjektInfo* source, ProjektInfo* target, int32_t first, int32_t length, int32_t targetOffset,
                        int32_t mode) = nullptr;
};
SpectrumCaptureHooks& GetSpectrumCaptureHooks();

constexpr int32_t kSpectrumCaptureCopyMode = 263;
constexpr int32_t kSpectrumCaptureValues = 2048;

// The noise-sample project holding [first, first + length) of the object's source,
// or null when the stretch leaves the object's source range or a step fails.
ProjektInfo* CopyObjectRangeToNoiseProject(void* context, PlayListEntry* object, int32_t first, int32_t length);
// Fills destination (exactly 2048 floats) with the project's noise spectrum; false
// (destination untouched) for no project, another length or a failed measurement.
bool CaptureAnalysisBuffer(ProjektInfo* project, float* destination, int32_t destinationLength);
