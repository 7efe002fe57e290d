// The real-time dynamics effect's editor: controls over the effect's parameters,
// the mode defaults, presets, meters, Play / Stop and the editor entry.
#include "fxdialogs/dynamics/DynamicsEditor.h"
#include "fxdialogs/dynamics/DialogText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/dynamics/Compr.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

DynamicsOpeningValuesRecord DynamicsOpeningValues;

namespace {

constexpr int kDeModeList = 935, kDePresetList = 504, kDeLoad = 190, kDeSave = 191, kDeDelete = 194;
constexpr int kDeCenterFader = 941, kDeCenterEdit = 271, kDeRatioFader = 940, kDeRatioEdit = 274;
constexpr int kDeAttackFader = 964, kDeAttackEdit = 283, kDeReleaseFader = 943, kDeReleaseEdit = 286;
constexpr int kDeGainFader = 944, kDeGainEdit = 289, kDeGainUnit = 722, kDeGateFader = 932, kDeGateEdit = 277;
constexpr int kDeLinear = 142, kDeBypass = 301, kDeLookAhead = 304, kDePrevLenEdit = 4031, kDePrevLenUnit = 3942;
constexpr int kDePlay = 189, kDeResetPeak = 236, kDeExtOptions = 4144, kDeHelp = 57670;
constexpr int kDeMeters = 2417, kDeReduction = 1037, kDeGraph = 508;
constexpr int kDeTimer = 1;
constexpr uint32_t kDeOptionBit = 1u << 5;
const char* const kDeModeTexts[6] = {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"};

// The mode list: mode, defaults and whether edits 271, 274 and faders 940, 941 work.
struct DeModeRow {
    int32_t mode;
    float center, ratio, threshold, thresgain, attack, release;
    bool center271, ratio274, ratio940, center941;
};
constexpr DeModeRow kDeModeRows[6] = {
    {1, -6, 2, -100, 100, 20, 100, true, true, true, true},
    {7, -20, 2, -100, 100, 20, 100, true, true, true, true},
    {2, -10, 4, -100, 100, 20, 100, true, true, true, true},
    {4, 0, 1, -40, 0, 50, 50, false, false, false, false},
    {5, -12, 100, -100, 100, 20, 100, true, false, false, true},
    {3, -0.2f, 10, -100, 100, 2, 6, true, false, false, true},
};

std::string DeFormat(const char* fmt, double v) {
    char t[64];
    std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// The edit's text as the dialog reads it: at most `room` characters.
std::string DeEditText(pw::HWND dlg, int id, size_t room) {
    std::string t = pw::GetWindowString(pw::GetDlgItem(dlg, id));
    if (t.size() > room) t.resize(room);
    return t;
}

CQorOldDynamics* DeDynamicsEffectOf(DSPA_Engine* e) {
    return e ? dynamic_cast<CQorOldDynamics*>(e->Effect(kSlotDynamicsEffect)) : nullptr;
}

}  // namespace

CCOMPRQOROLD::CCOMPRQOROLD(DSPA_Engine* engine, DynamicsEditorObject* editor, HWND parent)
    : CBK_BeautyDialog(kCompressorTemplate, parent), engine_(engine), editor_(editor) {}

float CCOMPRQOROLD::Get(const char* name) const {
    return engine_ && engine_->Link() ? GetDynamicsParameter(engine_->Link(), name) : 0.0f;
}

void CCOMPRQOROLD::Set(const char* name, float value, bool notify) {
    if (engine_ && engine_->Link()) SetDynamicsParameter(engine_->Link(), name, value, notify);
}

void CCOMPRQOROLD::SetFader(int id, int pos) {
    HWND f = Item(id);
    if (!f) return;
    // Upright faders have their largest value at the top.
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    pos = std::clamp(pos, 0, range);
    pw::SendMessage(f, pw::TBM_SETPOS, 1, id == kDeGateFader ? pos : range - pos);
}

void CCOMPRQOROLD::SetFadersFromEffect() {
    const float ratio = std::max(Get("ratio"), 1.0f);
    const bool limiter = static_cast<int32_t>(Get("typ")) == 3;
    SetFader(kDeRatioFader, limiter ? static_cast<int>(5 * ratio) - 5 : static_cast<int>(10 * ratio) - 10);
    SetFader(kDeCenterFader, static_cast<int>(10 * Get("center") + 600));
    SetFader(kDeAttackFader, static_cast<int>(100 * std::log10(10 * std::max(Get("attack"), 0.1f))));
    SetFader(kDeReleaseFader, static_cast<int>(100 * std::log10(10 * std::max(Get("release"), 0.1f))));
    SetFader(kDeGainFader, 10 * static_cast<int>(Get("volband")) + 200);
    SetFader(kDeGateFader, static_cast<int>(Get("threshold") + 100));
}

void CCOMPRQOROLD::SelectModeEntry() {
    const int entry = ModeListEntry(static_cast<int32_t>(Get("typ")));
    if (entry >= 0) pw::SendMessage(Item(kDeModeList), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
}

DynamicsEffectDisplayRecord DynamicsEffectDisplay;

void CCOMPRQOROLD::PlaceGraphAndMeters() {
    auto placed = [&](int id) {
        pw::RECT r{};
        HWND c = Item(id);
        if (!c) return r;
        pw::GetWindowRect(c, &r);
        pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
        pw::ScreenToClient(Handle(), &tl), pw::ScreenToClient(Handle(), &br);
        return pw::RECT{tl.x, tl.y, br.x, br.y};
    };
    DynamicsEffectDisplayRecord& d = DynamicsEffectDisplay;
    const pw::RECT g = placed(kDeGraph), m = placed(kDeMeters), red = placed(kDeReduction);
    d.left = static_cast<int16_t>(g.left), d.top = static_cast<int16_t>(g.top - 3);
    d.right = static_cast<int16_t>(g.right), d.bottom = static_cast<int16_t>(g.bottom);
    d.inputBar = LevelBarRecord{m.left - 1, m.bottom, -100.0f, 10, 200};
    d.outputBar = LevelBarRecord{m.left + 35, m.bottom, -100.0f, 10, 200};
    d.reductionBar = LevelBarRecord{red.left - 5, red.bottom, -100.0f, 10, 150};
}

bool CCOMPRQOROLD::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    // The opening values; a negative look-ahead length becomes 12000.
    DynamicsOpeningValuesRecord& o = DynamicsOpeningValues;
    o.typ = static_cast<int16_t>(Get("typ")), o.threshold = static_cast<int16_t>(Get("threshold"));
    o.center = Get("center"), o.ratio = Get("ratio"), o.attack = Get("attack"), o.release = Get("release");
    o.volband = Get("volband");
    o.DisPrevFlag = static_cast<int32_t>(Get("DisPrevFlag")), o.PrevLen = static_cast<int32_t>(Get("PrevLen"));
    if (o.PrevLen < 0) {
        o.PrevLen = 12000;
        Set("PrevLen", 12000.0f, false);
    }
    editor_->window = Handle();
    if (!editor_->editedEffect) Set("bypass", 0.0f, false);
    PlaceGraphAndMeters();
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-Dynamics", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_dynamics.bmp", "v8_style_dynamics_down.bmp", "", "") != 0;
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // The big frame: its left edge on the bottom frame's, its bottom on the bottom
    // frame's top, then stretched up to the preset frame's bottom and out to its right.
    if (Item(873) && Item(850) && Item(844)) {
        AlignWindowTo(Item(844), Item(873), 5, 9, false, nullptr);
        AlignWindowTo(Item(844), Item(850), 10, 6, true, nullptr);
    }
    filling_ = true;
    HWND modes = Item(kDeModeList);
    pw::SendMessage(modes, pw::CB_RESETCONTENT, 0, 0);
    for (const char* t : kDeModeTexts) pw::SendMessage(modes, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    SelectModeEntry();
    const std::pair<int, int> ranges[] = {{kDeRatioFader, 90}, {kDeCenterFader, 600}, {kDeAttackFader, 500},
                                          {kDeReleaseFader, 500}, {kDeGainFader, 400}, {kDeGateFader, 100}};
    for (auto [id, range] : ranges) pw::SendMessage(Item(id), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    SetFadersFromEffect();
    pw::ShowWindow(Item(kDePrevLenEdit), pw::SW_SHOW);
    pw::EnableWindow(Item(kDePrevLenEdit), o.DisPrevFlag == 0);
    pw::SetDlgItemText(Handle(), kDePrevLenEdit, DeFormat("%.0f", o.PrevLen).c_str());
    pw::ShowWindow(Item(kDePrevLenUnit), pw::SW_SHOW);
    pw::EnableWindow(Item(kDePrevLenUnit), true);
    pw::EnableWindow(Item(kDeLookAhead), true);
    // The template's controls of the mode table that this editor does not use stay as they are.
    const int entry = ModeListEntry(o.typ);
    if (entry >= 0) {
        const DeModeRow& r = kDeModeRows[entry];
        pw::EnableWindow(Item(kDeCenterEdit), r.center271), pw::EnableWindow(Item(kDeRatioEdit), r.ratio274);
        pw::EnableWindow(Item(kDeRatioFader), r.ratio940), pw::EnableWindow(Item(kDeCenterFader), r.center941);
    }
    filling_ = false;
    OnResetPeak();
    EnableGainControls();
    ShowDestructiveOptions(Handle(), *editor_);
    pw::CheckDlgButton(Handle(), kDeBypass, editor_->editedEffect && Get("bypass") != 0.0f ? 1 : 0);
    Repaint();
    // An effect running once per surround channel: the channel strip at the top.
    if (editor_->editedEffect) surround_.Create(Handle(), editor_, "dyn??");
    if (auto* chain = RealtimeSurroundHost::ChainOf(editor_)) chain->AttachEditor(Handle(), surround_.Form());
    pw::SetTimer(Handle(), kDeTimer, 30, nullptr);
    return true;
}

void CCOMPRQOROLD::EnableGainControls() {
    for (int id : {kDeGainEdit, kDeGainUnit, kDeGainFader}) pw::EnableWindow(Item(id), true);
}

void CCOMPRQOROLD::Repaint() {
    editor_->editorState[0] = 1;
    DynamicsMeterWindow = Handle();
    filling_ = true;
    pw::SetDlgItemText(Handle(), kDeCenterEdit, DeFormat("%.1f", Get("center")).c_str());
    pw::SetDlgItemText(Handle(), kDeRatioEdit, DeFormat("%.2f", Get("ratio")).c_str());
    pw::SetDlgItemText(Handle(), kDeGateEdit, DeFormat("%.0f", Get("threshold")).c_str());
    pw::SetDlgItemText(Handle(), kDeAttackEdit, DeFormat("%.1f", Get("attack")).c_str());
    pw::SetDlgItemText(Handle(), kDeReleaseEdit, DeFormat("%.1f", Get("release")).c_str());
    pw::SetDlgItemText(Handle(), kDeGainEdit, DeFormat("%.1f", Get("volband")).c_str());
    const bool ahead = Get("DisPrevFlag") != 1.0f;
    pw::CheckDlgButton(Handle(), kDeLookAhead, ahead ? 1 : 0);
    pw::EnableWindow(Item(kDePrevLenEdit), ahead);
    pw::SetDlgItemText(Handle(), kDePrevLenEdit, DeFormat("%.0f", std::trunc(Get("PrevLen"))).c_str());
    filling_ = false;
    DrawGraph();
    reduction_ = 0.0f, meterIn_ = meterOut_ = -100.0f;
    pw::InvalidateRect(Item(kDeMeters), nullptr, false);
    pw::InvalidateRect(Item(kDeReduction), nullptr, false);
    EnableGainControls();
}

DynamicsPreviewSettings CCOMPRQOROLD::GraphSettings() const {
    DynamicsPreviewSettings s;
    s.mode = static_cast<int16_t>(Get("typ"));
    s.threshold = Get("center"), s.ratio = std::max(Get("ratio"), 1.0f);
    s.gate = static_cast<int16_t>(Get("threshold"));
    return s;
}

void CCOMPRQOROLD::DrawGraph() {
    if (engine_) engine_->SyncDynamicsBlock();
    if (HWND g = Item(kDeGraph)) pw::InvalidateRect(g, nullptr, false);
}

void CCOMPRQOROLD::OnFader(HWND fader) {
    const int id = pw::GetDlgCtrlID(fader);
    const int range = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETRANGEMAX, 0, 0));
    const int raw = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETPOS, 0, 0));
    const double p = id == kDeGateFader ? raw : range - raw;
    filling_ = true;
    switch (id) {
        case kDeCenterFader:
            Set("center", static_cast<float>((p - 600) * 0.1), false);
            pw::SetDlgItemText(Handle(), kDeCenterEdit, DeFormat("%.1f", Get("center")).c_str());
            break;
        case kDeGainFader:
            Set("volband", static_cast<float>((p - 200) * 0.1), false);
            pw::SetDlgItemText(Handle(), kDeGainEdit, DeFormat("%.2f", Get("volband")).c_str());
            break;
        case kDeRatioFader:
            Set("ratio",
                static_cast<float>(static_cast<int32_t>(Get("typ")) == 3 ? (p + 5.00001) * 0.2 : (p + 10.00001) * 0.1),
                false);
            pw::SetDlgItemText(Handle(), kDeRatioEdit, DeFormat("%.2f", Get("ratio")).c_str());
            break;
        case kDeAttackFader:
        case kDeReleaseFader: {
            const float v = std::max(0.1f, static_cast<float>(0.1 * std::pow(10.0, p / 100.0)));
            Set(id == kDeAttackFader ? "attack" : "release", v, true);
            pw::SetDlgItemText(Handle(), id == kDeAttackFader ? kDeAttackEdit : kDeReleaseEdit, DeFormat("%.1f", v).c_str());
            break;
        }
        case kDeGateFader:
            Set("threshold", static_cast<float>(p - 100), false);
            pw::SetDlgItemText(Handle(), kDeGateEdit, DeFormat("%.0f", Get("threshold")).c_str());
            break;
        default: filling_ = false; return;
    }
    filling_ = false;
    DrawGraph();
}

