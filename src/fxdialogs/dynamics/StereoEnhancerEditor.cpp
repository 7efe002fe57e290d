// The multiband stereo enhancer's editor: the controls over the effect's parameters,
// the split-frequency graph, the A/B/C setups, the ".ste" presets, the phase
// correlator and the editor entry of the effect's engine.
#include "fxdialogs/dynamics/StereoEnhancerEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// The parameter values as the editor found them. OnInitDialog fills the record anew at each
// opening, and ApplyPresetEntry writes it back into the effect when the list entry with text 221
// is chosen, so that entry works as a return to the state before editing.
EnhancerOpeningValuesRecord EnhancerOpeningValues;
// Carries one fact from an OK to the next opening: 1 when the accepted settings differ from the
// last loaded preset. FillPresetList then leaves the parameters alone instead of applying the
// selected entry, and clears the flag, so it holds for one filling of the list.
int32_t EnhancerPresetUnsaved = 0;
int32_t EnhancerPresetIndex = 0;
std::string EnhancerLoadFolder, EnhancerSaveFolder;

namespace {

constexpr uint32_t kSeOptionBit = 0x80000;
constexpr UINT kSeCorrelatorClosed = kVisuClosedNotification;
// The ids of the setup buttons must stay consecutive and in this order: OnCommand gets the setup
// index as id - kSeSetupA (267 gives 2), and the button to tick is found as kSeSetupA +
// setupIndex.
constexpr int kSeSetupA = 265, kSeSetupB = 266, kSeSetupC = 267, kSeMultiBand = 310, kSeDirPan = 479;
constexpr int kSeQuality = 4481, kSeBypass = 301, kSeReset = 4466, kSeCorrelator = 505;
constexpr int kSeFreqLin = 312, kSeFreqLog = 313, kSeDbLog = 311, kSeDbLin = 309;
// In this and the other arrays of three, index 0 is the bass band, 1 the middle and 2 the high
// band. The "mutechannel" parameter counts from 1 instead, so band index k is stored there as k +
// 1, and the gain of band k is parameter id 20 + k.
constexpr int kSeSolo[3] = {472, 473, 475};
constexpr int kSeWidthKnob[3] = {918, 919, 920}, kSeWidthEdit[3] = {1002, 1005, 1008};
constexpr int kSePanKnob[3] = {900, 901, 917};
constexpr int kSePanLeft[3] = {486, 487, 488}, kSePanRight[3] = {489, 490, 491};
constexpr int kSeGainKnob[3] = {4445, 4446, 4447}, kSeGainEdit[3] = {4465, 4442, 4443};
constexpr int kSeSplit1 = 484, kSeSplit2 = 485, kSeGraph = 4435;
constexpr int kSePresetList = 500, kSeLoad = 190, kSeSave = 191, kSeDelete = 194;
constexpr int kSePlay = 189, kSeHelp = 57670, kSeExtOptions = 4144;
const char* const kSeWidthName[3] = {"stereo1", "stereo2", "stereo3"};
const char* const kSePanName[3] = {"pan1", "pan2", "pan3"};
constexpr const char* kSeSection = "StereoEnhancer";

std::string SeFormat(const char* fmt, double v) {
    char t[64];
    std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// A number at the start of a text (blanks skipped; none gives 0).
double SeNumber(const std::string& t) { return std::atof(t.c_str()); }

// A key of the dialog's own skin section, or its default.
std::string SeSkinKey(const char* key, const char* def) {
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    std::string out;
    plat::os::GetPrivateProfileString("Qor-StEnh", key, def, out, 256,
                                      plat::os::ToLocalPath(std::string(folder) + kDialogSkinIni));
    return out;
}

pg::RECT SeSkinRect(const char* key, const char* def) {
    int a = 0, b = 0, c = 0, d = 0;
    // Fewer than four readable numbers count as no rectangle at all. A key "0 0 47" has already
    // filled a, b and c, but the default is then scanned over all four, so skin values and default
    // values are never mixed in one rectangle.
    if (std::sscanf(SeSkinKey(key, def).c_str(), "%d %d %d %d", &a, &b, &c, &d) != 4)
        std::sscanf(def, "%d %d %d %d", &a, &b, &c, &d);
    return pg::RECT{a, b, c, d};
}

}  // namespace

// ---- presets ----

bool ReadEnhancerPresetFile(DSPA_Engine* engine, const std::string& path) {
    // Every value goes first into the preset record and then, in one call, into the effect. The
    // record stays behind as the reference SettingsDifferFromPreset compares with. A missing file
    // is not an early exit: the defaults of the keys are applied and the result is false.
    EnhancerEditorRecords* rec = EnhancerRecordsOf(engine, true);
    if (!rec || !engine->Link()) return false;
    const std::string file = plat::os::ToLocalPath(path);
    DSPA_ParamLink* link = engine->Link();
    EnhancerSettingsRecord& p = rec->preset;
    // Reads a fractional key as text, since the profile call for numbers returns integers only.
    // Text without a leading number gives 0, not the default; the default counts only when the key
    // is missing.
    auto real = [&](const char* key, const char* def) {
        std::string t;
        plat::os::GetPrivateProfileString(kSeSection, key, def, t, 100, file);
        return static_cast<float>(SeNumber(t));
    };
    auto whole = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt(kSeSection, key, def, file); };
    p.freq1 = whole("Freq_1", 500);
    p.freq2 = whole("Freq_2", 10000);
    p.stereo[0] = real("Stereo1", "100.0"), p.stereo[1] = real("Stereo2", "100.0"), p.stereo[2] = real("Stereo3", "100.0");
    p.pan[0] = real("Pan1", "100.0"), p.pan[1] = real("Pan2", "100.0"), p.pan[2] = real("Pan3", "100.0");
    static const char* const kGain[3] = {"Gain1", "Gain2", "Gain3"};
    // The current gain serves as the default text, so it passes through one decimal: with no Gain1
    // key a gain of 3.26 comes back as 3.3. The blanks that "%5.1f" puts in front are skipped by
    // SeNumber.
    for (int k = 0; k < 3; ++k) {
        // A missing key keeps the gain.
        const std::string current = SeFormat("%5.1f", GetStereoEnhancerParameterById(link, 20 + k));
        p.gain[k] = real(kGain[k], current.c_str());
    }
    // The volume is stored under the key "Enhance" and "dirpan" under "EnhancerFlag".
    // WriteEnhancerPresetFile uses the same pairs, so a key has to be changed in both functions or
    // saved presets lose the value.
    p.volume = static_cast<float>(whole("Enhance", 0));
    p.quality = whole("Quality", 1);
    p.mute = whole("MuteFlag", 0);
    p.mutechannel = whole("MuteChannel", 1);
    p.twochannel = whole("TwoChannelFlag", 1);
    p.dirpan = whole("EnhancerFlag", 1);
    p.scalex = whole("scalex", 1);
    p.scaley = whole("scaley", 1);
    // From here on SettingsDifferFromPreset has something to compare with; before the first load
    // it reports a difference in any case.
    rec->presetLoaded = true;
    ApplyEnhancerSettings(engine, p);
    return plat::os::FileExists(file);
}

// Collects all values as text before the first key is written, so the file gets one consistent
// state of the parameters. The gains are read by id (20 to 22), the other parameters by name. The
// result is false as soon as one key cannot be written, and the keys after it are not tried.
bool WriteEnhancerPresetFile(DSPA_Engine* engine, const std::string& path) {
    EnhancerEditorRecords* rec = EnhancerRecordsOf(engine, true);
    if (!rec || !engine->Link()) return false;
    DSPA_ParamLink* link = engine->Link();
    const std::string file = plat::os::ToLocalPath(path);
    auto g = [&](const char* n) { return GetStereoEnhancerParameter(link, n); };
    auto real = [](double v) { return SeFormat("%f", v); };
    // Cuts the fraction off instead of rounding: a split frequency of 500.9 is saved as "500". The
    // reading side takes these keys as integers, so they must not be written with decimals.
    auto whole = [](double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", static_cast<long>(static_cast<int32_t>(v)));
        return std::string(t);
    };
    const std::pair<const char*, std::string> keys[] = {
        {"Pan1", real(g("pan1"))},
        {"Pan2", real(g("pan2"))},
        {"Pan3", real(g("pan3"))},
        {"Gain1", real(GetStereoEnhancerParameterById(link, 20))},
        {"Gain2", real(GetStereoEnhancerParameterById(link, 21))},
        {"Gain3", real(GetStereoEnhancerParameterById(link, 22))},
        {"Freq_1", whole(g("freq1"))},
        {"Freq_2", whole(g("freq2"))},
        {"Stereo1", real(g("stereo1"))},
        {"Stereo2", real(g("stereo2"))},
        {"Stereo3", real(g("stereo3"))},
        {"Filter_Flatness", real(g("flankensteil"))},
        {"Quality", whole(g("quality"))},
        {"MuteFlag", whole(g("mute"))},
        {"MuteChannel", whole(g("mutechannel"))},
        {"TwoChannelFlag", whole(g("twochannel"))},
        {"scalex", whole(rec->scale.freqMode > 0 ? rec->live.scalex : g("scalex"))},
        {"scaley", whole(rec->live.scaley)},
        {"EnhancerFlag", whole(g("dirpan"))},
        {"Enhance", whole(g("volume"))},
    };
    // One replacement of the file, through a temporary, when the batch ends.
    plat::os::ProfileBatch batch;
    for (const auto& [key, value] : keys)
        if (!plat::os::WritePrivateProfileString(kSeSection, key, value.c_str(), file)) return false;
    return true;
}

