// The CD write options dialog.
#include "app/options/CdWriteOptions.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/cd/CdTextEditor.h"
#include "engine/EngineSettings.h"

namespace pw = plat::win;

// Settles how an audio CD is written. OnInitDialog combines the speeds the caller allows with
// those the recorder reports, picks a starting speed and fills the controls; OnCommand follows the
// clicks, and OnOK puts the result into the public members, the project flags and the engine
// settings. The members speed, maxSpeed and window_ link these steps. Without a recorder the
// dialog can only be cancelled.
float PlaybackCpuLoad = -1.0f;
int32_t CdWriteMode = 1;

namespace {
constexpr int kCopies = 1043, kMax = 4022, k4x = 4021, k2x = 4020, k1x = 4019, kSimulate = 4023, kMultisession = 4030,
              kSpeedCombo = 962, kSpeedLabel = 963, kCdText = 1036, kCompare = 4242, kCdTextSettings = 632, kIntro = 4494;
constexpr uint32_t kProjectCdText = 0x400000u, kCompareFlag = 0x8000u;

// Gives the 1-based position of the highest set bit, which in a speed mask is the speed itself, or
// 0 for an empty mask. 0x8B has bits 0, 1, 3 and 7 set, so the result is 8.
int HighestBit(uint32_t mask) {
    int n = 0;
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i)) n = i + 1;
    return n;
}
}  // namespace

CRecOpt::CRecOpt(pw::HWND parent, int32_t allowed, const CdRecorderInfo* rec, int multi, ProjektInfo* pi)
    : DialogWindow(107, parent), multisession(multi), recorder(rec), allowedSpeeds(allowed), project(pi) {}

void CRecOpt::DoDataExchange(pw::DataExchange& dx) {
    dx.Check(kSimulate, simulate);
    dx.Text(kCopies, copies);
    dx.MinMax(kCopies, copies, 1, 100);
    dx.Check(kMultisession, multisession);
}

void CRecOpt::ShowSpeed() {
    pw::HWND h = Handle();
    const int radio = speed == 1 ? k1x : speed == 2 ? k2x : speed == 4 ? k4x : kMax;
    for (int id : {k1x, k2x, k4x, kMax}) pw::CheckDlgButton(h, id, id == radio ? 1 : 0);
}

