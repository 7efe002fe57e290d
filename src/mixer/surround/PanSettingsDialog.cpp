// The surround panner's pan settings dialog.
#include "mixer/surround/PanSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Messages.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Runs a modal dialog that edits a SurroundPanInfo in place and draws its soundfield curve.
// Control messages arrive in OnCommand and OnMessage, which write the field, report through the
// caller's callback and then refresh with Show or Plot. Show copies the fields back into the
// controls under the filling_ flag, so that its own writes are not taken for typing. The curve
// comes from the table of SurroundCurveTable, which OnInitDialog has computed before the first
// Show. Plot geometry, scale, pens and brushes sit in the one g_Plot, set up when a dialog opens
// and its tools freed when it is destroyed.
float PanSettingsOffset(double db) {
    if (!std::isfinite(db)) db = 0;
    return static_cast<float>(std::pow(10.0, std::clamp(db, -90.0, 10.0) / 20.0));
}

// Stays in dB, unlike PanSettingsOffset, which returns a factor: a typed 15 becomes 10 here, while
// an offset of -6 becomes about 0.5.
float PanSettingsLevel(double db) {
    // atof accepts words such as "nan" and "inf", and clamp would let a NaN through, so these
    // count as 0 dB.
    if (!std::isfinite(db)) db = 0;
    return static_cast<float>(std::clamp(db, -30.0, 10.0));
}

namespace {
// The soundfield character plot, one for the program: its rectangle, the scale (1 dB
// linear, 2 dB logarithmic), the grid counts and the scale constants, and its pens
// and brushes, made once and deleted when a dialog closes.
struct CharacterPlot {
    // In client coordinates of the dialog, as the drawing needs them.
    pw::RECT r{};
    int32_t scale = 1;
    int32_t verticalLines = 8, horizontalLines = 5;
    // Pixel constants shared by CurveY and GridLevel, so grid labels and curve agree only while
    // both use them. A curve value of 1 lies 40 pixels below the top in the linear scale and about
    // 44 in the logarithmic one.
    double linScale = 74, linOffset = 113, logScale = 38, logOffset = 325;
    pg::HPEN frame = nullptr, grid = nullptr, curve = nullptr;
    pg::HBRUSH background = nullptr, strip = nullptr;
};
CharacterPlot g_Plot;

constexpr int kPlotLeftControl = 547, kPlotRightControl = 333, kPlotTopControl = 307, kPlotBottomControl = 308;
// Hidden together with the character bar when PannerMode is 1.
constexpr int kCharacterLabels[] = {4071, 4072, 4073, 4074};

// A control that does not exist gives an all-zero rectangle.
pw::RECT ControlRect(pw::HWND dlg, int id) {
    pw::RECT r{};
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) {
        pw::GetWindowRect(c, &r);
        pw::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // GetWindowRect answers in screen coordinates; mapping from the null window converts them
        // to the dialog's client area.
        pw::MapWindowPoints(nullptr, dlg, p, 2);
        r = {p[0].x, p[0].y, p[1].x, p[1].y};
    }
    return r;
}

// The handles are set back to null because OnInitDialog makes a tool only where it finds none; a
// stale handle would be used again by the next dialog.
void FreePlotTools() {
    for (pg::HPEN* pen : {&g_Plot.frame, &g_Plot.grid, &g_Plot.curve})
        if (*pen) pg::DeleteObject(*pen), *pen = nullptr;
    for (pg::HBRUSH* brush : {&g_Plot.background, &g_Plot.strip})
        if (*brush) pg::DeleteObject(*brush), *brush = nullptr;
}

// The level of a horizontal grid line h pixels below the plot's top, in dB.
int32_t GridLevel(int32_t h) {
    const CharacterPlot& p = g_Plot;
    double db;
    // Inverse of the logarithmic formula in CurveY, as 0.00000004 is 1 / 2.5e7. At h = 44 the
    // value is close to 1, and the level of about -0.7 dB truncates to 0.
    if (p.scale == 2) db = 20 * std::log10(32768 * (std::pow(10.0, (p.logOffset - h) / p.logScale) - 1) * 0.00000004) - 91;
    else db = 20 * std::log10(32768 * (p.linOffset - h) / p.linScale) - 90;
    // Lines at or below the zero height take the logarithm of 0 or less, which is not finite; they
    // are labelled -90, as is anything quieter.
    if (!std::isfinite(db) || db <= -90) return -90;
    return static_cast<int32_t>(db);
}

