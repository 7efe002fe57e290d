// Process-wide values of the render engine that the real-time kernels read:
// the engine sample format, the three clip counters, the current project's
// rate, whether the engine plays, and the continue flag of abortable loops.
#pragma once

#include <atomic>
#include <cstdint>

// 1 = 16-bit integer stereo frames, 2 = 32-bit float stereo frames.
enum { kEngineFormat16 = 1, kEngineFormatFloat = 2 };
extern std::atomic<int32_t> EngineSampleFormat;

// Saturation counters: dynamics, left, right.
struct ClipCounters {
    std::atomic<int32_t> dynamics{0};
    std::atomic<int32_t> left{0};
    std::atomic<int32_t> right{0};
};
ClipCounters& GetClipCounters();
// Counters of the calling thread only (nullptr: the shared ones again), for a
// helper thread that renders tracks beside the render thread.
void SetThreadClipCounters(ClipCounters* counters);
void ResetClipCounters();

// The current project's sample rate (44100 when none is current). The project
// layer installs the query; until it does, the value set here is answered.
using ProjectRateFn = int32_t (*)();
void SetProjectRateQuery(ProjectRateFn fn);
void SetFallbackProjectRate(int32_t rate);
int32_t CurrentProjectRate();

// Whether the engine is playing (the play control installs the query).
using EnginePlayingFn = bool (*)();
void SetEnginePlayingQuery(EnginePlayingFn fn);
bool IsEnginePlaying();

// Cleared by an abort; sample loops of offline-capable routines stop at 0.
extern std::atomic<int32_t> EngineContinueFlag;

// The system option "Pentium III optimizations" together with the processor's
// vector instructions: allows paired filter passes. Off unless set.
void SetUseVectorKernels(bool on);
bool UseVectorKernels();
