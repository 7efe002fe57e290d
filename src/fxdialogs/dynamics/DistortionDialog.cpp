// The distortion dialog.
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/dynamics/DistortionDialog.h"
#include "fxdialogs/dynamics/DialogText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "audio/play/PlaybackThread.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

DynamicsPreviewSettings DistortionSettings;
DynamicsPreviewSettings DistortionLastConfirmed, DistortionAtOpening, DistortionLoadedPreset;

namespace {

constexpr int kDiLevelFader = 1001, kDiThresholdFader = 1000, kDiLevelEdit = 498, kDiThresholdEdit = 281;
constexpr int kDiPresetList = 1002, kDiLoad = 190, kDiSave = 191, kDiDelete = 194, kDiPlay = 189, kDiSolo = 192;
constexpr int kDiResetMeters = 236, kDiReset = 308, kDiBypass = 301, kDiCopy = 302, kDiCrossfade = 4054;
constexpr int kDiExtOptions = 4144, kDiHelp = 57670, kDiMeters = 2417, kDiGraph = 508;
constexpr uint32_t kDiOptionBit = 1u << 23;
constexpr int kDiTimer = 1;
constexpr const char* kDiFilterFallback = "Presets for Distortion-Parameter(*.dis)|*.dis|All Files (*.*)|*.*||";
bool g_diFirstOpen = true;


}  // namespace

CDistortion::CDistortion(ProjektInfo* pi, HWND parent) : CBK_BeautyDialog(kDistortionTemplate, parent), project(pi) {}

bool CDistortion::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    DistortionPreviewSettings = s;
    s->attack = s->release = 0.2f;
    s->mode = 6;
    if (g_diFirstOpen) {
        if (!block) {
            ReleaseSettingsTable(s);
            *s = DynamicsPreviewSettings{};
            s->attack = s->release = 0.2f;
            s->mode = 6;
        }
        DistortionLastConfirmed = DynamicsPreviewSettings{};
        g_diFirstOpen = false;
    }
    if (block) {
        DistortionAtOpening.distortionLevel = s->distortionLevel;
        DistortionAtOpening.distortionThreshold = s->distortionThreshold;
    } else {
        BuildDistortionTable(s);
    }
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-Distortion", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_distortion.bmp", "v8_style_distortion_down.bmp", "", "") != 0;
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    SkinControls(skin);
    pw::SendMessage(Item(kDiLevelFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 200));
    pw::SendMessage(Item(kDiThresholdFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
    pw::SetWindowText(Handle(), EffectDialogCaption(pw::GetWindowString(Handle()), context, trackIndex).c_str());
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    pw::ShowWindow(Item(kDiCopy), context == 1 && !(virt && oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kDiCrossfade), virt && !oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kDiCrossfade), true);
    pw::ShowWindow(Item(kDiExtOptions), context == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), kDiCopy, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kDiCrossfade, crossfade ? 1 : 0);
    pw::CheckDlgButton(Handle(), kDiBypass, s->bypass && !block ? 1 : 0);
    s->outputGain = 0.0f;
    // The list: entry 220 (after an OK with unsaved values it stays selected), or 221 over a block.
    HWND list = Item(kDiPresetList);
    const bool unsaved = DynamicsUnsavedFlag == 1;
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(220)));
    if (block) {
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(221)));
        pw::EnableWindow(Item(kDiCopy), false);
    }
    FillPresetList();
    DynamicsUnsavedFlag = 0;
    if (unsaved || block) {
        const char* name = block ? dyndlg::ResText(221) : dyndlg::ResText(220);
        const int at = static_cast<int>(pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                        reinterpret_cast<pw::LPARAM>(name)));
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(at, 0)), 0);
        pw::EnableWindow(Item(kDiDelete), false);
    }
    DynamicsEditorOpen = 1;
    DynamicsMeterWindow = Handle();
    ValueChanged(0);
    pw::SetTimer(Handle(), kDiTimer, 30, nullptr);
    return true;
}

