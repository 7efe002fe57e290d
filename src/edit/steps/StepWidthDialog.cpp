// The step-width dialog (template 306).
#include "edit/steps/StepWidthDialog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectModes.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;

namespace {
// Lets the user edit the ten step widths as samples, milliseconds, SMPTE time or bars, and
// converts between these texts and sample counts. The dialog works on its own copies: a typed
// field is parsed when it loses the focus, all fields are then written anew from the copies, and
// only OK stores them in the settings. One group of four fields shows the selected entry and the
// other entry 1. Conversions in the dialog use a fixed rate of 44100.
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
        // The template text of the label is kept, since ShowAll overwrites the control with this
        // text plus the entry number.
        label_ = text;
        FillCombo();
        ShowAll();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // Setting a field's text sends EN_CHANGE at once, from inside the call. Without this guard
        // the dialog's own updates would count as typing.
        if (filling_) return false;
        if (id == kCombo && code == pw::CBN_SELCHANGE) {
            const auto sel = pw::SendDlgItemMessage(Handle(), kCombo, pw::CB_GETCURSEL, 0, 0);
            if (sel >= 0 && sel < 10) index_ = static_cast<int32_t>(sel);
            ShowAll();
            return true;
        }
        const bool field = (id >= kFirst && id < kFirst + 4) || (id >= kSecond && id < kSecond + 4);
        // Only a field the user typed into is read back: the others show rounded
        // values that would change the width when taken again.
        if (field && code == pw::EN_CHANGE) {
            edited_ = id;
            return true;
        }
        if (field && code == pw::EN_KILLFOCUS) {
            if (edited_ != id) return true;
            edited_ = 0;
            char text[64];
            pw::GetWindowText(Item(id), text, sizeof text);
            // The four fields of each group have consecutive ids and the second group starts four
            // after the first, so the remainder gives the kind: 1337 - 1332 = 5, which is kind 1,
            // milliseconds.
            const int32_t samples = ParseStepWidth(text, (id - kFirst) % 4);
            // A text that gives no positive width changes nothing, and ShowAll then puts the old
            // value back into the field.
            if (samples > 0) widths_[id >= kSecond ? 1 : index_] = samples;
            FillCombo();
            ShowAll();
            return true;
        }
        return false;
    }
    void OnOK() override {
        // OK can arrive while the typed field still has the focus, so its text is taken here
        // before the widths are stored.
        if (edited_) OnCommand(edited_, pw::EN_KILLFOCUS, Item(edited_));
        EditSettings& s = GetEditSettings();
        for (int i = 0; i < 10; ++i) s.StepWidths[i] = widths_[i];
        s.StepIndex = index_;
        if (auto f = GetObjectEditHooks().stepWidthsChanged) f();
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
        // Clearing the list also dropped its selection, so it has to be set again.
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
    int edited_ = 0;  // the field typed into and not yet taken
};
}  // namespace

// Null, an unknown kind or a text without a number gives 0, which the dialog takes as no width.
int32_t ParseStepWidth(const char* text, int kind) {
    if (!text) return 0;
    switch (kind) {
        case 0: return static_cast<int32_t>(std::atof(text));
        // The added 0.5 rounds to the nearest sample: 1.5 ms is 66.15 samples and gives 66.
        case 1: return static_cast<int32_t>(std::atof(text) * kRate / 1000.0 + 0.5);
        case 2: {  // hh:mm:ss:ff at 25 frames a second
            int h = 0, m = 0, sec = 0, f = 0;
            // All four parts are required. 00:00:01:05 is 30 frames, thus 30 * 44100 / 25 = 52920
            // samples.
            if (std::sscanf(text, "%d:%d:%d:%d", &h, &m, &sec, &f) != 4) return 0;
            const int64_t frames = ((int64_t{h} * 60 + m) * 60 + sec) * 25 + f;
            return static_cast<int32_t>(std::clamp<int64_t>(frames * kRate / 25, 0, INT32_MAX));
        }
        case 3: {  // bars.beats.thousandths at 120 beats a minute, 4 beats a bar
            int bars = 0, beat = 0, part = 0;
            // Missing parts count as 0, so a plain 2 means two bars. 1.2.500 is 4 + 2 + 0.5 = 6.5
            // beats of 22050 samples, together 143325.
            if (std::sscanf(text, "%d.%d.%d", &bars, &beat, &part) < 1) return 0;
            const double beats = bars * 4.0 + beat + part / 1000.0;
            return static_cast<int32_t>(std::clamp(beats * kRate / 2.0 + 0.5, 0.0, double(INT32_MAX)));
        }
        default: return 0;
    }
}

// At a rate of 44100, 44100 samples give 44100, 1000.0, 00:00:01:00 and 0.2.000. Frames and
// thousandths are cut off, not rounded, so reading such a text back can give a smaller width.
void FormatStepWidth(int32_t samples, int32_t rate, char out[4][32]) {
    std::snprintf(out[0], 32, "%d", samples);
    std::snprintf(out[1], 32, "%.1f", samples * 1000.0 / rate);
    // Multiplied in 64 bits, because 25 times a long width no longer fits into 32.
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
