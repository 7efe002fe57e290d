// Every dialog template as a user meets it: each button holds its label (the dialog
// made from its template, headless, and the text of each push button, check box and
// radio button the template shows measured in the button's font against the room the
// button paints it in: a push button's face inside its bevel (a push-like switch's
// also while it is down), a check box's or radio
// button's area beside its box; a multi-line button's lines within its height), and
// Escape chooses Cancel wherever the template has one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

intptr_t QuietProc(pw::HWND, pw::UINT, pw::WPARAM, pw::LPARAM) { return 0; }

// Notes the dialog whose Cancel was chosen.
pw::HWND g_cancelled = nullptr;
intptr_t CancelProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM) {
    if (msg == pw::WM_COMMAND && pw::LOWORD(w) == pw::IDCANCEL) g_cancelled = dlg;
    return msg == pw::WM_INITDIALOG ? 1 : 0;
}

// The label as painted: "&x" shows "x", "&&" shows "&".
std::string Painted(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string ClassOf(pw::HWND w) {
    char name[64] = {};
    pw::GetClassName(w, name, sizeof name);
    return name;
}

}  // namespace

TEST(ButtonLabelsFit, EveryButtonOfEveryDialogTemplateHoldsItsLabel) {
    pw::Harness h;
    std::ostringstream cut;
    int measured = 0;
    for (int id : plat::res::DialogResourceIds()) {
        pw::DialogTemplate t;
        if (!plat::res::LoadDialogResource(id, &t)) continue;
        t.style = (t.style & ~pw::WS_CHILD) | pw::WS_POPUP | pw::WS_VISIBLE;
        const pw::HWND dlg = pw::CreateDialogIndirectParam(t, nullptr, QuietProc, 0);
        if (!dlg) continue;
        for (pw::HWND c = pw::GetWindow(dlg, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
            if (ClassOf(c) != "Button" || !pw::IsWindowVisible(c)) continue;
            const uint32_t style = static_cast<uint32_t>(pw::GetWindowLongPtr(c, pw::GWL_STYLE));
            const uint32_t kind = style & 0xF;
            if (kind == pw::BS_GROUPBOX || kind == pw::BS_OWNERDRAW || (style & (pw::BS_BITMAP | pw::BS_ICON))) continue;
            const std::string raw = pw::GetWindowString(c), text = Painted(raw);
            if (text.empty()) continue;
            const bool push = kind == pw::BS_PUSHBUTTON || kind == pw::BS_DEFPUSHBUTTON || (style & pw::BS_PUSHLIKE);
            pw::RECT r{};
            pw::GetClientRect(c, &r);
            // A push-like switch paints its label one pixel right and down while it is
            // down, inside a sunken bevel of two pixels: its centred label needs that
            // pixel more on either side.
            const bool pushLike = (style & pw::BS_PUSHLIKE) && kind != pw::BS_PUSHBUTTON && kind != pw::BS_DEFPUSHBUTTON;
            const int32_t room = (r.right - r.left) - (pushLike ? 6 : push ? 4 : 17), height = r.bottom - r.top;
            // A button without room for two characters is a bare switch or a placeholder
            // (a skin's lamp, a button of no width): its text names it and is not shown.
            if (room < 16) continue;
            gfx::DC dc;
            dc.SelectObject(reinterpret_cast<gfx::HFONT>(pw::SendMessage(c, pw::WM_GETFONT, 0, 0)));
            int32_t wide = 0, high = 0;
            if (style & pw::BS_MULTILINE) {
                pw::RECT calc{0, 0, room, 0};
                dc.DrawText(raw, &calc, gfx::DT_WORDBREAK | gfx::DT_CALCRECT);
                wide = calc.right - calc.left;
                high = calc.bottom - calc.top;
            } else {
                wide = dc.GetTextExtent(text).cx;
            }
            ++measured;
            if (wide > room || high > height)
                cut << "  dialog " << id << " \"" << t.caption << "\", button " << pw::GetDlgCtrlID(c) << " \"" << text
                    << "\": " << wide << " x " << high << " px in " << room << " x " << height << "\n";
        }
        pw::DestroyWindow(dlg);
    }
    EXPECT_GT(measured, 100);
    EXPECT_EQ(cut.str(), "") << "labels wider than their buttons:\n" << cut.str();
}

// Escape chooses Cancel in every dialog template that has a Cancel button, with the
// focus where the dialog puts it when it opens.
TEST(DialogTemplatesEscape, EscapeChoosesCancelWhereThereIsOne) {
    pw::Harness h;
    std::ostringstream ignored;
    int tried = 0;
    for (int id : plat::res::DialogResourceIds()) {
        pw::DialogTemplate t;
        if (!plat::res::LoadDialogResource(id, &t)) continue;
        bool cancel = false;
        for (const auto& item : t.items) cancel |= item.id == pw::IDCANCEL && !item.hidden;
        if (!cancel || (t.style & pw::WS_CHILD)) continue;
        t.style |= pw::WS_VISIBLE;
        const pw::HWND dlg = pw::CreateDialogIndirectParam(t, nullptr, CancelProc, 0);
        if (!dlg) continue;
        pw::SetActiveWindow(dlg);
        h.Pump();
        g_cancelled = nullptr;
        h.Key(pw::VK_ESCAPE);
        h.Pump();
        ++tried;
        if (g_cancelled != dlg) ignored << "  dialog " << id << " \"" << t.caption << "\"\n";
        pw::DestroyWindow(dlg);
    }
    EXPECT_GT(tried, 50);
    EXPECT_EQ(ignored.str(), "") << "Escape did not cancel:\n" << ignored.str();
}
