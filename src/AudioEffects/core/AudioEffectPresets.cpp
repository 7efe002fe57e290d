// The factory presets of an effect: building, queries, matching against the
// current values, localised display names and applying.
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

#include "AudioEffects/core/AudioEffect.h"
#include "engine/base/Messages.h"

namespace {

PresetTextLoader g_textLoader = nullptr;

// The loader's answer is passed on unchecked; GetPresetDisplayName deals with a null or empty
// text.
const char* LoadPresetText(int id) {
    if (g_textLoader) return g_textLoader(id);
    return LoadResString(id, nullptr);
}

// Internal names of the denoiser presets, in the order of their text ids.
const char* const kDenoiserPresetNames[] = {
    "TapeNoise_Weak",     "TapeNoise_Strong",   "Buzz_Hiss_1",        "Buzz_Hiss_2",
    "Buzz_50Hz_Deep_1",   "Buzz_50Hz_Deep_2",   "Buzz_50Hz_Bright_1", "Buzz_50Hz_Bright_2",
    "Mains_Humm_50Hz",    "Recorder",           "Buzz_60Hz_Deep_1",   "Buzz_60Hz_Deep_2",
    "Buzz_60Hz_Bright_1", "Buzz_60Hz_Bright_2", "Mains_Humm_60Hz",
};

// A text of up to keep characters is copied whole; a longer one is cut to cutTo characters and
// gets three dots. The destination must hold both keep + 1 and cutTo + 4 bytes, the 4 being the
// dots and the terminator. For preset names both come to 65, so a name of 70 characters ends up as
// 64.
void CopyCut(char* dst, size_t room, const char* src, size_t keep, size_t cutTo) {
    const size_t len = std::strlen(src);
    if (len > keep) {
        std::memcpy(dst, src, cutTo);
        std::memcpy(dst + cutTo, "...", 4);
    } else {
        std::memcpy(dst, src, len);
        dst[len] = 0;
    }
    (void)room;
}

bool ValuesMatch(float stored, float current) {
    const double b = stored, c = current;
    const double ac = std::fabs(c);
    // Near zero a ratio would be meaningless or divide by zero, so the plain difference decides.
    if (ac < 1e-6 && std::fabs(b - c) <= 1e-6) return true;
    // Larger values are compared by ratio, so the tolerance grows with the value. A stored
    // 1000.0005 matches a current 1000, being off by about 5e-7 of it, while 1000.01 does not.
    if (ac > 1e-6 && std::fabs(1.0 - b / c) <= 1e-6) return true;
    return ac == static_cast<double>(1e-6f);
}

}  // namespace

void SetPresetTextLoader(PresetTextLoader fn) { g_textLoader = fn; }

AudioEffectPreset* NewAudioEffectPreset(const char* name, const float* values, const int32_t* ids, int32_t count) {
    // The empty braces zero the record, so FreeAudioEffectPreset can be used on it even if only
    // one of the two arrays was obtained.
    auto* p = new (std::nothrow) AudioEffectPreset{};
    if (!p) return nullptr;
    // Names of up to 64 characters are kept; longer ones become 61 characters and "...".
    CopyCut(p->name, sizeof p->name, name ? name : "", 64, 61);
    if (count > 0) {
        p->values = new (std::nothrow) float[static_cast<size_t>(count)];
        p->parameterIds = new (std::nothrow) int32_t[static_cast<size_t>(count)];
        if (!p->values || !p->parameterIds) {
            FreeAudioEffectPreset(p);
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) {
            // Missing values become 0 and missing ids become the index, so the record never refers
            // to the caller's arrays. The caller may release them right after the call.
            p->values[i] = values ? values[i] : 0.0f;
            p->parameterIds[i] = ids ? ids[i] : i;
        }
        // The count is set only once both arrays are filled; until then the record counts as
        // empty.
        p->count = count;
    }
    return p;
}

// Accepts null and records without arrays. A record must be out of the preset list before it is
// freed here.
void FreeAudioEffectPreset(AudioEffectPreset* p) {
    if (!p) return;
    delete[] p->values;
    delete[] p->parameterIds;
    delete p;
}

// ---------------------------------------------------------------------------
// Building

AudioEffectPreset* CAudioEffect::CreatePresetRecord(const char* name, const float* values, const int32_t* ids,
                                                    int32_t count) {
    return NewAudioEffectPreset(name, values, ids, count);
}

int32_t CAudioEffect::AddPreset(const char* name, const float* values, const int32_t* ids, int32_t count) {
    // The huge position makes InsertPreset walk until the list runs out, which puts the preset at
    // the end.
    return InsertPreset(0x7FFFFFFF, name, values, ids, count);
}

int32_t CAudioEffect::AddPresetInOrder(const char* name, const float* values, int32_t count) {
    return InsertPresetInOrder(0x7FFFFFFF, name, values, count);
}

