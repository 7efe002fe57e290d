// The advanced dynamics, multiband dynamics and stereo enhancer kernels: stream
// state per engine, the look-ahead gain line, complementary band splitting whose
// bands add up to the delayed input, and the export of each block.
#include "DSP/DSPA_DynamicsKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/DynamicsEffects.h"
#include "DSP/DSPA_AEC_Interface.h"
#include "DSP/DSPA_AllComps_AEC.h"
#include "DSP/DSPA_EngineRecords.h"
#include "DSP/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/DynamicsCurve.h"
#include "DSP/SpectralCurves.h"
#include "platform/dsp/Filters.h"

// --- kernel state per engine ---

namespace {
// The mutex covers the map, not the states in it. A pointer from FindEngineKernelState is valid
// until the state of that engine is replaced or dropped, so neither may happen while a block of
// that engine is being processed.
std::mutex g_stateMutex;
std::map<DSPA_Engine*, std::unique_ptr<KernelStateBase>>& States() {
    // A function-local static is built on first use, so the map is ready even for a caller that
    // runs during static initialization.
    static std::map<DSPA_Engine*, std::unique_ptr<KernelStateBase>> m;
    return m;
}
}  // namespace

KernelStateBase* FindEngineKernelState(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(g_stateMutex);
    auto it = States().find(e);
    return it == States().end() ? nullptr : it->second.get();
}

// Takes ownership of state. The previous state is moved to old, which is declared outside the
// locked scope, so its destructor runs after the mutex has been released.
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
        // An engine without state is left alone, so stopping twice or stopping before the first
        // block is harmless.
        if (it == States().end()) return;
        old = std::move(it->second);
        States().erase(it);
    }
}

// --- look-ahead gain line and frame delay ---

void LookaheadGainLine::Reset(int32_t delay, float base, float riseStep) {
    // A ramp spans delay + 1 frames, the same as the number of gains held. With delay 0 the span
    // is 1 and a reduction takes effect on its own frame alone.
    delay_ = std::max(0, delay);
    span_ = static_cast<float>(delay_ + 1);
    env_.assign(static_cast<size_t>(delay_) + 1, base);
    // The frames from the last popped one to the newest: delay + 2.
    ramps_.assign(static_cast<size_t>(delay_) + 2, Ramp{0, 0.0f, 0});
    first_ = queued_ = 0;
    pushed_ = 0;
    head_ = 0;
    base_ = base;
    // A rise step that is not positive becomes the whole base, so the gain can recover within one
    // frame.
    rise_ = riseStep > 0.0f ? riseStep : base;
    gain_ = base;
}

// Finds the first frame at which the later ramp is the lower one, by solving for the point where
// both lines meet. Example with base 1 and span 4: a demand of 0.5 at frame 10 and one of 0 at
// frame 12 meet at 12 - 4 + 0.5 * 2 / 0.5 = 10, where both ramps give 0.5, so the later one takes
// over at frame 10.
int64_t LookaheadGainLine::Handover(const Ramp& earlier, const Ramp& later) const {
    // Depths below the base: a ramp of depth u ending at frame j is base - u (p - j + span) / span.
    const double ue = static_cast<double>(base_) - earlier.required;
    const double ul = static_cast<double>(base_) - later.required;
    // The earlier ramp ends at its own frame, so the frame after it is the latest possible
    // handover.
    const int64_t leaves = earlier.frame + 1;
    if (ul <= ue) return leaves;  // the later ramp starts higher and falls no faster
    const double cross = static_cast<double>(later.frame) - span_ +
                         ue * static_cast<double>(later.frame - earlier.frame) / (ul - ue);
    if (cross >= static_cast<double>(leaves)) return leaves;
    return static_cast<int64_t>(std::ceil(cross));
}

