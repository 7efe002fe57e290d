// The advanced dynamics kernel: stream state per engine, the look-ahead gain line
// and the frame delay; the installation of the band kernels.
#include "DSP/dynamics/DSPA_DynamicsKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"
#include "DSP/dynamics/DynamicsCurve.h"
#include "DSP/fft/SpectralCurves.h"
#include "engine/base/Locks.h"
#include "platform/dsp/Filters.h"

// --- kernel state per engine ---

namespace {
std::mutex g_stateMutex;
std::map<DSPA_Engine*, std::unique_ptr<KernelStateBase>>& States() {
    static std::map<DSPA_Engine*, std::unique_ptr<KernelStateBase>> m;
    return m;
}
}  // namespace

KernelStateBase* FindEngineKernelState(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(g_stateMutex);
    auto it = States().find(e);
    return it == States().end() ? nullptr : it->second.get();
}

void SetEngineKernelState(DSPA_Engine* e, KernelStateBase* state) {
    std::unique_ptr<KernelStateBase> old;
    {
        std::lock_guard<std::mutex> g(g_stateMutex);
        auto& slot = States()[e];
        old = std::move(slot);
        slot.reset(state);
    }
}

void DropEngineKernelState(DSPA_Engine* e) {
    std::unique_ptr<KernelStateBase> old;
    {
        std::lock_guard<std::mutex> g(g_stateMutex);
        auto it = States().find(e);
        if (it == States().end()) return;
        old = std::move(it->second);
        States().erase(it);
    }
}

// --- look-ahead gain line and frame delay ---

void LookaheadGainLine::Reset(int32_t delay, float base, float riseStep) {
    delay_ = std::max(0, delay);
    span_ = static_cast<float>(delay_ + 1);
    env_.assign(static_cast<size_t>(delay_) + 1, base);
    // The frames from the last popped one to the newest: delay + 2.
    ramps_.assign(static_cast<size_t>(delay_) + 2, Ramp{0, 0.0f, 0});
    first_ = queued_ = 0;
    pushed_ = 0;
    head_ = 0;
    base_ = base;
    rise_ = riseStep > 0.0f ? riseStep : base;
    gain_ = base;
}

int64_t LookaheadGainLine::Handover(const Ramp& earlier, const Ramp& later) const {
    // Depths below the base: a ramp of depth u ending at frame j is base - u (p - j + span) / span.
    const double ue = static_cast<double>(base_) - earlier.required;
    const double ul = static_cast<double>(base_) - later.required;
    const int64_t leaves = earlier.frame + 1;
    if (ul <= ue) return leaves;  // the later ramp starts higher and falls no faster
    const double cross = static_cast<double>(later.frame) - span_ +
                         ue * static_cast<double>(later.frame - earlier.frame) / (ul - ue);
    if (cross >= static_cast<double>(leaves)) return leaves;
    return static_cast<int64_t>(std::ceil(cross));
}

void LookaheadGainLine::Push(float r) {
    const int32_t size = delay_ + 1;
    head_ = head_ + 1 == size ? 0 : head_ + 1;
    env_[head_] = base_;
    const int64_t frame = pushed_++;
    if (!(r < base_)) return;
    Ramp ramp{frame, r, 0};
    const int32_t capacity = static_cast<int32_t>(ramps_.size());
    // A queued ramp that is lowest for no frame before the new one takes over leaves the queue.
    while (queued_ > 0) {
        const Ramp& last = RampAtIndex(queued_ - 1);
        ramp.from = Handover(last, ramp);
        if (queued_ < 2 || last.from < ramp.from) break;
        --queued_;
    }
    if (queued_ == capacity) {  // pushes without pops: the oldest ramp is behind every frame still to leave
        first_ = (first_ + 1) % capacity;
        --queued_;
    }
    ramps_[static_cast<size_t>((first_ + queued_) % capacity)] = ramp;
    ++queued_;
}

void LookaheadGainLine::Retune(float base, float riseStep) {
    // The queued ramps are written into the gains ahead (as the ramps of the old base),
    // then every gain is held under the new base.
    const int32_t size = delay_ + 1;
    const int64_t newest = pushed_ - 1;
    int32_t front = 0;
    for (int32_t k = delay_; k >= 0 && queued_ > 0; --k) {
        const int64_t p = newest - k;
        while (front + 1 < queued_ && RampAtIndex(front + 1).from <= p) ++front;
        const Ramp& x = RampAtIndex(front);
        if (x.frame < p) continue;
        const int32_t idx = ((head_ - k) % size + size) % size;
        env_[static_cast<size_t>(idx)] = std::min(env_[static_cast<size_t>(idx)], RampAt(x, p));
    }
    first_ = queued_ = 0;
    for (float& v : env_) v = v == base_ ? base : std::min(v, base);
    base_ = base;
    rise_ = riseStep > 0.0f ? riseStep : base;
}

