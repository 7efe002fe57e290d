// The resample effects: linear interpolation over a pulled input stream (float
// or 16.16 fixed point), the high-quality engine for float, and the low cut.
#include "AudioEffects/effects/ResampleEff.h"

#include <cmath>
#include <cstring>
#include <new>

#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"

namespace {
// Plays a pulled stereo stream at a variable speed. OnLocalPlayStart must come first: it picks the
// mode and copies the shared low-cut design into this instance. Process then limits the factor,
// runs the linear float, linear 16-bit or high-quality path, and filters the result in place. The
// paths draw their input through Pull, which counts the frames taken, while phase, previous frame
// and held frame carry the linear modes from one block to the next. Parameter changes only request
// a reset; ResetEngine later matches factor with pitch and switches modes.
constexpr float kRsMinFactor = 0.00001f, kRsMaxFactor = 10.0f;
// The factor limits in semitones, as 39.863137 * log10(factor): factor 10 gives 39.863137, and
// factor 0.00001 gives -5 times that. A change to one pair of limits needs the same change in the
// other.
constexpr float kRsMinPitch = -199.315686f, kRsMaxPitch = 39.863137f;
constexpr int32_t kRsLowCutBandType = 5;       // the equalizer's low-cut (high-pass) band
constexpr uint32_t kCtxInverseResampler = 0x4;

// Flags are float parameters from 0 to 1; exactly 0.5 still counts as off.
bool RsFlag(CAudioEffect* e, int32_t id) { return e->GetParameterValue(id) > 0.5f; }

// One design shared by all instances. Each one works on its own copy, taken in StartLowCut.
LowCutDesignRecord g_LowCutDesign;

// Frees the shared design's coefficient block at exit.
struct LowCutDesignOwner {
    ~LowCutDesignOwner() {
        delete[] g_LowCutDesign.coefficients;
        g_LowCutDesign.coefficients = nullptr;
        g_LowCutDesign.valid = false;
    }
} g_LowCutDesignOwner;

// The code below treats 2 as float and 1 as 16-bit samples. The value stays 0 when the property is
// not filled in, which InitLinearResampleState refuses.
int32_t RsWorkingType(CAudioEffect* e) {
    int32_t t = 0;
    e->GetProperty(3, &t);
    return t;
}
}  // namespace

LowCutDesignRecord& LowCutDesign() { return g_LowCutDesign; }

CResampleEff::CResampleEff() : CAudioEffect(kModeOff, kCapGetData | kCapStereo | kCapAutoInserted) {
    AddParameter(kRsFactor, "resample factor", kRsMinFactor, kRsMaxFactor, 1.0f, 0);
    AddParameter(kRsPitch, "pitch factor", kRsMinPitch, kRsMaxPitch, 0.0f, 0);
    AddParameter(kRsAlgorithm, "resample algorithm", 0.0f, 1.0f, 0.0f, 0);
    // Zero and negative values lie within the range, but OnParameterChanged takes them as low cut
    // off.
    AddParameter(kRsLowCut, "low cut frequency", -20000.0f, 20000.0f, 0.0f, 1);
    AddParameter(kRsAutomation, "flag automation", 0.0f, 1.0f, 0.0f, 0);
    ResetToDefaults();
}

CResampleEff::~CResampleEff() {
    delete m_Engine;
    StopLowCut();
}

bool CResampleEff::ChangesSignal() {
    // With automation on the answer is true even at factor 1 and pitch 0.
    return std::fabs(GetParameterValue(kRsFactor) - 1.0f) >= 1e-6f || std::fabs(GetParameterValue(kRsPitch)) >= 1e-6f ||
           RsFlag(this, kRsAutomation);
}

void CResampleEff::BeforeFill() {
    // Lane 4 of the effect's automation follows "flag automation"; the lane is
    // bound or unbound only when the flag changes.
    const bool on = RsFlag(this, kRsAutomation);
    // Without a feed m_LaneBound keeps its old value, so a later call tries the binding again.
    if (AutomationFeed* f = GetAutomationFeed(false); f && on != m_LaneBound) {
        BindAutomationLane(4, on);
        m_LaneBound = on;
    }
}

// ---------------------------------------------------------------------------
// Input

