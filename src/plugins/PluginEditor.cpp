// The editor window of a VST plug-in (see PluginEditor.h).
#include "plugins/PluginEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "plugins/PluginAutomation.h"
#include "plugins/PluginSlots.h"
#include "platform/res/Resources.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "plugins/PluginList.h"
#include "plugins/PluginState.h"
#include "ui/controls/BK_Library.h"
#include "ui/custom/KV_Fader.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr uintptr_t kVedEditorIdleTimer = 1;
constexpr int kVedGenericFormTemplate = 158, kVedEditorMenu = 159;
constexpr int kVedFaderRange = 200;
// The smallest own-editor view: narrower or lower rectangles (or none) give this.
constexpr int32_t kVedMinViewWidth = 100, kVedMinViewHeight = 20;

class CVstEditorDlg;
std::map<const VSTPlugin*, CVstEditorDlg*>& VedOpenEditors() {
    static std::map<const VSTPlugin*, CVstEditorDlg*> editors;
    return editors;
}

// The frame and its generic form in one window: the form's controls on a popup
// frame that carries the plug-in's menu. A plug-in with its own editor draws it into
// a system window in the frame's client area (the own-editor view) where the display
// has such windows; the form's controls are hidden while that view shows.
class CVstEditorDlg : public pw::DialogWindow {
public:
    CVstEditorDlg(VSTPlugin* p, int automation, const pw::DialogTemplate& t)
        : DialogWindow(t, nullptr), plugin(p), automationAllowed(automation) {}

    VSTPlugin* plugin;
    int automationAllowed;
    int32_t rows[kFormRows] = {0, 1, 2, 3, 4, 5, 6, 7};
    KV_Fader faders[kFormRows];
    pw::HMENU menu = nullptr;
    uintptr_t ownView = 0;  // the system window of the plug-in's own editor (0: none)
    bool ownShown = false;
    pw::SIZE formClient{};
    pw::SIZE viewSize{kVedMinViewWidth, kVedMinViewHeight};
    std::vector<pw::HWND> hiddenControls;

    // The editor rectangle the plug-in reports, at least 100 x 20.
    pw::SIZE EditorRect() {
        vst::ERect* r = nullptr;
        if (plugin->loaded) plugin->Dispatch(vst::effEditGetRect, 0, 0, &r);
        int32_t w = r ? r->right - r->left : 0, h = r ? r->bottom - r->top : 0;
        if (w <= kVedMinViewWidth) w = kVedMinViewWidth;
        if (h <= kVedMinViewHeight) h = kVedMinViewHeight;
        return pw::SIZE{w, h};
    }

    // The height of the menu bar at the top of the client area (0 without one).
    int32_t BarHeight() { return pw::GetMenuBarWindow(Handle()) ? pw::MenuBarHeight() : 0; }

