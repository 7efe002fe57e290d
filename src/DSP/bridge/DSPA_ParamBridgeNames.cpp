// The named-parameter bridge: name-to-id tables of the denoiser, dehisser,
// vocoder, multiband, dynamics and advanced dynamics families with the engine's
// fallback records.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"

namespace {

// Selects how an entry is served: the three number kinds give the width of the record field, kNone
// marks a name without a record field, and kBypass routes the name to the effect's bypass state
// instead of a parameter id.
enum Kind : uint8_t { kFloat, kInt32, kInt16, kNone, kBypass };

struct Entry {
    const char* name;
    // Bypass entries carry -1, which Knows rejects, so such an id can never reach the effect.
    int32_t id;
    Kind kind;      // kind of the fallback field
    size_t offset;  // offset of the fallback field in its record
    // Combined with the caller's own flag by AND, so a change is announced only when both are
    // true.
    bool notify;
};

// The Kind beside each offset must match the declared width of the field, because ReadField and
// WriteField copy 4 or 2 bytes on the strength of it alone.
#define F(rec, field) offsetof(rec, field)

// Matching is case-sensitive, so both spellings of a name need a row of their own; "mix" and "Mix"
// share id 1 and one field. Ids belong to one family: inversflag is 12 here but 11 in the next two
// tables.
const Entry kDenoiser[] = {
    {"ampfaktor", 0, kFloat, F(DenoiserSettings, ampfaktor), false},
    {"mix", 1, kFloat, F(DenoiserSettings, mix), false},
    {"Mix", 1, kFloat, F(DenoiserSettings, mix), false},
    {"bypflag", -1, kBypass, 0, false},
    {"BypDenoiseFlag", -1, kBypass, 0, false},
    {"SubBassFilterFlag", 2, kInt32, F(DenoiserSettings, SubBassFilterFlag), false},
    {"Length", 3, kInt32, F(DenoiserSettings, Length), false},
    {"AutoLengthFlag", 4, kInt32, F(DenoiserSettings, AutoLengthFlag), false},
    {"SpektrMinBackup", 24, kFloat, F(DenoiserSettings, SpektrMinBackup), false},
    {"SpektrMaxBackup", 25, kFloat, F(DenoiserSettings, SpektrMaxBackup), false},
    {"SpektrMin", 50, kFloat, F(DenoiserSettings, SpektrMin), false},
    {"SpektrMax", 51, kFloat, F(DenoiserSettings, SpektrMax), false},
    {"inversflag", 12, kInt32, F(DenoiserSettings, inversflag), false},
    {"CamcorderNoiseFlag", 26, kInt32, F(DenoiserSettings, CamcorderNoiseFlag), false},
    {"LanguageOptimizedFlag", 27, kInt32, F(DenoiserSettings, LanguageOptimizedFlag), false},
    {"HumNoiseRatio", 28, kFloat, F(DenoiserSettings, HumNoiseRatio), false},
};

// The kInt16 kind of inversflag matters for the live effect too, since GetByEntry narrows the
// value it returns for such entries.
const Entry kDehisser[] = {
    {"ampfaktor", 0, kFloat, F(DehisserSettings, ampfaktor), false},
    {"mix", 1, kFloat, F(DehisserSettings, mix), false},
    {"Mix", 1, kFloat, F(DehisserSettings, mix), false},
    {"inversflag", 11, kInt16, F(DehisserSettings, inversflag), false},
    {"bypflag", -1, kBypass, 0, false},
    {"BypDehissFlag", -1, kBypass, 0, false},
    {"volume", 192, kFloat, F(DehisserSettings, volume), false},
};

// Repeats the dehisser names with the same ids, but the offsets refer to VocoderSettings, so the
// two tables can't be merged.
const Entry kVocoder[] = {
    {"ampfaktor", 0, kFloat, F(VocoderSettings, ampfaktor), false},
    {"mix", 1, kFloat, F(VocoderSettings, mix), false},
    {"Mix", 1, kFloat, F(VocoderSettings, mix), false},
    {"inversflag", 11, kInt16, F(VocoderSettings, inversflag), false},
    {"bypflag", -1, kBypass, 0, false},
    {"BypDehissFlag", -1, kBypass, 0, false},
    {"volume", 192, kFloat, F(VocoderSettings, volume), false},
    {"SmoothTime", 1201, kFloat, F(VocoderSettings, SmoothTime), false},
    {"SampleDB", 1202, kFloat, F(VocoderSettings, SampleDB), false},
    {"NoiseDB", 1203, kFloat, F(VocoderSettings, NoiseDB), false},
    {"AmpSmooth", 1204, kFloat, F(VocoderSettings, AmpSmooth), false},
    {"Formant", 1205, kFloat, F(VocoderSettings, Formant), false},
    {"GlaettungFilter", 1206, kFloat, F(VocoderSettings, GlaettungFilter), false},
    {"winoverfilt", 15, kInt16, F(VocoderSettings, winoverfilt), false},
    {"StereoZuTraeger", 1207, kInt16, F(VocoderSettings, StereoZuTraeger), false},
    {"TauscheTraeger", 1208, kInt16, F(VocoderSettings, TauscheTraeger), false},
    {"ShiftFilter", 1209, kFloat, F(VocoderSettings, ShiftFilter), false},
};

// FilterType is the one entry here that lets the caller's notify flag through. Row order carries
// no meaning; the ids are deliberately explicit rather than derived from position.
const Entry kCrossover[] = {
    {"Quality", 0, kFloat, F(CrossoverSettings, Quality), false},
    {"freq1", 1, kFloat, F(CrossoverSettings, freq1), false},
    {"freq2", 2, kFloat, F(CrossoverSettings, freq2), false},
    {"freq3", 3, kFloat, F(CrossoverSettings, freq3), false},
    {"Flankensteilheit", 4, kFloat, F(CrossoverSettings, Flankensteilheit), false},
    {"TwoChannelFlag", 5, kInt32, F(CrossoverSettings, TwoChannelFlag), false},
    {"FilterType", 6, kInt32, F(CrossoverSettings, FilterType), true},
    {"Band", 12, kInt32, F(CrossoverSettings, Band), false},
    {"MuteFlag", 7, kInt32, F(CrossoverSettings, MuteFlag), false},
    {"MuteChannel", 8, kInt32, F(CrossoverSettings, MuteChannel), false},
    {"LinkFlag", 13, kInt32, F(CrossoverSettings, LinkFlag), false},
    {"scalex1", 9, kFloat, F(CrossoverSettings, scalex1), false},
    {"scaley1", 10, kFloat, F(CrossoverSettings, scaley1), false},
    {"filterordnung1", 64, kFloat, F(CrossoverSettings, filterordnung1), false},
    {"filterordnung2", 65, kFloat, F(CrossoverSettings, filterordnung2), false},
    {"filterordnung3", 66, kFloat, F(CrossoverSettings, filterordnung3), false},
};

// Per-band names: k for ids 8(b+1)+k, else j for ids 60+10b+j.
struct BandEntry {
    const char* name;
    bool first;  // k group
    int32_t index;
    Kind kind;
    size_t offset;
    bool notify;
};
// The index restarts at 0 in the second group, so it is unique only together with the group flag.
// Only attack and release may notify.
const BandEntry kBand[] = {
    {"center", true, 0, kFloat, F(MultibandBandSettings, center), false},
    {"ratio", true, 1, kFloat, F(MultibandBandSettings, ratio), false},
    {"threshold", true, 2, kFloat, F(MultibandBandSettings, threshold), false},
    {"thresgain", true, 3, kFloat, F(MultibandBandSettings, thresgain), false},
    {"attack", true, 4, kFloat, F(MultibandBandSettings, attack), true},
    {"release", true, 5, kFloat, F(MultibandBandSettings, release), true},
    {"typ", true, 6, kFloat, F(MultibandBandSettings, typ), false},
    {"volband", true, 7, kFloat, F(MultibandBandSettings, volband), false},
    {"limit_thres", false, 0, kFloat, F(MultibandBandSettings, limit_thres), false},
    {"comp_gain", false, 1, kFloat, F(MultibandBandSettings, comp_gain), false},
    {"expan_thres", false, 2, kFloat, F(MultibandBandSettings, expan_thres), false},
    {"expan_ratio", false, 3, kFloat, F(MultibandBandSettings, expan_ratio), false},
    {"time_mode", false, 4, kInt16, F(MultibandBandSettings, time_mode), false},
    {"soft", false, 5, kFloat, F(MultibandBandSettings, soft), false},
    {"comp_mode", false, 6, kInt32, F(MultibandBandSettings, comp_mode), false},
};

// Shares no name with kDynamicsSecond, which is what lets the getter and setter try both tables
// without a name being handled twice.
const Entry kDynamicsFirst[] = {
    {"center", 0, kFloat, F(DynamicsSettings, center), false},
    {"ratio", 1, kFloat, F(DynamicsSettings, ratio), false},
    {"threshold", 2, kFloat, F(DynamicsSettings, threshold), false},
    {"thresgain", 3, kFloat, F(DynamicsSettings, thresgain), false},
    {"attack", 4, kFloat, F(DynamicsSettings, attack), true},
    {"release", 5, kFloat, F(DynamicsSettings, release), true},
    {"typ", 6, kFloat, F(DynamicsSettings, typ), false},
    {"volband", 7, kFloat, F(DynamicsSettings, volband), false},
};
const Entry kDynamicsSecond[] = {
    {"bypass", -1, kBypass, 0, false},
    {"DisPrevFlag", 16, kInt32, F(DynamicsSettings, DisPrevFlag), true},
    {"PrevLen", 30, kInt32, F(DynamicsSettings, PrevLen), true},
};

// Version has no field in the settings record: when the effect doesn't know id 31 it reads as 0
// and a write is dropped. time_mode is 32 bits wide here but 16 bits in the per-band record, so
// rows can't be copied between the tables unchecked.
const Entry kAdvDynamics[] = {
    {"center", 0, kFloat, F(AdvancedDynamicsSettings, center), false},
    {"ratio", 1, kFloat, F(AdvancedDynamicsSettings, ratio), false},
    {"threshold", 2, kFloat, F(AdvancedDynamicsSettings, threshold), false},
    {"thresgain", 3, kFloat, F(AdvancedDynamicsSettings, thresgain), false},
    {"attack", 4, kFloat, F(AdvancedDynamicsSettings, attack), true},
    {"release", 5, kFloat, F(AdvancedDynamicsSettings, release), true},
    {"typ", 6, kFloat, F(AdvancedDynamicsSettings, typ), false},
    {"volband", 7, kFloat, F(AdvancedDynamicsSettings, volband), false},
    {"bypass", -1, kBypass, 0, false},
    {"soft", 9, kFloat, F(AdvancedDynamicsSettings, soft), false},
    {"comp_mode", 15, kInt32, F(AdvancedDynamicsSettings, comp_mode), false},
    {"limit_thres", 10, kFloat, F(AdvancedDynamicsSettings, limit_thres), false},
    {"comp_gain", 11, kFloat, F(AdvancedDynamicsSettings, comp_gain), false},
    {"expan_thres", 12, kFloat, F(AdvancedDynamicsSettings, expan_thres), false},
    {"expan_ratio", 13, kFloat, F(AdvancedDynamicsSettings, expan_ratio), false},
    {"time_mode", 14, kInt32, F(AdvancedDynamicsSettings, time_mode), true},
    {"DisPrevFlag", 16, kInt32, F(AdvancedDynamicsSettings, DisPrevFlag), true},
    {"PrevLen", 30, kInt32, F(AdvancedDynamicsSettings, PrevLen), true},
    {"Version", 31, kNone, 0, true},
};

#undef F

// Linear search for an exact match, with the table size deduced from the argument. A null or
// unknown name gives nullptr, which GetByEntry and SetByEntry accept as "nothing to do". The
// result points into a constant table and stays valid.
template <size_t N>
const Entry* Find(const Entry (&table)[N], const char* name) {
    if (!name) return nullptr;
    for (const Entry& e : table)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

DSPA_Engine* EngineOf(DSPA_ParamLink* link) { return link ? link->engine : nullptr; }

// Null anywhere along link, engine or slot comes out as null, so callers test only the final
// effect.
CAudioEffect* EffectAt(DSPA_ParamLink* link, int slot) {
    DSPA_Engine* e = EngineOf(link);
    return e ? e->Effect(slot) : nullptr;
}

// The multiband family: the link's effect when set, else the engine's.
CAudioEffect* MultibandEffect(DSPA_ParamLink* link) {
    if (!link) return nullptr;
    if (link->effect) return link->effect;
    return EffectAt(link, kSlotMultibandEffect);
}

// Asks for the parameter's range with no outputs wanted; a nonzero answer means the effect has
// that id. This test decides between the live effect and the settings record throughout the
// bridge.
bool Knows(CAudioEffect* fx, int32_t id) { return fx && id >= 0 && fx->GetParameterRange(id, nullptr, nullptr, nullptr) != 0; }

// Copies the bytes out with memcpy, so the access does not depend on alignment or on the record's
// type. Integers are converted to float, hence whole numbers beyond 2^24 may be rounded. A null
// record or a kind without a field reads as 0.
float ReadField(const void* record, Kind kind, size_t offset) {
    if (!record) return 0.0f;
    const auto* p = static_cast<const uint8_t*>(record) + offset;
    switch (kind) {
        case kFloat: { float v; std::memcpy(&v, p, 4); return v; }
        case kInt32: { int32_t v; std::memcpy(&v, p, 4); return static_cast<float>(v); }
        case kInt16: { int16_t v; std::memcpy(&v, p, 2); return static_cast<float>(v); }
        default: return 0.0f;
    }
}

// The counterpart of ReadField. Integer kinds drop the fraction toward zero: 2.9 is stored as 2
// and -2.9 as -2.
void WriteField(void* record, Kind kind, size_t offset, float value) {
    if (!record) return;
    auto* p = static_cast<uint8_t*>(record) + offset;
    switch (kind) {
        case kFloat: std::memcpy(p, &value, 4); break;
        case kInt32: { const int32_t v = static_cast<int32_t>(value); std::memcpy(p, &v, 4); break; }
        // Goes through int32 first, so a value too large for 16 bits is narrowed as an integer:
        // 70000 becomes 4464.
        case kInt16: { const int16_t v = static_cast<int16_t>(static_cast<int32_t>(value)); std::memcpy(p, &v, 2); break; }
        default: break;
    }
}

// The common rule. bypassGet: 0 reads "not active", 1 reads IsBypassed.
float GetByEntry(CAudioEffect* fx, const Entry* en, const void* fallback, int bypassGet) {
    // Without an effect the answer is 0 even if a record exists; the record stands in only for ids
    // that a present effect doesn't know.
    if (!fx || !en) return 0.0f;
    if (en->kind == kBypass) {
        // The sense is inverted here: an inactive effect reads as 1, that is, bypassed.
        if (bypassGet == 0) return fx->IsActive() ? 0.0f : 1.0f;
        return fx->IsBypassed() ? 1.0f : 0.0f;
    }
    if (Knows(fx, en->id)) {
        const float v = fx->GetParameterValue(en->id);
        // Gives a live value the shape a 16-bit field would have, so 3.7 reads as 3. A kInt32
        // entry is passed on unchanged and may keep a fraction that its record field could not
        // hold.
        return en->kind == kInt16 ? static_cast<float>(static_cast<int16_t>(static_cast<int32_t>(v))) : v;
    }
    return ReadField(fallback, en->kind, en->offset);
}

// Writes to one place only: the effect if it knows the id, otherwise the record. The record is
// therefore not refreshed by a write that the effect takes, and must not be read as a mirror of
// the live state.
void SetByEntry(CAudioEffect* fx, const Entry* en, void* fallback, float value, bool notify, bool withFallback) {
    if (!fx || !en) return;
    if (en->kind == kBypass) {
        // Only an exact 1 switches bypass on; 0.999 switches it off.
        fx->SetBypass(value == 1.0f, false, false);
        return;
    }
    if (Knows(fx, en->id)) {
        fx->SetParameterValue(en->id, value, notify && en->notify, false);
        return;
    }
    if (withFallback) WriteField(fallback, en->kind, en->offset, value);
}

// The pointer is untyped, so the caller must pair the slot with the right struct or table. Null
// may be handed straight on, since the field helpers treat it as "no record".
void* Record(DSPA_ParamLink* link, int slot) {
    DSPA_Engine* e = EngineOf(link);
    return e ? e->Slot(slot) : nullptr;
}

}  // namespace

// --- effect lock of the edited effect ---

int32_t LockEditedEffect(DSPA_ParamLink* link) {
    // Returns 1 only if the lock was really acquired; no edited effect counts as 0. The effect
    // comes from the editor context slot, which is looked up separately from the effect a setter
    // goes on to change.
    CAudioEffect* edited = EffectAt(link, kSlotEditorContext);
    return edited ? (edited->AcquireEffectLock(133, true) ? 1 : 0) : 0;
}

void UnlockEditedEffect(DSPA_ParamLink* link) {
    // Must use the same number, 133, as the acquire. The slot is looked up afresh, so it has to
    // hold the same effect between lock and unlock.
    if (CAudioEffect* edited = EffectAt(link, kSlotEditorContext)) edited->ReleaseEffectLock(133);
}

namespace {
// Scope guard for the setters: the destructor runs on every return path, so their early exits need
// no unlock of their own. It releases only what it acquired, and a setter continues whether or not
// the lock was obtained.
struct EditLock {
    explicit EditLock(DSPA_ParamLink* l) : link(l), held(LockEditedEffect(l)) {}
    ~EditLock() {
        if (held) UnlockEditedEffect(link);
    }
    DSPA_ParamLink* link;
    int32_t held;
};
}  // namespace

// --- denoiser ---

float GetDenoiserParameter(DSPA_ParamLink* link, const char* name) {
    // Bypass mode 0 makes "bypflag" report the active state rather than IsBypassed, as it does for
    // the dehisser and vocoder.
    return GetByEntry(EffectAt(link, kSlotDenoiserEffect), Find(kDenoiser, name),
                      Record(link, kSlotDenoiserSettings), 0);
}

void SetDenoiserParameter(DSPA_ParamLink* link, const char* name, float value) {
    // Notification is off both here and in each denoiser row, so enabling it would need both
    // changed.
    SetByEntry(EffectAt(link, kSlotDenoiserEffect), Find(kDenoiser, name), Record(link, kSlotDenoiserSettings), value,
               false, true);
}

// "NoisePrintName" is answered by the effect itself through Control; any other non-null name reads
// the copy in the settings record. Without an effect, neither route runs and text is left
// untouched.
void GetNoisePrintName(DSPA_ParamLink* link, const char* name, char* text) {
    CAudioEffect* fx = EffectAt(link, kSlotDenoiserEffect);
    if (!fx || !text || !name) return;
    if (std::strcmp(name, "NoisePrintName") == 0) {
        fx->Control(2, 0, text);
        return;
    }
    if (auto* s = static_cast<DenoiserSettings*>(Record(link, kSlotDenoiserSettings))) {
        // Copies the whole array whatever the length of the name, so text must have room for all
        // of noisePrintName. The last byte is then forced to zero in case the stored name fills
        // the array.
        std::memcpy(text, s->noisePrintName, sizeof(s->noisePrintName));
        text[sizeof(s->noisePrintName) - 1] = 0;
    }
}

// Uses the same two routes as GetNoisePrintName, with Control code 1 to store where the getter
// uses 2 to fetch.
void SetNoisePrintName(DSPA_ParamLink* link, const char* name, const char* text) {
    CAudioEffect* fx = EffectAt(link, kSlotDenoiserEffect);
    if (!fx || !text || !name) return;
    if (std::strcmp(name, "NoisePrintName") == 0) {
        fx->Control(1, 0, const_cast<char*>(text));
        return;
    }
    if (auto* s = static_cast<DenoiserSettings*>(Record(link, kSlotDenoiserSettings))) {
        // strncpy adds no terminator when it cuts a long name, hence the explicit zero in the last
        // byte.
        std::strncpy(s->noisePrintName, text, sizeof(s->noisePrintName) - 1);
        s->noisePrintName[sizeof(s->noisePrintName) - 1] = 0;
    }
}

// Tries the denoiser effect, or the link's own effect if there is none, then falls back to the
// arrays in the settings record. minimumSize is passed only to GetBufferData; a record array is
// returned as it is, without a size check. The caller gets a borrowed pointer.
float* GetDenoiserBufferById(DSPA_ParamLink* link, int32_t id, int32_t minimumSize) {
    if (!EngineOf(link)) return nullptr;
    CAudioEffect* fx = EffectAt(link, kSlotDenoiserEffect);
    // link can be dereferenced because EngineOf has already returned non-null for it.
    if (!fx) fx = link->effect;
    if (fx)
        if (uint8_t* p = fx->GetBufferData(id, minimumSize)) return reinterpret_cast<float*>(p);
    auto* s = static_cast<DenoiserSettings*>(Record(link, kSlotDenoiserSettings));
    if (!s) return nullptr;
    // Only ids 11 to 13 have an array in the record; the backup ids 14 to 16 give null unless an
    // effect supplies them.
    switch (id) {
        case 11: return s->NBQKanal1;
        case 12: return s->NBQKanal2;
        case 13: return s->Analysebuffer;
        default: return nullptr;
    }
}

// Resolves the name and leaves the rest to GetDenoiserBufferById, with 0 as the minimum size.
float* GetDenoiserBuffer(DSPA_ParamLink* link, const char* name) {
    static const struct {
        const char* name;
        int32_t id;
    } kMap[] = {{"NBQKanal1", 11},      {"NBQKanal2", 12},       {"Analysebuffer", 13},
                {"NBQKanal1Backup", 14}, {"NBQKanal2Backup", 15}, {"AnalysebufferBackup", 16}};
    if (!name) return nullptr;
    for (const auto& m : kMap)
        if (std::strcmp(m.name, name) == 0) return GetDenoiserBufferById(link, m.id, 0);
    return nullptr;
}

// --- dehisser and vocoder ---

float GetDehisserParameter(DSPA_ParamLink* link, const char* name) {
    // Follows the denoiser's path, with its own table, effect slot and record; these three must be
    // changed together, since the offsets fit only this record.
    return GetByEntry(EffectAt(link, kSlotDehisserEffect), Find(kDehisser, name),
                      Record(link, kSlotDehisserSettings), 0);
}

void SetDehisserParameter(DSPA_ParamLink* link, const char* name, float value) {
    SetByEntry(EffectAt(link, kSlotDehisserEffect), Find(kDehisser, name), Record(link, kSlotDehisserSettings), value,
               false, true);
}

float GetVocoderParameter(DSPA_ParamLink* link, const char* name) {
    return GetByEntry(EffectAt(link, kSlotVocoderEffect), Find(kVocoder, name), Record(link, kSlotVocoderSettings),
                      0);
}

void SetVocoderParameter(DSPA_ParamLink* link, const char* name, float value) {
    // For "SmoothTime" the effect is asked for id 1201; if it knows it, the value goes there,
    // otherwise into the SmoothTime field of the record.
    SetByEntry(EffectAt(link, kSlotVocoderEffect), Find(kVocoder, name), Record(link, kSlotVocoderSettings), value,
               false, true);
}

// --- multiband ---

float GetMultibandFilterParameter(DSPA_ParamLink* link, const char* name) {
    // The last argument has no effect at present, because kCrossover has no bypass row.
    return GetByEntry(MultibandEffect(link), Find(kCrossover, name), Record(link, kSlotCrossoverSettings), 1);
}

float SetMultibandFilterParameter(DSPA_ParamLink* link, const char* name, float value, bool notify) {
    // Taken before the effect is looked up and kept until return, so it spans the write to either
    // the effect or the record.
    EditLock lock(link);
    SetByEntry(MultibandEffect(link), Find(kCrossover, name), Record(link, kSlotCrossoverSettings), value, notify,
               true);
    // Echoes the argument, also for an unknown name; it is not a read-back of what was stored.
    return value;
}

// Resolves names by hand instead of through a table, because the fallbacks come from two records:
// the multiband settings and, for the faktor names, ChannelWork.
float GetMultibandGlobalParameter(DSPA_ParamLink* link, const char* name) {
    CAudioEffect* fx = MultibandEffect(link);
    if (!fx || !name) return 0.0f;
    if (std::strcmp(name, "bypflag") == 0) return fx->IsBypassed() ? 1.0f : 0.0f;
    auto* s = static_cast<MultibandDynamicsSettings*>(Record(link, kSlotMultibandSettings));
    auto* cw = static_cast<ChannelWork*>(Record(link, kSlotCrossover));
    int32_t id = -1;
    float fallback = 0.0f;
    if (std::strcmp(name, "vol") == 0) {
        id = 11;
        fallback = s ? s->vol : 0.0f;
    } else if (std::strcmp(name, "DisPrevFlag") == 0) {
        id = 14;
        fallback = s ? static_cast<float>(s->DisPrevFlag) : 0.0f;
    } else if (std::strcmp(name, "PrevLen") == 0) {
        id = 141;
        fallback = s ? static_cast<float>(s->PrevLen) : 0.0f;
    } else if (std::strncmp(name, "faktor", 6) == 0 && name[6] >= '1' && name[6] <= '4' && name[7] == 0) {
        // "faktor3" gives n = 2, so id 62 and faktor[2]. The test above requires one digit from 1
        // to 4 and then the end of the string, which keeps n within 0 to 3 and rejects "faktor12".
        const int n = name[6] - '1';
        id = 60 + n;
        fallback = cw ? cw->faktor[n] : 0.0f;
    } else {
        return 0.0f;
    }
    return Knows(fx, id) ? fx->GetParameterValue(id) : fallback;
}

// Unlike the getter it has no record fallback: if the effect doesn't know the id, the value is
// dropped.
void SetMultibandGlobalParameter(DSPA_ParamLink* link, const char* name, float value, bool notify) {
    EditLock lock(link);
    CAudioEffect* fx = MultibandEffect(link);
    if (!fx || !name) return;
    if (std::strcmp(name, "bypflag") == 0) {
        // Any value above one half turns bypass on, whereas SetByEntry asks for exactly 1.
        fx->SetBypass(value > 0.5f, false, false);
        return;
    }
    int32_t id = -1;
    // Stays false except for DisPrevFlag, the only name here that honours the caller's notify
    // flag.
    bool passNotify = false;
    if (std::strcmp(name, "vol") == 0) {
        id = 11;
    } else if (std::strcmp(name, "DisPrevFlag") == 0) {
        id = 14;
        passNotify = notify;
    } else if (std::strcmp(name, "PrevLen") == 0) {
        id = 141;
    } else if (std::strncmp(name, "faktor", 6) == 0 && name[6] >= '1' && name[6] <= '4' && name[7] == 0) {
        id = 60 + (name[6] - '1');
    }
    // An unmatched name still has id -1 at this point and is refused by Knows.
    if (Knows(fx, id)) fx->SetParameterValue(id, value, passNotify, false);
}

float GetMultibandParameterById(DSPA_ParamLink* link, int32_t id) {
    CAudioEffect* fx = MultibandEffect(link);
    return Knows(fx, id) ? fx->GetParameterValue(id) : 0.0f;
}

// Addresses the effect by raw id, so no table row filters the notify flag and no record takes the
// value if the id is unknown.
void SetMultibandParameterById(DSPA_ParamLink* link, int32_t id, float value, bool notify) {
    EditLock lock(link);
    CAudioEffect* fx = MultibandEffect(link);
    if (Knows(fx, id)) fx->SetParameterValue(id, value, notify, false);
}

namespace {
const BandEntry* FindBand(const char* name) {
    if (!name) return nullptr;
    for (const BandEntry& b : kBand)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}
// band counts from 1. threshold (index 2) in band 3 is 8 * 4 + 2 = 34; comp_gain (index 1) in band
// 2 is 60 + 20 + 1 = 81. For bands 1 to 4 the groups span 16 to 47 and 70 to 106, so they can't
// collide.
int32_t BandId(const BandEntry* b, int32_t band) { return b->first ? 8 * (band + 1) + b->index : 60 + 10 * band + b->index; }
}  // namespace

// For band names, defaultValue is filled only when the effect knows the id. On the record fallback
// and the early returns it is left as it was, so the caller should initialise it.
float GetMultibandDynamicsParameter(DSPA_ParamLink* link, const char* name, int32_t band, float* defaultValue) {
    CAudioEffect* fx = MultibandEffect(link);
    if (!fx || !name) return 0.0f;
    // Belongs to no band, so it is handled before the range check and works with whatever band is
    // passed.
    if (std::strcmp(name, "preset_loading_flag") == 0) {
        if (defaultValue) fx->GetParameterRange(116, nullptr, nullptr, defaultValue);
        return Knows(fx, 116) ? fx->GetParameterValue(116) : 0.0f;
    }
    // Also protects the band[band - 1] access in the fallback below.
    if (band < 1 || band > 4) return 0.0f;
    const BandEntry* b = FindBand(name);
    if (!b) return 0.0f;
    const int32_t id = BandId(b, band);
    if (Knows(fx, id)) {
        if (defaultValue) fx->GetParameterRange(id, nullptr, nullptr, defaultValue);
        return fx->GetParameterValue(id);
    }
    auto* s = static_cast<MultibandDynamicsSettings*>(Record(link, kSlotMultibandSettings));
    return s ? ReadField(&s->band[band - 1], b->kind, b->offset) : 0.0f;
}

// Accepts only the names in kBand, so "preset_loading_flag", which the getter answers, is ignored
// here.
void SetMultibandDynamicsParameter(DSPA_ParamLink* link, const char* name, int32_t band, float value, bool notify) {
    EditLock lock(link);
    CAudioEffect* fx = MultibandEffect(link);
    if (!fx || band < 1 || band > 4) return;
    const BandEntry* b = FindBand(name);
    if (!b) return;
    const int32_t id = BandId(b, band);
    if (Knows(fx, id)) {
        // The row's flag limits notification to attack and release, whatever the caller asks for.
        fx->SetParameterValue(id, value, notify && b->notify, false);
        return;
    }
    if (auto* s = static_cast<MultibandDynamicsSettings*>(Record(link, kSlotMultibandSettings)))
        WriteField(&s->band[band - 1], b->kind, b->offset, value);
}

// --- spectrum range and enhancer taps ---

float GetSpectrumRange(DSPA_ParamLink* link, const char* name) {
    // These two values live only in the record; no effect is consulted, and without a record the
    // range reads as 0.
    auto* r = static_cast<SpectrumRange*>(Record(link, kSlotSpectrumRange));
    if (!r || !name) return 0.0f;
    if (std::strcmp(name, "SpektrMin") == 0) return r->SpektrMin;
    if (std::strcmp(name, "SpektrMax") == 0) return r->SpektrMax;
    return 0.0f;
}

void SetSpectrumRange(DSPA_ParamLink* link, const char* name, float value) {
    auto* r = static_cast<SpectrumRange*>(Record(link, kSlotSpectrumRange));
    if (!r || !name) return;
    if (std::strcmp(name, "SpektrMin") == 0) r->SpektrMin = value;
    if (std::strcmp(name, "SpektrMax") == 0) r->SpektrMax = value;
}

float* GetEnhancerBand(DSPA_ParamLink* link, int32_t which) {
    auto* cw = static_cast<ChannelWork*>(Record(link, kSlotCrossover));
    // which selects one of three taps, 0 to 2; anything else gives null, as does a missing work
    // record.
    if (!cw || which < 0 || which > 2) return nullptr;
    return cw->enhancerTaps[which];
}

// --- dynamics ---

float GetDynamicsParameter(DSPA_ParamLink* link, const char* name) {
    CAudioEffect* fx = EffectAt(link, kSlotDynamicsEffect);
    void* rec = Record(link, kSlotDynamicsSettings);
    // If neither table has the name, the second Find yields null and GetByEntry turns that into 0.
    if (const Entry* en = Find(kDynamicsFirst, name)) return GetByEntry(fx, en, rec, 1);
    return GetByEntry(fx, Find(kDynamicsSecond, name), rec, 1);
}

float SetDynamicsParameter(DSPA_ParamLink* link, const char* name, float value, bool notify) {
    EditLock lock(link);
    CAudioEffect* fx = EffectAt(link, kSlotDynamicsEffect);
    void* rec = Record(link, kSlotDynamicsSettings);
    // Both calls always run. As the tables share no name, at least one Find returns null and its
    // call does nothing.
    SetByEntry(fx, Find(kDynamicsFirst, name), rec, value, notify, true);
    SetByEntry(fx, Find(kDynamicsSecond, name), rec, value, notify, true);
    return value;
}

float GetAdvancedDynamicsParameter(DSPA_ParamLink* link, const char* name) {
    return GetByEntry(EffectAt(link, kSlotAdvDynamicsEffect), Find(kAdvDynamics, name),
                      Record(link, kSlotAdvDynamicsSettings), 1);
}

void SetAdvancedDynamicsParameter(DSPA_ParamLink* link, const char* name, float value, bool notify) {
    EditLock lock(link);
    CAudioEffect* fx = EffectAt(link, kSlotAdvDynamicsEffect);
    const Entry* en = Find(kAdvDynamics, name);
    if (!fx || !en) return;
    // Handled before SetByEntry, which would demand an exact 1; here a value within 1e-6 of 1,
    // such as 0.9999995, still counts as on.
    if (en->kind == kBypass) {
        // The effect's bypass state: on for 1, off for anything else.
        fx->SetBypass(std::fabs(value - 1.0f) <= 1e-6f, false, false);
        return;
    }
    SetByEntry(fx, en, Record(link, kSlotAdvDynamicsSettings), value, notify, true);
}

void SetAdvancedDynamicsParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault) {
    EditLock lock(link);
    CAudioEffect* fx = EffectAt(link, kSlotAdvDynamicsEffect);
    if (!fx) return;
    // Here bypass is reached as id 8, a number that no row of kAdvDynamics uses; the named route
    // marks it with -1 instead.
    if (id == 8) {
        fx->SetBypass(std::fabs(value - 1.0f) <= 1e-6f, false, false);
        return;
    }
    float def = 0.0f;
    // One call does two jobs: it rejects ids the effect doesn't have and fetches the default that
    // useDefault may need.
    if (!fx->GetParameterRange(id, nullptr, nullptr, &def)) return;
    fx->SetParameterValue(id, useDefault ? def : value, false, true);
}