void CCOMPRQOROLD::OnValueEdited(int id) {
    const bool longText = id == kDeAttackEdit || id == kDeReleaseEdit;
    const std::string text = DeEditText(Handle(), id, longText ? 18 : 9);
    const double v = std::atof(text.c_str());
    auto limited = [&](double lo, double hi, bool* hit) {
        *hit = v < lo || v > hi;
        return std::clamp(v, lo, hi);
    };
    bool hit = false;
    switch (id) {
        case kDeAttackEdit:
        case kDeReleaseEdit: {
            const float x = static_cast<float>(limited(0.1, 10000.0, &hit));
            Set(id == kDeAttackEdit ? "attack" : "release", x, true);
            if (hit) {
                filling_ = true;
                pw::SetDlgItemText(Handle(), id, DeFormat("%.1f", x).c_str());
                filling_ = false;
                Repaint();
            }
            SetFader(id == kDeAttackEdit ? kDeAttackFader : kDeReleaseFader, static_cast<int>(100 * std::log10(10 * x)));
            break;
        }
        case kDeCenterEdit:
            Set("center", static_cast<float>(limited(-60.0, 0.0, &hit)), false);
            if (hit) Repaint();
            SetFader(kDeCenterFader, static_cast<int>(10 * Get("center") + 600));
            break;
        case kDeRatioEdit: {
            if (text.empty()) return;
            // Limited by value: a negative ratio would turn the signal over.
            const double hi = static_cast<int32_t>(Get("typ")) == 3 ? 20.0 : 10.0;
            Set("ratio", static_cast<float>(limited(1.0, hi, &hit)), false);
            if (hit) Repaint();
            SetFadersFromEffect();
            break;
        }
        case kDeGateEdit: {
            const long g = std::atol(text.c_str());
            const long c = std::clamp<long>(g, -100, 0);
            Set("threshold", static_cast<float>(c), false);
            if (c != g) Repaint();
            SetFader(kDeGateFader, static_cast<int>(c + 100));
            break;
        }
        case kDeGainEdit: {
            double x = v;
            if (std::trunc(x) < -20.0) x = -20.0, hit = true;
            if (std::trunc(x) > 20.0) x = 20.0, hit = true;
            Set("volband", static_cast<float>(x), false);
            if (hit) Repaint();
            SetFader(kDeGainFader, 10 * static_cast<int>(x) + 200);
            break;
        }
        case kDePrevLenEdit: {
            const long n = std::clamp<long>(std::atol(text.c_str()), 0, 12000);
            filling_ = true;
            pw::SetDlgItemText(Handle(), kDePrevLenEdit, DeFormat("%.0f", static_cast<double>(n)).c_str());
            filling_ = false;
            if (static_cast<float>(n) != Get("PrevLen")) Set("PrevLen", static_cast<float>(n), true);
            return;
        }
        default: return;
    }
    DrawGraph();
}