    // The frame's client area becomes width x height; the menu bar spans it.
    void SizeClient(int32_t width, int32_t height) {
        pw::RECT w{}, c{};
        pw::GetWindowRect(Handle(), &w);
        pw::GetClientRect(Handle(), &c);
        if (c.right - c.left != width || c.bottom - c.top != height)
            pw::SetWindowPos(Handle(), nullptr, 0, 0, width + (w.right - w.left) - (c.right - c.left),
                             height + (w.bottom - w.top) - (c.bottom - c.top),
                             pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
        if (pw::HWND bar = pw::GetMenuBarWindow(Handle())) pw::MoveWindow(bar, 0, 0, width, pw::MenuBarHeight(), true);
    }

    // The own-editor view's place: below the menu bar.
    pw::RECT ViewArea() { return pw::RECT{0, BarHeight(), viewSize.cx, BarHeight() + viewSize.cy}; }

    // Hides the form's visible controls (not the menu bar), or shows again those it hid.
    void ShowFormControls(bool show) {
        if (show) {
            for (pw::HWND c : hiddenControls) pw::ShowWindow(c, pw::SW_SHOW);
            hiddenControls.clear();
            return;
        }
        const pw::HWND bar = pw::GetMenuBarWindow(Handle());
        for (pw::HWND c = pw::GetWindow(Handle(), pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
            if (c != bar && pw::IsWindowVisible(c)) {
                hiddenControls.push_back(c);
                pw::ShowWindow(c, pw::SW_HIDE);
            }
    }

    // The frame destroyed from outside (a list closing its editors, the plug-in released)
    // takes the same order as its close box.
    void Close() {
        CloseOwnEditor();
        DestroyWindow();
    }

    // First show: the plug-in's own editor opens in its view (when it has one and the
    // display can hold it), then the view the plug-in's list entry remembers shows.
    void FirstShow() {
        pw::RECT c{};
        pw::GetClientRect(Handle(), &c);
        formClient = pw::SIZE{c.right - c.left, c.bottom - c.top};
        if (plugin->loaded && plugin->effect && (plugin->effect->flags & vst::kFlagHasEditor)) {
            // The plug-in is asked for its editor only where a system window can hold it
            // (a display without one offers the generic form alone).
            ownView = pw::GetBackend()->CreateSystemChild(Handle(), ViewArea());
            if (ownView) {
                viewSize = EditorRect();
                pw::GetBackend()->PlaceSystemChild(ownView, ViewArea(), false);
                plugin->Dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(ownView));
                plugin->Dispatch(vst::effEditTop);
            }
        }
        const PluginEntry* e = GetPluginEntry(plugin);
        if (ownView && !(e && e->genericShown)) ShowOwnView(-1, 0);
        else ShowForm();
    }

    // The own-editor view: width < 0 takes the plug-in's rectangle, otherwise the
    // plug-in asked for width x height.
    void ShowOwnView(int32_t width, int32_t height) {
        if (!ownView) return;
        viewSize = width < 0 ? EditorRect() : pw::SIZE{std::max(width, 1), std::max(height, 1)};
        ShowFormControls(false);
        SizeClient(viewSize.cx, BarHeight() + viewSize.cy);
        pw::GetBackend()->PlaceSystemChild(ownView, ViewArea(), true);
        ownShown = true;
        UpdateMenuStates();
    }

    void ShowForm() {
        if (ownView) pw::GetBackend()->PlaceSystemChild(ownView, ViewArea(), false);
        ShowFormControls(true);
        if (ownShown) SizeClient(formClient.cx, formClient.cy);
        ownShown = false;
        RefreshValues();
        UpdateMenuStates();
    }

    void RefreshValues() {
        const pw::HWND h = Handle();
        const int32_t count = plugin->GetNumParams();
        for (int r = 0; r < kFormRows; ++r) {
            const int32_t p = rows[r];
            char text[64] = "";
            const bool valid = p >= 0 && p < count;
            if (valid) plugin->FormatParameter(p, text);
            pw::SetDlgItemText(h, kFormValue + r, text);
            if (faders[r].IsCreated()) {
                faders[r].SetPos(valid ? static_cast<int>(plugin->GetParameterValue(p) * kVedFaderRange) : 0);
                faders[r].Enable(valid);
            }
        }
        RefreshAutomationBoxes();
    }

    // A row's box is ticked when the track holding the plug-in has an active lane
    // for the row's parameter; the boxes work only where the opener allows automation.
    void RefreshAutomationBoxes() {
        const pw::HWND h = Handle();
        ProjektInfo* pi = PluginMixerProject();
        for (int r = 0; r < kFormRows; ++r) {
            const bool valid = rows[r] >= 0 && rows[r] < plugin->GetNumParams();
            pw::EnableWindow(Item(kFormAuto + r), automationAllowed != 0 && valid);
            pw::CheckDlgButton(h, kFormAuto + r, valid && IsParameterAutomated(pi, plugin, rows[r]) ? 1 : 0);
        }
    }

    void FillCombos() {
        const pw::HWND h = Handle();
        const int32_t count = plugin->GetNumParams();
        for (int r = 0; r < kFormRows; ++r) {
            const int id = kFormCombo + r;
            pw::SendDlgItemMessage(h, id, pw::CB_RESETCONTENT, 0, 0);
            pw::SendDlgItemMessage(h, id, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("None"));
            for (int32_t i = 0; i < count; ++i) {
                char name[64] = "", text[96];
                plugin->GetParamName(i, name);
                std::snprintf(text, sizeof text, "%02d: %s", static_cast<int>(i + 1), name);
                pw::SendDlgItemMessage(h, id, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
            }
            const int32_t p = rows[r];
            pw::SendDlgItemMessage(h, id, pw::CB_SETCURSEL, p >= 0 && p < count ? p + 1 : 0, 0);
        }
    }

    void StoreRows() {
        if (PluginEntry* e = GetPluginEntry(plugin))
            for (int r = 0; r < kFormRows; ++r) e->faders[r] = rows[r];
    }

    // The Programs menu: one item per program that fits the command range.
    void RebuildPrograms() {
        if (!menu) return;
        pw::HMENU programs = pw::GetSubMenu(menu, 1);
        if (!programs) return;
        while (pw::GetMenuItemCount(programs) > 0) pw::DeleteMenu(programs, 0, pw::MF_BYPOSITION);
        const int32_t n = ProgramMenuItemCount(plugin->GetNumPrograms());
        const int32_t current = plugin->GetProgram();
        for (int32_t i = 0; i < n; ++i) {
            char name[64] = "", text[96];
            plugin->GetProgramName(i, name);
            std::snprintf(text, sizeof text, "%2d: %s", static_cast<int>(i + 1), name);
            uint32_t f = pw::MF_STRING;
            if (ProgramMenuStartsColumn(i + 1)) f |= pw::MF_MENUBARBREAK;
            if (i == current) f |= pw::MF_CHECKED;
            pw::AppendMenu(programs, f, static_cast<uintptr_t>(kEdProgramFirst + i), text);
        }
        if (n == 0) pw::AppendMenu(programs, pw::MF_STRING | pw::MF_GRAYED, kEdProgramFirst, "Default");
    }

    void UpdateMenuStates() {
        if (!menu) return;
        pw::EnableMenuItem(menu, kEdPluginDialog, ownView ? pw::MF_ENABLED : pw::MF_GRAYED);
        pw::CheckMenuItem(menu, kEdPluginDialog, ownShown ? pw::MF_CHECKED : pw::MF_UNCHECKED);
        pw::CheckMenuItem(menu, kEdParameterDialog, ownShown ? pw::MF_UNCHECKED : pw::MF_CHECKED);
        pw::CheckMenuItem(menu, kEdBypass, (plugin->flags & kPlugBypassed) ? pw::MF_CHECKED : pw::MF_UNCHECKED);
        pw::EnableMenuItem(menu, kEdMonitoring, (plugin->flags & kPlugInstrument) ? pw::MF_ENABLED : pw::MF_GRAYED);
        pw::CheckMenuItem(menu, kEdMonitoring, (plugin->flags & kPlugLive) ? pw::MF_CHECKED : pw::MF_UNCHECKED);
        pw::CheckMenuItem(menu, kEdLearnNext, (plugin->flags & kPlugLearn) ? pw::MF_CHECKED : pw::MF_UNCHECKED);
        RebuildPrograms();
    }

    // Patch and Bank load and save: the plug-in asks for the file itself.
    void StateFile(uint32_t mode, bool save) {
        if (save) plugin->SaveState(mode, "");
        else if (plugin->LoadState(mode, "")) RefreshValues();
    }

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND h = Handle();
        // The plug-in's knobs follow the program's: circular (0) or linear (2).
        if (plugin->loaded) plugin->Dispatch(vst::effSetEditKnobMode, 0, GetKnobMode() ? 0 : 2);
        const std::string title = plugin->GetName() + PluginLocationText(PluginMixerProject(), plugin);
        pw::SetWindowText(h, title.c_str());
        menu = plat::res::LoadMenuResource(kVedEditorMenu);
        if (menu) pw::SetMenu(h, menu);
        if (PluginEntry* e = GetPluginEntry(plugin))
            for (int r = 0; r < kFormRows; ++r) rows[r] = e->faders[r];
        FillCombos();
        for (int r = 0; r < kFormRows; ++r) {
            faders[r].AttachDlgItem(h, kFormFader + r);
            faders[r].Create(kFormFader + r, kVedFaderRange, 0, pg::RGB(60, 120, 200), 0, h, 0, 0, 0, 0x1 | 0x20 | 0x40, 0,
                             pg::RGB(60, 120, 200));
        }
        RefreshValues();
        UpdateMenuStates();
        pw::SetTimer(h, kVedEditorIdleTimer, 100, nullptr);
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id >= kFormCombo && id < kFormCombo + kFormRows) {
            if (code != pw::CBN_SELCHANGE) return true;
            const int32_t count = plugin->GetNumParams();
            const int row = id - kFormCombo;
            const int32_t chosen = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), id, pw::CB_GETCURSEL, 0, 0)) - 1;
            rows[row] = chosen >= 0 && chosen < count ? chosen : -1;
            // Shift: the following rows take the next parameters.
            if (rows[row] >= 0 && (pw::GetKeyState(pw::VK_SHIFT) & 0x8000))
                for (int r = row + 1; r < kFormRows; ++r) {
                    const int32_t p = rows[row] + (r - row);
                    rows[r] = p < count ? p : -1;
                }
            StoreRows();
            FillCombos();
            RefreshValues();
            return true;
        }
        if (id >= kFormAuto && id < kFormAuto + kFormRows) {
            const int row = id - kFormAuto;
            if (automationAllowed && rows[row] >= 0 && rows[row] < plugin->GetNumParams()) {
                SetParameterAutomated(PluginMixerProject(), plugin, rows[row], pw::IsDlgButtonChecked(Handle(), id) != 0);
                RefreshAutomationBoxes();
            }
            return true;
        }
        if (id >= kEdProgramFirst && id <= kEdProgramLast) {
            if (plugin->loaded) plugin->Dispatch(vst::effSetProgram, 0, id - kEdProgramFirst);
            RefreshValues();
            UpdateMenuStates();
            return true;
        }
        switch (id) {
            case kEdPluginDialog: ShowOwnView(-1, 0); return true;
            case kEdParameterDialog: ShowForm(); return true;
            case kEdBypass: plugin->flags ^= kPlugBypassed; UpdateMenuStates(); return true;
            case kEdMonitoring:
                if (plugin->flags & kPlugInstrument)
                    ShowMessage(LoadResString(1161, "For software instruments realtime monitoring you have to activate "
                                                    "the following options:\n\t-JACK driver system\n\t-JACK software "
                                                    "monitoring\n\t-input monitoring"),
                                0);
                return true;
            case kEdPatchLoad: StateFile(0, false); return true;
            case kEdPatchSave: StateFile(0, true); return true;
            case kEdBankLoad: StateFile(kStateBank, false); return true;
            case kEdBankSave: StateFile(kStateBank, true); return true;
            case kEdRandomize:
                for (int32_t i = 0; i < plugin->GetNumParams(); ++i)
                    plugin->SetParameterValue(i, static_cast<float>(std::rand() & 0x7FFF) * (1.0f / 32768.0f));
                RefreshValues();
                return true;
            case kEdLearnNext: plugin->flags ^= kPlugLearn; UpdateMenuStates(); return true;
            case pw::IDOK: return true;  // Enter keeps the window open
            default: return DialogWindow::OnCommand(id, code, control);
        }
    }

    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        switch (msg) {
            case kMsgFaderHScroll:
            case kMsgFaderVScroll: {
                const int row = static_cast<int>(w) - kFormFader;
                if (row < 0 || row >= kFormRows) break;
                const int32_t p = rows[row];
                if (p >= 0 && p < plugin->GetNumParams()) {
                    const float value = static_cast<float>(l) * 0.005f;
                    plugin->SetParameterValue(p, value);
                    // While playing, a ticked row writes its moves into the parameter's lane.
                    if (PlaybackActive && pw::IsDlgButtonChecked(Handle(), kFormAuto + row))
                        RecordParameterAutomation(PluginMixerProject(), plugin, p, value, false);
                }
                char text[64] = "";
                if (p >= 0 && p < plugin->GetNumParams()) plugin->FormatParameter(p, text);
                pw::SetDlgItemText(Handle(), kFormValue + row, text);
                *handled = true;
                return 0;
            }
            case pw::WM_TIMER:
                if (w != kVedEditorIdleTimer) break;
                if (plugin->loaded && !(plugin->flags & kPlugWantsIdle)) plugin->Dispatch(vst::effIdle);
                if (ownView && plugin->loaded) plugin->Dispatch(vst::effEditIdle);
                if (plugin->flags & kPlugAutomated) {
                    plugin->flags &= ~kPlugAutomated;
                    RefreshValues();
                }
                *handled = true;
                return 0;
            case pw::WM_INITMENU:
                UpdateMenuStates();
                break;
            default: break;
        }
        return 0;
    }

    // Closing: the entry remembers which view was showing; the plug-in's own editor is
    // closed while every window is still there, then the frame goes.
    void OnCancel() override {
        if (PluginEntry* e = GetPluginEntry(plugin)) e->genericShown = ownShown ? 0 : 1;
        CloseOwnEditor();
        DestroyWindow();
    }

    void OnDestroy() override {
        CloseOwnEditor();
        VedOpenEditors().erase(plugin);
    }

    // The plug-in's own editor, in the order its host interface asks: no further idle
    // calls from the timer; one last idle on this thread, so that the editor finishes the
    // work it has pending while its window and the frame exist; effEditClose, which ends
    // the editor (and its own drawing threads) while its window still exists; only then
    // the window it drew into goes.
    void CloseOwnEditor() {
        pw::KillTimer(Handle(), kVedEditorIdleTimer);
        if (!ownView) return;
        if (plugin->loaded) {
            plugin->Dispatch(vst::effEditIdle);
            plugin->Dispatch(vst::effEditClose);
        }
        pw::GetBackend()->DestroySystemChild(ownView);
        ownView = 0;
        ownShown = false;
    }

    void PostNcDestroy() override { delete this; }
};