// Enters the gain wanted for the newest frame. The process functions call it once a frame,
// directly before the matching Pop; the frame numbers in the queue rely on that pairing.
void LookaheadGainLine::Push(float r) {
    const int32_t size = delay_ + 1;
    head_ = head_ + 1 == size ? 0 : head_ + 1;
    // The slot just reused held the oldest gain. It starts at the base, and a lower demand is kept
    // as a ramp in the queue, not in this array.
    env_[head_] = base_;
    const int64_t frame = pushed_++;
    // Written as a negation so that a NaN also counts as no demand.
    if (!(r < base_)) return;
    Ramp ramp{frame, r, 0};
    const int32_t capacity = static_cast<int32_t>(ramps_.size());
    // A queued ramp that is lowest for no frame before the new one takes over leaves the queue.
    while (queued_ > 0) {
        const Ramp& last = RampAtIndex(queued_ - 1);
        ramp.from = Handover(last, ramp);
        // The last queued ramp stays if it leads for at least one frame before the new one. The
        // front ramp is kept in either case, because it may already be shaping the output.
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
    // Runs from the oldest frame held to the newest, and front moves along with it, so each gain
    // gets the ramp that leads at that frame.
    for (int32_t k = delay_; k >= 0 && queued_ > 0; --k) {
        const int64_t p = newest - k;
        while (front + 1 < queued_ && RampAtIndex(front + 1).from <= p) ++front;
        const Ramp& x = RampAtIndex(front);
        // This ramp has already ended before frame p and asks nothing of it.
        if (x.frame < p) continue;
        const int32_t idx = ((head_ - k) % size + size) % size;
        env_[static_cast<size_t>(idx)] = std::min(env_[static_cast<size_t>(idx)], RampAt(x, p));
    }
    // The queue can be emptied because its effect now stands in env_. Left in place, the ramps
    // would be worked out again from the new base and change their slope.
    first_ = queued_ = 0;
    // A gain equal to the old base carried no demand and follows the base upward; a real reduction
    // is just capped. When the base goes from 1 to 2, an entry of 1 becomes 2 while 0.5 stays 0.5.
    for (float& v : env_) v = v == base_ ? base : std::min(v, base);
    // The last output gain is not touched here, so after a higher base the gain climbs from where
    // it was at the new rise step.
    base_ = base;
    rise_ = riseStep > 0.0f ? riseStep : base;
}

// Returns the gain of the frame pushed delay_ frames ago. A FrameDelay of the same length hands
// out that very frame, which is why its users reset both with one value.
float LookaheadGainLine::Pop() {
    const int32_t size = delay_ + 1;
    const int32_t oldest = head_ + 1 == size ? 0 : head_ + 1;
    // During the first delay_ calls this is negative, which stands for the silent frames that come
    // out of the delay before the input does.
    const int64_t p = pushed_ - 1 - delay_;
    const int32_t capacity = static_cast<int32_t>(ramps_.size());
    // The front ramp leaves as soon as the next one has reached its handover frame.
    while (queued_ >= 2 && RampAtIndex(1).from <= p) {
        first_ = first_ + 1 == capacity ? 0 : first_ + 1;
        --queued_;
    }
    // A single ramp has no successor to push it out, so it is removed once its own frame has
    // passed.
    if (queued_ == 1 && RampAtIndex(0).frame < p) queued_ = 0, first_ = 0;
    float required = env_[oldest];
    if (queued_ > 0) required = std::min(required, RampAt(RampAtIndex(0), p));
    // Downward the gain follows the ramp at once, as the look-ahead has already spread the fall:
    // with delay 3 and base 1, a demand of 0 is reached through 0.75, 0.5, 0.25 and 0. Upward it
    // may move by no more than rise_ a frame.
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

// in and out may be the same array, because each value is read before its place is overwritten.
// BandSplitter uses this to align its bands in place.
void FrameDelay::Step(const float* in, float* out) {
    if (frames_ == 0) {
        if (out != in) std::memcpy(out, in, sizeof(float) * lanes_);
        return;
    }
    float* slot = ring_.data() + static_cast<size_t>(pos_) * lanes_;
    for (int32_t l = 0; l < lanes_; ++l) {
        const float v = in[l];
        // The slot still holds the frame stored frames_ steps ago; it goes out before the new one
        // replaces it.
        out[l] = slot[l];
        slot[l] = v;
    }
    if (++pos_ == frames_) pos_ = 0;
}

namespace {

int32_t Lookahead(CAudioEffect* effect) {
    // A null effect or one of another class fails the cast and counts as having no look-ahead.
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
            // The pointer is taken after the assignment, since resizing may move the channel's
            // storage.
            ptr[c] = ch[c].data();
        }
    }
    // Lanes number the values of a frame across the channel buffers. With two values a frame, lane
    // 3 at frame 5 is element 5 * 2 + 1 = 11 of channel 1.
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

// Exact comparison works here because the stored values came from the same getter; an untouched
// parameter compares equal.
bool CurveDiffers(const AdvancedState* s, CAudioEffect* fx) {
    for (int32_t i = 0; i < 13; ++i)
        if (fx->GetParameterValue(kCurveIds[i]) != s->applied[i]) return true;
    return false;
}

// Makes the transfer curve, output gain and ceiling of the present parameters; the
// gain line's rise step a frame (from the release).
float BuildAdvancedCurve(AdvancedState* s, CAudioEffect* fx) {
    auto p = [&](int32_t id) { return fx ? fx->GetParameterValue(id) : 0.0f; };
    // Recording the values along with the curve is what lets CurveDiffers return false until a
    // parameter changes again.
    for (int32_t i = 0; i < 13; ++i) s->applied[i] = p(kCurveIds[i]);
    DynamicsCurveState& c = s->curve;
    c = DynamicsCurveState{};
    c.center = p(0), c.ratio = p(1), c.threshold = p(2), c.attack = p(4), c.release = p(5);
    c.typ = static_cast<int32_t>(p(6)), c.limit_thres = p(10), c.comp_gain = p(11), c.expan_thres = p(12);
    c.expan_ratio = p(13), c.time_mode = static_cast<int16_t>(p(14)), c.soft = p(9);
    c.comp_mode = static_cast<int32_t>(p(15));
    // Without an effect each parameter reads as 0, so this also supplies a usable ratio in that
    // case.
    if (c.ratio <= 0.0f) c.ratio = 1.0f;
    if (c.expan_ratio <= 0.0f) c.expan_ratio = 1.0f;
    BuildDynamicsCurve(&c);
    s->base = DbGain(c.comp_gain);
    // A limit above 0 dB counts as 0, so the ceiling stays within 32767. A limit of -6 dB gives
    // about 16422.
    s->ceiling = DbGain(std::min(c.limit_thres, 0.0f)) * 32767.0f;
    const int32_t rate = fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
    const float releaseFrames = std::max(1.0f, c.release * 0.001f * static_cast<float>(rate));
    // The gain can climb from 0 to the base in one release time: 100 ms at 44100 Hz is 4410
    // frames, so each frame may add base / 4410. The minimum of one frame avoids a division by
    // zero.
    return s->base / releaseFrames;
}

void SetupAdvanced(AdvancedState* s, CAudioEffect* fx, const Layout& l) {
    s->layout = l;
    // The curve comes first, because it also sets the base that the gain line starts from.
    const float rise = BuildAdvancedCurve(s, fx);
    const int32_t D = Lookahead(fx);
    s->line.Reset(D, s->base, rise);
    // The signal delay must equal the gain line's delay, or the gain reduction would miss the peak
    // that caused it.
    s->delay.Reset(D, l.Lanes());
    s->ready = true;
}

}  // namespace

// Handles a block in three stages: import into per-channel buffers, one gain per frame applied to
// the delayed signal, and export. State carries over between blocks, so a stream can be cut into
// blocks of differing length; a restart or a new channel layout begins with empty delays.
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
            // Unlike Reset, this keeps the frames in flight and the present gain, so the stream
            // continues across the change.
            s->line.Retune(s->base, rise);
        }
    }
    s->io.Make(l, frames);
    ImportEffectBlock(e, fx, s->io.ptr, frames, isFloat, restart);
    const int32_t lanes = l.Lanes();
    float in[2 * kDspChannels], out[2 * kDspChannels];
    for (int32_t t = 0; t < frames; ++t) {
        float peak = 0.0f;
        for (int32_t k = 0; k < lanes; ++k) {
            in[k] = s->io.At(l, k, t);
            // One peak is taken over the lanes of the frame and one gain is applied to them
            // together, which keeps the balance between channels.
            peak = std::max(peak, std::fabs(in[k]));
        }
        float req = s->base;
        // Silence has no logarithm, so it asks for the plain base gain.
        if (peak > 0.0f) {
            const double db = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
            req = s->curve.gainTable[DynamicsIndexOfDb(db)];
            // The ceiling is checked after the curve gain. With a ceiling of 16384 and a peak of
            // 20000 at gain 1, the demand drops to 0.8192.
            if (peak * req > s->ceiling) req = s->ceiling / peak;
        }
        // Push, Step and Pop belong together in this frame: once the newest demand is in, Pop
        // returns the gain for the frame that Step has just released. A Pop before the Push would
        // be one frame behind the audio.
        s->line.Push(req);
        s->delay.Step(in, out);
        const float g = s->line.Pop();
        for (int32_t k = 0; k < lanes; ++k) s->io.At(l, k, t) = out[k] * g;
    }
    for (int32_t c = 0; c < l.chs; ++c) ExportEffectBlock(e, s->io.ptr[c], frames, isFloat, l.vpf == 1, c);
}