int32_t CResampleEff::Pull(void* destination, int32_t frames, int32_t frameBytes) {
    // A count of 0 is normal: a linear block that consumes nothing needs only the frame it already
    // holds.
    if (frames <= 0) return 0;
    EffectFillContext* ctx = m_ReadsStream ? GetFillContext() : nullptr;
    if (ctx) {
        ctx->position = m_Pulled;
        ctx->contextFlags |= kFillAtStreamPosition;
    }
    const int32_t r = FetchInput(destination, frames * frameBytes, nullptr);
    // Cleared before the result is judged, so a failed fetch does not leave the flag set in the
    // context.
    if (ctx) ctx->contextFlags &= ~kFillAtStreamPosition;
    if (r < 0) return -2;
    // Counted only on success, so after a failure the next pull asks for the same position.
    m_Pulled += frames;
    return 0;
}

// Callback for the high-quality engine; context is the effect itself, and a frame is two floats,
// hence 8 bytes.
int32_t CResampleEff::PullFloat(void* context, float* destination, int32_t frames) {
    return static_cast<CResampleEff*>(context)->Pull(destination, frames, 8);
}

// ---------------------------------------------------------------------------
// Linear modes. Each consumes input frames as its phase passes 1 and reads
// between the previous frame and the frame at the input position. The frames a
// block consumes are counted first and pulled exactly, the frame at the input
// position kept for the next block, so no input is read ahead and given back.

int32_t CResampleEff::InitLinearResampleState() {
    const int32_t t = RsWorkingType(this);
    // A phase of 1 makes the first step consume in[0], so the zeroed previous frame never reaches
    // the output. At factor 0.5 the first output lies halfway between in[0] and in[1], and the
    // second is in[1].
    m_Phase = 1.0f;
    m_Phase16 = 0x10000;
    m_Prev[0] = m_Prev[1] = 0.0f;
    m_Prev16[0] = m_Prev16[1] = 0;
    m_HoldsCurrent = false;
    return (t == 1 || t == 2) ? 0 : -16;
}

// Sets the same start values as InitLinearResampleState without judging the sample type; keep the
// two alike.
void CResampleEff::ClearLinearResampleState() {
    m_Phase = 1.0f;
    m_Phase16 = 0x10000;
    m_Prev[0] = m_Prev[1] = 0.0f;
    m_Prev16[0] = m_Prev16[1] = 0;
    m_HoldsCurrent = false;
}

// Works in two passes: the first only advances the phase to count consumed frames, the second
// repeats the same additions and interpolates. The phase arithmetic must stay identical in both,
// or the second pass could read beyond the pulled frames. State is stored only at the end, so a
// failed pull leaves it unchanged.
int32_t CResampleEff::ResampleLinearFloat(float* out, int32_t frames, float r) {
    if (!out || frames <= 0) return -8;
    // Frames consumed by the block.
    int64_t consumed = 0;
    float phase = m_Phase;
    for (int32_t i = 0; i < frames; ++i) {
        phase += r;
        while (phase >= 1.0f) {
            phase -= 1.0f;
            ++consumed;
        }
    }
    // In: the frame at the input position, then every frame read after it.
    const size_t need = static_cast<size_t>(consumed + 1) * 2;
    // Sized in bytes because both linear modes use this buffer; it grows when needed and is not
    // shrunk here.
    if (m_Input.size() < need * sizeof(float)) m_Input.resize(need * sizeof(float));
    auto* in = reinterpret_cast<float*>(m_Input.data());
    int32_t held = 0;
    if (m_HoldsCurrent) {
        in[0] = m_Current[0];
        in[1] = m_Current[1];
        held = 1;
    }
    // From a fresh start, 4 frames at factor 0.5 consume 3, so 4 are pulled. The next such block
    // consumes 2 and needs 3, but pulls 2 because one is held.
    if (const int32_t r2 = Pull(in + 2 * held, static_cast<int32_t>(consumed + 1 - held), 8); r2 < 0) return r2;
    float prevL = m_Prev[0], prevR = m_Prev[1];
    int64_t at = 0;  // the input position within `in`
    phase = m_Phase;
    for (int32_t i = 0; i < frames; ++i) {
        phase += r;
        while (phase >= 1.0f) {
            phase -= 1.0f;
            prevL = in[2 * at];
            prevR = in[2 * at + 1];
            ++at;
        }
        // Phase is within 0 to 1 here, 1 excluded: at 0.25, a previous 0 and a current 0.8 give
        // 0.2.
        out[2 * i] = prevL + phase * (in[2 * at] - prevL);
        out[2 * i + 1] = prevR + phase * (in[2 * at + 1] - prevR);
    }
    m_Phase = phase;
    m_Prev[0] = prevL;
    m_Prev[1] = prevR;
    // The frame at the input position is not consumed yet; the next block places it first in its
    // input instead of pulling it again.
    m_Current[0] = in[2 * at];
    m_Current[1] = in[2 * at + 1];
    m_HoldsCurrent = true;
    return 0;
}

