// The block kernel of the advanced dynamics (look-ahead limiter and transfer
// curve), which keeps its stream state per engine and delays its output by exactly
// the latency its effect reports; the kernel state per engine that the band
// kernels share.
#pragma once

#include <cstdint>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"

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
//
// The gain of a leaving frame is the lowest of the ramps of the frames ahead of it.
// Of two ramps the later one, once lower, stays lower (or the earlier one has left),
// so the ramps that can still be lowest form a queue whose front is the lowest
// now: each frame enters and leaves that queue once, a constant cost a frame
// whatever the look-ahead.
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
    struct Ramp {
        int64_t frame;   // the frame that required the gain
        float required;  // below the base
        int64_t from;    // the frame from which it is lower than the ramp queued before it
    };
    // The ramp's gain at frame p (p <= frame, frame - p <= delay).
    float RampAt(const Ramp& x, int64_t p) const {
        return x.required + (base_ - x.required) * (static_cast<float>(x.frame - p) / span_);
    }
    // The first frame from which `later` is at least as low as `earlier`, or
    // `earlier` has left.
    int64_t Handover(const Ramp& earlier, const Ramp& later) const;
    const Ramp& RampAtIndex(int32_t i) const { return ramps_[static_cast<size_t>((first_ + i) % ramps_.size())]; }

    std::vector<float> env_;     // ring of delay + 1 gains without the queued ramps
    std::vector<Ramp> ramps_;    // ring holding the queue of ramps that can be lowest
    int32_t first_ = 0, queued_ = 0;
    int64_t pushed_ = 0;         // frames pushed since the reset
    int32_t delay_ = 0, head_ = 0;
    float span_ = 1.0f;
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
