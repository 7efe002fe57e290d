// The dialogs of the destructive processing.
#include "app/offline/ProcessDialogs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/offline/OfflineCommands.h"
#include "app/options/QualityOptions.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramHelp.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/destructive/SampleFormat.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/UndoHist.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/PageCache.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "storage/wave/Broadcast.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/VXEdit.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ShellColours.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditRules.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

pw::HWND Owner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// The text is cut at 63 characters by snprintf. The format must take exactly one double, so floats
// are passed here widened, and "%4.2lf" and "%4.2f" behave the same.
std::string Format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
// Parses the leading number and ignores the rest: "12abc" gives 12, and an empty field, a lone "-"
// or plain text gives 0. Callers therefore can't tell an empty field from a typed 0.
int32_t IntOf(pw::HWND dlg, int id) { return static_cast<int32_t>(std::strtol(pw::GetDlgItemString(dlg, id).c_str(), nullptr, 10)); }
// Setting the text of an edit control sends EN_CHANGE to the dialog before this call returns. The
// dialogs below rely on that to move their scroll bars, and need a guard flag where it would
// recurse.
void SetInt(pw::HWND dlg, int id, int32_t v) { pw::SetDlgItemText(dlg, id, std::to_string(v).c_str()); }

// ---- the look of the normalize and DC offset dialogs ----

// The caption colours of the dialog skin: white on grey, as the options dialogs show them.
constexpr pg::COLORREF kCaptionText = pg::RGB(255, 255, 255), kCaptionFace = pg::RGB(0x7C, 0x7C, 0x7C);
constexpr pg::COLORREF kButtonFace = pg::RGB(0xD8, 0xD0, 0xC4);

// An etched group frame whose caption is drawn over its top edge in the caption colours.
class CCaptionFrame : public CColoredFrame {
public:
    // Only WM_PAINT is replaced; everything else goes to the base class. The base handler must not
    // see WM_PAINT as well, because BeginPaint and EndPaint here already validate the update
    // region.
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
        if (msg != pw::WM_PAINT) return CColoredFrame::WindowProc(msg, w, l);
        pw::PAINTSTRUCT ps;
        pg::HDC dc = pw::BeginPaint(Handle(), &ps);
        if (dc) {
            Paint(dc);
            const std::string text = pw::GetWindowString(Handle());
            if (!text.empty()) {
                // WM_GETFONT gives null when the control uses the system font. The DC then keeps
                // its default font, old stays null and there is nothing to select back.
                auto font = reinterpret_cast<pg::HFONT>(pw::SendMessage(Handle(), pw::WM_GETFONT, 0, 0));
                pg::HFONT old = font ? dc->SelectObject(font) : nullptr;
                pg::TEXTMETRIC tm;
                dc->GetTextMetrics(&tm);
                const pw::SIZE size = dc->GetTextExtent(text);
                // The caption box starts 6 pixels in and is 8 wider than the text, which leaves 4
                // pixels on each side of the centred caption. A text 40 pixels wide fills 6 to 54.
                pw::RECT r{6, 0, 6 + size.cx + 8, tm.tmHeight};
                dc->FillSolidRect(&r, kCaptionFace);
                dc->SetTextColor(kCaptionText);
                dc->SetBkMode(pg::TRANSPARENT);
                dc->DrawText(text, &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER);
                if (old) dc->SelectObject(old);
            }
        }
        pw::EndPaint(Handle(), &ps);
        return 0;
    }
};

// Colour buttons and captioned frames attached to a dialog's controls.
struct DialogLook {
    // Holding the controls by pointer keeps each object at a fixed address while the vectors grow.
    // They live as long as the dialog object that owns this record.
    std::vector<std::unique_ptr<CColorButton>> buttons;
    std::vector<std::unique_ptr<CCaptionFrame>> frames;
    // An id that the dialog template lacks, or whose Create fails, is skipped: the object is
    // destroyed at the end of its loop pass and the plain control stays as it was. One list of ids
    // can so hold optional controls.
    void Apply(pw::HWND dlg, std::initializer_list<int> buttonIds, std::initializer_list<int> frameIds) {
        for (int id : buttonIds) {
            auto b = std::make_unique<CColorButton>();
            if (pw::GetDlgItem(dlg, id) && b->Create(id, dlg, kButtonFace, pg::RGB(0, 0, 0), 0, 2, 0, 0))
                buttons.push_back(std::move(b));
        }
        for (int id : frameIds) {
            auto f = std::make_unique<CCaptionFrame>();
            if (pw::GetDlgItem(dlg, id) && f->Create(id, dlg, 1)) frames.push_back(std::move(f));
        }
    }
};

// The dialog face colour for the dialog and its statics, the window colour for edits.
bool PlainDialogColour(pw::UINT msg, pw::WPARAM w, intptr_t* brush) {
    // The WM_CTLCOLOR messages have consecutive numbers, from the message box to the static
    // control, so two comparisons recognise them all. Any other message returns false and leaves
    // the brush untouched.
    if (msg < pw::WM_CTLCOLORMSGBOX || msg > pw::WM_CTLCOLORSTATIC) return false;
    // The shared colours and brushes are made on first use; a null face brush means that
    // SetDialogColours has not run yet.
    if (!DialogFaceBrush) SetDialogColours();
    auto dc = reinterpret_cast<pg::HDC>(w);
    const bool edit = msg == pw::WM_CTLCOLOREDIT || msg == pw::WM_CTLCOLORLISTBOX;
    if (dc) {
        dc->SetTextColor(pg::RGB(0, 0, 0));
        dc->SetBkColor(edit ? WindowColor : DialogFaceColor);
    }
    *brush = reinterpret_cast<intptr_t>(edit ? WindowBrush : DialogFaceBrush);
    return true;
}

// ---- Fade In/Out ----

constexpr int kFadeEdit[3] = {1180, 1185, 1190};
constexpr int kFadeBar[3] = {1181, 1186, 1191};
constexpr int kFadeFrame = 1197;

