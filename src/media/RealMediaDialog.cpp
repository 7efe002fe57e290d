// "Real Media Export Settings" (see RealMediaDialog.h).
#include "media/RealMediaDialog.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
// The position in this table is the index into settings.audience, and AudienceClicked depends on
// the first four being the small-frame audiences. Reordering needs both changed.
constexpr int kAudienceIds[9] = {393, 394, 395, 396, 397, 398, 866, 867, 868};
constexpr int kMultirate = 881, kContent = 391, kVideo = 392, kNoiseLow = 873, kNoiseHigh = 872;
constexpr int kHeight = 880, kWidth = 879;
constexpr int kVideoOnly[8] = {877, 873, 872, 871, 869, 870, 879, 880};
}  // namespace

CRealMediaDialog::CRealMediaDialog(const RealMediaSettings& s, pw::HWND parent) : DialogWindow(399, parent), settings(s) {}

// The lists are filled before WriteControls, because a selection cannot be set in an empty combo
// box. The order of the strings gives the numbers kept in settings.content and settings.videoMode.
bool CRealMediaDialog::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    for (const char* t : {"Only Voice", "Voice/Background Music", "Music", "Stereo Music"})
        pw::SendDlgItemMessage(h, kContent, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    for (const char* t : {"No Video", "Normal Video", "Smoothest Motion Video", "Sharpest Image Video", "Slideshow"})
        pw::SendDlgItemMessage(h, kVideo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    WriteControls();
    return true;
}

// Takes the whole dialog into settings, so a handler can change the settings and write them all
// back. Empty or non-numeric sizes read as 0; the handler for leaving a size field then raises
// them to its minimum.
void CRealMediaDialog::ReadControls() {
    const pw::HWND h = Handle();
    settings.content = static_cast<int>(pw::SendDlgItemMessage(h, kContent, pw::CB_GETCURSEL, 0, 0));
    settings.videoMode = static_cast<int>(pw::SendDlgItemMessage(h, kVideo, pw::CB_GETCURSEL, 0, 0));
    for (int i = 0; i < 9; ++i) settings.audience[i] = pw::IsDlgButtonChecked(h, kAudienceIds[i]) != 0;
    settings.multirate = pw::IsDlgButtonChecked(h, kMultirate) != 0;
    settings.noiseLow = pw::IsDlgButtonChecked(h, kNoiseLow) != 0;
    settings.noiseHigh = pw::IsDlgButtonChecked(h, kNoiseHigh) != 0;
    settings.author = pw::GetDlgItemString(h, 469);
    settings.title = pw::GetDlgItemString(h, 470);
    settings.copyright = pw::GetDlgItemString(h, 254);
    settings.frameHeight = std::atoi(pw::GetDlgItemString(h, kHeight).c_str());
    settings.frameWidth = std::atoi(pw::GetDlgItemString(h, kWidth).c_str());
}

void CRealMediaDialog::WriteControls() {
    const pw::HWND h = Handle();
    pw::SendDlgItemMessage(h, kContent, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(settings.content), 0);
    pw::SendDlgItemMessage(h, kVideo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(settings.videoMode), 0);
    for (int i = 0; i < 9; ++i) pw::CheckDlgButton(h, kAudienceIds[i], settings.audience[i] ? 1 : 0);
    pw::CheckDlgButton(h, kMultirate, settings.multirate ? 1 : 0);
    pw::CheckDlgButton(h, kNoiseLow, settings.noiseLow ? 1 : 0);
    pw::CheckDlgButton(h, kNoiseHigh, settings.noiseHigh ? 1 : 0);
    pw::SetDlgItemText(h, 469, settings.author.c_str());
    pw::SetDlgItemText(h, 470, settings.title.c_str());
    pw::SetDlgItemText(h, 254, settings.copyright.c_str());
    pw::SetDlgItemText(h, kHeight, std::to_string(settings.frameHeight).c_str());
    pw::SetDlgItemText(h, kWidth, std::to_string(settings.frameWidth).c_str());
}

// Expects settings read after the click, so the clicked box already has its new state. Without
// multirate the audiences act like radio buttons. With it they combine, but one must remain: if
// only index 4 was on and is clicked off, it is set again and the frame becomes 320 x 240.
void CRealMediaDialog::AudienceClicked(int index) {
    bool* a = settings.audience;
    if (!settings.multirate) {
        std::fill(a, a + 9, false);
        a[index] = true;
    } else if (std::none_of(a, a + 9, [](bool on) { return on; })) {
        a[index] = true;  // the last audience stays
    }
    // Modem and ISDN audiences get the small frame.
    const bool small = a[0] || a[1] || a[2] || a[3];
    settings.frameHeight = small ? 120 : 240;
    settings.frameWidth = small ? 160 : 320;
}

bool CRealMediaDialog::OnCommand(int id, int code, pw::HWND control) {
    const int* hit = std::find(std::begin(kAudienceIds), std::end(kAudienceIds), id);
    if (code == pw::BN_CLICKED && (hit != std::end(kAudienceIds) || id == kMultirate)) {
        ReadControls();
        // The multirate box passes index 0. Switching it off therefore leaves only the first
        // audience, while switching it on keeps the present selection. Either way the frame size
        // is set anew.
        AudienceClicked(id == kMultirate ? 0 : static_cast<int>(hit - kAudienceIds));
        WriteControls();
        return true;
    }
    if (code == pw::BN_CLICKED && (id == kNoiseLow || id == kNoiseHigh)) {
        ReadControls();
        // The two noise filters exclude each other, but both may be off: checking one clears the
        // other, and unchecking one changes nothing else.
        if (pw::IsDlgButtonChecked(Handle(), id)) (id == kNoiseLow ? settings.noiseHigh : settings.noiseLow) = false;
        WriteControls();
        return true;
    }
    // The limits apply when the field loses the focus, not while typing, where the first digit of
    // 240 would already be raised to 120.
    if ((id == kHeight || id == kWidth) && code == pw::EN_KILLFOCUS) {
        ReadControls();
        settings.frameHeight = std::clamp(settings.frameHeight, 120, 576);
        settings.frameWidth = std::clamp(settings.frameWidth, 160, 720);
        WriteControls();
        return true;
    }
    if (id == kVideo && code == pw::CBN_CLOSEUP) {
        ReadControls();
        if (!settings.videoAvailable && settings.videoMode == 0) {
            settings.videoMode = 1;
            WriteControls();
        }
        // Entry 0 is "No Video", so the filter and size controls can be used only with one of the
        // other choices.
        for (int v : kVideoOnly) pw::EnableWindow(Item(v), settings.videoMode != 0);
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

// The text fields have no handler of their own, so what was typed there reaches settings here at
// the latest, before the dialog ends.
void CRealMediaDialog::OnOK() {
    ReadControls();
    DialogWindow::OnOK();
}
