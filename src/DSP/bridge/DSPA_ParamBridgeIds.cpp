// The parameter bridge by id: convolution and valve amplifier parameters, the
// spectral editors' by-id pairs and their mode router, the stereo enhancer's name
// map, and access to parameter buffers.
#include <cmath>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"

namespace {

DSPA_Engine* EngineOf(DSPA_ParamLink* link) { return link ? link->engine : nullptr; }
// A missing link, a missing engine and a slot without an effect all come out as null, so callers
// need only one test.
CAudioEffect* EffectAt(DSPA_ParamLink* link, int slot) {
    DSPA_Engine* e = EngineOf(link);
    return e ? e->Effect(slot) : nullptr;
}
void* Record(DSPA_ParamLink* link, int slot) {
    DSPA_Engine* e = EngineOf(link);
    return e ? e->Slot(slot) : nullptr;
}

// Value of a known id with its range written to the out pointers; 0 when unknown.
float ReadKnown(CAudioEffect* fx, int32_t id, float* mn, float* mx, float* df) {
    float a = 0, b = 0, c = 0;
    // The range query doubles as the test for a known id. The out pointers are written after it
    // succeeds, so an unknown id leaves the caller's variables untouched.
    if (!fx || !fx->GetParameterRange(id, &a, &b, &c)) return 0.0f;
    if (mn) *mn = a;
    if (mx) *mx = b;
    if (df) *df = c;
    return fx->GetParameterValue(id);
}

// Sets a known id to the value or its default; false when the effect lacks it.
bool WriteKnown(CAudioEffect* fx, int32_t id, float value, bool useDefault, bool notify) {
    float df = 0;
    // The default is fetched even when it is not used, because this query also decides whether the
    // effect has the id. A false result lets a caller turn to an engine record.
    if (!fx || !fx->GetParameterRange(id, nullptr, nullptr, &df)) return false;
    fx->SetParameterValue(id, useDefault ? df : value, notify, true);
    return true;
}

// The first of the convolution, valve amplifier and vocoder effects.
CAudioEffect* BufferEffect(DSPA_ParamLink* link) {
    // The order sets priority: the valve amplifier and vocoder are reached only when the slots
    // before them are empty.
    if (CAudioEffect* fx = EffectAt(link, kSlotConvolutionEffect)) return fx;
    if (CAudioEffect* fx = EffectAt(link, kSlotValveEffect)) return fx;
    return EffectAt(link, kSlotVocoderEffect);
}

// Off-or-on bypass setter of the vocoder and FFT-filter pairs.
void SetSpectralBypass(CAudioEffect* fx, float value) {
    // A value of 1 bypasses. A value of 0 clears the bypass and also switches on an effect that
    // was off. Exactly 0.5 clears the bypass but does not switch the effect on.
    fx->SetBypass(value > 0.5f, false, false);
    if (value < 0.5f && !fx->IsOn()) fx->SwitchOn(true, false, false);
}

}  // namespace

// --- convolution and valve amplifier ---

float GetEffectParameter(DSPA_ParamLink* link, int32_t id, float* mn, float* mx, float* df) {
    if (!EngineOf(link)) return 0.0f;
    // Once a convolution effect exists it answers for each id, so an id it lacks reads as 0 and is
    // not tried on the valve amplifier.
    if (CAudioEffect* fx = EffectAt(link, kSlotConvolutionEffect)) {
        // Bypass is tested ahead of the range query, so the range pointers stay unwritten for this
        // id.
        if (id == 1000) return fx->IsBypassed() ? 1.0f : 0.0f;
        return ReadKnown(fx, id, mn, mx, df);
    }
    if (CAudioEffect* fx = EffectAt(link, kSlotValveEffect)) {
        if (id == 1100) return fx->IsBypassed() ? 1.0f : 0.0f;
        return ReadKnown(fx, id, mn, mx, df);
    }
    return 0.0f;
}

void SetEffectParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault, bool notify) {
    if (!EngineOf(link)) return;
    if (CAudioEffect* fx = EffectAt(link, kSlotConvolutionEffect)) {
        if (id == 1000) {
            // Only exactly 1.0 bypasses. A value such as 0.9 clears the bypass.
            fx->SetBypass(value == 1.0f, false, false);
            return;
        }
        WriteKnown(fx, id, value, useDefault, notify);
        return;
    }
    if (CAudioEffect* fx = EffectAt(link, kSlotValveEffect)) WriteKnown(fx, id, value, useDefault, notify);
}

float GetAmpParameter(DSPA_ParamLink* link, int32_t id, float* mn, float* mx, float* df) {
    CAudioEffect* fx = EffectAt(link, kSlotValveEffect);
    if (!fx) return 0.0f;
    if (id == 1100) return fx->IsBypassed() ? 1.0f : 0.0f;
    return ReadKnown(fx, id, mn, mx, df);
}

void SetAmpParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    CAudioEffect* fx = EffectAt(link, kSlotValveEffect);
    if (!fx) return;
    // The bypass id returns before WriteKnown, so useDefault has no influence on it.
    if (id == 1100) {
        fx->SetBypass(value == 1.0f, false, false);
        return;
    }
    WriteKnown(fx, id, value, useDefault, false);
}

// --- parameter buffers ---

int32_t GetEffectBufferData(DSPA_ParamLink* link, int32_t id, void* destination, int32_t length) {
    CAudioEffect* fx = BufferEffect(link);
    if (!fx) return 0;
    CAudioParameterBuffer* b = fx->GetParameterBuffer(id);
    if (!b) return 0;
    const int32_t kind = b->GetElementType();
    if (kind != kElementByte) {
        // Once the buffer has been obtained, each way out passes through Unlock, including this
        // refusal of a non-byte buffer. An added early return must do the same.
        b->Unlock();
        return kind;
    }
    b->Read(destination, length, 0, 1);
    return b->Unlock();
}

int32_t SetEffectBufferText(DSPA_ParamLink* link, int32_t id, const char* text) {
    CAudioEffect* fx = BufferEffect(link);
    if (!fx || !text) return 0;
    CAudioParameterBuffer* b = fx->GetParameterBuffer(id);
    if (!b) return 0;
    const int32_t kind = b->GetElementType();
    if (kind != kElementByte) {
        b->Unlock();
        return kind;
    }
    // The length includes the terminator, so "abc" writes 4 bytes and a reader can find the end of
    // the text.
    b->Write(text, static_cast<int32_t>(std::strlen(text)) + 1, 0, 1, true);
    return b->Unlock();
}

uint8_t* GetEffectBufferPointer(DSPA_ParamLink* link, int32_t id, int32_t minimumSize) {
    CAudioEffect* fx = BufferEffect(link);
    return fx ? fx->GetBufferData(id, minimumSize) : nullptr;
}

// --- spectral editors by id ---

float GetDehisserParameterById(DSPA_ParamLink* link, int32_t id) {
    CAudioEffect* fx = EffectAt(link, kSlotDehisserEffect);
    if (!fx || id == -1) return 0.0f;
    // Reads the active state and not the bypass flag, so the result is 1 whenever the effect
    // reports itself inactive.
    if (id == 6) return fx->IsActive() ? 0.0f : 1.0f;
    return ReadKnown(fx, id, nullptr, nullptr, nullptr);
}

void SetDehisserParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    CAudioEffect* fx = EffectAt(link, kSlotDehisserEffect);
    if (!fx || id == -1) return;
    if (id == 6) {
        fx->SetBypass(value == 1.0f, false, false);
        return;
    }
    WriteKnown(fx, id, value, useDefault, false);
}

namespace {
// Shared body of the two vocoder getters, which differ in the id that means bypass. The id is a
// parameter so that the lookup and the -1 test exist once.
float GetVocoderWithBypassId(DSPA_ParamLink* link, int32_t id, int32_t bypassId, float* mn, float* mx, float* df) {
    CAudioEffect* fx = EffectAt(link, kSlotVocoderEffect);
    if (!fx || id == -1) return 0.0f;
    if (id == bypassId) return fx->IsBypassed() ? 1.0f : 0.0f;
    return ReadKnown(fx, id, mn, mx, df);
}
void SetVocoderWithBypassId(DSPA_ParamLink* link, int32_t id, int32_t bypassId, float value, bool useDefault) {
    CAudioEffect* fx = EffectAt(link, kSlotVocoderEffect);
    if (!fx || id == -1) return;
    if (id == bypassId) {
        // Uses the 0.5 threshold and may switch the effect on, unlike the dehisser, which compares
        // with exactly 1.0.
        SetSpectralBypass(fx, value);
        return;
    }
    WriteKnown(fx, id, value, useDefault, false);
}
}  // namespace

float GetVocoderParameterById(DSPA_ParamLink* link, int32_t id) {
    return GetVocoderWithBypassId(link, id, 14, nullptr, nullptr, nullptr);
}
void SetVocoderParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    SetVocoderWithBypassId(link, id, 14, value, useDefault);
}
float GetVocoderEffectParameter(DSPA_ParamLink* link, int32_t id, float* mn, float* mx, float* df) {
    // Under this pair id 14 has no special meaning and is looked up in the effect like other ids.
    return GetVocoderWithBypassId(link, id, 1200, mn, mx, df);
}
void SetVocoderEffectParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    SetVocoderWithBypassId(link, id, 1200, value, useDefault);
}

