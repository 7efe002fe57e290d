// The offline noise reduction dialog, its advanced settings, presets and graph,
// and the offline type 34.
#include "fxdialogs/restoration/NoiseReductionDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSP/restore/OfflineNoiseReduction.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Window.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Runs the offline noise reduction: a modal dialog picks a noise sample among the open wave
// projects and edits the strength, smoothing and spectral settings, and a registered processing
// function then reduces the range with them. Handlers change the settings, after which ShowState
// or RedrawGraph brings controls and graph in line. The dialog keeps its own spectral record;
// NrSetLive hands its FFT length and precision to the engine's live record and
// NrCopyAnalysisToLive hands over the rest. OK leaves the sample in NoisePreviewSample, and the
// processing checks that it is still open. InstallNoiseReductionDialog ties the dialog, the
// processing and the preview to the engine.
std::string CurrentNoiseSampleName = "NoiseSample";
// Position in the length list of the advanced settings, where entry i means 256 << i, so 2 stands
// for 1024. It is set by a choice in that list and by loading an advanced setup.
int16_t NoiseAdvancedResolutionIndex = 2;

// The static inside the function is built at the first call, so a hook can be set from another
// module's start-up whatever the order of initialisation. The callers test each hook before they
// call it.
NoiseReductionHooks& GetNoiseReductionHooks() {
    static NoiseReductionHooks h;
    return h;
}

namespace {

// Some of these numbers name other controls in the advanced window: 326 plays the noise here but
// is an accuracy radio there. An id therefore has a meaning only together with its window.
constexpr int kNrNoiseList = 251, kNrLoadNoise = 998, kNrPlayNoise = 326, kNrNoiseType = 387, kNrMaterial = 388;
// The five fader ids must stay consecutive and in this order, because Fader() turns an id into an
// array index by subtracting the first one.
constexpr int kNrFine = 993, kNrMix = 994, kNrAttack = 995, kNrRelease = 996, kNrStatic = 997;
constexpr int kNrAttackEdit = 256, kNrReleaseEdit = 258, kNrStaticEdit = 259, kNrMixEdit = 255, kNrAlphaEdit = 463;
constexpr int kNrPlayStop = 491, kNrPreview = 189, kNrPlayOriginal = 494, kNrAdvanced = 1009;
constexpr int kNrPresetList = 981, kNrSave = 389, kNrLoad = 483, kNrDelete = 393;
constexpr int kNrCopy = 302, kNrCrossfade = 4054, kNrExtended = 4144, kNrGraph = 507;
// The same bit stands for this dialog in two engine words: UndoFunctionFlags for the copy option
// and DestructiveCrossfadeFlags for the crossfade option.
constexpr uint32_t kNrOptionBit = 0x2000;
constexpr const char* kNrFilter = "(*.nrd)|*.nrd|(*.*)|*.*||";

// The settings the dialog's record holds (the live record of the engine takes
// Resolution and Filter_Precision from it when the dialog sets them).
SpectralFilterParams g_nrDialogParams{};
// It is cleared only after the first opening has applied its table row. An opening that ends
// early, because an old preview project stays open, leaves it set, and the next one counts as the
// first again.
bool g_nrFirstOpening = true;
// The note scale was chosen with its radio (it returns with a logarithmic axis).
bool g_nrNotesChosen = false;
// The graph's zoom level and the level the "All" and "Max" toggles return to; the
// hidden scroll bars' positions (465, 464, 466).
float g_nrZoomLevel = 0.0f, g_nrSavedZoomLevel = 0.0f;
// Index 0 runs from 0 to 10000, the other two from 0 to 1000. The positions outlive the dialog, so
// the next opening sets its bars from them.
int32_t g_nrBarPos[3] = {10000, 500, 500};

// An id without a string gives an empty text instead of null, because the results are assigned to
// strings and sent to list boxes.
const char* NrRes(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

// The comparison goes byte by byte after the lengths are found equal, so the index stays within
// both strings. The casts to unsigned char are needed since tolower is undefined for negative
// values, which a plain char can hold for accented letters.
bool NrSameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The buffer starts zeroed, so a message that copies nothing yields an empty string rather than
// leftover bytes.
std::string NrComboText(pw::HWND combo, int index) {
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

// The wave project a preview plays: the project itself, or for a virtual project
// the source of its first selected object with the marked range mapped onto it
// (none without such an object).
ProjektInfo* NrPreviewSource(ProjektInfo* pi) {
    // Null and wave projects come back as they are; the search below is for virtual projects.
    // Callers have to expect null as a result.
    if (!pi || !IsVirtualProject(pi)) return pi;
    // Tracks are walked in list order and the objects within each track, so "first selected" means
    // the first in that order, not the earliest in time.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source) {
                // The range is mapped before the source is returned, because the callers go
                // straight on to play that source and do not set a range themselves.
                MapRangeToObjectSource(o->ple_Source, o, pi);
                return o->ple_Source;
            }
    return nullptr;
}

// Finds an open wave project by name without regard to case; with two of the same name the first
// in the list wins. A single space is the "no sample" entry of the noise list and never matches a
// project.
ProjektInfo* NrProjectNamed(const std::string& name) {
    if (!GI || name.empty() || name == " ") return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (NrSameNoCase(p->pi_Name, name)) return p;
    return nullptr;
}

// Compares addresses and never reads through the pointer given, so it can be asked about a project
// that has been closed meanwhile. Keep it that way: the processing calls it before it touches the
// noise sample.
bool NrIsOpen(const ProjektInfo* pi) {
    if (!GI || !pi) return false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return true;
    return false;
}

// Both values pass through their validity functions on the way, so the live record does not simply
// mirror the dialog's. The handlers that change the length or precision call this while they hold
// the noise reduction lock.
void NrSetLive() {
    SpectralFilterParams& live = OfflineFilterParams();
    live.Resolution = ValidNoiseResolution(g_nrDialogParams.Resolution);
    live.Filter_Precision = ValidNoisePrecision(g_nrDialogParams.Filter_Precision);
}

// Everything but the FFT length and the precision goes to the live record at once.
void NrCopyAnalysisToLive() {
    SpectralFilterParams& live = OfflineFilterParams();
    // The whole record is assigned below, so these two are saved first and put back. If the
    // advanced list has set 32768 in the dialog record while the live record has 4096, the live
    // record stays at 4096 until NrSetLive runs.
    const int32_t n = live.Resolution, p = live.Filter_Precision;
    live = g_nrDialogParams;
    live.Resolution = n, live.Filter_Precision = p;
}

// Gives the starting values of a program run. Some last only briefly: OnInitDialog later applies
// the table row for type 3 and material 3, which is {2, 2, 0, 3, 4, 3, 20, 20}, so the smoothing
// ends up with static 4, attack 3, release 20 and mix 20. The view settings of the record are not
// in that table and stay.
void NrFirstOpeningDefaults() {
    NoiseReductionSettings& s = GetNoiseReductionSettings();
    NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    s.noiseType = 3, s.audioMaterial = 3, s.level = 2, s.strength = 4, s.resolution = 2, s.fine = 0;
    m.attack = 1, m.release = 10, m.staticSmooth = 1, m.mix = 40, m.tonalBase = -65;
    SpectralFilterParams& p = g_nrDialogParams;
    // The record is cleared first, so a field not named below starts from its own default and not
    // from what an earlier opening left.
    p = SpectralFilterParams{};
    p.Resolution = 4096, p.Analyse_Precision = 0, p.Analyse_Accuracy = 1;
    p.Drawmode = 1, p.Freq_lin_vs_log = 1, p.dB_lin_vs_log = 2;
    p.Scrollx = 1.0f, p.Scrolly = 50.0f, p.Zoomy_Filter = 0.0f, p.Zoomx = 0, p.Zoomy = 50;
    p.Notes_vs_kHz = 1, p.Threshold = -120, p.Edit_Mode = 3, p.Max_Range = 6, p.Min_Range = -152;
    p.Channels = 3, p.Gitter = 2, p.Number_Figures = 3, p.Filter_Precision = 3, p.Anal_Frames = 1, p.Morph_Mode = 2;
    p.Mode = 1;
}

// One row of presets for a noise type and a material. The fields res and level hold codes from 1
// to 3 that NrResolutionOf and NrStrengthOf translate; the others are taken over as they stand.
// The largest entry is 55, well within the signed byte, and a constant above 127 would not compile
// inside the braces.
struct NrNoiseRow {
    int8_t res, level, fine, precision, smooth, attack, release, mix;
};
// [noise type][audio material].
constexpr NrNoiseRow kNoiseRows[7][5] = {
    {{1, 1, 0, 3, 1, 0, 0, 40}, {3, 1, 0, 3, 1, 0, 0, 40}, {1, 1, 0, 3, 1, 0, 0, 40}, {2, 1, 0, 3, 1, 0, 0, 40},
     {3, 1, 0, 3, 1, 0, 0, 40}},
    {{1, 2, 0, 3, 3, 2, 20, 40}, {3, 2, 0, 3, 3, 2, 10, 40}, {1, 2, 0, 3, 2, 2, 20, 40}, {2, 2, 0, 3, 2, 2, 20, 40},
     {3, 2, 0, 3, 1, 3, 20, 40}},
    {{1, 2, 0, 3, 1, 0, 0, 40}, {3, 2, 0, 3, 1, 0, 0, 40}, {1, 2, 0, 3, 1, 0, 0, 40}, {2, 2, 0, 3, 1, 0, 0, 40},
     {3, 2, 0, 3, 1, 0, 0, 40}},
    {{1, 2, 0, 3, 3, 3, 20, 20}, {3, 2, 0, 3, 4, 3, 20, 20}, {1, 2, 0, 3, 3, 3, 20, 20}, {2, 2, 0, 3, 4, 3, 20, 20},
     {3, 2, 0, 3, 2, 5, 20, 20}},
    {{1, 2, 0, 4, 12, 5, 30, 12}, {3, 2, 0, 4, 12, 15, 20, 12}, {1, 2, 0, 4, 10, 15, 20, 12}, {2, 2, 0, 4, 12, 15, 15, 12},
     {3, 2, 0, 4, 6, 25, 20, 12}},
    {{1, 2, 0, 4, 12, 15, 20, 20}, {3, 2, 0, 4, 12, 15, 20, 20}, {1, 2, 0, 4, 12, 10, 20, 20}, {2, 2, 0, 4, 13, 15, 20, 15},
     {3, 2, 0, 4, 8, 25, 20, 20}},
    {{1, 2, 5, 4, 15, 50, 10, 15}, {3, 2, 5, 4, 15, 50, 10, 15}, {1, 2, 5, 4, 15, 40, 10, 15}, {2, 2, 5, 4, 15, 50, 10, 20},
     {3, 2, 5, 4, 12, 55, 10, 15}},
};

// Code 1 gives 2048, code 3 gives 8192, and anything else, code 2 included, gives 4096, so every
// code yields a usable length.
int32_t NrResolutionOf(int32_t res) { return res == 1 ? 2048 : res == 3 ? 8192 : 4096; }
// Levels 1, 2 and 3 give the strengths 2, 4 and 9, and an unknown level counts as 2. These are
// also the three strengths that ReadNoiseReductionPreset accepts.
int16_t NrStrengthOf(int32_t level) { return static_cast<int16_t>(level == 1 ? 2 : level == 3 ? 9 : 4); }

// The position in this list is the first index of kNoiseRows and the number stored as "Presnoise"
// in a preset. Reordering the texts alone would pair them with the wrong rows and change what
// existing presets mean.
const char* const kNoiseTypes[7] = {"Medium Tonal Noise (e.g. Hum)", "Hard Tonal Noise (e.g. hum)",
                                    "Low Broadband Noise",           "Medium Broadband Noise",
                                    "Hard Broadband Noise",          "Grammophone1 (Medium)",
                                    "Grammophone2 (Hard)"};
// The position is the second index of kNoiseRows and is stored as "Presaudio". The list box index
// is used directly as the table index, so the box must keep the entries in the order they are
// added.
const char* const kMaterials[5] = {"Speaking Voice", "Singing Voice", "Fast Beats / Percussion  ", "Songs",
                                   "Orchestral Instuments"};

// Callers append a preset's name straight to this text, so the folder has to end with a separator.
std::string NrPresetFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, nullptr, ".nrd");
    return folder;
}