void StopAdvancedDynamics(DSPA_Engine* e) { DropEngineKernelState(e); }

// --- complementary band split ---

namespace {

// Splits a stream of `lanes` values a frame into nx + 1 bands whose sum is the
// input delayed by the sum of the filters' half lengths.
struct BandSplitter {
    int32_t nx = 0, lanes = 0;
    int32_t half[3] = {};
    std::vector<plat::dsp::FastFir> fir[3];  // per lane: the crossover low-pass, by FFT
    std::vector<FrameDelay> rest[3];  // per lane: the remainder delayed by half[k]
    FrameDelay align[3];              // band k waits for the later filters

    void Setup(int32_t count, const float* const* tapArrays, const int32_t* orders, int32_t laneCount) {
        nx = count;
        lanes = laneCount;
        for (int32_t k = 0; k < nx; ++k) {
            // The remainder is delayed by this amount so that it lines up with the low-pass output
            // when Run subtracts one from the other.
            half[k] = std::max(1, orders[k]) / 2;
            fir[k].assign(static_cast<size_t>(lanes), plat::dsp::FastFir{});
            for (auto& f : fir[k]) plat::dsp::FastFirInit(&f, tapArrays[k], std::max(1, orders[k]), 4096);
            // Filters and remainder delays exist once per lane, since each carries the history of
            // a single stream from block to block.
            rest[k].assign(static_cast<size_t>(lanes), FrameDelay{});
            for (auto& d : rest[k]) d.Reset(half[k], 1);
        }
        // Each split delays just what passes on to the later filters, so earlier bands have to
        // wait for them. With half lengths 100, 50 and 25, band 0 waits 75 more frames and band 1
        // waits 25, which brings the bands to the same total of 175.
        for (int32_t k = 0; k < nx; ++k) {
            int32_t later = 0;
            for (int32_t j = k + 1; j < nx; ++j) later += half[j];
            align[k].Reset(later, lanes);
        }
    }
    int32_t Delay() const {
        int32_t d = 0;
        for (int32_t k = 0; k < nx; ++k) d += half[k];
        return d;
    }
    // lanesIn[lane][frames] -> bands[b][frame * lanes + lane]
    void Run(const std::vector<std::vector<float>>& lanesIn, int32_t frames, std::vector<std::vector<float>>* bands) {
        bands->assign(static_cast<size_t>(nx) + 1, std::vector<float>(static_cast<size_t>(frames) * lanes, 0.0f));
        std::vector<float> r, low(static_cast<size_t>(frames)), delayed(static_cast<size_t>(frames));
        for (int32_t lane = 0; lane < lanes; ++lane) {
            r = lanesIn[lane];
            // The filters work in cascade: each one takes its band from what the one before it
            // left over.
            for (int32_t k = 0; k < nx; ++k) {
                plat::dsp::FastFirFilter(&fir[k][lane], r.data(), low.data(), frames);
                for (int32_t t = 0; t < frames; ++t) rest[k][lane].Step(&r[t], &delayed[t]);
                for (int32_t t = 0; t < frames; ++t) {
                    (*bands)[k][static_cast<size_t>(t) * lanes + lane] = low[t];
                    // Band and remainder add up to the delayed signal by construction, apart from
                    // rounding, whatever the shape of the filter.
                    r[t] = delayed[t] - low[t];
                }
            }
            // What is left after the last filter is the top band. With no filters it is the
            // unchanged input.
            for (int32_t t = 0; t < frames; ++t) (*bands)[nx][static_cast<size_t>(t) * lanes + lane] = r[t];
        }
        for (int32_t k = 0; k < nx; ++k) {
            float* b = (*bands)[k].data();
            for (int32_t t = 0; t < frames; ++t) align[k].Step(b + static_cast<size_t>(t) * lanes, b + static_cast<size_t>(t) * lanes);
        }
    }
};

// --- multiband dynamics ---

struct BandDynamics {
    bool active = false;
    float center = 0, ratio = 1, gain = 1;
    LookaheadGainLine line;
    FrameDelay delay;
};

struct MultibandState : KernelStateBase {
    Layout layout;
    bool ready = false;
    BandSplitter split;
    // Settings and the band choice go by these numbers, while the audio arrays go by split order;
    // with fewer bands the two differ.
    int32_t bandIds[4] = {0, 1, 2, 3};  // parameter band of each split band
    BandDynamics band[4];
    FrameDelay pad;
    float volume = 1.0f;
    int32_t mute = 0, muteBand = 0;
    BlockBuffers io;
};

// Reads the parameters and builds the split, the band lines and the closing delay.
// ProcessMultibandDynamics calls it on a restart, on first use and on a new channel layout, and
// the values read here hold until the next such call.
void SetupMultiband(MultibandState* s, CAudioEffect* fx, const Layout& l) {
    s->layout = l;
    auto p = [&](int32_t id) { return fx ? fx->GetParameterValue(id) : 0.0f; };
    const int32_t type = static_cast<int32_t>(p(6));
    int32_t nx = 3;
    const int32_t* ids;
    // The top band of a two- or three-band split uses the settings of parameter band 3, so its
    // values stay in place when the number of bands changes.
    static const int32_t kFour[4] = {0, 1, 2, 3}, kThree[3] = {0, 1, 3}, kTwo[2] = {0, 3}, kOne[1] = {0};
    switch (type) {
        case 1: nx = 1, ids = kTwo; break;
        case 2: nx = 2, ids = kThree; break;
        case 4: nx = 0, ids = kOne; break;
        default: nx = 3, ids = kFour; break;
    }
    auto x = std::make_unique<MultibandCrossover>();
    CrossoverRequest r{};
    // The parameter counts from 0 and the design from 1, so a setting of 0 asks for quality 1.
    r.quality = std::clamp(static_cast<int32_t>(p(0)) + 1, 1, 4);
    r.freq[0] = static_cast<int32_t>(p(1));
    r.freq[1] = static_cast<int32_t>(p(2));
    r.freq[2] = static_cast<int32_t>(p(3));
    r.slope = p(4);
    r.bandMode = nx == 3 ? 3 : 2;
    r.useOldDesign = p(140) > 0.5f;
    const int32_t rate = fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
    DesignMultibandCrossover(x.get(), r, rate, false);
    // Two bands split at the first frequency, three at the first two.
    const float* tapArrays[3] = {x->taps[0], x->taps[1], x->taps[2]};
    s->split.Setup(nx, tapArrays, x->order, l.Lanes());
    const int32_t D = Lookahead(fx);
    for (int32_t b = 0; b <= nx; ++b) {
        const int32_t n = ids[b];
        s->bandIds[b] = n;
        BandDynamics& d = s->band[b];
        // Each band owns eight ids from 16 on. For band 3 the center is id 40, the ratio 41, the
        // release 45, the switch 46 and the gain 47.
        const int32_t base = 16 + 8 * n;
        d.center = p(base), d.ratio = p(base + 1), d.gain = DbGain(p(base + 7));
        // A ratio of 1 changes nothing, and one of 0 or less must not reach the division by the
        // ratio in the level calculation.
        d.active = static_cast<int32_t>(p(base + 6)) != 0 && d.ratio > 0.0f && d.ratio != 1.0f;
        const float releaseFrames = std::max(1.0f, p(base + 5) * 0.001f * static_cast<float>(rate));
        // The line works from a base of 1, because the band's own gain is multiplied in after Pop.
        // Inactive bands get a line and a delay as well, so that they stay in time with the
        // others.
        d.line.Reset(D, 1.0f, 1.0f / releaseFrames);
        d.delay.Reset(D, l.Lanes());
    }
    int32_t latency = fx ? fx->GetLatency() : 0;
    // The padding fills up what look-ahead and split leave of the latency the effect reports. A
    // latency of 5000 with a look-ahead of 441 and a split delay of 4000 needs 559 more frames; a
    // shortfall counts as 0.
    s->pad.Reset(std::max(0, latency - D - s->split.Delay()), l.Lanes());
    s->volume = DbGain(p(11));
    s->mute = p(7) > 0.5f ? 1 : 0;
    s->muteBand = static_cast<int32_t>(p(8));
    s->ready = true;
}

}  // namespace

