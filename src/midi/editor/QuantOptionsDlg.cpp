// The quantization options dialog.
#include "midi/editor/QuantOptionsDlg.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "engine/base/Messages.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {
constexpr int kStrengthEdit = 4074, kSwingEdit = 4075, kWindowEdit = 4076, kOffsetEdit = 4077, kTupletEdit = 4078;
// The four slider ids must stay consecutive: OnMessage accepts a slider by testing the range from
// kStrengthSlider to kOffsetSlider.
constexpr int kStrengthSlider = 1001, kSwingSlider = 1002, kWindowSlider = 1003, kOffsetSlider = 1004;
constexpr int kTupletSpin = 4127, kResetButton = 4126;

// Adding 0.5 before the cast rounds instead of truncating: 0.29 * 100 can come out just under 29
// and would otherwise show as 28. This works for non-negative values only; the signed offset is
// rounded separately.
int QuantPercent(double v) { return static_cast<int>(v * 100.0 + 0.5); }

// The text as an integer, as the edit would read it (leading sign and digits).
int QuantTextValue(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// The same loaded text is written into the tuplet edit and compared with what is typed, so a
// translated word works in both directions.
const char* QuantOffText() { return LoadResString(62059, "off"); }
}  // namespace

// Keeps the pointer rather than a copy, so the record must outlive the dialog; the handlers write
// straight through it.
CQuantOptionsDlg::CQuantOptionsDlg(QuantizeSettings* settings, const std::string& title, pw::HWND parent)
    : pw::DialogWindow(701, parent), settings_(settings), title_(title) {}

bool CQuantOptionsDlg::OnInitDialog() {
    // The scroll positions are indexes into kTupletDivisors, 0 to 4. The range is set before
    // UpdateControls places the position within it.
    pw::SendDlgItemMessage(Handle(), kTupletSpin, pw::SBM_SETRANGE, 0, kTupletCount - 1);
    UpdateControls();
    pw::SetWindowText(Handle(), title_.c_str());
    return true;
}

// Changing the text can raise EN_CHANGE, so callers set filling_ first; otherwise OnCommand would
// take the number as typed input.
void CQuantOptionsDlg::SetEditNumber(int id, int value) {
    pw::SetDlgItemText(Handle(), id, std::to_string(value).c_str());
}

void CQuantOptionsDlg::UpdateControls() {
    if (!settings_) return;
    filling_ = true;
    const int values[3] = {QuantPercent(settings_->strength), QuantPercent(settings_->swing), QuantPercent(settings_->window)};
    const int edits[3] = {kStrengthEdit, kSwingEdit, kWindowEdit};
    const int sliders[3] = {kStrengthSlider, kSwingSlider, kWindowSlider};
    for (int i = 0; i < 3; ++i) {
        SetEditNumber(edits[i], values[i]);
        pw::SendDlgItemMessage(Handle(), sliders[i], pw::TBM_SETRANGE, 1, pw::MAKELONG(0, 100));
        pw::SendDlgItemMessage(Handle(), sliders[i], pw::TBM_SETPOS, 1, values[i]);
    }
    // The cast truncates toward zero, so the half has to carry the sign of the offset: -0.29
    // becomes -29.5 and then -29, while adding +0.5 would give -28.
    const int offset = static_cast<int>(settings_->offset * 100.0 + (settings_->offset < 0 ? -0.5 : 0.5));
    SetEditNumber(kOffsetEdit, offset);
    pw::SendDlgItemMessage(Handle(), kOffsetSlider, pw::TBM_SETRANGE, 1, pw::MAKELONG(0, 200));
    // The slider runs from 0 to 200 with its centre at 100, so an offset of -0.25 sits at 75.
    pw::SendDlgItemMessage(Handle(), kOffsetSlider, pw::TBM_SETPOS, 1, offset + 100);
    SyncTuplet(true);
    filling_ = false;
}

void CQuantOptionsDlg::SyncTuplet(bool withText) {
    // Picks the first divisor not below the stored one, relying on the table's ascending order. A
    // typed 4 puts the spin on index 2 (divisor 5), and 12 finds no match and keeps the last
    // index. The record itself is not changed.
    tupletIndex_ = kTupletCount - 1;
    for (int i = 0; i < kTupletCount; ++i)
        if (kTupletDivisors[i] >= settings_->tuplet) {
            tupletIndex_ = i;
            break;
        }
    pw::SendDlgItemMessage(Handle(), kTupletSpin, pw::SBM_SETPOS, static_cast<pw::WPARAM>(tupletIndex_), 1);
    if (withText) {
        // UpdateControls calls this with filling_ already set, so the former value is restored
        // rather than cleared, which would end the caller's guard early.
        const bool was = filling_;
        filling_ = true;
        if (settings_->tuplet == 2)
            pw::SetDlgItemText(Handle(), kTupletEdit, QuantOffText());
        else
            SetEditNumber(kTupletEdit, settings_->tuplet);
        filling_ = was;
    }
    EnableSwing();
}

// Swing is disabled while the raster is a triplet grid, because SnapToGrid ignores it there. Call
// this after any change to the raster's triplet flag.
void CQuantOptionsDlg::EnableSwing() {
    const bool on = !settings_->triplet[kGridRaster];
    pw::EnableWindow(Item(kSwingEdit), on);
    pw::EnableWindow(Item(kSwingSlider), on);
}

// The message is posted, not sent, so the parent handles it after the current handler has
// finished; it carries no data, and the new values are read from the record.
void CQuantOptionsDlg::Notify() {
    if (Parent()) pw::PostMessage(Parent(), WM_QUANT_OPTIONS_CHANGED, 0, 0);
}