void CCOMPRQOROLD::ApplyEdits() {
    auto value = [&](int id, size_t room) { return std::atof(DeEditText(Handle(), id, room).c_str()); };
    const float attack = static_cast<float>(std::clamp(value(kDeAttackEdit, 18), 0.1, 10000.0));
    Set("attack", attack, false);
    SetFader(kDeAttackFader, static_cast<int>(100 * std::log10(10 * attack)));
    Set("center", static_cast<float>(std::clamp(value(kDeCenterEdit, 9), -60.0, 0.0)), false);
    SetFader(kDeCenterFader, static_cast<int>(10 * Get("center") + 600));
    double gain = value(kDeGainEdit, 9);
    if (std::trunc(gain) < -20.0) gain = -20.0;
    if (std::trunc(gain) > 20.0) gain = 20.0;
    Set("volband", static_cast<float>(gain), false);
    SetFader(kDeGainFader, 10 * static_cast<int>(gain) + 200);
    const std::string ratio = DeEditText(Handle(), kDeRatioEdit, 9);
    if (ratio.empty()) return;
    const double hi = static_cast<int32_t>(Get("typ")) == 3 ? 20.0 : 10.0;
    Set("ratio", static_cast<float>(std::clamp(std::atof(ratio.c_str()), 1.0, hi)), false);
    const long gate = std::clamp<long>(std::atol(DeEditText(Handle(), kDeGateEdit, 9).c_str()), -100, 0);
    Set("threshold", static_cast<float>(gate), false);
    const float release = static_cast<float>(std::clamp(value(kDeReleaseEdit, 18), 0.1, 10000.0));
    Set("release", release, false);
    SetFadersFromEffect();
    DrawGraph();
}

