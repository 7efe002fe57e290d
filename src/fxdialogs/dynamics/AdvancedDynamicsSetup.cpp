// The advanced dynamics modes, opening values and setup files.
#include "fxdialogs/dynamics/AdvancedDynamicsSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "platform/os/files/Profile.h"

// Moves the parameters of the advanced dynamics effect between the effect, a global record and
// setup files, reaching them mostly by name through a parameter link. Small helpers carry the
// traffic: without a link a read gives 0 and a write does nothing, and numbers from a file are
// limited to a range before they are written. RecordAdvancedDynamicsOpeningValues must fill the
// record before RestoreAdvancedDynamicsOpeningValues can put those values back, otherwise the
// record's defaults are written. Reading and writing a setup file rely on the same section and key
// names, so a key changed on one side must change on the other.
AdvancedDynamicsOpeningValuesRecord AdvancedDynamicsOpeningValues;

namespace {

constexpr const char* kAdvSection = "Dynamics";

float AdvGet(DSPA_ParamLink* link, const char* name) { return link ? GetAdvancedDynamicsParameter(link, name) : 0.0f; }
void AdvSet(DSPA_ParamLink* link, const char* name, float v, bool notify = false) {
    if (link) SetAdvancedDynamicsParameter(link, name, v, notify);
}

// A value of the file: its text as a number, the default when missing or not a number.
double AdvReadReal(const std::string& file, const char* key, const char* def) {
    std::string t;
    plat::os::GetPrivateProfileString(kAdvSection, key, def, t, 100, file);
    const char* s = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // A number followed by other text counts, so "12abc" gives 12. "inf", "nan" and an overflowing
    // "1e999" do parse but are not finite, and take the default just like text without a number.
    if (end == s || !std::isfinite(v)) return std::strtod(def, nullptr);
    return v;
}

// The effect's range of a parameter id (the full float range when unknown).
std::pair<float, float> AdvRange(DSPA_ParamLink* link, int32_t id) {
    // These limits stand when there is no effect to ask, and AdvSetLimited then clamps to them.
    float mn = -1e30f, mx = 1e30f;
    if (link && link->effect) link->effect->GetParameterRange(id, &mn, &mx, nullptr);
    return {mn, mx};
}

// The id picks the range and the name addresses the write, so both must mean the same parameter.
void AdvSetLimited(DSPA_ParamLink* link, const char* name, int32_t id, double v, bool notify = false) {
    auto [mn, mx] = AdvRange(link, id);
    // A ratio at or below zero has no curve: limited by value, not by magnitude.
    if (id == 1 || id == 13) mn = std::max(mn, 0.1f);
    // Clamped as a double and narrowed afterwards, because a value such as 1e300 from a file does
    // not fit a float. A ratio of -3 comes out as 0.1, or as the effect's own minimum when that is
    // higher.
    AdvSet(link, name, static_cast<float>(std::clamp(v, static_cast<double>(mn), static_cast<double>(mx))), notify);
}

}  // namespace

int32_t AdvancedModeEntry(int32_t typ) {
    // Tested before the search because the table has no mode 3. Mode 7, for example, is found at
    // index 1.
    if (typ == 3) return 4;
    for (int32_t i = 0; i < 5; ++i)
        if (kAdvancedModeOfEntry[i] == typ) return i;
    return -1;
}

void ApplyAdvancedDynamicsMode(DSPA_ParamLink* link, int32_t typ) {
    // Each mode writes its own selection, so the rest carries over from the mode before: modes 1
    // to 4 leave expan_ratio alone, and mode 4 leaves ratio alone too.
    switch (typ) {
        case 1:
            AdvSet(link, "center", -20), AdvSet(link, "ratio", 1), AdvSet(link, "typ", 1);
            AdvSet(link, "comp_gain", 0), AdvSet(link, "expan_thres", 0);
            break;
        case 2:
            AdvSet(link, "center", -40), AdvSet(link, "ratio", 1), AdvSet(link, "typ", 2);
            AdvSet(link, "comp_gain", 0), AdvSet(link, "expan_thres", -80);
            break;
        case 3:
            AdvSet(link, "center", 0), AdvSet(link, "ratio", 2), AdvSet(link, "typ", 3);
            AdvSet(link, "comp_gain", 0), AdvSet(link, "expan_thres", 0);
            break;
        case 4:
            AdvSet(link, "center", 0), AdvSet(link, "typ", 4), AdvSet(link, "comp_gain", 0);
            // time_mode is the one write here with the notify flag, and it comes last, when the
            // mode's other values are in place.
            AdvSet(link, "expan_thres", 0), AdvSet(link, "time_mode", 1, true);
            break;
        case 5:
            AdvSet(link, "center", 0), AdvSet(link, "ratio", 1), AdvSet(link, "threshold", -100);
            AdvSet(link, "typ", 5), AdvSet(link, "expan_thres", 0), AdvSet(link, "expan_ratio", 1);
            break;
        case 7:
            AdvSet(link, "center", -20), AdvSet(link, "ratio", 1), AdvSet(link, "typ", 7);
            AdvSet(link, "comp_gain", 0), AdvSet(link, "expan_thres", -40), AdvSet(link, "expan_ratio", 1);
            break;
        default: break;
    }
}