// Appends the extension only when the file name has no dot of its own: "hum" becomes "hum.nrd",
// while "hum.old" is left alone.
std::string NrWithExtension(std::string path, const char* ext) {
    const size_t slash = path.find_last_of("\\/");
    // The search starts at the last separator, so a dot in a folder name does not count:
    // "my.sounds\hum" still gets its extension. Without any separator it starts at the beginning.
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ext;
    return path;
}

}  // namespace

// ---- the noise-type table and presets ----

void ApplyNoiseTypeRow(int32_t noiseType, int32_t material) {
    // The lock is held until the end, so another thread that takes it sees either the old row or
    // the whole new one. It is recursive, so functions called from here may take it again on the
    // same thread.
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    NoiseReductionSettings& s = GetNoiseReductionSettings();
    NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    // Indices outside the table fall to the nearest row or column. Type 4 with material 2 selects
    // {1, 2, 0, 4, 10, 15, 20, 12}: length 2048, strength 4, fine 0, precision 4, static smoothing
    // 10, attack 15, release 20 and mix 12.
    const NrNoiseRow& r = kNoiseRows[std::clamp(noiseType, 0, 6)][std::clamp(material, 0, 4)];
    s.noiseType = static_cast<int16_t>(std::clamp(noiseType, 0, 6));
    s.audioMaterial = static_cast<int16_t>(std::clamp(material, 0, 4));
    s.resolution = r.res, s.level = r.level, s.strength = NrStrengthOf(r.level), s.fine = r.fine;
    m.staticSmooth = r.smooth, m.attack = r.attack, m.release = r.release, m.mix = r.mix, m.tonalBase = -65;
    g_nrDialogParams.Filter_Precision = r.precision;
    g_nrDialogParams.Resolution = NrResolutionOf(r.res);
    // It must follow the two assignments above, because it copies from the dialog record.
    NrSetLive();
    UpdateNoiseAbsorption();
    CheckNoiseAnalysisCurrent();
}

// Stores the settings as whole numbers in one section of a profile file and returns 1 only when
// every key was written. "Stren" is the level code and "Strength" the value derived from it. "Res"
// is the code 1 to 3, not the FFT length, so a length that was chosen in the advanced window is
// not part of a preset.
int WriteNoiseReductionPreset(const std::string& path) {
    const NoiseReductionSettings& s = GetNoiseReductionSettings();
    const NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    const std::pair<const char*, long> keys[] = {
        {"Presaudio", s.audioMaterial}, {"Presnoise", s.noiseType}, {"Precision", g_nrDialogParams.Filter_Precision},
        {"StrengthFine", s.fine},       {"Strength", s.strength},   {"Stren", s.level},
        {"Res", s.resolution},          {"Attack", m.attack},       {"Release", m.release},
        {"Smooth", m.staticSmooth},     {"MixQor50", m.mix},        {"Histo", g_nrDialogParams.Drawmode},
        {"Scalex", g_nrDialogParams.Freq_lin_vs_log}, {"Scaley", g_nrDialogParams.dB_lin_vs_log}};
    bool ok = true;
    for (const auto& k : keys) {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", k.second);
        // The write stands before "&& ok", so the remaining keys are still written after one has
        // failed. The other way round, the first failure would skip the rest.
        ok = plat::os::WritePrivateProfileString("Denoising", k.first, t, path) && ok;
    }
    return ok ? 1 : 0;
}

// Returns 0 and changes nothing when the file does not exist. Otherwise the preset's settings are
// replaced: a missing key takes the fixed default named here, not the current value as in
// ReadNoiseAdvancedSetup, and most numbers are cut to their control's range.
int ReadNoiseReductionPreset(const std::string& path) {
    if (!plat::os::FileExists(path)) return 0;
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    NoiseReductionSettings& s = GetNoiseReductionSettings();
    NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    auto get = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt("Denoising", key, def, path); };
    std::string bad;
    std::string text;
    // Read as text first, so a missing key, which gives an empty string, can be told from a wrong
    // number. Only a wrong number is reported; the missing key takes its default without a
    // message.
    plat::os::GetPrivateProfileString("Denoising", "Precision", "", text, 32, path);
    // A number is valid when the validity function returns it unchanged. A 5 in the file comes
    // back as 3, so it is named in the message and 3 is used below.
    if (!text.empty() && ValidNoisePrecision(std::atoi(text.c_str())) != std::atoi(text.c_str()))
        bad += " the precision " + text + " is not 2, 3, 4, 7, 8 or 10 (3 is used);";
    plat::os::GetPrivateProfileString("Denoising", "Res", "", text, 32, path);
    if (!text.empty() && (std::atoi(text.c_str()) < 1 || std::atoi(text.c_str()) > 3))
        bad += " the resolution " + text + " is not 1, 2 or 3 (kept);";
    if (!bad.empty()) ShowMessage(path + ":" + bad, 0);
    s.audioMaterial = static_cast<int16_t>(std::clamp(get("Presaudio", 1), 0, 4));
    s.noiseType = static_cast<int16_t>(std::clamp(get("Presnoise", 1), 0, 6));
    // A precision the reduction has no geometry for counts as 3.
    g_nrDialogParams.Filter_Precision = ValidNoisePrecision(get("Precision", 1));
    s.fine = static_cast<int16_t>(std::clamp(get("StrengthFine", 0), -20, 20));
    const int32_t strength = get("Strength", 4);
    // Strengths other than the three that the levels produce are replaced by 4, the value of the
    // middle level.
    s.strength = static_cast<int16_t>(strength == 2 || strength == 9 ? strength : 4);
    s.level = static_cast<int16_t>(std::clamp(get("Stren", 2), 1, 3));
    // Not clamped here, because the range check further down has to see the number as it stands in
    // the file.
    s.resolution = static_cast<int16_t>(get("Res", 2));
    m.staticSmooth = static_cast<int16_t>(std::clamp(get("Smooth", 1), 0, 20));
    m.release = static_cast<int16_t>(std::clamp(get("Release", 10), 0, 100));
    m.mix = static_cast<int16_t>(std::clamp(get("MixQor50", 40), 0, 40));
    // A file that has the key "Mix" gets the mix 40, whatever its number is and whatever
    // "MixQor50" says. The 999 is only the default by which a missing key is recognised.
    if (get("Mix", 999) != 999) m.mix = 40;
    m.attack = static_cast<int16_t>(std::clamp(get("Attack", 1), 0, 100));
    g_nrDialogParams.Drawmode = static_cast<int16_t>(std::clamp(get("Histo", 1), 1, 2));
    g_nrDialogParams.Freq_lin_vs_log = static_cast<int16_t>(std::clamp(get("Scalex", 1), 1, 2));
    g_nrDialogParams.dB_lin_vs_log = static_cast<int16_t>(std::clamp(get("Scaley", 2), 1, 2));
    // Codes 1, 2 and 3 set the length to 2048, 4096 or 8192. With any other code the length in use
    // is kept, as the message above has said.
    if (s.resolution >= 1 && s.resolution <= 3) g_nrDialogParams.Resolution = NrResolutionOf(s.resolution);
    else s.resolution = 2, g_nrDialogParams.Resolution = ValidNoiseResolution(g_nrDialogParams.Resolution);
    // Two calls are needed: this one passes on the length and the precision, which the next one
    // deliberately leaves out while it copies everything else.
    NrSetLive();
    NrCopyAnalysisToLive();
    UpdateNoiseAbsorption();
    CheckNoiseAnalysisCurrent();
    return 1;
}

namespace {
// A key's position is its number in the two switches below, and the read and write loops run over
// exactly these 23 entries. A new key has to be added in all of these places, with the same
// number.
const char* const kAdvancedKeys[] = {"Resolution", "Mode", "Analyse_Precision", "Morph_Mode", "Drawmode",
                                     "Notes_vs_kHz", "Threshold", "Freq_lin_vs_log", "dB_lin_vs_log", "Edit_Mode",
                                     "Max_Range", "Min_Range", "Channels", "Gitter", "Number_Figures",
                                     "Filter_Precision", "Analyse_Accuracy", "Scrollx", "Scrolly", "Zoomx", "Zoomy",
                                     "Zoomy_Filter", "Anal_Frames"};
// Turns field k into the whole number that is written to the setup. The float fields lose their
// fraction: a Scrollx of 1.7 is stored as 1. Index 22 is handled by the default branch.
long NrAdvancedValue(const SpectralFilterParams& p, int k) {
    switch (k) {
        case 0: return p.Resolution;
        case 1: return p.Mode;
        case 2: return p.Analyse_Precision;
        case 3: return p.Morph_Mode;
        case 4: return p.Drawmode;
        case 5: return p.Notes_vs_kHz;
        case 6: return p.Threshold;
        case 7: return p.Freq_lin_vs_log;
        case 8: return p.dB_lin_vs_log;
        case 9: return p.Edit_Mode;
        case 10: return p.Max_Range;
        case 11: return p.Min_Range;
        case 12: return p.Channels;
        case 13: return p.Gitter;
        case 14: return p.Number_Figures;
        case 15: return p.Filter_Precision;
        case 16: return p.Analyse_Accuracy;
        case 17: return static_cast<long>(p.Scrollx);
        case 18: return static_cast<long>(p.Scrolly);
        case 19: return p.Zoomx;
        case 20: return p.Zoomy;
        case 21: return static_cast<long>(p.Zoomy_Filter);
        default: return p.Anal_Frames;
    }
}
// The counterpart of NrAdvancedValue, with the same numbering.
void NrSetAdvancedValue(SpectralFilterParams& p, int k, long v) {
    // Numbers beyond 16 bits stop at the limit instead of wrapping round: 40000 becomes 32767 and
    // not a negative value. Resolution and Filter_Precision are stored uncut, because
    // ReadNoiseAdvancedSetup checks them after its loop.
    const auto s16 = [](long x) { return static_cast<int16_t>(std::clamp<long>(x, -32768, 32767)); };
    switch (k) {
        case 0: p.Resolution = static_cast<int32_t>(v); break;
        case 1: p.Mode = s16(v); break;
        case 2: p.Analyse_Precision = s16(v); break;
        case 3: p.Morph_Mode = s16(v); break;
        case 4: p.Drawmode = s16(v); break;
        case 5: p.Notes_vs_kHz = s16(v); break;
        case 6: p.Threshold = s16(v); break;
        case 7: p.Freq_lin_vs_log = s16(v); break;
        case 8: p.dB_lin_vs_log = s16(v); break;
        case 9: p.Edit_Mode = s16(v); break;
        case 10: p.Max_Range = s16(v); break;
        case 11: p.Min_Range = s16(v); break;
        case 12: p.Channels = s16(v); break;
        case 13: p.Gitter = s16(v); break;
        case 14: p.Number_Figures = s16(v); break;
        case 15: p.Filter_Precision = static_cast<int32_t>(v); break;
        case 16: p.Analyse_Accuracy = s16(v); break;
        case 17: p.Scrollx = static_cast<float>(v); break;
        case 18: p.Scrolly = static_cast<float>(v); break;
        case 19: p.Zoomx = s16(v); break;
        case 20: p.Zoomy = s16(v); break;
        case 21: p.Zoomy_Filter = static_cast<float>(v); break;
        default: p.Anal_Frames = s16(v); break;
    }
}
}  // namespace