class CFade : public pw::DialogWindow {
public:
    // The dialog works directly on the caller's record and does not own it, so the record must
    // outlive the dialog.
    explicit CFade(FadeDialogValues* v) : pw::DialogWindow(115, Owner()), v_(v) {}

protected:
    bool OnInitDialog() override {
        KeepRunning = 1;
        for (int i = 0; i < 3; ++i) pw::SetScrollRange(Item(kFadeBar[i]), pw::SB_CTL, 0, 200, false);
        // Without the guard the first SetInt would raise EN_CHANGE and draw a curve while the
        // other two fields are still empty. Sync runs once, after all three are filled.
        updating_ = true;
        SetInt(Handle(), kFadeEdit[0], v_->start);
        SetInt(Handle(), kFadeEdit[1], v_->end);
        SetInt(Handle(), kFadeEdit[2], v_->curve);
        updating_ = false;
        Sync();
        return true;
    }
    // The exchange writes straight into the caller's record. The limits must stay equal to those
    // in OnCommand, which corrects the fields while they are typed in: 0 to 200 for the gains,
    // -100 to 100 for the curve.
    void DoDataExchange(pw::DataExchange& dx) override {
        dx.Text(kFadeEdit[0], v_->start);
        dx.MinMax(kFadeEdit[0], v_->start, 0, 200);
        dx.Text(kFadeEdit[1], v_->end);
        dx.MinMax(kFadeEdit[1], v_->end, 0, 200);
        dx.Text(kFadeEdit[2], v_->curve);
        dx.MinMax(kFadeEdit[2], v_->curve, -100, 100);
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // Each entry is a button id, the index of the edit it fills and the value: button 1183
        // puts 50 into edit 0, the start.
        static constexpr struct {
            int id, edit, value;
        } presets[] = {{1182, 0, 100}, {1183, 0, 50}, {1184, 0, 0},   {1187, 1, 100}, {1188, 1, 50},
                       {1189, 1, 0},   {1192, 2, 100}, {1193, 2, 0}, {1194, 2, -100}};
        for (const auto& p : presets)
            if (id == p.id && code == pw::BN_CLICKED) {
                // No Sync is needed here. The new text raises EN_CHANGE, which comes back into
                // this method with updating_ false and moves the bar and redraws the preview.
                SetInt(Handle(), kFadeEdit[p.edit], p.value);
                return true;
            }
        // Button 1195 sets a rise from 0 to 100 and 1196 a fall from 100 to 0; the curve field
        // keeps its value. Each of the two SetInt calls redraws the preview through EN_CHANGE.
        if (code == pw::BN_CLICKED && (id == 1195 || id == 1196)) {
            SetInt(Handle(), kFadeEdit[0], id == 1195 ? 0 : 100);
            SetInt(Handle(), kFadeEdit[1], id == 1195 ? 100 : 0);
            return true;
        }
        for (int i = 0; i < 3; ++i)
            if (id == kFadeEdit[i] && code == pw::EN_CHANGE && !updating_) {
                const int lo = i == 2 ? -100 : 0, hi = i == 2 ? 100 : 200;
                const int32_t v = IntOf(Handle(), id);
                // The text is rewritten only when it is out of range, so that typing is not
                // disturbed: a typed 250 becomes 200, while a lone "-" in the curve field counts
                // as 0 and stays, ready for its digits. The guard keeps the rewrite from entering
                // this branch again.
                if (v < lo || v > hi) {
                    updating_ = true;
                    SetInt(Handle(), id, std::clamp(v, lo, hi));
                    updating_ = false;
                }
                Sync();
                return true;
            }
        return false;
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_VSCROLL) {
            for (int i = 0; i < 3; ++i)
                if (reinterpret_cast<pw::HWND>(l) == Item(kFadeBar[i])) {
                    // The move starts from the bar's stored position, so a code not listed here,
                    // such as the end of scrolling, writes the same value back. The thumb codes
                    // carry the position in the high word of w.
                    int pos = pw::GetScrollPos(Item(kFadeBar[i]), pw::SB_CTL);
                    const int code = static_cast<int>(w & 0xFFFF);
                    if (code == pw::SB_LINEUP) pos -= 1;
                    if (code == pw::SB_LINEDOWN) pos += 1;
                    if (code == pw::SB_PAGEUP) pos -= 10;
                    if (code == pw::SB_PAGEDOWN) pos += 10;
                    if (code == pw::SB_THUMBPOSITION || code == pw::SB_THUMBTRACK) pos = static_cast<int>(w >> 16);
                    pos = std::clamp(pos, 0, 200);
                    // Position 0 is the top of a vertical bar, hence the subtraction: one line up
                    // from 50 gives 49, which is a start of 151 or a curve of 51. Only the edit is
                    // set; its EN_CHANGE then moves the thumb through Sync.
                    SetInt(Handle(), kFadeEdit[i], (i == 2 ? 100 : 200) - pos);
                    *handled = true;
                    return 0;
                }
        }
        if (msg == pw::WM_PAINT) {
            // The preview area (the hidden frame control's place) is drawn here,
            // after the dialog's background.
            pw::PAINTSTRUCT ps;
            // The empty paint pair erases the background and validates the update region; without
            // it WM_PAINT would be sent again without end. The curve goes through a DC of its own,
            // since the paint DC is clipped to the invalid part.
            pw::BeginPaint(Handle(), &ps);
            pw::EndPaint(Handle(), &ps);
            Sync();
            *handled = true;
        }
        return 0;
    }