CVstEditorDlg* VedEditorOf(const VSTPlugin* p) {
    auto it = VedOpenEditors().find(p);
    return it == VedOpenEditors().end() ? nullptr : it->second;
}

}  // namespace

namespace {
// The first plug-in of the project's lists that `match` accepts, with its location
// text: instruments, the master bus, the tracks, then the tracks' objects.
template <class Match>
VSTPlugin* VedFindInProject(ProjektInfo* pi, Match match, std::string* where) {
    if (!pi) return nullptr;
    auto in = [&](const PluginSlotList* l) -> VSTPlugin* {
        if (l)
            for (int32_t i = 0; i < l->psl_Count; ++i)
                if (l->psl_Slots[i] && match(l->psl_Slots[i])) return l->psl_Slots[i];
        return nullptr;
    };
    if (VSTPlugin* p = in(pi->pi_Instruments)) {
        if (where) *where += " - VSTi";
        return p;
    }
    if (VSTPlugin* p = pi->pi_MasterBus ? in(pi->pi_MasterBus->bus_Plugins) : nullptr) {
        if (where) *where += " - Master";
        return p;
    }
    int32_t n = 0;
    char text[400];
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++n)
        if (VSTPlugin* p = in(t->si_Plugins)) {
            std::snprintf(text, sizeof text, " - %s %d  \"%s\"", LoadResString(1088, "Track"), static_cast<int>(n + 1),
                          t->si_TrackName);
            if (where) *where += text;
            return p;
        }
    n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++n)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (VSTPlugin* p = o->ple_Kind == PLE_OBJECT ? in(o->ple_Plugins) : nullptr) {
                std::snprintf(text, sizeof text, " - %s \"%s\"  (%s %d  \"%s\")", LoadResString(21322, "Object"),
                              o->ple_Name ? o->ple_Name : "", LoadResString(1088, "Track"), static_cast<int>(n + 1),
                              t->si_TrackName);
                if (where) *where += text;
                return p;
            }
    return nullptr;
}
}  // namespace