void CDistortion::SkinControls(CBK_DialogSkin& skin) {
    skinned_.clear();
    auto keep = [&](int ok, int id, const CIBK_ControlIdentification* c) {
        if (ok) skinned_.emplace_back(id, c);
    };
    // Labels (kind 1, the unit labels kind 2). The graph picture keeps its own painter.
    static const std::tuple<int, const char*, int> kLabels[] = {{4365, "IDC_STATIC_PRESET", 1}, {1004, "IDC_S_LEVEL", 1},
                                                                {4484, "IDC_STATIC1", 2},       {1005, "IDC_S_TRESH", 1},
                                                                {4485, "IDC_STATIC2", 2}};
    int n = 0;
    for (const auto& [id, name, kind] : kLabels) {
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        keep(skin.SkinStatic(name, &statics_[n], id, kind, 0, 0, 0, &t), id, &statics_[n]);
        ++n;
    }
    static const std::tuple<int, const char*, int> kFrames[] = {{898, "IDC_S_LINE1", 7}, {968, "IDC_S_FRAME_GRAPH", 8},
                                                                {1003, "IDC_S_FRAME_GROUP", 4}, {850, "IDC_S_FRAME_PRESETS", 3},
                                                                {815, "IDC_S_FRAME_VOL", 1}};
    n = 0;
    for (const auto& [id, name, kind] : kFrames) {
        keep(skin.SkinColorFrame(name, &frames_[n], id, kind, 0, 0, 0, nullptr), id, &frames_[n]);
        // A skinned frame fills its inside: it lies under the controls it holds, which
        // the template lists after it (above it), or it would paint over them.
        if (HWND f = Item(id)) pw::SetWindowPos(f, pw::HWND_BOTTOM, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        ++n;
    }
    static const std::tuple<int, const char*, int> kButtons[] = {
        {kDiSave, "IDC_SAVE_SETUP", 3},   {kDiLoad, "IDC_LOAD_SETUP", 3},      {kDiDelete, "IDC_DEL_SETUP", 3},
        {pw::IDOK, "IDOK", 1},            {pw::IDCANCEL, "IDCANCEL", 1},       {kDiHelp, "ID_HELP", 1},
        {kDiPlay, "IDC_TEST", 1},         {kDiSolo, "IDC_TEST_SOLO", 1},       {kDiExtOptions, "IDC_DESTRUCTIVE_OPTIONS", 1},
        {kDiResetMeters, "IDC_RESET_PEAK", 4}, {kDiReset, "IDC_Reset", 2},     {kDiBypass, "IDC_BYPASS", 7},
        {kDiCopy, "IDC_ENABLE_UNDO", 9},  {kDiCrossfade, "IDC_ENABLE_CROSSFADE", 9}};
    n = 0;
    for (const auto& [id, name, kind] : kButtons) {
        keep(skin.SkinUniButton(name, &buttons_[n], id, kind, 0, 0, 0, nullptr), id, &buttons_[n]);
        ++n;
    }
    // The two value edits share the edit frame: step 1.0 and 0.1, -100..100 and -100..0.
    skin.SkinEditFrame(&frames_[5]);
    static const std::tuple<int, const char*, float, float> kEdits[] = {{kDiLevelEdit, "IDC_DIST_LEVEL", 1.0f, 100.0f},
                                                                        {kDiThresholdEdit, "IDC_DIST2", 0.1f, 0.0f}};
    n = 0;
    for (const auto& [id, name, step, maximum] : kEdits) {
        EditSetup t;
        t.mask = 0x200;
        t.step = step, t.maximum = maximum, t.minimum = -100.0f;
        t.frame = &frames_[5];
        t.format = "%.1f";
        keep(skin.SkinEdit(name, &edits_[n], id, 1, 0, 0, 0, &t), id, &edits_[n]);
        ++n;
    }
    // The two upright faders: level 0..200 (reference 100), threshold 0..100 (reference 20).
    static const std::tuple<int, const char*, int, int> kFaders[] = {{kDiLevelFader, "IDC_FAD_DIST", 200, 100},
                                                                     {kDiThresholdFader, "IDC_FAD_DIST2", 100, 20}};
    n = 0;
    for (const auto& [id, name, maximum, reference] : kFaders) {
        FaderSetup t;
        t.mask = 0x10;
        t.maximum = maximum, t.reference = reference, t.pos = reference;
        keep(skin.SkinFader(name, &faders_[n], id, 1, 0, 0, 0, &t), id, &faders_[n]);
        ++n;
    }
    // The graph picture: a static that the dialog, as its listener, draws the curve on.
    keep(skin.SkinStatic("IDC_COMP_PICTURE", &graph_, kDiGraph, 1, 0, 0, 0, nullptr), kDiGraph, &graph_);
    graph_.AddListener(this);
    // The In / Out meter.
    meters_.paint = [](pg::HDC dc, const pg::RECT& r) {
        dc->FillSolidRect(&r, pg::RGB(6, 7, 12));
        const int32_t half = (r.right - r.left) / 2;
        PaintLevelBar(dc, {r.left + 4, r.top + 2, r.left + half - 2, r.bottom - 2}, LastPeakLevelLeft, false);
        PaintLevelBar(dc, {r.left + half + 2, r.top + 2, r.right - 4, r.bottom - 2}, LastPeakLevelRight, false);
    };
    keep(skin.SkinPeakMeter("IDC_DBI", &meters_, kDiMeters, 1, 0, 0, 0, nullptr), kDiMeters, &meters_);
    keep(skin.SkinComboBox("IDC_CB_PRESET", &presets_, kDiPresetList, FindFreeControlId(Handle()), 1, 0, 0, 0, nullptr),
         kDiPresetList, &presets_);
}

const CIBK_ControlIdentification* CDistortion::SkinnedControl(int id) const {
    for (const auto& [at, c] : skinned_)
        if (at == id) return c;
    return nullptr;
}

void CDistortion::ValueChanged(int moved) {
    filling_ = true;
    if (moved != kDiThresholdFader)
        pw::SetDlgItemText(Handle(), kDiLevelEdit, std::to_string(s->distortionLevel).c_str());
    if (moved != kDiLevelFader)
        pw::SetDlgItemText(Handle(), kDiThresholdEdit, std::to_string(s->distortionThreshold).c_str());
    // Upright faders: the top is the largest value.
    pw::SendMessage(Item(kDiLevelFader), pw::TBM_SETPOS, 1, s->distortionLevel + 100);
    pw::SendMessage(Item(kDiThresholdFader), pw::TBM_SETPOS, 1, s->distortionThreshold + 100);
    filling_ = false;
    if (block) {
        block->distortionAmount = s->distortionLevel;
        block->distortionLevel = s->distortionThreshold;
        PrepareDynamicsBlock(block);
    } else {
        BuildDistortionTable(s);
    }
    if (HWND g = Item(kDiGraph)) pw::InvalidateRect(g, nullptr, false);
}

void CDistortion::OnEditDone(int id) {
    if (id != kDiLevelEdit && id != kDiThresholdEdit) return;
    const std::string text = pw::GetWindowString(Item(id)).substr(0, 10);
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (id == kDiLevelEdit) s->distortionLevel = static_cast<int32_t>(std::clamp<long>(v, -100, 100));
    else s->distortionThreshold = static_cast<int32_t>(std::clamp<long>(v, -100, 0));
    ValueChanged(0);
}

void CDistortion::OnPlayStop() {
    if (block && project && PlaybackRunning) {
        MySpace(project, 0);
        return;
    }
    if (PlaybackRunning) {
        AbortPlay(0);
        return;
    }
    if (!project) return;
    SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
    s->reset = 1;
    StartRealTimePlayback(project, Handle(), kDistortionPreviewKind, si ? std::max(1, si->si_Channels) : 2, 0);
}

bool CDistortion::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

void CDistortion::FillPresetList() {
    HWND list = Item(kDiPresetList);
    const std::string folder = dyndlg::PresetFolderFor(".dis");
    if (!plat::os::IsDirectory(folder)) plat::os::CreateFolderWin(folder);
    std::vector<std::string> names = plat::os::ListFolderWin(folder, "*.dis");
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string base = dyndlg::BaseName(n);
        if (pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                            reinterpret_cast<pw::LPARAM>(base.c_str())) >= 0)
            continue;
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(base.c_str()));
    }
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    if (names.empty()) {
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    } else {
        DynamicsPresetIndex = std::clamp(DynamicsPresetIndex, 0, count);
        pw::SendMessage(list, pw::CB_SETCURSEL,
                        static_cast<pw::WPARAM>(DynamicsPresetIndex < count ? DynamicsPresetIndex : -1), 0);
        if (!block && DynamicsUnsavedFlag == 0 && DynamicsPresetIndex < count) ApplySelectedPreset();
    }
    pw::EnableWindow(Item(kDiDelete), DynamicsPresetIndex > 0 && count > 0);
}