void ProcessMultibandDynamics(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames) {
    if (!e || frames <= 0) return;
    CAudioEffect* fx = e->Effect(kSlotMultibandEffect);
    const Layout l = EngineLayout(e);
    if (l.chs <= 0) return;
    auto* s = EngineKernelState<MultibandState>(e, true);
    if (restart || !s->ready || s->layout.chs != l.chs || s->layout.vpf != l.vpf) SetupMultiband(s, fx, l);
    s->io.Make(l, frames);
    ImportEffectBlock(e, fx, s->io.ptr, frames, isFloat, restart);
    const int32_t lanes = l.Lanes();
    std::vector<std::vector<float>> in(static_cast<size_t>(lanes), std::vector<float>(static_cast<size_t>(frames)));
    for (int32_t k = 0; k < lanes; ++k)
        for (int32_t t = 0; t < frames; ++t) in[k][t] = s->io.At(l, k, t);
    std::vector<std::vector<float>> bands;
    // The whole block is split first, as the filters work on runs of frames, while the gains below
    // are found frame by frame.
    s->split.Run(in, frames, &bands);
    const int32_t nb = s->split.nx + 1;
    std::vector<float> sum(static_cast<size_t>(lanes)), v(static_cast<size_t>(lanes));
    for (int32_t t = 0; t < frames; ++t) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int32_t b = 0; b < nb; ++b) {
            BandDynamics& d = s->band[b];
            float* frame = bands[b].data() + static_cast<size_t>(t) * lanes;
            // An inactive band still pushes 1 for each frame, which keeps its line in step with
            // its delay.
            float req = 1.0f;
            if (d.active) {
                float peak = 0.0f;
                for (int32_t k = 0; k < lanes; ++k) peak = std::max(peak, std::fabs(frame[k]));
                const float level = peak / 32768.0f, knee = DbGain(d.center);
                // Above the knee the excess is reduced by the ratio on a dB scale. With a ratio of
                // 2 and a level four times the knee, the gain is 4 to the power -0.5 = 0.5, so the
                // band comes out at twice the knee.
                if (level > knee) req = std::pow(level / knee, 1.0f / d.ratio - 1.0f);
            }
            d.line.Push(req);
            d.delay.Step(frame, v.data());
            const float g = d.line.Pop() * d.gain;
            // With the switch on, the chosen band is the one that is heard. The choice counts from
            // 1 in parameter bands, and 0 lets them all through; the top band of a two-band split
            // therefore answers to 4.
            const bool heard = !s->mute || s->muteBand == 0 || s->muteBand == s->bandIds[b] + 1;
            if (heard)
                for (int32_t k = 0; k < lanes; ++k) sum[k] += v[k] * g;
        }
        // The closing delay gets the sum even if no band was heard, so its timing does not depend
        // on the band choice.
        s->pad.Step(sum.data(), v.data());
        for (int32_t k = 0; k < lanes; ++k) s->io.At(l, k, t) = v[k] * s->volume;
    }
    for (int32_t c = 0; c < l.chs; ++c) ExportEffectBlock(e, s->io.ptr[c], frames, isFloat, l.vpf == 1, c);
}