void RecordAdvancedDynamicsOpeningValues(DSPA_ParamLink* link) {
    AdvancedDynamicsOpeningValuesRecord& o = AdvancedDynamicsOpeningValues;
    // A negative PrevLen is replaced in the effect before the copy is taken, so the record gets
    // the new value and not the negative one.
    if (AdvGet(link, "PrevLen") < 0.0f) AdvSet(link, "PrevLen", 12000.0f);
    // The whole-number fields drop their fraction towards zero: a threshold of -59.5 is recorded,
    // and later restored, as -59. Without a link every field becomes 0.
    o.typ = static_cast<int16_t>(AdvGet(link, "typ")), o.threshold = static_cast<int16_t>(AdvGet(link, "threshold"));
    o.time_mode = static_cast<int16_t>(AdvGet(link, "time_mode"));
    o.comp_mode = static_cast<int32_t>(AdvGet(link, "comp_mode")), o.PrevLen = static_cast<int32_t>(AdvGet(link, "PrevLen"));
    o.center = AdvGet(link, "center"), o.ratio = AdvGet(link, "ratio"), o.attack = AdvGet(link, "attack");
    o.release = AdvGet(link, "release"), o.soft = AdvGet(link, "soft"), o.limit_thres = AdvGet(link, "limit_thres");
    o.comp_gain = AdvGet(link, "comp_gain"), o.expan_thres = AdvGet(link, "expan_thres");
    o.expan_ratio = AdvGet(link, "expan_ratio");
}

void RestoreAdvancedDynamicsOpeningValues(DSPA_ParamLink* link) {
    const AdvancedDynamicsOpeningValuesRecord& o = AdvancedDynamicsOpeningValues;
    AdvSet(link, "typ", o.typ), AdvSet(link, "threshold", o.threshold), AdvSet(link, "comp_mode", static_cast<float>(o.comp_mode));
    AdvSet(link, "PrevLen", static_cast<float>(o.PrevLen)), AdvSet(link, "center", o.center), AdvSet(link, "ratio", o.ratio);
    AdvSet(link, "attack", o.attack), AdvSet(link, "release", o.release), AdvSet(link, "soft", o.soft);
    AdvSet(link, "limit_thres", o.limit_thres), AdvSet(link, "comp_gain", o.comp_gain);
    AdvSet(link, "expan_thres", o.expan_thres), AdvSet(link, "expan_ratio", o.expan_ratio);
    // Written after the other recorded values because it alone carries the notify flag.
    AdvSet(link, "time_mode", o.time_mode, true);
    // A null link reads as Version 0, which is below 8000, so the link itself is tested before the
    // writes by id.
    if (AdvGet(link, "Version") < 8000.0f && link) {
        SetAdvancedDynamicsParameterById(link, 6, 7.0f, false);
        SetAdvancedDynamicsParameterById(link, 31, 8000.0f, false);
    }
}