// ---- the dialog ----

CDSP10::CDSP10(DSPA_Engine* engine, EnhancerEditorObject* editor, HWND parent)
    : CBK_BeautyDialog(1565, parent),
      engine_(engine),
      editor_(editor),
      rec_(EnhancerRecordsOf(engine, true)),
      field_(nullptr, nullptr, this) {}

CDSP10::~CDSP10() { delete freqFont_; }

// Without an engine or a link a parameter reads as 0, and the setters below do nothing, so the
// controls can be refreshed without testing for a link first.
float CDSP10::Get(const char* name) const {
    return engine_ && engine_->Link() ? GetStereoEnhancerParameter(engine_->Link(), name) : 0.0f;
}
// The range outputs may be left null by callers that need only the value. Without a link they are
// not written at all, which is why OnKnob and OnEditChanged start theirs at 0: they then see an
// empty range.
float CDSP10::GetId(int32_t id, float* mn, float* mx, float* df) const {
    return engine_ && engine_->Link() ? GetStereoEnhancerParameterById(engine_->Link(), id, mn, mx, df) : 0.0f;
}
void CDSP10::Set(const char* name, float v) {
    if (engine_ && engine_->Link()) SetStereoEnhancerParameter(engine_->Link(), name, v, false);
}
void CDSP10::SetId(int32_t id, float v) {
    if (engine_ && engine_->Link()) SetStereoEnhancerParameterById(engine_->Link(), id, v, false);
}
bool CDSP10::MultiBand() const { return pw::IsDlgButtonChecked(Handle(), kSeMultiBand) == 1; }

// The mixer project's rate, or 44100 when there is no project or its rate is not above 0, so
// RebuildEnhancerFilters and DrawEnhancerGraph always get a positive rate.
int32_t CDSP10::SampleRate() const {
    const ProjektInfo* m = editor_ ? editor_->mixerProject : nullptr;
    return m && m->pi_SampleRate > 0 ? m->pi_SampleRate : 44100;
}

// An edit control reports EN_CHANGE while its text is being set, also when the program sets it.
// quiet_ makes OnCommand drop that report; otherwise the rounded text would be read back and
// replace the exact parameter. Where the text is meant to go back, the caller calls OnEditChanged
// itself.
void CDSP10::SetEditText(int id, const char* fmt, double v) {
    quiet_ = true;
    pw::SetDlgItemText(Handle(), id, SeFormat(fmt, v).c_str());
    quiet_ = false;
}

// Builds the pictures of the two split handles. Each is as wide as its skin rectangle but as high
// as the whole graph, filled with magenta, with the cut-out piece pasted at the far end of the
// height: in a graph 200 pixels high the default 47 by 13 piece lands at y = 187. Without a skin
// picture the image stays plain magenta.
void CDSP10::MakeHandleImages(CBK_DialogSkin& skin) {
    const char* keys[2] = {"rcSlider1", "rcSlider2"};
    const char* defs[2] = {"0 0 47 13", "0 13 47 26"};
    pg::RECT c{};
    pw::GetClientRect(Item(kSeGraph), &c);
    const CBK_DIB* picture = skin.DialogBitmap(0);
    for (int i = 0; i < 2; ++i) {
        const pg::RECT r = SeSkinRect(keys[i], defs[i]);
        CBK_DIB part;
        if (picture && !picture->IsEmpty()) part.CopyFrom(picture, &r);
        const int32_t w = std::max<int32_t>(1, r.Width()), h = std::max<int32_t>(1, c.Height());
        handles_[i].Create(w, h, 24, 0);
        handles_[i].FillRectColor(pg::RECT{0, 0, w, h}, pg::RGB(255, 0, 255));
        if (!part.IsEmpty()) part.PasteInto(&handles_[i], 0, h - r.Height());
    }
}

