// The dynamics dialogs' preset files.
#include "fxdialogs/dynamics/DynamicsPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"

namespace {

// A key as a real number; `def` when missing or not a number.
double ReadReal(const char* section, const char* key, double def, const std::string& path) {
    // The buffer text stays empty for an absent key, because the profile call gets "" as its
    // default; the caller's own default is applied after parsing.
    std::string text;
    plat::os::GetPrivateProfileString(section, key, "", text, 100, path);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod leaves `end` at the start of the text when it finds no number, so an absent key and a
    // word both give `def`. A "nan" has to be caught here as well: both comparisons of std::clamp
    // are false for it, so it would pass through the callers' limits unchanged.
    return end == text.c_str() || !std::isfinite(v) ? def : v;
}
int32_t ReadWhole(const char* section, const char* key, int32_t def, const std::string& path) {
    std::string text;
    plat::os::GetPrivateProfileString(section, key, "", text, 100, path);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return def;
    // A long has 64 bits on some platforms; limiting it first makes 3000000000 read as 2147483647
    // instead of wrapping to a negative number in the cast.
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}
bool Write(const char* section, const char* key, const char* fmt, double v, const std::string& path, bool whole) {
    char t[64];
    // The whole-number formats hold %ld and need a long argument, so `whole` and `fmt` have to
    // agree at each call.
    if (whole) std::snprintf(t, sizeof t, fmt, static_cast<long>(v));
    else std::snprintf(t, sizeof t, fmt, v);
    return plat::os::WritePrivateProfileString(section, key, t, path);
}

}  // namespace

int32_t DynamicsModeFromType(int32_t type) {
    // 0 stands for "no mode", and ReadDynamicsPreset then leaves the mode of the settings as it
    // was.
    if (type < 1 || type > 7) return 0;
    return type == 6 ? 4 : type;
}

void ReadDynamicsPreset(const std::string& path, DynamicsPreviewSettings* s) {
    if (!s) return;
    const char* sec = "Dynamics";
    // The mode has to be settled before the ratio, whose upper limit depends on it: "Ratio" 15
    // stays 15 in mode 3 and becomes 10 in the other modes. A missing "Type" reads as 1.
    if (const int32_t m = DynamicsModeFromType(ReadWhole(sec, "Type", 1, path))) s->mode = static_cast<int16_t>(m);
    s->threshold = static_cast<float>(std::clamp(ReadReal(sec, "Threshold", -6.0, path), -60.0, 0.0));
    // Ratios are limited by value: a negative one would turn the signal over.
    s->ratio = static_cast<float>(std::clamp(ReadReal(sec, "Ratio", 1.0, path), 1.0, s->mode == 3 ? 20.0 : 10.0));
    s->attack = static_cast<float>(std::clamp(ReadReal(sec, "Attack", 20.0, path), 0.1, 10000.0));
    s->release = static_cast<float>(std::clamp(ReadReal(sec, "Release", 100.0, path), 0.1, 10000.0));
    s->outputGain = static_cast<float>(std::clamp(ReadReal(sec, "Gain", 0.0, path), -20.0, 20.0));
    s->gate = static_cast<int16_t>(std::clamp(ReadWhole(sec, "Gate", -100, path), -100, 0));
}

bool WriteDynamicsPreset(const std::string& path, const DynamicsPreviewSettings& s) {
    const char* sec = "Dynamics";
    // The && chain stops at the first key that cannot be written; the keys written before it stay
    // in the file.
    bool ok = Write(sec, "Type", "%ld", s.mode, path, true);
    ok = ok && Write(sec, "Threshold", "%lf", s.threshold, path, false);
    ok = ok && Write(sec, "Ratio", "%lf", s.ratio, path, false);
    ok = ok && Write(sec, "Attack", "%lf", s.attack, path, false);
    ok = ok && Write(sec, "Release", "%lf", s.release, path, false);
    ok = ok && Write(sec, "Gate", "%ld", s.gate, path, true);
    ok = ok && Write(sec, "Distortion", "%ld", s.distortionLevel, path, true);
    ok = ok && Write(sec, "DistDB", "%ld", s.distortionThreshold, path, true);
    ok = ok && Write(sec, "Gain", "%lf", s.outputGain, path, false);
    return ok;
}

bool IsDynamicsPresetFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[30] = {};
    const size_t n = std::fread(head, 1, 29, f);
    std::fclose(f);
    // The string is built with the count really read, so a file shorter than 29 bytes is searched
    // over what it holds and one with zero bytes is not cut short.
    const std::string text(head, n);
    return text.find("[Dynamics") != std::string::npos;
}

void ReadDistortionPreset(const std::string& path, int32_t* level, int32_t* threshold) {
    // Either pointer may be null when the caller wants just the other value.
    if (level) *level = std::clamp(ReadWhole("Dynamics", "Distortion", 0, path), -100, 100);
    if (threshold) *threshold = std::clamp(ReadWhole("Dynamics", "DistDB", -20, path), -100, 0);
}

bool WriteDistortionPreset(const std::string& path, int32_t level, int32_t threshold) {
    return Write("Dynamics", "Distortion", "%ld", level, path, true) &&
           Write("Dynamics", "DistDB", "%ld", threshold, path, true);
}

// A value out of range goes back to a fixed default, not to the nearest limit: 31 gives 2, not 30.
int32_t CheckDeclipSamples(int32_t v) { return v < 0 || v > 30 ? 2 : v; }
// The range test is written negated so that a NaN, for which both comparisons are false, also ends
// at -0.1.
float CheckDeclipDb(float v) { return !(v >= -100.0f && v <= 100.0f) ? -0.1f : v; }
int32_t CheckDeclipSmooth(int32_t v) { return v < 1 || v > 18 ? 1 : v; }

void ReadDeclipPreset(const std::string& path, DeclipParameterSet* p) {
    if (!p) return;
    p->Samples = CheckDeclipSamples(ReadWhole("Declipping", "Samples", 3, path));
    p->dB = CheckDeclipDb(static_cast<float>(ReadReal("Declipping", "dB", -0.1, path)));
    p->Smooth = CheckDeclipSmooth(ReadWhole("Declipping", "Smooth", 1, path));
    p->Flags = ReadWhole("Declipping", "Flags", 1, path);
}

bool WriteDeclipPreset(const std::string& path, const DeclipParameterSet& p) {
    return Write("Declipping", "Samples", "%ld", p.Samples, path, true) &&
           Write("Declipping", "Smooth", "%ld", p.Smooth, path, true) &&
           Write("Declipping", "Flags", "%ld", p.Flags, path, true) &&
           Write("Declipping", "dB", "%lf", p.dB, path, false);
}