private:
    // The scroll bars (top = 200) and the preview follow the edits.
    void Sync() {
        // Reads the fields instead of v_, which is filled only by the data exchange. The preview
        // therefore shows what is typed at the moment, also before OK.
        const int32_t v[3] = {IntOf(Handle(), kFadeEdit[0]), IntOf(Handle(), kFadeEdit[1]), IntOf(Handle(), kFadeEdit[2])};
        pw::SetScrollPos(Item(kFadeBar[0]), pw::SB_CTL, 200 - v[0], true);
        pw::SetScrollPos(Item(kFadeBar[1]), pw::SB_CTL, 200 - v[1], true);
        // All three bars run from 0 to 200, so the curve is shifted by 100: curve 100 is at the
        // top, 0 in the middle at position 100 and -100 at the bottom.
        pw::SetScrollPos(Item(kFadeBar[2]), pw::SB_CTL, 100 - v[2], true);
        DrawFadeCurve(Handle(), v[0], v[1], v[2]);
    }
    FadeDialogValues* v_;
    // True while the dialog itself writes an edit; EN_CHANGE is then ignored.
    bool updating_ = false;
};

// Gives the preview area in client coordinates of the dialog. The fixed rectangle serves only when
// the frame control is missing; otherwise the frame's screen rectangle is mapped to the dialog and
// shrunk by one pixel on each side.
pw::RECT FadeArea(pw::HWND dlg) {
    pw::RECT r{20, 225, 420, 425};
    if (pw::HWND f = pw::GetDlgItem(dlg, kFadeFrame)) {
        pw::GetWindowRect(f, &r);
        pw::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
        pw::MapWindowPoints(nullptr, dlg, p, 2);
        r = {p[0].x + 1, p[0].y + 1, p[1].x - 1, p[1].y - 1};
    }
    return r;
}

// ---- Filter ----

class CFilter : public pw::DialogWindow {
public:
    CFilter() : pw::DialogWindow(118, Owner()) {}
    int32_t band = 0, bandFreq = 0, high = 0, low = 0, onBand = 0, onHigh = 0, onLow = 0;

protected:
    bool OnInitDialog() override {
        // The ranges must be set before the texts: each SetInt below raises EN_CHANGE, and
        // OnCommand then sets the thumb, which would be cut to the default range of the bar.
        for (int b : {1201, 1204, 1208}) pw::SetScrollRange(Item(b), pw::SB_CTL, 0, 20000, false);
        SetInt(Handle(), 1200, high);
        SetInt(Handle(), 1203, bandFreq);
        SetInt(Handle(), 1206, band);
        SetInt(Handle(), 1207, low);
        pw::CheckDlgButton(Handle(), 1202, onHigh);
        pw::CheckDlgButton(Handle(), 1205, onBand);
        pw::CheckDlgButton(Handle(), 1209, onLow);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        static constexpr int pairs[3][2] = {{1200, 1201}, {1203, 1204}, {1207, 1208}};
        for (const auto& p : pairs)
            if (id == p[0] && code == pw::EN_CHANGE) {
                // The top of the bar is 20000, so a field of 5000 puts the thumb at 15000. The
                // clamp applies to the thumb; the typed text is not rewritten.
                pw::SetScrollPos(Item(p[1]), pw::SB_CTL, 20000 - std::clamp(IntOf(Handle(), p[0]), 0, 20000), true);
                return true;
            }
        return id == 1210;  // "Preview" does nothing
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        static constexpr int pairs[3][2] = {{1200, 1201}, {1203, 1204}, {1207, 1208}};
        if (msg != pw::WM_VSCROLL) return 0;
        for (const auto& p : pairs)
            if (reinterpret_cast<pw::HWND>(l) == Item(p[1])) {
                int pos = pw::GetScrollPos(Item(p[1]), pw::SB_CTL);
                const int code = static_cast<int>(w & 0xFFFF);
                if (code == pw::SB_LINEUP) pos -= 1;
                if (code == pw::SB_LINEDOWN) pos += 1;
                if (code == pw::SB_PAGEUP) pos -= 10;
                if (code == pw::SB_PAGEDOWN) pos += 10;
                // The position arrives in 16 bits, which is enough for the range of 20000. As in
                // the fade dialog only the edit is written, and its EN_CHANGE sets the thumb.
                if (code == pw::SB_THUMBPOSITION || code == pw::SB_THUMBTRACK) pos = static_cast<int>(w >> 16);
                SetInt(Handle(), p[0], 20000 - std::clamp(pos, 0, 20000));
                *handled = true;
            }
        return 0;
    }
    // The fields are copied to the members only here, so after a cancel they still hold what
    // RunFilterDialog put in. The band width in 1206 has no scroll bar and is read like the
    // others.
    void OnOK() override {
        high = IntOf(Handle(), 1200);
        bandFreq = IntOf(Handle(), 1203);
        band = IntOf(Handle(), 1206);
        low = IntOf(Handle(), 1207);
        onHigh = pw::IsDlgButtonChecked(Handle(), 1202) ? 1 : 0;
        onBand = pw::IsDlgButtonChecked(Handle(), 1205) ? 1 : 0;
        onLow = pw::IsDlgButtonChecked(Handle(), 1209) ? 1 : 0;
        EndDialog(pw::IDOK);
    }
};

// ---- Remove DC Offset ----

// The measurement shared by the dialog's timer and the worker thread.
struct DcMeasureStateRecord {
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    // The worker writes these while the dialog's timer reads them, hence the atomics. The plain
    // fields above are set before the thread starts and are not changed while it runs.
    std::atomic<float> left{0}, right{0};
    std::atomic<int> done{0};
    std::atomic<int> stop{0};
};
DcMeasureStateRecord DcMeasureState;

void DcMeasureThread() {
    DcMeasureStateRecord& s = DcMeasureState;
    ProjektInfo* pi = s.project;
    // An unsuitable project or an empty range ends the worker with done still 0. The timer then
    // never fills in the results, and the fields keep the text of the dialog template.
    if (!pi || !IsProjektValid(pi) || pi->pi_Kind != 1 || s.start >= s.end || pi->pi_Mode <= 0) return;
    float l = 0, r = 0;
    MeasureProjectMeans(pi, s.start, s.end, &l, &r);
    s.left = l;
    s.right = r;
    // Set last, after both means, so a timer tick that sees done also reads the final left and
    // right values.
    s.done = 1;
}