namespace {
// The FFT-filter fallback field of an id (7, 9, 14, 16-23), or none.
void* FilterField(FftFilterViewRecord* s, int32_t id, bool* isFloat) {
    // Without a record isFloat is left unset, so callers initialise it and test the pointer first.
    if (!s) return nullptr;
    *isFloat = id == 7 || id == 9;
    // The returned pointer has lost its type, so isFloat must agree with the field: ids 7 and 9
    // are floats and the others here are 32-bit integers. A new case has to keep the two in step.
    switch (id) {
        case 7: return &s->vol2;
        case 9: return &s->vol2old;
        case 14: return &s->bypass;
        case 16: return &s->scrollx;
        case 17: return &s->scrolly;
        case 18: return &s->scrollyfilter;
        case 19: return &s->zoomx;
        case 20: return &s->histo;
        case 21: return &s->hznote;
        case 22: return &s->scalex;
        case 23: return &s->scaley;
        default: return nullptr;
    }
}
}  // namespace

float GetFilterEditorParameter(DSPA_ParamLink* link, int32_t id) {
    if (id == -1) return 0.0f;
    CAudioEffect* fx = EffectAt(link, kSlotFftFilterEffect);
    // The sources are tried in order: the effect's active state for id 14, then a parameter the
    // effect knows, then the settings record. Without an effect, the record answers for id 14 as
    // well.
    if (fx && id == 14) return fx->IsActive() ? 0.0f : 1.0f;
    if (fx && fx->GetParameterRange(id, nullptr, nullptr, nullptr)) return fx->GetParameterValue(id);
    bool isFloat = false;
    void* f = FilterField(static_cast<FftFilterViewRecord*>(Record(link, kSlotFftFilterSettings)), id, &isFloat);
    if (!f) return 0.0f;
    return isFloat ? *static_cast<float*>(f) : static_cast<float>(*static_cast<int32_t*>(f));
}

void SetFilterEditorParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    CAudioEffect* fx = EffectAt(link, kSlotFftFilterEffect);
    // Writing requires the effect, although reading can be served by the record alone.
    if (!fx || id == -1) return;
    if (id == 14)
        SetSpectralBypass(fx, value);
    else
        WriteKnown(fx, id, value, useDefault, false);
    // The record is updated in addition to the effect and not just as a fallback, for the ids that
    // FilterField maps.
    bool isFloat = false;
    if (void* f = FilterField(static_cast<FftFilterViewRecord*>(Record(link, kSlotFftFilterSettings)), id, &isFloat)) {
        // Integer fields drop the fraction towards zero, so 2.7 is stored as 2 and -2.7 as -2.
        if (isFloat)
            *static_cast<float*>(f) = value;
        else
            *static_cast<int32_t*>(f) = static_cast<int32_t>(value);
    }
}

float* GetFilterEditorBuffer(DSPA_ParamLink* link, int32_t id, int32_t minimumSize) {
    if (!EngineOf(link)) return nullptr;
    // With an effect present its answer is final, even if null. The records below serve ids 10 and
    // 13 only when there is no effect.
    if (CAudioEffect* fx = EffectAt(link, kSlotFftFilterEffect))
        return reinterpret_cast<float*>(fx->GetBufferData(id, minimumSize));
    if (id == 10) {
        auto* w = static_cast<SpectralWorkState*>(Record(link, kSlotSpectralWork));
        return w ? w->buffers[kSwFilterCurve].data : nullptr;
    }
    if (id == 13) {
        auto* s = static_cast<DenoiserSettings*>(Record(link, kSlotDenoiserSettings));
        return s ? s->Analysebuffer : nullptr;
    }
    return nullptr;
}

namespace {
// 1 FFT filter, 2 dehisser, 3 vocoder, 0 any other combination of the mode flags.
int EditorMode(DSPA_ParamLink* link) {
    DSPA_Engine* e = EngineOf(link);
    if (!e) return 0;
    // The flags are read separately so that a combination of two or three can be told apart from a
    // single mode and yields 0.
    const bool d = e->StateWord(kStEditorIsDehisser) != 0;
    const bool f = e->StateWord(kStEditorIsFftFilter) != 0;
    const bool v = e->StateWord(kStEditorIsVocoder) != 0;
    if (f && !d && !v) return 1;
    if (d && !f && !v) return 2;
    if (v && !d && !f) return 3;
    return 0;
}
}  // namespace

float GetEditorModeParameter(DSPA_ParamLink* link, int32_t id) {
    // The id keeps its number but takes its meaning from the target: 14 is bypass for the FFT
    // filter and the vocoder, while the dehisser uses 6.
    switch (EditorMode(link)) {
        case 1: return GetFilterEditorParameter(link, id);
        case 2: return GetDehisserParameterById(link, id);
        case 3: return GetVocoderParameterById(link, id);
        default: return 0.0f;
    }
}

void SetEditorModeParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    switch (EditorMode(link)) {
        case 1: SetFilterEditorParameter(link, id, value, useDefault); break;
        case 2: SetDehisserParameterById(link, id, value, useDefault); break;
        case 3: SetVocoderParameterById(link, id, value, useDefault); break;
        default: break;
    }
}

// --- stereo enhancer ---

int32_t GetStereoEnhancerParameterId(const char* name) {
    static const struct {
        const char* name;
        int32_t id;
    } kMap[] = {{"filtertype", 0}, {"freq1", 1},        {"freq2", 2},   {"quality", 3},      {"scalex", 4},
                {"scaley", 5},     {"flankensteil", 6}, {"twochannel", 7}, {"volume", 8},   {"dirpan", 9},
                {"mute", 10},      {"mutechannel", 11}, {"stereo1", 12}, {"stereo2", 13},   {"stereo3", 14},
                {"pan1", 15},      {"pan2", 16},        {"pan3", 17},    {"bypass", 18},    {"oldvip", 19}};
    // Tested first because strcmp must not receive a null pointer. The comparison below is exact
    // and case-sensitive.
    if (!name) return -1;
    for (const auto& m : kMap)
        if (std::strcmp(m.name, name) == 0) return m.id;
    return -1;
}

float GetStereoEnhancerParameterById(DSPA_ParamLink* link, int32_t id, float* mn, float* mx, float* df) {
    CAudioEffect* fx = EffectAt(link, kSlotEnhancerEffect);
    if (!fx) return 0.0f;
    // The effect's own parameters come first, so id 18 reads the bypass state only when the effect
    // has no parameter with that number.
    if (fx->GetParameterRange(id, nullptr, nullptr, nullptr)) return ReadKnown(fx, id, mn, mx, df);
    if (id == 18) return fx->IsBypassed() ? 1.0f : 0.0f;
    return 0.0f;
}

float GetStereoEnhancerParameter(DSPA_ParamLink* link, const char* name) {
    // An unknown name becomes -1, which reads as 0 unless the effect itself knows that id.
    return GetStereoEnhancerParameterById(link, GetStereoEnhancerParameterId(name));
}

void SetStereoEnhancerParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    CAudioEffect* fx = EffectAt(link, kSlotEnhancerEffect);
    if (fx && id == 18) {
        // Allows for rounding: a value within a millionth of 1 bypasses, while 0.99 clears the
        // bypass.
        fx->SetBypass(std::fabs(value - 1.0f) <= 1e-6f, false, false);
        return;
    }
    // The filter type, both frequencies, the quality, both scales and the two-channel switch
    // notify. The other ids are set silently.
    const bool notify = (id >= 0 && id <= 5) || id == 7;
    // The record is written only when the effect is missing or lacks the id, unlike the filter
    // editor, which updates both.
    if (WriteKnown(fx, id, value, useDefault, notify)) return;
    auto* s = static_cast<EnhancerSettings*>(Record(link, kSlotEnhancerSettings));
    // Also rejects the -1 of an unknown name, which would otherwise index before the array.
    if (!s || id < 0 || id > 19) return;
    // Ids 1, 2 and 3 are kept as quality, freq1, freq2 in the second to fourth places.
    int place = id;
    // The tests look at id and not at place, so a remapped value is not remapped again: id 3 goes
    // to place 1 and stays there.
    if (id == 3) place = 1;
    if (id == 1) place = 2;
    if (id == 2) place = 3;
    s->values[place] = value;
}

void SetStereoEnhancerParameter(DSPA_ParamLink* link, const char* name, float value, bool useDefault) {
    SetStereoEnhancerParameterById(link, GetStereoEnhancerParameterId(name), value, useDefault);
}

float* GetStereoEnhancerBuffer(DSPA_ParamLink* link, int32_t which, int32_t minimumSize) {
    // Checked before the effect is consulted, and it also keeps the index into taps below within 0
    // and 1.
    if (which < 0 || which > 2) return nullptr;
    if (CAudioEffect* fx = EffectAt(link, kSlotEnhancerEffect))
        return reinterpret_cast<float*>(fx->GetBufferData(which, minimumSize));
    auto* w = static_cast<EnhancerWork*>(Record(link, kSlotEnhancerBlock));
    if (!w) return nullptr;
    // Buffers 0 and 1 are the two taps and 2 is the separate third buffer.
    return which < 2 ? w->taps[which] : w->third;
}

float GetEnhancerParameter(DSPA_ParamLink* link, const char* name) {
    // This name is not in the map, so it must be caught here. It reads the bypass state directly,
    // without the range query that comes first for id 18.
    if (name && std::strcmp(name, "bypflag") == 0) {
        CAudioEffect* fx = EffectAt(link, kSlotEnhancerEffect);
        return fx && fx->IsBypassed() ? 1.0f : 0.0f;
    }
    // A null name also ends up here and is turned into -1 by the name map.
    return GetStereoEnhancerParameter(link, name);
}