std::string PluginLocationText(ProjektInfo* pi, const VSTPlugin* p) {
    std::string text;
    if (p) VedFindInProject(pi, [p](const VSTPlugin* q) { return q == p; }, &text);
    return text;
}

VSTPlugin* FindProjectPlugin(ProjektInfo* pi, const vst::Effect* effect, std::string* text) {
    if (!effect) return nullptr;
    return VedFindInProject(pi, [effect](const VSTPlugin* q) { return q->effect == effect; }, text);
}

void ClosePluginEditors(PluginSlotList* list) {
    if (!list) return;
    for (int32_t i = 0; i < list->psl_Count; ++i)
        if (list->psl_Slots[i]) ClosePluginEditor(list->psl_Slots[i]);
}

namespace {
// The released plug-in's window goes with it.
void VedCloseEditorOfReleased(VSTPlugin* p) { ClosePluginEditor(p); }
}  // namespace

int32_t ProgramMenuItemCount(int32_t programs) {
    return std::clamp(programs, 0, kEdProgramLast - kEdProgramFirst + 1);
}

bool ProgramMenuStartsColumn(int32_t item) { return item > 1 && (item - 1) % 40 == 0; }

void OpenPluginEditor(VSTPlugin* plugin, int automationAllowed) {
    if (!plugin) return;
    g_closePluginEditor = VedCloseEditorOfReleased;
    if (CVstEditorDlg* open = VedEditorOf(plugin)) {
        pw::ShowWindow(open->Handle(), pw::SW_SHOWNORMAL);
        pw::SetForegroundWindow(open->Handle());
        return;
    }
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(kVedGenericFormTemplate, &t)) return;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_VISIBLE;
    auto* dlg = new CVstEditorDlg(plugin, automationAllowed, t);
    VedOpenEditors()[plugin] = dlg;
    if (!dlg->Create()) {
        VedOpenEditors().erase(plugin);
        delete dlg;
        return;
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOWNORMAL);
    dlg->FirstShow();
}

pw::HWND PluginEditorWindow(const VSTPlugin* plugin) {
    CVstEditorDlg* d = VedEditorOf(plugin);
    return d ? d->Handle() : nullptr;
}

void ClosePluginEditor(VSTPlugin* plugin) {
    if (CVstEditorDlg* d = VedEditorOf(plugin)) d->Close();
}

int32_t PluginEditorRowParameter(const VSTPlugin* plugin, int32_t row) {
    CVstEditorDlg* d = VedEditorOf(plugin);
    return d && row >= 0 && row < kFormRows ? d->rows[row] : -1;
}

void ResizePluginEditor(VSTPlugin* plugin, int32_t width, int32_t height) {
    CVstEditorDlg* d = VedEditorOf(plugin);
    if (!d) return;
    if (width == -2 || !d->ownShown) d->ShowForm();
    else if (width >= 0) d->ShowOwnView(width, height);
}

uintptr_t PluginEditorSystemView(const VSTPlugin* plugin) {
    CVstEditorDlg* d = VedEditorOf(plugin);
    return d ? d->ownView : 0;
}

bool PluginEditorShowsOwnView(const VSTPlugin* plugin) {
    CVstEditorDlg* d = VedEditorOf(plugin);
    return d && d->ownShown;
}
