// The block kernel of the advanced dynamics (look-ahead limiter and transfer
// curve), which keeps its stream state per engine and delays its output by exactly
// the latency its effect reports; the kernel state per engine that the band
// kernels share.
#pragma once

#include <cstdint>
#include <vector>

#include "DSP/DSPA_Engine.h"

// The state a kernel keeps for one engine between blocks.
struct KernelStateBase {
    virtual ~KernelStateBase() = default;
};
// The engine's kernel state of type T (made on request), or null.
template <class T>
T* EngineKernelState(DSPA_Engine* e, bool create);
KernelStateBase* FindEngineKernelState(DSPA_Engine* e);
void SetEngineKernelState(DSPA_Engine* e, KernelStateBase* state);
// Drops (and frees) the engine's kernel state.
void DropEngineKernelState(DSPA_Engine* e);

template <class T>
T* EngineKernelState(DSPA_Engine* e, bool create) {
    KernelStateBase* s = FindEngineKernelState(e);
    if (auto* t = dynamic_cast<T*>(s)) return t;
    if (!create || !e) return nullptr;
    T* t = new T();
    SetEngineKernelState(e, t);
    return t;
}

// A look-ahead gain line: frames enter with their required gain; every gain below
// `base` is reached by a linear ramp over the `delay` frames before it; frames leave
// after `delay` frames with a gain that rises back by at most `riseStep` a frame.
// The gain a frame leaves with never exceeds the gain it required.
class LookaheadGainLine {
public:
    void Reset(int32_t delay, float base, float riseStep);
    // A new base gain and rise step for the running line: the gains ahead keep what
    // they require, none stays above the new base.
    void Retune(float base, float riseStep);
    // Adds one frame's required gain.
    void Push(float required);
    // The gain of the oldest frame once `delay` frames are ahead of it; removes it.
    float Pop();
    int32_t Delay() const { return delay_; }

private:
    std::vector<float> env_;  // ring of delay + 1 gains
    int32_t delay_ = 0, head_ = 0, count_ = 0;
    float base_ = 1.0f, rise_ = 1.0f, gain_ = 1.0f;
};

// A delay line of whole frames of `lanes` values.
class FrameDelay {
public:
    void Reset(int32_t frames, int32_t lanes);
    // Writes frame in[0..lanes) and reads the frame `frames` earlier into out.
    void Step(const float* in, float* out);

private:
    std::vector<float> ring_;
    int32_t frames_ = 0, lanes_ = 0, pos_ = 0;
};

// The advanced dynamics block (engine type 7, effect 237).
void ProcessAdvancedDynamics(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames);
void StopAdvancedDynamics(DSPA_Engine* e);
// Installs the advanced dynamics, multiband and enhancer kernels into the engine's kernel hooks.
void InstallBandKernels();
