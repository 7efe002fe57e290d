// FFT-filter and vocoder preset files, and the spectral simulation's match filter.
#include "DSP/spectral/SpectralPresets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace {

// Number of 4-byte floats in a curve file, 4096 bytes in all. The same count sizes the buffers
// asked of the effects, caps ReadPresetCurve and sets how much WritePresetCurve writes, so
// changing it changes the file format too.
constexpr int32_t kCurveValues = 1024;
const char* const kFilterSection = "FFT-Filter-Parameter";
const char* const kVocoderSection = "Vocoder-Parameter";

// Tests by opening for reading, so a file that is there but cannot be read counts as missing.
bool FileExists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return static_cast<bool>(f);
}

// A key's value as a number; a missing key or one that is not a number gives `def`.
double ReadNumber(const char* section, const char* key, double def, const std::string& file) {
    std::string text;
    plat::os::GetPrivateProfileString(section, key, "", text, 64, file);
    if (text.empty()) return def;
    char* end = nullptr;
    // strtod converts the longest numeric start of the text and leaves `end` at the first
    // character it did not use; `end` still at the start means there was no number at all.
    const double v = std::strtod(text.c_str(), &end);
    // Every value is kept as a float: one beyond its range would be infinite there.
    if (end == text.c_str() || !std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return def;
    while (*end == ' ' || *end == '\t') ++end;
    // Only blanks may follow the number: "20.0 " gives 20, while "20 dB" stops at the "d" and
    // gives `def`.
    return *end ? def : v;
}
int32_t ReadInt(const char* section, const char* key, int32_t def, const std::string& file) {
    const double v = ReadNumber(section, key, def, file);
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. A fraction is cut towards zero, so 2.9 reads as 2.
    return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int32_t>(v) : def;
}

void WriteFloat(const char* section, const char* key, float v, const std::string& file) {
    char text[64];
    // Keeps six decimals, so anything below half a millionth in size is stored as zero. The
    // largest float needs 39 digits before the point and still fits the 64 characters.
    std::snprintf(text, sizeof text, "%lf", static_cast<double>(v));
    plat::os::WritePrivateProfileString(section, key, text, file);
}
void WriteInt(const char* section, const char* key, float v, const std::string& file) {
    char text[32];
    // The cast drops the fraction: a setting of 2.9 is saved as 2.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
    plat::os::WritePrivateProfileString(section, key, text, file);
}

// "Range" 1 full, 2 bass, 3 treble: the horizontal zoom and scroll it stands for.
void ApplyRange(int32_t range, void (*set)(DSPA_ParamLink*, int32_t, float, bool), DSPA_ParamLink* link) {
    // Entry 0 only pads the tables so that `range` can index them directly. Range 2 sets zoom 69
    // and scroll 1, range 3 zoom 26 and scroll 1000; a value outside 1 to 3 leaves both settings
    // alone.
    static const float kZoom[4] = {0, 1, 69, 26}, kScroll[4] = {0, 1, 1, 1000};
    if (range < 1 || range > 3) return;
    set(link, 19, kZoom[range], false);
    set(link, 16, kScroll[range], false);
}

// The display keys both preset kinds share, in their order, with their ids.
struct DisplayKey {
    const char* key;
    int32_t id;
    double def;
    bool isFloat;
};

// Buffer 10 of the link's effect, with its size given in bytes. Null when there is no effect or no
// buffer: loading then skips the curve, and saving still succeeds without one.
float* VocoderCurve(DSPA_ParamLink* link) {
    if (!link || !link->effect) return nullptr;
    return reinterpret_cast<float*>(link->effect->GetBufferData(10, kCurveValues * 4));
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Returns how many values were read, or -1 when the file does not open or the arguments are
// unusable. Entries past the end of a short file are not written, so a caller that needs a defined
// tail fills the buffer beforehand.
int32_t ReadPresetCurve(const std::string& file, float* values, int32_t count, float fill) {
    std::ifstream in(file, std::ios::binary);
    if (!in || !values || count <= 0) return -1;
    // `bytes` holds kCurveValues floats, so a larger `count` must be cut down to that.
    const int32_t want = std::min(count, kCurveValues);
    char bytes[kCurveValues * 4];
    in.read(bytes, want * 4);
    // The division drops an incomplete last value: 4094 bytes give 1023 values.
    const int32_t got = static_cast<int32_t>(in.gcount() / 4);
    for (int32_t i = 0; i < got; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes + 4 * i);
        // Puts the value together from little-endian bytes, whatever the host's byte order. The
        // top byte is made unsigned first, because shifting 128 or more left by 24 does not fit a
        // signed int.
        const uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        float v;
        std::memcpy(&v, &u, 4);
        // An infinite or NaN value would spread through whatever uses the curve, so the neutral
        // value replaces it.
        values[i] = std::isfinite(v) ? v : fill;
    }
    return got;
}

// `values` must hold kCurveValues floats. Writing goes to a temporary file beside the target, so a
// write that fails halfway leaves an existing curve file as it was.
bool WritePresetCurve(const std::string& file, const float* values) {
    if (!values) return false;
    const std::string temp = file + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename
        // below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (int32_t i = 0; i < kCurveValues; ++i) {
            uint32_t u;
            std::memcpy(&u, &values[i], 4);
            const char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                               static_cast<char>(u >> 24)};
            out.write(b, 4);
        }
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- FFT filter