float LookaheadGainLine::Pop() {
    const int32_t size = delay_ + 1;
    const int32_t oldest = head_ + 1 == size ? 0 : head_ + 1;
    const int64_t p = pushed_ - 1 - delay_;
    const int32_t capacity = static_cast<int32_t>(ramps_.size());
    while (queued_ >= 2 && RampAtIndex(1).from <= p) {
        first_ = first_ + 1 == capacity ? 0 : first_ + 1;
        --queued_;
    }
    if (queued_ == 1 && RampAtIndex(0).frame < p) queued_ = 0, first_ = 0;
    float required = env_[oldest];
    if (queued_ > 0) required = std::min(required, RampAt(RampAtIndex(0), p));
    const float g = std::min(required, gain_ + rise_);
    gain_ = g;
    return g;
}

void FrameDelay::Reset(int32_t frames, int32_t lanes) {
    frames_ = std::max(0, frames);
    lanes_ = std::max(1, lanes);
    ring_.assign(static_cast<size_t>(frames_) * lanes_, 0.0f);
    pos_ = 0;
}

void FrameDelay::Step(const float* in, float* out) {
    if (frames_ == 0) {
        if (out != in) std::memcpy(out, in, sizeof(float) * lanes_);
        return;
    }
    float* slot = ring_.data() + static_cast<size_t>(pos_) * lanes_;
    for (int32_t l = 0; l < lanes_; ++l) {
        const float v = in[l];
        out[l] = slot[l];
        slot[l] = v;
    }
    if (++pos_ == frames_) pos_ = 0;
}

namespace {

int32_t Lookahead(CAudioEffect* effect) {
    auto* fx = dynamic_cast<CDspBridgeEffect*>(effect);
    if (!fx) return 0;
    int32_t la = 0, reported = 0;
    fx->GetLookahead(&la, &reported);
    return std::max(0, la);
}

float DbGain(float db) { return std::pow(10.0f, 0.05f * db); }

// The channel layout of an engine's block: buffers and values a frame.
struct Layout {
    int32_t chs = 0, vpf = 1;
    int32_t Lanes() const { return chs * vpf; }
};

Layout EngineLayout(DSPA_Engine* e) {
    Layout l;
    l.chs = std::clamp(e->ChannelCount(), 0, kDspChannels);
    l.vpf = e->MonoLayout() == 1 ? 1 : 2;
    return l;
}

// Per-channel import buffers of one block, on the 16-bit scale.
struct BlockBuffers {
    std::vector<std::vector<float>> ch;
    float* ptr[kDspChannels] = {};
    void Make(const Layout& l, int32_t frames) {
        ch.resize(static_cast<size_t>(l.chs));
        for (int32_t c = 0; c < l.chs; ++c) {
            ch[c].assign(static_cast<size_t>(frames) * l.vpf, 0.0f);
            ptr[c] = ch[c].data();
        }
    }
    float& At(const Layout& l, int32_t lane, int32_t frame) { return ch[lane / l.vpf][frame * l.vpf + lane % l.vpf]; }
};

// --- advanced dynamics ---

// The parameters the transfer curve, the output gain and the ceiling are made of.
constexpr int32_t kCurveIds[13] = {0, 1, 2, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15};

struct AdvancedState : KernelStateBase {
    Layout layout;
    bool ready = false;
    DynamicsCurveState curve{};
    LookaheadGainLine line;
    FrameDelay delay;
    float ceiling = 32767.0f, base = 1.0f;
    float applied[13] = {};  // the values of kCurveIds the curve was made of
    BlockBuffers io;
};

bool CurveDiffers(const AdvancedState* s, CAudioEffect* fx) {
    for (int32_t i = 0; i < 13; ++i)
        if (fx->GetParameterValue(kCurveIds[i]) != s->applied[i]) return true;
    return false;
}

// Makes the transfer curve, output gain and ceiling of the present parameters; the
// gain line's rise step a frame (from the release).
float BuildAdvancedCurve(AdvancedState* s, CAudioEffect* fx) {
    auto p = [&](int32_t id) { return fx ? fx->GetParameterValue(id) : 0.0f; };
    for (int32_t i = 0; i < 13; ++i) s->applied[i] = p(kCurveIds[i]);
    DynamicsCurveState& c = s->curve;
    c = DynamicsCurveState{};
    c.center = p(0), c.ratio = p(1), c.threshold = p(2), c.attack = p(4), c.release = p(5);
    c.typ = static_cast<int32_t>(p(6)), c.limit_thres = p(10), c.comp_gain = p(11), c.expan_thres = p(12);
    c.expan_ratio = p(13), c.time_mode = static_cast<int16_t>(p(14)), c.soft = p(9);
    c.comp_mode = static_cast<int32_t>(p(15));
    if (c.ratio <= 0.0f) c.ratio = 1.0f;
    if (c.expan_ratio <= 0.0f) c.expan_ratio = 1.0f;
    BuildDynamicsCurve(&c);
    s->base = DbGain(c.comp_gain);
    s->ceiling = DbGain(std::min(c.limit_thres, 0.0f)) * 32767.0f;
    const int32_t rate = fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
    const float releaseFrames = std::max(1.0f, c.release * 0.001f * static_cast<float>(rate));
    return s->base / releaseFrames;
}

void SetupAdvanced(AdvancedState* s, CAudioEffect* fx, const Layout& l) {
    s->layout = l;
    const float rise = BuildAdvancedCurve(s, fx);
    const int32_t D = Lookahead(fx);
    s->line.Reset(D, s->base, rise);
    s->delay.Reset(D, l.Lanes());
    s->ready = true;
}

}  // namespace

