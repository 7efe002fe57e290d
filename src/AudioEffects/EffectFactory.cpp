// The effect factory and the effect-id tables.
#include "AudioEffects/EffectFactory.h"

#include <new>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/effects/DenoisDehiss.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/effects/FactoryEffects.h"
#include "AudioEffects/effects/MasterWrappers.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "AudioEffects/effects/ValveAmplifier.h"
#include "AudioEffects/effects/Vocoder.h"
#include "AudioEffects/effects/Volume.h"

namespace {

// Turns numeric effect ids into effect objects and answers questions about ids: name, category and
// cost. CreateEffect has Build construct the object, then sets the sample rate, applies a default
// preset, sets the channel count and may hand the effect to a grouper. CreateEffectChain calls
// CreateEffect for the chain and again for each member. Chains and groupers come from the
// installed hooks, so without them those requests fail or return the plain effect. The pointer
// here is the fallback for ids outside the built-in table.
EffectConstructor g_extraConstructor = nullptr;

// Ids of the factory table whose effect classes are built elsewhere. Until a
// class is there, the factory answers as for an unknown id.
bool InFactoryTable(int32_t id) {
    // Keep this list in step with the cases in Build. An id listed here without a case there, such
    // as 300 or 301, gives null and is never offered to the extra constructor.
    switch (id) {
        case 1: case 3: case 15: case 17:
        case 142: case 143: case 144: case 147: case 148: case 149: case 150: case 156: case 157:
        case 192: case 203: case 234: case 235: case 236: case 237: case 240: case 241: case 242:
        case 300: case 301: case 302: case 303: case 304: case 305: case 306:
            return true;
        default:
            return false;
    }
}

CAudioEffect* Build(int32_t id, const EffectCreateInfo* info) {
    const EffectChainHooks* hooks = GetEffectChainHooks();
    switch (id) {
        case 1: return hooks && hooks->CreateChain ? hooks->CreateChain() : nullptr;
        case 3: return new (std::nothrow) CNULLEffect();
        case 15: return new (std::nothrow) CAFXShortFloatConverter();
        case 17: return new (std::nothrow) CAFXMonoStereoConverter();
        case 147: case 149: return new (std::nothrow) CResampleEff();
        case 156: return new (std::nothrow) CInvResampleEffect();
        case 148: return new (std::nothrow) CTempoPitchEff();
        // The invalid, Standard and beat-marker variants: a tempo-pitch effect
        // whose "algorithm" starts at 0, 1 and 2.
        case 142: case 143: case 144: {
            auto* e = new (std::nothrow) CTempoPitchEff();
            // Id 143, for example, gives 143 - 142 = 1, so the three ids must stay consecutive.
            if (e) e->SetParameterValue(kTpAlgorithm, static_cast<float>(id - 142), false, true);
            return e;
        }
        case 150: return new (std::nothrow) CTempoPitchResampleEffContainer();
        case 157: return new (std::nothrow) CAdvPitchShifterEff();
        case 192: return new (std::nothrow) CVolume(1.0f, 1.0f);
        // The real-time noise tools: the compound only, never one of its shells alone.
        case 203: return new (std::nothrow) CCompoundDenoisDehiss();
        case 241: return new (std::nothrow) CValveAmplifier();
        case 242: return new (std::nothrow) CVocoder();
        case 302: return new (std::nothrow) CQorMasterEQ();
        case 303: return new (std::nothrow) CQorMasterDistortionFX();
        case 304: return new (std::nothrow) CQorMasterVolumeFX();
        case 305: return new (std::nothrow) CQorMasterDirectXPreFX();
        case 306: return new (std::nothrow) CQorMasterDirectXPostFX();
        // The dynamics, multiband and room simulation effects.
        case 234: return new (std::nothrow) CMultibandDynamics();
        case 235: return new (std::nothrow) CMultibandEnhancer();
        case 236: return new (std::nothrow) CQorOldDynamics();
        case 237: return new (std::nothrow) CQorDynamics();
        case 240:
            // Without creation info there are no flags, so a null info also refuses the room
            // simulation.
            if (!info || !(info->flags & kCreateAllowRoomSimulation)) return nullptr;
            return new (std::nothrow) CConvolutionRT();
        default:
            // Ids 200 to 202 are not in the table, so a shell's id goes to the extra constructor,
            // or gives null when none is set.
            if (InFactoryTable(id)) return nullptr;
            return g_extraConstructor ? g_extraConstructor(id) : nullptr;
    }
}

}  // namespace

// There is one slot: a second call replaces the first constructor.
void SetExtraEffectConstructor(EffectConstructor fn) { g_extraConstructor = fn; }