// Hands out the dialog's own record by reference. A change made through it does not reach the
// engine's live record until NrSetLive or NrCopyAnalysisToLive runs.
SpectralFilterParams& NoiseDialogParams() { return g_nrDialogParams; }

// Writes the setup and, in edit modes 2 and 3, the curve beside it. The result is 1 only when the
// curve and all keys were written. The keys are still written after a failed curve, and in another
// edit mode an existing curve file is left as it is.
int WriteNoiseAdvancedSetup(const std::string& path) {
    const SpectralFilterParams& p = g_nrDialogParams;
    // The curve file beside the setup: three arrays of N/2 floats (one per mode;
    // the noise reduction's curves stand in mode 1, the others are flat). It is
    // written to a temporary file and renamed over the old one, so a write that
    // fails leaves the previous curve whole.
    bool curveOk = true;
    if (p.Edit_Mode == 2 || p.Edit_Mode == 3) {
        // Mode 2 saves the filter curve and mode 3 the result curve. ReadNoiseAdvancedSetup takes
        // Edit_Mode from the setup before it opens the curve file, so it fills the same curve
        // again.
        const std::vector<float>& curve = p.Edit_Mode == 2 ? NoiseFilterCurve() : NoiseResultCurve();
        // The size comes from the validated length: 4096 gives 2048 floats for each array, and
        // three arrays of four bytes each make 24576 bytes.
        const size_t half = static_cast<size_t>(ValidNoiseResolution(p.Resolution) / 2);
        std::string bytes;
        bytes.reserve(3 * half * 4);
        for (int m = 0; m < 3; ++m)
            for (size_t k = 0; k < half; ++k) {
                // The curve fills the first array. Bins beyond its end, and the whole of the other
                // two arrays, are written as 1.
                const float v = m == 0 && k < curve.size() ? curve[k] : 1.0f;
                uint32_t u;
                std::memcpy(&u, &v, 4);
                // Written lowest byte first by shifting, so the bytes in the file do not depend on
                // the machine's own order.
                for (int b = 0; b < 4; ++b) bytes += static_cast<char>(u >> (8 * b));
            }
        // The curve's name is the setup's name with an "x" appended, so "hum.eff" goes with
        // "hum.effx". The reading side builds the name in the same way.
        curveOk = plat::os::WriteFileReplacingWin(path + "x", bytes, false);
        if (!curveOk) ShowMessage(path + "x: the curve file cannot be written; the previous one is kept.", 0);
    }
    char t[64];
    std::snprintf(t, sizeof t, "%f", SpektrMin());
    bool ok = plat::os::WritePrivateProfileString("Spektral-Filter", "Spektr_Min", t, path);
    std::snprintf(t, sizeof t, "%f", SpektrMax());
    ok = plat::os::WritePrivateProfileString("Spektral-Filter", "Spektr_Max", t, path) && ok;
    for (int k = 0; k < 23; ++k) {
        std::snprintf(t, sizeof t, "%ld", NrAdvancedValue(p, k));
        ok = plat::os::WritePrivateProfileString("Spektral-Filter-Parameter", kAdvancedKeys[k], t, path) && ok;
    }
    return ok && curveOk ? 1 : 0;
}

// Returns 0 when the setup file is missing. A key that is not in the file keeps its present value,
// and a missing curve file is no error. The two spectrum limits are the exception: they fall back
// to 1.0.
int ReadNoiseAdvancedSetup(const std::string& path) {
    if (!plat::os::FileExists(path)) return 0;
    SpectralFilterParams& p = g_nrDialogParams;
    std::string text;
    plat::os::GetPrivateProfileString("Spektral-Filter", "Spektr_Min", "1.0", text, 64, path);
    SpektrMin() = static_cast<float>(std::atof(text.c_str()));
    plat::os::GetPrivateProfileString("Spektral-Filter", "Spektr_Max", "1.0", text, 64, path);
    SpektrMax() = static_cast<float>(std::atof(text.c_str()));
    // The current value is passed as the default, which is what keeps a missing key unchanged. It
    // passes through a whole number, however, so a float field with a fraction is cut: 1.5 comes
    // back as 1.
    for (int k = 0; k < 23; ++k)
        NrSetAdvancedValue(p, k, plat::os::GetPrivateProfileInt("Spektral-Filter-Parameter", kAdvancedKeys[k],
                                                              static_cast<int32_t>(NrAdvancedValue(p, k)), path));
    // A length outside the list never reaches the reduction; nor an unknown precision.
    std::string bad;
    // A power of two has a single bit set, so n & (n - 1) is 0: 4096 passes and 3000 does not. The
    // range is tested first, because 0 would pass the bit test as well.
    if (p.Resolution < 256 || p.Resolution > 32768 || (p.Resolution & (p.Resolution - 1))) {
        bad += " the resolution " + std::to_string(p.Resolution) + " is not a power of two from 256 to 32768 (4096 is used);";
        p.Resolution = 4096;
    }
    if (ValidNoisePrecision(p.Filter_Precision) != p.Filter_Precision) {
        bad += " the precision " + std::to_string(p.Filter_Precision) + " is not 2, 3, 4, 7, 8 or 10 (3 is used);";
        p.Filter_Precision = 3;
    }
    if (!bad.empty()) ShowMessage(path + ":" + bad, 0);
    // Finds the list entry for the length by doubling 256 until it is reached. For 4096 the loop
    // stops at 4, since 256 << 4 is 4096. The length was checked above, so an exact entry exists.
    int idx = 0;
    while ((256 << idx) < p.Resolution && idx < 7) ++idx;
    NoiseAdvancedResolutionIndex = static_cast<int16_t>(idx);
    // The curve file, cut to the arrays.
    plat::os::File f;
    if (f.Open(path + "x", plat::os::OpenMode::Read)) {
        std::vector<float>& curve = p.Edit_Mode == 2 ? NoiseFilterCurve() : NoiseResultCurve();
        // Reads from the start of the file, where the writing side puts the curve. The number of
        // bins in memory decides how much is taken: a longer file is read only that far, and a
        // shorter one leaves the remaining bins as they were.
        for (size_t k = 0; k < curve.size(); ++k) {
            uint8_t b[4];
            if (f.Read(b, 4) != 4) break;
            float v;
            std::memcpy(&v, b, 4);
            // A NaN or an infinite value in the file is skipped and that bin keeps its old value,
            // since it would otherwise spread into sums and coordinates.
            if (std::isfinite(v)) curve[k] = v;
        }
    }
    // This copy leaves the live length and precision alone. The loaded ones wait in the dialog
    // record until NrSetLive runs.
    NrCopyAnalysisToLive();
    return 1;
}

// ---- the dialog ----

CDSP1_GL::CDSP1_GL(ProjektInfo* pi, int32_t ctx)
    : CBK_BeautyDialog(kNoiseReductionTemplate, pw::GetActiveWindow()), project(pi), context(ctx) {}

// The dialog owns the advanced window while it is open. The window is destroyed before its object
// is deleted. If it was closed on its own, AdvancedClosed has already set the pointer to null and
// nothing is deleted twice.
CDSP1_GL::~CDSP1_GL() {
    if (advanced_) {
        advanced_->DestroyWindow();
        delete advanced_;
        advanced_ = nullptr;
    }
}