void CDistortion::ApplySelectedPreset() {
    HWND list = Item(kDiPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    DynamicsPresetIndex = sel;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    auto special = [&](int32_t level, int32_t threshold) {
        s->distortionLevel = level, s->distortionThreshold = threshold, s->mode = 6;
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
        DynamicsPresetIndex = 0;
        pw::EnableWindow(Item(kDiDelete), false);
    };
    if (text == dyndlg::ResText(149)) {
        int32_t level = 0, threshold = -20;
        ReadDistortionPreset(plat::os::ToLocalPath(OtherFolderPresetPath), &level, &threshold);
        DistortionLoadedPreset.distortionLevel = level, DistortionLoadedPreset.distortionThreshold = threshold;
        special(level, threshold);
    } else if (text == dyndlg::ResText(221)) {
        special(DistortionAtOpening.distortionLevel, DistortionAtOpening.distortionThreshold);
    } else if (text == dyndlg::ResText(220)) {
        special(DistortionLastConfirmed.distortionLevel, DistortionLastConfirmed.distortionThreshold);
    } else {
        ReadDistortionPreset(plat::os::ToLocalPath(dyndlg::PresetFolderFor(".dis") + text + ".dis"), &s->distortionLevel,
                             &s->distortionThreshold);
        s->mode = 6;
        DistortionLoadedPreset.distortionLevel = s->distortionLevel;
        DistortionLoadedPreset.distortionThreshold = s->distortionThreshold;
        pw::EnableWindow(Item(kDiDelete), true);
    }
    ValueChanged(0);
}

void CDistortion::PresetFile(bool save) {
    std::string& remembered = save ? DynamicsSaveFolder : DynamicsLoadFolder;
    if (remembered.empty()) remembered = dyndlg::PresetFolderFor(".dis");
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = dyndlg::ResText(203, "Name for Effect Setup File...");
    r.folder = remembered;
    r.fileName = "Setup.dis";
    r.filter = dyndlg::ResText(229, kDiFilterFallback);
    if (!pw::RunFileDialog(r)) return;  // cancelled: nothing is written
    std::string path = r.path;
    const size_t slash = path.find_last_of("\\/");
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".dis";
    remembered = dyndlg::FolderOf(path);
    if (save) WriteDistortionPreset(plat::os::ToLocalPath(path), s->distortionLevel, s->distortionThreshold);
    HWND list = Item(kDiPresetList);
    const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".dis"));
    const std::string entry = other ? std::string(dyndlg::ResText(149)) : dyndlg::BaseName(path);
    int at = static_cast<int>(pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                              reinterpret_cast<pw::LPARAM>(entry.c_str())));
    if (at < 0) at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(entry.c_str())));
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
    if (other) {
        OtherFolderPresetPath = path;
        DynamicsPresetIndex = 0;
        pw::EnableWindow(Item(kDiDelete), false);
    } else {
        DynamicsPresetIndex = at;
        pw::EnableWindow(Item(kDiDelete), true);
    }
    if (!save) {
        ReadDistortionPreset(plat::os::ToLocalPath(path), &s->distortionLevel, &s->distortionThreshold);
        DistortionLoadedPreset.distortionLevel = s->distortionLevel;
        DistortionLoadedPreset.distortionThreshold = s->distortionThreshold;
        ValueChanged(0);
    }
}