void ProcessAdvancedDynamics(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames) {
    if (!e || frames <= 0) return;
    CAudioEffect* fx = e->Effect(kSlotAdvDynamicsEffect);
    const Layout l = EngineLayout(e);
    if (l.chs <= 0) return;
    auto* s = EngineKernelState<AdvancedState>(e, true);
    if (restart || !s->ready || s->layout.chs != l.chs || s->layout.vpf != l.vpf) {
        SetupAdvanced(s, fx, l);
    } else if (fx && CurveDiffers(s, fx)) {
        // Settings changed while playing are taken at this block: a new curve, gain
        // and ceiling on the running stream; a new look-ahead starts the stream anew.
        if (Lookahead(fx) != s->line.Delay()) {
            SetupAdvanced(s, fx, l);
        } else {
            const float rise = BuildAdvancedCurve(s, fx);
            s->line.Retune(s->base, rise);
        }
    }
    s->io.Make(l, frames);
    ImportEffectBlock(e, fx, s->io.ptr, frames, isFloat, restart);
    const int32_t lanes = l.Lanes();
    float in[2 * kDspChannels], out[2 * kDspChannels];
    // With the editor open, 256 frames spread over the block give its level dots.
    DynamicsMonitorRecord* monitor = AdvancedDynamicsMonitor(e);
    MeasuredLevelPoint measured[kMeasuredLevelPoints];
    const int32_t every = std::max(1, frames / kMeasuredLevelPoints);
    float peakIn = 0.0f, peakOut = 0.0f;
    int32_t untilMeasured = 1, measuredCount = 0;
    for (int32_t t = 0; t < frames; ++t) {
        float peak = 0.0f;
        for (int32_t k = 0; k < lanes; ++k) {
            in[k] = s->io.At(l, k, t);
            peak = std::max(peak, std::fabs(in[k]));
        }
        float req = s->base;
        if (peak > 0.0f) {
            const double db = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
            req = s->curve.gainTable[DynamicsIndexOfDb(db)];
            if (peak * req > s->ceiling) req = s->ceiling / peak;
        }
        s->line.Push(req);
        s->delay.Step(in, out);
        const float g = s->line.Pop();
        for (int32_t k = 0; k < lanes; ++k) s->io.At(l, k, t) = out[k] * g;
        if (monitor) {
            float level = 0.0f;
            for (int32_t k = 0; k < lanes; ++k) level = std::max(level, std::fabs(out[k]));
            peakIn = std::max(peakIn, level), peakOut = std::max(peakOut, level * g);
            if (--untilMeasured == 0) {
                untilMeasured = every;
                if (measuredCount < kMeasuredLevelPoints) {
                    MeasuredLevelPoint& m = measured[measuredCount++];
                    m.input = level / 32768.0f;
                    m.output = level * g / 32768.0f;
                }
            }
        }
    }
    if (monitor) {
        // The dots and the gain under the DSP lock, which the editor's close takes too;
        // without a shown editor the plain average.
        DSPLock lock(1, "DSPA_DynamicsKernels", __LINE__);
        if (!lock.Failed() && (monitor = AdvancedDynamicsMonitor(e))) {
            for (int32_t i = 0; i < kMeasuredLevelPoints; ++i)
                monitor->points[i].input = measured[i].input, monitor->points[i].output = measured[i].output;
            const double drawn = DrawMeasuredLevelDots(e, monitor, 2);
            const double gain = std::fabs(drawn - 1000.0) >= 0.000001 ? drawn : AverageMeasuredGain(monitor->points);
            monitor->gain.store(static_cast<float>(gain));
            auto db = [](float v) { return v > 0.0f ? 20.0f * std::log10(v / 32768.0f) : -100.0f; };
            monitor->inputDb.store(db(peakIn)), monitor->outputDb.store(db(peakOut));
        }
    }
    for (int32_t c = 0; c < l.chs; ++c) ExportEffectBlock(e, s->io.ptr[c], frames, isFloat, l.vpf == 1, c);
}

void StopAdvancedDynamics(DSPA_Engine* e) { DropEngineKernelState(e); }

void InstallBandKernels() {
    DSPA_KernelHooks& k = GetDspKernelHooks();
    k.advancedDynamicsProcess = ProcessAdvancedDynamics;
    k.advancedDynamicsStop = StopAdvancedDynamics;
    k.multibandProcess = ProcessMultiband;
    k.multibandStop = StopMultiband;
    k.enhancerProcess = ProcessStereoEnhancer;
    k.enhancerStop = StopStereoEnhancer;
}