void CCOMPRQOROLD::LoadModeDefaults(int32_t position) {
    if (position < 0 || position > 5) return;
    const DeModeRow& r = kDeModeRows[position];
    Set("center", r.center, false);
    Set("ratio", r.ratio, false);
    Set("threshold", r.threshold, false);
    Set("thresgain", r.thresgain, false);
    Set("attack", r.attack, false);
    Set("release", r.release, false);
    Set("typ", static_cast<float>(r.mode), false);
    pw::EnableWindow(Item(kDeCenterEdit), r.center271);
    pw::EnableWindow(Item(kDeRatioEdit), r.ratio274);
    pw::EnableWindow(Item(kDeRatioFader), r.ratio940);
    pw::EnableWindow(Item(kDeCenterFader), r.center941);
    EnableGainControls();
    Repaint();
}

void CCOMPRQOROLD::OnResetPeak() {
    meterIn_ = meterOut_ = -100.0f;
    pw::InvalidateRect(Item(kDeMeters), nullptr, false);
}

void CCOMPRQOROLD::OnPlayStop() {
    DynamicsEffectDisplay.reset = 1;
    pw::InvalidateRect(Handle(), nullptr, false);
    if (ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr) MySpace(pi, 0);
}

bool CCOMPRQOROLD::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

// ---- presets ----