CAudioEffect* CreateEffect(int32_t id, const EffectCreateInfo* info) {
    CAudioEffect* e = Build(id, info);
    if (!e) return nullptr;
    // A null info or a rate of 0 or less leaves the effect's own rate in place.
    if (info && info->sampleRate > 0) e->SetProperty(1, info->sampleRate);

    // The default preset: none for a few effects, preset 0 for advanced dynamics,
    // preset 1 otherwise; a missing preset 0 falls back to preset 1.
    int32_t applied = -1;
    // These four ids keep the values from their constructors, and applied stays -1.
    if (id != 157 && id != 240 && id != 241 && id != 242) {
        const int32_t wanted = id == 237 ? 0 : 1;
        // For id 237 this tries 0, then 1; for other ids both entries are 1, so the second try
        // only repeats the first. A preset must exist and lie below the count: with a count of 1,
        // preset 1 is refused and applied stays -1.
        for (int32_t p : {wanted, 1}) {
            if (e->GetPreset(p) && p < e->GetPresetCount()) {
                e->ApplyPreset(p);
                e->TestModified(true);
                applied = p;
                break;
            }
        }
    }

    // A channel count of 0 or less is taken as 1.
    if (info && e->GetKind() == 2) e->SetChannelCount(info->channelCount > 0 ? info->channelCount : 1);

    if (info && (info->flags & kCreateChannelGrouping)) {
        // An effect of kind 2 is only marked as groupable and returned itself. Another effect is
        // wrapped if it already has that capability and the hook is installed; otherwise it is
        // returned plain.
        if (e->GetKind() == 2) {
            e->SetCapabilityFlags(kCapGroupable);
        } else if (e->TestCapabilityFlags(kCapGroupable)) {
            const EffectChainHooks* hooks = GetEffectChainHooks();
            if (hooks && hooks->WrapInGrouper) {
                e->SetMode(kModeInGrouper, true);
                // The caller gets the hook's result instead of e. The hook also receives the
                // applied preset, -1 for none, and a rate of 0 when none was given.
                return hooks->WrapInGrouper(e, info->channelCount > 0 ? info->channelCount : 1, applied,
                                            info->sampleRate > 0 ? info->sampleRate : 0);
            }
        }
    }
    return e;
}

CAudioEffect* CreateEffectChain(const int32_t* ids, int32_t count, const EffectCreateInfo* info) {
    if (!ids || count <= 0) return nullptr;
    const EffectChainHooks* hooks = GetEffectChainHooks();
    // Checked before anything is created, so a missing hook leaves no chain to release.
    if (!hooks || !hooks->Append) return nullptr;
    CAudioEffect* chain = CreateEffect(1, info);
    if (!chain) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Zeros are empty places: {148, 0, 157} asks for two effects. An effect that cannot be
        // made is also passed over, so the chain can be shorter than the list.
        if (ids[i] == 0) continue;
        CAudioEffect* e = CreateEffect(ids[i], info);
        // A nonzero answer means the chain did not take the effect, so the creator's reference is
        // given back here. After a 0 it is not released here.
        if (e && hooks->Append(chain, e) != 0) e->Release();
    }
    return chain;
}

// Names and creatable ids do not coincide: 200 has a name but no case in Build, while 192 can be
// built and answers as unknown. The result is never null.
const char* GetEffectIdName(int32_t id) {
    switch (id) {
        case 0: return "Audio Effect";
        case 1: return "Audio Effect Chain";
        case 3: return "no effect";
        case 15: return "short to float converter";
        case 17: return "mono to stereo converter";
        case 148: return "tempo-pitch";
        case 149: return "resample";
        case 150: return "Tempo-Pitch/Resample effect";
        case 157: return "Advanced Pitch Shifter";
        case 200: return "Denoiser";
        case 201: return "Dehisser";
        case 202: return "FFT Filter";
        case 203: return "Denoiser/Dehisser/FFT Filter";
        case 234: return "Multiband Dynamics";
        case 235: return "MB Stereo Enhancer";
        case 236: return "Dynamics";
        case 237: return "Advanced Dynamics";
        case 240: return "Room Simulation";
        case 241: return "Valve Amplifier Simulation";
        case 242: return "Vocoder";
        default: return "unknown Effect ID";
    }
}

// Ranges include both ends. Category 20 spans those of 21 and 40 and adds 39 and 240, so id 30
// matches both 20 and 21. A category number need not match itself: id 21 is outside category 21,
// and category 4 matches nothing.
bool MatchEffectId(int32_t id, int32_t category) {
    auto in = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
    switch (category) {
        case 0: return true;
        case 4: return false;
        case 20: return in(22, 58) || id == 240;
        case 21: return in(22, 38);
        case 40: return in(40, 58);
        case 60: return in(60, 78);
        case 80: return in(81, 98);
        case 100: return in(101, 118);
        case 120: return in(120, 138);
        case 140: return in(140, 169);
        case 170: return in(171, 188);
        case 211: return in(212, 219);
        case 221: return in(222, 229);
        default: return id == category;
    }
}

// The ranges do not overlap, so the order of the tests does not matter. Some start one id later
// than in MatchEffectId: 40, 60 and 120 belong to their categories but cost 0, while 41 costs 5.
int32_t GetEffectIdCost(int32_t id) {
    auto in = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
    if (in(22, 38) || in(41, 58) || id == 237) return 5;
    if (in(61, 78) || in(81, 98) || in(101, 118) || in(121, 138) || in(171, 188)) return 3;
    if (id == 203) return 10;
    if (id == 210) return 4;
    if (id == 239) return 15;
    return 0;
}