int32_t StopMultibandDynamics(DSPA_Engine* e, bool) {
    DropEngineKernelState(e);
    return 0;
}

// --- stereo enhancer ---

namespace {

// The enhancer's total delay in frames; SetupEnhancer pads the split's own delay up to it.
constexpr int32_t kEnhancerLatency = 6144;

struct EnhancerState : KernelStateBase {
    bool ready = false;
    bool split = false;
    BandSplitter splitter;
    FrameDelay pad;
    float width[3] = {100, 100, 100}, pan[3] = {100, 100, 100}, gain[3] = {0, 0, 0};
    int32_t mode = 0, unity = 0, solo = 0, soloBand = 0;
    bool bypassed = false;
    std::vector<float> raw;
    // The crossover settings of the last design: "filtertype", "freq1", "freq2",
    // "quality", "scalex", "scaley", "twochannel".
    float applied[7] = {-1, -1, -1, -1, -1, -1, -1};
};

constexpr int32_t kEnhancerDesignIds[7] = {0, 1, 2, 3, 4, 5, 7};

bool DesignDiffers(const EnhancerState* s, CAudioEffect* fx) {
    for (int32_t i = 0; i < 7; ++i)
        if (fx->GetParameterValue(kEnhancerDesignIds[i]) != s->applied[i]) return true;
    return false;
}

void SetupEnhancer(EnhancerState* s, CAudioEffect* fx) {
    auto p = [&](int32_t id) { return fx ? fx->GetParameterValue(id) : 0.0f; };
    for (int32_t i = 0; i < 7; ++i) s->applied[i] = p(kEnhancerDesignIds[i]);
    // A setting of 0.5 or less turns the split off, and the signal then passes as a single band.
    s->split = p(7) > 0.5f;
    if (s->split) {
        auto x = std::make_unique<EnhancerCrossover>();
        CrossoverRequest r{};
        r.quality = std::clamp(static_cast<int32_t>(p(3)), 1, 4);
        r.freq[0] = static_cast<int32_t>(p(1));
        r.freq[1] = static_cast<int32_t>(p(2));
        r.slope = p(6);
        r.bandMode = 2;
        const int32_t rate = fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
        DesignEnhancerCrossover(x.get(), r, rate, false, false);
        const float* taps[2] = {x->taps[0], x->taps[1]};
        s->splitter.Setup(2, taps, x->order, 2);
    } else {
        // With no filters Run returns one band without delay, so the code after it needs no
        // separate path.
        s->splitter.Setup(0, nullptr, nullptr, 2);
    }
    s->mode = 0;
    // Split and unsplit operation come out equally late as long as the split's delay does not
    // exceed kEnhancerLatency.
    s->pad.Reset(std::max(0, kEnhancerLatency - s->splitter.Delay()), 2);
    s->ready = true;
}

// The band settings, read at every block: a change while playing is heard at the
// next block. A bypassed enhancer sums its bands unchanged (no width, pan, gain or
// solo), so the signal keeps its delay.
void ReadEnhancerBandSettings(EnhancerState* s, CAudioEffect* fx) {
    auto p = [&](int32_t id) { return fx ? fx->GetParameterValue(id) : 0.0f; };
    s->bypassed = fx && fx->IsBypassed();
    for (int32_t b = 0; b < 3; ++b) {
        s->width[b] = p(12 + b);
        s->pan[b] = p(15 + b);
        s->gain[b] = p(20 + b);
    }
    s->unity = p(19) > 0.5f ? 1 : 0;
    // Solo is dropped under bypass, because the summing loop tests it without looking at the
    // bypass flag.
    s->solo = !s->bypassed && p(10) > 0.5f ? 1 : 0;
    s->soloBand = static_cast<int32_t>(p(11));
}

}  // namespace