std::string DbText(float mean) {
    // A mean of at most half a sample step counts as no offset; the test also keeps a mean of 0
    // away from the logarithm.
    if (std::fabs(mean) <= 0.5f) return "---";
    // The factor is 1/32767, so the level is relative to 16-bit full scale: a mean of 32767 gives
    // 0.0 dB and one of 32.767 gives -60.0 dB. The sign of the offset is dropped.
    return Format("%.1f dB", 20.0 * std::log10(std::fabs(mean) * 3.0518509475997192e-05));
}

class CRemoveDC : public pw::DialogWindow {
public:
    CRemoveDC() : pw::DialogWindow(700, Owner()) {}
    float threshold = -90.0f;
    int stereo = 1;

protected:
    bool OnInitDialog() override {
        look_.Apply(Handle(), {pw::IDOK, pw::IDCANCEL, pw::IDHELP}, {1220, 1227});
        pw::SetDlgItemText(Handle(), 1228, Format("%.1f dB", threshold).c_str());
        pw::CheckDlgButton(Handle(), 1229, stereo ? 1 : 0);
        ProjektInfo* pi = DcMeasureState.project;
        if (pi) {
            SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
            // A single one-channel track has no right value and no channels to treat separately,
            // so the right-hand fields and the stereo check box are hidden.
            if (t && t->si_Channels == 1 && pi->pi_Mode == 1)
                for (int id : {1222, 1224, 1225, 1229}) pw::ShowWindow(Item(id), pw::SW_HIDE);
            pw::SendMessage(Item(1226), pw::PBM_SETRANGE32, 0, 1024);
            // The dialog polls the worker 20 times a second; the timer stops itself when the
            // results are shown, and OnOK and OnCancel stop it if it is still running.
            pw::SetTimer(Handle(), 1, 50, nullptr);
        } else {
            pw::ShowWindow(Item(1226), pw::SW_HIDE);
            for (int id : {1221, 1222, 1224}) pw::EnableWindow(Item(id), false);
        }
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        if (id == 1228 && code == pw::EN_KILLFOCUS) {
            // Parsing stops at the unit, so "-60 dB" gives -60. A value of 0 or more, or text
            // without a number, is refused, and the field is rewritten with the last valid
            // threshold.
            const double v = std::strtod(pw::GetDlgItemString(Handle(), 1228).c_str(), nullptr);
            if (v < 0) threshold = static_cast<float>(v);
            pw::SetDlgItemText(Handle(), 1228, Format("%.1f dB", threshold).c_str());
            return true;
        }
        if (id == pw::IDHELP && code == pw::BN_CLICKED) {
            WinHelp(kHelpGeneral);
            return true;
        }
        return false;
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM, bool* handled) override {
        intptr_t brush = 0;
        if (PlainDialogColour(msg, w, &brush)) {
            *handled = true;
            return brush;
        }
        if (msg != pw::WM_TIMER) return 0;
        *handled = true;
        ProjektInfo* pi = DcMeasureState.project;
        SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        // The full count is channels times range length times pi_Mode, multiplied in 64 bits
        // because long ranges exceed 32. With 2 channels, a range of 1000 and a pi_Mode of 1 it is
        // 2000, and progress 500 puts the bar at 256 of 1024.
        const int64_t total = t ? static_cast<int64_t>(std::max(1, t->si_Channels)) *
                                      (DcMeasureState.end - DcMeasureState.start) * std::max<int32_t>(1, pi->pi_Mode)
                                : 1;
        const int64_t done = DcMeasureProgress.load();
        pw::SendMessage(Item(1226), pw::PBM_SETPOS, static_cast<pw::WPARAM>(total > 0 ? done * 1024 / total : 0), 0);
        // Both conditions are needed: the counter can reach the total before the worker has stored
        // the means and set done.
        if (done >= total && DcMeasureState.done) {
            pw::KillTimer(Handle(), 1);
            pw::ShowWindow(Item(1226), pw::SW_HIDE);
            pw::SetDlgItemText(Handle(), 1223, DbText(DcMeasureState.left).c_str());
            pw::SetDlgItemText(Handle(), 1225, DbText(DcMeasureState.right).c_str());
        }
        return 0;
    }
    void OnOK() override {
        // The threshold is read again because pressing Enter closes the dialog while the focus is
        // still in the field, without the EN_KILLFOCUS that normally takes the value over.
        const double v = std::strtod(pw::GetDlgItemString(Handle(), 1228).c_str(), nullptr);
        if (v < 0) threshold = static_cast<float>(v);
        stereo = pw::IsDlgButtonChecked(Handle(), 1229) ? 1 : 0;
        pw::KillTimer(Handle(), 1);
        EndDialog(pw::IDOK);
    }
    void OnCancel() override {
        pw::KillTimer(Handle(), 1);
        EndDialog(pw::IDCANCEL);
    }

private:
    DialogLook look_;
};

// ---- Normalization ----

class CNormal : public CBeautyDialog {
public:
    CNormal() : CBeautyDialog(2161, Owner(), kBeautyStyle) {}
    // The target is a percentage of full scale. The peak and the full scale only have to be in the
    // same unit, as the texts are made from their ratio; RunNormalizeDialog sets both.
    float target = 100.0f, peak = 0.0f, full = 32767.0f;
    // Mode 1 stands for the destructive button 1251 and 0 for the virtual button 1250. OnOK reads
    // all of these back from the buttons except destructiveOnly, which only overrides the initial
    // choice.
    int mode = 1, unified = 0, copy = 0, crossfade = 0, destructiveOnly = 0;
    ProjektInfo* project = nullptr;

