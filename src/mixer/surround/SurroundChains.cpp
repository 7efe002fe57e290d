// Grouped effects of a surround bus: the LFE's filter curve and migrated compressors.
#include "mixer/surround/SurroundChains.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "audio/devices/OutputDevices.h"
#include "DSP/fft/SpectralCurves.h"
#include "engine/signal/Surround.h"

namespace {

// Finds or creates the effect on a track that runs one instance per channel, and fills two kinds
// of it: the FFT filter of the low-frequency channel and the per-channel dynamics. Both setters
// get their grouper from GetTrackGrouper, which searches the chain in the track's first effect
// slot before it appends a new one. They then wake the grouper and the instances concerned and set
// parameters or the curve buffer. The curve setter's test mode is the exception: it creates
// nothing and switches nothing.
constexpr int32_t kNoiseToolsId = 203, kFftFilterId = 202, kDehisserId = 201, kDynamicsId = 236;
constexpr int32_t kFilterCurveBuffer = 10;

CAudioEffChain* TrackChainOf(SampleInfo* track) {
    EffectSlotArray* slots = GetTrackEffectSlots(track, false);
    return slots && slots->es_Slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0])
                                                            : nullptr;
}

// Returns the first match in chain order; a noise tools grouper answers for the ids 201, 202 and
// 203 alike.
CAEChannelGrouperChain* FindGrouper(CAudioEffChain* chain, int32_t effectId) {
    if (!chain) return nullptr;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        auto* g = dynamic_cast<CAEChannelGrouperChain*>(chain->GetChildAt(i));
        if (!g) continue;
        const int32_t grouped = g->GetGroupedEffectId();
        if (grouped == effectId ||
            (grouped == kNoiseToolsId && (effectId == kFftFilterId || effectId == kDehisserId)))
            return g;
    }
    return nullptr;
}

// Off and bypassed: the compound itself, then its members (nothing remembered).
void SilenceCompound(CAudioEffect* c) {
    c->SwitchOn(false, true, false);
    c->SetBypass(true, true, false);
    c->SwitchOn(false, false, false);
    c->SetBypass(true, false, false);
}

// Acts on the effect itself and not on its members, so after SilenceCompound a single member can
// be woken alone.
void Wake(CAudioEffect* e) {
    e->SwitchOn(true, true, false);
    e->SetBypass(false, true, false);
}

// The first low-frequency speaker of the project's speaker words, or -1.
int32_t LowFrequencyChannel(ProjektInfo* pi) {
    SpeakerInfoTable speakers{};
    EffectHostHooks& h = GetEffectHostHooks();
    // Once the hook delivers a table its answer is final: without a low-frequency word the result
    // is -1 and the setup is not asked.
    if (h.GetProjectSpeakers && h.GetProjectSpeakers(pi, &speakers)) {
        for (int32_t i = 0; i < std::min(speakers.count, kMaxChannelBuffers); ++i)
            if (speakers.info[i] & kSpeakerLowFrequency) return i;
        return -1;
    }
    const SurroundSetup* s = GetSurroundSetup(pi);
    return s ? FindLfeSpeaker(s) : -1;
}

// Words are counted in steps of 4 bytes, so word 27 covers bytes 108 to 111. A word that reaches
// past the block reads as 0.
float BlockFloat(const DynamicsBlock& b, int32_t word) {
    float v = 0.0f;
    if (static_cast<size_t>(word + 1) * 4 <= sizeof b) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&b) + 4 * word, 4);
    return v;
}

int32_t BlockInt(const DynamicsBlock& b, int32_t word) {
    int32_t v = 0;
    if (static_cast<size_t>(word + 1) * 4 <= sizeof b) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&b) + 4 * word, 4);
    return v;
}

}  // namespace

CAEChannelGrouperChain* GetTrackGrouper(ProjektInfo* pi, SampleInfo* track, int32_t effectId, bool create, bool* made) {
    if (made) *made = false;
    if (!pi || !track || track->si_ChannelCount <= 0) return nullptr;
    if (CAEChannelGrouperChain* g = FindGrouper(TrackChainOf(track), effectId)) return g;
    if (!create) return nullptr;
    // A track without a chain gets one here, and the second lookup tells whether that worked.
    if (!TrackChainOf(track)) SetTrackEffectChain(pi, track, nullptr, -1);
    CAudioEffChain* chain = TrackChainOf(track);
    if (!chain) return nullptr;
    // The two members are created through their compound, which FindGrouper then finds for either
    // id.
    const int32_t id = effectId == kFftFilterId || effectId == kDehisserId ? kNoiseToolsId : effectId;
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, pi->pi_SampleRate, track->si_ChannelCount};
    CAudioEffect* e = CreateEffect(id, &info);
    auto* g = dynamic_cast<CAEChannelGrouperChain*>(e);
    // An effect that is no grouper cannot serve here and is released before giving up.
    if (!g) {
        if (e) e->Release();
        return nullptr;
    }
    // The chain is unlocked again just when this call obtained the lock.
    const bool locked = chain->Lock();
    chain->Append(g);
    if (locked) chain->Unlock();
    if (made) *made = true;
    return g;
}