FilterPresetValues ReadFFTFilterPresetText(const std::string& path) {
    FilterPresetValues v;
    const char* s = kFilterSection;
    v.spectralSim = ReadInt(s, "SpectralSim", 0, path) != 0;
    v.mix = static_cast<float>(ReadNumber(s, "Mix", 20.0, path));
    v.mixOld = static_cast<float>(ReadNumber(s, "Mixold", 20.0, path));
    v.levelFigure = static_cast<float>(ReadNumber(s, "LevelFigure", 0.0, path));
    v.vol2Old = static_cast<float>(ReadNumber(s, "Vol2old", 1.0, path));
    v.bypass = ReadInt(s, "BypFilter", 0, path);
    v.scrollY = ReadInt(s, "ScrollY", 500, path);
    v.scrollX = ReadInt(s, "ScrollX", 1, path);
    v.scrollYFilter = ReadInt(s, "ScrollYFilter", 500, path);
    v.zoomX = ReadInt(s, "ZoomX", 0, path);
    v.showNotes = ReadInt(s, "ShowNotes", 1, path);
    static const int32_t kZoom[4] = {0, 1, 69, 26}, kScroll[4] = {0, 1, 1, 1000};
    const int32_t range = ReadInt(s, "Range", 0, path);
    // Comes after ZoomX and ScrollX are read because a valid Range overrules them: Range=2 gives
    // zoom 69 and scroll 1 whatever those keys say.
    if (range >= 1 && range <= 3) v.zoomX = kZoom[range], v.scrollX = kScroll[range];
    v.drawmode = ReadInt(s, "Drawmode", 1, path);
    v.freqLinLog = ReadInt(s, "Freq_lin_vs_log", 2, path);
    v.dbLinLog = ReadInt(s, "dB_lin_vs_log", 2, path);
    return v;
}

