// Greyed controls with a tip that says why.
#include "app/dialogs/GreyedTip.h"

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

// Disables the control, then creates a tooltip window owned by the dialog and registers the
// control's rectangle as a tool of the dialog itself. With no such control nothing happens; if the
// tooltip cannot be created, the control is still greyed.
void GreyWithTip(pw::HWND dialog, int id, const std::string& why) {
    const pw::HWND control = pw::GetDlgItem(dialog, id);
    if (!control) return;
    pw::EnableWindow(control, false);
    const pw::HWND tip = pw::CreateWindowEx(pw::WS_EX_TOPMOST, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, dialog, 0);
    if (!tip) return;
    pw::TOOLINFO ti;
    ti.uFlags = pw::TTF_SUBCLASS;
    ti.hwnd = dialog;
    ti.uId = static_cast<uintptr_t>(id);
    // The rectangle is measured once, so the control must already be in its final place.
    pw::GetWindowRect(control, &ti.rect);
    pw::POINT tl{ti.rect.left, ti.rect.top}, br{ti.rect.right, ti.rect.bottom};
    pw::ScreenToClient(dialog, &tl);
    pw::ScreenToClient(dialog, &br);
    ti.rect = pw::RECT{tl.x, tl.y, br.x, br.y};
    ti.text = why;
    pw::SendMessage(tip, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
}