bool ReadAdvancedDynamicsSetup(DSPA_ParamLink* link, const std::string& file) {
    if (!link) return false;
    const int32_t version = plat::os::GetPrivateProfileInt(kAdvSection, "Version", 0, file);
    const int32_t type = plat::os::GetPrivateProfileInt(kAdvSection, "Type", 1, file);
    // A type outside 1..7 leaves the effect's mode as it is. Below version 8000 the type does not
    // last, since mode 7 is written over it further down.
    if (type >= 1 && type <= 7) AdvSet(link, "typ", static_cast<float>(type));
    std::string timeText;
    plat::os::GetPrivateProfileString(kAdvSection, "time_mode", "0", timeText, 100, file);
    // A time_mode that is missing, 0 or not a number gives 0 and marks the file as older. The
    // Version number plays no part in this test.
    const bool older = std::atol(timeText.c_str()) == 0;
    // File and parameter names cross here: "Threshold" is the parameter center, while "Gate" is
    // the parameter threshold. WriteAdvancedDynamicsSetup pairs them the same way.
    AdvSetLimited(link, "center", 0, AdvReadReal(file, "Threshold", "-6.0"));
    AdvSetLimited(link, "ratio", 1, AdvReadReal(file, "Ratio", "1.0"));
    AdvSetLimited(link, "attack", 4, AdvReadReal(file, "Attack", "20.0"));
    AdvSetLimited(link, "release", 5, AdvReadReal(file, "Release", older ? "100.0" : "50.0"));
    AdvSetLimited(link, "threshold", 2, AdvReadReal(file, "Gate", "-100"));
    if (older) {
        // An older file gets these fixed values even if it happens to hold keys of the same names.
        AdvSet(link, "comp_mode", 1), AdvSet(link, "expan_thres", 0), AdvSet(link, "expan_ratio", 1);
        AdvSet(link, "limit_thres", 0), AdvSet(link, "time_mode", 3, true), AdvSet(link, "soft", 1);
        AdvSet(link, "comp_gain", 0);
    } else {
        AdvSetLimited(link, "limit_thres", 10, AdvReadReal(file, "limit_thres", "0.0"));
        AdvSetLimited(link, "comp_gain", 11, AdvReadReal(file, "comp_gain", "0.0"));
        AdvSetLimited(link, "expan_thres", 12, AdvReadReal(file, "expan_thres", "0.0"));
        AdvSetLimited(link, "expan_ratio", 13, AdvReadReal(file, "expan_ratio", "1.0"));
        AdvSetLimited(link, "time_mode", 14, plat::os::GetPrivateProfileInt(kAdvSection, "time_mode", 1, file), true);
        AdvSetLimited(link, "comp_mode", 15, plat::os::GetPrivateProfileInt(kAdvSection, "comp_mode", 3, file));
        // A missing "soft" reads as -100, outside its range: the knee's least width.
        AdvSetLimited(link, "soft", 9, AdvReadReal(file, "soft", "-100"));
    }
    // Must follow the write of "Type" to win over it. A file of version 7500 gets mode 7 here but
    // still keeps its own PrevLen, which is read from version 7000 on.
    if (version < 8000) AdvSet(link, "typ", 7);
    AdvSet(link, "Version", 8000);
    const int32_t prevLen = version >= 7000 ? plat::os::GetPrivateProfileInt(kAdvSection, "PrevLen", 12000, file) : 12000;
    AdvSet(link, "PrevLen", static_cast<float>(std::clamp(prevLen, 0, 12000)), true);
    return older;
}

bool WriteAdvancedDynamicsSetup(DSPA_ParamLink* link, const std::string& file) {
    if (!link) return false;
    auto whole = [&](const char* n) {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", static_cast<long>(AdvGet(link, n)));
        return std::string(t);
    };
    auto real = [&](const char* n) {
        char t[64];
        // Gives six decimals, so 0.5 is stored as "0.500000"; the whole-number form above drops
        // any fraction.
        std::snprintf(t, sizeof t, "%lf", static_cast<double>(AdvGet(link, n)));
        return std::string(t);
    };
    // All values are taken from the effect before the first key is written.
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"Version", "8000"},
        {"Type", whole("typ")},
        {"Threshold", real("center")},
        {"Ratio", real("ratio")},
        {"Attack", real("attack")},
        {"Release", real("release")},
        {"Gate", real("threshold")},
        {"limit_thres", real("limit_thres")},
        {"comp_gain", real("comp_gain")},
        {"expan_thres", real("expan_thres")},
        {"expan_ratio", real("expan_ratio")},
        {"time_mode", whole("time_mode")},
        {"comp_mode", whole("comp_mode")},
        {"soft", real("soft")},
        {"PrevLen", whole("PrevLen")},
    };
    // Lives until the function returns, so it spans all the writes, and an early return after a
    // failed write ends it too.
    plat::os::ProfileBatch batch;
    for (const auto& [key, value] : keys)
        if (!plat::os::WritePrivateProfileString(kAdvSection, key, value.c_str(), file)) return false;
    return true;
}

bool IsAdvancedDynamicsSetupFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[30] = {};
    const size_t n = std::fread(head, 1, 29, f);
    std::fclose(f);
    // Built from the byte count, so a zero byte does not cut the text short. The mark must lie
    // wholly within the 29 bytes and can start at offset 20 at the latest (20 + 9 = 29).
    return std::string(head, n).find("[Dynamics") != std::string::npos;
}