// The height of a curve value in the plot.
int32_t CurveY(double v) {
    const CharacterPlot& p = g_Plot;
    // Adding 1 keeps the logarithm finite for a value of 0, which then lies logOffset pixels below
    // the top and is held at the bottom edge.
    const double y = p.scale == 2 ? p.r.top + p.logOffset - p.logScale * std::log10(v * 2.5e7 + 1)
                                  : p.r.top + p.linOffset - v * p.linScale + 1;
    // Tested before the conversion, since a NaN passes through clamp and has no integer value.
    if (!std::isfinite(y)) return p.r.bottom;
    return static_cast<int32_t>(std::clamp(y, static_cast<double>(p.r.top), static_cast<double>(p.r.bottom)));
}

void DrawCharacterPlot(pw::HWND dlg) {
    CharacterPlot& p = g_Plot;
    // Draws through a device context of its own, so it can run straight from a command as well as
    // after WM_PAINT.
    pg::HDC dc = pw::GetDC(dlg);
    if (!dc) return;
    const pw::RECT& r = p.r;
    // The label strip left of the plot and the plot: filled and framed.
    const pw::RECT strip{r.left - 25, r.top, r.left, r.bottom};
    dc->FillRect(&strip, p.strip);
    dc->FillRect(&r, p.background);
    // The previous pen is kept and selected again at the end, because a pen must not be deleted
    // while a device context still holds it.
    pg::HPEN old = dc->SelectObject(p.frame);
    for (const pw::RECT& f : {strip, r}) {
        dc->MoveToEx(f.left, f.top, nullptr);
        dc->LineTo(f.right, f.top);
        dc->LineTo(f.right, f.bottom);
        dc->LineTo(f.left, f.bottom);
        dc->LineTo(f.left, f.top);
    }
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(0, 0, 0));
    // Vertical grid: the relative source position from -100 % to 100 %.
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    dc->SelectObject(p.grid);
    for (int32_t k = 0; k <= p.verticalLines; ++k) {
        const int32_t d = k * width / p.verticalLines;
        dc->MoveToEx(r.left + d, r.top, nullptr);
        dc->LineTo(r.left + d, r.bottom);
        const int32_t base = static_cast<int32_t>(0.66 * r.left) + d;
        // Only the ends and the middle are labelled; the "0" needs an even number of parts, as
        // with k = 4 of 8.
        if (k == 0) dc->TextOut(base + 12, r.top - 16, "-100%");
        else if (k == p.verticalLines) dc->TextOut(base - 8, r.top - 16, "100%");
        else if (2 * k == p.verticalLines) dc->TextOut(base + 13, r.top - 16, "0");
    }
    // Horizontal grid: the level at each line's height (written on the dark strip).
    dc->SetTextColor(pg::RGB(200, 255, 200));
    for (int32_t j = 0; j <= p.horizontalLines; ++j) {
        const int32_t h = j * height / p.horizontalLines;
        dc->MoveToEx(r.left, r.top + h, nullptr);
        dc->LineTo(r.right, r.top + h);
        const int32_t level = GridLevel(h);
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(level));
        // Longer numbers start further left: in the linear scale 3 starts 16 pixels before the
        // plot and -12 starts 22 before it.
        const int32_t offset = p.scale == 2 || std::abs(level) >= 10 ? 22 : 16;
        dc->TextOut(r.left - offset, r.top + h - 5, text);
    }
    // The curve table, from the left edge (-100 %) to the right edge (100 %).
    const float* table = SurroundCurveTable();
    dc->SelectObject(p.curve);
    // Reads entries 0 to 3999, so the table must hold 4000 values; a null table draws nothing. In
    // a plot 400 pixels wide ten entries share a column, and their pieces join into one line.
    for (int32_t i = 1; table && i < 4000; ++i) {
        const int32_t x0 = r.left + (i - 1) * width / 4000, x = r.left + i * width / 4000;
        // Ends the loop at once when the rectangle has no width.
        if (x >= r.right) break;
        dc->MoveToEx(x0, CurveY(table[i - 1]), nullptr);
        dc->LineTo(x, CurveY(table[i]));
    }
    dc->SelectObject(old);
    pw::ReleaseDC(dlg, dc);
}