// Dresses the labels, knobs, edits and combo boxes. The gain ranges read for the knobs also set
// the limits of the gain edits further down, so the edits have to come after that reading. Called
// from OnInitDialog once the dialog skin is loaded and applied.
void CDSP10::SkinControls(CBK_DialogSkin& skin) {
    HWND dlg = Handle();
    // Labels.
    static const std::pair<int, const char*> kLabels[] = {
        {4365, "IDC_STATIC_PRESET"}, {4463, "IDC_STATIC_STEREO1"}, {4464, "IDC_STATIC_STEREO2"},
        {4444, "IDC_STATIC_STEREO3"}, {4448, "IDC_STATIC_STEREO1_MONO"}, {4449, "IDC_STATIC_STEREO2_MONO"},
        {4450, "IDC_STATIC_STEREO3_MONO"}, {4451, "IDC_STATIC_STEREO1_ERW"}, {4452, "IDC_STATIC_STEREO2_ERW"},
        {4453, "IDC_STATIC_STEREO3_ERW"}, {4469, "IDC_STATIC_STEREO1_UNIT"}, {4470, "IDC_STATIC_STEREO2_UNIT"},
        {4471, "IDC_STATIC_STEREO3_UNIT"}, {4454, "IDC_STATIC_PAN01"}, {4455, "IDC_STATIC_PAN02"},
        {4456, "IDC_STATIC_PAN03"}, {4457, "IDC_STATIC_BASS_L"}, {4458, "IDC_STATIC_BASS_R"},
        {4459, "IDC_STATIC_MID_L"}, {4460, "IDC_STATIC_MID_R"}, {4461, "IDC_STATIC_HIGH_L"},
        {4462, "IDC_STATIC_HIGH_R"}, {4436, "IDC_STATIC_GAIN_BASS"}, {4437, "IDC_STATIC_GAIN_MID"},
        {4438, "IDC_STATIC_GAIN_HIGH"}, {4476, "IDC_GAIN_UNIT1"}, {4477, "IDC_GAIN_UNIT2"},
        {4478, "IDC_GAIN_UNIT3"}, {4467, "IDC_STATIC_MODE"}, {4468, "IDC_STATIC_BANDSEP"},
        {4474, "IDC_STENH_SPLITFREQ1_TEXT"}, {4475, "IDC_STENH_SPLITFREQ2_TEXT"},
        {4472, "IDC_STENH_SPLITFREQ1_UNIT"}, {4473, "IDC_STENH_SPLITFREQ2_UNIT"},
        {4479, "IDC_STATIC_FILTERVIEWDB"}, {4480, "IDC_STATIC_FILTERVIEWFREQ"},
        {486, "IDC_STENH_PANSHOW1"}, {487, "IDC_STENH_PANSHOW2"}, {488, "IDC_STENH_PANSHOW3"},
        {489, "IDC_STENH_PANSHOWR1"}, {490, "IDC_STENH_PANSHOWR2"}, {491, "IDC_STENH_PANSHOWR3"},
        {kSeSplit1, "IDC_STENH_SPLITFREQ1"}, {kSeSplit2, "IDC_STENH_SPLITFREQ2"}};
    for (const auto& [id, name] : kLabels) {
        // The table holds 44 entries against this bound of 48. Entries past the bound would be
        // left without a skin and without any message, so raise the bound together with statics_
        // before adding more than four labels.
        if (staticCount_ >= 48) break;
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        skin.SkinStatic(name, &statics_[staticCount_++], id, 1, 0, 0, 0, &t);
    }
    // The split frequencies in their own colour and font.
    int r = 254, g = 199, b = 0;
    // The scan leaves a component at its preset value when the text has no number for it, so an
    // incomplete key still gives a valid colour. The font key below works the same way; only the
    // first two of its numbers, height and weight, are used.
    std::sscanf(SeSkinKey("crFreqValue", "254 199 0").c_str(), "%d %d %d", &r, &g, &b);
    pg::LOGFONT lf;
    int height = 14, weight = 700;
    std::sscanf(SeSkinKey("lfFreqValue", "14 700 0 0").c_str(), "%d %d", &height, &weight);
    lf.lfHeight = height, lf.lfWeight = weight;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
    for (int i = 0; i < staticCount_; ++i) {
        const int id = pw::GetDlgCtrlID(statics_[i].Handle());
        if (id == kSeSplit1 || id == kSeSplit2) {
            statics_[i].SetColor(pg::RGB(r, g, b), 3);
            statics_[i].SetFont(lf, 3);
        }
    }
    // Knobs: range 200, default position 100.
    float mn[3], mx[3], df[3];
    // Minimum, maximum and default of the three gains. They turn a gain into a knob position from
    // 0 to 200 here and limit the gain edits below.
    for (int k = 0; k < 3; ++k) GetId(20 + k, &mn[k], &mx[k], &df[k]);
    static const char* const kKnobNames[9] = {"IDC_KNOB_STEREO_BASS", "IDC_KNOB_STEREO_MID", "IDC_KNOB_STEREO_HIGH",
                                              "IDC_KNOB_BASS",        "IDC_KNOB_MID",        "IDC_KNOB_HIGH",
                                              "IDC_GAIN_KNOB_BASS",   "IDC_GAIN_KNOB_MID",   "IDC_GAIN_KNOB_HIGH"};
    for (int i = 0; i < 9; ++i) {
        const int band = i % 3;
        KnobSetup kt;
        kt.mask = 0x10;
        kt.style = 0x1 | 0x10;
        kt.maximum = 200;
        kt.reference = 100;
        kt.pointerColor = skin.Color("static_default_activetextcolor");
        kt.neutralPointerColor = skin.Color("button_default_focuscolor");
        int id;
        if (i < 3) {
            id = kSeWidthKnob[band];
            kt.pos = static_cast<int>(Get(kSeWidthName[band]));
        } else if (i < 6) {
            id = kSePanKnob[band];
            // The pan knobs run against the parameter: a pan of 150 puts the knob at 50. OnKnob
            // and UpdateKnobs use the same mirror, so the three places must change together.
            kt.pos = static_cast<int>(200 - Get(kSePanName[band]));
        } else {
            id = kSeGainKnob[band];
            // Equal limits would divide by zero in the two lines below. The knob is left out
            // altogether, and UpdateKnobs makes the same test before it moves a gain knob.
            if (std::fabs(mx[band] - mn[band]) < 1e-6f) continue;  // an empty range: not skinned
            // Maps the gain's range onto 0 to 200. For a range of -20 to 20, a gain of 5 gives (5
            // + 20) * 200 / 40 = 125. The reference position is the default gain mapped the same
            // way, so it need not be the middle at 100.
            kt.pos = static_cast<int>((GetId(20 + band) - mn[band]) * 200 / (mx[band] - mn[band]));
            kt.reference = static_cast<int>((df[band] - mn[band]) * 200 / (mx[band] - mn[band]));
        }
        skin.SkinKnob(kKnobNames[i], &knobs_[i], id, 1, 0, 0, 0, &kt);
    }
    // Edits.
    static const char* const kEditNames[6] = {"IDC_DB1", "IDC_DB2", "IDC_DB3",
                                              "IDC_GAIN_EDIT1", "IDC_GAIN_EDIT2", "IDC_GAIN_EDIT3"};
    // The first three edits are the widths with fixed limits of 0 and 200, the last three the
    // gains with the limits of their own parameters. An edit keeps a pointer to its setup's frame,
    // so the frame is skinned before the edit.
    for (int i = 0; i < 6; ++i) {
        const int band = i % 3;
        skin.SkinEditFrame(&editFrames_[i]);
        EditSetup t;
        t.mask = 0x200;
        t.step = 1.0f;
        t.minimum = i < 3 ? 0.0f : mn[band];
        t.maximum = i < 3 ? 200.0f : mx[band];
        t.frame = &editFrames_[i];
        t.format = "%.1f";
        skin.SkinEdit(kEditNames[i], &edits_[i], i < 3 ? kSeWidthEdit[band] : kSeGainEdit[band], 1, 0, 0, 0, &t);
    }
    // Combo boxes.
    skin.SkinComboBox("IDC_STENH_QUALITY", &combos_[0], kSeQuality, FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
    skin.SkinComboBox("IDC_STEENH_PRESET", &combos_[1], kSePresetList, FindFreeControlId(dlg), 1, 0, 0, 0, nullptr);
}

// Prepares everything the first paint relies on, in a fixed order: opening values, bands and
// captured settings, display layout, skin, graph, controls. refreshDepth_ stays at 1 almost to the
// end, so the calls in between only capture the settings and build no filters. Returns false at
// once without an engine or its records.
bool CDSP10::OnInitDialog() {
    if (!engine_ || !rec_) return false;
    CBK_BeautyDialog::OnInitDialog();
    // Taken before anything below writes parameters. RefreshControls rounds the widths and gains
    // to one decimal and the volume to a whole number, so a later reading would no longer give the
    // values the effect came with.
    EnhancerOpeningValuesRecord& o = EnhancerOpeningValues;
    o.quality = static_cast<int32_t>(Get("quality")), o.freq1 = static_cast<int32_t>(Get("freq1"));
    o.freq2 = static_cast<int32_t>(Get("freq2")), o.twochannel = static_cast<int32_t>(Get("twochannel"));
    o.mute = static_cast<int32_t>(Get("mute")), o.mutechannel = static_cast<int32_t>(Get("mutechannel"));
    o.dirpan = static_cast<int32_t>(Get("dirpan"));
    for (int k = 0; k < 3; ++k) o.stereo[k] = Get(kSeWidthName[k]), o.pan[k] = Get(kSePanName[k]);
    o.volume = Get("volume");
    for (int k = 0; k < 3; ++k) o.gain[k] = GetId(20 + k);
    // Holds back the graph: as long as the depth is above 0, UpdateGraph returns after capturing
    // the settings. Without it each refreshed edit could rebuild the filters before the dialog is
    // complete.
    refreshDepth_ = 1;
    editor_->window = Handle();
    Set("oldvip", 0.0f);
    KeepRunning = 1;
    AllocEnhancerBands(engine_);
    CaptureEnhancerSettings(engine_, &rec_->live);
    SetupEnhancerDisplay(rec_, Handle());
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-StEnh", this, kEffectSkinMode, kDialogSkinIni, folder, "v8_style_stenh.bmp",
                                  "v8_style_stenh_down.bmp", "", "") != 0;
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // The split-frequency graph over control 4435, its plot 30 pixels to the right.
    MakeHandleImages(skin);
    CBK_DIB* const handleList[2] = {&handles_[0], &handles_[1]};
    PointFieldSetup pt;
    pt.mask = 0x40;
    pt.handleBitmaps = handleList;
    pt.handleCount = 2;
    skin.SkinPointField("IDC_STENH_GRAPH", &field_, kSeGraph, 1, 0, 0, 0, &pt);
    pg::RECT a{};
    pw::GetWindowRect(Item(kSeGraph), &a);
    field_.AttachToRect(a.left + 30, a.top, a.right + 30, a.bottom, 1, 0x922, pg::GetAlphaBlendProc() ? 210 : 254);
    // The horizontal axis counts pixels, not hertz, so each point holds a position from
    // FrequencyToPixel and is turned back with PixelToFrequency. SetupEnhancerDisplay must have
    // run before, as the layout is read here. Vertically the range is 0 to 12, and the points are
    // placed at 6, its middle.
    field_.SetXRange(0, rec_->layout.right, 1, false);
    field_.SetYRange(0, 12, 1, false);
    const PointFieldValue zero{0, 0};
    // Both points start at 0 and get their real places at the first drawing. Their order matters:
    // index 0 is freq1 and index 1 is freq2 in PlaceSplitPoints, CanMovePoint and PointMoved.
    field_.AddPoint(1, &zero, 1, 666.0f);
    field_.AddPoint(2, &zero, 1, 666.0f);
    SkinControls(skin);
    HWND q = Item(kSeQuality);
    pw::SendMessage(q, pw::CB_RESETCONTENT, 0, 0);
    // The order of the entries is the meaning of the setting: SelectQuality stores the list index
    // plus 1, so "Low" is 1 and "High" is 3.
    for (const char* t : {"Low", "Normal", "High"}) pw::SendMessage(q, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    // Stores all three setups and clears the request, so that CheckEngineReset, which tests the
    // same flag at the first paint, does not set everything up a second time.
    if (rec_->control.enhancerLayoutPending) {
        for (int i = 0; i < 3; ++i) StoreEnhancerSetup(engine_, i);
        rec_->control.enhancerLayoutPending = 0;
    }
    // Buttons.
    static const std::tuple<int, const char*, int> kButtons[] = {
        {kSeSetupA, "IDC_SETUP1", 12}, {kSeSetupB, "IDC_SETUP2", 13}, {kSeSetupC, "IDC_SETUP3", 14},
        {kSeMultiBand, "IDC_BYP", 6}, {kSeDirPan, "IDC_STENH_ENHMODE", 6}, {kSeSolo[0], "IDC_STENH_MUTE1", 7},
        {kSeSolo[1], "IDC_STENH_MUTE2", 7}, {kSeSolo[2], "IDC_STENH_MUTE3", 7}, {kSeBypass, "IDC_BYPASS", 7},
        {kSeReset, "ID_RESET", 4}, {kSeCorrelator, "ID_SHOW_CORRELATOR", 8},
        {kSeFreqLin, "IDC_FFTFILTER_SCALEX1", 11}, {kSeFreqLog, "IDC_FFTFILTER_SCALEX2", 11},
        {kSeDbLog, "IDC_FFTFILTER_SCALEY1", 11}, {kSeDbLin, "IDC_FFTFILTER_SCALEY2", 11},
        {kSeLoad, "IDC_LOAD_SETUP", 2}, {kSeSave, "IDC_SAVE_SETUP", 2}, {kSeDelete, "IDC_DEL_SETUP", 2},
        {kSePlay, "IDC_TEST", 2}, {pw::IDOK, "IDOK", 2}, {pw::IDCANCEL, "IDCANCEL", 2}, {kSeHelp, "ID_HELP", 2},
        {kSeExtOptions, "IDC_DESTRUCTIVE_OPTIONS", 2}};
    for (const auto& [id, name, style] : kButtons) {
        // The table has 23 buttons against this bound of 40; further ones would be skipped without
        // notice.
        if (buttonCount_ >= 40) break;
        CBK_UniButton& b = buttons_[buttonCount_++];
        skin.SkinUniButton(name, &b, id, style, 0, 0, 0, nullptr);
        // The skinned buttons draw their text as it stands: no mnemonic marks.
        std::string text = b.GetText() ? b.GetText() : "";
        // Takes out every ampersand, so "&Reset" becomes "Reset". A doubled one, which normally
        // stands for a visible ampersand, disappears as well.
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        b.SetText(text.c_str());
    }
    CheckButton(kSeSetupA + rec_->control.setupIndex, true);
    RefreshControls();
    UpdateGraph();
    // Asks DrawBackground to place the split points at its first drawing. The state goes to 2
    // there, so this happens once for each opening.
    editor_->firstPaintState = 1;
    rec_->live.builtFreq1 = kNoBuiltFreq;
    // Frames.
    static const std::pair<int, const char*> kFrames[] = {
        {850, "IDC_S_FRAME_PRESETS"}, {813, "IDC_S_FRAME_OPTIONS"}, {902, "IDC_S_FRAME_FILTER"},
        {905, "IDC_S_FRAME_BASS"},    {906, "IDC_S_FRAME_MID"},     {907, "IDC_S_FRAME_HIGH"},
        {4409, "IDC_S_FRAME_DLGBUTTONS"}, {844, "IDC_S_FRAME_BIG"}};
    int f = 0;
    for (const auto& [id, name] : kFrames) skin.SkinColorFrame(name, &frames_[f++], id, id == 844 ? 1 : 2, 0, 0, 0, nullptr);
    AlignFrames();
    pw::ShowWindow(Item(302), pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), kSeBypass, GetId(18) == 1.0f ? 1 : 0);
    // From now on UpdateGraph may rebuild. The UpdateGraph calls above were held back, so the
    // first real build comes with the showing or painting of the dialog.
    refreshDepth_ = 0;
    ShowDestructiveOptions(Handle(), *editor_);
    return true;
}