bool SetGroupedFilterCurve(ProjektInfo* pi, SampleInfo* track, const float* values, int32_t count, float level,
                           int32_t mode) {
    if (!pi || !track || track->si_ChannelCount <= 0) return false;
    bool made = false;
    CAEChannelGrouperChain* g = GetTrackGrouper(pi, track, kFftFilterId, mode != kFilterCurveTest, &made);
    if (!g) return false;
    // A fresh grouper is set up in full: the other channels are deselected, their compounds
    // silenced and the level is set. An existing one keeps these in select mode.
    if (made && mode == kFilterCurveSelect) mode = kFilterCurveSelectOnly;
    const int32_t instances = g->GetChildCount();
    if (instances <= 0) return false;
    // Without a low-frequency channel the -1 becomes 0 and the first instance is used; channel 5
    // with 2 instances becomes 1.
    const int32_t lfe = std::clamp(LowFrequencyChannel(pi), 0, instances - 1);
    ChannelGroupLayout layout{};
    g->GetGroupLayout(&layout);
    CAudioEffect* filter = nullptr;
    for (int32_t i = 0; i < instances; ++i) {
        if (mode != kFilterCurveTest && i < kMaxChannelBuffers) {
            if (i == lfe) layout.entries[i].flags |= kGroupSelected;
            else if (mode == kFilterCurveSelectOnly) layout.entries[i].flags &= ~kGroupSelected;
        }
        CAudioEffect* instance = g->GetChildAt(i);
        if (!instance) continue;
        const bool compound = instance->GetKind() == kKindCompound;
        // Silencing comes before the waking below; the other way round it would switch the filter
        // off again.
        if (compound && mode != kFilterCurveTest && (mode == kFilterCurveSelectOnly || i == lfe)) SilenceCompound(instance);
        if (i != lfe) continue;
        filter = compound ? instance->FindFirst(kFftFilterId, kFindVisibleOnly | kFindNoCreate)
                          : (instance->GetEffectId(0) == kFftFilterId ? instance : nullptr);
        // The first search takes visible members; this one also accepts a hidden filter. Neither
        // creates one.
        if (!filter && compound) filter = instance->FindFirst(kFftFilterId, kFindNoCreate);
        if (mode != kFilterCurveTest) {
            Wake(g);
            Wake(instance);
            if (filter) Wake(filter);
            if (filter && mode == kFilterCurveSelectOnly) {
                filter->SetParameterValue(7, level, false, true);
                filter->SetParameterValue(9, level, false, true);
            }
        }
    }
    bool result = false;
    if (filter) {
        const int32_t room = filter->GetBufferByteSize(kFilterCurveBuffer) / 4;
        auto* curve = reinterpret_cast<float*>(filter->GetBufferData(kFilterCurveBuffer, 0));
        // A call with neither values nor a count asks for 1024 points. The buffer's room limits
        // this, and a count of 0 or less with values writes nothing and gives false.
        const int32_t wanted = !values && count <= 0 ? 1024 : count;
        const int32_t n = curve ? std::min(wanted, room) : 0;
        const SurroundSetup* s = GetSurroundSetup(pi);
        const float fc = s ? static_cast<float>(s->LfeCutOffFreq) : 0.0f;
        // The sign of the stored damping does not matter: 6 and -6 both give a slope of -6.
        const float slope = s ? -std::fabs(static_cast<float>(s->LfeDamping)) : 0.0f;
        const float rate = static_cast<float>(pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100);
        if (mode == kFilterCurveTest) {
            // True means the curve differs from the slope by more than the tolerance allows; a
            // missing or empty buffer gives false.
            result = n > 0 && !CurveMatchesSlope(curve, n, fc, rate, slope, 0.0f, 0.001f);
        } else if (values) {
            if (n > 0) std::memcpy(curve, values, sizeof(float) * static_cast<size_t>(n));
            result = n > 0;
        } else {
            result = n > 0 && SlopeFilterCurve(curve, n, fc, rate, slope, 0.0f);
        }
    }
    // The changed selection is stored even when no filter was found and the result is false.
    if (mode != kFilterCurveTest) g->SetGroupLayout(&layout, false);
    return result;
}

bool MigrateChannelDynamics(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track || track->si_ChannelCount <= 0) return false;
    CAEChannelGrouperChain* g = GetTrackGrouper(pi, track, kDynamicsId, true);
    if (!g) return false;
    Wake(g);
    bool any = false;
    for (int32_t i = 0; i < g->GetChildCount(); ++i) {
        CAudioEffect* instance = g->GetChildAt(i);
        // Instance i belongs to channel record i + 1, so record 0 is not read here.
        MixChannel* ch = GetTrackChannel(pi, track, i + 1);
        if (!instance || !ch || instance->GetEffectId(0) != kDynamicsId) continue;
        const DynamicsBlock& b = ch->mc_Compressor;
        Wake(instance);
        // Pairs of parameter and block word: parameter 0 comes from word 2, which is bytes 8 to
        // 11.
        const std::pair<int32_t, int32_t> fromWord[] = {{0, 2}, {1, 3}, {2, 4}, {4, 0}, {5, 1}};
        for (auto [parameter, word] : fromWord) instance->SetParameterValue(parameter, BlockFloat(b, word), false, true);
        // Word 7 holds an integer, so its value is converted; reading it with BlockFloat would
        // reinterpret its bits.
        instance->SetParameterValue(6, static_cast<float>(BlockInt(b, 7)), false, true);
        instance->SetParameterValue(7, BlockFloat(b, 27), false, true);
        instance->SetParameterValue(16, 1.0f, false, true);
        any = true;
    }
    return any;
}