// Works in place on the buffer of channel 0, which holds interleaved stereo. It returns without
// touching the buffer if the effect, the I/O block or the buffer is missing, or if there are no
// frames.
void ProcessStereoEnhancer(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames) {
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    CAudioEffect* fx = e ? e->Effect(kSlotEnhancerBlockEffect) : nullptr;
    if (!io || !fx || frames <= 0) return;
    void* buffer = isFloat ? io->floatPtr[0] : io->shortPtr[0];
    if (!buffer) return;
    auto* s = EngineKernelState<EnhancerState>(e, true);
    // A crossover changed while playing is designed anew at this block boundary (the
    // split and its delay start again).
    if (restart || !s->ready || DesignDiffers(s, fx)) SetupEnhancer(s, fx);
    ReadEnhancerBandSettings(s, fx);
    const int32_t n = 2 * frames;
    // The length is in bytes: two values a frame, at 4 bytes for float and 2 for 16-bit data.
    fx->FetchInput(buffer, n * (isFloat ? 4 : 2), nullptr);
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(frames)));
    // Both formats are brought to the 16-bit scale and separated by channel, as the splitter takes
    // one array per lane.
    for (int32_t t = 0; t < frames; ++t)
        for (int32_t k = 0; k < 2; ++k)
            in[k][t] = isFloat ? static_cast<float*>(buffer)[2 * t + k] * 32768.0f
                               : static_cast<float>(static_cast<int16_t*>(buffer)[2 * t + k]);
    std::vector<std::vector<float>> bands;
    s->splitter.Run(in, frames, &bands);
    const int32_t nb = static_cast<int32_t>(bands.size());
    for (int32_t b = 0; b < nb && !s->bypassed; ++b) {
        const int32_t setting = nb == 1 ? 1 : b;  // one band takes the middle band's settings
        StereoWidthBalance(bands[b].data(), frames, s->width[setting], s->pan[setting], s->mode, s->unity);
        // A gain within a millionth of 0 dB is a factor of practically 1, so the multiplication is
        // left out.
        if (std::fabs(s->gain[setting]) > 1e-6f) {
            const float g = DbGain(s->gain[setting]);
            for (float& v : bands[b]) v *= g;
        }
    }
    float sum[2], out[2];
    for (int32_t t = 0; t < frames; ++t) {
        for (int32_t k = 0; k < 2; ++k) {
            sum[k] = 0.0f;
            // Solo has no effect on a single band. Otherwise bands count from 1, and a choice that
            // matches none of them leaves the sum at zero.
            for (int32_t b = 0; b < nb; ++b)
                if (!s->solo || nb == 1 || s->soloBand == b + 1) sum[k] += bands[b][2 * t + k];
        }
        s->pad.Step(sum, out);
        for (int32_t k = 0; k < 2; ++k) {
            if (isFloat) {
                // The factor is 1/32768 and undoes the scaling done at the input.
                static_cast<float*>(buffer)[2 * t + k] = out[k] * 0.000030517578125f;
            } else {
                // The value is limited before the cast, since converting a float outside the
                // 16-bit range is undefined. The fraction is cut toward zero.
                static_cast<int16_t*>(buffer)[2 * t + k] =
                    static_cast<int16_t>(std::clamp(std::trunc(out[k]), -32767.0f, 32767.0f));
            }
        }
    }
}

void StopStereoEnhancer(DSPA_Engine* e, bool) { DropEngineKernelState(e); }

// Tells whether the next block would design the crossover anew, using the same test as
// ProcessStereoEnhancer. Missing state counts as changed, and a missing effect as unchanged.
int32_t EnhancerFilterChanged(DSPA_Engine* e) {
    CAudioEffect* fx = e ? e->Effect(kSlotEnhancerBlockEffect) : nullptr;
    if (!fx) return 0;
    auto* s = EngineKernelState<EnhancerState>(e, false);
    return !s || !s->ready || DesignDiffers(s, fx) ? 1 : 0;
}

void InstallBandKernels() {
    // The reference leads to the shared hook table, so the assignments below take effect for later
    // calls made through it.
    DSPA_KernelHooks& k = GetDspKernelHooks();
    k.advancedDynamicsProcess = ProcessAdvancedDynamics;
    k.advancedDynamicsStop = StopAdvancedDynamics;
    k.multibandProcess = ProcessMultibandDynamics;
    k.multibandStop = StopMultibandDynamics;
    k.enhancerProcess = ProcessStereoEnhancer;
    k.enhancerStop = StopStereoEnhancer;
}