// Loads the curve first, then the parameters, then brings the engine into line. A false result
// from the later engine check comes after the curve and parameters have already been replaced.
bool LoadFFTFilterPreset(DSPA_ParamLink* link, const std::string& path) {
    if (path.empty()) {
        ShowMessage("Handling of empty string not implemented yet.", MB_OK);
        return false;
    }
    if (!link || !link->engine) return false;
    // The simulation flag is needed before anything else because it decides which buffer takes the
    // curve and what its neutral value is.
    const bool sim = ReadFFTFilterPresetText(path).spectralSim;
    const std::string curve = path + "x";
    // Without a curve file the buffer keeps its present curve and the rest of the preset still
    // loads.
    if (FileExists(curve)) {
        if (float* buffer = GetFilterEditorBuffer(link, sim ? 28 : 10, kCurveValues)) {
            const float fill = sim ? 0.0f : 1.0f;
            // Covers the tail of a short file: with 512 stored values, entries 512 to 1023 stay at
            // the neutral value instead of keeping the previous preset's curve.
            std::fill(buffer, buffer + kCurveValues, fill);
            ReadPresetCurve(curve, buffer, kCurveValues, fill);
            // A simulation curve also goes to buffer 29, the one SaveFFTFilterPreset writes out;
            // without this copy, saving again would store an older curve.
            if (sim)
                if (float* stored = GetFilterEditorBuffer(link, 29, kCurveValues))
                    std::copy(buffer, buffer + kCurveValues, stored);
        }
    }
    const FilterPresetValues v = ReadFFTFilterPresetText(path);
    auto set = [link](int32_t id, float value) { SetFilterEditorParameter(link, id, value, false); };
    set(1, v.mix), set(30, v.mixOld), set(7, v.levelFigure), set(9, v.vol2Old), set(14, static_cast<float>(v.bypass));
    set(17, static_cast<float>(v.scrollY)), set(16, static_cast<float>(v.scrollX));
    set(18, static_cast<float>(v.scrollYFilter)), set(19, static_cast<float>(v.zoomX));
    set(21, static_cast<float>(v.showNotes)), set(20, static_cast<float>(v.drawmode));
    set(22, static_cast<float>(v.freqLinLog)), set(23, static_cast<float>(v.dbLinLog));
    // The engine takes the preset: the simulation mark, its FFT size from the view
    // settings (a preset's own "Resolution" is not read), the view settings from
    // the parameters just set, its buffers for that size; an open editor redraws.
    DSPA_Engine* e = link->engine;
    SpectralFilterParams* view = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    SpectralEditorState* work = GetSpectralEditorState(e);
    if (!view || !work) return false;
    work->spectralSim = sim ? 1 : 0;
    set(29, sim ? 1.0f : 0.0f);
    work->binCount = view->Resolution;
    ReadGraphSettings(e, view);
    DSPA_Reinit(e);
    if (work->editorWindow) {
        ApplyFilterLevel(e, true);
        plat::win::InvalidateRect(static_cast<plat::win::HWND>(work->editorWindow), nullptr, false);
    }
    return true;
}

// On success `path` holds the name really used, which can differ from the one passed in by folder,
// extension and "(Clone)" mark. False also covers a user who cancels the file dialog.
bool SaveFFTFilterPreset(DSPA_ParamLink* link, std::string* path) {
    if (!path || !link || !link->engine) return false;
    const bool sim = GetFilterEditorParameter(link, 29) != 0.0f;
    size_t slash = path->find_last_of("/\\");
    // A last slash at the final position means a folder without a file name. The empty test stands
    // first because size() - 1 wraps round on an empty string.
    if (path->empty() || slash == path->size() - 1) {
        // No file name: the user names the preset, in the effects' preset folder.
        std::string folder = plat::os::ProgramFolderWin();
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        folder += "fx-preset\\";
        std::string name = sim ? "Preset (Clone).frf" : "Preset.frf";
        if (!SelectFileRequester(203, &folder, &name, "(*.frf)|*.frf|(*.*)|*.*||") || name.empty()) return false;
        if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
        *path = plat::os::ToLocalPath(folder + name);
        // The path has just been replaced, so the earlier slash position no longer applies.
        slash = path->find_last_of("/\\");
    }
    const std::string folder = slash == std::string::npos ? "" : path->substr(0, slash + 1);
    std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (name.empty()) return false;
    const size_t dot = name.find_last_of('.');
    // Whatever follows the last dot is replaced by the preset extension: "Room.txt" becomes
    // "Room.frf", and "v1.2" becomes "v1.frf".
    if (dot != std::string::npos) name.resize(dot);
    if (sim) {
        const std::string keep = Lower(LoadResString(62061, "RUVUZ IVODO"));
        // Marks simulation presets by name: "Room" becomes "Room (Clone)", while a name with
        // "clone" in it, in either case, or one equal to the resource text stays as it is.
        if (Lower(name) != keep && Lower(name).find("clone") == std::string::npos) name += " (Clone)";
    }
    *path = folder + name + ".frf";
    const float* curve = GetFilterEditorBuffer(link, sim ? 29 : 10, kCurveValues);
    // The curve is written before the settings, so a failure here leaves an existing preset text
    // unchanged. With no buffer the settings are saved alone.
    if (curve && !WritePresetCurve(*path + "x", curve)) return false;
    const std::string& file = *path;
    // The mark DeleteFFTFilterPreset looks for when it is asked to check.
    plat::os::WritePrivateProfileString(kFilterSection, "UserSaved", "1", file);
    WriteInt(kFilterSection, "SpectralSim", sim ? 1.0f : 0.0f, file);
    auto get = [link](int32_t id) { return GetFilterEditorParameter(link, id); };
    WriteFloat(kFilterSection, "Mix", get(1), file);
    WriteFloat(kFilterSection, "Mixold", get(30), file);
    WriteFloat(kFilterSection, "LevelFigure", get(7), file);
    WriteFloat(kFilterSection, "Vol2old", get(9), file);
    WriteInt(kFilterSection, "BypFilter", get(14), file);
    WriteInt(kFilterSection, "ScrollY", get(17), file);
    WriteInt(kFilterSection, "ScrollX", get(16), file);
    WriteInt(kFilterSection, "ScrollYFilter", get(18), file);
    // Zoom and scroll are saved as plain values and no Range key is written here, so a newly
    // created preset reloads exactly these two.
    WriteInt(kFilterSection, "ZoomX", get(19), file);
    plat::os::WritePrivateProfileString(kFilterSection, "Resolution", "2048", file);
    WriteInt(kFilterSection, "Drawmode", get(20), file);
    WriteInt(kFilterSection, "ShowNotes", get(21), file);
    WriteInt(kFilterSection, "Freq_lin_vs_log", get(22), file);
    WriteInt(kFilterSection, "dB_lin_vs_log", get(23), file);
    return true;
}

