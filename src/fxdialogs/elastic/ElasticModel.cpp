// The elastic audio editor's object model: encodings, position mapping, the
// algorithm table and the object's advanced pitch shifter.
#include "fxdialogs/elastic/ElasticModel.h"

#include <cmath>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "engine/Lists.h"

// Out-of-range values are clamped first, so the result stays within -16383 .. 16384. One stored
// step is about 1/256 semitone: 12 gives 0.09375 * 32767 + 0.5, floored to 3072, and
// DecodeSemitones turns 3072 back into 12.
float EncodeSemitones(float s) {
    const double c = std::clamp(static_cast<double>(s), -64.0, 64.0);
    return static_cast<float>(std::floor(((c + 64.0) / 128.0 - 0.5) * 32767.0 + 0.5));
}

float DecodeSemitones(float v) { return static_cast<float>(-64.0 + (v / 32768.0 + 0.5) * 128.0); }

// Needs f above 0, since the logarithm of 0 is minus infinity. 880 against 440 gives 12.
double SemitonesOfFrequency(double f, double reference) { return 12.0 * std::log10(f / reference) / std::log10(2.0); }

ObjectTimeMap TimeMapOf(PlayListEntry* o) {
    ObjectTimeMap m;
    if (!o) return m;
    m.sourceStart = o->ple_SourceStart;
    m.sourceEnd = o->ple_SourceEnd;
    m.arrangeStart = o->ple_StartZeit;
    m.arrangeEnd = o->ple_EndZeit;
    m.loopStart = ple_LoopStart(o);
    m.loopEnd = ple_LoopEnd(o);
    m.loopLength = m.loopEnd - m.loopStart;
    // Source positions of an object count along the object, so a plain object
    // maps one to one; a looped object plays its source span repeatedly.
    const int64_t arrange = static_cast<int64_t>(m.arrangeEnd) - m.arrangeStart;
    const int64_t source = static_cast<int64_t>(m.sourceEnd) - m.sourceStart;
    // Looped objects and empty spans get 1, which also keeps the mappings below from dividing by
    // 0. A source span of 44100 played over 88200 arrangement samples gives 0.5.
    m.stretch = (!ple_Looped(o) && arrange > 0 && source > 0) ? static_cast<float>(static_cast<double>(source) / arrange)
                                                              : 1.0f;
    return m;
}

// Rounds to the nearest sample and does not clamp: at stretch 0.5, a point 100 samples into the
// source lies 200 samples into the object.
int32_t SourceToArrangement(int32_t p, const ObjectTimeMap* m) {
    if (!m) return -1;
    return static_cast<int32_t>(std::floor((static_cast<double>(p) - m->sourceStart) / m->stretch + 0.5)) +
           m->arrangeStart;
}

int32_t ArrangementToSource(int32_t x, const ObjectTimeMap* m) {
    if (!m) return -1;
    // An x before the object is held at the source start by the max below, but there is no upper
    // limit at the source end.
    const double off = std::floor((static_cast<double>(x) - m->arrangeStart) * m->stretch + 0.5);
    return static_cast<int32_t>(std::max(0.0, off)) + m->sourceStart;
}

namespace {
int64_t LoopedSource(int32_t x, const ObjectTimeMap* m) {
    return static_cast<int64_t>(std::floor((static_cast<double>(x) - m->arrangeStart) * m->stretch + 0.5)) +
           m->sourceStart;
}
// Remainder that stays in 0 .. n-1 for negative a too: -1 with n = 100 gives 99. An empty loop
// gives 0 instead of dividing by zero.
int64_t LoopMod(int64_t a, int64_t n) { return n > 0 ? ((a % n) + n) % n : 0; }
}  // namespace

int32_t ArrangementToSourceLooped(int32_t x, const ObjectTimeMap* m, int32_t snap) {
    if (!m) return -1;
    int64_t s = LoopedSource(x, m);
    // Wrapping starts at the loop end, so source ahead of the loop is passed through once. With a
    // loop of 1000 .. 1500, 2100 becomes 1000 + 1100 % 500 = 1100.
    if (s >= m->loopEnd && m->loopLength > 0) s = m->loopStart + LoopMod(s - m->loopStart, m->loopLength);
    // A position less than half a snap past the loop start is reported as the loop end: in that
    // loop with snap 100, 1049 becomes 1500.
    if (snap != 0 && s < m->loopStart + snap * 0.5) s = static_cast<int64_t>(m->loopStart) + m->loopLength;
    return static_cast<int32_t>(s);
}

// Arrangement samples left until the running pass ends. For a loop of 1000 .. 1500 and source
// position 2100, 500 - 100 = 400 source samples remain, which the last line divides by the
// stretch.
int32_t LoopRemainder(int32_t x, const ObjectTimeMap* m) {
    if (!m) return -1;
    const int64_t s = LoopedSource(x, m);
    int64_t r;
    if (s >= m->loopEnd) r = m->loopLength - LoopMod(s - m->loopStart, m->loopLength);
    else r = std::min(m->sourceEnd, m->loopEnd) - s;
    return static_cast<int32_t>(std::floor(r / static_cast<double>(m->stretch) + 0.5));
}