// The record goes in after the entry at the given position, not before it: with presets A, B and
// C, position 1 gives A, B, new, C. A negative position acts like 0. Bad arguments are refused
// before the list is created, with -11 for the name and -12 for the data.
int32_t CAudioEffect::InsertPreset(int32_t position, const char* name, const float* values, const int32_t* ids,
                                   int32_t count) {
    if (!name) return -11;
    if (!values || !ids || count <= 0) return -12;
    if (!m_Presets) m_Presets = new (std::nothrow) CZLList<AudioEffectPreset>();
    if (!m_Presets) return -2;
    AudioEffectPreset* rec = CreatePresetRecord(name, values, ids, count);
    if (!rec) return -2;
    bool ok;
    // GetFirst and GetNext set the place for InsertAfterCurrent, so they and the insert must stay
    // inside the same push and pop. The caller's own walk position is restored afterwards.
    m_Presets->PushIterator();
    if (m_Presets->GetFirst())
        for (int32_t i = 0; i < position && m_Presets->GetNext(); ++i) {
        }
    ok = m_Presets->InsertAfterCurrent(rec);
    m_Presets->PopIterator();
    if (!ok) {
        // The list takes over the record only when the insert succeeds; until then it has to be
        // freed here.
        FreeAudioEffectPreset(rec);
        return -2;
    }
    return 0;
}

// For effects whose parameter ids are simply 0, 1, 2 and so on: value i is meant for the parameter
// with id i. The id array is temporary and may go after the insert because the record holds its
// own copy.
int32_t CAudioEffect::InsertPresetInOrder(int32_t position, const char* name, const float* values, int32_t count) {
    if (!name) return -11;
    if (!values || count <= 0) return -12;
    auto* ids = new (std::nothrow) int32_t[static_cast<size_t>(count)];
    if (!ids) return -2;
    for (int32_t i = 0; i < count; ++i) ids[i] = i;
    const int32_t r = InsertPreset(position, name, values, ids, count);
    delete[] ids;
    return r;
}

void CAudioEffect::ClearPresets() {
    if (!m_Presets) return;
    m_Presets->PushIterator();
    // Taking the first entry again each time avoids stepping on from one that was just removed.
    // The entry is unlinked before it is freed, and the empty list object stays for later presets.
    while (AudioEffectPreset* p = m_Presets->GetFirst()) {
        m_Presets->RemoveCurrent();
        FreeAudioEffectPreset(p);
    }
    m_Presets->PopIterator();
}

// ---------------------------------------------------------------------------
// Queries

int32_t CAudioEffect::GetPresetCount() { return m_Presets ? m_Presets->Count() : 0; }

AudioEffectPreset* CAudioEffect::GetPreset(int32_t position) {
    if (!m_Presets) return nullptr;
    // The lookup keeps the list's walk position, so an enumeration by name goes on.
    m_Presets->PushIterator();
    AudioEffectPreset* p = m_Presets->GetFirst();
    // A position past the end runs into null. A negative one skips the loop and yields the first
    // preset, which is why the name lookups check for it beforehand.
    for (int32_t i = 0; p && i < position; ++i) p = m_Presets->GetNext();
    m_Presets->PopIterator();
    return p;
}

// Starts a walk on the list's own current position, which GetNextPresetName continues. The display
// name walk uses the same position, so the two can't be interleaved. An empty string marks the
// end.
const char* CAudioEffect::GetFirstPresetName() {
    AudioEffectPreset* p = m_Presets ? m_Presets->GetFirst() : nullptr;
    return p ? p->name : "";
}

const char* CAudioEffect::GetNextPresetName() {
    AudioEffectPreset* p = m_Presets ? m_Presets->GetNext() : nullptr;
    return p ? p->name : "";
}

const char* CAudioEffect::GetPresetName(int32_t position) {
    if (position < 0) return "";
    AudioEffectPreset* p = GetPreset(position);
    return p ? p->name : "";
}

// Returns the first preset in list order whose stored values all agree with the effect's current
// ones; later presets with the same values are never reported. Without a match the position is -1.
AudioEffectPreset* CAudioEffect::FindMatchingPreset(int32_t* outPosition) {
    if (outPosition) *outPosition = -1;
    if (!m_Presets) return nullptr;
    AudioEffectPreset* found = nullptr;
    int32_t pos = 0;
    m_Presets->PushIterator();
    for (AudioEffectPreset* p = m_Presets->GetFirst(); p; p = m_Presets->GetNext(), ++pos) {
        bool all = true;
        for (int32_t i = 0; all && i < p->count; ++i)
            all = ValuesMatch(p->values[i], GetParameterValue(p->parameterIds[i], nullptr));
        if (all) {
            found = p;
            break;
        }
    }
    m_Presets->PopIterator();
    if (found && outPosition) *outPosition = pos;
    return found;
}