// Sets up in a fixed order: first the settings and the engine's state, then the controls, then the
// noise sample, and finally ShowState. If an old preview project refuses to close, the dialog ends
// before its faders and lists are made.
bool CDSP1_GL::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    KeepRunning = 1;
    // This has to come before NrSetLive, which copies the length and precision out of the record
    // filled here.
    if (g_nrFirstOpening) NrFirstOpeningDefaults();
    ResetNoiseReductionForOpening();
    // Every opening starts in mode 1, whatever mode a loaded setup or the radios left in the
    // record.
    g_nrDialogParams.Mode = 1;
    g_nrNotesChosen = false;
    NoiseKernelProcessed = 1;
    // StreamState 2 with StreamingPreview 0 is the state for processing, which Preview, OnOK and
    // ProcessNoiseReductionOffline set as well. PlayStop and TestListen set both to 1 for live
    // playback.
    StreamState = 2, StreamingPreview = 0, FilterBuffersReady = 0, FilterBuffersFresh = 1, ClosedWithOk = 0;
    // Without a project, or with a rate of 0, 44100 is assumed. DrawGraph uses the same fallback
    // for its frequency labels.
    EngineSampleRate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    NrSetLive();
    NrCopyAnalysisToLive();
    CheckNoiseAnalysisCurrent();
    // The graph's rectangle: the placement of the hidden group box.
    if (HWND g = Item(kNrGraph)) {
        RECT r{};
        pw::GetWindowRect(g, &r);
        // The window rectangle is in screen coordinates, while drawing and invalidating use the
        // client area, so both corners are converted.
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        pw::ScreenToClient(Handle(), &a);
        pw::ScreenToClient(Handle(), &b);
        graph_ = RECT{a.x, a.y, b.x, b.y};
    }
    // The dialog is never lower than 446 pixels.
    {
        RECT w{};
        pw::GetWindowRect(Handle(), &w);
        // Only the height is raised. The width is passed on unchanged, and the flags make the call
        // ignore the position 0, 0.
        if (w.bottom - w.top < 446) pw::SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left, 446, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    }
    // An old preview project must go first.
    if (ProjektInfo* old = GetPreviewProjekt()) {
        CloseProjekt(old, 0);
        // The project is asked for again, because closing may leave it in place. Going on with it
        // would mix an earlier preview with this opening's settings.
        if (GetPreviewProjekt()) {
            ShowMessageRes(21398, 0);
            EndDialog(pw::IDCANCEL);
            return false;
        }
    }
    {
        const NoiseReductionSettings& s = GetNoiseReductionSettings();
        const NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
        // The faders count from 0, but the fine strength runs from -20 to 20, so it is shifted by
        // 20: fine 0 stands at 20. OnFader and ShowState apply the same shift.
        const struct {
            int id, maximum, value;
        } faders[5] = {{kNrFine, 40, s.fine + 20},
                       {kNrMix, 40, m.mix},
                       {kNrAttack, 100, m.attack},
                       {kNrRelease, 100, m.release},
                       {kNrStatic, 20, m.staticSmooth}};
        for (const auto& f : faders) {
            KV_Fader* fader = Fader(f.id);
            fader->AttachDlgItem(Handle(), f.id);
            // The clamp keeps a stored value from placing the fader outside its range, for
            // instance after a setting came from somewhere other than these controls.
            fader->Create(f.id, f.maximum, 20, 0, std::clamp(f.value, 0, f.maximum), Handle(), 578, 577, 573, 148, 0,
                          static_cast<COLORREF>(-1));
        }
    }
    const int bars[3] = {465, 464, 466};
    for (int i = 0; i < 3; ++i) {
        // Only bar 465 has the fine range up to 10000. The ranges must agree with the limits in
        // NoiseGraphScroll, which turns these positions into settings.
        pw::SendMessage(Item(bars[i]), pw::SBM_SETRANGE, 0, i == 0 ? 10000 : 1000);
        pw::SendMessage(Item(bars[i]), pw::SBM_SETPOS, static_cast<pw::WPARAM>(g_nrBarPos[i]), 1);
    }
    for (const char* t : kNoiseTypes) pw::SendMessage(Item(kNrNoiseType), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    for (const char* t : kMaterials) pw::SendMessage(Item(kNrMaterial), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    FillPresetList();
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    // With context 1, a wave project shows both options. A virtual project in one-wave view shows
    // only the crossfade box, and any other virtual project only the copy box. In other contexts
    // both are hidden.
    pw::ShowWindow(Item(kNrCopy), context == 1 && !(virt && oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kNrCrossfade), context == 1 && !(virt && !oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(kNrCrossfade), true);
    pw::ShowWindow(Item(kNrExtended), context == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    // Both values were set by RunOfflineNoiseReduction before the dialog was run, and OnOK reads
    // the boxes back into them.
    pw::CheckDlgButton(Handle(), kNrCopy, copy);
    pw::CheckDlgButton(Handle(), kNrCrossfade, crossfade);
    UpdateNoiseAbsorption();
    // Showing: the noise list, the first opening's table row, the noise sample.
    FillNoiseList();
    if (g_nrFirstOpening) {
        // Replaces the strength and smoothing defaults by the table row of the default type and
        // material. This happens after the faders were created, so it is ShowState below that
        // moves them to the new values.
        ApplyNoiseTypeRow(GetNoiseReductionSettings().noiseType, GetNoiseReductionSettings().audioMaterial);
        g_nrFirstOpening = false;
    }
    // Needs the noise list to be filled, since it takes the sample's name from the selected entry.
    ReselectNoiseSample();
    SetEffectDialogCaption(Handle(), 1, -1);
    shown_ = true;
    ShowState();
    return true;
}

// Rebuilds the noise list with the current sample as the first entry, or a single space if no open
// project has that name, and selects this entry. The other open wave projects follow.
void CDSP1_GL::FillNoiseList() {
    HWND list = Item(kNrNoiseList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    auto add = [&](const std::string& t) { pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str())); };
    ProjektInfo* current = NrProjectNamed(CurrentNoiseSampleName);
    add(current ? std::string(current->pi_Name) : std::string(" "));
    if (GI)
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
            const std::string name = p->pi_Name;
            // The project being edited is not offered as its own noise sample. Projects that share
            // the current sample's name are left out too, because a choice is looked up by name
            // and would lead to the first of them anyway.
            if (p == current || (project && NrSameNoCase(name, project->pi_Name)) || NrSameNoCase(name, CurrentNoiseSampleName))
                continue;
            add(name);
        }
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
}

// No selection gives the same single space as the empty entry, so callers need to test only one
// value for "no sample".
std::string CDSP1_GL::NoiseListText() {
    HWND list = Item(kNrNoiseList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    return sel >= 0 ? NrComboText(list, sel) : std::string(" ");
}

// Makes the list's entry the current noise sample and measures it. With the empty entry the sample
// becomes null and the measurement is skipped, but the curves and the graph are still refreshed.
void CDSP1_GL::ReselectNoiseSample() {
    const std::string text = NoiseListText();
    noiseSample = NrProjectNamed(text);
    CurrentNoiseSampleName = text;
    // This is the limited measurement for the display. AnalyseAll passes 0 and false instead and
    // so measures the whole sample.
    if (noiseSample) AnalyseNoiseSample(noiseSample, 2.0f, true);
    UpdateAdjustedNoiseSpectrum();
    RedrawGraph(true);
}

// Entry 0 is a fixed text and not a preset, which is why PresetSelected and DeletePreset ignore
// index 0.
void CDSP1_GL::FillPresetList() {
    HWND list = Item(kNrPresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(NrRes(220)));
    FillPresetComboBox(Handle(), kNrPresetList, "nrd", nullptr);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
}

// Brings every control in line with the settings (the paint of the original).
void CDSP1_GL::ShowState() {
    // Setting an edit box's text sends a change notification. OnCommand drops it while this flag
    // is set; otherwise each number written here would be parsed back as if typed and would
    // overwrite the settings.
    filling_ = true;
    const NoiseReductionSettings& s = GetNoiseReductionSettings();
    const NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    char t[32];
    auto edit = [&](int id, int v) {
        std::snprintf(t, sizeof t, "%d", v);
        pw::SetDlgItemText(Handle(), id, t);
    };
    // The full mix, stored as 40, is shown as 100. The way back holds because OnEditChange cuts a
    // typed 100 down to 40 again.
    edit(kNrMixEdit, m.mix == 40 ? 100 : m.mix);
    edit(kNrStaticEdit, m.staticSmooth), edit(kNrReleaseEdit, m.release), edit(kNrAttackEdit, m.attack);
    const int p = g_nrDialogParams.Filter_Precision;
    // Two groups of radios show the same precision, so 3, 4 and 8 light one in each. Button 392
    // also stands for 2, and a precision of 7 lights none of them.
    pw::CheckDlgButton(Handle(), 384, p == 8), pw::CheckDlgButton(Handle(), 385, p == 3), pw::CheckDlgButton(Handle(), 322, p == 4);
    pw::CheckDlgButton(Handle(), 390, p == 10), pw::CheckDlgButton(Handle(), 391, p == 3);
    pw::CheckDlgButton(Handle(), 328, p == 4), pw::CheckDlgButton(Handle(), 392, p == 8 || p == 2);
    for (int r = 1; r <= 3; ++r) pw::CheckDlgButton(Handle(), 380 + r, s.resolution == r);
    pw::CheckDlgButton(Handle(), 386, s.level == 1), pw::CheckDlgButton(Handle(), 320, s.level == 2);
    pw::CheckDlgButton(Handle(), 321, s.level == 3);
    // Both calls come before the absorption is formatted. It is read through the reference s, so
    // the box shows whatever value they leave there.
    UpdateNoiseAbsorption();
    CheckNoiseAnalysisCurrent();
    std::snprintf(t, sizeof t, "%f", s.absorption);
    pw::SetDlgItemText(Handle(), kNrAlphaEdit, t);
    const SpectralFilterParams& d = g_nrDialogParams;
    pw::CheckDlgButton(Handle(), 485, d.Drawmode == 1), pw::CheckDlgButton(Handle(), 484, d.Drawmode == 2);
    pw::CheckDlgButton(Handle(), 486, d.Freq_lin_vs_log == 1), pw::CheckDlgButton(Handle(), 487, d.Freq_lin_vs_log == 2);
    pw::CheckDlgButton(Handle(), 488, d.dB_lin_vs_log == 1), pw::CheckDlgButton(Handle(), 489, d.dB_lin_vs_log == 2);
    pw::CheckDlgButton(Handle(), 480, d.Mode == 1), pw::CheckDlgButton(Handle(), 481, d.Mode == 2);
    pw::CheckDlgButton(Handle(), 482, d.Mode == 3);
    pw::CheckDlgButton(Handle(), 478, d.Edit_Mode == 2), pw::CheckDlgButton(Handle(), 479, d.Edit_Mode == 3);
    // The note scale only exists on a logarithmic frequency axis.
    if (d.Freq_lin_vs_log != 2) {
        // A linear axis forces the scale back to 1, but g_nrNotesChosen is not cleared. When the
        // axis becomes logarithmic again, the other branch restores the note scale from it.
        g_nrDialogParams.Notes_vs_kHz = 1;
        pw::CheckDlgButton(Handle(), 475, 1), pw::CheckDlgButton(Handle(), 476, 0);
        pw::EnableWindow(Item(476), false);
    } else {
        pw::EnableWindow(Item(476), true);
        if (g_nrNotesChosen) g_nrDialogParams.Notes_vs_kHz = 2;
        // d refers to the same record that was changed just above, so the two radios already show
        // the restored scale.
        pw::CheckDlgButton(Handle(), 475, d.Notes_vs_kHz != 2), pw::CheckDlgButton(Handle(), 476, d.Notes_vs_kHz == 2);
    }
    pw::SendMessage(Item(kNrNoiseType), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(s.noiseType), 0);
    pw::SendMessage(Item(kNrMaterial), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(s.audioMaterial), 0);
    SetFader(kNrFine, s.fine + 20), SetFader(kNrMix, m.mix), SetFader(kNrAttack, m.attack);
    SetFader(kNrRelease, m.release), SetFader(kNrStatic, m.staticSmooth);
    filling_ = false;
    // Comes after the flag is cleared and without forcing, so a refresh that changed nothing the
    // graph depends on causes no repaint.
    RedrawGraph();
}

// Only marks the area for repainting; the drawing itself happens in WM_PAINT through DrawGraph.
// Without ready buffers or a window it does nothing.
void CDSP1_GL::RedrawGraph(bool always) {
    if (!NoiseReductionBuffersReady() || !Handle()) return;
    char key[512];
    const SpectralFilterParams& d = g_nrDialogParams;
    // The settings are written into one text and compared with that of the last request. Of the
    // curves only the size is included, not their values, so callers that change bins alone, such
    // as AnalyseAll and PreventClipping, must pass true.
    std::snprintf(key, sizeof key, "%d %d %f %d %d %d %d %d %d %d %f %f %zu", d.Resolution,
                  GetNoiseReductionSmoothing().staticSmooth, GetNoiseReductionSettings().absorption, d.Drawmode,
                  d.Freq_lin_vs_log, d.dB_lin_vs_log, d.Number_Figures, d.Gitter, d.Max_Range, d.Min_Range, SpektrMin(),
                  SpektrMax(), NoiseSpectrumCurve().size());
    if (!always && drawn_ == key) return;
    drawn_ = key;
    // The area is larger than the plot, because the level labels lie to its left, the frequency
    // labels 16 pixels above and the legend strokes up to 62 pixels below.
    RECT r{graph_.left - 60, graph_.top - 30, graph_.right + 16, graph_.bottom + 70};
    pw::InvalidateRect(Handle(), &r, true);
}

// Draws the plot, its grid and labels, then one or two curves, each with a legend stroke below the
// plot.
void CDSP1_GL::DrawGraph(pg::HDC dc) {
    if (!NoiseReductionBuffersReady()) return;
    // The curves are shared data, and drawing can also change them, since bins of 0 are set to 1.
    // The lock is therefore held for the whole drawing.
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    const SpectralFilterParams& d = g_nrDialogParams;
    const int L = graph_.left, T = graph_.top, R = graph_.right, B = graph_.bottom;
    const int W = R - L, H = B - T;
    // A rectangle without width or height has nothing to show, and the height is a divisor further
    // down.
    if (W <= 0 || H <= 0) return;
    pg::HBRUSH black = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
    const RECT plot{L, T, R, B};
    dc->FillRect(&plot, black);
    pg::DeleteObject(black);
    dc->SetBkMode(1);
    dc->SelectObject(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
    dc->SetTextColor(pg::RGB(0, 0, 255));
    pg::HPEN grid = pg::CreatePen(0, 1, pg::RGB(0, 128, 0));
    pg::HGDIOBJ oldPen = dc->SelectObject(grid);
    std::vector<float>& O = NoiseSpectrumCurve();
    std::vector<float>& A = NoiseResultCurve();
    const int32_t half = static_cast<int32_t>(O.size());
    const double rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100.0;
    const bool logX = d.Freq_lin_vs_log == 2;
    // Maps a bin to a pixel so that bin 1 lies at the left edge and bin N/2 at the right edge on
    // both axes. With 2048 bins and a width of 500, bin 1024 lies about 250 pixels in on the
    // linear axis and about 454 on the logarithmic one. The maxima guard against the logarithm of
    // 0 and a division by 0.
    auto xOf = [&](double k) {
        if (logX) return L + W * std::log(std::max(k, 1.0)) / std::log(std::max(half, 2));
        return L + W * (k - 1) / std::max(half - 1, 1);
    };
    char t[32];
    for (int i = 0; i <= 5; ++i) {
        const int x = L + i * W / 5;
        std::snprintf(t, sizeof t, "%s", NoiseGraphFrequencyLabel(i, half, rate, logX).c_str());
        const int lx = i == 0 ? L : i == 5 ? L / 2 + i * W / 5 : L / 2 + i * W / 5 + 10;
        dc->TextOut(i == 0 ? lx : std::min(lx, R - 24), T - 16, t);
        if (d.Gitter == 2) {
            dc->MoveToEx(x, T, nullptr);
            dc->LineTo(x, B);
        }
    }
    const double smin = SpektrMin(), smax = SpektrMax();
    const bool dbAxis = d.dB_lin_vs_log != 1;
    // Maps a value to a pixel. On the logarithmic axis smin + 2 lies on the bottom line and 20 *
    // (smax + 1) at 98.75 percent of the height. With limits 0 and 99 and a height of 400, the
    // value 2 is at the bottom and 2000 is 395 pixels above it. Values outside are held at the
    // plot's edges.
    auto yOf = [&](double v) {
        double y;
        if (dbAxis) {
            const double lo = std::log10(smin + 2.0), hi = std::log10(20.0 * (smax + 1.0));
            y = B - 0.9875 * H * (std::log10(std::max(v, 1e-9)) - lo) / std::max(hi - lo, 1e-9);
        } else {
            y = B - 25.0 * H * (v - smin - 2.0) / std::max(501.0 * smax, 1e-9);
        }
        return static_cast<int>(std::clamp(y, static_cast<double>(T), static_cast<double>(B)));
    };
    // The inverse of yOf without its clamping, used to label the horizontal lines. The formulas
    // belong together: a change in one without the other would make the labels disagree with the
    // curves.
    auto valueAt = [&](int y) {
        if (dbAxis) {
            const double lo = std::log10(smin + 2.0), hi = std::log10(20.0 * (smax + 1.0));
            return std::pow(10.0, lo + (B - y) * (hi - lo) / (0.9875 * H));
        }
        return smin + 2.0 + (B - y) * 501.0 * smax / (25.0 * H);
    };
    for (int r = 0; r <= 4; ++r) {
        const int y = T + r * H / 4;
        // A value of 1000000 reads as 0 dB, since 20 * 6 - 120 is 0. A value of 1000 reads as -60
        // dB.
        const double db = 20.0 * std::log10(std::max(valueAt(y), 1e-12)) - 120.0;
        // Levels above -100 get one decimal. Lower ones are cut to whole numbers, so the longer
        // number still fits beside the axis: -104.6 is shown as -104.
        if (db > -100.0) std::snprintf(t, sizeof t, "%.1f", db);
        else std::snprintf(t, sizeof t, "%d", static_cast<int>(db));
        const int w = std::fabs(db) < 1e-9 ? 22 : std::fabs(db) >= 10 ? 29 : 23;
        const int lx = L - (db >= 0 ? w - 3 : w);
        // The label at the top starts at its line and the one at the bottom ends above its line,
        // so neither runs past the plot. Those between are roughly centred on theirs.
        dc->TextOut(lx, r == 0 ? y : r == 4 ? y - 15 : y - 5, t);
        if (d.Gitter == 2 && (d.Edit_Mode == 1 || d.Edit_Mode == 3)) {
            dc->MoveToEx(L, y, nullptr);
            dc->LineTo(R, y);
        }
    }
    pg::HPEN cyan = pg::CreatePen(0, 1, pg::RGB(0, 255, 255));
    pg::HPEN yellow = pg::CreatePen(0, 1, pg::RGB(255, 255, 0));
    // The legend stroke is drawn before the test for an empty curve, so the legend stays complete
    // even when there is nothing to plot.
    auto curve = [&](std::vector<float>& c, pg::HPEN pen, int legendY) {
        dc->SelectObject(pen);
        dc->MoveToEx(L - 18, legendY, nullptr);
        dc->LineTo(L + 50, legendY);
        if (c.empty()) return;
        // A bin of exactly 0 has no level on the logarithmic axis: it is drawn, and
        // kept, as 1.
        const int32_t bins = std::min(half, static_cast<int32_t>(c.size()));
        auto value = [&](int32_t k) {
            if (c[k] == 0.0f) c[k] = 1.0f;
            return c[k];
        };
        // Draw mode 2 shows one vertical stroke per bin from the bottom line and starts at bin 1.
        // The x position grows with the bin, so the loop can stop at the first one beyond the
        // right edge.
        if (d.Drawmode == 2) {
            for (int32_t k = 1; k < bins; ++k) {
                const int x = static_cast<int>(xOf(k));
                if (x > R) break;
                dc->MoveToEx(x, B, nullptr);
                dc->LineTo(x, yOf(value(k)));
            }
            return;
        }
        // Lines from bin to bin, from a stroke at the left edge to the right edge:
        // bin N/2 stands at the right edge, one past the last bin the curve holds, so
        // the last bin's level is carried on to it.
        dc->MoveToEx(L, yOf(value(0)), nullptr);
        int lastX = L, lastY = yOf(value(0));
        for (int32_t k = 1; k < bins; ++k) {
            const int x = static_cast<int>(xOf(k));
            if (x > R) break;
            lastX = x, lastY = yOf(value(k));
            dc->LineTo(lastX, lastY);
        }
        if (lastX < R) dc->LineTo(R, lastY);
    };
    const bool both = d.Number_Figures != 1;
    // The curve drawn second covers the first where they meet. The measured spectrum comes last
    // from an absorption of 1 upwards or when it is switched off; otherwise the result comes last.
    // The legend rows follow the drawing order, so the first curve always takes the upper row.
    if (GetNoiseReductionSettings().absorption >= 1.0f || !both) {
        curve(A, cyan, B + 48);
        if (both) curve(O, yellow, B + 62);
    } else {
        curve(O, yellow, B + 48);
        curve(A, cyan, B + 62);
    }
    // The old pen goes back in first, because a pen must not be deleted while it is selected into
    // the device context.
    dc->SelectObject(oldPen);
    pg::DeleteObject(grid);
    pg::DeleteObject(cyan);
    pg::DeleteObject(yellow);
}

std::string NoiseGraphFrequencyLabel(int i, int32_t half, double rate, bool logAxis) {
    const double bin = logAxis ? std::pow(static_cast<double>(half), i / 5.0) : i * half / 5.0;
    const double f = rate * bin / std::max(2 * half, 1);
    char t[32];
    // Only an exact 0 is shown as "0". The logarithmic axis starts at bin 1, so its first label is
    // a small frequency instead.
    if (f == 0.0) std::snprintf(t, sizeof t, "0");
    else if (f >= 1000.0) std::snprintf(t, sizeof t, "%d", static_cast<int>(f));
    else std::snprintf(t, sizeof t, "%#.1f", f);
    return t;
}

HWND CDSP1_GL::AdvancedWindow() const { return advanced_ ? advanced_->Handle() : nullptr; }

// Sets the level and the strength that belongs to it together, so the pair cannot disagree. The
// fine strength is left as it is. The lock ends with the inner block, before ShowState touches the
// controls.
void CDSP1_GL::SetAbsorptionLevel(int32_t level) {
    {
        std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
        NoiseReductionSettings& s = GetNoiseReductionSettings();
        s.level = static_cast<int16_t>(level);
        s.strength = NrStrengthOf(level);
    }
    ShowState();
}

// Takes a code from 1 to 3. The new length changes the number of bins, so after the settings have
// been exchanged under the lock the noise sample is measured again and the curves are rebuilt
// before anything is shown.
void CDSP1_GL::SetResolution(int32_t res) {
    {
        std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
        GetNoiseReductionSettings().resolution = static_cast<int16_t>(res);
        g_nrDialogParams.Resolution = NrResolutionOf(res);
        NrSetLive();
        CheckNoiseAnalysisCurrent();
    }
    if (noiseSample) AnalyseNoiseSample(noiseSample, 2.0f, true);
    UpdateAdjustedNoiseSpectrum();
    // A running preview takes the new length once its spectra are measured here.
    if (StreamingPreview && noiseSample) EnsureNoiseSpectra(noiseSample);
    ShowState();
    RedrawGraph(true);
}

// Unlike a new length, a new precision does not cause the sample to be measured again for the
// display. Only a running preview gets its spectra checked before playback goes on with the new
// value.
void CDSP1_GL::SetPrecision(int32_t p) {
    {
        std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
        g_nrDialogParams.Filter_Precision = p;
        NrSetLive();
        CheckNoiseAnalysisCurrent();
    }
    if (StreamingPreview && noiseSample) EnsureNoiseSpectra(noiseSample);
    ShowState();
}

// Maps the ids 993 to 997 to the array positions 0 to 4 and any other id to null. OnMessage relies
// on the null to ignore faders that are not handled here.
KV_Fader* CDSP1_GL::Fader(int id) {
    const int at = id - kNrFine;
    return at >= 0 && at < 5 ? &faders_[at] : nullptr;
}

// Moves a fader if it exists and has been created; in other cases the call has no effect.
void CDSP1_GL::SetFader(int id, int value) {
    if (KV_Fader* f = Fader(id); f && f->IsCreated()) f->SetPos(value);
}

// Stores a fader's position in the setting it belongs to, cut to its range. The fine strength is
// shifted back, so position 25 means 5. An unknown id returns before ShowState and changes
// nothing.
void CDSP1_GL::OnFader(int id, int pos) {
    {
        std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
        NoiseReductionSettings& s = GetNoiseReductionSettings();
        NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
        switch (id) {
            case kNrFine: s.fine = static_cast<int16_t>(std::clamp(pos, 0, 40) - 20); break;
            case kNrMix: m.mix = static_cast<int16_t>(std::clamp(pos, 0, 40)); break;
            case kNrAttack: m.attack = static_cast<int16_t>(std::clamp(pos, 0, 100)); break;
            case kNrRelease: m.release = static_cast<int16_t>(std::clamp(pos, 0, 100)); break;
            case kNrStatic: m.staticSmooth = static_cast<int16_t>(std::clamp(pos, 0, 20)); break;
            default: return;
        }
    }
    ShowState();
}

// Takes over a number while it is being typed. It moves the matching fader and refreshes the graph
// but does not call ShowState, which would rewrite the text under the user's cursor. An empty box
// counts as 0.
void CDSP1_GL::OnEditChange(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    NoiseReductionSettings& s = GetNoiseReductionSettings();
    NoiseReductionSmoothing& m = GetNoiseReductionSmoothing();
    const int v = std::atoi(text.c_str());
    // Set around the fader moves, so that a message a fader sends in return is ignored and does
    // not overwrite the typed value.
    filling_ = true;
    switch (id) {
        case kNrAlphaEdit: {
            const float alpha = static_cast<float>(std::atof(text.c_str()));
            // The typed factor is stored as it is; the limit of 0 to 40 is enforced when OK is
            // pressed. The fine strength is worked back from it and cut to -20..20, so the fader
            // shows the nearest position it has.
            s.absorption = alpha;
            s.fine = static_cast<int16_t>(std::clamp(NoiseFineFromAbsorption(alpha, s.strength), -20, 20));
            SetFader(kNrFine, s.fine + 20);
            break;
        }
        case kNrAttackEdit: m.attack = static_cast<int16_t>(std::clamp(v, 0, 100)), SetFader(kNrAttack, m.attack); break;
        case kNrReleaseEdit: m.release = static_cast<int16_t>(std::clamp(v, 0, 100)), SetFader(kNrRelease, m.release); break;
        case kNrStaticEdit:
            m.staticSmooth = static_cast<int16_t>(std::clamp(v, 0, 20));
            SetFader(kNrStatic, m.staticSmooth);
            break;
        case kNrMixEdit: m.mix = static_cast<int16_t>(std::clamp(v, 0, 40)), SetFader(kNrMix, m.mix); break;
        default: break;
    }
    filling_ = false;
    UpdateAdjustedNoiseSpectrum();
    RedrawGraph();
}

// Ends playback first and the spectral preview after it. StreamingPreview is cleared even when
// nothing was playing. Callers that must not go on during playback test PlaybackActive again
// afterwards.
void CDSP1_GL::StopRealtime() {
    if (PlaybackActive) {
        AbortPlay(0);
        EndSpectralPreview();
    }
    StreamingPreview = 0;
}

// One button starts and stops the live preview. The sample is looked up first; after that a press
// during playback stops it and returns.
void CDSP1_GL::PlayStop() {
    StreamingPreview = 1, StreamState = 1, StreamBlockCount = 0, ChannelMode = 2, StreamChannelPick = 0;
    processedPreview_ = false;
    const std::string text = NoiseListText();
    if (text == " ") {
        ShowMessageRes(207, 0);
        return;
    }
    noiseSample = NrProjectNamed(text);
    NoisePreviewSample = noiseSample;
    CurrentNoiseSampleName = text;
    if (!noiseSample || !project) return;
    ProjektInfo* wave = NrPreviewSource(project);
    if (!wave) return;
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // A wave project with a single channel is played with ChannelMode 1, anything else with 2. The
    // call at the end derives its channel argument from this.
    if (si && si->si_Channels == 1 && wave->pi_Mode == 1) ChannelMode = 1;
    if (PlaybackActive) {
        StopRealtime();
        return;
    }
    // The spectra are measured here, before playback asks for the first block.
    if (!EnsureNoiseSpectra(noiseSample)) return;
    // Set before playback starts, since the preview function works on the engine's project. For a
    // virtual project this is the source of the selected object.
    EngineProject = wave;
    ToggleEffectPreview(Handle(), kNoisePreviewKind, ChannelMode == 1 ? 1 : 2);
}

// Test listening: one channel (left, right) or both mixed, heard reduced in mono.
void CDSP1_GL::TestListen(int32_t mode, int32_t pick, int32_t listening) {
    // Works like PlayStop but passes 1 as the channel argument in every case. Buttons 490, 492 and
    // 493 call it with (1, 1, 1), (0, 0, 1) and (0, 1, 0).
    StreamingPreview = 1, StreamState = 1, StreamBlockCount = 0;
    ChannelMode = mode, StreamChannelPick = pick, TestListening = listening;
    processedPreview_ = false;
    const std::string text = NoiseListText();
    if (text == " ") {
        ShowMessageRes(207, 0);
        return;
    }
    noiseSample = NrProjectNamed(text);
    NoisePreviewSample = noiseSample;
    CurrentNoiseSampleName = text;
    if (!noiseSample || !project) return;
    if (PlaybackActive) {
        StopRealtime();
        return;
    }
    if (!EnsureNoiseSpectra(noiseSample)) return;
    EngineProject = project;
    // A virtual project without a selected object keeps the project itself as the engine's
    // project, where PlayStop gives up instead.
    if (ProjektInfo* wave = IsVirtualProject(project) ? NrPreviewSource(project) : nullptr) EngineProject = wave;
    ToggleEffectPreview(Handle(), kNoisePreviewKind, 1);
}

// Measures the whole noise sample (without display limits) and brings the curves in line.
void CDSP1_GL::AnalyseAll() {
    if (!noiseSample) return;
    // The measurement runs before the lock is taken; the lock then covers only the adjustment of
    // the three curves.
    AnalyseNoiseSample(noiseSample, 0.0f, false);
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    std::vector<float>& o = NoiseSpectrumCurve();
    std::vector<float>& a = NoiseResultCurve();
    std::vector<float>& g = NoiseFilterCurve();
    for (size_t k = 0; k < o.size() && k < a.size() && k < g.size(); ++k) {
        // In edit mode 2 the filter leads, and the result becomes filter times spectrum. In mode 3
        // the result leads: a spectrum of 200 with a result of 50 gives a filter of 0.25. A bin
        // whose filter is exactly 1 counts as unedited and its result follows the new spectrum. A
        // spectrum of 0 leaves the filter alone, as it cannot be divided by.
        if (g_nrDialogParams.Edit_Mode == 2) a[k] = g[k] * o[k];
        else if (g_nrDialogParams.Edit_Mode == 3) {
            if (g[k] == 1.0f) a[k] = o[k];
            else if (o[k] != 0.0f) g[k] = a[k] / o[k];
        }
    }
    RedrawGraph(true);
}

// Scales the result down where it would sum above the measured spectrum.
void CDSP1_GL::PreventClipping() {
    std::lock_guard<std::recursive_mutex> lock(NoiseReductionLock());
    // A mode outside 1 to 3 counts as 1, so the curve lookups below get a valid number.
    const int32_t m = g_nrDialogParams.Mode >= 1 && g_nrDialogParams.Mode <= 3 ? g_nrDialogParams.Mode : 1;
    std::vector<float>& a = ResultCurve(m);
    std::vector<float>& g = FilterCurve(m);
    const std::vector<float>& s1 = SpectrumCurve(1);
    const std::vector<float>& s3 = SpectrumCurve(3);
    const std::vector<float>& sm = SpectrumCurve(m);
    double sum1 = 0, sum3 = 0, sumA = 0;
    for (float v : s1) sum1 += v;
    for (float v : s3) sum3 += v;
    for (float v : a) sumA += v;
    // The limit is the smaller of the sums of spectra 1 and 3, or the first alone when the third
    // is empty. With sums of 800 and 600 and a result summing to 1000, every bin is multiplied by
    // 0.6. A result already at or below the limit is left unchanged.
    const double ref = s3.empty() ? sum1 : std::min(sum1, sum3);
    if (sumA <= 0.0) return;
    const double r = ref / sumA;
    if (r >= 1.0) return;
    for (size_t k = 0; k < a.size(); ++k) {
        a[k] = static_cast<float>(a[k] * r);
        // The filter is worked out again from the scaled result, so that filter times spectrum
        // still gives the result. Bins with a spectrum of 0 keep their filter.
        if (k < g.size() && k < sm.size() && sm[k] != 0.0f) g[k] = a[k] / sm[k];
    }
    RedrawGraph(true);
}

void CDSP1_GL::Preview() {
    // While a live preview or the original is playing, the button does nothing. The flag set below
    // marks a playback that was started from here.
    if (PlaybackActive && !processedPreview_) return;
    processedPreview_ = true;
    ChannelMode = 2, StreamState = 2, StreamBlockCount = 0, StreamingPreview = 0, StreamChannelPick = 0;
    // If the last processing still matches the settings and its preview project exists, that
    // project is played again and the range is not processed anew. ProcessNoiseReductionOffline
    // records a processing once it has succeeded.
    if (NoiseProcessingUnchanged() && GetPreviewProjekt()) {
        if (auto f = GetNoiseReductionHooks().playPreviewProject) f();
        return;
    }
    const std::string text = NoiseListText();
    if (text == " ") {
        ShowMessageRes(207, 0);
        return;
    }
    noiseSample = NrProjectNamed(text);
    NoisePreviewSample = noiseSample;
    CurrentNoiseSampleName = text;
    if (auto f = GetNoiseReductionHooks().previewOfflineEffect) f(project, kNoiseReductionEffectType);
}

// Pressed during any playback, this button acts as a stop button.
void CDSP1_GL::PlayOriginal() {
    if (PlaybackActive) {
        StopRealtime();
        return;
    }
    // The unprocessed range, played as it is: for a virtual project the range of
    // the first selected object's source.
    ProjektInfo* wave = NrPreviewSource(project);
    if (wave && PreLoadPlay(wave, 1.0, 1)) StartPlay(wave, 0);
}

// Saves or loads a preset through the file dialog. After loading, the controls are brought in line
// and the noise sample is measured again, since the preset may have changed the FFT length.
void CDSP1_GL::PresetFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = NrRes(203);
    r.folder = NrPresetFolder();
    r.fileName = "Setup.nrd";
    r.filter = kNrFilter;
    if (pw::RunFileDialog(r)) {
        const std::string path = plat::os::ToLocalPath(NrWithExtension(r.path, ".nrd"));
        if (save) {
            WriteNoiseReductionPreset(path);
        } else if (ReadNoiseReductionPreset(path)) {
            ShowState();
            ReselectNoiseSample();
        }
    }
    // The list is filled again after the save dialog, so a new preset appears at once. This also
    // returns the selection to entry 0.
    if (save) FillPresetList();
}

void CDSP1_GL::PresetSelected() {
    HWND list = Item(kNrPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // Covers both the fixed first entry and no selection, which is reported as -1.
    if (sel <= 0) return;
    const std::string text = NrComboText(list, sel);
    if (text == " ") return;
    const std::string path = plat::os::ToLocalPath(NrPresetFolder() + text + ".nrd");
    if (!ReadNoiseReductionPreset(path)) return;
    ShowState();
    ReselectNoiseSample();
}

void CDSP1_GL::DeletePreset() {
    HWND list = Item(kNrPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel <= 0) return;
    const std::string text = NrComboText(list, sel);
    if (text == " ") return;
    const std::string path = NrPresetFolder() + text + ".nrd";
    // An entry whose file is gone is left in the list, and the question is not asked.
    if (!plat::os::FileExists(plat::os::ToLocalPath(path))) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry above is selected, so removing the first preset goes back to the fixed entry 0.
    // The index cannot become negative, as sel is at least 1 here.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel - 1), 0);
}

void CDSP1_GL::LoadNoiseFile() {
    pw::FileDialogRequest r;
    r.owner = Handle();
    r.title = NrRes(21273);
    BuildFxPresetPath(&r.folder, "NoisePrintSamples", nullptr);
    r.fileName = "NoisePrintSamples.wav";
    r.filter = NrRes(21439);
    if (!pw::RunFileDialog(r)) return;
    // The result can be null. The list then starts with the empty entry, and ReselectNoiseSample
    // at the end leaves the dialog without a sample.
    ProjektInfo* p = OpenEffectSampleFile(r.path, nullptr, 0);
    HWND list = Item(kNrNoiseList);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    auto add = [&](const std::string& t) { pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str())); };
    // The list is built here and not by FillNoiseList, which would put the previous sample first.
    // The file just opened has to be entry 0, because that is the entry selected and then read by
    // ReselectNoiseSample.
    add(p ? std::string(p->pi_Name) : std::string(" "));
    if (GI)
        for (ProjektInfo* q = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); q; q = NextOf(q))
            if (q != p && q != project) add(q->pi_Name);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    GetNoiseReductionSettings().selectedSample = 0;
    CheckNoiseAnalysisCurrent();
    ReselectNoiseSample();
}