// Holds plain pointers to the caller's data, which must outlive the dialog. Edits go straight into
// sp_ and no earlier values are kept, so leaving without OK does not undo them here.
class PanSettingsDialog : public pw::DialogWindow {
public:
    PanSettingsDialog(pw::HWND parent, ProjektInfo* pi, SurroundPanInfo* sp, int32_t track,
                      void (*changed)(void*, bool), void* context)
        : DialogWindow(kPanSettingsTemplate, parent), pi_(pi), sp_(sp), track_(track), changed_(changed),
          context_(context) {}

protected:
    bool OnInitDialog() override {
        char caption[96];
        std::snprintf(caption, sizeof caption, "%s", LoadResString(18, "Surround Pannings Settings Track"));
        // The caption, a blank and the track number (none for an object's panner).
        std::string text = std::string(caption) + " ";
        // track_ counts from 0, so track 0 shows as 1 and -1 adds no number.
        if (track_ + 1 != 0) text += std::to_string(track_ + 1);
        pw::SetWindowText(Handle(), text.c_str());
        // The range has to be set before Show positions the bar, as a scroll bar holds its
        // position within its range.
        pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_SETRANGE, 0, 100);
        // The plot lies between four controls of the template.
        g_Plot.r = {ControlRect(Handle(), kPlotLeftControl).left + 20, ControlRect(Handle(), kPlotTopControl).top,
                    ControlRect(Handle(), kPlotRightControl).right, ControlRect(Handle(), kPlotBottomControl).bottom - 3};
        // g_Plot outlives the dialog, so the scale picked last time is reset to linear at each
        // opening.
        g_Plot.scale = 1;
        g_Plot.verticalLines = 8, g_Plot.horizontalLines = 5;
        g_Plot.linScale = 74, g_Plot.linOffset = 113, g_Plot.logScale = 38, g_Plot.logOffset = 325;
        if (!g_Plot.frame) g_Plot.frame = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(0, 128, 0));
        if (!g_Plot.grid) g_Plot.grid = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(0, 72, 0));
        if (!g_Plot.curve) g_Plot.curve = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(120, 255, 120));
        if (!g_Plot.background) g_Plot.background = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
        if (!g_Plot.strip) g_Plot.strip = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
        if (sp_ && sp_->PannerMode == 1) {
            for (int id : {static_cast<int>(kPanSetCharacterBar), static_cast<int>(kPanSetLinear), static_cast<int>(kPanSetLogarithmic)})
                pw::ShowWindow(Item(id), pw::SW_HIDE);
            for (int id : kCharacterLabels) pw::ShowWindow(Item(id), pw::SW_HIDE);
        }
        // The curve table follows the pan info's settings.
        if (sp_) ComputeSurroundGains(pi_, sp_, 1, 2, nullptr);
        // Comes after the table is computed, because Show ends by plotting it. While the dialog is
        // not yet visible Plot does nothing, and WM_PAINT draws the curve later.
        Show();
        return true;
    }

    void OnDestroy() override {
        FreePlotTools();
        DialogWindow::OnDestroy();
    }

    bool OnCommand(int id, int code, pw::HWND) override {
        // Setting an edit's text sends EN_CHANGE. Without this test Show would read its own
        // rounded text back, turning a character of 33.333 into 33.33.
        if (filling_ || !sp_) return false;
        // Uses the first 12 characters of the edit; an empty or non-numeric text gives 0.
        const auto value = [&](int item) {
            std::string t = pw::GetDlgItemString(Handle(), item);
            if (t.size() > 12) t.resize(12);
            return std::atof(t.c_str());
        };
        switch (id) {
            case kPanSetPosX:
            case kPanSetPosY:
                // Acts on each keystroke. Fractions are cut and the result is held in range, so
                // 1200 is stored as 1000 in X; the edit keeps the typed text because Show is not
                // called.
                if (code != pw::EN_CHANGE) return false;
                if (id == kPanSetPosX) sp_->PosX[0] = std::clamp(static_cast<int32_t>(value(id)), 0, 1000);
                else sp_->PosY[0] = std::clamp(static_cast<int32_t>(value(id)), 0, 666);
                return true;
            case kPanSetCharacter:
                if (code != pw::EN_CHANGE) return false;
                // Stored as typed, without a limit; only the bar's position is held within 0..100.
                sp_->FadeCurvePara = static_cast<float>(value(id));
                // Runs before Plot, so that a table renewed by the callback is the one drawn; the
                // dialog itself computes it only at opening. Show is left out because it would
                // reformat the edit under the user's typing, "5" into "5.00".
                Changed(false);
                // The curve follows the typed character at once.
                Plot();
                return true;
            case kPanSetSigmaLevel:
            case kPanSetOffset:
                // These edits wait until the focus leaves, so a half-typed "-" is not converted.
                // Show then replaces the text by the value in force: 15 turns into 10.00.
                if (code != pw::EN_KILLFOCUS) return false;
                if (id == kPanSetSigmaLevel) sp_->SigmaConstLevel = PanSettingsLevel(value(id));
                else sp_->FadeOffset = PanSettingsOffset(value(id));
                Changed(false);
                Show();
                return true;
            case kPanSetAutoLength:
            case kPanSetSigmaOn:
            case kPanSetLink:
                if (code != pw::BN_CLICKED) return false;
                {
                    // Anything but a plain check mark counts as 0. The link flag belongs to the
                    // project's surround setup, not to this pan info; without a setup nothing is
                    // written and Show clears the box again.
                    const int on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED ? 1 : 0;
                    if (id == kPanSetAutoLength) sp_->AutoLengthMode = on;
                    else if (id == kPanSetSigmaOn) sp_->SigmaKonstFlag = on;
                    else if (SurroundSetup* s = GetSurroundSetup(pi_)) s->LinkAllTracks = on;
                }
                Changed(false);
                Show();
                return true;
            case kPanSetLinear:
            case kPanSetLogarithmic:
                if (code != pw::BN_CLICKED) return false;
                // The scale affects only the drawing and lives in g_Plot, not in the pan info.
                g_Plot.scale = id == kPanSetLinear ? 1 : 2;
                pw::CheckDlgButton(Handle(), kPanSetLinear, g_Plot.scale == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
                pw::CheckDlgButton(Handle(), kPanSetLogarithmic, g_Plot.scale == 2 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
                Plot();
                Changed(false);
                return true;
            case kPanSetCopyAll:
                if (code != pw::BN_CLICKED) return false;
                // No field changes here; the flag alone tells the callback that this is the copy
                // command.
                Changed(true);
                return true;
            // Commands not listed, IDOK among them, are reported as not handled.
            default: return false;
        }
    }

    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_PAINT) {
            // The plot is drawn over the dialog's background.
            pw::PAINTSTRUCT ps;
            // The BeginPaint and EndPaint pair validates the window; without it WM_PAINT would
            // keep coming. The plot follows afterwards, so the background erased here does not
            // cover it.
            pw::BeginPaint(Handle(), &ps);
            pw::EndPaint(Handle(), &ps);
            Plot();
            *handled = true;
            return 0;
        }
        // For a scroll bar control the handle arrives in l; other scroll messages go on to the
        // base class.
        if (msg == pw::WM_VSCROLL && sp_ && reinterpret_cast<pw::HWND>(l) == Item(kPanSetCharacterBar)) {
            // The bar runs from 100 at the top to 0 at the bottom.
            int pos = 100 - static_cast<int>(pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_GETPOS, 0, 0));
            // pos is already turned round: with the bar at 70 it is 30, so a line up gives 31 and
            // a page down 20.
            switch (pw::LOWORD(w)) {
                case pw::SB_LINEUP: pos += 1; break;
                case pw::SB_LINEDOWN: pos -= 1; break;
                case pw::SB_PAGEUP: pos += 10; break;
                case pw::SB_PAGEDOWN: pos -= 10; break;
                // While the thumb is dragged SBM_GETPOS still reports the old place, so the
                // position is taken from the message.
                case pw::SB_THUMBTRACK:
                case pw::SB_THUMBPOSITION: pos = 100 - static_cast<int>(pw::HIWORD(w)); break;
                // Other codes, such as the end of scrolling, store the bar's own whole-number
                // position, so a typed fraction is dropped once the bar is used.
                default: break;
            }
            sp_->FadeCurvePara = static_cast<float>(std::clamp(pos, 0, 100));
            Changed(false);
            // Also moves the bar, since a scroll bar control does not keep a new position by
            // itself.
            Show();
            *handled = true;
            return 0;
        }
        return DialogWindow::OnMessage(msg, w, l, handled);
    }