// The same two passes as ResampleLinearFloat, with the phase counted in 65536ths of a frame:
// factor 0.5 becomes a step of 32768.
int32_t CResampleEff::ResampleLinear16Stream(int16_t* out, int32_t frames, float r) {
    if (!out || frames <= 0) return -8;
    const int32_t step = static_cast<int32_t>(std::fabs(r) * 65536.0f);
    int64_t consumed = 0;
    int64_t phase = m_Phase16;
    for (int32_t i = 0; i < frames; ++i) {
        phase += step;
        while (phase > 0xFFFF) {
            phase -= 0x10000;
            ++consumed;
        }
    }
    const size_t need = static_cast<size_t>(consumed + 1) * 2;
    if (m_Input.size() < need * sizeof(int16_t)) m_Input.resize(need * sizeof(int16_t));
    auto* in = reinterpret_cast<int16_t*>(m_Input.data());
    int32_t held = 0;
    if (m_HoldsCurrent) {
        in[0] = m_Current16[0];
        in[1] = m_Current16[1];
        held = 1;
    }
    if (const int32_t r2 = Pull(in + 2 * held, static_cast<int32_t>(consumed + 1 - held), 4); r2 < 0) return r2;
    int16_t prev[2] = {m_Prev16[0], m_Prev16[1]};
    int64_t at = 0;
    phase = m_Phase16;
    for (int32_t i = 0; i < frames; ++i) {
        phase += step;
        while (phase > 0xFFFF) {
            phase -= 0x10000;
            prev[0] = in[2 * at];
            prev[1] = in[2 * at + 1];
            ++at;
        }
        for (int32_t c = 0; c < 2; ++c) {
            // The difference taken as a signed 16-bit value, as the fixed-point form does.
            const int16_t d = static_cast<int16_t>(in[2 * at + c] - prev[c]);
            // With previous 1000, current 3000 and phase 32768, d is 2000 and the output is 1000 +
            // 1000 = 2000.
            out[2 * i + c] = static_cast<int16_t>(prev[c] + static_cast<int32_t>((phase * d) >> 16));
        }
    }
    m_Phase16 = static_cast<int32_t>(phase);
    m_Prev16[0] = prev[0];
    m_Prev16[1] = prev[1];
    m_Current16[0] = in[2 * at];
    m_Current16[1] = in[2 * at + 1];
    m_HoldsCurrent = true;
    return 0;
}

// ---------------------------------------------------------------------------
// High quality

int32_t CResampleEff::StartHighQuality() {
    // The engine is made once and kept over later starts; the destructor frees it. A missing hook,
    // a failed creation and a failed start all answer -2.
    if (!m_Engine) {
        const EffectHostHooks& h = GetEffectHostHooks();
        if (!h.CreateResampleHighQuality) return -2;
        m_Engine = h.CreateResampleHighQuality();
        if (!m_Engine) return -2;
    }
    m_Engine->Stop();
    return m_Engine->Start() ? 0 : -2;
}

void CResampleEff::StopHighQuality() {
    // OnReset calls this in linear mode too, when there may be no engine yet.
    if (m_Engine) m_Engine->Stop();
}

int32_t CResampleEff::ResampleHighQuality(float* out, int32_t frames, float r) {
    if (!out || frames <= 0) return -8;
    if (!m_Engine) return -2;
    // The engine asks for as much input as it wants through PullFloat, so m_Pulled advances in
    // this mode as well.
    return m_Engine->Process(out, frames, r, &CResampleEff::PullFloat, this);
}

int32_t CResampleEff::StartMode() {
    // High quality handles float only; with 16-bit samples the linear mode runs even if the
    // algorithm flag is on. ResetEngine repeats this test, so change both together.
    m_HighQuality = RsFlag(this, kRsAlgorithm) && RsWorkingType(this) == 2;
    return m_HighQuality ? StartHighQuality() : InitLinearResampleState();
}

// ---------------------------------------------------------------------------
// Low cut