bool CRecOpt::OnInitDialog() {
    pw::HWND h = Handle();
    // This replaces whatever simulate held before the dialog opened, and must come before
    // UpdateData(false), which shows it.
    simulate = recorder ? recorder->lastSimulate : 1;
    UpdateData(false);
    pw::SetDlgItemText(h, kIntro,
                       "Qorvane is going to record a CD-R according to your specifications.\n Please select appropriate "
                       "settings for recording speed and simulation mode and press the 'Write' button to continue.");
    if (!recorder) {
        pw::EnableWindow(Item(pw::IDOK), false);
        pw::SetFocus(Item(pw::IDCANCEL));
        return false;
    }
    speed = static_cast<int16_t>(std::min(recorder->writeSpeedFps / 75, 8));
    window_ = static_cast<uint32_t>(allowedSpeeds) & recorder->speedMask;
    maxSpeed = static_cast<int16_t>(HighestBit(window_));
    // Speed 0 is tested first, since the shift would otherwise be by -1. A rate of 300 frames
    // gives 4 x; if bit 3 is missing from window_, the highest common speed up to 8 is taken
    // instead.
    if (speed == 0 || !(window_ & (1u << (speed - 1)))) speed = static_cast<int16_t>(std::min<int>(maxSpeed, 8));
    // Clearing window_ disables the speed buttons below, while maxSpeed, taken earlier, still
    // decides whether the combo box is shown.
    if (!(recorder->flags2 & 0x2u)) window_ = 0;
    // Writing while rendering: the playback CPU load caps the speed.
    if (CdWriteMode != 0) {
        speed = static_cast<int16_t>(std::min<int>(maxSpeed, 8));
    } else {
        // The tests run in turn, so a load of 25 brings 8 x down to 4 and then to 2. The
        // unmeasured value -1 passes none of them.
        if (PlaybackCpuLoad > 15.0f) speed = std::min<int16_t>(speed, 4);
        if (PlaybackCpuLoad > 20.0f) speed = std::min<int16_t>(speed, 2);
        if (PlaybackCpuLoad > 45.0f) speed = std::min<int16_t>(speed, 1);
    }
    // The order of these three tests matters: with 1 x and 2 x missing, speed 1 becomes 2 and then
    // 4, and if 4 x is missing too it ends at 8.
    if (!(window_ & 0x1u)) {
        pw::EnableWindow(Item(k1x), false);
        if (speed == 1) speed = 2;
    }
    if (!(window_ & 0x2u)) {
        pw::EnableWindow(Item(k2x), false);
        if (speed == 2) speed = 4;
    }
    if (!(window_ & 0x8u)) {
        pw::EnableWindow(Item(k4x), false);
        if (speed == 4) speed = (window_ & 0x1u) ? 1 : (window_ & 0x2u) ? 2 : 8;
    }
    if (maxSpeed > 4) {
        int selected = -1;
        for (int s = 32; s >= 5; --s) {
            if (!(window_ & (1u << (s - 1)))) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%d x", s);
            const auto i = pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
            pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(i), s);
            if (s == speed) selected = static_cast<int>(i);
        }
        const int count = static_cast<int>(pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_GETCOUNT, 0, 0));
        // A starting speed without an entry here, such as 4, preselects the slowest entry when the
        // load is above 6 and the fastest otherwise.
        if (selected < 0 && count > 0) selected = PlaybackCpuLoad > 6.0f ? count - 1 : 0;
        pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
        if (window_ == 0) pw::EnableWindow(Item(kMax), false);
    } else {
        for (int id : {kMax, kSpeedLabel, kSpeedCombo}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    }
    pw::EnableWindow(Item(kCopies), true);
    ShowSpeed();
    const bool cdText = (recorder->flags1 & 0x40u) != 0;
    pw::EnableWindow(Item(kCdText), cdText);
    pw::CheckDlgButton(h, kCdText, cdText && project && (project->pi_Flags & kProjectCdText) ? 1 : 0);
    pw::CheckDlgButton(h, kCompare, (GetEngineSettings().Flags6 & kCompareFlag) ? 1 : 0);
    pw::EnableWindow(Item(kCompare), !simulate);
    if (simulate) pw::CheckDlgButton(h, kCompare, 0);
    pw::SetFocus(Item(pw::IDOK));
    return false;
}

bool CRecOpt::OnCommand(int id, int code, pw::HWND) {
    if (code != pw::BN_CLICKED) return false;
    pw::HWND h = Handle();
    switch (id) {
        case k1x: speed = 1; break;
        case k2x: speed = 2; break;
        case k4x: speed = 4; break;
        case kMax: speed = maxSpeed; break;
        case kSimulate: {
            const bool on = pw::IsDlgButtonChecked(h, kSimulate) == 1;
            pw::EnableWindow(Item(kCompare), !on);
            // Turning simulation off brings back the stored preference, not a tick made earlier in
            // this dialog.
            pw::CheckDlgButton(h, kCompare, !on && (GetEngineSettings().Flags6 & kCompareFlag) ? 1 : 0);
            return true;
        }
        case kCdTextSettings:
            if (project) RunCdTextEditor(project, 0);
            return true;
        default: return false;
    }
    ShowSpeed();
    return true;
}

void CRecOpt::OnOK() {
    // A failed exchange leaves the dialog open with nothing stored in the project or the settings.
    if (!recorder || !UpdateData(true)) return;
    pw::HWND h = Handle();
    if (pw::IsDlgButtonChecked(h, kMax) == 1) {
        const auto sel = pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_GETCURSEL, 0, 0);
        if (sel >= 0)
            speed = static_cast<int16_t>(pw::SendDlgItemMessage(h, kSpeedCombo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0));
    }
    if (project) {
        if (pw::IsDlgButtonChecked(h, kCdText) == 1) project->pi_Flags |= kProjectCdText;
        else project->pi_Flags &= ~kProjectCdText;
    }
    // Simulation forces the compare box off, so storing it then would erase the user's preference.
    if (!simulate) {
        uint32_t& f6 = GetEngineSettings().Flags6;
        if (pw::IsDlgButtonChecked(h, kCompare) == 1) f6 |= kCompareFlag;
        else f6 &= ~kCompareFlag;
    }
    EndDialog(pw::IDOK);
}