// At most one advanced window exists at a time. It is modeless, so OK is disabled while it is open
// and AdvancedClosed enables it again.
void CDSP1_GL::OpenAdvanced() {
    if (advanced_) return;
    advanced_ = new CFFTFILTERSUBCLASSNR_GL(this);
    if (!advanced_->Create()) {
        delete advanced_;
        advanced_ = nullptr;
        return;
    }
    pw::ShowWindow(advanced_->Handle(), pw::SW_SHOW);
    pw::EnableWindow(Item(pw::IDOK), false);
}

// Only forgets the pointer. The window deletes itself right after this call, so deleting it here
// would free it twice.
void CDSP1_GL::AdvancedClosed() {
    advanced_ = nullptr;
    pw::EnableWindow(Item(pw::IDOK), true);
}

bool CDSP1_GL::OnCommand(int id, int code, HWND control) {
    // Notifications caused by the dialog's own updates end here and are reported as handled.
    if (filling_) return true;
    if (code == pw::EN_CHANGE) {
        if (id == kNrAlphaEdit || id == kNrAttackEdit || id == kNrReleaseEdit || id == kNrStaticEdit || id == kNrMixEdit)
            OnEditChange(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        const int sel = static_cast<int>(pw::SendMessage(control, pw::CB_GETCURSEL, 0, 0));
        switch (id) {
            case kNrPresetList: PresetSelected(); return true;
            case kNrNoiseList:
                // A missing selection, reported as -1, is stored as 0.
                GetNoiseReductionSettings().selectedSample = std::max(sel, 0);
                CheckNoiseAnalysisCurrent();
                ReselectNoiseSample();
                return true;
            case kNrNoiseType:
                // A new noise type applies the complete row for it and the present material, so
                // values set by hand before are overwritten. The sample is measured again because
                // the row can bring another FFT length.
                ApplyNoiseTypeRow(std::max(sel, 0), GetNoiseReductionSettings().audioMaterial);
                ShowState();
                ReselectNoiseSample();
                return true;
            case kNrMaterial:
                ApplyNoiseTypeRow(GetNoiseReductionSettings().noiseType, std::max(sel, 0));
                ShowState();
                ReselectNoiseSample();
                return true;
            default: return true;
        }
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kNrPlayStop: PlayStop(); return true;
        case 490: TestListen(1, 1, 1); return true;
        case 492: TestListen(0, 0, 1); return true;
        case 493: TestListen(0, 1, 0); return true;
        case 362: AnalyseAll(); return true;
        case 373: PreventClipping(); return true;
        case kNrPreview: Preview(); return true;
        case kNrPlayOriginal: PlayOriginal(); return true;
        case kNrExtended:
            if (auto f = GetNoiseReductionHooks().extendedOptions) f();
            return true;
        case kNrAdvanced: OpenAdvanced(); return true;
        case kNrSave: PresetFile(true); return true;
        case kNrLoad: PresetFile(false); return true;
        case kNrDelete: DeletePreset(); return true;
        case kNrLoadNoise: LoadNoiseFile(); return true;
        case kNrPlayNoise:
            if (ProjektInfo* p = NrProjectNamed(NoiseListText()); p && PreLoadPlay(p, 1.0, 1)) StartPlay(p, 0);
            return true;
        case 386: SetAbsorptionLevel(1); return true;
        case 320: SetAbsorptionLevel(2); return true;
        case 321: SetAbsorptionLevel(3); return true;
        // Subtracting 380 turns the three radios into the codes 1 to 3 that NrResolutionOf
        // expects.
        case 381: case 382: case 383: SetResolution(id - 380); return true;
        case 384: case 392: SetPrecision(8); return true;
        case 385: case 391: SetPrecision(3); return true;
        case 322: case 328: SetPrecision(4); return true;
        case 390: SetPrecision(10); return true;
        // The view radios: the repaint that follows brings the other controls in line.
        case 485: case 484: g_nrDialogParams.Drawmode = static_cast<int16_t>(id == 485 ? 1 : 2); NrCopyAnalysisToLive(); ShowState(); return true;
        case 486: case 487:
            g_nrDialogParams.Freq_lin_vs_log = static_cast<int16_t>(id == 486 ? 1 : 2);
            // A linear axis has no note scale. g_nrNotesChosen stays untouched, so ShowState can
            // bring the notes back with the logarithmic axis.
            if (id == 486) g_nrDialogParams.Notes_vs_kHz = 1;
            NrCopyAnalysisToLive();
            ShowState();
            return true;
        case 488: case 489: g_nrDialogParams.dB_lin_vs_log = static_cast<int16_t>(id == 488 ? 1 : 2); NrCopyAnalysisToLive(); ShowState(); return true;
        case kNrCopy: copy = pw::IsDlgButtonChecked(Handle(), kNrCopy) == 1 ? 1 : 0; return true;
        case kNrCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kNrCrossfade) == 1 ? 1 : 0; return true;
        case 467: case 468: case 469: case 470:
            NoiseGraphZoomCommand(id);
            RedrawGraph();
            return true;
        case 475: case 476:
            g_nrDialogParams.Notes_vs_kHz = static_cast<int16_t>(id - 474);
            // Remembers the user's own choice separately from the record, in which ShowState
            // resets the scale on a linear axis.
            g_nrNotesChosen = id == 476;
            ShowState();
            return true;
        case 478: case 479: g_nrDialogParams.Edit_Mode = static_cast<int16_t>(id - 476); RedrawGraph(); return true;
        case 480: case 481: case 482: g_nrDialogParams.Mode = static_cast<int16_t>(id - 479); RedrawGraph(); return true;
        case 471:
            // Resets the editing: the result becomes the measured spectrum and the filter 1 in
            // every bin, so the two agree again. The redraw is forced, because only curve values
            // have changed.
            NoiseResultCurve() = NoiseSpectrumCurve();
            std::fill(NoiseFilterCurve().begin(), NoiseFilterCurve().end(), 1.0f);
            RedrawGraph(true);
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP1_GL::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // The template's section headings, as in the real-time editor on the same template.
    intptr_t brush = 0;
    if (ColourSectionHeading(msg, w, l, {881, 973, 983, 987}, &brush)) {
        *handled = true;
        return brush;
    }
    // A non-zero l is the handle of a scroll bar control; it is 0 for a window's own scroll bars,
    // which are passed on.
    if ((msg == pw::WM_HSCROLL || msg == pw::WM_VSCROLL) && l) {
        HWND bar = reinterpret_cast<HWND>(l);
        const int id = pw::GetDlgCtrlID(bar);
        if (id == 464 || id == 465 || id == 466) {
            if (!filling_) {
                // The position is asked from the bar itself, since the message carries one only
                // while the thumb is being dragged and not for clicks on the arrows.
                NoiseGraphScroll(id, static_cast<int>(pw::SendMessage(bar, pw::SBM_GETPOS, 0, 0)));
                RedrawGraph();
            }
            *handled = true;
            return 0;
        }
    }
    if (msg == kMsgFaderVScroll) {
        const int id = static_cast<int>(w);
        // The message carries the fader's id in w and its position in l. It is dropped while the
        // dialog itself is moving the faders.
        if (!filling_ && Fader(id)) OnFader(id, static_cast<int>(l));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_PAINT) {
        pw::PAINTSTRUCT ps;
        // The begin and end calls have to enclose the drawing in any case, because they mark the
        // area as painted. Without them the message would come again and again.
        pg::HDC dc = pw::BeginPaint(Handle(), &ps);
        DrawGraph(dc);
        pw::EndPaint(Handle(), &ps);
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// Stops playback, settles the sample and checks the typed factor before the dialog may close.
// Unlike OnCancel it does not free the buffers, because the processing follows.
void CDSP1_GL::OnOK() {
    if (PlaybackActive) {
        StopRealtime();
        // If playback could not be stopped, the dialog stays open, so that nothing it uses is
        // taken away.
        if (PlaybackActive) return;
    }
    ChannelMode = 2, StreamState = 2, StreamBlockCount = 0, StreamingPreview = 0, StreamChannelPick = 0, TestListening = 0;
    const std::string text = NoiseListText();
    noiseSample = nullptr;
    if (text == " ") {
        // The message does not keep the dialog open. It closes with a null sample,
        // RunOfflineNoiseReduction then returns null, and the registered dialog function reports
        // 0.
        ShowMessageRes(207, 0);
    } else {
        noiseSample = NrProjectNamed(text);
        CurrentNoiseSampleName = text;
    }
    // This pointer outlives the dialog: ProcessNoiseReductionOffline takes the noise sample from
    // it.
    NoisePreviewSample = noiseSample;
    // The data exchange: the absorption factor typed lies within 0..40, else the
    // dialog stays open with the exchange's message.
    {
        pw::DataExchange dx(Handle(), true);
        double factor = 0.0;
        dx.Text(kNrAlphaEdit, factor);
        if (!dx.Failed()) dx.MinMax(kNrAlphaEdit, factor, 0.0, 40.0);
        if (dx.Failed()) return;
    }
    // The option boxes are read into the members here, because RunOfflineNoiseReduction looks at
    // the members after the window has gone.
    copy = pw::IsDlgButtonChecked(Handle(), kNrCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kNrCrossfade) == 1 ? 1 : 0;
    CheckNoiseAnalysisCurrent();
    ClosedWithOk = 1;
    EndDialog(pw::IDOK);
}

void CDSP1_GL::OnCancel() {
    if (PlaybackActive) {
        StopRealtime();
        if (PlaybackActive) return;
    }
    // The playback hook has returned (playback stopped) before the buffers go.
    FreeFilterBuffers();
    FreeNoiseReductionBuffers();
    // Cleared along with the buffers, so a later processing finds no sample and returns 0.
    NoisePreviewSample = nullptr;
    // An Escape that cancelled must not reach the window below once it is let go.
    if (const auto& wait = GetAppHooks().waitWhileEscapeDown) wait();
    EndDialog(pw::IDCANCEL);
}

// ---- the advanced settings ----

CFFTFILTERSUBCLASSNR_GL::CFFTFILTERSUBCLASSNR_GL(CDSP1_GL* parent)
    : plat::win::DialogWindow(kNoiseAdvancedTemplate, parent->Handle()), owner(parent) {}

bool CFFTFILTERSUBCLASSNR_GL::OnInitDialog() {
    plat::win::DialogWindow::OnInitDialog();
    // The entries must match 256 << index, because the selection is stored as an index and the
    // length is calculated from it.
    static const char* const kLengths[] = {"256", "512", "1024", "2048", "4096", "8192", "16384", "32768"};
    for (const char* t : kLengths) pw::SendMessage(Item(350), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    // The numbers start at 1, so entry i means i + 1. Repaint and OnCommand both allow for this.
    for (int i = 1; i <= 60; ++i) {
        const std::string t = std::to_string(i);
        pw::SendMessage(Item(351), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str()));
    }
    ProjektInfo* pi = owner ? owner->project : nullptr;
    SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    Repaint();
    // A mono wave project leaves only the channel radio in use enabled. It must come after
    // Repaint, since it depends on which radio Repaint has checked.
    if (pi && pi->pi_Mode == 1 && si && si->si_Channels == 1)
        for (int id : {353, 354, 355})
            if (pw::IsDlgButtonChecked(Handle(), id) != 1) pw::EnableWindow(Item(id), false);
    return true;
}

// Shows the dialog record in the advanced controls. The flag keeps the edit boxes' own change
// notifications from being taken for input.
void CFFTFILTERSUBCLASSNR_GL::Repaint() {
    filling_ = true;
    const SpectralFilterParams& p = g_nrDialogParams;
    char t[32];
    auto edit = [&](int id, int v) {
        std::snprintf(t, sizeof t, "%d", v);
        pw::SetDlgItemText(Handle(), id, t);
    };
    edit(337, p.Threshold), edit(346, p.Max_Range), edit(347, p.Min_Range), edit(365, p.Anal_Frames);
    pw::SendMessage(Item(350), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(NoiseAdvancedResolutionIndex), 0);
    pw::SendMessage(Item(351), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(p.Anal_Frames - 1, 0)), 0);
    // It only ever checks a button and never unchecks one. Before a second call with other
    // settings the old marks have to be cleared, as SetupFile does.
    auto on = [&](int id, bool v) {
        if (v) pw::CheckDlgButton(Handle(), id, 1);
    };
    on(326, p.Analyse_Accuracy == 1), on(327, p.Analyse_Accuracy == 2);
    on(160, p.Analyse_Precision == 0), on(161, p.Analyse_Precision == 1);
    for (int k = 1; k <= 4; ++k) on(374 + k, p.Morph_Mode == k);
    on(400, p.Filter_Precision == 8), on(401, p.Filter_Precision == 3), on(402, p.Filter_Precision == 4);
    for (int k = 1; k <= 3; ++k) on(352 + k, p.Channels == k);
    on(358, p.Gitter == 1), on(359, p.Gitter == 2);
    on(360, p.Number_Figures == 1), on(361, p.Number_Figures == 2), on(159, p.Number_Figures == 3);
    filling_ = false;
}

// Destroys the window, tells the dialog and then deletes the object itself, so no caller may touch
// a member afterwards. Without a window it returns at once.
void CFFTFILTERSUBCLASSNR_GL::Close() {
    if (!Handle()) return;
    CDSP1_GL* o = owner;
    DestroyWindow();
    if (o) o->AdvancedClosed();
    delete this;
}

void CFFTFILTERSUBCLASSNR_GL::SetupFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = NrRes(203);
    BuildFxPresetPath(&r.folder, nullptr, ".eff");
    r.fileName = "*.eff";
    r.filter = NrRes(204);
    if (!pw::RunFileDialog(r)) return;
    const std::string path = plat::os::ToLocalPath(NrWithExtension(r.path, ".eff"));
    if (save) {
        WriteNoiseAdvancedSetup(path);
        return;
    }
    if (!ReadNoiseAdvancedSetup(path)) return;
    // All radios are cleared first, because Repaint only sets marks and the previous choices would
    // otherwise stay lit beside the loaded ones.
    for (int id : {160, 161, 326, 327, 353, 354, 355, 358, 359, 360, 361, 159, 375, 376, 377, 378, 400, 401, 402, 403})
        pw::CheckDlgButton(Handle(), id, 0);
    // Zoomx is worked out again from the current zoom level, because the loaded setup may have
    // changed the kind of axis that it depends on.
    ClampNoiseGraphZoom();
    Repaint();
    if (owner) {
        owner->ShowState();
        owner->RedrawGraph(true);
    }
}

bool CFFTFILTERSUBCLASSNR_GL::OnCommand(int id, int code, HWND control) {
    if (filling_) return true;
    SpectralFilterParams& p = g_nrDialogParams;
    bool redraw = false, zoom = false;
    if (code == pw::EN_CHANGE) {
        // Nine digits at most, so the largest number, 999999999, still fits an int when it is
        // parsed.
        const std::string text = pw::GetWindowString(Item(id)).substr(0, 9);
        const int v = std::atoi(text.c_str());
        switch (id) {
            case 337: p.Threshold = static_cast<int16_t>(v); break;
            case 346: p.Max_Range = static_cast<int16_t>(v), redraw = true; break;
            case 347: p.Min_Range = static_cast<int16_t>(v), redraw = true; break;
            case 336: p.Analyse_Precision = static_cast<int16_t>(v); break;
            case 365: p.Anal_Frames = static_cast<int16_t>(v), zoom = true; break;
            default: return true;
        }
    } else if (code == pw::CBN_SELCHANGE) {
        const int sel = static_cast<int>(pw::SendMessage(control, pw::CB_GETCURSEL, 0, 0));
        if (id == 350) NoiseAdvancedResolutionIndex = static_cast<int16_t>(std::clamp(sel, 0, 7));
        else if (id == 351) p.Anal_Frames = static_cast<int16_t>(std::clamp(sel, 0, 59) + 1);
        else return true;
        // Entry 4 gives 1 << 12, which is 4096. The new length stays in the dialog record, as the
        // copy further down leaves it out.
        p.Resolution = 1 << (NoiseAdvancedResolutionIndex + 8);
        zoom = true;
        // The lists show the chosen entries again.
        pw::SendMessage(Item(350), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(NoiseAdvancedResolutionIndex), 0);
        pw::SendMessage(Item(351), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(p.Anal_Frames - 1, 0)), 0);
    } else if (code == pw::BN_CLICKED) {
        // The precision is written to the live record directly, because NrCopyAnalysisToLive does
        // not carry it over.
        auto precision = [&](int v) {
            p.Filter_Precision = v;
            OfflineFilterParams().Filter_Precision = v;
        };
        switch (id) {
            case 160: case 161: p.Analyse_Precision = static_cast<int16_t>(id - 160), zoom = true; break;
            case 326: case 327: p.Analyse_Accuracy = static_cast<int16_t>(id - 325), zoom = true; break;
            case 353: case 354: case 355: p.Channels = static_cast<int16_t>(id - 352), zoom = true; break;
            case 363: precision(3); break;
            case 374: precision(4); break;
            case 373: precision(8); break;
            case 362: precision(10); break;
            case 400: case 401: precision(8); break;
            case 402: precision(3); break;
            case 403: precision(4); break;
            case 358: case 359: p.Gitter = static_cast<int16_t>(id - 357), redraw = true; break;
            case 360: case 361: p.Number_Figures = static_cast<int16_t>(id - 359), redraw = true; break;
            case 159: p.Number_Figures = 3, redraw = true; break;
            case 375: case 376: case 377: case 378: p.Morph_Mode = static_cast<int16_t>(id - 374); break;
            case 483: SetupFile(false); return true;
            case 389: SetupFile(true); return true;
            // Close deletes this object, so the function has to return at once and must not reach
            // the shared steps at the end.
            case 1: case 2: Close(); return true;
            default: return true;
        }
    } else {
        return false;
    }
    // The zoom is worked out before the copy, so the live record receives the new Zoomx as well.
    if (zoom) ClampNoiseGraphZoom();
    NrCopyAnalysisToLive();
    CheckNoiseAnalysisCurrent();
    if (redraw && owner) owner->RedrawGraph();
    return true;
}