void CResampleEff::StartLowCut() {
    const LowCutDesignRecord& d = LowCutDesign();
    // The caller must have checked that the design has coefficients. When memory runs out m_LowCut
    // stays null and playback goes on without the filter.
    if (!m_LowCut) m_LowCut = new (std::nothrow) EqCoefRecord[2];
    if (!m_LowCut) return;
    std::memcpy(m_LowCutBands, d.bands, sizeof m_LowCutBands);
    std::memcpy(m_LowCut, d.coefficients, 2 * sizeof(EqCoefRecord));
    // Must follow the copies, which overwrite both records entirely.
    ResetEqFilters(m_LowCut, 2, 3);
}

void CResampleEff::StopLowCut() {
    delete[] m_LowCut;
    // Process takes a null pointer as no low cut.
    m_LowCut = nullptr;
}

// ---------------------------------------------------------------------------
// Lifecycle

int32_t CResampleEff::OnLocalPlayStart() {
    m_Pulled = 0;
    const int32_t r = StartMode();
    const LowCutDesignRecord& d = LowCutDesign();
    // The pointer is tested as well as the flag, since StartLowCut copies from it. The filter is
    // set up even when StartMode failed; r still reports that failure.
    if (d.valid && d.coefficients) StartLowCut();
    return r;
}

int32_t CResampleEff::OnLocalPlayStop() {
    // m_HighQuality tells which mode was started, whatever the algorithm parameter says by now.
    if (m_HighQuality) StopHighQuality();
    else ClearLinearResampleState();
    StopLowCut();
    return 0;
}

void CResampleEff::OnReset() {
    // The run state of a running chain starts over: emptied, marked to start, and
    // set up again when the engine runs in the linear mode. Its source stays: the
    // effect goes on reading the chain it is attached to.
    if (EffectFillContext* ctx = GetFillContext()) {
        FillSourceDescriptor* source = ctx->sourceDescriptor;
        // Detached so that ResetEffectRunState sees no source, then put back below.
        ctx->sourceDescriptor = nullptr;
        ResetEffectRunState(ctx);
        ctx->sourceDescriptor = source;
        ctx->startFlag = 1;
        if (HasFlags(EFFECT_ENGINE_LOCAL) && !m_HighQuality) InitEffectRunState(ctx, false);
    }
    // Both modes are cleared whichever is active; only a high-quality engine in use is started
    // again.
    ClearLinearResampleState();
    StopHighQuality();
    if (HasFlags(EFFECT_ENGINE_LOCAL) && m_HighQuality) StartHighQuality();
}

// Turns a change into reset bits that ResetEngine reads: 1 for the algorithm, 2 for the factor, 4
// for the pitch. An id of -1 raises all three but leaves the low-cut design alone.
int32_t CResampleEff::OnParameterChanged(int32_t parameterId) {
    switch (parameterId) {
        case kRsFactor: RequestEngineReset(2); break;
        case kRsPitch: RequestEngineReset(4); break;
        case kRsAlgorithm: RequestEngineReset(1); break;
        case -1: RequestEngineReset(1 | 2 | 4); break;
        case kRsLowCut: {
            // The shared design changes only while no effect of this one plays; it
            // takes effect at the next start.
            if (HasFlags(EFFECT_LOCAL_PLAYING | EFFECT_GLOBAL_PLAYING)) break;
            float lo, hi, def;
            // Only asks whether the parameter exists; the limits themselves are not used.
            if (GetParameterRange(kRsLowCut, &lo, &hi, &def) < 0) break;
            LowCutDesignRecord& d = LowCutDesign();
            const float v = GetParameterValue(kRsLowCut);
            if (v > 0.0f) {
                for (EqBandParams& b : d.bands) b = EqBandParams{0.0f, v, 1.0f, kRsLowCutBandType};
                // Allocated on first need and then reused, also after the low cut was turned off;
                // g_LowCutDesignOwner frees it.
                if (!d.coefficients) d.coefficients = new (std::nothrow) EqCoefRecord[2];
                if (!d.coefficients) break;
                std::memset(d.coefficients, 0, 2 * sizeof(EqCoefRecord));
                const EffectHostHooks& h = GetEffectHostHooks();
                if (!h.DesignEqBands) {
                    // Without a designer the coefficients are still all zero, so they must not be
                    // marked usable.
                    d.valid = false;
                    break;
                }
                h.DesignEqBands(d.bands, d.coefficients, 2);
                d.valid = true;
            } else {
                d.valid = false;
            }
            break;
        }
        default: break;
    }
    return 1;
}