    // The one place where the target changes: the fader and the fields follow it;
    // skip bits 1, 2, 4 leave the percent, dB or peak-change field (being typed in).
    void UpdateNormalizeDisplay(float t, int skip) {
        // Writing the fields raises EN_CHANGE, which ends here while updating_ is set. A target
        // outside 0 to 400 is ignored and the typed text stays until the field loses the focus,
        // when OnCommand rewrites it from the last valid target.
        if (updating_ || t < 0 || t > 400) return;
        updating_ = true;
        target = t;
        // The fader has whole percents only, while target keeps the fraction: 50.12 puts the fader
        // at 50 and still shows 50.12 in the field.
        fader_.SetPos(static_cast<int>(std::lround(t)));
        const NormalizeTexts s = NormalizeDisplay(t, peak, full);
        if (!(skip & 1)) pw::SetDlgItemText(Handle(), 1241, s.percent.c_str());
        if (!(skip & 2)) pw::SetDlgItemText(Handle(), 1242, s.db.c_str());
        if (!(skip & 4)) pw::SetDlgItemText(Handle(), 1243, s.peakChange.c_str());
        pw::SetDlgItemText(Handle(), 1244, s.peakMaximum.c_str());
        updating_ = false;
    }

protected:
    bool OnInitDialog() override {
        KeepRunning = 1;
        CBeautyDialog::OnInitDialog();
        const bool view = IsWaveView(project), plain = IsVirtualProject(project) && !view;
        // A wave project can only be processed destructively, so the virtual button is disabled. A
        // wave view starts as virtual, and for other projects the caller's mode decides.
        // CheckDlgButton does not clear the partner button.
        if (IsWaveProject(project)) {
            pw::CheckDlgButton(Handle(), 1250, 0);
            pw::EnableWindow(Item(1250), false);
            pw::CheckDlgButton(Handle(), 1251, 1);
        } else if (view) {
            pw::CheckDlgButton(Handle(), 1250, 1);
        } else {
            pw::CheckDlgButton(Handle(), mode ? 1251 : 1250, 1);
        }
        if (IsWaveProject(project) || view) {
            pw::EnableWindow(Item(1255), false);
            pw::EnableWindow(Item(1256), false);
        }
        if (destructiveOnly) {
            pw::CheckDlgButton(Handle(), 1250, 0);
            pw::CheckDlgButton(Handle(), 1251, 1);
        }
        pw::CheckDlgButton(Handle(), unified ? 1256 : 1255, 1);
        pw::CheckDlgButton(Handle(), 1252, copy);
        pw::CheckDlgButton(Handle(), 1253, crossfade);
        if (!plain) pw::ShowWindow(Item(1253), pw::SW_SHOW);
        // Must follow the checks above, because it reads button 1250.
        CopyVisibility();
        look_.Apply(Handle(), {1245, 1246, 1247, 1248, 1258, 1259, 1260, 1262, pw::IDOK, pw::IDCANCEL, pw::IDHELP},
                    {1249, 1254, 1257});
        // The fader 0..400 % (top 400) and the three numeric edits with their ranges and steps.
        fader_.AttachDlgItem(Handle(), 1240);
        fader_.Create(1240, 400, 100, 0, static_cast<int>(std::lround(std::clamp(target, 0.0f, 400.0f))), Handle(), 578,
                      577, 608, 0, 0, static_cast<pg::COLORREF>(-1));
        struct EditSetup {
            VXEdit* edit;
            int id;
            float step, maximum, minimum;
            const char* format;
        } edits[] = {{&percent_, 1241, 1.0f, 400.0f, 0.0f, "%.2f"},
                     {&db_, 1242, 0.1f, 40.0f, -40.0f, "%.2f"},
                     {&change_, 1243, 0.1f, 200.0f, -200.0f, "%+.2f"}};
        for (const EditSetup& e : edits) {
            e.edit->AttachDlgItem(Handle(), e.id);
            e.edit->SetRange(e.step, e.maximum, e.minimum, 0);
            e.edit->SetFormat(e.format);
        }
        UpdateNormalizeDisplay(target, 0);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (CBeautyDialog::OnCommand(id, code, control)) return true;
        const double typed = std::strtod(pw::GetDlgItemString(Handle(), id).c_str(), nullptr);
        switch (id) {
            case pw::IDHELP:
                WinHelp(kHelpGeneral);
                return true;
            case 1241:
                if (code == pw::EN_CHANGE) UpdateNormalizeDisplay(static_cast<float>(typed), 1);
                else if (code == pw::EN_KILLFOCUS) UpdateNormalizeDisplay(target, 0);
                return true;
            case 1242:
                // Turns dB into percent: -6 dB gives about 50.12 %. The skip bit leaves this field
                // alone, so that the formatted text doesn't replace what is being typed.
                if (code == pw::EN_CHANGE) UpdateNormalizeDisplay(static_cast<float>(100.0 * std::pow(10.0, typed * 0.05)), 2);
                else if (code == pw::EN_KILLFOCUS) UpdateNormalizeDisplay(target, 0);
                return true;
            case 1243:
                // The inverse of the peak change in NormalizeDisplay. With a peak at half of full
                // scale, +6.02 dB gives a target of about 100 %. A full scale of 0 would divide by
                // zero and is left out.
                if (code == pw::EN_CHANGE && full > 0)
                    UpdateNormalizeDisplay(static_cast<float>(std::pow(10.0, typed * 0.05) * peak * 100.0 / full), 4);
                else if (code == pw::EN_KILLFOCUS) UpdateNormalizeDisplay(target, 0);
                return true;
            case 1245: UpdateNormalizeDisplay(200, 0); return true;
            case 1246: UpdateNormalizeDisplay(100, 0); return true;
            case 1247: UpdateNormalizeDisplay(95, 0); return true;
            case 1248: UpdateNormalizeDisplay(50, 0); return true;
            case 1250: case 1251: CopyVisibility(); return true;
            // Stores the target and the channel choice as the hot key's settings at once, without
            // waiting for OK. Bit 0x10 set means that 1255, the independent choice, is checked.
            case 1259:
                GetSettings().NormFaktorHotKey = target;
                if (pw::IsDlgButtonChecked(Handle(), 1255)) GetSettings().Flags4 |= 0x10u;
                else GetSettings().Flags4 &= ~0x10u;
                return true;
            case 1260: {
                UpdateNormalizeDisplay(GetSettings().NormFaktorHotKey, 0);
                const bool independent = (GetSettings().Flags4 & 0x10u) != 0;
                // Both buttons are written because CheckDlgButton changes only the one it is
                // given; the same holds for the pair below.
                pw::CheckDlgButton(Handle(), 1255, independent);
                pw::CheckDlgButton(Handle(), 1256, !independent);
                if (IsVirtualProject(project) && !IsWaveView(project)) {
                    pw::CheckDlgButton(Handle(), 1250, 1);
                    pw::CheckDlgButton(Handle(), 1251, 0);
                }
                return true;
            }
            case 1258:
                // The setting and the global factor are both updated before the call, so the
                // preview starts with the target now shown.
                GetSettings().NormFaktor = target;
                NormFaktor = target;
                PreviewOfflineEffect(project, 1, nullptr);
                return true;
            case 1261: return true;  // "Play Solo": hidden, without an action
            case 1262: {
                // "Extended options...": how destructive effects store their results.
                CDestructEffectOptions options(Handle());
                options.DoModal();
                return true;
            }
            default: return false;
        }
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_VSCROLL && reinterpret_cast<pw::HWND>(l) == Item(1240)) {
            // The fader counts upwards to 400 at its top, so its position is the percentage and
            // needs no subtraction, unlike the scroll bars of the other dialogs. Moving it drops
            // any fraction of the target.
            UpdateNormalizeDisplay(static_cast<float>(fader_.GetPos()), 0);
            *handled = true;
            return 0;
        }
        return CBeautyDialog::OnMessage(msg, w, l, handled);
    }
    // The target is not read here, because UpdateNormalizeDisplay has kept it current with every
    // change.
    void OnOK() override {
        mode = pw::IsDlgButtonChecked(Handle(), 1251) ? 1 : 0;
        unified = pw::IsDlgButtonChecked(Handle(), 1256) ? 1 : 0;
        copy = pw::IsDlgButtonChecked(Handle(), 1252) ? 1 : 0;
        crossfade = pw::IsDlgButtonChecked(Handle(), 1253) ? 1 : 0;
        EndDialog(pw::IDOK);
    }

