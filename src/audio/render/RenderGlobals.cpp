// The render engine's process-wide values (see RenderGlobals.h).
#include "audio/render/RenderGlobals.h"

// Holds the engine's shared settings and counters in atomics, so one thread can set them while
// others read, with a per-thread override for the clip counters.
std::atomic<int32_t> EngineSampleFormat{kEngineFormatFloat};
std::atomic<int32_t> EngineContinueFlag{1};

namespace {
ClipCounters g_clips;
std::atomic<ProjectRateFn> g_rateFn{nullptr};
std::atomic<int32_t> g_fallbackRate{44100};
std::atomic<EnginePlayingFn> g_playingFn{nullptr};
}  // namespace

namespace {
thread_local ClipCounters* t_clips = nullptr;
}  // namespace

ClipCounters& GetClipCounters() { return t_clips ? *t_clips : g_clips; }
void SetThreadClipCounters(ClipCounters* counters) { t_clips = counters; }
// Clears the shared set only, even on a thread that has its own counters installed; those keep
// their counts.
void ResetClipCounters() {
    g_clips.dynamics = 0;
    g_clips.left = 0;
    g_clips.right = 0;
}

void SetProjectRateQuery(ProjectRateFn fn) { g_rateFn = fn; }
void SetFallbackProjectRate(int32_t rate) { g_fallbackRate = rate > 0 ? rate : 44100; }
int32_t CurrentProjectRate() {
    // Loaded once, so the pointer tested is the one called even if another thread swaps the query
    // in between.
    ProjectRateFn fn = g_rateFn.load();
    int32_t rate = fn ? fn() : g_fallbackRate.load();
    return rate > 0 ? rate : 44100;
}

void SetEnginePlayingQuery(EnginePlayingFn fn) { g_playingFn = fn; }
bool IsEnginePlaying() {
    EnginePlayingFn fn = g_playingFn.load();
    return fn ? fn() : false;
}

namespace {
std::atomic<bool> g_vectorKernels{false};
}
void SetUseVectorKernels(bool on) { g_vectorKernels = on; }
bool UseVectorKernels() { return g_vectorKernels.load(); }
