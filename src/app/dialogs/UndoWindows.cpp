// The undo history dialog, the undo steps drop-down and the undo options.
#include "app/dialogs/UndoWindows.h"

#include "app/settings/Settings.h"

#include "engine/EngineSettings.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Menu.h"

namespace pw = plat::win;

namespace {

constexpr int kHistoryList = 486;
// ShowUndoStepsMenu sets both values before the menu opens and they stay set after it closes, so
// the two accessors below describe the latest menu even when it was dismissed.
ProjektInfo* g_menuProject = nullptr;
int g_menuKind = 0;

// Takes the result of a restore as layoutChanged. A nonzero value with no rebuildWindow hook does
// nothing: redrawWindow is not used as a fallback.
void AfterRestore(ProjektInfo* pi, int layoutChanged) {
    auto& h = GetUndoWindowHooks();
    if (layoutChanged) {
        if (h.rebuildWindow) h.rebuildWindow(pi);
    } else if (h.redrawWindow) {
        h.redrawWindow(pi);
    }
}

class UndoHistoryDialog : public pw::DialogWindow {
public:
    UndoHistoryDialog(ProjektInfo* pi, pw::HWND owner) : DialogWindow(302, owner), pi_(pi) {}

protected:
    bool OnInitDialog() override {
        pw::HWND list = Item(kHistoryList);
        int stop = 100;
        // With a count of 1 the list box repeats the stop at equal distances of 100 dialog units.
        pw::SendMessage(list, pw::LB_SETTABSTOPS, 1, reinterpret_cast<pw::LPARAM>(&stop));
        int selected = 0;
        for (const std::string& line : UndoHistoryLines(pi_, &selected))
            pw::SendMessage(list, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line.c_str()));
        // Setting the selection by message sends no LBN_SELCHANGE, so opening the dialog restores
        // nothing. The line is kept in opening_ for Cancel.
        pw::SendMessage(list, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
        opening_ = selected;
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        if (id == kHistoryList && code == pw::LBN_SELCHANGE) {
            int line = static_cast<int>(pw::SendDlgItemMessage(Handle(), kHistoryList, pw::LB_GETCURSEL, 0, 0));
            // LB_GETCURSEL answers -1 when no line is selected, and that must not reach the
            // restore.
            if (line >= 0) AfterRestore(pi_, SelectUndoHistoryLine(pi_, line));
            return true;
        }
        return false;
    }
    void OnCancel() override {
        // The undo position and the list line are compared as the same number, so Cancel after
        // returning to the opening line neither restores nor redraws.
        if (pi_ && pi_->pi_UndoPosition != opening_) AfterRestore(pi_, SelectUndoHistoryLine(pi_, opening_));
        EndDialog(pw::IDCANCEL);
    }

private:
    ProjektInfo* pi_;
    int opening_ = 0;
};

class UndoOptionsDialog : public pw::DialogWindow {
public:
    explicit UndoOptionsDialog(pw::HWND owner) : DialogWindow(133, owner) {
        EngineSettings& s = GetEngineSettings();
        virtualOn_ = (s.UndoFlags & 0x1) ? 1 : 0;
        waveOn_ = (s.UndoFlags & 0x2) ? 1 : 0;
        ramAsHd_ = (s.UndoFlags & 0x10) ? 1 : 0;
        // Bit 0x20 is stored inverted: set means off. Flags of 0x21 give virtualOn_ 1 and
        // pluginUndo_ 0.
        pluginUndo_ = (s.UndoFlags & 0x20) ? 0 : 1;
        levels_ = s.UndoLevels;
        physical_ = s.PhysicalUndoLevels;
    }

protected:
    void DoDataExchange(pw::DataExchange& dx) override {
        dx.Check(175, virtualOn_);
        dx.Text(177, levels_);
        dx.MinMax(177, levels_, 1, 100);
        dx.Check(180, pluginUndo_);
        dx.Check(176, waveOn_);
        dx.Text(178, physical_);
        dx.MinMax(178, physical_, 1, 100);
        dx.Check(179, ramAsHd_);
    }
    void OnOK() override {
        // When the exchange fails, the dialog stays open and no setting has been touched.
        if (!UpdateData(true)) return;
        EngineSettings& s = GetEngineSettings();
        // Clears just the three bits rewritten below and keeps the rest. From 0x33 with only
        // virtualOn_ set, f becomes 0x20, then 0x21.
        int32_t f = s.UndoFlags & ~(0x1 | 0x2 | 0x10);
        if (virtualOn_) f |= 0x1;
        if (waveOn_) f |= 0x2;
        if (ramAsHd_) f |= 0x10;
        // Without control 180 in the template, bit 0x20 keeps its old value. Otherwise 0x21 with
        // pluginUndo_ set becomes 0x01.
        if (Item(180)) f = pluginUndo_ ? (f & ~0x20) : (f | 0x20);
        s.UndoFlags = f;
        s.UndoLevels = levels_;
        s.PhysicalUndoLevels = physical_;
        // The settings keep them for the next start.
        SettingsRecord& kept = GetSettings();
        kept.UndoFlags = f;
        kept.UndoLevels = levels_;
        kept.PhysicalUndoLevels = physical_;
        EndDialog(pw::IDOK);
    }

private:
    int virtualOn_, waveOn_, ramAsHd_, pluginUndo_;
    int32_t levels_, physical_;
};

}  // namespace

UndoWindowHooks& GetUndoWindowHooks() {
    static UndoWindowHooks hooks;
    return hooks;
}

int ShowUndoHistory(ProjektInfo* pi, pw::HWND owner) {
    if (!pi) return pw::IDCANCEL;
    UndoHistoryDialog dlg(pi, owner);
    return static_cast<int>(dlg.DoModal());
}

int ShowUndoStepsMenu(ProjektInfo* pi, int redo, int32_t x, int32_t y, pw::HWND owner) {
    if (!pi) return 0;
    g_menuProject = pi;
    g_menuKind = redo ? 2 : 1;
    pw::HMENU menu = pw::CreatePopupMenu();
    for (const UndoMenuItem& it : UndoStepsMenuItems(pi, redo))
        pw::AppendMenu(menu, pw::MF_STRING, static_cast<uintptr_t>(it.command), it.name.c_str());
    int cmd = 0;
    if (pw::GetMenuItemCount(menu) > 0)
        cmd = pw::TrackPopupMenu(menu, pw::TPM_LEFTBUTTON | pw::TPM_LEFTALIGN | pw::TPM_RETURNCMD | pw::TPM_NONOTIFY, x, y, owner);
    pw::DestroyMenu(menu);
    // Accepts 34600 to 35399, room for 800 steps.
    if (cmd >= 34600 && cmd < 35400) AfterRestore(pi, RunUndoStepsCommand(pi, cmd));
    return cmd;
}

ProjektInfo* UndoStepsMenuProject() { return g_menuProject; }
int UndoStepsMenuKind() { return g_menuKind; }

int ShowUndoOptions(pw::HWND owner) {
    UndoOptionsDialog dlg(owner);
    return static_cast<int>(dlg.DoModal());
}