private:
    void CopyVisibility() {
        // A copy only makes sense when samples are rewritten, so the box is hidden in virtual
        // mode, and in a wave view whichever mode is chosen.
        const bool hide = IsWaveView(project) || pw::IsDlgButtonChecked(Handle(), 1250);
        pw::ShowWindow(Item(1252), hide ? pw::SW_HIDE : pw::SW_SHOW);
    }
    bool updating_ = false;
    DialogLook look_;
    KV_Fader fader_;
    VXEdit percent_, db_, change_;
};

// ---- Change Bit Resolution ----

class CConvert : public pw::DialogWindow {
public:
    CConvert() : pw::DialogWindow(125, Owner()) {}
    // Index 0 to 15 stands for 1 to 16 bits and 16 for 32 bits; -1 means no choice.
    int index = -1;

protected:
    bool OnInitDialog() override {
        if (index >= 0 && index < 16) pw::CheckDlgButton(Handle(), 1270 + index, 1);
        return true;
    }
    void OnOK() override {
        index = -1;
        // Without a checked button the index stays -1, which RunConvertDialog treats like a
        // cancel.
        for (int i = 0; i < 17; ++i)
            if (pw::IsDlgButtonChecked(Handle(), 1270 + i)) index = i;
        EndDialog(pw::IDOK);
    }
};

}  // namespace

// ---- public ----

std::vector<int32_t> FadeCurveWalk(const pw::RECT& area, int32_t startPercent, int32_t endPercent, int32_t curve) {
    // The gains are taken from the shared FadeState that this call fills, so the curve drawn uses
    // the same converted values. Every preview overwrites that state.
    SetFadeState(startPercent, endPercent, curve);
    // A width of at least 1 keeps the divisions below valid for an empty area.
    const int32_t w = std::max(1, static_cast<int32_t>(area.right - area.left));
    const int32_t h = area.bottom - area.top;
    const int32_t a = (FadeState.endGain - FadeState.startGain) / w;
    // The slope starts at (curve + 100) % of the average step and changes evenly, so every curve
    // ends near the same gain. For a gain change of 1000000 over 100 pixels the average is 10000;
    // curve 100 starts at 20000 and bends by -200 a pixel down to 0, and curve 0 stays straight.
    int32_t slope = static_cast<int32_t>(static_cast<int64_t>(a) * (FadeState.curve + 100) / 100);
    const int32_t bend = (a - slope) * 2 / w;
    int64_t g = FadeState.startGain;
    auto y = [&](int64_t gain) {
        const int32_t v = static_cast<int32_t>(area.bottom - h * static_cast<double>(gain) * 3.7252910756181934e-09);
        // Gains beyond the scale are held inside the area. The area must be at least one pixel
        // high, as std::clamp needs its lower limit not above the upper one.
        return std::clamp(v, static_cast<int32_t>(area.top), static_cast<int32_t>(area.bottom - 1));
    };
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(w) + 1);
    out.push_back(y(g));
    for (int32_t i = 0; i < w; ++i) {
        g += slope;
        slope += bend;
        out.push_back(y(g));
    }
    return out;
}