// The first argument is ignored; each preset is compared over its own count of values.
const char* CAudioEffect::FindMatchingPresetName(int32_t, int32_t* outPosition) {
    AudioEffectPreset* p = FindMatchingPreset(outPosition);
    return p ? p->name : "";
}

const char* CAudioEffect::GetCurrentPresetName(int32_t* outPosition) {
    return FindMatchingPresetName(GetParameterCount(0, 0), outPosition);
}

// ---------------------------------------------------------------------------
// Display names

const char* CAudioEffect::GetPresetDisplayName(int32_t position, const char* name) {
    int textId = 0;
    switch (GetEffectId(0)) {
        case 200:
            // Effect 200 finds its text by internal name, ignoring case, so its presets may stand
            // in any order. "Recorder" is entry 9 of the table and gets text 40084. An unlisted
            // name keeps id 0 and is shown as it is.
            if (name && name[0])
                for (size_t k = 0; k < sizeof kDenoiserPresetNames / sizeof kDenoiserPresetNames[0]; ++k)
                    if (strcasecmp(name, kDenoiserPresetNames[k]) == 0) {
                        textId = 40075 + static_cast<int>(k);
                        break;
                    }
            break;
        // These effects count text ids from the preset's position, so the order in which presets
        // are added must match the order of the texts. For effect 237, position 3 gives 40204.
        case 201: textId = 40100 + position; break;
        case 237: textId = 40201 + position; break;
        case 241: textId = 40300 + position; break;
        default: break;
    }
    const char* text = textId ? LoadPresetText(textId) : nullptr;
    // A missing or empty text, or the placeholder "Reserved", falls back to the internal name.
    if (text && text[0] && std::strcmp(text, "Reserved") != 0) {
        // Texts of 64 characters or more become their first 60 and "...".
        CopyCut(m_NameBuffer, sizeof m_NameBuffer, text, 63, 60);
    } else {
        const char* n = name ? name : "";
        // The fallback is cut at 63 characters without dots, leaving room for the terminator.
        const size_t len = std::min<size_t>(std::strlen(n), 63);
        std::memcpy(m_NameBuffer, n, len);
        m_NameBuffer[len] = 0;
    }
    return m_NameBuffer;
}

const char* CAudioEffect::GetFirstPresetDisplayName() {
    // The index runs beside the list walk because GetPresetDisplayName needs the position to work
    // out the text id. It must start at 0 with each new walk.
    m_PresetEnumIndex = 0;
    AudioEffectPreset* p = m_Presets ? m_Presets->GetFirst() : nullptr;
    return p ? GetPresetDisplayName(0, p->name) : "";
}

const char* CAudioEffect::GetNextPresetDisplayName() {
    AudioEffectPreset* p = m_Presets ? m_Presets->GetNext() : nullptr;
    // The index moves on only when there is another entry, so calls past the end leave it alone.
    if (!p) return "";
    ++m_PresetEnumIndex;
    return GetPresetDisplayName(m_PresetEnumIndex, p->name);
}

const char* CAudioEffect::GetPresetDisplayNameAt(int32_t position) {
    if (position < 0) return "";
    AudioEffectPreset* p = GetPreset(position);
    return p ? GetPresetDisplayName(position, p->name) : "";
}

const char* CAudioEffect::FindMatchingPresetDisplayName(int32_t, int32_t* outPosition) {
    // A local position is needed because the display name depends on it even when the caller
    // passes null.
    int32_t pos = -1;
    AudioEffectPreset* p = FindMatchingPreset(&pos);
    if (outPosition) *outPosition = pos;
    return p ? GetPresetDisplayName(pos, p->name) : "";
}

const char* CAudioEffect::GetCurrentPresetDisplayName(int32_t* outPosition) {
    return FindMatchingPresetDisplayName(GetParameterCount(0, 0), outPosition);
}

// ---------------------------------------------------------------------------
// Applying

void CAudioEffect::ApplyPreset(int32_t position) {
    AudioEffectPreset* p = GetPreset(position);
    if (!p || !p->values || !p->parameterIds || p->count == 0) return;
    // Values are set without notification, so the effect doesn't react to a half-applied preset;
    // one notice with -1 follows for the whole set. They are also not clamped, so a preset's
    // values are stored exactly as given.
    for (int32_t i = 0; i < p->count; ++i) SetParameterValue(p->parameterIds[i], p->values[i], false, false);
    OnParameterChanged(-1);
    // These flags must follow the loop, since each parameter set there clears EFFECT_DEFAULT and
    // sets EFFECT_MODIFIED. Position 0 counts as a reset and position 1 as the default; any other
    // preset leaves the effect marked as modified.
    if (position == 1) SetFlags(EFFECT_DEFAULT);
    if (position == 0) {
        SetFlags(EFFECT_WAS_RESETED);
        ClearFlags(EFFECT_MODIFIED);
    }
}

// The second argument has no influence here.
void CAudioEffect::ApplyPresetAt(int32_t position, int32_t) { ApplyPreset(position); }
