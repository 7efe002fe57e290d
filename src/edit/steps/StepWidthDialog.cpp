// The step-width dialog (template 306).
#include "edit/steps/StepWidthDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit/objects/ObjectModes.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;

namespace {
constexpr int kLabel = 1330, kCombo = 1331, kFirst = 1332, kSecond = 1336;
constexpr int32_t kRate = 44100;

class StepWidthDialog : public pw::DialogWindow {
public:
    explicit StepWidthDialog(pw::HWND owner) : DialogWindow(306, owner) {
        const EditSettings& s = GetEditSettings();
        for (int i = 0; i < 10; ++i) widths_[i] = s.StepWidths[i];
        index_ = std::clamp(s.StepIndex, 0, 9);
    }
    int32_t widths_[10];
    int32_t index_;

protected:
    bool OnInitDialog() override {
        char text[64];
        pw::GetWindowText(Item(kLabel), text, sizeof text);
        label_ = text;
        FillCombo();
        ShowAll();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        if (filling_) return false;
        if (id == kCombo && code == pw::CBN_SELCHANGE) {
            const auto sel = pw::SendDlgItemMessage(Handle(), kCombo, pw::CB_GETCURSEL, 0, 0);
            if (sel >= 0 && sel < 10) index_ = static_cast<int32_t>(sel);
            ShowAll();
            return true;
        }
        if (code == pw::EN_KILLFOCUS && (id == kFirst || id == kFirst + 1 || id == kSecond || id == kSecond + 1)) {
            const bool second = id >= kSecond;
            const bool ms = id == kFirst + 1 || id == kSecond + 1;
            char text[64];
            pw::GetWindowText(Item(id), text, sizeof text);
            const double v = std::atof(text);
            const int32_t samples = static_cast<int32_t>(ms ? v * kRate / 1000.0 + 0.5 : v);
            if (samples > 0) widths_[second ? 1 : index_] = samples;
            FillCombo();
            ShowAll();
            return true;
        }
        return false;
    }
    void OnOK() override {
        EditSettings& s = GetEditSettings();
        for (int i = 0; i < 10; ++i) s.StepWidths[i] = widths_[i];
        s.StepIndex = index_;
        EndDialog(pw::IDOK);
    }

private:
    void FillCombo() {
        filling_ = true;
        pw::SendDlgItemMessage(Handle(), kCombo, pw::CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < 10; ++i) {
            const std::string t = std::to_string(widths_[i]);
            pw::SendDlgItemMessage(Handle(), kCombo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str()));
        }
        pw::SendDlgItemMessage(Handle(), kCombo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index_), 0);
        filling_ = false;
    }
    void ShowGroup(int first, int32_t samples) {
        char f[4][32];
        FormatStepWidth(samples, kRate, f);
        filling_ = true;
        for (int k = 0; k < 4; ++k) pw::SetDlgItemText(Handle(), first + k, f[k]);
        filling_ = false;
    }
    void ShowAll() {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d", label_.c_str(), index_ + 1);
        pw::SetDlgItemText(Handle(), kLabel, text);
        ShowGroup(kFirst, widths_[index_]);
        ShowGroup(kSecond, widths_[1]);
    }
    std::string label_;
    bool filling_ = false;
};
}  // namespace

void FormatStepWidth(int32_t samples, int32_t rate, char out[4][32]) {
    std::snprintf(out[0], 32, "%d", samples);
    std::snprintf(out[1], 32, "%.1f", samples * 1000.0 / rate);
    const int64_t frames = static_cast<int64_t>(samples) * 25 / rate;
    std::snprintf(out[2], 32, "%02d:%02d:%02d:%02d", static_cast<int>(frames / 90000), static_cast<int>(frames / 1500 % 60),
                  static_cast<int>(frames / 25 % 60), static_cast<int>(frames % 25));
    const double beats = samples * 2.0 / rate;  // 120 BPM
    std::snprintf(out[3], 32, "%d.%d.%03d", static_cast<int>(beats / 4), static_cast<int>(beats) % 4,
                  static_cast<int>((beats - static_cast<int>(beats)) * 1000));
}

int EditStepWidths(pw::HWND owner) {
    StepWidthDialog dlg(owner);
    return static_cast<int>(dlg.DoModal());
}
