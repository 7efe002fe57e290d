// The tempo and meter dialog (template 130).
#include "app/projects/BarDefinitions.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell/MainFrame.h"
#include "engine/Records.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

constexpr double kLowest = 1.0, kHighest = 100000.0;

void Show(pw::HWND dlg, int id, double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    pw::SetDlgItemText(dlg, id, text);
}

// The number in a field when it is within 1..100000; else the range message, the
// focus on the field, and false.
bool Take(pw::HWND dlg, int id, double* value) {
    const std::string text = pw::GetDlgItemString(dlg, id);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || v < kLowest || v > kHighest) {
        pw::MessageBox(dlg, "Please enter a number between 1 and 100000.", "Qorvane", pw::MB_OK);
        pw::SetFocus(pw::GetDlgItem(dlg, id));
        return false;
    }
    *value = v;
    return true;
}

intptr_t TaktProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* d = reinterpret_cast<CTakt*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            d = reinterpret_cast<CTakt*>(l);
            Show(dlg, kTaktTempo, d->tempo, "%.3f");
            Show(dlg, kTaktNumerator, d->numerator, "%.0f");
            Show(dlg, kTaktDenominator, d->denominator, "%.0f");
            Show(dlg, kTaktResolution, d->resolution, "%.0f");
            return 1;
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK) {
                double tempo = 0, numerator = 0, denominator = 0, resolution = 0;
                if (!Take(dlg, kTaktTempo, &tempo) || !Take(dlg, kTaktNumerator, &numerator) ||
                    !Take(dlg, kTaktDenominator, &denominator) || !Take(dlg, kTaktResolution, &resolution))
                    return 1;
                d->tempo = tempo;
                d->numerator = static_cast<int32_t>(numerator);
                d->denominator = static_cast<int32_t>(denominator);
                d->resolution = static_cast<int32_t>(resolution);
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
    const intptr_t r = plat::res::DialogBoxParam(kTaktTemplate, owner, &TaktProc, reinterpret_cast<pw::LPARAM>(this));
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