// The options frame sits to the right of the preset bar, top to top; the big
// frame takes the button bar's left edge and ends on its top, then stretches up
// to the options frame's bottom and out to its right; the setup buttons B and C
// follow A and B edge to edge.
void CDSP10::AlignFrames() {
    // The options frame must be in place first: the big frame is stretched to its edges below. In
    // the same way button B has to be placed before C, which is aligned to it.
    AlignWindowTo(Item(813), Item(850), 6, 5, false, nullptr);
    if (Item(844) && Item(4409) && Item(813)) {
        AlignWindowTo(Item(844), Item(4409), 5, 9, false, nullptr);
        AlignWindowTo(Item(844), Item(813), 10, 6, true, nullptr);
    }
    if (Item(kSeSetupA) && Item(kSeSetupB) && Item(kSeSetupC)) {
        AlignWindowTo(Item(kSeSetupB), Item(kSeSetupA), 6, 5, false, nullptr);
        AlignWindowTo(Item(kSeSetupC), Item(kSeSetupB), 6, 5, false, nullptr);
    }
}

// ---- refresh ----

void CDSP10::RefreshControls() {
    // The depth is a counter, not a flag, because callers such as PresetFile hold the graph as
    // well. The edits below each ask for a graph update; they only capture the settings, and one
    // update follows at the end once no caller holds it any longer.
    ++refreshDepth_;
    for (int k = 0; k < 3; ++k) {
        // The width takes the way through the text: 87.26 is shown as 87.3, and 87.3 is what
        // OnEditChanged writes into the parameter. That call also moves the width knob, as
        // UpdateGainEdits does for the gain knobs. The pan knobs are not moved here; UpdateKnobs
        // does that.
        SetEditText(kSeWidthEdit[k], "%5.1f", Get(kSeWidthName[k]));
        OnEditChanged(kSeWidthEdit[k]);  // the edit's text goes back into the width
    }
    UpdatePanDisplays();
    UpdateGainEdits();
    // Everything is cleared first because CheckButton unticks others only within its own groups,
    // and the solo buttons, the band split and the pan mode belong to none of them.
    for (int id : {kSeSolo[0], kSeSolo[1], kSeSolo[2], kSeMultiBand, kSeFreqLin, kSeFreqLog, kSeDbLog, kSeDbLin,
                   kSeDirPan})
        CheckButton(id, false);
    CheckButton(rec_->live.scalex == 1 ? kSeFreqLin : kSeFreqLog, true);
    CheckButton(rec_->live.scaley == 2 ? kSeDbLin : kSeDbLog, true);
    if (static_cast<int32_t>(Get("mute")) == 1) {
        // The parameter counts the bands from 1. A value outside 1 to 3 leaves all three solo
        // buttons off, even with "mute" at 1.
        const int32_t band = static_cast<int32_t>(Get("mutechannel"));
        if (band >= 1 && band <= 3) CheckButton(kSeSolo[band - 1], true);
    }
    SelectQuality(true, static_cast<int32_t>(Get("quality")));
    CheckButton(kSeMultiBand, Get("twochannel") != 0.0f);
    CheckButton(kSeDirPan, Get("dirpan") != 0.0f);
    UpdateEnabling();
    // "volume" has no control: kept at whole decibels.
    Set("volume", static_cast<float>(static_cast<int32_t>(Get("volume"))));
    --refreshDepth_;
    UpdateGraph();
}

// Captures the parameters in every case, since other methods read them from the live record, and
// then rebuilds only when forced or when the filters have changed. `invalidate` is for changes
// that need a new drawing but no new filters, such as a solo or another axis. The frequency texts
// are renewed only along with a rebuild.
void CDSP10::UpdateGraph(bool force, bool invalidate) {
    if (!engine_ || !rec_) return;
    CaptureEnhancerSettings(engine_, &rec_->live);
    if (refreshDepth_ > 0) return;
    if (!force && !EnhancerFiltersChanged(engine_)) {
        if (invalidate && editor_->mixerProject) pw::InvalidateRect(Item(kSeGraph), nullptr, false);
        return;
    }
    RebuildEnhancerFilters(engine_, SampleRate());
    pw::InvalidateRect(Item(kSeGraph), nullptr, false);
    if (!Handle()) return;
    UpdateEnabling();
    for (int k = 0; k < 2; ++k) {
        // The reached frequencies are kept in thousandths of a hertz and shown in kilohertz:
        // 500000 * 1e-6 gives "0.50". Without the band split there is nothing to show but a dash.
        const std::string t = Get("twochannel") > 0.5f ? SeFormat("%#.2f", rec_->live.reachedMilliHz[k] * 1e-6) : "-";
        pw::SetDlgItemText(Handle(), k == 0 ? kSeSplit1 : kSeSplit2, t.c_str());
    }
}

