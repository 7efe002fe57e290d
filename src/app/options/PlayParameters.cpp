// The playback parameters window, the device capabilities and preload dialogs.
#include "app/options/PlayParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/GreyedTip.h"
#include "app/settings/Settings.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {

// Runs the modeless playback parameters window and the dialogs opened from it.
// `TogglePlayParameters` creates the single `Play` object, which reads its start values through
// the model's callbacks and writes changes straight back to the model, the engine settings and the
// settings record. Speed edits all end in `UpdateVaripitch`, which limits the factor, refreshes
// the dependent fields and passes on the speed. A timer keeps the volume slider in step with the
// device. The file-level window pointer, frame handle and last position outlive each `Play`
// object, which deletes itself once its window is destroyed.
constexpr int kPlay = 102, kPlayLoop = 32772, kStop = 32773, kRate = 4054, kDevice = 157, kCaps = 212, kVolume = 3925,
              kMixer = 39135, kFollow = 163, kSoft = 164, kPage = 165, kZoom = 167, kStopAt = 168, kTwoSpeed = 299,
              kJogging = 300, kAbsolute = 306, kScrubSpeed = 598, kVaripitch = 166, kExercise = 169, kPitch = 301,
              kHalftones = 302, kIntRate = 303, kBpmOrig = 304, kBpmOut = 305, kPitchBar = 141, kHalf = 4227,
              kQuarter = 4228, kOne = 4229, kClose = 4233;
constexpr uintptr_t kVolumeTimer = 1;
// Slightly above 12 / ln 2 (about 17.31234), so that truncating after the logarithm still lands on
// whole halftones: ln 2 times this is about 12.00006, which truncates to 12 and not 11. The
// halftone steps in `OnCommand` depend on that margin too.
constexpr double kHalftoneLog = 17.312419930057825;

// Set only after a successful `Create` and cleared in `PostNcDestroy`, so it is null while
// `OnInitDialog` runs.
Play* g_window = nullptr;
// Parent of the window, and the place `Close` returns the focus to.
pw::HWND g_frame = nullptr;
// Becomes true at the first `Close`; from then on `OnInitDialog` uses the two saved coordinates.
// They last for the run of the program only.
bool g_placed = false;
int32_t g_lastLeft = 0, g_lastTop = 0;

// Callbacks in the model may be empty, so each one is tested before it is called; keep to that
// when adding calls.
PlayParametersModel& M() { return GetPlayParametersModel(); }

std::string Fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
std::string FmtI(int32_t v) { return std::to_string(v); }

void SetSpeed(double f) {
    if (M().setPlaybackSpeed) M().setPlaybackSpeed(f);
}

}  // namespace

PlayParametersModel& GetPlayParametersModel() {
    static PlayParametersModel model;
    return model;
}

void SetPlayParametersFrame(pw::HWND frame) { g_frame = frame; }

// ---- Inverted scroll bars ----

void SetInvertedScrollRange(pw::HWND bar, int32_t max, int32_t value) {
    // The range is set without a redraw because the position call that follows redraws the bar
    // once for both.
    pw::SetScrollRange(bar, pw::SB_CTL, 0, max, false);
    // A scroll bar counts from 0 at the top, while the value here grows upwards, so the position
    // is the distance from the maximum: value 750 of 1000 sits at position 250.
    pw::SetScrollPos(bar, pw::SB_CTL, max - value, true);
}

void SetInvertedScrollPos(pw::HWND bar, int32_t max, int32_t value) { pw::SetScrollPos(bar, pw::SB_CTL, max - value, true); }

