// The skinned dialog base.
#include "ui/controls/dialog/BK_BeautyDialog.h"

#include <cstdio>
#include <string>

#include "platform/gfx/Objects.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/display/BK_OwnerDrawMenu.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

CBK_BeautyDialog::CBK_BeautyDialog(int id, HWND parent) : DialogWindow(id, parent), templateId(id), parentWnd(parent) {}

CBK_BeautyDialog::CBK_BeautyDialog(const pw::DialogTemplate& t, HWND parent)
    : DialogWindow(t, parent), templateId(0), parentWnd(parent) {}

CBK_BeautyDialog::~CBK_BeautyDialog() {
    delete backgroundBitmap;
    if (backgroundBrush) pg::DeleteObject(backgroundBrush);
}

void CBK_BeautyDialog::ApplySkin(int flags, COLORREF color, CBK_DIB* bitmap, const RECT* sourceRect,
                                 const short* mode) {
    skinFlags = flags;
    SetBackgroundColor(color);
    SetBackgroundBitmap(bitmap, sourceRect, mode);
    // Flag 0x01: the layout edit mode may be switched on (Ctrl+Shift+Alt+D).
    if (flags & 0x01) layoutEditor.Attach(this, templateId, 0);
}

void CBK_BeautyDialog::SetBackgroundColor(COLORREF color) {
    if (backgroundBrush) pg::DeleteObject(backgroundBrush);
    backgroundBrush = nullptr;
    backgroundColor = color;
    if (color != pg::CLR_NONE) backgroundBrush = pg::CreateSolidBrush(color);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CBK_BeautyDialog::SetBackgroundBitmap(CBK_DIB* source, const RECT* sourceRect, const short* mode) {
    if (!source) return;
    if (sourceRect) backgroundRect = *sourceRect;
    if (mode) backgroundMode = *mode;
    if (!backgroundBitmap) backgroundBitmap = new CBK_DIB();
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    backgroundBitmap->CopyScaled(source, &backgroundRect, c.right, c.bottom, backgroundMode);
}

int CBK_BeautyDialog::GetBackgroundRect(RECT* out) const {
    if (!out || !backgroundBitmap) return 0;
    *out = backgroundRect;
    return 1;
}

bool CBK_BeautyDialog::OnSkinError(bool loaded, int mode, const char* text, const char* detail) {
    if (loaded) return true;
    if (mode & 1) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s%s", text ? text : "", detail ? detail : "");
        pw::MessageBox(Handle(), buf, nullptr, pw::MB_OK);
    }
    if (mode & 2) EndDialog(pw::IDCANCEL);
    return false;
}

bool CBK_BeautyDialog::OnKey(UINT key) {
    if (key != pw::VK_SPACE) return false;
    HWND f = pw::GetFocus();
    return OnSpaceKey(f ? pw::GetDlgCtrlID(f) : 0);
}

bool CBK_BeautyDialog::DrawBackground(pg::HDC dc) {
    if (!backgroundBitmap) return false;
    backgroundBitmap->Draw(dc, 0, 0);
    return true;
}

bool CBK_BeautyDialog::OnSpaceKey(int) { return false; }

bool CBK_BeautyDialog::PreTranslateMessage(pw::MSG* msg) {
    // In layout edit mode the editor takes every message of the dialog and its controls.
    if ((skinFlags & 0x01) && layoutEditor.IsAttached() && layoutEditor.HandleMessage(msg)) return true;
    if (msg->message == pw::WM_KEYDOWN && (skinFlags & 0x08) && OnKey(static_cast<UINT>(msg->wParam))) return true;
    return DialogWindow::PreTranslateMessage(msg);
}

bool CBK_BeautyDialog::OnCommand(int id, int code, HWND control) {
    if (!control || !pw::IsWindow(control)) return false;
    return pw::SendMessage(control, kReflectBase + pw::WM_COMMAND,
                           pw::MAKEWPARAM(static_cast<uint32_t>(id), static_cast<uint32_t>(code)),
                           reinterpret_cast<LPARAM>(control)) != 0;
}

intptr_t CBK_BeautyDialog::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // Items of the library's owner-drawn menus are measured and drawn by their menus.
    if ((msg == pw::WM_MEASUREITEM || msg == pw::WM_DRAWITEM) && CBK_OwnerDrawMenu::HandleOwnerMessage(msg, l)) {
        *handled = true;
        return 1;
    }
    // An owner-drawn control is offered its own drawing first (the combo box draws its items).
    if (msg == pw::WM_DRAWITEM && l) {
        auto* di = reinterpret_cast<pw::DRAWITEMSTRUCT*>(l);
        if (di->CtlType != pw::ODT_MENU && di->hwndItem && pw::IsWindow(di->hwndItem) &&
            pw::SendMessage(di->hwndItem, kReflectBase + msg, w, l)) {
            *handled = true;
            return 1;
        }
    }
    switch (msg) {
        case pw::WM_KEYDOWN: {
            // The library's controls take every key and hand on to the dialog those they
            // do not use: Escape there is the dialog's Cancel, as it is from the
            // standard controls (posted: the control is still in its own key handling).
            HWND cancel = pw::GetDlgItem(Handle(), pw::IDCANCEL);
            if (w != pw::VK_ESCAPE || !cancel || !pw::IsWindowEnabled(cancel)) return 0;
            pw::PostMessage(Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDCANCEL, pw::BN_CLICKED),
                            reinterpret_cast<LPARAM>(cancel));
            *handled = true;
            return 0;
        }
        case pw::WM_CTLCOLORDLG:
            if (!(skinFlags & 0x02) || !backgroundBrush) return 0;
            if (w) {
                reinterpret_cast<pg::HDC>(w)->SetBkColor(backgroundColor);
            }
            *handled = true;
            return reinterpret_cast<intptr_t>(backgroundBrush);
        case pw::WM_CTLCOLORSTATIC:
        case pw::WM_CTLCOLOREDIT:
        case pw::WM_CTLCOLORBTN: {
            // Reflected to the control; a control that answers chooses its own colours.
            HWND child = reinterpret_cast<HWND>(l);
            if (!child) return 0;
            LRESULT r = pw::SendMessage(child, kReflectBase + msg, w, l);
            if (r) *handled = true;
            return r;
        }
        case pw::WM_PAINT: {
            // In layout edit mode the dialog's paint carries the editor's dot grid.
            if (!layoutEditor.EditMode()) return 0;
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            layoutEditor.DrawGrid(dc);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case pw::WM_ERASEBKGND:
            if ((skinFlags & 0x04) && DrawBackground(reinterpret_cast<pg::HDC>(w))) {
                *handled = true;
                return 1;
            }
            return 0;
        case pw::WM_LBUTTONDOWN:
            if (skinFlags & 0x10) pw::SetFocus(Handle());
            return 0;
        case pw::WM_MOUSEWHEEL: {
            if (!(skinFlags & 0x20)) return 0;
            POINT p{};
            pw::GetCursorPos(&p);
            HWND target = pw::WindowFromPoint(p);
            int delta = pw::GET_WHEEL_DELTA_WPARAM(w);
            if (target) pw::SendMessage(target, kMsgWheelStep, static_cast<WPARAM>(static_cast<intptr_t>(delta)), 0);
            *handled = true;
            return 1;
        }
        default: return 0;
    }
}