// ---- the entry and the processing ----

ProjektInfo* RunOfflineNoiseReduction(ProjektInfo* project, int32_t context) {
    EngineSettings& e = GetEngineSettings();
    CDSP1_GL dlg(project, context);
    // The check boxes start from the engine's option words. They are written back below only after
    // OK, so cancelling leaves both words as they were.
    dlg.copy = (static_cast<uint32_t>(e.UndoFunctionFlags) & kNrOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kNrOptionBit) ? 1 : 0;
    const int32_t buffer = e.RealTimeBufferSize;
    // Raises the real-time buffer to at least 8192 while the dialog is open. The old size is
    // restored right after it closes, whatever the result.
    if (e.RealTimeBufferSize < 8192) e.RealTimeBufferSize = 8192;
    const intptr_t result = dlg.DoModal();
    e.RealTimeBufferSize = buffer;
    if (result != pw::IDOK) return nullptr;
    const uint32_t word = static_cast<uint32_t>(e.UndoFunctionFlags);
    // Only this dialog's bit is set or cleared; the other bits of the word are kept.
    e.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kNrOptionBit : word & ~kNrOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kNrOptionBit) : (DestructiveCrossfadeFlags & ~kNrOptionBit);
    return dlg.noiseSample;
}

// The dialog record and the strength settings are not reset here. With the first-opening flag set,
// NrFirstOpeningDefaults fills them when the dialog next opens.
void ResetNoiseReductionRun() {
    CurrentNoiseSampleName = "NoiseSample";
    g_nrFirstOpening = true;
    NoisePreviewSample = nullptr;
    NoiseAdvancedResolutionIndex = 2;
    g_nrZoomLevel = g_nrSavedZoomLevel = 0.0f;
    g_nrBarPos[0] = 10000, g_nrBarPos[1] = g_nrBarPos[2] = 500;
}