// Moves the bar and returns the new value in the upward-growing sense. The caller must store the
// result, since the bar itself holds only the mirrored position. Codes not listed return `value`
// unchanged.
int32_t HandleScrollCode(int code, int32_t position, pw::HWND bar, int32_t max, int32_t value, int32_t page) {
    switch (code) {
        case pw::SB_THUMBTRACK:
        case pw::SB_THUMBPOSITION:
            pw::SetScrollPos(bar, pw::SB_CTL, position, true);
            return max - position;
        case pw::SB_LINEUP:
        case pw::SB_LINEDOWN:
        case pw::SB_PAGEUP:
        case pw::SB_PAGEDOWN:
            // Line up raises the value because the bar is inverted. A page step is taken only if
            // it fits whole: with max 1000 and page 10, 995 stays at 995 on page up, while 990
            // goes to 1000.
            if (code == pw::SB_LINEUP && value < max) ++value;
            else if (code == pw::SB_LINEDOWN && value > 0) --value;
            else if (code == pw::SB_PAGEUP && value + page <= max) value += page;
            else if (code == pw::SB_PAGEDOWN && value >= page) value -= page;
            pw::SetScrollPos(bar, pw::SB_CTL, max - value, true);
            return value;
        case pw::SB_TOP: pw::SetScrollPos(bar, pw::SB_CTL, 0, true); return max;
        case pw::SB_BOTTOM: pw::SetScrollPos(bar, pw::SB_CTL, max, true); return 0;
        default: return value;
    }
}

// ---- Play ----

Play::Play(pw::HWND parent) : DialogWindow(114, parent) {
    bool project = M().hasPlayingProject && M().hasPlayingProject();
    // Without a playing project the window still needs a rate to calculate with, so 22050 stands
    // in; `tempo_` falls back to 100 in the same way.
    rate_ = project && M().projectRate ? M().projectRate() : 22050;
    device_ = GetEngineSettings().PlayDevice;
    factor_ = M().getPlaybackSpeed ? M().getPlaybackSpeed() : 1.0;
    double t = project && M().projectTempo ? M().projectTempo() : 0.0;
    tempo_ = t > 0 ? t : 100.0;
    bpmOut_ = t > 0 ? t * factor_ : 100.0;
    // The logarithm takes the absolute value, so backward speeds show the same halftones as
    // forward ones, and a factor of 0 is kept away from it.
    halftones_ = factor_ != 0 ? static_cast<int16_t>(std::trunc(std::log(std::fabs(factor_)) * kHalftoneLog)) : 0;
    internalRate_ = static_cast<int32_t>(std::trunc(factor_ * rate_));
}

double Play::Number(int id) const {
    // Only the first 10 characters count, and text that does not start with a number yields 0.
    std::string t = pw::GetDlgItemString(Handle(), id).substr(0, 10);
    return std::atof(t.c_str());
}