// Moves all nine knobs straight from the parameters. Needed after changes that did not come from a
// knob, such as a reset, a preset or another setup, because RefreshControls leaves the pan knobs
// where they were.
void CDSP10::UpdateKnobs() {
    float mn, mx;
    for (int k = 0; k < 3; ++k) {
        knobs_[3 + k].SetPos(static_cast<int>(200 - Get(kSePanName[k])), false);
        const float g = GetId(20 + k, &mn, &mx);
        if (std::fabs(mx - mn) >= 1e-6f) knobs_[6 + k].SetPos(static_cast<int>((g - mn) * 200 / (mx - mn)), false);
        knobs_[k].SetPos(static_cast<int>(Get(kSeWidthName[k])), false);
    }
}

// Shows how far each side is turned down. A pan of 100 is the middle with 0 on both sides; 150
// lowers the right by 20 * log10(0.5), about -6.02, shown as "-6". At 0 and 200 the logarithm has
// no finite value, so -90 is shown instead. The fraction is cut off, not rounded.
void CDSP10::UpdatePanDisplays() {
    for (int k = 0; k < 3; ++k) {
        const double p = Get(kSePanName[k]);
        double left = 0, right = 0;
        if (p > 100) right = p >= 200 ? -90 : 20 * std::log10((200 - p) / 100);
        else left = p <= 0 ? -90 : 20 * std::log10(p / 100);
        char t[16];
        std::snprintf(t, sizeof t, "%d", static_cast<int>(left));
        pw::SetDlgItemText(Handle(), kSePanLeft[k], t);
        std::snprintf(t, sizeof t, "%d", static_cast<int>(right));
        pw::SetDlgItemText(Handle(), kSePanRight[k], t);
    }
}

void CDSP10::UpdateGainEdits() {
    for (int k = 0; k < 3; ++k) {
        // A missing edit is passed over, because OnEditChanged would otherwise set the gain from a
        // text that does not exist.
        if (!Item(kSeGainEdit[k])) continue;
        SetEditText(kSeGainEdit[k], "%5.1f", GetId(20 + k));
        OnEditChanged(kSeGainEdit[k]);
    }
}

// Brings the buttons up to the parameters on the way to a paint. It ticks the band split and pan
// mode boxes but does not untick them, and it touches the solo ticks only while "mute" is 1;
// clearing is left to RefreshControls and OnSolo.
void CDSP10::SyncButtons() {
    const bool split = Get("twochannel") > 0.5f;
    for (int id : kSeSolo) pw::EnableWindow(Item(id), split);
    if (static_cast<int32_t>(Get("mute")) == 1) {
        const int32_t band = static_cast<int32_t>(Get("mutechannel"));
        for (int k = 0; k < 3; ++k) CheckButton(kSeSolo[k], band == k + 1);
    }
    if (Get("twochannel") != 0.0f) CheckButton(kSeMultiBand, true);
    if (Get("dirpan") != 0.0f) CheckButton(kSeDirPan, true);
}

void CDSP10::UpdateEnabling() {
    const bool x = Get("twochannel") > 0.5f;
    // Only the outer bands depend on the split. The middle band's controls stay usable without it,
    // which matches OnKnob: it refuses the outer knobs but accepts the middle ones.
    for (int k : {0, 2}) {
        for (int id : {kSeWidthEdit[k], kSeWidthKnob[k], kSePanKnob[k], kSePanLeft[k], kSePanRight[k], kSeGainEdit[k],
                       kSeGainKnob[k]})
            pw::EnableWindow(Item(id), x);
    }
    for (int id : kSeSolo) pw::EnableWindow(Item(id), x);
    pw::EnableWindow(Item(kSeQuality), x);
    if (combos_[0].GetDropButton()) pw::EnableWindow(combos_[0].GetDropButton()->Handle(), x);
    pw::EnableWindow(Item(kSeDirPan), true);
}

