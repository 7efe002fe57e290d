// The tempo-pitch effect and the tempo-pitch/resample container.
#include "AudioEffects/effects/TempoPitchEff.h"

#include <algorithm>
#include <cmath>

#include "AudioEffects/core/AudioFXAutomation.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "audio/render/ObjectRender.h"
#include "engine/Lists.h"
#include "engine/signal/RubbBandObject.h"

namespace {

int32_t g_TempoPitchLatency = 0;

// Fill-context flags the tempo-pitch effect sets.
constexpr uint32_t kCtxStretchModeSet = 0x4, kCtxPatchedSource = 0x8;

bool Flag(CAudioEffect* e, int32_t id) { return e->GetParameterValue(id) > 0.5f; }

}  // namespace

int32_t TempoPitchAlgorithmBits(int32_t algorithm) {
    switch (algorithm) {
        case 0: return 2;
        case 1: return 8;
        case 2: return 4;
        case 3: return 32;
        case 4: return 16;
        case 5: return 512;
        case 7: return 128;
        default: return 0;
    }
}

int32_t GetTempoPitchLatency() { return g_TempoPitchLatency; }

CTempoPitchEff::CTempoPitchEff() : CAudioEffect(kModeOff, kCapGetData | kCapStereo) {
    const double base = std::log(std::pow(2.0, 1.0 / 12.0));
    const float low = static_cast<float>(std::log(0.1) / base), high = static_cast<float>(std::log(10.0) / base);
    AddParameter(kTpTempo, "tempo factor", 0.1f, 10.0f, 1.0f, 0);
    AddParameter(kTpPitch, "pitch factor", low, high, 0.0f, 0);
    AddParameter(kTpAlgorithm, "algorithm", 0.0f, 7.0f, 0.0f, 0);
    AddParameter(kTpCutEqualBeat, "flag cut equal beat", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpAutoOrPatched, "flag auto or patched", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpFormant, "formant factor", -12.0f, 12.0f, 0.0f, 0);
    AddParameter(kTpFormantCorrection, "flag use formant corr", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpByAutoPatcher, "flag by auto patcher", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpLongTransition, "flag long transition", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpQuality, "quality", 0.0f, 24.0f, 0.0f, 0);
    AddParameter(kTpSmooth, "smooth", 0.0f, 5.0f, 3.0f, 0);
    AddParameter(kTpAutomation, "flag automation", 0.0f, 1.0f, 0.0f, 4);
    AddParameter(kTpSliceResampling, "flag slice resampling", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kTpSmoothingTime, "automation smoothing time", 0.0f, 3.0f, 0.0f, 0);
    AddParameter(kTpFindBeatMarkers, "flag find beat markers", 0.0f, 1.0f, 0.0f, 1);
    AddParameter(kTpSensitivity, "beat detection sensitivity", 0.0f, 100.0f, 50.0f, 1);
    AddParameter(kTpHqGrains, "flag hq grain resampling", 0.0f, 1.0f, 0.0f, 0);
}

CTempoPitchEff::~CTempoPitchEff() {
    if (m_Stretch && GetEffectHostHooks().ReleaseTempoPitch) GetEffectHostHooks().ReleaseTempoPitch(&m_Stretch);
}

bool CTempoPitchEff::ChangesSignal() {
    // The formant counts only for the monophonic voice algorithm, which shifts it.
    const bool voice = static_cast<int32_t>(GetParameterValue(kTpAlgorithm)) == 4;
    return std::fabs(GetParameterValue(kTpTempo) - 1.0f) >= 1e-6f || std::fabs(GetParameterValue(kTpPitch)) >= 1e-6f ||
           (voice && std::fabs(GetParameterValue(kTpFormant)) >= 1e-6f) || Flag(this, kTpAutomation);
}

int32_t CTempoPitchEff::SetAlgorithmMode(EffectFillContext* ctx) {
    if (!ctx) return -2;
    const int32_t bits = TempoPitchAlgorithmBits(static_cast<int32_t>(GetParameterValue(kTpAlgorithm)));
    if (!bits) return -2;
    ctx->stretchMode = bits;
    return 0;
}

int32_t CTempoPitchEff::OnLocalPlayStart() {
    m_AutomatedPitch = 0.0f;
    // The processing of the object starts: its input stream starts again at frame 0.
    if (m_Stretch && GetEffectHostHooks().ResetTempoPitchRing) GetEffectHostHooks().ResetTempoPitchRing(m_Stretch);
    EffectFillContext* ctx = GetFillContext();
    if (!ctx) return -2;
    const int32_t r = SetAlgorithmMode(ctx);
    if (r == 0) ctx->contextFlags |= kCtxStretchModeSet;
    return r;
}