bool Play::OnInitDialog() {
    pw::HWND h = Handle();
    EngineSettings& es = GetEngineSettings();
    SettingsRecord& s = GetSettings();
    for (const char* r : {"96000", "88200", "48000", "44100", "32000", "22050", "11025"})
        pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    pw::SetDlgItemText(h, kRate, FmtI(rate_).c_str());
    pw::HWND devices = Item(kDevice);
    if (M().outputDeviceNames)
        for (const std::string& n : M().outputDeviceNames()) {
            std::string name = n.substr(0, 127);
            pw::SendMessage(devices, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
        }
    FitComboDropWidth(devices);
    // The list is filled in the order of the device names, so the device number doubles as the
    // list index here and when a selection is read back in `OnCommand`.
    pw::SendMessage(devices, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(device_), 0);
    // Values other than 1 and 2 mean two-speed. The two-speed button stores 3, which comes back
    // through this line as mode 0.
    int mode = s.ScrubbingMode == 1 ? 1 : s.ScrubbingMode == 2 ? 2 : 0;
    pw::CheckDlgButton(h, kTwoSpeed, mode == 0);
    pw::CheckDlgButton(h, kJogging, mode == 1);
    pw::CheckDlgButton(h, kAbsolute, mode == 2);
    pw::SetDlgItemText(h, kScrubSpeed, Fmt("%g", s.ScrubbingSpeed).c_str());
    pw::CheckDlgButton(h, kFollow, (es.Flags & 0x1) ? 1 : 0);
    // The soft and page buttons show the two states of one bit, 0x2: clear is soft, set is page.
    pw::CheckDlgButton(h, kSoft, (es.Flags & 0x2) ? 0 : 1);
    pw::CheckDlgButton(h, kPage, (es.Flags & 0x2) ? 1 : 0);
    pw::CheckDlgButton(h, kZoom, (es.Flags3 & 0x8000) ? 1 : 0);
    pw::CheckDlgButton(h, kStopAt, (es.Flags5 & 0x1) ? 1 : 0);
    // These three refine the follow option, so they are usable only while bit 0x1 is set; the
    // `kFollow` command repeats this after each click.
    for (int id : {kZoom, kSoft, kPage}) pw::EnableWindow(Item(id), (es.Flags & 0x1) != 0);
    pw::CheckDlgButton(h, kVaripitch, (es.Flags & 0x400000) ? 1 : 0);
    pw::SetDlgItemText(h, kBpmOrig, Fmt("%f", tempo_).c_str());
    // Maps the factor range -2 to 2 onto 0 to 1000 with standstill at 500: a factor of 1 gives 500
    // + 250 = 750, and -2 gives 0. `UpdateVaripitch` and the scroll handler use the same formula,
    // so all of them must change together.
    SetInvertedScrollRange(Item(kPitchBar), 1000, 500 - static_cast<int32_t>(std::trunc(-250 * factor_)));
    EnableVaripitch();
    UpdateVaripitch(false);
    pw::HWND slider = Item(kVolume);
    pw::SendMessage(slider, pw::TBM_SETRANGEMIN, 0, 0);
    pw::SendMessage(slider, pw::TBM_SETRANGEMAX, 0, 65535);
    pw::SendMessage(slider, pw::TBM_SETTICFREQ, 8192, 0);
    VolumeFromDevice();
    // Polls every 400 ms so that volume changes made outside this window also reach the slider.
    pw::SetTimer(h, kVolumeTimer, 400, nullptr);
    // Placement: 30 pixels from the right and bottom edges the first time, else where it was.
    pw::RECT r{};
    pw::GetWindowRect(h, &r);
    int32_t x, y;
    if (!g_placed) {
        x = pw::GetSystemMetrics(pw::SM_CXFULLSCREEN) - (r.right - r.left) - 30;
        y = pw::GetSystemMetrics(pw::SM_CYFULLSCREEN) - (r.bottom - r.top) - 30;
    } else {
        x = g_lastLeft;
        y = g_lastTop;
    }
    // The lower limit of 0 keeps the top left corner on the screen, for a window larger than the
    // free space or a saved negative position. The zero width and height are ignored because of
    // `SWP_NOSIZE`.
    pw::SetWindowPos(h, nullptr, std::max(0, x), std::max(0, y), 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(Item(kExercise), pw::SW_SHOW);
    pw::EnableWindow(Item(kExercise), true);
    return true;
}

// Takes its state from the check box, not from the settings flag, so callers must set the box
// first. `kOne` is left out of the list, so the return to normal speed stays available with
// varipitch off.
void Play::EnableVaripitch() {
    bool on = pw::IsDlgButtonChecked(Handle(), kVaripitch) == pw::BST_CHECKED;
    for (int id : {kPitch, kHalftones, kIntRate, kBpmOrig, kBpmOut, kPitchBar, kHalf, kQuarter}) pw::EnableWindow(Item(id), on);
    SetInvertedScrollRange(Item(kPitchBar), 1000, 500 - static_cast<int32_t>(std::trunc(-250 * factor_)));
}

// Brings the fields in line with `factor_`; callers change `factor_` (and `tempo_` if needed)
// first and then call this. With `fromScroll` the bar is left alone, because `HandleScrollCode`
// has already placed it, and `internalRate_` keeps its value.
void Play::UpdateVaripitch(bool fromScroll) {
    pw::HWND h = Handle();
    // Typed values can lie outside the range, and the limited result is written back to the
    // fields: with an original tempo of 100, an output tempo of 300 gives factor 3, which becomes
    // 2 and is shown as 200.
    factor_ = std::clamp(factor_, -2.0, 2.0);
    if (!fromScroll) SetInvertedScrollPos(Item(kPitchBar), 1000, 500 - static_cast<int32_t>(std::trunc(-250 * factor_)));
    pw::SetDlgItemText(h, kPitch, Fmt("%f", factor_).c_str());
    // The added half guards typed values against truncation: a quotient that rounds slightly low
    // would otherwise display one less than the rate entered. At 22050 and factor 0.5 this gives
    // 11025.25, shown as 11025.
    int32_t ir = fromScroll ? static_cast<int32_t>(std::trunc(rate_ * factor_))
                            : static_cast<int32_t>(std::trunc(factor_ * (rate_ + 0.5)));
    if (!fromScroll) internalRate_ = ir;
    pw::SetDlgItemText(h, kIntRate, FmtI(ir).c_str());
    bpmOut_ = tempo_ * factor_;
    pw::SetDlgItemText(h, kBpmOut, Fmt("%f", bpmOut_).c_str());
    // A factor of 0 has no logarithm, so the halftone field keeps its previous number.
    if (factor_ != 0) {
        halftones_ = static_cast<int16_t>(std::trunc(std::log(std::fabs(factor_)) * kHalftoneLog));
        pw::SetDlgItemText(h, kHalftones, FmtI(halftones_).c_str());
    }
    // With the varipitch flag off the fields still follow the factor, but playback is told to run
    // at normal speed.
    SetSpeed((GetEngineSettings().Flags & 0x400000) ? factor_ : 1.0);
}

// Takes the rate from the text of the combo box, so that text must be current before the call. The
// rate goes to the playing project if there is one, and the varipitch factor returns to 1.
void Play::ApplyRateField() {
    std::string t = pw::GetDlgItemString(Handle(), kRate);
    long v = std::atol(t.c_str());
    // Text without a leading number reads as 0 and so becomes 8000.
    int32_t r = static_cast<int32_t>(std::clamp<long>(v, 8000, 500000));
    // Rewrites the field if it differs from the accepted number, so "44100 Hz" turns into "44100".
    if (FmtI(r) != t) pw::SetDlgItemText(Handle(), kRate, FmtI(r).c_str());
    rate_ = r;
    if (M().hasPlayingProject && M().hasPlayingProject()) {
        if (M().setProjectRate) M().setProjectRate(r);
        // A grid counted in bars depends on the sample rate, so its step is worked out again as
        // samples per beat: 44100 * 60 / 120 = 22050. The tempo test also prevents a division by
        // zero.
        if (M().gridInBars && M().gridInBars() && M().setGridStep && M().projectTempo && M().projectTempo() > 0)
            M().setGridStep(static_cast<int32_t>(r * 60 / M().projectTempo()));
    }
    internalRate_ = r;
    factor_ = 1.0;
    UpdateVaripitch(false);
}

void Play::Transport(int id) {
    // Preload states 1 and 2 are dealt with before anything else: a press of either play button
    // then only stops or resets the state and does not start playback. `kStop` skips both
    // branches.
    int ps = M().preloadState ? M().preloadState() : 0;
    if (ps == 1 && (id == kPlay || id == kPlayLoop)) {
        if (M().stopPlay) M().stopPlay(id == kPlay ? 17 : 1);
        return;
    }
    if (ps == 2 && (id == kPlay || id == kPlayLoop)) {
        if (M().setPreloadState) M().setPreloadState(0);
        return;
    }
    bool playing = M().isPlaying && M().isPlaying();
    bool project = M().hasPlayingProject && M().hasPlayingProject();
    if (id == kStop) {
        if (M().stopPlay) M().stopPlay(18);
    } else if (id == kPlay) {
        // The play buttons work as toggles: while something is playing, or with no project, a
        // press goes to `stopPlay`; otherwise it starts playback, with true for the loop button.
        if (!project || playing) {
            if (M().stopPlay) M().stopPlay(16);
        } else if (M().startPlay) {
            M().startPlay(false);
        }
    } else if (id == kPlayLoop) {
        if (!project || playing) {
            if (M().stopPlay) M().stopPlay(0);
        } else if (M().startPlay) {
            M().startPlay(true);
        }
    }
}

// Called at start, on a device change and by the timer. The slider is disabled in ASIO mode or
// when the device's volume can't be read, and enabled again as soon as a read succeeds.
void Play::VolumeFromDevice() {
    pw::HWND slider = Item(kVolume);
    uint32_t v = 0;
    bool asio = M().asioMode && M().asioMode();
    int dev = M().mapOutputDevice ? M().mapOutputDevice(device_) : device_;
    if (!asio && M().getVolume && M().getVolume(dev, &v)) {
        pw::EnableWindow(slider, true);
        // Position 0 is the top of a vertical slider, so the volume is mirrored: a low word of
        // 49152 gives position 16383. Only the low 16 bits are used for display.
        int32_t pos = 65535 - static_cast<int32_t>(v & 0xFFFF);
        // The position is set only when it differs, which spares a redraw on each timer tick.
        if (pw::SendMessage(slider, pw::TBM_GETPOS, 0, 0) != pos) pw::SendMessage(slider, pw::TBM_SETPOS, 1, pos);
    } else {
        pw::EnableWindow(slider, false);
    }
}

bool Play::OnCommand(int id, int code, pw::HWND) {
    pw::HWND h = Handle();
    EngineSettings& es = GetEngineSettings();
    SettingsRecord& s = GetSettings();
    auto clicked = code == pw::BN_CLICKED;
    switch (id) {
        case kPlay:
        case kPlayLoop:
        case kStop:
            if (clicked) Transport(id);
            return true;
        case kRate:
            // When this notification arrives the edit part of a combo box does not yet hold the
            // new choice, so the list text is copied into it before `ApplyRateField` reads it.
            if (code == pw::CBN_SELCHANGE) {
                int i = static_cast<int>(pw::SendDlgItemMessage(h, kRate, pw::CB_GETCURSEL, 0, 0));
                char buf[32] = {};
                pw::SendDlgItemMessage(h, kRate, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
                pw::SetDlgItemText(h, kRate, buf);
                ApplyRateField();
            } else if (code == pw::CBN_KILLFOCUS) {
                ApplyRateField();
            }
            return true;
        case kDevice:
            if (code == pw::CBN_SELCHANGE) {
                device_ = static_cast<int>(pw::SendDlgItemMessage(h, kDevice, pw::CB_GETCURSEL, 0, 0));
                if (M().setPlaybackDevice) M().setPlaybackDevice(device_);
                VolumeFromDevice();
            }
            return true;
        case kCaps:
            if (clicked) ShowDeviceCaps(-1);
            return true;
        case kMixer:
            if (clicked) OpenWindowsMixer();
            return true;
        case kFollow:
            // Handled ids return true even for notifications they ignore; only unknown ids return
            // false.
            if (!clicked) return true;
            es.Flags = pw::IsDlgButtonChecked(h, kFollow) ? (es.Flags | 0x1) : (es.Flags & ~0x1u);
            for (int i : {kZoom, kSoft, kPage}) pw::EnableWindow(Item(i), (es.Flags & 0x1) != 0);
            return true;
        case kSoft:
            if (clicked) es.Flags &= ~0x2u;
            return true;
        case kPage:
            if (clicked) es.Flags |= 0x2u;
            return true;
        case kZoom:
            if (clicked) es.Flags3 = pw::IsDlgButtonChecked(h, kZoom) ? (es.Flags3 | 0x8000) : (es.Flags3 & ~0x8000u);
            return true;
        case kStopAt:
            if (clicked) es.Flags5 = pw::IsDlgButtonChecked(h, kStopAt) ? (es.Flags5 | 0x1) : (es.Flags5 & ~0x1u);
            return true;
        case kTwoSpeed:
            if (clicked) s.ScrubbingMode = 3;
            return true;
        case kJogging:
            if (clicked) s.ScrubbingMode = 1;
            return true;
        case kAbsolute:
            if (clicked) s.ScrubbingMode = 2;
            return true;
        case kScrubSpeed:
            if (code == pw::EN_KILLFOCUS) {
                std::string t = pw::GetDlgItemString(h, kScrubSpeed).substr(0, 31);
                s.ScrubbingSpeed = static_cast<float>(std::atof(t.c_str()));
            }
            return true;
        case kVaripitch:
            if (!clicked) return true;
            if (pw::IsDlgButtonChecked(h, kVaripitch)) {
                es.Flags |= 0x400000;
                // The factor shown in the fields takes effect now; while the flag was off, edits
                // changed `factor_` but playback stayed at 1.0.
                SetSpeed(factor_);
            } else {
                es.Flags &= ~0x400000u;
                SetSpeed(1.0);
            }
            EnableVaripitch();
            return true;
        case kExercise:
            if (!clicked) return true;
            if (pw::IsDlgButtonChecked(h, kExercise)) {
                pw::CheckDlgButton(h, kVaripitch, 0);
                // Time-stretched objects rule this mode out: the user is told, and the box, the
                // flag and the speed all go back to off. Otherwise the mode switches varipitch on
                // through the same flag and factor.
                if (M().hasTimeStretchedObjects && M().hasTimeStretchedObjects()) {
                    ShowMessage(LoadResString(1187, "Timestretching active!"), MB_OK);
                    pw::CheckDlgButton(h, kExercise, 0);
                    es.Flags &= ~0x400000u;
                    SetSpeed(1.0);
                } else {
                    pw::CheckDlgButton(h, kVaripitch, 1);
                    es.Flags |= 0x400000;
                    SetSpeed(factor_);
                }
            } else {
                pw::CheckDlgButton(h, kVaripitch, 0);
                es.Flags &= ~0x400000u;
                SetSpeed(1.0);
            }
            EnableVaripitch();
            return true;
        case kPitch:
        case kBpmOrig:
        case kBpmOut:
        case kHalftones:
        case kIntRate: {
            // Fields are evaluated when the focus leaves them, so half-typed numbers are not
            // applied.
            if (code != pw::EN_KILLFOCUS) return true;
            double v = Number(id);
            if (id == kPitch) factor_ = v;
            else if (id == kBpmOrig) {
                // An original tempo of 0 becomes 1 because it is the divisor below. The output
                // tempo is held and the factor follows: with 100 out, entering 80 gives 1.25.
                tempo_ = v == 0 ? 1.0 : v;
                factor_ = bpmOut_ / tempo_;
            } else if (id == kBpmOut) {
                bpmOut_ = v;
                factor_ = bpmOut_ / tempo_;
            } else if (id == kHalftones) {
                // Fractions are dropped, then the factor is built by repeated multiplication. Only
                // one of the loops runs, depending on the sign, and the second constant is the
                // reciprocal of the first: 12 gives about 2, -12 about 0.5.
                int n = static_cast<int>(v);
                factor_ = 1.0;
                for (int k = 0; k < n; ++k) factor_ *= 1.0594631;
                for (int k = 0; k < -n; ++k) factor_ *= 0.9438743076563968;
            } else {
                // The typed internal rate is set against the project rate: 33075 at 22050 gives
                // 1.5.
                factor_ = rate_ ? v / rate_ : 1.0;
            }
            UpdateVaripitch(false);
            return true;
        }
        case kHalf:
        case kQuarter:
        case kOne:
            if (!clicked) return true;
            factor_ = id == kHalf ? 0.5 : id == kQuarter ? 0.25 : 1.0;
            bpmOut_ = tempo_ * factor_;
            UpdateVaripitch(false);
            return true;
        case kClose:
            if (clicked) Close();
            return true;
        default: return false;
    }
}

intptr_t Play::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_VSCROLL) {
        pw::HWND bar = reinterpret_cast<pw::HWND>(l);
        if (bar == Item(kPitchBar)) {
            int code = pw::LOWORD(w);
            // The end of a scroll brings no new position. Passing it on would recompute the factor
            // from the bar's coarse steps and turn a typed 1.0 into 1.002.
            if (code == pw::SB_ENDSCROLL) {
                *handled = true;
                return 0;
            }
            int32_t value = HandleScrollCode(code, static_cast<int16_t>(pw::HIWORD(w)), bar, 1000,
                                             500 - static_cast<int32_t>(std::trunc(-250 * factor_)), 10);
            // The half step points away from zero so that truncation in the reverse formula
            // returns the same bar value: 750 gives 1.002, and 250 * 1.002 = 250.5 truncates to
            // 250, hence 750 again. The bar therefore never yields exactly 0: 500 gives -0.002 and
            // 501 gives 0.006. The ends reach 2.002 either way and are limited in
            // `UpdateVaripitch`.
            factor_ = 2 * 0.002 * (value <= 500 ? value - 500.5 : value - 499.5);
            UpdateVaripitch(true);
            *handled = true;
            return 0;
        }
        if (bar == Item(kVolume)) {
            // Undoes the mirroring of `VolumeFromDevice`. The same level goes into both 16-bit
            // halves, so moving the slider evens out different channel levels: position 16383
            // sends 0xC000C000.
            uint32_t v = 0xFFFF - static_cast<uint32_t>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0));
            int dev = M().mapOutputDevice ? M().mapOutputDevice(device_) : device_;
            if (M().setVolume) M().setVolume(dev, v | (v << 16));
            *handled = true;
            return 0;
        }
    }
    if (msg == pw::WM_TIMER && w == kVolumeTimer) {
        VolumeFromDevice();
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_CLOSE) {
        Close();
        *handled = true;
        return 0;
    }
    return 0;
}

