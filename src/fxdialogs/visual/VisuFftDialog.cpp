// The FFT parameters dialog.
#include "fxdialogs/visual/VisuFftDialog.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/Progress.h"
#include "engine/base/Messages.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;

namespace {
// Edits the FFT size, overlap and window of a settings copy and can try them on a live display.
// Opening fills the controls from working; Test and OK both read them back into it. Test then
// pushes the three fields to the display, and Cancel pushes backup there, but only after a Test.
// While the dialog is open the overlap lives in its text alone, which the arrows and ReadControls
// parse.
constexpr int kTest = 189, kWindowList = 484, kSizeList = 3940, kOverlap = 3941, kSpin = 687;

// The number comes first because atoi reads this text back and stops at the space: "25 %" gives
// 25.
void SetOverlapText(HWND dlg, int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", v);
    SetDlgItemText(dlg, kOverlap, text);
}
}  // namespace

CVisuDlgFftParams::CVisuDlgFftParams(HWND parent, const VisuSettings& settings, VisuDisplay* current)
    : DialogWindow(kFftParamsDialog, parent), working(settings), backup(settings), current_(current) {}

bool CVisuDlgFftParams::OnInitDialog() {
    DialogWindow::OnInitDialog();
    HWND dlg = Handle();
    EnableWindow(Item(kTest), PlaybackActive != 0);
    const int32_t size = working.fftSize > 0 ? working.fftSize : 2048;
    // Each entry carries its size as item data, so reading back depends on neither text nor list
    // order. A size outside this series leaves nothing selected, and ReadControls then takes 2048.
    for (int32_t n = 256; n <= 16384; n *= 2) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", n);
        const auto i = SendMessage(Item(kSizeList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessage(Item(kSizeList), CB_SETITEMDATA, static_cast<WPARAM>(i), n);
        if (n == size) SendMessage(Item(kSizeList), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    SetOverlapText(dlg, working.fftOverlap);
    static const char* const kNames[5] = {"Rectangle", "Triangular", "Blackman", "von Hann", "Hamming"};
    for (int32_t id = -1; id <= 3; ++id) {
        // Ids start at -1, so string 2300 and kNames[0] go together.
        const char* text = LoadResString(2301 + id, kNames[id + 1]);
        const auto i = SendMessage(Item(kWindowList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessage(Item(kWindowList), CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(id));
        if (id == working.fftWindow) SendMessage(Item(kWindowList), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    return true;
}

intptr_t CVisuDlgFftParams::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == WM_VSCROLL && reinterpret_cast<HWND>(l) == Item(kSpin)) {
        // The arrows step the overlap by one, wrapping within 0..50.
        const int code = LOWORD(w);
        // Other scroll codes must leave here, because the step below takes everything but
        // SB_LINEUP as down.
        if (code != SB_LINEUP && code != SB_LINEDOWN) return 0;
        int32_t v = std::atoi(GetDlgItemString(Handle(), kOverlap).c_str()) + (code == SB_LINEUP ? 1 : -1);
        if (v > 50) v = 0;
        if (v < 0) v = 50;
        SetOverlapText(Handle(), v);
        *handled = true;
    }
    return 0;
}

bool CVisuDlgFftParams::ReadControls() {
    const auto size = SendMessage(Item(kSizeList), CB_GETCURSEL, 0, 0);
    working.fftSize = size >= 0 ? static_cast<int32_t>(SendMessage(Item(kSizeList), CB_GETITEMDATA, static_cast<WPARAM>(size), 0))
                                : 2048;
    working.fftOverlap = std::atoi(GetDlgItemString(Handle(), kOverlap).c_str());
    const auto win = SendMessage(Item(kWindowList), CB_GETCURSEL, 0, 0);
    // The selection is tested, not the item data: the rectangle's data is -1, the same value as
    // CB_ERR.
    working.fftWindow = win >= 0 ? static_cast<int32_t>(SendMessage(Item(kWindowList), CB_GETITEMDATA, static_cast<WPARAM>(win), 0))
                                 : -1;
    return true;
}

void CVisuDlgFftParams::ShowOnCurrent(const VisuSettings& s) {
    if (!current_) return;
    // Compared before the copy overwrites the old values. CreateAnalyzer takes the transform size
    // and the reader's lag from these two, so a change needs a new analyzer; the window id goes
    // along with the settings of each refresh.
    const bool remake = s.fftSize != current_->settings.fftSize || s.fftOverlap != current_->settings.fftOverlap;
    current_->settings.fftSize = s.fftSize;
    current_->settings.fftOverlap = s.fftOverlap;
    current_->settings.fftWindow = s.fftWindow;
    // Must precede CreateAnalyzer, which uses the size as it stands.
    ClampVisuSettings(&current_->settings);
    if (remake) current_->CreateAnalyzer();
    RedrawCurrentVisualisation();
}

bool CVisuDlgFftParams::OnCommand(int id, int, HWND) {
    if (id != kTest) return false;
    ReadControls();
    ShowOnCurrent(working);
    tested = true;
    return true;
}

void CVisuDlgFftParams::OnOK() {
    if (ReadControls()) EndDialog(IDOK);
}

void CVisuDlgFftParams::OnCancel() {
    if (tested) {
        working = backup;
        ShowOnCurrent(backup);
    }
    EndDialog(IDCANCEL);
}

bool RunFftParamsDialog(VisuSettings* settings, VisuDisplay* current, HWND parent) {
    if (!settings) return false;
    CVisuDlgFftParams dlg(parent, *settings, current);
    if (dlg.DoModal() != IDOK) return false;
    *settings = dlg.working;
    return true;
}
