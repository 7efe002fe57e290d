// An object's tempo and pitch through the tempo-pitch/resample container of its
// effect chain.
#include "AudioEffects/chains/ObjectTempoPitch.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/Pools.h"
#include "engine/Records.h"

namespace {

// Words of the object's extension record that keep its stored tempo-pitch
// settings: pitch, formant and smoothing time (float bits), and the stretch
// algorithm bit value (low half) with the option bits (high half).
constexpr int kOePitch = 108, kOeFormant = 109, kOeSmoothing = 110, kOeAlgorithm = 111;
// The first value is searched together with kFindCategory and matches a group of effects; the
// second is the id of one effect and is searched without that flag.
constexpr int32_t kTempoPitchCategory = 140, kInverseResampler = 156;

// The words hold the bit pattern of a float, so memcpy moves the bits where a cast would convert
// the number. Readers pass 0 to GetObjectExtInfo and writers pass 1. A null object or a missing
// record reads as 0.0, which callers cannot tell from a stored 0.0.
float WordFloat(PlayListEntry* o, int word) {
    ObjectExtInfo* x = o ? GetObjectExtInfo(o, 0) : nullptr;
    float v = 0.0f;
    if (x) std::memcpy(&v, &x->oe_Words[word], sizeof v);
    return v;
}
// Counterpart of WordFloat; without a record the value is dropped silently.
void SetWordFloat(PlayListEntry* o, int word, float v) {
    if (ObjectExtInfo* x = o ? GetObjectExtInfo(o, 1) : nullptr) std::memcpy(&x->oe_Words[word], &v, sizeof v);
}

// The tempo-pitch option bits and their parameters.
int32_t OptionParameter(uint32_t bit) {
    // Takes exactly one option bit. Zero and combinations such as 3 give -1, so callers holding a
    // mask have to split it first, as SetObjectTempoPitchOptions does.
    switch (bit) {
        case 1: return kTpAutoOrPatched;
        case 2: return kTpFormantCorrection;
        case 4: return kTpAutomation;
        case 8: return kTpSliceResampling;
        case 16: return kTpHqGrains;
        default: return -1;
    }
}

// A null effect counts as lacking the parameter, so a failed search can be passed straight in.
bool HasParameter(CAudioEffect* e, int32_t id) { return e && e->FindParameterIndex(id) >= 0; }

// Gives the address of slot 0, and only when that slot is filled. A missing array, a count of 0
// and an empty first slot all come back as null, so a non-null result can be dereferenced without
// another test.
CAudioEffect** ObjectSlot(PlayListEntry* o) {
    EffectSlotArray* s = o ? GetObjectEffectSlots(o, false) : nullptr;
    return s && s->es_Slots && s->es_Count > 0 && s->es_Slots[0] ? &s->es_Slots[0] : nullptr;
}

// The object's effect of a kind (the container or the inverse resampler), made
// with the object's chain when asked to.
CAudioEffect* ObjectEffect(PlayListEntry* o, int32_t id, bool create, bool* made) {
    if (made) *made = false;
    if (!IsAudioObject(o)) return nullptr;
    CAudioEffect** slot = ObjectSlot(o);
    // An object without a chain gets one built with this id. The slot has to be looked up again
    // afterwards, because the earlier lookup returned null.
    if (!slot && create) {
        SetObjectEffectChain(o, &id, 1);
        slot = ObjectSlot(o);
        if (slot && made) *made = (*slot)->FindFirst(id, kFindNoCreate) != nullptr;
    }
    if (!slot) return nullptr;
    CAudioEffect* chain = *slot;
    CAudioEffect* e = chain->FindFirst(id, kFindNoCreate);
    // The chain exists but lacks the effect: first a search without kFindNoCreate, then an
    // explicit insert. The cast to CAudioEffChain is valid only behind the kind test.
    if (!e && create) {
        e = chain->FindFirst(id, 0);
        if (!e && chain->GetKind() == kKindChain) {
            static_cast<CAudioEffChain*>(chain)->InsertNew(id, nullptr, false);
            e = chain->FindFirst(id, kFindNoCreate);
        }
        // Reports an effect that was missing before this call. Callers use it to fill a new
        // container from the stored settings once and not again.
        if (made) *made = e != nullptr;
    }
    return e;
}

// The stretch algorithm's bit values and the effect and "algorithm" they select.
struct AlgorithmRow {
    // The bit is the value kept in the object's record, the effect is the id of the container
    // member, and the algorithm is the value for that member's parameter 3. For example 32 means
    // effect 148 with parameter 3 set to 3.
    int32_t bit, effect, algorithm;
};
// Has to agree with the reverse mapping in GetChainStretchAlgorithm. No row has algorithm 6, and
// the table there marks that index with -1.
constexpr AlgorithmRow kAlgorithmRows[] = {{1, 149, 0},  {256, 149, 1}, {2, 148, 0},  {8, 148, 1},  {4, 148, 2},
                                           {32, 148, 3}, {16, 148, 4},  {512, 148, 5}, {128, 148, 7}};

// Brings the on state in line with ChangesSignal: an effect that alters nothing goes off, one that
// does goes on and loses its bypass. Call it after the parameters are written, since the answer is
// taken from the effect as it stands.
void MatchSignal(CAudioEffect* target) {
    if (!target) return;
    const bool changes = target->ChangesSignal();
    if (target->IsOn(true) != changes) target->SwitchOn(changes, false, false);
    if (target->IsOn() && target->IsBypassed()) target->SetBypass(false, false, false);
}

// Resizes the object to a tempo change: the same source frames at the new speed.
void ResizeToTempo(PlayListEntry* o, double oldTempo, double newTempo, uint32_t flags) {
    // Positions are kept in stretched frames, so position times ple_Stretch is the source frame.
    // With factor 1.0, a span of 0 to 1000 and a tempo going from 1 to 2, the source span stays 0
    // to 1000, the factor becomes 2.0 and the positions become 0 to 500, so the object lasts half
    // as long.
    if (!o || oldTempo <= 0.0 || newTempo <= 0.0) return;
    const double oldStretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0;
    const double waveStart = o->ple_SourceStart * oldStretch, waveEnd = o->ple_SourceEnd * oldStretch;
    o->ple_Stretch = static_cast<float>(oldStretch * newTempo / oldTempo);
    // Positions times the stored factor must stay inside the source: truncated
    // with the factor as stored.
    const double stretch = o->ple_Stretch;
    // The small addition keeps a quotient that should be whole, but came out a hair below it, from
    // being floored one frame too low.
    o->ple_SourceStart = static_cast<int32_t>(std::floor(waveStart / stretch + 1e-9));
    o->ple_SourceEnd = static_cast<int32_t>(std::floor(waveEnd / stretch + 1e-9));
    // The rounding of a factor of another rate can leave the last position a
    // fraction of a frame past the source, which the project load reads as an
    // object behind its source (cut, tempo reset to 1): such ends step back.
    if (o->ple_Source && o->ple_Source->pi_Length > 0) {
        // With a length of 999 and a factor of 2, an end of 500 would reach frame 1000 and steps
        // back to 499, which reaches 998. The loop stops at the start position, so the span cannot
        // turn negative.
        const double length = o->ple_Source->pi_Length;
        while (o->ple_SourceEnd > o->ple_SourceStart && o->ple_SourceEnd * stretch > length) --o->ple_SourceEnd;
    }
    // Compared before ple_EndZeit changes. A second end that coincided with the first keeps
    // following it, while one set apart stays where it was.
    const bool effEndFollows = o->ple_EndZeit2 == o->ple_EndZeit;
    o->ple_EndZeit = o->ple_StartZeit + (o->ple_SourceEnd - o->ple_SourceStart);
    if (effEndFollows) o->ple_EndZeit2 = o->ple_EndZeit;
    if (ProjektInfo* pi = FindProjektOfObject(o)) {
        // The project grows to hold a longer object but is not shortened when the object shrinks.
        if (pi->pi_Length < o->ple_EndZeit) pi->pi_Length = o->ple_EndZeit;
        (void)flags;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Stored settings

double ObjectRateRatio(PlayListEntry* o) {
    // ple_Stretch carries the sample rate conversion as well as the tempo only when
    // PLE2_WIDE_STRETCH is set; otherwise the ratio is 1.0. A 48000 Hz source in a 44100 Hz
    // project gives about 1.088. Missing projects or rates of zero and below also give 1.0, so
    // dividing by the result is possible.
    if (!o || !(o->ple_Flags2 & PLE2_WIDE_STRETCH) || !o->ple_Source) return 1.0;
    ProjektInfo* pi = FindProjektOfObject(o);
    if (!pi || pi->pi_SampleRate <= 0 || o->ple_Source->pi_SampleRate <= 0) return 1.0;
    return static_cast<double>(o->ple_Source->pi_SampleRate) / pi->pi_SampleRate;
}

float StoredTempo(PlayListEntry* o) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // factors. In the rate example above, a stored factor of 1.088 is a tempo of 1.0.
    if (!o || !(o->ple_Stretch > 0.0f)) return 1.0f;
    return static_cast<float>(o->ple_Stretch / ObjectRateRatio(o));
}

void SetStoredTempo(PlayListEntry* o, float tempo) {
    // Inverse of StoredTempo. It changes the factor alone: positions and end time stay, so a
    // caller that wants the same source span uses ResizeToTempo instead.
    if (o && tempo > 0.0f) o->ple_Stretch = static_cast<float>(tempo * ObjectRateRatio(o));
}

float StoredPitch(PlayListEntry* o) { return WordFloat(o, kOePitch); }
void SetStoredPitch(PlayListEntry* o, float pitch) { SetWordFloat(o, kOePitch, pitch); }
void SetStoredFormant(PlayListEntry* o, float formant) { SetWordFloat(o, kOeFormant, formant); }
void SetStoredSmoothingTime(PlayListEntry* o, float time) { SetWordFloat(o, kOeSmoothing, time); }
int32_t StoredStretchAlgorithm(PlayListEntry* o) {
    ObjectExtInfo* x = o ? GetObjectExtInfo(o, 0) : nullptr;
    // The algorithm shares its word with the option bits, so the upper half is masked off here and
    // preserved by the setter below.
    return x ? (x->oe_Words[kOeAlgorithm] & 0xffff) : 0;
}
void SetStoredStretchAlgorithm(PlayListEntry* o, int32_t bitValue) {
    if (ObjectExtInfo* x = o ? GetObjectExtInfo(o, 1) : nullptr)
        x->oe_Words[kOeAlgorithm] = (x->oe_Words[kOeAlgorithm] & ~0xffff) | (bitValue & 0xffff);
}
uint32_t StoredTempoPitchOptions(PlayListEntry* o) {
    ObjectExtInfo* x = o ? GetObjectExtInfo(o, 0) : nullptr;
    // The conversion to unsigned keeps the shift from dragging in a sign bit; five option bits
    // remain.
    return x ? (static_cast<uint32_t>(x->oe_Words[kOeAlgorithm]) >> 16) & 0x1f : 0;
}
void SetStoredTempoPitchOptions(PlayListEntry* o, uint32_t bits) {
    // Replaces the upper half and leaves the algorithm alone. Bits 5, meaning options 1 and 4, are
    // stored as 0x00050000; anything above the fifth bit is dropped.
    if (ObjectExtInfo* x = o ? GetObjectExtInfo(o, 1) : nullptr)
        x->oe_Words[kOeAlgorithm] = (x->oe_Words[kOeAlgorithm] & 0xffff) | static_cast<int32_t>((bits & 0x1f) << 16);
}

// ---------------------------------------------------------------------------
// Readers

bool CollectChainTempoPitch(CAudioEffect* chain, float* tempo, float* pitch, uint32_t flags, CAudioEffect** effect) {
    // Tempos multiply and pitches add, starting from the neutral 1.0 and 0.0. Two effects at 1.5
    // and 2.0 with pitches 1 and 2 give 3.0 and 3. The return value tells whether something active
    // contributed, which is separate from the values themselves.
    float t = 1.0f, p = 0.0f;
    bool active = false;
    if (effect) *effect = nullptr;
    int32_t id;
    uint32_t search = kFindNoCreate;
    // The flags are ranked: all effects, then the container, then the inverse resampler. Clearing
    // the lower ranked ones matters further down, where a remaining container or resampler flag
    // ends the loop after the first match. Without any of the three, the whole category is
    // searched.
    if (flags & kTpfAllTempoPitch) {
        flags &= ~(kTpfContainer | kTpfInverseResampler);
        id = kTempoPitchCategory;
        search |= kFindCategory;
    } else if (flags & kTpfContainer) {
        flags &= ~kTpfInverseResampler;
        id = kTempoPitchContainerId;
    } else if (flags & kTpfInverseResampler) {
        id = kInverseResampler;
    } else {
        id = kTempoPitchCategory;
        search |= kFindCategory;
    }
    if (!(flags & kTpfIncludeInactive)) search |= kFindActiveOnly;
    if (chain) {
        // Unlock is called only if Lock reported success, here and in the other chain functions.
        const bool held = chain->Lock();
        // The containers met so far; playback asks for every block, so a chain's
        // usual few are kept without allocating.
        CAudioEffChain* found[8];
        size_t foundCount = 0;
        std::vector<CAudioEffChain*> more;
        auto inContainer = [&](CAudioEffect* e) {
            // Compares direct children by pointer. Without this test a member that the search also
            // returns would be counted twice, once through its container and once on its own.
            auto holds = [e](CAudioEffChain* c) {
                for (int32_t i = 0; i < c->GetChildCount(); ++i)
                    if (c->GetChildAt(i) == e) return true;
                return false;
            };
            for (size_t i = 0; i < foundCount; ++i)
                if (holds(found[i])) return true;
            for (CAudioEffChain* c : more)
                if (holds(c)) return true;
            return false;
        };
        for (CAudioEffect* e = chain->FindFirst(id, search); e; e = chain->FindNext(id, search)) {
            // A container answers for its children.
            if (inContainer(e)) continue;
            // In a search over several effects this ends as the last one counted. Non-null also
            // tells GetObjectTempoPitch that the chain had an answer, even a neutral one.
            if (effect) *effect = e;
            if (e->GetEffectId() == kTempoPitchContainerId) {
                if (foundCount < std::size(found)) found[foundCount++] = static_cast<CAudioEffChain*>(e);
                else more.push_back(static_cast<CAudioEffChain*>(e));
                float ct = 1.0f, cp = 0.0f;
                // The container is asked for all its tempo-pitch effects, whatever kind the outer
                // search wanted. Only the wish to include inactive ones is handed down.
                if (CollectChainTempoPitch(e, &ct, &cp, kTpfAllTempoPitch | (flags & kTpfIncludeInactive), nullptr))
                    active = true;
                t *= ct, p += cp;
            } else if ((flags & kTpfIncludeInactive) || !e->IsBypassed(true)) {
                // Parameter 0 is the tempo and parameter 1 the pitch. Each is tested for, so an
                // effect with just one of them contributes just that one.
                if (HasParameter(e, 0)) t *= e->GetParameterValue(0);
                if (HasParameter(e, 1)) p += e->GetParameterValue(1);
                // With kTpfIncludeInactive a switched-off or bypassed effect adds its values above
                // but does not make the result active.
                if (e->IsActive() && !e->IsBypassed(true)) active = true;
            }
            // A search for one kind takes the first match only.
            if (flags & (kTpfContainer | kTpfInverseResampler)) break;
        }
        if (held) chain->Unlock();
    }
    if (tempo) *tempo = t;
    if (pitch) *pitch = p;
    return active;
}

bool GetObjectTempoPitch(PlayListEntry* o, float* tempo, float* pitch, uint32_t flags) {
    float t = 1.0f, p = 0.0f;
    bool active = false;
    // The stored settings are the starting point, and an effect found in the chain replaces both
    // of them; the two sources are not multiplied. An object that is not audio has just its stored
    // tempo, and only when the container or all effects are asked for.
    if (IsAudioObject(o)) {
        t = StoredTempo(o);
        p = StoredPitch(o);
        if (CAudioEffect** slot = ObjectSlot(o)) {
            float ct = 1.0f, cp = 0.0f;
            CAudioEffect* found = nullptr;
            active = CollectChainTempoPitch(*slot, &ct, &cp, flags, &found);
            if (found) t = ct, p = cp;
        }
    } else if (o && (flags & (kTpfContainer | kTpfAllTempoPitch))) {
        t = StoredTempo(o);
    }
    if (tempo) *tempo = t;
    if (pitch) *pitch = p;
    return active;
}

float GetObjectTempoFactor(PlayListEntry* o, uint32_t flags) {
    float t = 1.0f;
    GetObjectTempoPitch(o, &t, nullptr, flags);
    return t;
}

float GetObjectPitchFactor(PlayListEntry* o, uint32_t flags) {
    float p = 0.0f;
    GetObjectTempoPitch(o, nullptr, &p, flags);
    return p;
}

namespace {
CAudioEffect* ChainTempoPitchEffect(CAudioEffect* chain) {
    // Only an active effect 148 counts, and none is created. While it is switched off, the readers
    // built on this behave as if it were absent.
    return chain ? chain->FindFirst(148, kFindActiveOnly | kFindNoCreate) : nullptr;
}
float ChainValue(CAudioEffect* chain, int32_t id, CAudioEffect** effect) {
    // Cleared first and set only on success, so a caller can tell a real value of 0.0 from a
    // missing effect.
    if (effect) *effect = nullptr;
    CAudioEffect* e = ChainTempoPitchEffect(chain);
    if (!e || e->IsBypassed(true) || !HasParameter(e, id)) return 0.0f;
    if (effect) *effect = e;
    return e->GetParameterValue(id);
}
}  // namespace

float GetChainFormantFactor(CAudioEffect* chain, CAudioEffect** effect) { return ChainValue(chain, kTpFormant, effect); }
float GetChainSmoothingTime(CAudioEffect* chain, CAudioEffect** effect) {
    return ChainValue(chain, kTpSmoothingTime, effect);
}

bool TestChainTempoPitchOption(CAudioEffect* chain, uint32_t bit, CAudioEffect** effect) {
    const int32_t id = OptionParameter(bit);
    if (id < 0) return false;
    // Options are parameters holding 0.0 or 1.0, so the middle is the threshold.
    return ChainValue(chain, id, effect) > 0.5f;
}

float GetObjectFormantFactor(PlayListEntry* o) {
    if (!IsAudioObject(o)) return 0.0f;
    // Once a chain exists it alone answers, with 0.0 if it has no usable effect 148. The stored
    // word counts only for an object without a chain.
    if (CAudioEffect** slot = ObjectSlot(o)) return GetChainFormantFactor(*slot, nullptr);
    return WordFloat(o, kOeFormant);
}

float GetObjectSmoothingTime(PlayListEntry* o) {
    if (!IsAudioObject(o)) return 0.0f;
    if (CAudioEffect** slot = ObjectSlot(o)) return GetChainSmoothingTime(*slot, nullptr);
    return WordFloat(o, kOeSmoothing);
}

bool TestObjectTempoPitchFlag(PlayListEntry* o, uint32_t bit) {
    if (!IsAudioObject(o)) return false;
    CAudioEffect** slot = ObjectSlot(o);
    // Here the stored bits also serve a chain that has no active effect 148, unlike the formant
    // and smoothing readers. Pass a single bit, since the chain test knows no combinations.
    if (slot && ChainTempoPitchEffect(*slot)) return TestChainTempoPitchOption(*slot, bit, nullptr);
    return (StoredTempoPitchOptions(o) & bit) != 0;
}

int32_t GetChainStretchAlgorithm(CAudioEffect* chain) {
    int32_t value = 0;
    if (!chain) return 0;
    const bool held = chain->Lock();
    // Walks all active matches, so the last one that is not bypassed decides. A result of 0 means
    // the chain names no algorithm.
    for (CAudioEffect* e = chain->FindFirst(kTempoPitchCategory, kFindCategory | kFindActiveOnly | kFindNoCreate); e;
         e = chain->FindNext(kTempoPitchCategory, kFindCategory | kFindActiveOnly | kFindNoCreate)) {
        if (e->IsBypassed(true)) continue;
        const int32_t a = static_cast<int32_t>(e->GetParameterValue(3));
        if (e->GetEffectId() == 149) {
            value = a == 1 ? 256 : 1;
        } else if (e->GetEffectId() == 148) {
            // Indexed by parameter 3 of effect 148: 3 gives bit value 32. Index 6 has no bit value
            // and leaves the earlier result alone, while index 0 gives 0, for which
            // GetObjectStretchAlgorithm falls back to the stored value.
            static constexpr int32_t kBits[] = {0, 8, 4, 32, 16, 512, -1, 128};
            if (a >= 0 && a <= 7 && kBits[a] >= 0) value = kBits[a];
        }
    }
    if (held) chain->Unlock();
    return value;
}

int32_t GetObjectStretchAlgorithm(PlayListEntry* o) {
    if (!IsAudioObject(o)) return 0;
    if (CAudioEffect** slot = ObjectSlot(o))
        if (const int32_t v = GetChainStretchAlgorithm(*slot)) return v;
    return StoredStretchAlgorithm(o);
}

// ---------------------------------------------------------------------------
// Writing into the chain

bool ApplyTempoPitchToChain(CAudioEffect** slot, float tempo, float pitch, uint32_t flags) {
    if (!slot || !*slot) return false;
    CAudioEffect* chain = *slot;
    const bool held = chain->Lock();
    bool changed = false;
    // Values within a millionth of neutral become exactly neutral, so that the exact comparisons
    // below do not report a change for mere rounding.
    if (std::fabs(tempo - 1.0f) < 1e-6f) tempo = 1.0f;
    if (std::fabs(pitch) < 1e-6f) pitch = 0.0f;
    CAudioEffect* target = nullptr;
    // The resampler is addressed only when the container is not requested too. Otherwise an
    // existing container is needed; with none, the target stays null and nothing is written.
    if ((flags & kTpfInverseResampler) && !(flags & kTpfContainer)) {
        target = chain->FindFirst(kInverseResampler, 0);
    } else if (CAudioEffect* c = chain->FindFirst(kTempoPitchContainerId, kFindNoCreate)) {
        bool resample;
        // Selection 1 is the resampling member 149 and 0 is the tempo-pitch member 148. Without a
        // select flag the current choice stands and the values go to whichever member is selected.
        if (flags & kTpfSelectResample) {
            c->SetParameterValue(kTempoPitchSelection, 1.0f, false, true);
            resample = true;
        } else if (flags & (kTpfSelectTempoPitch | kTpfSelectTempoPitch2)) {
            c->SetParameterValue(kTempoPitchSelection, 0.0f, false, true);
            resample = false;
        } else {
            resample = c->GetParameterValue(kTempoPitchSelection) == 1.0f;
        }
        target = c->FindFirst(resample ? 149 : 148, 0);
        // Choosing a member switches the other off: only the chosen one plays, and
        // the container's factor is the chosen member's alone, not the product of
        // both (a member made with the container holds the stored factor too).
        if (flags & (kTpfSelectResample | kTpfSelectTempoPitch | kTpfSelectTempoPitch2))
            if (CAudioEffect* other = c->FindFirst(resample ? 148 : 149, kFindNoCreate); other && other->IsOn()) {
                other->SwitchOn(false, false, false);
                changed = true;
                chain->SetFlags(EFFECT_RESTART_REQUESTED);
            }
    }
    if (target) {
        // A tempo change asks the chain for a restart; a pitch change below does not.
        if (!(flags & kTpfKeepTempo) && HasParameter(target, 0) && target->GetParameterValue(0) != tempo) {
            target->SetParameterValue(0, tempo, true, true);
            changed = true;
            chain->SetFlags(EFFECT_RESTART_REQUESTED);
        }
        if (!(flags & kTpfKeepPitch) && HasParameter(target, 1) && target->GetParameterValue(1) != pitch) {
            target->SetParameterValue(1, pitch, true, true);
            changed = true;
        }
        // The on state is compared before and after, so a call that merely switches the effect
        // still reports a change.
        if (flags & kTpfCreate) {
            const bool on = target->IsOn(true);
            MatchSignal(target);
            changed = changed || on != target->IsOn(true);
        }
    }
    if (held) chain->Unlock();
    return changed;
}

bool SetObjectTempoPitch(PlayListEntry* o, float tempo, float pitch, uint32_t flags) {
    if (!o) return false;
    float curTempo = 1.0f, curPitch = 0.0f;
    GetObjectTempoPitch(o, &curTempo, &curPitch, flags);
    const bool setTempo = !(flags & kTpfKeepTempo), setPitch = !(flags & kTpfKeepPitch);
    // The object's positions follow its stored factor. A chain made while the
    // object played by rate conversion holds another tempo than that factor, so
    // a resize starts from the stored factor, not from the chain's tempo.
    const double oldTempo = StoredTempo(o);
    // A tempo-only call for which the chain already holds the value. The stored factor may still
    // lag: with the chain at 1.5 and the factor at 1.0, the object is resized from 1.0 to 1.5 and
    // the call returns true. kTpfForce skips this shortcut.
    if (setTempo && !setPitch && tempo == curTempo && !(flags & kTpfForce)) {
        if (std::fabs(tempo - oldTempo) < 1e-6f || std::fabs(tempo) < 1e-6f) return false;
        if (flags & kTpfNoResize) SetStoredTempo(o, tempo);
        else ResizeToTempo(o, oldTempo, tempo, flags);
        return true;
    }
    if (setPitch && !setTempo && pitch == curPitch && !(flags & kTpfForce)) return false;
    // Kept because SetStoredTempo overwrites the factor now, while the resize near the end has to
    // start from the old one.
    const float storedBefore = o->ple_Stretch;
    if (setTempo) SetStoredTempo(o, tempo);
    if (setPitch) SetStoredPitch(o, pitch);
    // A neutral value does not build a chain: tempo 1.0 or pitch 0.0 is simply stored. The
    // exception is pitch with option bit 4 set, which needs the effect even at 0.0.
    const bool create = (flags & kTpfCreate) &&
                        ((setTempo && std::fabs(tempo - 1.0f) >= 1e-6f) ||
                         (setPitch && ((StoredTempoPitchOptions(o) & 4) || std::fabs(pitch) >= 1e-6f)));
    const int32_t kind = (flags & kTpfInverseResampler) && !(flags & kTpfContainer) ? kInverseResampler
                                                                                     : kTempoPitchContainerId;
    bool made = false;
    bool result = false;
    CAudioEffect* e = ObjectEffect(o, kind, create, &made);
    if (e) {
        bool copied = false;
        // A new container is first filled from the stored settings. CopyToChain calls back into
        // this function, but by then the effect exists, made is false and the copy is not
        // repeated. It also passes kTpfNoResize, so the positions are left for the resize below.
        if (made && kind == kTempoPitchContainerId) copied = CopyToChain(o, 0, kTpfCreate);
        result = ApplyTempoPitchToChain(ObjectSlot(o), tempo, pitch, flags) || copied;
    } else if (flags & (kTpfAllTempoPitch | kTpfContainer)) {
        // Without an effect the new value lives in the stored factor alone, so a change there is
        // the result.
        result = setTempo && storedBefore != o->ple_Stretch;
    }
    if (setTempo) {
        // The tempo the chain now holds. Switched-off effects count only when none
        // is on (the effect went off at 1.0): a container's member that its
        // selection turned off still holds the factor it was made with, and
        // counting it beside the chosen one would resize the object by the square
        // of the factor.
        float playing = 1.0f;
        // An object without a chain answers with its stored tempo, which was written above, so the
        // resize below works for it as well.
        if (!GetObjectTempoPitch(o, &playing, nullptr, flags & ~kTpfIncludeInactive))
            GetObjectTempoPitch(o, &playing, nullptr, flags | kTpfIncludeInactive);
        const double now = playing;
        // The stored factor followed the tempo; the resize maps the source span
        // from the old speed to the new one.
        o->ple_Stretch = storedBefore;
        // Restoring the factor first prevents applying the tempo twice: going from 1.0 to 2.0
        // would otherwise multiply the already stored 2.0 by 2 and end at 4.0. With kTpfNoResize
        // or an unchanged tempo, only the factor is written and the positions stay.
        if (std::fabs(now - oldTempo) >= 1e-6 && !(flags & kTpfNoResize)) ResizeToTempo(o, oldTempo, now, flags);
        else if (tempo > 0.0f) SetStoredTempo(o, tempo);
    }
    // Choosing a member changes the algorithm in effect, so the stored one follows it; 0 means
    // none was found and is not stored.
    if (flags & (kTpfSelectResample | kTpfSelectTempoPitch | kTpfSelectTempoPitch2))
        if (const int32_t v = GetObjectStretchAlgorithm(o)) SetStoredStretchAlgorithm(o, v);
    return result;
}

// Each setter tells the elastic audio editor what kind of setting changed (0 the
// algorithm, 1 the tempo, 2 the pitch, 3 the formant, 4 the smoothing, 5 an
// option bit), so that an editor showing the object follows it.
bool SetObjectTempoFactor(PlayListEntry* o, float tempo, uint32_t flags) {
    // The keep flags are forced so that only the tempo is written, whatever the caller passed; the
    // pitch of 0.0 is ignored. SetObjectPitchFactor does the same the other way round.
    return NotifyElasticEditor(SetObjectTempoPitch(o, tempo, 0.0f, (flags | kTpfKeepPitch) & ~kTpfKeepTempo), o, 1) != 0;
}

bool SetObjectPitchFactor(PlayListEntry* o, float pitch, uint32_t flags) {
    return NotifyElasticEditor(SetObjectTempoPitch(o, 1.0f, pitch, (flags | kTpfKeepTempo) & ~kTpfKeepPitch), o, 2) != 0;
}

bool ApplyTempoPitchOptionsToChain(CAudioEffect** slot, int32_t algorithm, float formant, float smoothing, uint32_t bit,
                                   bool on, uint32_t flags) {
    // A negative algorithm, a formant or smoothing of -100 or lower, and a bit of 0 each mean
    // "leave this alone". Everything here works on an existing container; without one nothing
    // changes.
    if (!slot || !*slot) return false;
    CAudioEffect* chain = *slot;
    const bool held = chain->Lock();
    bool changed = false;
    CAudioEffect* c = chain->FindFirst(kTempoPitchContainerId, kFindNoCreate);
    CAudioEffect* last = nullptr;
    if (c) {
        if (algorithm >= 0) {
            const float sel = c->GetParameterValue(kTempoPitchSelection);
            CAudioEffect* target = nullptr;
            int32_t value = 0;
            // Algorithm 0 keeps the current selection and resets parameter 3 of the selected
            // member to 0.
            if (algorithm == 0) {
                target = c->FindFirst(sel > 0.5f ? 149 : 148, 0);
            } else if (algorithm == 1 || algorithm == 256) {
                // Values 1 and 256 belong to the resampling member, so the selection moves there
                // if needed and the chain is asked to restart.
                if (sel < 0.5f) {
                    c->SetParameterValue(kTempoPitchSelection, 1.0f, false, true);
                    c->OnParameterChanged(kTempoPitchSelection);
                    changed = true;
                    chain->SetFlags(EFFECT_RESTART_REQUESTED);
                }
                // The member not chosen goes off, since the readers combine the factors of active
                // members.
                if (CAudioEffect* tp = c->FindFirst(148, kFindNoCreate); tp && tp->IsOn()) tp->SwitchOn(false, false, false);
                target = c->FindFirst(149, 0);
                value = algorithm == 1 ? 0 : 1;
            } else {
                // Only rows of effect 148 are taken, as 1 and 256 were handled above. A value of
                // 32 selects member 148 with algorithm 3; a value in no row leaves the target null
                // and changes nothing.
                for (const AlgorithmRow& r : kAlgorithmRows)
                    if (r.bit == algorithm && r.effect == 148) {
                        if (sel > 0.5f) {
                            c->SetParameterValue(kTempoPitchSelection, 0.0f, false, true);
                            c->OnParameterChanged(kTempoPitchSelection);
                            changed = true;
                            chain->SetFlags(EFFECT_RESTART_REQUESTED);
                        }
                        if (CAudioEffect* rs = c->FindFirst(149, kFindNoCreate); rs && rs->IsOn())
                            rs->SwitchOn(false, false, false);
                        target = c->FindFirst(148, 0);
                        value = r.algorithm;
                    }
            }
            if (target && HasParameter(target, 3) && static_cast<int32_t>(target->GetParameterValue(3)) != value) {
                target->SetParameterValue(3, static_cast<float>(value), true, true);
                changed = true;
                chain->SetFlags(EFFECT_RESTART_REQUESTED);
            }
            if (target) last = target;
        }
        const int32_t option = OptionParameter(bit);
        if (formant > -100.0f || smoothing > -100.0f || option >= 0) {
            if (CAudioEffect* tp = c->FindFirst(148, 0)) {
                // Writes only a differing value and returns true just for a real change, marking
                // the whole call as changed on the way.
                auto set = [&](int32_t id, float v) {
                    if (tp->GetParameterValue(id) == v) return false;
                    tp->SetParameterValue(id, v, true, true);
                    return changed = true;
                };
                if (formant > -100.0f) set(kTpFormant, formant);
                if (smoothing > -100.0f) set(kTpSmoothingTime, smoothing);
                // The order of the conditions matters: the parameter is set first, and the restart
                // is requested only if bit 4 really changed.
                if (option >= 0 && set(option, on ? 1.0f : 0.0f) && bit == 4) chain->SetFlags(EFFECT_RESTART_REQUESTED);
                // Replaces the algorithm's target, so when both were touched, MatchSignal below
                // looks at the tempo-pitch member.
                last = tp;
            }
        }
    }
    if ((flags & kTpfCreate) && last) MatchSignal(last);
    if (held) chain->Unlock();
    return changed;
}

bool SetObjectTempoPitchOptions(PlayListEntry* o, int32_t algorithm, float formant, float smoothing, uint32_t bits,
                                bool on, uint32_t flags) {
    if (!o) return false;
    // With every argument at its "leave alone" value there is nothing to do, and no chain is made.
    if (!(algorithm >= 0 || std::fabs(formant + 100.0f) >= 1e-6f || std::fabs(smoothing + 100.0f) >= 1e-6f || bits))
        return false;
    // Any algorithm (the resampling ones 1 and 256 select the container's resample
    // effect) or option bit makes the container when creation is asked.
    const bool create = (flags & kTpfCreate) && (algorithm > 0 || bits);
    const int32_t kind = (flags & kTpfInverseResampler) && !(flags & kTpfContainer) ? kInverseResampler
                                                                                     : kTempoPitchContainerId;
    bool made = false;
    CAudioEffect* e = ObjectEffect(o, kind, create, &made);
    // The result is false even though settings were stored, since it reports changes in the chain.
    if (!e) {
        // No chain: the object keeps the settings until it gets one.
        if (algorithm >= 0) SetStoredStretchAlgorithm(o, algorithm);
        if (formant > -100.0f) SetStoredFormant(o, formant);
        if (smoothing > -100.0f) SetStoredSmoothingTime(o, smoothing);
        if (bits) SetStoredTempoPitchOptions(o, on ? StoredTempoPitchOptions(o) | bits : StoredTempoPitchOptions(o) & ~bits);
        return false;
    }
    // The stored settings go in before the new ones, so that the requested values win.
    if (made && kind == kTempoPitchContainerId) CopyToChain(o, 0, kTpfCreate);
    bool changed = false;
    // Handles one option bit per pass, lowest first: bits 6 run as 2 and then 4. With no bits,
    // 0x8000 merely lets the loop run once, and the call below gets bit 0.
    for (uint32_t b = bits ? bits : 0x8000; b; b &= b - 1) {
        const uint32_t one = bits ? (b & ~(b - 1)) : 0;
        changed |= ApplyTempoPitchOptionsToChain(ObjectSlot(o), algorithm, formant, smoothing, one, on, flags);
        // Algorithm, formant and smoothing belong to the first pass; later passes carry an option
        // bit alone.
        algorithm = -1, formant = -100.0f, smoothing = -100.0f;
        if (!bits) break;
    }
    if (changed) {
        if (formant > -100.0f) SetStoredFormant(o, GetObjectFormantFactor(o));
        if (smoothing > -100.0f) SetStoredSmoothingTime(o, GetObjectSmoothingTime(o));
        // The stored options follow the chain only after something in it changed.
        uint32_t stored = StoredTempoPitchOptions(o);
        stored = on ? stored | (bits & 0x1f) : stored & ~(bits & 0x1f);
        SetStoredTempoPitchOptions(o, stored);
        if (const int32_t v = GetObjectStretchAlgorithm(o)) SetStoredStretchAlgorithm(o, v);
    }
    return changed;
}

bool SetObjectStretchAlgorithm(PlayListEntry* o, int32_t bitValue, uint32_t flags) {
    const bool r = SetObjectTempoPitchOptions(o, bitValue, -100.0f, -100.0f, 0, false, flags);
    // Stored regardless of whether the chain changed, so the object remembers the choice. Here 0
    // is not stored.
    if (o && bitValue > 0) SetStoredStretchAlgorithm(o, bitValue);
    return NotifyElasticEditor(r, o, 0) != 0;
}

bool SetObjectFormantFactor(PlayListEntry* o, float formant, uint32_t flags) {
    // Stored before the chain is touched, so the value survives even where no effect takes it; the
    // smoothing setter does the same.
    SetStoredFormant(o, formant);
    return NotifyElasticEditor(SetObjectTempoPitchOptions(o, -1, formant, -100.0f, 0, false, flags), o, 3) != 0;
}

bool SetObjectSmoothingTime(PlayListEntry* o, float time, uint32_t flags) {
    SetStoredSmoothingTime(o, time);
    return NotifyElasticEditor(SetObjectTempoPitchOptions(o, -1, -100.0f, time, 0, false, flags), o, 4) != 0;
}

bool SetObjectTempoPitchFlag(PlayListEntry* o, uint32_t bit, bool on, uint32_t flags) {
    // Nothing is stored here directly; SetObjectTempoPitchOptions keeps the stored bits.
    return NotifyElasticEditor(SetObjectTempoPitchOptions(o, -1, -100.0f, -100.0f, bit, on, flags), o, 5) != 0;
}

bool CopyToChain(PlayListEntry* o, int32_t direction, uint32_t flags) {
    if (!o) return false;
    // Held until the function returns, including all the setters called below. If it cannot be
    // had, nothing is copied.
    PlayLock lock(1);
    if (lock.Failed()) return false;
    // Direction 1 saves the values in effect into the object's record, 0 writes the record into
    // the chain, and anything else is refused.
    if (direction == 1) {
        if (const int32_t v = GetObjectStretchAlgorithm(o)) SetStoredStretchAlgorithm(o, v);
        SetStoredFormant(o, GetObjectFormantFactor(o));
        SetStoredSmoothingTime(o, GetObjectSmoothingTime(o));
        // The bits are gathered first and stored together, because the test may read the stored
        // bits itself. Options 1 and 4 give 5.
        uint32_t bits = 0;
        for (uint32_t b : {1u, 2u, 4u, 8u, 16u})
            if (TestObjectTempoPitchFlag(o, b)) bits |= b;
        SetStoredTempoPitchOptions(o, bits);
        // Takes the tempo from the container alone and writes just the factor; the object is not
        // resized.
        SetStoredTempo(o, GetObjectTempoFactor(o, (flags & ~(kTpfAllTempoPitch | kTpfIncludeInactive)) | kTpfContainer));
        return true;
    }
    if (direction != 0) return false;
    // The copy addresses the container even while it is inactive and leaves the positions alone.
    // kTpfForce keeps the tempo setter from returning early when the values already match.
    uint32_t f = (flags & ~kTpfAllTempoPitch) | kTpfContainer | kTpfIncludeInactive | kTpfNoResize;
    if (flags & kTpfCreate) f |= kTpfForce;
    // Everything is read before the first setter runs, because the setters write to the same
    // stored words.
    const uint32_t options = StoredTempoPitchOptions(o);
    const float formant = WordFloat(o, kOeFormant), smoothing = WordFloat(o, kOeSmoothing);
    const float tempo = StoredTempo(o);
    const int32_t algorithm = StoredStretchAlgorithm(o);
    // Through the setters, each of which tells the elastic-audio editor what it
    // changed (algorithm, formant, smoothing, each option, tempo).
    SetObjectStretchAlgorithm(o, algorithm, f);
    SetObjectFormantFactor(o, formant, f);
    SetObjectSmoothingTime(o, smoothing, f);
    // Cleared options are written too, so that a parameter switched on in the chain goes off.
    for (uint32_t b : {1u, 2u, 4u, 8u, 16u}) SetObjectTempoPitchFlag(o, b, (options & b) != 0, f);
    SetObjectTempoFactor(o, tempo, f);
    return true;
}

bool ApplySourceStretchDefaults(CAudioEffect** slot, PlayListEntry* o) {
    if (!slot || !*slot) return false;
    CAudioEffect* tp = (*slot)->FindFirst(148, 0);
    // A nonzero algorithm counts as already chosen and is not overwritten.
    if (!tp || static_cast<int32_t>(tp->GetParameterValue(kTpAlgorithm)) != 0) return false;
    // Without an object there is no source to examine, so algorithm 1 is set with the automatic
    // option off.
    if (!o) {
        tp->SetParameterValue(kTpAlgorithm, 1.0f, false, true);
        tp->SetParameterValue(kTpAutoOrPatched, 0.0f, false, true);
        return true;
    }
    ProjektInfo* src = o->ple_Source;
    if (!src) return true;
    int32_t beats = 0;
    // Three markers named "Beat", in any letter case, are enough, so counting stops there.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&src->pi_MarkerLists[0]); m && beats < 3; m = NextOf(m))
        if (m->mle_Name && strcasecmp(m->mle_Name, "Beat") == 0) ++beats;
    const bool B = beats >= 3;
    SampleInfo* first = HeadOf<SampleInfo>(&src->pi_TrackList);
    // Judged by the first sample in the track list; an empty list counts as not multichannel.
    const bool M = first && first->si_Channels >= 3;
    const int32_t S = 0;  // the source's stretch setting: no wave project carries one yet
    float algorithm;
    // With S fixed at 0, the result is 1 for a source with neither beats nor three or more
    // channels, and 3 for the others. A stereo source with four beat markers gets algorithm 3 and
    // the automatic option on; a six-channel source without markers gets 3 with the option off.
    if (!B && !M && (S == 1 || S == 5 || S == 6)) algorithm = 1.0f;
    else if (S == 1) algorithm = 2.0f;
    else if (S == 2) algorithm = 1.0f;
    else if (!B && !M) algorithm = 1.0f;
    else {
        algorithm = 3.0f;
        // The long transition is set only together with algorithm 3.
        if (o->ple_Flags & 0x2000000) tp->SetParameterValue(kTpLongTransition, 1.0f, false, true);
    }
    tp->SetParameterValue(kTpAlgorithm, algorithm, false, true);
    tp->SetParameterValue(kTpAutoOrPatched, B ? 1.0f : 0.0f, false, true);
    return true;
}

void RequestObjectChainRestart(PlayListEntry* o) {
    // The request is made only while the chain carries EFFECT_LOCAL_PLAYING; otherwise the call
    // does nothing.
    if (CAudioEffect** slot = ObjectSlot(o))
        if ((*slot)->HasFlags(EFFECT_LOCAL_PLAYING)) (*slot)->SetFlags(EFFECT_RESTART_REQUESTED);
}