bool Play::PreTranslateMessage(pw::MSG* m) {
    // The key code is the same for p and P. Nothing is done during a modal loop, so this window is
    // not destroyed beneath a dialog it owns.
    if (m->message == pw::WM_KEYDOWN && m->wParam == 'P' && !pw::InModalLoop()) {
        // The character p or P closes the window (edit fields keep their typing).
        pw::HWND f = pw::GetFocus();
        char cls[32] = {};
        if (f) pw::GetClassName(f, cls, sizeof cls);
        if (std::string(cls) != pw::WC_EDIT) {
            // The object may be gone after this call, so no member may be touched before
            // returning.
            Close();
            return true;
        }
    }
    return false;
}

// Saves the position while the window still exists, then destroys it. After `DestroyWindow` the
// object may already be deleted, so the rest uses file-level variables only.
void Play::Close() {
    pw::HWND h = Handle();
    if (!h) return;
    pw::RECT r{};
    pw::GetWindowRect(h, &r);
    g_lastLeft = r.left;
    g_lastTop = r.top;
    g_placed = true;
    pw::KillTimer(h, kVolumeTimer);
    DestroyWindow();
    // The frame may itself have been destroyed by now, hence the check before giving it the focus.
    if (g_frame && pw::IsWindow(g_frame)) pw::SetFocus(g_frame);
}