void DrawFadeCurve(pw::HWND dialog, int32_t startPercent, int32_t endPercent, int32_t curve) {
    // The area is in client coordinates, which is what the DC from GetDC uses.
    const pw::RECT area = FadeArea(dialog);
    const std::vector<int32_t> ys = FadeCurveWalk(area, startPercent, endPercent, curve);
    pg::HDC dc = pw::GetDC(dialog);
    if (!dc) return;
    pg::HBRUSH black = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
    dc->FillRect(&area, black);
    pg::HPEN green = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(0, 255, 0));
    pg::HPEN old = dc->SelectObject(green);
    dc->MoveToEx(area.left, ys[0], nullptr);
    // There is one more value than there are columns. The start and the first step share the left
    // column, so the last point falls on the last column inside the area.
    for (size_t i = 1; i < ys.size(); ++i) dc->LineTo(area.left + static_cast<int32_t>(i) - 1, ys[i]);
    // The pen has to be selected out of the DC before it is deleted, as GDI can't delete an object
    // in use.
    dc->SelectObject(old);
    pg::DeleteObject(green);
    pg::DeleteObject(black);
    pw::ReleaseDC(dialog, dc);
}

int RunFadeDialog(FadeDialogValues* v) {
    if (!v) return 0;
    v->start = std::clamp(v->start, 0, 200);
    v->end = std::clamp(v->end, 0, 200);
    // The curve always opens straight, whatever the record held; only the start and end values are
    // carried over from the caller.
    v->curve = 0;
    CFade dlg(v);
    return dlg.DoModal() == pw::IDOK ? 1 : 0;
}

int RunFilterDialog() {
    SettingsRecord& s = GetSettings();
    CFilter dlg;
    dlg.band = s.BandPassWidth;
    dlg.bandFreq = s.BandPassCenter;
    dlg.high = s.HighPassCenter;
    dlg.low = s.LowPassCenter;
    dlg.onLow = (s.PassSelect & 1) != 0;
    dlg.onBand = (s.PassSelect & 2) != 0;
    dlg.onHigh = (s.PassSelect & 4) != 0;
    if (dlg.DoModal() != pw::IDOK) return 0;
    s.BandPassWidth = dlg.band;
    s.BandPassCenter = dlg.bandFreq;
    s.HighPassCenter = dlg.high;
    s.LowPassCenter = dlg.low;
    // The bits are 1 for low, 2 for band and 4 for high pass, as read above: band and high
    // together give 6. The field is rebuilt whole from the three boxes.
    s.PassSelect = (dlg.onBand ? 2 : 0) | (dlg.onHigh ? 4 : 0) | (dlg.onLow ? 1 : 0);
    return 1;
}

int RunRemoveDCDialog(ProjektInfo* pi, int32_t start, int32_t end) {
    if (pi && IsVirtualProject(pi)) {
        // In a one-track view the first object of the first track is taken, in any other virtual
        // project the first selected one. The measurement then runs on that object's source
        // project.
        PlayListEntry* o = IsWaveView(pi) ? nullptr : FindFirstSelectedObject(pi, nullptr);
        if (IsWaveView(pi)) {
            SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
            o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
        }
        // A virtual project without a selected object stays: nothing is measured in
        // it, and the dialog shows its empty progress bar.
        if (o) pi = o->ple_Source;
        else if (IsWaveView(pi)) pi = nullptr;
    }
    // The whole record is filled before the thread is created, because the worker reads it without
    // a lock. Results of an earlier run are cleared so that the first timer tick can't show them.
    DcMeasureState.project = pi;
    DcMeasureState.start = start;
    DcMeasureState.end = end;
    DcMeasureState.left = 0;
    DcMeasureState.right = 0;
    DcMeasureState.done = 0;
    DcMeasureProgress = 0;
    KeepRunning = 1;
    // The worker is joined before the function returns, so it never outlives the
    // project it reads.
    std::thread worker(DcMeasureThread);
    CRemoveDC dlg;
    dlg.threshold = GetSettings().RemoveDCThreshold;
    dlg.stereo = GetSettings().RemoveDCStereoSeparate;
    const bool ok = dlg.DoModal() == pw::IDOK;
    // Cleared as the cancel signal before the join, so that closing the dialog need not wait for a
    // long range. It is set to 1 again afterwards, or the processing that follows would start as
    // cancelled.
    KeepRunning = 0;
    worker.join();
    KeepRunning = 1;
    if (ok) {
        GetSettings().RemoveDCThreshold = dlg.threshold;
        GetSettings().RemoveDCStereoSeparate = static_cast<uint8_t>(dlg.stereo);
    }
    return ok ? 1 : 0;
}

NormalizeTexts NormalizeDisplay(float t, float peak, float full) {
    NormalizeTexts s;
    s.percent = Format("%4.2lf", t);
    s.db = t == 0 ? "off" : Format("%4.2f", 20.0 * std::log10(t * 0.01));
    s.peakChange = t == 0 || !(peak > 0) ? "-90.00" : Format("%+4.2f", 20.0 * std::log10(t * full / (peak * 100.0)));
    s.peakMaximum = peak > 0 && full > 0 ? Format(" %4.2f", 20.0 * std::log10(peak / full)) : " ---";
    return s;
}

