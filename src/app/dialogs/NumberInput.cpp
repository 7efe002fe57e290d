// The number input and the preroll time dialog.
#include "app/dialogs/NumberInput.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "engine/base/Messages.h"
#include "platform/res/Strings.h"

namespace pw = plat::win;

namespace {
// Asks for a single number in a modal dialog and hands it back only through the caller's variable
// or the settings. AskForNumber, AskForDouble and AskForFloat all end in RunNumber, which runs
// CNumber; they differ in where the texts come from and how a float is converted. The preroll time
// has its own dialog with a range check.
constexpr int kValueEdit = 305, kPromptText = 288, kPrerollEdit = 205;
constexpr unsigned kEditPreroll = 33228;

pw::HWND Owner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// The string-table text as it stands (no "%v" replacement).
std::string TableString(int id) {
    const char* s = plat::res::FindString(id);
    return s ? s : "";
}

int RunNumber(double* value, const std::string& title, const std::string& prompt) {
    CNumber dlg(Owner());
    // The dialog borrows these pointers; the strings belong to the caller and outlive DoModal.
    dlg.title = title.c_str();
    dlg.prompt = prompt.c_str();
    dlg.value = *value;
    if (dlg.DoModal() != pw::IDOK) return 0;
    *value = dlg.value;
    return 1;
}
}  // namespace

CNumber::CNumber(pw::HWND parent) : pw::DialogWindow(1687, parent) {}

void CNumber::DoDataExchange(pw::DataExchange& dx) { dx.Text(kValueEdit, value); }

intptr_t CNumber::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    (void)l;
    // Title and prompt are set when the window is being shown, not when it is hidden, and the
    // message still goes on to the default handling.
    if (msg == pw::WM_SHOWWINDOW && w) {
        if (title) pw::SetWindowText(Handle(), title);
        if (prompt) pw::SetDlgItemText(Handle(), kPromptText, prompt);
        // A nonzero last argument means that the first one is a control handle. Unlike a plain
        // focus change, this message also selects the edit's text, so typing replaces the old
        // value.
        pw::SendMessage(Handle(), pw::WM_NEXTDLGCTL, reinterpret_cast<pw::WPARAM>(Item(kValueEdit)), 1);
        *handled = false;
    }
    return 0;
}

CSetCutPlayTime::CSetCutPlayTime(pw::HWND parent) : pw::DialogWindow(1668, parent) {}

void CSetCutPlayTime::DoDataExchange(pw::DataExchange& dx) {
    dx.Text(kPrerollEdit, time);
    // The range check comes after the transfer, so it tests the number just read from the edit.
    dx.MinMax(kPrerollEdit, time, 0, 100000);
}

int AskForNumber(float* value, int titleId, int promptId) {
    if (!value) return 0;
    // Through "%f" first, so that a float shows without binary noise (0.1, not 0.100000001).
    char text[64];
    // Six decimals survive this step: 0.0000004 enters the dialog as 0. The longest float needs
    // fewer than 64 characters.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(*value));
    double d = std::strtod(text, nullptr);
    if (!RunNumber(&d, TableString(titleId), TableString(promptId))) return 0;
    *value = static_cast<float>(d);
    return 1;
}

int AskForDouble(double* value, int titleId, const std::string& prompt) {
    if (!value) return 0;
    return RunNumber(value, LoadResString(titleId), prompt);
}

int AskForFloat(float* value, int titleId, const std::string& prompt) {
    if (!value) return 0;
    // On cancel d is unchanged, and float to double and back is exact, so the write-back leaves
    // the caller's value as it was.
    double d = *value;
    const int r = AskForDouble(&d, titleId, prompt);
    *value = static_cast<float>(d);
    return r;
}

int EditPrerollTime() {
    CSetCutPlayTime dlg(Owner());
    dlg.time = GetSettings().PreRollMillis;
    const intptr_t r = dlg.DoModal();
    if (r == pw::IDOK) GetSettings().PreRollMillis = dlg.time;
    // Every result other than IDOK, a failed dialog included, is reported as IDCANCEL.
    return r == pw::IDOK ? pw::IDOK : pw::IDCANCEL;
}

bool NumberInputCommand(unsigned id, int code) {
    if (id != kEditPreroll) return false;
    if (code == pw::CN_UPDATE_COMMAND_UI) return false;
    EditPrerollTime();
    return true;
}