// Deletes the object, so a `Play` must be created with `new` and not deleted by others once its
// window exists. The global pointer is cleared first so that nothing finds a dead window.
void Play::PostNcDestroy() {
    if (g_window == this) g_window = nullptr;
    delete this;
}

void TogglePlayParameters() {
    if (g_window) {
        // Goes past `Close`, so the saved position stays as the last `Close` left it.
        g_window->DestroyWindow();  // deletes itself after its last message
        return;
    }
    Play* p = new Play(g_frame);
    if (!p->Create()) {
        delete p;
        return;
    }
    g_window = p;
    pw::ShowWindow(p->Handle(), pw::SW_SHOW);
}

int IsPlayParametersOpen() { return g_window ? 1 : 0; }
Play* GetPlayParametersWindow() { return g_window; }

void OpenWindowsMixer() {
    if (M().openWindowsMixer) M().openWindowsMixer();
}

// A negative number means the device currently set for playback, which is what the window's button
// passes. In ASIO mode playback is stopped first and the driver's own panel takes the place of the
// dialog.
void ShowDeviceCaps(int device) {
    if (M().asioMode && M().asioMode()) {
        if (M().stopPlay) M().stopPlay(1);
        if (M().showAsioPanel) M().showAsioPanel();
        return;
    }
    if (device < 0) device = M().mapOutputDevice ? M().mapOutputDevice(GetEngineSettings().PlayDevice) : GetEngineSettings().PlayDevice;
    // This dialog is modal and lives on the stack, unlike `Play`; it belongs to the parameters
    // window if that is open, else to the frame.
    CWaveOutCaps caps(device, g_window ? g_window->Handle() : g_frame);
    caps.DoModal();
}