int ProcessNoiseReductionOffline(ProjektInfo* target, ProjektInfo* source, void*, int32_t, int32_t start, int32_t length,
                                 double, int32_t run) {
    // The noise sample must still be open.
    if (!target || length <= 0 || !NrIsOpen(NoisePreviewSample)) return 0;
    (void)source;
    if (!AllocNoiseReductionBuffers()) return 0;
    // An in-place run works at the range's own position in the target; in other runs the range
    // begins at 0. With start 44100 and length 1000 that is 44100 to 45100 in place and 0 to 1000
    // otherwise.
    const int32_t first = run == RUN_IN_PLACE ? start : 0;
    StreamingPreview = 0, StreamState = 2, ChannelMode = 2, StreamChannelPick = 0, StreamBlockCount = 0;
    const int32_t ok = PrepareNoisePreviewBlock(target, NoisePreviewSample, first, first + length);
    // Recorded only after success, since Preview uses the record to decide whether it can play an
    // existing result again.
    if (ok) RecordNoiseProcessing();
    return ok;
}

// Changes the zoom level by one step or toggles it, then derives Zoomx from it. At either end the
// step is taken back and nothing else happens, so the level stays between 0 and 10.
void NoiseGraphZoomCommand(int id) {
    float& level = g_nrZoomLevel;
    switch (id) {
        case 467:  // Out
            level -= 1.0f;
            if (level < 0.0f) {
                level = 0.0f;
                return;
            }
            break;
        case 468:  // In
            level += 1.0f;
            if (level >= 11.0f) {
                level = 10.0f;
                return;
            }
            break;
        case 470:  // All: to 0 and back
        case 469:  // Max: to 10 and back
        {
            const float to = id == 470 ? 0.0f : 10.0f;
            // The first press stores the present level and jumps to the target, and a press at the
            // target returns. From level 3, "All" goes to 0 and "All" again goes back to 3.
            if (level != to) {
                g_nrSavedZoomLevel = level;
                level = to;
            } else {
                level = g_nrSavedZoomLevel;
            }
            break;
        }
        default: return;
    }
    ClampNoiseGraphZoom();
}

