// Object mode word, its override, the lock definition and the editing settings.
#include "edit/objects/ObjectModes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Keeps the program-wide object editing settings in one static record, fills and writes them as
// text through callbacks, and works out the object mode in force. LoadEditSettings rejects bad
// values, while GetObjectMode applies the override on each call without changing the stored mode.
EditSettings& GetEditSettings() {
    static EditSettings s;
    return s;
}

// Accepts single bits only; the combined words GetObjectMode can return would fail here.
bool IsValidObjectMode(int32_t m) {
    return m == 1 || m == 2 || m == 4 || m == 8 || m == 16 || m == 32 || m == 64;
}

int32_t GetObjectMode(ProjektInfo* pi) {
    if (pi && (pi->pi_Flags & PF_ONEWAVEVIEW)) return OM_LINK_ALL;
    const EditSettings& s = GetEditSettings();
    if (s.ModeOverride == 2) return s.ObjectMode | OM_LINK_ALL;
    if (s.ModeOverride == 1) return s.ObjectMode | OM_LINK_TRACK;
    // OM_LINK_BITS is 0x26, so this clears 2, 4 and 32 and leaves modes such as 16 alone.
    if (s.ModeOverride < 0) return s.ObjectMode & ~OM_LINK_BITS;
    return s.ObjectMode;
}

namespace {
// A whole decimal number that fits 32 bits, else false.
bool ParseInt(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Parsing in a wider type lets the range check below catch numbers beyond 32 bits.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    if (errno || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}
}  // namespace

void LoadEditSettings(std::string (*get)(const char* key), uint32_t flags2) {
    EditSettings& s = GetEditSettings();
    int32_t v = 0;
    // The default goes in first, so a missing or invalid key leaves it standing.
    s.ObjectMode = (flags2 & 0x1) ? OM_LINK_CURVES : OM_NORMAL;
    if (ParseInt(get("ObjectMode"), &v) && IsValidObjectMode(v)) s.ObjectMode = v;
    for (int i = 0; i < 10; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "ssb_ObjectMoveTimeInSamples%d", i);
        s.StepWidths[i] = ParseInt(get(key), &v) && v > 0 ? v : kDefaultStepWidths[i];
    }
    s.LockFlags = ParseInt(get("Flags"), &v) ? static_cast<uint32_t>(v) : 0;
}

void ForEachEditSetting(void (*put)(const char* key, const std::string& value)) {
    const EditSettings& s = GetEditSettings();
    put("ObjectMode", std::to_string(s.ObjectMode));
    for (int i = 0; i < 10; ++i) {
        // A skipped width comes back as its default on loading.
        if (s.StepWidths[i] == kDefaultStepWidths[i]) continue;
        char key[64];
        std::snprintf(key, sizeof key, "ssb_ObjectMoveTimeInSamples%d", i);
        put(key, std::to_string(s.StepWidths[i]));
    }
}