// Returns 1 when the settings are stored and the samples still have to be processed by the caller.
// It returns 0 after a cancel, for silent material, and also when the virtual normalization has
// been carried out here.
int RunNormalizeDialog(ProjektInfo* pi, PlayListEntry*, int32_t channelMode) {
    if (!pi) return 0;
    SettingsRecord& s = GetSettings();
    CNormal dlg;
    dlg.project = pi;
    dlg.target = std::clamp(s.NormFaktor, 0.0f, 400.0f);
    // The bit is stored inverted: set means separate channels, clear means unified. It is written
    // back the same way after OK.
    dlg.unified = (s.Flags4 & 0x8u) ? 0 : 1;
    // "Create Copy" is the engine's copy-option word, as in the other effect dialogs.
    int32_t& copyWord = GetEngineSettings().UndoFunctionFlags;
    dlg.copy = (static_cast<uint32_t>(copyWord) & 1u) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & 1u) ? 1 : 0;
    const bool objects = IsVirtualProject(pi);
    if (objects) {
        dlg.full = 65535.0f;
        // The object peak is a fraction of full scale, so it is multiplied by the same 65535 that
        // serves as full.
        dlg.peak = FindSelectedObjectsPeak(pi, 0, channelMode) * 65535.0f;
    } else {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        dlg.full = t && t->si_MaxValue > 0 ? static_cast<float>(t->si_MaxValue) : 65535.0f;
        // The range may have been dragged to the left, so its ends are put in order first.
        const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        dlg.peak = FindProjectPeak(pi, a, b, channelMode);
    }
    NormalizePeak = dlg.peak;
    // Silence can't be raised to any target, and the peak is a divisor in the dialog's texts. The
    // negated test also catches a peak that is not a number.
    if (!(dlg.peak > 0.0f)) {
        ShowMessageRes(265, 0);
        return 0;
    }
    if (dlg.DoModal() != pw::IDOK) return 0;
    if (dlg.unified) s.Flags4 &= ~0x8u;
    else s.Flags4 |= 0x8u;
    // Only bit 0 changes; the other bits of this shared word belong to other options and are kept.
    copyWord = static_cast<int32_t>(dlg.copy ? (static_cast<uint32_t>(copyWord) | 1u) : (static_cast<uint32_t>(copyWord) & ~1u));
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | 1u) : (DestructiveCrossfadeFlags & ~1u);
    s.NormFaktor = dlg.target;
    NormFaktor = dlg.target;
    if (dlg.mode == 1 || !objects) return 1;
    // "Virtual": the objects' volumes, never their samples.
    NormalizeObjects(pi, nullptr, channelMode, dlg.target * 0.01, dlg.unified ? 0 : 1, 0);
    if (IsWaveView(pi) && GetEffectCrossfadeOption(1)) {
        // The one-track view's objects are joined to the unprocessed material at the
        // range edges by crossfades of the effect crossfade length.
        // The default fade lengths are those of the first cross-fade setting.
        CrossFadeSettings& fades = s.CrossFades[0];
        // The user's fade lengths and the project's crossfade option are only borrowed. They are
        // saved here and must be put back after both range edges are done, or the effect length
        // would remain as the default for later fades.
        const int32_t in = fades.cfs_InTime, out = fades.cfs_OutTime, automatic = pi->pi_CrossfadeOption;
        fades.cfs_InTime = fades.cfs_OutTime = s.EffectCrossfadeLen;
        pi->pi_CrossfadeOption = 1;
        const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        ApplyDefaultFadesAtPosition(pi, 0, a, 0);
        ApplyDefaultFadesAtPosition(pi, 0, b, 0);
        fades.cfs_InTime = in, fades.cfs_OutTime = out;
        pi->pi_CrossfadeOption = automatic;
        UpdateProjectWindow(pi, 1);
    }
    return 0;
}

// Returns the project holding the result, which is pi itself after a change in place, or null when
// nothing was chosen, cancelled or converted.
ProjektInfo* RunConvertDialog(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!t) return nullptr;
    CConvert dlg;
    // Sources above 16 bits open the dialog with no button checked.
    dlg.index = t->si_Bits <= 16 ? t->si_Bits - 1 : -1;
    if (dlg.DoModal() != pw::IDOK || dlg.index < 0) return nullptr;
    ConversionRecord r;
    r.sourceBits = t->si_Bits;
    r.targetBits = dlg.index == 16 ? 32 : dlg.index + 1;
    r.sourceWidth = ElementWidthOfBits(r.sourceBits);
    r.targetWidth = ElementWidthOfBits(r.targetBits);
    if (r.sourceWidth == r.targetWidth) {
        KeepRunning = 1;
        // With equal element widths the samples are changed in place, so their whole length is
        // saved for undo first. KeepRunning is set before the call and tested after it, because a
        // cancelled undo step must stop the conversion; it is then set again for later work.
        CreateUndoHistEntry(pi, 0, pi->pi_Length, 0, pi->pi_Length, UNDO_EFFECT, 44, 1);
        if (!KeepRunning) {
            KeepRunning = 1;
            return nullptr;
        }
    }
    if (r.targetBits == r.sourceBits) return nullptr;
    ProjektInfo* np = ConvertProjectFormat(pi, &r, 1);
    // The result (a new project, or the project itself after an in-place change)
    // carries the source's Broadcast Wave data and a coding-history line saying what
    // it was made from; its wave file takes them when it is finished.
    SampleInfo* nt = np ? HeadOf<SampleInfo>(&np->pi_TrackList) : nullptr;
    if (nt) {
        // The copy has to come before the new history line is added, so that the line follows the
        // source's history instead of being replaced by it.
        if (np != pi) CopyBwfInfo(pi, np);
        if (nt->si_Extension) {
            char line[160];
            // The line break in front separates the entry from the history before it. The bit
            // depth comes from the record, since after a change in place the track no longer holds
            // the old one; a 24-bit stereo source at 44100 gives "PCM 44100Hz 24Bit Stereo".
            std::snprintf(line, sizeof line, "%c%cPCM %dHz %dBit %s - Qorvane", '\r', '\n', pi->pi_SampleRate,
                          r.sourceBits, t->si_Channels > 1 ? "Stereo" : "Mono");
            // The old history is copied into a string before SetCodingHistory is given the joined
            // text, so the new text doesn't depend on the buffer it replaces.
            const std::string history = nt->si_Extension->se_CodingHistory ? nt->si_Extension->se_CodingHistory : "";
            SetCodingHistory(nt, (history + line).c_str(), 0);
            nt->si_TrackFlags2 |= TF2_BWF;
            // A new project's file takes the chunks when it is finished. The file of
            // the project changed in place takes its new "bext" at once, as it took
            // the values, and nothing else: its markers are stored only when the user
            // stores them, and the undo step takes the line back out of the file with
            // the values.
            if (np != pi) {
                np->pi_State |= PS_WRITECHUNKS;
            } else {
                nt->si_TrackFlags2 |= TF2_BEXTCHANGED;
                WriteAllPagesForProjekt(np);
            }
        }
    }
    return np;
}