bool DeleteFFTFilterPreset(DSPA_ParamLink* link, const std::string& path, bool check) {
    (void)link;
    if (path.empty()) {
        ShowMessage("Handling of empty string not implemented yet.", MB_OK);
        return false;
    }
    // A missing mark reads as 0, so a preset without it is refused as well.
    if (check && ReadInt(kFilterSection, "UserSaved", 0, path) != 1) {
        ShowMessage("You cannot delete a preset not created by spectral simulator.", MB_OK);
        return false;
    }
    if (ShowMessage("The preset will be deleted! Are you sure?", MB_OKCANCEL) != IDOK) return false;
    const bool text = std::remove(path.c_str()) == 0;
    // The curve file may not exist, so its removal does not affect the result; only the settings
    // file decides that.
    std::remove((path + "x").c_str());
    return text;
}

// ---------------------------------------------------------------- vocoder

namespace {

struct NamedSetting {
    const char* key;
    double def;
};
// Each name serves both as the key in the file and as the parameter name given to the vocoder, on
// load and on save. Changing a spelling here would lose that setting from existing presets. The
// defaults apply on load only.
const NamedSetting kVocoderNamed[] = {{"SmoothTime", 10},  {"SampleDB", -10},     {"NoiseDB", -100},
                                      {"AmpSmooth", 0},    {"GlaettungFilter", 75}, {"Formant", 0},
                                      {"StereoZuTraeger", 0}, {"TauscheTraeger", 0}, {"ShiftFilter", 0}};
// These ids are set on the vocoder effect itself, where the kernel's per-block refresh reads them
// as decibel levels.
const struct {
    const char* key;
    int32_t id;
    double def;
} kVocoderMix[] = {{"MixModulator", 1212, -120}, {"MixCarrier", 1213, -120}, {"MixVocoder", 1214, 0}};

}  // namespace

// Both the settings and the curve file must exist, and this is tested before anything changes. The
// FFT-filter loader, by contrast, goes on without a curve.
bool LoadVocoderPreset(DSPA_ParamLink* link, const std::string& path) {
    if (path.empty() || !link || !link->engine || !FileExists(path) || !FileExists(path + "x")) return false;
    // The buffer is not filled beforehand, so a short curve file replaces only its first values.
    if (float* curve = VocoderCurve(link)) ReadPresetCurve(path + "x", curve, kCurveValues, 1.0f);
    auto set = [link](int32_t id, float v) { SetVocoderParameterById(link, id, v, false); };
    const char* s = kVocoderSection;
    set(7, static_cast<float>(ReadNumber(s, "LevelFigure", 0.0, path)));
    set(9, static_cast<float>(ReadNumber(s, "Vol2old", 1.0, path)));
    static const DisplayKey kInts[] = {{"BypFilter", 14, 0, false}, {"ScrollY", 17, 500, false},
                                       {"ScrollX", 16, 1, false},   {"ScrollYFilter", 18, 500, false},
                                       {"ZoomX", 19, 0, false},     {"ShowNotes", 21, 1, false},
                                       {"ModeFilter", 15, 2, false}};
    for (const DisplayKey& k : kInts) set(k.id, static_cast<float>(ReadInt(s, k.key, static_cast<int32_t>(k.def), path)));
    // The filter mode is also the frame engine's overlap (Filter_Precision).
    SetOverlapMode(link->engine, ReadInt(s, "ModeFilter", 2, path));
    // Has to follow the loop above, which sets zoom and scroll from their own keys; a valid Range
    // then replaces both.
    ApplyRange(ReadInt(s, "Range", 0, path), SetVocoderParameterById, link);
    for (const NamedSetting& n : kVocoderNamed) SetVocoderParameter(link, n.key, static_cast<float>(ReadNumber(s, n.key, n.def, path)));
    for (const auto& m : kVocoderMix) SetVocoderEffectParameter(link, m.id, static_cast<float>(ReadNumber(s, m.key, m.def, path)), false);
    set(20, static_cast<float>(ReadInt(s, "Drawmode", 1, path)));
    set(22, static_cast<float>(ReadInt(s, "Freq_lin_vs_log", 2, path)));
    set(23, static_cast<float>(ReadInt(s, "dB_lin_vs_log", 2, path)));
    set(21, static_cast<float>(ReadInt(s, "ShowNotes", 1, path)));
    return true;
}