int32_t CTempoPitchEff::OnLocalPlayStop() {
    EffectFillContext* ctx = GetFillContext();
    if (!ctx) return -2;
    if (m_Stretch && GetEffectHostHooks().ReleaseTempoPitch) GetEffectHostHooks().ReleaseTempoPitch(&m_Stretch);
    ctx->stretchMode = 0;
    return 0;
}

namespace {

// Before the engine has pulled any source the object's automation feed is empty:
// the object's curve around the pull position goes into it here, so that the
// first block already has the object's pitch.
void PrimeObjectAutomation(CAudioEffect* self, int32_t length) {
    CAudioEffect* a = self->FindAutomationEffect();
    EffectFillContext* c = a ? a->GetFillContext() : nullptr;
    const FillSourceDescriptor* d = a ? a->GetFillSource() : nullptr;
    if (!c || !c->automation || !d || d->kind != 4 || !d->data) return;
    auto* f = static_cast<AutomationFeed*>(c->automation);
    if (f->curve.rb_PointCount > 0 || f->curve.rb_ParamId != kCurvePitch) return;
    auto* rq = static_cast<TempoFillRequest*>(d->data);
    if (!rq->Object) return;
    const int32_t position = static_cast<int32_t>(std::max<int64_t>(rq->Position, 0));
    ResyncAutomationFeed(f, position);
    SetAutomationFeedBlock(f, rq->Object, position, length);
    FeedObjectCurve(f, rq->Object, position, length);
}

// The "Beat" markers the stream of an object's chain carries: those of the
// object's source project (counted up to 4, all the algorithms ask about).
int32_t SourceStreamBeats(CAudioEffect* self) {
    CAudioEffect* a = self->FindAutomationEffect();
    const FillSourceDescriptor* d = a ? a->GetFillSource() : nullptr;
    if (!d || d->kind != 4 || !d->data) return 0;
    const auto* rq = static_cast<const TempoFillRequest*>(d->data);
    return rq->Object ? CountStreamBeatMarkers(rq->Object->ple_Source, 4) : 0;
}

// Whether the fill source of the effect is an object's stream (kind 4) whose
// chain context carries the patched-source mark.
bool FedFromPatchedSource(CAudioEffect* self) {
    CAudioEffect* a = self->FindAutomationEffect();
    const FillSourceDescriptor* d = a ? a->GetFillSource() : nullptr;
    const EffectFillContext* c = a ? a->GetFillContext() : nullptr;
    return d && d->kind == 4 && c && (c->contextFlags & kFillPatchedSource);
}

}  // namespace

// The automated pitch (the object's pitch curve) at a stream position, for the
// engine's frame-by-frame pitch automation. The engine reads ahead of the block
// the host fed, so the object's points up to the position are fed first; past
// the object's end the last pitch holds.
float CTempoPitchEff::ReadAutomatedPitch(void* context, int32_t position, bool* hasData) {
    auto* self = static_cast<CTempoPitchEff*>(context);
    if (hasData) *hasData = false;
    if (!self) return 0.0f;
    CAudioEffect* a = self->FindAutomationEffect();
    EffectFillContext* c = a ? a->GetFillContext() : nullptr;
    const FillSourceDescriptor* d = a ? a->GetFillSource() : nullptr;
    PlayListEntry* object = d && d->kind == 4 && d->data ? static_cast<TempoFillRequest*>(d->data)->Object : nullptr;
    const auto* feed = c ? static_cast<const AutomationFeed*>(c->automation) : nullptr;
    if (object && feed && feed->curve.rb_ParamId == kCurvePitch) {
        // The engine reads ahead of the block the host fed: the object's own
        // pitch curve is read at the object position of the stream position.
        const int64_t at = static_cast<int64_t>(position) + (feed->offset < 0 ? 0 : static_cast<int64_t>(feed->offset));
        const int64_t length = static_cast<int64_t>(object->ple_EndZeit) - object->ple_StartZeit;
        const RubberBand* curve = FindActiveObjectCurve(object, kCurvePitch);
        ListAccess la(1);
        if (curve && !la.Failed() && at >= 0 && at < length) {
            uint32_t flags = 0;
            const float empty = ToCurveValue(0.0f, -64.0f, 64.0f);
            const float v = EvaluateAutomationCurve(curve, static_cast<int32_t>(at), static_cast<int32_t>(length), empty,
                                                    &flags);
            self->m_AutomatedPitch = (flags & kAutomationOutside) ? 0.0f : FromCurveValue(std::trunc(v), -64.0f, 64.0f);
        }
        // Past the object's end the last pitch holds.
        if (hasData) *hasData = true;
        return self->m_AutomatedPitch;
    }
    float value = 0.0f;
    AutomationRequest q{};
    q.start = position;
    q.values = &value;
    q.valueCount = 1;
    q.min = -64.0f;
    q.max = 64.0f;
    q.parameterId = 4;
    self->GetAutomatedValue(&q);
    if (q.filled > 0) self->m_AutomatedPitch = value;
    if (hasData) *hasData = true;
    return self->m_AutomatedPitch;
}