void ClampNoiseGraphZoom() {
    float& level = g_nrZoomLevel;
    level = std::clamp(level, 0.0f, 1000.0f);
    // Level 3 gives 300 on the linear axis and 8 on the logarithmic one. At level 10 the power is
    // 1024, which the last line cuts to 1000, and level 0 gives 1, which the next line turns into
    // 0.
    double z = g_nrDialogParams.Freq_lin_vs_log == 1 ? std::trunc(level) * 100.0 : std::pow(2.0, std::trunc(level));
    if (g_nrDialogParams.Freq_lin_vs_log != 1 && z == 1.0) z = 0.0;
    g_nrDialogParams.Zoomx = static_cast<int16_t>(std::clamp(z, 0.0, 1000.0));
}

// Stores a bar's position and derives the setting from it in reverse, so a higher position gives a
// smaller value: 200 on bar 464 gives a Zoomy of 800, and 2500 on bar 465 gives a Scrollx of 750.
// Other ids change nothing.
void NoiseGraphScroll(int id, int position) {
    SpectralFilterParams& p = g_nrDialogParams;
    switch (id) {
        case 464:
            g_nrBarPos[1] = std::clamp(position, 0, 1000);
            p.Zoomy = static_cast<int16_t>(1000 - g_nrBarPos[1]);
            break;
        case 466:
            g_nrBarPos[2] = std::clamp(position, 0, 1000);
            p.Zoomy_Filter = static_cast<float>(1000 - g_nrBarPos[2]);
            break;
        case 465:
            g_nrBarPos[0] = std::clamp(position, 0, 10000);
            p.Scrollx = static_cast<float>(1000.0 - g_nrBarPos[0] * 0.1);
            break;
        default: break;
    }
}

float NoiseGraphZoomLevel() { return g_nrZoomLevel; }

void InstallNoiseReductionDialog() {
    // The first function runs the dialog and returns 1 only if it closed with OK and a noise
    // sample was chosen. The second does the processing with the settings the dialog left.
    RegisterOfflineEffectType(kNoiseReductionEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunOfflineNoiseReduction(pi, 1) ? 1 : 0;
                                                },
                                                ProcessNoiseReductionOffline});
    // Links the preview kind that PlayStop and TestListen pass on with the function that delivers
    // the reduced blocks.
    RegisterPreviewFill(kNoisePreviewKind, PreviewNoiseReductionBlock);
    // A closed noise sample is forgotten: a later project may take its memory.
    AddProjektReleaser([](ProjektInfo* pi) {
        if (NoisePreviewSample == pi) NoisePreviewSample = nullptr;
    });
}