// ---- CWaveOutCaps ----

CWaveOutCaps::CWaveOutCaps(int device, pw::HWND parent) : DialogWindow(146, parent), device_(device) {}

bool CWaveOutCaps::OnInitDialog() {
    pw::HWND h = Handle();
    WaveOutCapsInfo info;
    // If the query fails the text fields stay as the dialog template has them, but the format grid
    // below is still filled.
    if (M().deviceCaps && M().deviceCaps(device_, &info)) {
        pw::SetDlgItemText(h, 209, info.productName.c_str());
        char v[32];
        // The high byte is the major and the low byte the minor version: 0x0105 is shown as "1.5".
        std::snprintf(v, sizeof v, "%d.%d", static_cast<int>((info.driverVersion >> 8) & 0xFF), static_cast<int>(info.driverVersion & 0xFF));
        pw::SetDlgItemText(h, 210, v);
        pw::SetDlgItemText(h, 213, std::to_string(info.manufacturerId).c_str());
        pw::SetDlgItemText(h, 215, std::to_string(info.productId).c_str());
        pw::CheckDlgButton(h, 218, info.volume);
        pw::CheckDlgButton(h, 219, info.balance);
        pw::CheckDlgButton(h, 214, info.pitch);
        pw::CheckDlgButton(h, 216, info.sampleAccurate);
    }
    static const int kRates[7] = {192000, 96000, 88200, 48000, 44100, 32000, 22050};
    // Check box ids, one row for each entry of `kRates` and one column for each entry of `kBits`;
    // the three tables must keep the same order. The ids count within this dialog only, so 141 has
    // nothing to do with `kPitchBar`.
    static const int kGrid[7][3] = {{3908, 3911, 3915}, {3909, 3912, 3916}, {3907, 3913, 3917}, {3910, 3914, 3918},
                                    {133, 134, 137},    {138, 139, 140},    {141, 142, 143}};
    static const int kBits[3] = {16, 24, 32};
    for (int r = 0; r < 7; ++r)
        for (int b = 0; b < 3; ++b) {
            bool ok = M().formatSupported && M().formatSupported(device_, kRates[r], kBits[b]);
            // Combinations that have no check box in the dialog template are skipped.
            if (Item(kGrid[r][b])) pw::CheckDlgButton(h, kGrid[r][b], ok);
        }
    // The device's volume and balance are set in the ALSA or JACK mixer, not through a
    // Windows mixer.
    for (int id : {218, 219})
        GreyWithTip(h, id, "The Windows mixer does not exist on Linux: set the device's volume and balance "
                           "in the ALSA mixer (alsamixer) or the JACK client's own.");
    bool wdm = (GetEngineSettings().Flags4 & 0x4000) != 0;
    // The text shown is copied from one of two other controls of the dialog, so the wording stays
    // in the template.
    pw::SetDlgItemText(h, 3921, pw::GetDlgItemString(h, wdm ? 3919 : 3920).c_str());
    return true;
}

void ShowPreloadDialog(pw::HWND owner) {
    // The base class is enough here because the dialog adds no behaviour of its own; the call
    // returns once it is closed.
    pw::DialogWindow dlg(159, owner);
    dlg.DoModal();
}