void CTempoPitchEff::BeforeFill() {
    const bool on = IsOn() && !IsBypassed() && Flag(this, kTpAutomation);
    if (on != m_LaneBound && BindAutomatedParameters(4, on)) m_LaneBound = on;
}

int32_t CTempoPitchEff::GetLatency() { return g_TempoPitchLatency; }

int32_t CTempoPitchEff::OnParameterChanged(int32_t parameterId) {
    if (parameterId == kTpAutomation) RequestEngineReset(GetParameterValue(kTpAutomation) > 0.5f ? 1 : 2);
    return 1;
}

int32_t CTempoPitchEff::ResetEngine(uint32_t globalBits, uint32_t parameterBits) {
    if ((globalBits | parameterBits) & 1)
        if (CAudioEffect* a = FindAutomationEffect()) a->RequestAutomationRefresh();
    return 0;
}

int32_t CTempoPitchEff::Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) {
    const int32_t check = CheckProcessArgs(buffer, length, channels);
    if (check < 0) return check;
    EffectFillContext* ctx = GetFillContext();
    if (!ctx) return -2;
    int32_t format = 0;
    if (GetProperty(11, &format) < 0 && format == 0) return -4;
    if (!(format & 2)) return -2;
    if (SetAlgorithmMode(ctx) != 0) return -4;
    const bool isFloat = (format & 1) != 0;
    TempoPitchBlock b;
    b.algorithmBits = ctx->stretchMode;
    b.sampleRate = GetSampleRate() > 0 ? GetSampleRate() : 44100;
    if (!IsBypassed()) {
        b.tempo = GetParameterValue(kTpTempo);
        b.pitch = GetParameterValue(kTpPitch);
        b.formant = GetParameterValue(kTpFormant);
        b.options = (Flag(this, kTpAutoOrPatched) ? 1u : 0u) | (Flag(this, kTpFormantCorrection) ? 2u : 0u) |
                    (Flag(this, kTpAutomation) ? 4u : 0u) | (Flag(this, kTpSliceResampling) ? 8u : 0u) |
                    (Flag(this, kTpHqGrains) ? 16u : 0u);
        if (Flag(this, kTpAutomation) && !(ctx->stretchMode & (16 | 64))) {
            // The automated pitch (the object's pitch curve) at the block's
            // stream position moves the block's pitch; the voice algorithms read
            // it per grain.
            // The chain's source is known only once it fills: the lane is bound
            // here when the fill before could not yet.
            if (!m_LaneBound && BindAutomatedParameters(4, true)) m_LaneBound = true;
            PrimeObjectAutomation(this, length);
            float value = 0.0f;
            AutomationRequest q{};
            q.start = ctx->position;
            q.values = &value;
            q.valueCount = 1;
            q.min = -64.0f;
            q.max = 64.0f;
            q.parameterId = 4;
            GetAutomatedValue(&q);
            // Past the object's end (the engine reads ahead of what it plays)
            // the last pitch holds.
            if (q.filled > 0) m_AutomatedPitch = value;
            if (ctx->stretchMode & (8 | 32 | 128 | 512)) {
                // "Standard", "Smooth", "Beat Marker Stretching" and pure
                // resampling read the automation frame by frame in the engine; the
                // others take the block's automated pitch.
                b.automatedPitch = ReadAutomatedPitch;
                b.automationContext = this;
                b.streamPosition = ctx->position;
                b.smoothingTime = GetParameterValue(kTpSmoothingTime);
            } else {
                b.pitch += m_AutomatedPitch;
            }
        }
        b.quality = static_cast<int32_t>(GetParameterValue(kTpQuality));
        b.smooth = static_cast<int32_t>(GetParameterValue(kTpSmooth));
        b.longTransition = Flag(this, kTpLongTransition) ? 1 : 0;
        // Flag 8: the effect is fed from an object's chain whose sound file the
        // patcher patched.
        ctx->contextFlags &= ~kCtxPatchedSource;
        if (FedFromPatchedSource(this)) ctx->contextFlags |= kCtxPatchedSource;
    }
    b.streamMarkers = std::max(ctx->pendingMarkerCount, SourceStreamBeats(this));
    if (rate) rate->rateFactor = b.tempo;
    ctx->tempoFactor = b.tempo;
    ctx->pitchValue = b.pitch;
    ctx->formantValue = b.formant;
    ctx->requestLength = length;
    EffectHostHooks& h = GetEffectHostHooks();
    if (!h.RenderTempoPitch || h.RenderTempoPitch(this, &m_Stretch, buffer, length, isFloat ? 1 : 0, &b) <= 0)
        return -4;
    const int32_t fill = GetInputFifoFill(0) / (isFloat ? 4 : 2);
    if (fill <= 2 * b.sampleRate && fill > g_TempoPitchLatency) g_TempoPitchLatency = fill;
    ctx->runFlags |= kRunFlagStarted;
    return 0;
}