int32_t CResampleEff::ResetEngine(uint32_t globalBits, uint32_t parameterBits) {
    const uint32_t bits = globalBits | parameterBits;
    // The factor wins when both bits are set, as after id -1: the pitch is then computed from it
    // and not the reverse.
    if (bits & 2) {
        const float x = GetParameterValue(kRsFactor);
        // Factor 2 gives 12 semitones and factor 0.5 gives -12.
        SetParameterValue(kRsPitch, static_cast<float>(std::log10(x) * 39.863137), false, true);
    } else if (bits & 4) {
        const float s = GetParameterValue(kRsPitch);
        // The inverse step: a pitch of 12 gives factor 2.
        SetParameterValue(kRsFactor, static_cast<float>(std::pow(std::pow(2.0, 1.0 / 12.0), s)), false, true);
    }
    // Bit 0x10 counts only among the global bits and restarts the mode even if it stays the same;
    // bit 1 acts only when the mode really changes. The answer is 5 after such a restart, else 0.
    if ((globalBits & 0x10) || (bits & 1)) {
        const bool hq = RsFlag(this, kRsAlgorithm) && RsWorkingType(this) == 2;
        if (hq != m_HighQuality || (globalBits & 0x10)) {
            // The old mode is shut down while m_HighQuality still names it.
            if (m_HighQuality) StopHighQuality();
            else ClearLinearResampleState();
            m_HighQuality = hq;
            if (hq) StartHighQuality();
            else InitLinearResampleState();
            return 5;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Processing

int32_t CResampleEff::Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) {
    const int32_t check = CheckProcessArgs(buffer, length, channels);
    if (check < 0) return check;
    // Only an effect attached to a running chain has input to read.
    if (!GetFillContext()) return -2;
    if (!buffer || length <= 0) return -8;
    const int32_t t = RsWorkingType(this);
    int32_t nch = 0;
    GetProperty(2, &nch);
    // The frame sizes used below, 8 bytes for float and 4 for 16-bit, rest on two channels.
    if (nch != 2) return -2;
    float r = 1.0f;
    float lo, hi, def;
    if (GetParameterRange(kRsFactor, &lo, &hi, &def) >= 0) {
        // Bypassing sets the factor to 1 but still resamples, so the input stream keeps advancing.
        if (!IsBypassed()) r = GetParameterValue(kRsFactor);
        // A factor of practically zero is left alone to reach the silent branch below. Others are
        // clamped: 12 becomes 10, and -0.5 becomes 0.00001.
        if (std::fabs(r) >= 1e-6f) r = r < lo ? lo : (r > hi ? hi : r);
    }
    int32_t result = 0;
    if (std::fabs(r) >= 1e-6f) {
        if (rate) {
            rate->rateFactor = r;
            rate->endFlag = RsFlag(this, kRsAutomation) ? 1 : 0;
        }
        if (m_HighQuality) {
            // The mode was chosen for float samples; this refuses a block if the type has changed
            // since.
            if (t != 2) return -1;
            result = ResampleHighQuality(static_cast<float*>(buffer), length / 8, r);
        } else if (t == 2) {
            result = ResampleLinearFloat(static_cast<float*>(buffer), length / 8, r);
        } else {
            result = ResampleLinear16Stream(static_cast<int16_t*>(buffer), length / 4, r);
        }
        if (result < 0) return result;
    } else {
        // Silence pulls no input and leaves the phase, so the stream resumes where it stood.
        std::memset(buffer, 0, static_cast<size_t>(length));
    }
    // Runs after resampling, in place, and on silent blocks too.
    if (m_LowCut) {
        if (t == 2) ApplyEqBandsFloat(m_LowCut, m_LowCutBands, 2, static_cast<float*>(buffer), length / 8, 2, 0.0f, 2);
        else ApplyEqBands16(m_LowCut, m_LowCutBands, 2, static_cast<int16_t*>(buffer), length / 4, 2, 0.0f);
    }
    return result;
}

// ---------------------------------------------------------------------------

CInvResampleEffect::CInvResampleEffect() { SetCapabilityFlags(0x2080); }

int32_t CInvResampleEffect::OnLocalPlayStart() {
    const int32_t r = CResampleEff::OnLocalPlayStart();
    // Set after the base start, whatever its result; without a context there is nothing to mark.
    if (EffectFillContext* ctx = GetFillContext()) ctx->contextFlags |= kCtxInverseResampler;
    return r;
}