bool CQuantOptionsDlg::OnCommand(int id, int code, pw::HWND control) {
    // Resets only the values this dialog edits; the grids and their triplet and dotted flags stay
    // as they are.
    if (id == kResetButton && code == pw::BN_CLICKED) {
        settings_->strength = 1.0;
        settings_->swing = 0.5;
        settings_->window = 1.0;
        settings_->offset = 0.0;
        settings_->tuplet = 3;
        UpdateControls();
        Notify();
        return true;
    }
    if (code != pw::EN_CHANGE || filling_) return pw::DialogWindow::OnCommand(id, code, control);
    const std::string text = pw::GetDlgItemString(Handle(), id);
    switch (id) {
        case kStrengthEdit:
        case kSwingEdit:
        case kWindowEdit: {
            // An emptied edit keeps the last value, so deleting the digits before typing new ones
            // does not pass through 0.
            if (text.empty()) return true;
            // Only the stored value and the slider are clamped, while the text stays as typed: 250
            // is stored as 1.0 and moves the slider to 100.
            const int v = std::clamp(QuantTextValue(text), 0, 100);
            const int slider = id == kStrengthEdit ? kStrengthSlider : id == kSwingEdit ? kSwingSlider : kWindowSlider;
            pw::SendDlgItemMessage(Handle(), slider, pw::TBM_SETPOS, 1, v);
            double& field = id == kStrengthEdit ? settings_->strength : id == kSwingEdit ? settings_->swing : settings_->window;
            field = v * 0.01;
            Notify();
            return true;
        }
        case kOffsetEdit: {
            // Text without digits, such as a lone minus sign at the start of a negative number,
            // reads as 0 until a digit follows.
            const int v = std::clamp(QuantTextValue(text), -100, 100);
            pw::SendDlgItemMessage(Handle(), kOffsetSlider, pw::TBM_SETPOS, 1, v + 100);
            settings_->offset = v * 0.01;
            Notify();
            return true;
        }
        case kTupletEdit: {
            if (strcasecmp(text.c_str(), QuantOffText()) == 0) {
                settings_->tuplet = 2;
                settings_->triplet[kGridRaster] = 0;
                settings_->triplet[kGridLength] = 0;
            } else {
                // A divisor below 2 would make the grid step infinite: kept to 2..99.
                settings_->tuplet = ClampTupletDivisor(QuantTextValue(text));
            }
            // The text is left alone because this runs on each keystroke: typing 15 passes through
            // "1", which is stored as 2, and a rewrite would replace it with the off text before
            // the 5 arrives.
            SyncTuplet(false);
            Notify();
            return true;
        }
        default: return pw::DialogWindow::OnCommand(id, code, control);
    }
}

intptr_t CQuantOptionsDlg::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_HSCROLL && msg != pw::WM_VSCROLL) return 0;
    const auto control = reinterpret_cast<pw::HWND>(l);
    // A scroll message without a control handle gets id 0, which matches neither the spin nor the
    // slider range and so stays unhandled.
    const int id = control ? pw::GetDlgCtrlID(control) : 0;
    if (id == kTupletSpin) {
        const int code = pw::LOWORD(w);
        int step = 0;
        // Line down moves to a higher index and so a larger divisor; scroll codes other than the
        // two line steps are ignored.
        if (code == static_cast<int>(pw::SB_LINEDOWN)) step = 1;
        if (code == static_cast<int>(pw::SB_LINEUP)) step = -1;
        if (step == 0) return 0;
        *handled = true;
        // Stepping starts from the index SyncTuplet chose, so from a typed 4 (index 2) one step
        // goes to 7 or to 3.
        tupletIndex_ = std::clamp(tupletIndex_ + step, 0, kTupletCount - 1);
        settings_->tuplet = kTupletDivisors[tupletIndex_];
        pw::SendDlgItemMessage(Handle(), kTupletSpin, pw::SBM_SETPOS, static_cast<pw::WPARAM>(tupletIndex_), 1);
        // Without the guard the text change would run the typed-tuplet branch, which for the off
        // text also clears triplet flags.
        filling_ = true;
        if (tupletIndex_ == 0)
            pw::SetDlgItemText(Handle(), kTupletEdit, QuantOffText());
        else
            SetEditNumber(kTupletEdit, settings_->tuplet);
        filling_ = false;
        EnableSwing();
        Notify();
        return 0;
    }
    if (id < kStrengthSlider || id > kOffsetSlider) return 0;
    *handled = true;
    // The position is read from the control instead of the message, so the scroll code does not
    // matter.
    const auto pos = static_cast<int>(pw::SendDlgItemMessage(Handle(), id, pw::TBM_GETPOS, 0, 0));
    filling_ = true;
    switch (id) {
        case kStrengthSlider: settings_->strength = pos * 0.01; SetEditNumber(kStrengthEdit, pos); break;
        case kSwingSlider: settings_->swing = pos * 0.01; SetEditNumber(kSwingEdit, pos); break;
        case kWindowSlider: settings_->window = pos * 0.01; SetEditNumber(kWindowEdit, pos); break;
        // Only the offset slider can get here after the range check; position 75 gives -0.25.
        default: settings_->offset = (pos - 100) * 0.01; SetEditNumber(kOffsetEdit, pos - 100); break;
    }
    filling_ = false;
    Notify();
    return 0;
}

// The record is edited in place and nothing is restored here; the parent is only told of the
// cancel.
void CQuantOptionsDlg::OnCancel() {
    if (Parent()) pw::PostMessage(Parent(), WM_QUANT_OPTIONS_CANCELLED, 0, 0);
    pw::DialogWindow::OnCancel();
}