namespace {
struct AlgorithmRowE {
    int32_t index, command, bits;
    uint32_t option;
    const char* name;
};
constexpr AlgorithmRowE kElasticAlgorithms[] = {
    {kElasticResample, 39859, 128, 16, "Resample"},
    {kElasticMonophonicVoice, 39860, 16, 2, "Monophonic Voice"},
    {kElasticStandard, 39861, 8, 0, "Standard"},
    {kElasticSmooth, 39862, 512, 0, "Smooth"},
    {kElasticBeatMarkerSlicing, 39865, 4, 0, "Beat Marker Slicing"},
    {kElasticMultibandBeatMarkerStretching, 39866, 16, 8, "Multiband Beat Marker Stretching"},
    {kElasticBeatMarkerStretching, 39863, 32, 0, "Beat Marker Stretching"},
};
// Matches on the index field, so the rows may stand in another order than their indexes.
const AlgorithmRowE* AlgorithmRow(int32_t index) {
    for (const AlgorithmRowE& r : kElasticAlgorithms)
        if (r.index == index) return &r;
    return nullptr;
}
}  // namespace

int32_t AlgorithmMenuCommand(int32_t index) {
    const AlgorithmRowE* r = AlgorithmRow(index);
    return r ? r->command : 0;
}

const char* AlgorithmName(int32_t index) {
    const AlgorithmRowE* r = AlgorithmRow(index);
    return r ? r->name : "";
}

bool AlgorithmSetting(int32_t index, int32_t* stretchBits, uint32_t* option) {
    const AlgorithmRowE* r = AlgorithmRow(index);
    // An unknown index still fills the outputs, with 16 and 0, so callers must look at the return
    // value.
    if (stretchBits) *stretchBits = r ? r->bits : 16;
    if (option) *option = r ? r->option : 0;
    return r != nullptr;
}

// Goes by the stretch bits alone. Two table rows share 16 and differ in their option, so 16 comes
// back as index 1 here and index 6 is not returned.
int32_t ObjectAlgorithmFromStretch(PlayListEntry* o) {
    switch (GetObjectStretchAlgorithm(o)) {
        case 0: case 128: return 0;
        case 2: case 8: return 2;
        case 4: return 4;
        case 16: return 1;
        case 32: return 7;
        case 512: return 3;
        default: return -1;
    }
}

bool ObjectHasTempoPitch(PlayListEntry* o) {
    if (!o) return false;
    const int32_t bits = GetObjectStretchAlgorithm(o);
    if (bits == 16 || bits == 128 || bits == 512) return true;
    // Neutral is 0 for the pitch factor but 1 for the tempo factor; the tolerance absorbs float
    // noise.
    if (std::fabs(GetObjectPitchFactor(o, 0)) >= 0.000001f) return true;
    if (std::fabs(GetObjectTempoFactor(o, 0) - 1.0f) >= 0.000001f) return true;
    return TestObjectTempoPitchFlag(o, 4);
}

bool IsEditableAudioObject(PlayListEntry* o) {
    if (!o || o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) return false;
    if (!o->ple_Sample || !(o->ple_Sample->si_Flags & (SF_RAM | SF_FILE | SF_RIFF))) return false;
    return IsAudioObject(o);
}

CAudioEffect* GetObjectPitchEffect(PlayListEntry* o, bool create) {
    if (!o || !IsAudioObject(o)) return nullptr;
    EffectSlotArray* s = GetObjectEffectSlots(o, false);
    if ((!s || s->es_Count <= 0 || !s->es_Slots || !s->es_Slots[0]) && create) {
        const int32_t id = kAdvPitchShifterId;
        SetObjectEffectChain(o, &id, 1);
        s = GetObjectEffectSlots(o, false);
    }
    // Checked again because the slot may still be empty, either without `create` or after an
    // attempt to make the chain.
    if (!s || s->es_Count <= 0 || !s->es_Slots || !s->es_Slots[0]) return nullptr;
    CAudioEffect* chain = s->es_Slots[0];
    CAudioEffect* e = chain->FindFirst(kAdvPitchShifterId, kFindNoCreate);
    // The cast below is valid just for a chain, so with another kind of effect in slot 0 the
    // result can be null even when `create` is set.
    if (!e && create && chain->GetKind() == kKindChain) {
        static_cast<CAudioEffChain*>(chain)->InsertNew(kAdvPitchShifterId, nullptr, true);
        e = chain->FindFirst(kAdvPitchShifterId, kFindNoCreate);
    }
    return e;
}

PlayListEntry* FindProjectObjectById(int32_t id, ProjektInfo* pi) {
    if (!pi) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Id == id) return o;
    return nullptr;
}