// Works in two directions. With `show` the value selects an entry: 1 and 2 the first two, 3 to 5
// all "High", anything else leaves the selection. Otherwise the selection is stored as index + 1.
// A quality of 5 therefore shows as "High" and stays 5 until the user picks an entry, after which
// "High" means 3.
void CDSP10::SelectQuality(bool show, int32_t value) {
    HWND q = Item(kSeQuality);
    if (show) {
        int index = -1;
        if (value == 1) index = 0;
        else if (value == 2) index = 1;
        else if (value >= 3 && value <= 5) index = 2;
        if (index >= 0) pw::SendMessage(q, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        return;
    }
    const int sel = static_cast<int>(pw::SendMessage(q, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0 || sel > 2) return;
    Set("quality", static_cast<float>(sel + 1));
    UpdateGraph();
}

// Ticks or clears a button and, when ticking, clears the others of its group. The solo buttons are
// not listed as a group, since all of them may be off; OnSolo handles their exclusion.
void CDSP10::CheckButton(int id, bool state) {
    static const std::vector<std::vector<int>> kGroups = {{kSeSetupA, kSeSetupB, kSeSetupC},
                                                          {kSeFreqLin, kSeFreqLog},
                                                          {kSeDbLin, kSeDbLog}};
    if (state)
        for (const auto& g : kGroups)
            if (std::find(g.begin(), g.end(), id) != g.end())
                for (int other : g)
                    if (other != id) pw::CheckDlgButton(Handle(), other, 0);
    pw::CheckDlgButton(Handle(), id, state ? 1 : 0);
}

// Saves the current parameters into the setup being left, then loads the chosen one. The order
// matters: `cur` must be taken before setupIndex changes, or the values would land in the chosen
// setup. Choosing the active setup again stores and reloads the same values.
void CDSP10::SwitchSetup(int32_t index, bool shift) {
    if (index < 0 || index > 2) return;
    EnhancerSetup& cur = rec_->setups[rec_->control.setupIndex];
    // The setup holds frequencies and volume as 16-bit whole numbers: 500.7 comes back as 500
    // after a switch, and nothing above 32767 fits.
    cur.freq1 = static_cast<int16_t>(Get("freq1"));
    cur.freq2 = static_cast<int16_t>(Get("freq2"));
    cur.volume = static_cast<int16_t>(Get("volume"));
    cur.flankensteil = Get("flankensteil");
    for (int k = 0; k < 3; ++k) cur.stereo[k] = Get(kSeWidthName[k]), cur.pan[k] = Get(kSePanName[k]), cur.gain[k] = GetId(20 + k);
    cur.quality = static_cast<int32_t>(Get("quality"));
    cur.mute = static_cast<int32_t>(Get("mute"));
    cur.mutechannel = static_cast<int32_t>(Get("mutechannel"));
    cur.twochannel = static_cast<int32_t>(Get("twochannel"));
    cur.dirpan = static_cast<int32_t>(Get("dirpan"));
    rec_->control.setupIndex = static_cast<int16_t>(index);
    if (shift) return;  // the chosen setup takes the current values at the next store
    const EnhancerSetup& s = rec_->setups[index];
    Set("freq1", s.freq1);
    Set("freq2", s.freq2);
    Set("volume", s.volume);
    Set("flankensteil", s.flankensteil);
    for (int k = 0; k < 3; ++k) {
        Set(kSeWidthName[k], s.stereo[k]);
        Set(kSePanName[k], s.pan[k]);
        SetId(20 + k, s.gain[k]);
    }
    Set("quality", static_cast<float>(s.quality));
    Set("mute", static_cast<float>(s.mute));
    Set("mutechannel", static_cast<float>(s.mutechannel));
    Set("twochannel", static_cast<float>(s.twochannel));
    Set("dirpan", static_cast<float>(s.dirpan));
    RefreshControls();
}

// Answers a request to lay out the display again. It is called for every paint, so without a
// request it must return at once. Otherwise bands and display are set up anew, all three setups
// are stored again and the controls are refreshed; the request is cleared last.
void CDSP10::CheckEngineReset() {
    if (!rec_->control.enhancerLayoutPending) return;
    rec_->live.builtFreq1 = kNoBuiltFreq;
    SetupEnhancerDisplay(rec_, Handle());
    KeepRunning = 1;
    AllocEnhancerBands(engine_);
    for (int i = 0; i < 3; ++i) StoreEnhancerSetup(engine_, i);
    CheckButton(kSeSetupA + rec_->control.setupIndex, true);
    RefreshControls();
    UpdateGraph();
    if (EnhancerFiltersChanged(engine_)) {
        RebuildEnhancerFilters(engine_, SampleRate());
        pw::InvalidateRect(Item(kSeGraph), nullptr, false);
    }
    rec_->control.enhancerLayoutPending = 0;
}

// Runs at every paint, not just the first. The split order is enforced before UpdateGraph, so that
// filters are built from frequencies that already keep their distance.
void CDSP10::InitPaintState() {
    CheckButton(rec_->live.scalex == 1 ? kSeFreqLin : kSeFreqLog, true);
    CheckButton(rec_->live.scaley == 2 ? kSeDbLin : kSeDbLog, true);
    SelectQuality(true, static_cast<int32_t>(Get("quality")));
    EnforceSplitOrder();
    UpdateEnabling();
    UpdateGraph();
}

// The same steps as WM_PAINT takes before it draws, for use after a preset was applied or deleted,
// when the state must be right without waiting for the next paint.
void CDSP10::RunPaintSteps() {
    CheckEngineReset();
    SyncButtons();
    InitPaintState();
    pw::InvalidateRect(Item(kSeGraph), nullptr, false);
}

// ---- the split-frequency graph ----

double CDSP10::PixelToFrequency(int32_t x, bool linear) const { return GraphPixelToFrequency(rec_, x, linear); }

int32_t CDSP10::FrequencyToPixel(double hz, bool linear) const { return GraphFrequencyToPixel(rec_, hz, linear); }

void CDSP10::PlaceSplitPoints() {
    const bool linear = Get("scalex") == 1.0f;
    // A frequency or rate of 0 has no place on the axis yet: the point stays.
    if (rec_->values.sampleRate <= 0) return;
    const float f[2] = {Get("freq1"), Get("freq2")};
    for (int i = 0; i < 2; ++i) {
        if (f[i] <= 0.0f && !linear) continue;
        const PointFieldValue p{static_cast<double>(FrequencyToPixel(f[i], linear)), 6};
        field_.SetPoint(i, &p);
    }
}

// Keeps freq2 at least linkRatio times freq1. With a ratio of 2, 600 and 1000 become 600 and 1200.
// The second test reads freq2 back: should the parameter have taken less than asked, freq1 gives
// way instead, so a freq2 that stops at 16000 brings freq1 from 9000 down to 8000.
void CDSP10::EnforceSplitOrder() {
    const float r = rec_->live.linkRatio;
    const float f1 = Get("freq1");
    if (Get("freq2") < f1 * r) Set("freq2", f1 * r);
    if (f1 * r > Get("freq2")) Set("freq1", Get("freq2") / r);
}

// Draws the curves first and the split lines over them. The dotted lines stand at the frequencies
// the built filters reached, whereas the draggable points stand at the set frequencies, so the two
// may lie apart.
void CDSP10::DrawBackground(HWND, pg::HDC dc) {
    EnhancerSettingsRecord& L = rec_->live;
    DrawEnhancerGraph(engine_, Handle(), L.bands[0], L.bands[1], L.bands[2], SampleRate(), dc);
    if (Item(kSeMultiBand)) {
        const bool on = MultiBand();
        for (int i = 0; i < 2; ++i) field_.SetPointFlag(i, !on);
    }
    if (MultiBand()) {
        pg::HPEN pen = pg::CreatePen(pg::PS_DOT, 1, pg::RGB(255, 230, 0));
        pg::HPEN old = dc->SelectObject(pen);
        const bool linear = rec_->scale.freqMode == 1;
        for (int k = 0; k < 2; ++k) {
            // No line before the first build or while the rate is unknown.
            if (L.reachedMilliHz[k] <= 0 || rec_->values.sampleRate <= 0) continue;
            // Thousandths of a hertz become hertz here, while UpdateGraph turns them into
            // kilohertz. The converted position counts from the plot's left edge, hence the added
            // layout.left.
            const int32_t x = rec_->layout.left + FrequencyToPixel(L.reachedMilliHz[k] / 1000.0, linear);
            dc->MoveTo(x, rec_->layout.top);
            dc->LineTo(x, rec_->layout.bottom);
        }
        // The pen must be out of the device context before it is deleted; GDI does not delete a
        // pen that is still selected.
        dc->SelectObject(old);
        pg::DeleteObject(pen);
    }
    if (editor_->firstPaintState == 1) {
        editor_->firstPaintState = 2;
        PlaceSplitPoints();
    }
}

// Decides whether a dragged point may take a place, by the limits of its own frequency alone. The
// distance to the other point is not tested here: PointMoved keeps it by pushing the other point
// along.
bool CDSP10::CanMovePoint(int index, const PointFieldValue* value) {
    if (!value) return true;
    const double f = PixelToFrequency(static_cast<int32_t>(value->x), rec_->scale.freqMode == 1);
    if (index == 0) return f >= rec_->live.freq1Min && f <= rec_->live.freq1Max;
    if (index == 1) return f >= rec_->live.freq2Min && f <= rec_->live.freq2Max;
    return true;
}

// Turns the point's pixel into a frequency and pushes the other point when they come too close.
// With a ratio of 2 and freq2 at 1000, dragging the first point to 600 moves freq2 and its point
// to 1200. The comparison reads the parameter back, so it works with the value the effect really
// holds. Without the band split nothing is changed.
bool CDSP10::PointMoved(int index) {
    if (!MultiBand()) return true;
    const bool linear = rec_->scale.freqMode == 1;
    const PointFieldValue p = field_.GetPoint(index);
    const float f = static_cast<float>(PixelToFrequency(static_cast<int32_t>(p.x), linear));
    const float r = rec_->live.linkRatio;
    if (index == 0) {
        Set("freq1", f);
        if (Get("freq2") < Get("freq1") * r) {
            Set("freq2", Get("freq1") * r);
            const PointFieldValue q{static_cast<double>(FrequencyToPixel(Get("freq2"), linear)), 6};
            field_.SetPoint(1, &q);
        }
    } else if (index == 1) {
        Set("freq2", f);
        if (Get("freq1") * r > Get("freq2")) {
            Set("freq1", Get("freq2") / r);
            const PointFieldValue q{static_cast<double>(FrequencyToPixel(Get("freq1"), linear)), 6};
            field_.SetPoint(0, &q);
        }
    }
    UpdatePanDisplays();
    UpdateGainEdits();
    UpdateGraph();
    SyncButtons();
    return true;
}

// ---- controls ----

bool CDSP10::OnKnob(int id, int pos) {
    // Looks for the knob band by band and writes its parameter, then refreshes the matching text
    // and the graph. The outer bands' knobs are refused with false while the split is off.
    const bool split = MultiBand();
    for (int k = 0; k < 3; ++k) {
        const bool outer = k != 1;
        if (id == kSeWidthKnob[k]) {
            if (outer && !split) return false;
            Set(kSeWidthName[k], static_cast<float>(pos));
            SetEditText(kSeWidthEdit[k], "%.1f", Get(kSeWidthName[k]));
            SyncButtons();
            UpdateGraph();
            return true;
        }
        if (id == kSePanKnob[k]) {
            if (outer && !split) return false;
            Set(kSePanName[k], static_cast<float>(200 - pos));
            UpdatePanDisplays();
            UpdateGraph();
            return true;
        }
        if (id == kSeGainKnob[k]) {
            if (outer && !split) return false;
            float mn = 0, mx = 0;
            GetId(20 + k, &mn, &mx);
            // The factor 0.005 is 1/200, the reverse of the mapping in UpdateKnobs: position 150
            // in a range of -20 to 20 gives -20 + 150 * 40 * 0.005 = 10. UpdateGainEdits then
            // passes the gain through its text, so it ends up with one decimal.
            SetId(20 + k, static_cast<float>(mn + pos * (mx - mn) * 0.005));
            UpdateGainEdits();
            UpdateGraph();
            return true;
        }
    }
    return false;
}

// Takes over a typed number at every change of the text, also half-way through typing: an emptied
// edit counts as 0. No limit is applied here. The matching knob follows, and UpdateGraph rebuilds
// only if no refresh is in progress.
void CDSP10::OnEditChanged(int id) {
    for (int k = 0; k < 3; ++k) {
        if (id == kSeWidthEdit[k]) {
            std::string t = pw::GetWindowString(Item(id));
            if (t.size() > 9) t.resize(9);
            const double v = SeNumber(t);
            Set(kSeWidthName[k], static_cast<float>(v));
            knobs_[k].SetPos(static_cast<int>(v), false);
            UpdateGraph();
            return;
        }
        if (id == kSeGainEdit[k]) {
            float mn = 0, mx = 0;
            GetId(20 + k, &mn, &mx);
            std::string t = pw::GetWindowString(Item(id));
            if (t.size() > 14) t.resize(14);
            const double v = SeNumber(t);
            SetId(20 + k, static_cast<float>(v));
            // With equal limits, which is also what a missing link leaves, the division has no
            // result, so the knob stays where it is.
            if (mx != mn) knobs_[6 + k].SetPos(static_cast<int>((v - mn) * 200 / (mx - mn)), false);
            UpdateGraph();
            return;
        }
    }
}

// The button has already switched when this runs, so its state is the wanted one. Switching on
// makes it the only solo band; switching off clears both parameters. The last call asks for a
// redraw even without new filters.
void CDSP10::OnSolo(int id) {
    ++refreshDepth_;
    const int band = id == kSeSolo[0] ? 1 : id == kSeSolo[1] ? 2 : 3;
    if (pw::IsDlgButtonChecked(Handle(), id) == 1) {
        Set("mute", 1.0f);
        Set("mutechannel", static_cast<float>(band));
        for (int k = 0; k < 3; ++k) CheckButton(kSeSolo[k], kSeSolo[k] == id);
    } else {
        Set("mute", 0.0f);
        Set("mutechannel", 0.0f);
        CheckButton(id, false);
    }
    --refreshDepth_;
    UpdateGraph(false, true);
}

// The effect itself sets the defaults. They are captured before the controls are refreshed,
// because RefreshControls takes the axis buttons from the live record, and UpdateKnobs comes after
// it to bring the pan knobs along.
void CDSP10::OnReset() {
    if (engine_->Link() && engine_->Link()->effect) engine_->Link()->effect->ResetToDefaults();
    CaptureEnhancerSettings(engine_, &rec_->live);
    RefreshControls();
    UpdateKnobs();
}

void CDSP10::OnPlayStop() {
    rec_->control.playStartRequest = 0;
    UpdateGraph();
    if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) MySpace(pi, 0);
}

bool CDSP10::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

// ---- the correlator ----

void CDSP10::OnCorrelatorButton() {
    // The button works as a toggle on the window handle, not on its own tick. The tick is set at
    // the end from the handle, so it goes off again when the window could not be opened.
    if (editor_->correlator) {
        CloseCorrelator();
    } else {
        // The output feed's phase-correlation window, owned by this editor.
        editor_->correlator = OpenEffectVisualisation(Handle(), 1, true);
        if (editor_->correlator) {
            PlaceCorrelator(true);
            rec_->live.builtFreq1 = kNoBuiltFreq;
            // Gives the activation back to the editor in case the new window has taken it.
            pw::SetActiveWindow(Handle());
        }
    }
    SyncCorrelatorButton();
}

// Puts the correlator beside the editor, on the side with more room, with their tops level. At
// first it is a square of a third of the editor's height, 200 by 200 for 600; later it keeps its
// size. On a screen 1920 wide, an editor from 1000 to 1500 leaves 420 on the right, so the window
// goes to the left.
void CDSP10::PlaceCorrelator(bool first) {
    HWND c = editor_->correlator;
    if (!c) return;
    pg::RECT e{}, cr{};
    pw::GetWindowRect(Handle(), &e);
    pw::GetWindowRect(c, &cr);
    int32_t w = cr.Width(), h = cr.Height();
    if (first) w = h = e.Height() / 3;
    // Places the window directly behind the editor in the stacking order without moving or
    // activating it. OnMessage repeats this when the editor is activated.
    pw::SetWindowPos(c, Handle(), 0, 0, 0, 0, pw::SWP_NOACTIVATE | pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    const int32_t desktopRight = pw::GetSystemMetrics(pw::SM_CXSCREEN);
    if (desktopRight - e.right < e.left) {
        pw::SetWindowPos(c, nullptr, e.left - w, e.top, w, h, pw::SWP_NOACTIVATE | pw::SWP_NOZORDER);
        pg::RECT got{};
        pw::GetWindowRect(c, &got);
        // The window may not accept the wished size. On the left side its real width decides the
        // position: asked for 200 but 260 wide, it would cover 60 pixels of the editor, so it is
        // moved to e.left - 260.
        if (got.Width() != w || got.Height() != h)
            pw::SetWindowPos(c, nullptr, e.left - got.Width(), e.top, got.Width(), got.Height(),
                             pw::SWP_NOACTIVATE | pw::SWP_NOZORDER);
    } else {
        pw::SetWindowPos(c, nullptr, e.right, e.top, w, h, pw::SWP_NOACTIVATE | pw::SWP_NOZORDER);
    }
}

// Forgets the handle and removes the close notification before destroying the window, so that its
// end does not come back to this editor as a message. The IsWindow test covers a window that has
// already gone.
void CDSP10::CloseCorrelator() {
    if (HWND c = editor_->correlator) {
        editor_->correlator = nullptr;
        if (VisuDisplay* d = FindVisualisationWindow(c)) {
            d->closeNotify = nullptr;
            d->closing = true;
        }
        if (pw::IsWindow(c)) pw::DestroyWindow(c);
    }
}

void CDSP10::SyncCorrelatorButton() { CheckButton(kSeCorrelator, editor_->correlator != nullptr); }

// ---- presets ----

void CDSP10::LoadPresetFile(const std::string& path) {
    ReadEnhancerPresetFile(engine_, path);
    RefreshControls();
}

// Fills the list with the entry for the opening values first and the ".ste" files after it. Unless
// the last OK left unsaved settings, the selected entry is applied straight away. OnMessage calls
// this at the first show of an opening.
void CDSP10::FillPresetList() {
    HWND list = Item(kSePresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(221)));
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    EnhancerPresetIndex = 0;
    dyndlg::AddPresetFileEntries(list, dyndlg::PresetFolderFor(".ste"), "*.ste", nullptr);
    if (!EnhancerPresetUnsaved) ApplyPresetEntry();
    EnhancerPresetUnsaved = 0;
    pw::EnableWindow(Item(kSeDelete), false);
}

// Tells the entries apart by their text: 149 stands for the file kept in OtherFolderPresetPath,
// 221 for the opening values, and any other text is a file name in the preset folder. Only the
// last kind can be deleted. No selection or a single blank changes nothing.
void CDSP10::ApplyPresetEntry() {
    HWND list = Item(kSePresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    EnhancerPresetIndex = sel;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    if (text == dyndlg::ResText(149)) {
        LoadPresetFile(OtherFolderPresetPath);
        pw::EnableWindow(Item(kSeDelete), false);
        EnhancerPresetIndex = 0;
    } else if (text == dyndlg::ResText(221)) {
        pw::EnableWindow(Item(kSeDelete), false);
        EnhancerPresetIndex = 0;
        const EnhancerOpeningValuesRecord& o = EnhancerOpeningValues;
        Set("quality", static_cast<float>(o.quality));
        Set("freq1", static_cast<float>(o.freq1));
        Set("freq2", static_cast<float>(o.freq2));
        Set("twochannel", static_cast<float>(o.twochannel));
        Set("mute", static_cast<float>(o.mute));
        Set("mutechannel", static_cast<float>(o.mutechannel));
        Set("dirpan", static_cast<float>(o.dirpan));
        for (int k = 0; k < 3; ++k) Set(kSeWidthName[k], o.stereo[k]), Set(kSePanName[k], o.pan[k]);
        Set("volume", o.volume);
        for (int k = 0; k < 3; ++k) SetId(20 + k, o.gain[k]);
        RefreshControls();
        RunPaintSteps();
        UpdateEnabling();
    } else {
        LoadPresetFile(dyndlg::PresetFolderFor(".ste") + text + ".ste");
        pw::EnableWindow(Item(kSeDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
    }
}

// Compares exactly, without tolerance, so a split frequency of 500.5 differs from a preset's 500.
// Without a loaded preset the answer is true. The axis settings do not take part.
bool CDSP10::SettingsDifferFromPreset() const {
    if (!rec_->presetLoaded) return true;
    const EnhancerSettingsRecord& p = rec_->preset;
    auto d = [&](const char* n, double v) { return static_cast<double>(Get(n)) != v; };
    if (d("freq1", p.freq1) || d("freq2", p.freq2) || d("volume", p.volume) || d("quality", p.quality) ||
        d("mute", p.mute) || d("mutechannel", p.mutechannel) || d("twochannel", p.twochannel) || d("dirpan", p.dirpan))
        return true;
    for (int k = 0; k < 3; ++k)
        if (d(kSeWidthName[k], p.stereo[k]) || d(kSePanName[k], p.pan[k]) || GetId(20 + k) != p.gain[k]) return true;
    return false;
}

void CDSP10::PresetFile(bool save) {
    const std::string path = dyndlg::AskPresetPath(
        Handle(), save, save ? &EnhancerSaveFolder : &EnhancerLoadFolder, "Setup.ste",
        dyndlg::ResText(215, "Preset for Multiband Stereoenhancer(*.ste)|*.ste|All Files (*.*)|*.*||"), ".ste");
    if (!path.empty()) {
        // Only files in the preset folder have their own list entry. A file from elsewhere is
        // shown under the common entry 149, with its path kept for ApplyPresetEntry, and cannot be
        // deleted from here.
        const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".ste"));
        HWND list = Item(kSePresetList);
        if (other) {
            dyndlg::SelectComboEntry(list, dyndlg::ResText(149), true);
            OtherFolderPresetPath = path;
            EnhancerPresetIndex = 0;
            pw::EnableWindow(Item(kSeDelete), false);
        } else {
            EnhancerPresetIndex = std::max(0, dyndlg::SelectComboEntry(list, dyndlg::BaseName(path), true));
            pw::EnableWindow(Item(kSeDelete), true);
        }
        if (save) {
            if (!WriteEnhancerPresetFile(engine_, path))
                ShowMessage("Could not write " + path, pw::MB_OK | pw::MB_ICONERROR);
        } else {
            // Holds the graph while the file is applied and the controls are refreshed; the
            // rebuild is left to RunPaintSteps below, after the built-frequency mark has been
            // reset.
            ++refreshDepth_;
            LoadPresetFile(path);
            --refreshDepth_;
        }
    }
    rec_->live.builtFreq1 = kNoBuiltFreq;
    if (!save && !path.empty()) {
        RunPaintSteps();
        UpdateKnobs();
    }
}

void CDSP10::DeletePreset() { dyndlg::DeletePresetFile(Item(kSePresetList), ".ste"); }

// ---- messages ----

bool CDSP10::OnCommand(int id, int code, HWND control) {
    if (code == pw::EN_CHANGE) {
        if (!quiet_) OnEditChanged(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        if (id == kSeQuality) SelectQuality(false, 0);
        if (id == kSePresetList) {
            ApplyPresetEntry();
            RunPaintSteps();
            UpdateKnobs();
        }
        return true;
    }
    if (id == kSeSetupA && code == pw::BN_DOUBLECLICKED) {
        RefreshControls();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    // The high bit of the key state makes the value negative while Shift is held. It is read at
    // the click and tells SwitchSetup to keep the current parameters for the chosen setup.
    const bool shift = pw::GetKeyState(pw::VK_SHIFT) < 0;
    switch (id) {
        case kSeSetupA:
        case kSeSetupB:
        case kSeSetupC:
            CheckButton(id, true);
            SwitchSetup(id - kSeSetupA, shift);
            UpdateKnobs();
            return true;
        case kSeMultiBand:
            // The click has already changed the box, so MultiBand gives the new state.
            Set("twochannel", MultiBand() ? 1.0f : 0.0f);
            PlaceSplitPoints();
            UpdateGraph();
            pw::InvalidateRect(Item(kSeGraph), nullptr, false);
            return true;
        case kSeDirPan:
            Set("dirpan", pw::IsDlgButtonChecked(Handle(), kSeDirPan) == 1 ? 1.0f : 0.0f);
            UpdateGraph();
            return true;
        case kSeBypass: SetId(18, pw::IsDlgButtonChecked(Handle(), kSeBypass) == 1 ? 1.0f : 0.0f); return true;
        case kSeReset: OnReset(); return true;
        case kSeCorrelator: OnCorrelatorButton(); return true;
        case kSeFreqLin:
        case kSeFreqLog:
            CheckButton(id, true);
            // Each step needs the one before: the parameter goes into the live record by the
            // capture, from there into the scale's mode, and UpdateGraphScale works with that
            // mode. Only then can the split points be placed on the new axis.
            Set("scalex", id == kSeFreqLin ? 1.0f : 2.0f);
            CaptureEnhancerSettings(engine_, &rec_->live);
            rec_->scale.freqMode = static_cast<int16_t>(rec_->live.scalex);
            UpdateGraphScale(rec_, rec_->values.spectrumMinSetting, rec_->values.spectrumMaxSetting);
            PlaceSplitPoints();
            UpdateGraph(false, true);
            return true;
        case kSeDbLog:
        case kSeDbLin:
            CheckButton(id, true);
            // The numbering is the reverse of the frequency axis: here 1 is logarithmic and 2
            // linear, while "scalex" has 1 for linear and 2 for logarithmic.
            Set("scaley", id == kSeDbLog ? 1.0f : 2.0f);
            CaptureEnhancerSettings(engine_, &rec_->live);
            rec_->scale.levelMode = static_cast<int16_t>(rec_->live.scaley);
            UpdateGraph(false, true);
            return true;
        case kSeLoad: PresetFile(false); return true;
        case kSeSave: PresetFile(true); return true;
        case kSeDelete:
            DeletePreset();
            ApplyPresetEntry();
            RunPaintSteps();
            UpdateKnobs();
            return true;
        case kSePlay: OnPlayStop(); return true;
        case kSeExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kSeHelp: return false;  // the dialog manager shows the program's help
        default: break;
    }
    for (int s : kSeSolo)
        if (id == s) {
            OnSolo(id);
            return true;
        }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP10::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == kMsgKnobChanged) {
        *handled = true;
        return OnKnob(static_cast<int>(w), static_cast<int>(l)) ? 1 : 0;
    }
    if (msg == kSeCorrelatorClosed) {
        // The window reports its own closing, so the handle is only dropped and the button
        // unticked; there is nothing left to destroy.
        editor_->correlator = nullptr;
        SyncCorrelatorButton();
        *handled = true;
        return 0;
    }
    // Done once for each opening, guarded by `shown`. The base class handles the message before
    // the list is filled, and filling it may apply an entry and refresh the controls.
    if (msg == pw::WM_SHOWWINDOW && w && !editor_->shown) {
        SetEffectDialogCaption(Handle(), editor_->contextCode, editor_->contextNumber);
        editor_->shown = 1;
        intptr_t r = CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        FillPresetList();
        return r;
    }
    if (msg == pw::WM_PAINT) {
        // State is brought up to date before the base class paints, and the graph is marked for
        // redrawing with it. A request for a new layout is therefore served at the latest by the
        // next paint.
        CheckEngineReset();
        SyncButtons();
        InitPaintState();
        pw::InvalidateRect(Item(kSeGraph), nullptr, false);
        return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    }
    if (msg == pw::WM_ACTIVATE && pw::LOWORD(w) != pw::WA_INACTIVE && editor_->correlator) {
        pw::SetWindowPos(editor_->correlator, Handle(), 0, 0, 0, 0,
                         pw::SWP_NOACTIVATE | pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    }
    if (msg == pw::WM_MOVE) {
        // The base class comes first, then the correlator follows to the editor's new place in its
        // present size, changing sides when the room demands it.
        intptr_t r = CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        PlaceCorrelator(false);
        return r;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The common end for OK and Cancel. The graph's resources and the correlator go while the dialog's
// window still exists, and the editor object is marked as closed before the dialog ends, since
// that object outlives the dialog.
void CDSP10::EndEditor(int result) {
    FreeGraphResources(rec_);
    CloseCorrelator();
    editor_->window = nullptr;
    editor_->editorState[0] = 0;
    EndDialog(result);
}

void CDSP10::OnOK() {
    // With a solo band active the user is asked first; any answer but the first choice keeps the
    // dialog open with nothing stored.
    if (Get("mute") > 0.5f && TwoChoiceRequesterRes(223, 21247, 21368, nullptr, 0) != 1) return;
    CaptureEnhancerSettings(engine_, &rec_->live);
    EnhancerPresetUnsaved = SettingsDifferFromPreset() ? 1 : 0;
    // The chosen setup gets the final values here. After a switch with Shift this is where it
    // first takes them over, if no further switch came in between.
    StoreEnhancerSetup(engine_, rec_->control.setupIndex);
    StoreDestructiveOptions(Handle(), editor_);
    EndEditor(pw::IDOK);
}

// Clears the mute in the captured record only and writes no parameter itself; the cancel result
// goes back through DoModal to EndRealtimeEditor.
void CDSP10::OnCancel() {
    rec_->live.mute = 0;
    EndEditor(pw::IDCANCEL);
}

// ---- the editor entry ----

void PrepareEnhancerEditor(DSPA_Engine* engine) {
    PrepareRealtimeEditorObject(EnsureEditorObject<EnhancerEditorObject>(engine, kSlotEnhancerEditor, kSeOptionBit));
}

int32_t OpenEnhancerEditor(DSPA_Engine* engine, EditorRequest* request) {
    // A later opening finds the same editor object in the engine's slot, so what it holds carries
    // over, while the dialog itself is built anew each time.
    return OpenRealtimeEditor<EnhancerEditorObject, CDSP10>(engine, request, kSlotEnhancerEditor, kSeOptionBit);
}