void CCOMPRQOROLD::ReadSetupFile(const std::string& path) {
    CQorOldDynamics* fx = DeDynamicsEffectOf(engine_);
    if (!fx || !engine_->Link()) return;
    fx->LoadSetup(plat::os::ToLocalPath(path).c_str(), -1);
    RefreshAfterSetupRead();
}

void CCOMPRQOROLD::RefreshAfterSetupRead() {
    const int entry = ModeListEntry(static_cast<int32_t>(Get("typ")));
    pw::SendMessage(Item(kDeModeList), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
    Repaint();
    ApplyEdits();
    surround_.Refresh(kSfRefreshAll);
}

void CCOMPRQOROLD::AddAndSelectPresetEntry(const std::string& text, int listId) {
    if (const int at = dyndlg::SelectComboEntry(Item(listId), text, true); at >= 0) DynamicsPresetIndex = at;
}

void CCOMPRQOROLD::FillPresetList() {
    HWND list = Item(kDePresetList);
    if (!list) return;
    const std::string folder = dyndlg::PresetFolderFor(".dyn");
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(221)));
    const bool found = dyndlg::AddPresetFileEntries(list, folder, "*.dyn", IsDynamicsPresetFile);
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    if (found) {
        DynamicsPresetIndex = std::clamp(DynamicsPresetIndex, 0, count - 1);
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(DynamicsPresetIndex), 0);
        ApplySelectedPreset();
    } else {
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    }
    pw::EnableWindow(Item(kDeDelete), count > 0 && DynamicsPresetIndex > 0);
}