void CDistortion::DeletePreset() {
    HWND list = Item(kDiPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " " || text == dyndlg::ResText(220) || text == dyndlg::ResText(221) || text == dyndlg::ResText(149)) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(dyndlg::PresetFolderFor(".dis") + text + ".dis");
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(sel - 1, 0)), 0);
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 0) pw::EnableWindow(Item(kDiDelete), false);
    ApplySelectedPreset();
}

bool CDistortion::OnCommand(int id, int code, HWND control) {
    if (filling_) return true;
    if (code == pw::EN_KILLFOCUS) {
        OnEditDone(id);
        return true;
    }
    if (id == kDiPresetList && code == pw::CBN_SELCHANGE) {
        ApplySelectedPreset();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kDiPlay: OnPlayStop(); return true;
        case kDiSolo: return true;
        case kDiHelp: return false;  // the dialog manager shows the program's help
        case kDiReset:
            s->distortionLevel = 0, s->distortionThreshold = 0, s->outputGain = 0.0f;
            ValueChanged(0);
            return true;
        case kDiBypass: {
            const bool on = pw::IsDlgButtonChecked(Handle(), kDiBypass) == 1;
            if (switchSlot) switchSlot(on ? 0 : 1);
            else s->bypass = on ? 1 : 0;
            [[fallthrough]];
        }
        case kDiResetMeters:
            s->inputBar.level = s->outputBar.level = -100.0f;
            LastPeakLevelLeft = LastPeakLevelRight = -100.0f;
            pw::InvalidateRect(Item(kDiMeters), nullptr, false);
            return true;
        case kDiLoad: PresetFile(false); return true;
        case kDiSave: PresetFile(true); return true;
        case kDiDelete: DeletePreset(); return true;
        case kDiCopy: createCopy = pw::IsDlgButtonChecked(Handle(), kDiCopy) == 1 ? 1 : 0; return true;
        case kDiCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kDiCrossfade) == 1 ? 1 : 0; return true;
        case kDiExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDistortion::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        HWND f = reinterpret_cast<HWND>(l);
        const int id = pw::GetDlgCtrlID(f);
        const int raw = static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0));
        if (id == kDiLevelFader) s->distortionLevel = std::clamp(raw, 0, 200) - 100;
        else if (id == kDiThresholdFader) s->distortionThreshold = std::clamp(raw, 0, 100) - 100;
        else return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        ValueChanged(id);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_TIMER && w == kDiTimer) {
        if (!PlaybackRunning && !DialogTrackIsLive(project, context, trackIndex))
            LastPeakLevelLeft = LastPeakLevelRight = -100.0f;
        pw::InvalidateRect(Item(kDiMeters), nullptr, false);
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CDistortion::OnPainted(CBK_ControlEvent& event, HDC dc) {
    if (event.controlId != kDiGraph) return;
    const DistortionTable* table = block ? block->shapingTable : s->table;
    const int32_t level = block ? block->distortionAmount : s->distortionLevel;
    PaintDistortionGraph(dc, 28, 29, table, level);
}

void CDistortion::OnOK() {
    if (HWND focus = pw::GetFocus()) OnEditDone(pw::GetDlgCtrlID(focus));
    pw::KillTimer(Handle(), kDiTimer);
    DynamicsEditorOpen = 0;
    if (!block) {
        DynamicsUnsavedFlag = s->distortionLevel != DistortionLoadedPreset.distortionLevel ||
                                      s->distortionThreshold != DistortionLoadedPreset.distortionThreshold
                                  ? 1
                                  : 0;
        DistortionLastConfirmed.distortionLevel = s->distortionLevel;
        DistortionLastConfirmed.distortionThreshold = s->distortionThreshold;
        AbortPlay(0);
    }
    createCopy = pw::IsDlgButtonChecked(Handle(), kDiCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kDiCrossfade) == 1 ? 1 : 0;
    EndDialog(pw::IDOK);
}

void CDistortion::OnCancel() {
    pw::KillTimer(Handle(), kDiTimer);
    DynamicsEditorOpen = 0;
    if (!block) {
        AbortPlay(0);
        ReleaseSettingsTable(s);
    }
    EndDialog(pw::IDCANCEL);
}

int RunDistortionDialog(ProjektInfo* project) {
    CDistortion dlg(project, pw::GetActiveWindow());
    dlg.context = 1;
    dlg.createCopy = (static_cast<uint32_t>(DestructiveCopyFlags) & kDiOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kDiOptionBit) ? 1 : 0;
    if (dlg.DoModal() != pw::IDOK) return 0;
    const uint32_t word = static_cast<uint32_t>(DestructiveCopyFlags);
    DestructiveCopyFlags = static_cast<int32_t>(dlg.createCopy ? word | kDiOptionBit : word & ~kDiOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kDiOptionBit) : (DestructiveCrossfadeFlags & ~kDiOptionBit);
    DistortionSettings.reset = 1;
    DistortionSettings.bypass = 0;
    return 1;
}

int RunDistortionBlockEditor(ProjektInfo* project, DynamicsBlock* block, int32_t context, int32_t track,
                             std::function<void(int32_t)> switchSlot) {
    if (!block || !project) return 0;
    DistortionSettings.distortionLevel = block->distortionAmount;
    DistortionSettings.distortionThreshold = block->distortionLevel;
    const int32_t level = block->distortionAmount, threshold = block->distortionLevel;
    block->flags |= 6;
    CDistortion dlg(project, pw::GetActiveWindow());
    dlg.block = block;
    dlg.context = context;
    dlg.trackIndex = track;
    dlg.switchSlot = std::move(switchSlot);
    const bool ok = dlg.DoModal() == pw::IDOK;
    if (ok) {
        block->distortionAmount = DistortionSettings.distortionLevel;
        block->distortionLevel = DistortionSettings.distortionThreshold;
    } else {
        block->distortionAmount = level;
        block->distortionLevel = threshold;
    }
    PrepareDynamicsBlock(block);
    block->flags &= ~2;
    return ok ? 1 : 0;
}