bool SaveVocoderPreset(DSPA_ParamLink* link, std::string* path) {
    if (!path || path->empty() || !link || !link->engine) return false;
    const size_t slash = path->find_last_of("/\\");
    const size_t dot = path->find_last_of('.');
    // A dot inside a folder name is no extension: "a.b/voice" becomes "a.b/voice.voc", while
    // "voice.txt" keeps its own. The caller's string is changed, so it sees the final name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) *path += ".voc";
    const std::string& file = *path;
    const char* s = kVocoderSection;
    auto get = [link](int32_t id) { return GetVocoderParameterById(link, id); };
    WriteFloat(s, "LevelFigure", get(7), file);
    WriteFloat(s, "Vol2old", get(9), file);
    WriteInt(s, "BypFilter", get(14), file);
    WriteInt(s, "ScrollY", get(17), file);
    WriteInt(s, "ScrollX", get(16), file);
    WriteInt(s, "ScrollYFilter", get(18), file);
    WriteInt(s, "ZoomX", get(19), file);
    plat::os::WritePrivateProfileString(s, "Resolution", "2048", file);
    // One key for two uses: loading puts it back into parameter 15 and also sets the engine's
    // overlap from it.
    WriteInt(s, "ModeFilter", get(15), file);
    for (const NamedSetting& n : kVocoderNamed) WriteFloat(s, n.key, GetVocoderParameter(link, n.key), file);
    for (const auto& m : kVocoderMix) WriteFloat(s, m.key, GetVocoderEffectParameter(link, m.id), file);
    WriteInt(s, "Drawmode", get(20), file);
    WriteInt(s, "ShowNotes", get(21), file);
    WriteInt(s, "Freq_lin_vs_log", get(22), file);
    WriteInt(s, "dB_lin_vs_log", get(23), file);
    const float* curve = VocoderCurve(link);
    // The result reports the curve write only, and an effect without a curve buffer counts as
    // success.
    return !curve || WritePresetCurve(file + "x", curve);
}

// ---------------------------------------------------------------- match

bool ComputeMatchFilter(const float* source, const float* target, float* out, int32_t n) {
    // Works out the gain per value that turns `source` into `target`. Only this first refusal
    // leaves `out` unwritten.
    if (!out || n <= 0) return false;
    // Every later failure goes through here: `out` becomes a flat curve of ones and the result is
    // false, so the caller can still apply `out` without changing the signal.
    auto flat = [&] {
        std::fill(out, out + n, 1.0f);
        return false;
    };
    if (!source || !target) return flat();
    for (int32_t i = 0; i < n; ++i) {
        // A source of 0.5 and a target of 2 give a gain of 4. Two zeros give 1, since nothing
        // needs changing; a zero source with a nonzero target gives 0, which the next test
        // rejects.
        out[i] = source[i] != 0.0f ? target[i] / source[i] : (target[i] == 0.0f ? 1.0f : 0.0f);
        // One value outside the range makes the whole filter flat, even if the others were usable.
        // The test is written as a negation so that NaN, which fails both comparisons, is rejected
        // too.
        if (!(out[i] >= 1e-6f && out[i] <= 10000.0f)) return flat();
    }
    return true;
}