void CCOMPRQOROLD::ApplySelectedPreset() {
    HWND list = Item(kDePresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    DynamicsPresetIndex = sel;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    if (text == dyndlg::ResText(149)) {
        ReadSetupFile(OtherFolderPresetPath);
        pw::EnableWindow(Item(kDeDelete), false);
        DynamicsPresetIndex = 0;
    } else if (text == dyndlg::ResText(221)) {
        pw::EnableWindow(Item(kDeDelete), false);
        DynamicsPresetIndex = 0;
        const DynamicsOpeningValuesRecord& o = DynamicsOpeningValues;
        Set("typ", o.typ, false);
        SelectModeEntry();
        Set("center", o.center, false);
        Set("ratio", o.ratio, false);
        Set("attack", o.attack, false);
        Set("release", o.release, false);
        Set("threshold", o.threshold, false);
        Set("volband", o.volband, false);
        Set("PrevLen", static_cast<float>(o.PrevLen), false);
        Set("DisPrevFlag", static_cast<float>(o.DisPrevFlag), true);
        Repaint();
    } else {
        ReadSetupFile(dyndlg::PresetFolderFor(".dyn") + text + ".dyn");
        pw::EnableWindow(Item(kDeDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
    }
}

void CCOMPRQOROLD::OnPresetSelected() {
    ApplySelectedPreset();
    Repaint();
    ApplyEdits();
}

void CCOMPRQOROLD::OnLoadSetup() { LoadOrSaveSetup(false); }
void CCOMPRQOROLD::OnSaveSetup() { LoadOrSaveSetup(true); }

void CCOMPRQOROLD::LoadOrSaveSetup(bool save) {
    const std::string path = dyndlg::AskPresetPath(
        Handle(), save, save ? &DynamicsSaveFolder : &DynamicsLoadFolder, "Setup.dyn",
        dyndlg::ResText(218, "Preset for Dynamic Section Parameters(*.dyn)|*.dyn|All Files (*.*)|*.*||"), ".dyn");
    if (path.empty()) return;  // cancelled: nothing read or written
    const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".dyn"));
    if (other) {
        AddAndSelectPresetEntry(dyndlg::ResText(149), kDePresetList);
        OtherFolderPresetPath = path;
        DynamicsPresetIndex = 0;
        pw::EnableWindow(Item(kDeDelete), false);
    } else if (save) {
        AddAndSelectPresetEntry(dyndlg::BaseName(path), kDePresetList);
        pw::EnableWindow(Item(kDeDelete), true);
    } else if (const int at = dyndlg::SelectComboEntry(Item(kDePresetList), dyndlg::BaseName(path), false); at >= 0) {
        // A loaded file of the preset folder selects its entry; none is added for it.
        DynamicsPresetIndex = at;
        pw::EnableWindow(Item(kDeDelete), true);
    }
    if (save) {
        if (CQorOldDynamics* fx = DeDynamicsEffectOf(engine_); fx && engine_->Link())
            fx->SaveSetup(plat::os::ToLocalPath(path).c_str(), -1);
        return;
    }
    ReadSetupFile(path);
    Repaint();
    ApplyEdits();
}

void CCOMPRQOROLD::OnDeleteSetup() {
    dyndlg::DeletePresetFile(Item(kDePresetList), ".dyn");
    ApplySelectedPreset();
    Repaint();
}

// ---- messages ----

void CCOMPRQOROLD::OnModeSelected() {
    LoadModeDefaults(static_cast<int32_t>(pw::SendMessage(Item(kDeModeList), pw::CB_GETCURSEL, 0, 0)));
    ApplyEdits();
}

void CCOMPRQOROLD::OnLinear() {
    Set("ratio", 1.0f, false);
    Set("volband", 0.0f, false);
    filling_ = true;
    pw::SetDlgItemText(Handle(), kDeRatioEdit, DeFormat("%.2f", 1.0).c_str());
    pw::SetDlgItemText(Handle(), kDeGainEdit, DeFormat("%.1f", 0.0).c_str());
    filling_ = false;
    ApplyEdits();
    Repaint();
}

void CCOMPRQOROLD::OnLookAhead() {
    Set("DisPrevFlag", pw::IsDlgButtonChecked(Handle(), kDeLookAhead) == 1 ? 0.0f : 1.0f, true);
    Repaint();
}

void CCOMPRQOROLD::OnBypass() {
    Set("bypass", pw::IsDlgButtonChecked(Handle(), kDeBypass) == 1 ? 1.0f : 0.0f, false);
    Repaint();
    surround_.Refresh(kFormBypassChanged);
}

bool CCOMPRQOROLD::OnCommand(int id, int code, HWND control) {
    if (filling_) return true;
    if (code == pw::EN_KILLFOCUS) {
        OnValueEdited(id);
        return true;
    }
    if (id == kDeModeList && code == pw::CBN_SELCHANGE) {
        OnModeSelected();
        return true;
    }
    if (id == kDePresetList && code == pw::CBN_SELCHANGE) {
        OnPresetSelected();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kDePlay: OnPlayStop(); return true;
        case kDeResetPeak: OnResetPeak(); return true;
        case kDeLinear: OnLinear(); return true;
        case kDeLookAhead: OnLookAhead(); return true;
        case kDeBypass: OnBypass(); return true;
        case kDeLoad: OnLoadSetup(); return true;
        case kDeSave: OnSaveSetup(); return true;
        case kDeDelete: OnDeleteSetup(); return true;
        case kDeExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kDeHelp: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

void CCOMPRQOROLD::OnSurroundMessage(WPARAM w, LPARAM l) {
    const int32_t code = surround_.OnMessage(Handle(), w, l, true);
    if (code == kFormGroupingChanged || code == kFormPresetChosen) {
        OnOK();
    } else if (code == kFormBypassChanged) {
        pw::CheckDlgButton(Handle(), kDeBypass, Get("bypass") != 0.0f ? 1 : 0);
    }
}

intptr_t CCOMPRQOROLD::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == kSfMessage) {
        OnSurroundMessage(w, l);
        *handled = true;
        return 1;
    }
    if (msg == pw::WM_DESTROY) surround_.Destroy();
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        OnFader(reinterpret_cast<HWND>(l));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_SHOWWINDOW && w && !editor_->shown) {
        SetEffectDialogCaption(Handle(), editor_->contextCode, editor_->contextNumber);
        // The list's opening entry, then the files of the preset folder.
        AddAndSelectPresetEntry(dyndlg::ResText(221), kDePresetList);
        pw::EnableWindow(Item(kDeDelete), false);
        FillPresetList();
        editor_->shown = 1;
    }
    if (msg == pw::WM_TIMER && w == kDeTimer) {
        if (PlaybackRunning) {
            reduction_ = DynamicsReductionLevel.load();
            meterIn_ = LastPeakLevelLeft.load();
            meterOut_ = LastPeakLevelRight.load();
        } else {
            reduction_ = 0.0f;
            meterIn_ = meterOut_ = -100.0f;
        }
        DynamicsEffectDisplay.inputBar.level = meterIn_;
        DynamicsEffectDisplay.outputBar.level = meterOut_;
        pw::InvalidateRect(Item(kDeMeters), nullptr, false);
        pw::InvalidateRect(Item(kDeReduction), nullptr, false);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        if (w == kDeGraph) {
            const DynamicsPreviewSettings s = GraphSettings();
            pw::RECT r{};
            pw::GetClientRect(Item(kDeGraph), &r);
            pg::RECT g{r.left + 24, r.top + 30, r.right - 6, r.bottom - 22};
            PaintCompressorGraph(di->hDC, &g, s);
        } else if (w == kDeMeters) {
            PaintInOutMeters(di->hDC, di->rcItem, meterIn_, meterOut_);
        } else if (w == kDeReduction) {
            PaintLevelBar(di->hDC, di->rcItem, reduction_, true);
        } else {
            return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        }
        *handled = true;
        return 1;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CCOMPRQOROLD::EndEditor(int result) {
    editor_->editorState[0] = 0;
    editor_->window = nullptr;
    if (DynamicsMeterWindow == Handle()) DynamicsMeterWindow = nullptr;
    pw::KillTimer(Handle(), kDeTimer);
    EndDialog(result);
}

void CCOMPRQOROLD::OnOK() {
    // A value still being typed counts.
    if (HWND focus = pw::GetFocus()) OnValueEdited(pw::GetDlgCtrlID(focus));
    StoreDestructiveOptions(Handle(), editor_);
    EndEditor(pw::IDOK);
}

void CCOMPRQOROLD::OnCancel() { EndEditor(pw::IDCANCEL); }

// ---- the editor entry ----

void PrepareDynamicsEditor(DSPA_Engine* engine) {
    PrepareRealtimeEditorObject(EnsureEditorObject<DynamicsEditorObject>(engine, kSlotDynamicsEditor, kDeOptionBit));
}

int32_t OpenDynamicsEditor(DSPA_Engine* engine, EditorRequest* request) {
    return OpenRealtimeEditor<DynamicsEditorObject, CCOMPRQOROLD>(engine, request, kSlotDynamicsEditor, kDeOptionBit);
}