// ---------------------------------------------------------------------------
// The container

CTempoPitchResampleEffContainer::CTempoPitchResampleEffContainer() : CAudioEffChain(0, kCapGetData | kCapInPlace) {
    SetCapabilityFlags(kCapNoBypass);
    Initialize();
}

int32_t CTempoPitchResampleEffContainer::Initialize() {
    if (FindParameterIndex(kTempoPitchSelection) < 0)
        AddParameter(kTempoPitchSelection, "effect selection", 0.0f, 1.0f, 0.0f, 0);
    static constexpr int32_t kOrder[] = {148, 149};
    SetEffectOrder(kOrder, 2);
    return 0;
}

int32_t CTempoPitchResampleEffContainer::ShowEditor(EditorRequest* request) {
    // The tempo, pitch and rate-conversion editor belongs to the stretch dialogs.
    auto show = GetEffectHostHooks().ShowTempoPitchEditor;
    return show ? show(this, request) : 3;
}

int32_t CTempoPitchResampleEffContainer::OnParameterChanged(int32_t parameterId) {
    if (parameterId == kTempoPitchSelection || parameterId == -1) RequestEngineReset(1);
    return 1;
}

int32_t CTempoPitchResampleEffContainer::ResetEngine(uint32_t globalBits, uint32_t parameterBits) {
    if ((globalBits | parameterBits) & 1) SwitchChildren();
    return 0;
}

void CTempoPitchResampleEffContainer::SwitchChildren() {
    const float v = CAudioEffect::GetParameterValue(kTempoPitchSelection);
    const bool toResample = std::fabs(v) >= 1e-6f;
    CAudioEffect* target = FindFirst(toResample ? 149 : 148, 0);
    CAudioEffect* source = FindFirst(toResample ? 148 : 149, 0);
    bool bypassed = false, on = false;
    float factor = 1.0f;
    if (source) {
        bypassed = source->IsBypassed();
        on = source->IsOn();
        source->SwitchOn(false, false, false);
        factor = source->GetParameterValue(0);
        source->SetCapabilityFlags(kCapAutoInserted);
    }
    if (target) {
        target->SetParameterValue(0, factor, true, true);
        if (target->FindParameterIndex(1) >= 0)
            target->SetParameterValue(1, static_cast<float>(12.0 * std::log10(factor) / std::log10(2.0)), true, true);
        target->SwitchOn(on, false, false);
        target->SetBypass(bypassed, false, false);
        target->ClearCapabilityFlags(kCapAutoInserted);
    }
}

int32_t CTempoPitchResampleEffContainer::Append(CAudioEffect* effect) {
    if (effect) {
        const bool held = Lock();
        const int32_t id = effect->GetEffectId();
        for (int32_t i = GetChildCount() - 1; i >= 0; --i)
            if (CAudioEffect* c = GetChildAt(i); c != effect && c->GetEffectId() == id) RemoveChild(c, true);
        if (held) Unlock();
    }
    return CAudioEffChain::Append(effect);
}

int32_t CTempoPitchResampleEffContainer::Insert(CAudioEffect* effect, CAudioEffect* reference, bool after) {
    if (auto* r = dynamic_cast<CResampleEff*>(effect)) r->ReadAsStream(true);
    return CAudioEffChain::Insert(effect, reference, after);
}

int32_t CTempoPitchResampleEffContainer::RemoveUnusedEffects() {
    const bool held = Lock();
    int32_t count = 0, plain = 0;
    bool bad = false;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        CAudioEffect* c = GetChildAt(i);
        ++count;
        if (c->GetKind() != kKindPlain) bad = true;
        else if (!c->IsOn() || !c->ChangesSignal()) ++plain;
    }
    int32_t answer = bad ? -1 : GetChildCount();
    if (!bad && plain == count) {
        while (GetChildCount() > 0) RemoveChild(GetChildAt(0), true);
        answer = GetChildCount();
    }
    if (held) Unlock();
    return answer;
}
