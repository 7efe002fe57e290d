// The tempo and meter dialog (template 130).
#include "app/projects/BarDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/MainFrame.h"
#include "engine/Records.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/controls/input/BK_Edit.h"

namespace pw = plat::win;

namespace {

constexpr double kLowest = 1.0, kHighest = 100000.0;
constexpr int kFieldIds[4] = {kTaktTempo, kTaktNumerator, kTaktDenominator, kTaktResolution};
constexpr const char* kFieldFormats[4] = {"%.3f", "%.0f", "%.0f", "%.0f"};

// The dialog's state: its values and the four numeric edits of the control library
// (range 1 to 100000, stepped by keys, drags and the wheel, clamped on leaving them).
struct TaktPage {
    CTakt* d = nullptr;
    CBK_Edit edits[4];
};

// A field's number, clamped to 1..100000 (read from the text, so that a typed tempo
// keeps its double precision); text that is no number keeps the edit's value.
double Take(pw::HWND dlg, int id, CBK_Edit& edit) {
    const std::string text = pw::GetDlgItemString(dlg, id);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) v = edit.GetValue(0, 0);
    return std::clamp(v, kLowest, kHighest);
}

intptr_t TaktProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* page = reinterpret_cast<TaktPage*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            page = reinterpret_cast<TaktPage*>(l);
            const CTakt* d = page->d;
            const double values[4] = {d->tempo, static_cast<double>(d->numerator), static_cast<double>(d->denominator),
                                      static_cast<double>(d->resolution)};
            for (int i = 0; i < 4; ++i) {
                CBK_Edit& e = page->edits[i];
                if (!e.SubclassDlgItem(static_cast<pw::UINT>(kFieldIds[i]), dlg)) continue;
                e.Init(1.0f, static_cast<float>(kHighest), static_cast<float>(kLowest), 0x400, nullptr, 0);
                e.SetFormat(kFieldFormats[i]);
                e.SetValue(static_cast<float>(values[i]), nullptr, false);
                // The shown text from the double itself (a float would round the tempo).
                char text[64];
                std::snprintf(text, sizeof text, kFieldFormats[i], values[i]);
                pw::SetDlgItemText(dlg, kFieldIds[i], text);
            }
            return 1;
        }
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK) {
                CTakt* d = page->d;
                d->tempo = Take(dlg, kTaktTempo, page->edits[0]);
                d->numerator = static_cast<int32_t>(Take(dlg, kTaktNumerator, page->edits[1]));
                d->denominator = static_cast<int32_t>(Take(dlg, kTaktDenominator, page->edits[2]));
                d->resolution = static_cast<int32_t>(Take(dlg, kTaktResolution, page->edits[3]));
                pw::EndDialog(dlg, pw::IDOK);
                return 1;
            }
            if (pw::LOWORD(w) == pw::IDCANCEL) {
                pw::EndDialog(dlg, pw::IDCANCEL);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

int CTakt::DoModal(pw::HWND owner) {
    TaktPage page;
    page.d = this;
    const intptr_t r = plat::res::DialogBoxParam(kTaktTemplate, owner, &TaktProc, reinterpret_cast<pw::LPARAM>(&page));
    return r == pw::IDOK ? pw::IDOK : pw::IDCANCEL;
}

bool RunBarDefinitions(ProjektInfo* pi) {
    if (!pi) return false;
    CTakt dlg;
    dlg.tempo = pi->pi_Tempo;
    dlg.numerator = pi->pi_MeterNumerator;
    dlg.denominator = pi->pi_MeterDenominator;
    dlg.resolution = pi->pi_Resolution;
    CMainFrame* frame = GetMainFrame();
    if (dlg.DoModal(frame ? frame->Handle() : nullptr) != pw::IDOK) return false;
    pi->pi_Tempo = dlg.tempo;
    pi->pi_MeterNumerator = dlg.numerator;
    pi->pi_MeterDenominator = dlg.denominator;
    pi->pi_Resolution = dlg.resolution;
    return true;
}