private:
    void Changed(bool copyAll) {
        // The callback is optional; without one the edits still reach the pan info.
        if (changed_) changed_(context_, copyAll);
    }
    void Show() {
        // Set until the last control is written. sp_ is used without a test, which relies on
        // RunPanSettingsDialog turning away a null one.
        filling_ = true;
        char text[32];
        // An offset of exactly 0 becomes the -90 dB factor, so that it shows -90.
        if (sp_->FadeOffset == 0.0f) sp_->FadeOffset = static_cast<float>(std::pow(10.0, -90.0 / 20.0));
        const auto put = [&](int id, const char* format, double v) {
            std::snprintf(text, sizeof text, format, v);
            pw::SetDlgItemText(Handle(), id, text);
        };
        std::snprintf(text, sizeof text, "%d", static_cast<int>(sp_->PosX[0]));
        pw::SetDlgItemText(Handle(), kPanSetPosX, text);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(sp_->PosY[0]));
        pw::SetDlgItemText(Handle(), kPanSetPosY, text);
        put(kPanSetCharacter, "%.2f", sp_->FadeCurvePara);
        put(kPanSetSigmaLevel, "%.2f", sp_->SigmaConstLevel);
        // Inverse of PanSettingsOffset: a stored factor of 0.5 shows as -6.02. The replacement of
        // 0 above keeps the logarithm finite.
        put(kPanSetOffset, "%.2f", 20 * std::log10(sp_->FadeOffset));
        // Whole samples; a length of 0 leaves the edit empty.
        std::snprintf(text, sizeof text, "%.ld", static_cast<long>(sp_->FadeLenght));
        pw::SetDlgItemText(Handle(), kPanSetFadeLength, text);
        pw::CheckDlgButton(Handle(), kPanSetAutoLength, sp_->AutoLengthMode ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        pw::CheckDlgButton(Handle(), kPanSetSigmaOn, sp_->SigmaKonstFlag ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        SurroundSetup* s = GetSurroundSetup(pi_);
        pw::CheckDlgButton(Handle(), kPanSetLink, s && s->LinkAllTracks == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        pw::CheckDlgButton(Handle(), kPanSetLinear, g_Plot.scale == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        pw::CheckDlgButton(Handle(), kPanSetLogarithmic, g_Plot.scale == 2 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        // The length can be edited only while the automatic length is off, and the sigma level
        // only while its flag is on.
        pw::EnableWindow(Item(kPanSetFadeLength), !sp_->AutoLengthMode);
        pw::EnableWindow(Item(kPanSetSigmaLevel), sp_->SigmaKonstFlag != 0);
        // The bar counts from the top, so a character of 30 puts it at 70; the final 1 asks for a
        // redraw.
        pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_SETPOS,
                        static_cast<pw::WPARAM>(100 - std::clamp(static_cast<int>(sp_->FadeCurvePara), 0, 100)), 1);
        filling_ = false;
        Plot();
    }
    // The plot, in every panner mode but the panning law.
    void Plot() {
        // The visibility test keeps it from drawing on a dialog that is not on screen yet.
        if (sp_ && sp_->PannerMode != 1 && pw::IsWindowVisible(Handle())) DrawCharacterPlot(Handle());
    }

    ProjektInfo* pi_;
    SurroundPanInfo* sp_;
    int32_t track_;
    void (*changed_)(void*, bool);
    void* context_;
    // True while Show writes the controls; OnCommand ignores every command meanwhile.
    bool filling_ = false;
};
}  // namespace

int RunPanSettingsDialog(pw::HWND parent, ProjektInfo* pi, SurroundPanInfo* sp, int32_t track,
                         void (*changed)(void*, bool), void* context) {
    // A null pan info opens no dialog and gives the same 0 as any way of closing other than OK.
    if (!sp) return 0;
    PanSettingsDialog dialog(parent, pi, sp, track, changed, context);
    return dialog.DoModal() == pw::IDOK ? 1 : 0;
}
