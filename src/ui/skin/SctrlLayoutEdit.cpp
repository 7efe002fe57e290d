// Layout edit mode of skinned windows: the status line in the caption, the keys
// that move and resize the focus control, its value box or image source
// rectangles, saving through the window's save callback, and the property dialog.
#include <algorithm>
#include <cstdio>

#include "platform/win/dialogs/Dialog.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

// Turns key presses into layout changes of a skinned window while its layout is edited.
// SctrlLayoutEditKey takes a key: plain digits switch bits of the shared mask below, and arrow
// keys then change whatever the mask selects. Bit 31 stands for the focus control (its value box
// in box mode, or the window when no control has the focus), and bits 0 to 7 stand for its image
// source rectangles. After a handled digit or arrow the caption is rewritten from the control's
// new numbers and the mask. The property dialog is separate and shows the control's first image.
uint32_t g_SctrlEditMask = 0x80000000u;

std::string SctrlLayoutStatusText(SctrlControl* c, SctrlWindow* w) {
    std::string text;
    if (c) {
        std::string name = "ctrl:", column;
        if (w)
            for (const SkinNameTable* t : w->tables) {
                // Index 0 counts as not found, so a match needs an entry from 1 up; the first
                // table that knows the id gives the name.
                const int32_t i = SkinTableIndexById(t, c->groupId);
                if (!i) continue;
                name = t[i].sectionName;
                if (t[i].columns > 1) column = std::to_string(c->column);
                break;
            }
        char buf[300];
        std::snprintf(buf, sizeof buf, "%s %s:[%3d,%3d] parent:[%3d,%3d] size:[%3d,%3d]", name.c_str(), column.c_str(),
                      c->left, c->top, c->relX, c->relY, c->width, c->height);
        text = buf;
    }
    text += "Move:";
    if (g_SctrlEditMask & 0x80000000u) text += '9';
    for (int j = 0; j <= 10; ++j)
        if (g_SctrlEditMask & (1u << j)) text += static_cast<char>('0' + j);
    return text;
}

void SctrlShowLayoutStatus(SctrlControl* c, SctrlWindow* w) {
    if (w && w->hwnd) pw::SetWindowText(w->hwnd, SctrlLayoutStatusText(c, w).c_str());
}

bool SctrlLayoutEditKey(SctrlControl* root, uint32_t vk, bool shift, bool ctrl, bool alt) {
    SctrlRootFields* rf = root->rf;
    SctrlWindow* w = SctrlWindowOfControl(root);
    SctrlControl* f = rf->focus;
    // Digit 9 flips bit 31 and the others flip the bit of their own number: key 3 flips 1 << 3 =
    // 8. Key 8 is left out and falls through.
    if (!ctrl && !shift && ((vk >= '0' && vk <= '7') || vk == '9')) {
        g_SctrlEditMask ^= vk == '9' ? 0x80000000u : (1u << (vk - '0'));
        SctrlShowLayoutStatus(f, w);
        return true;
    }
    if (vk == pw::VK_HOME && ctrl) {
        if (w && w->onSaveSkin) w->onSaveSkin(w);
        return true;
    }
    const bool arrow = vk == pw::VK_LEFT || vk == pw::VK_RIGHT || vk == pw::VK_UP || vk == pw::VK_DOWN;
    // Ctrl moves and Shift resizes; with both held the Shift branch wins. Alt only lengthens the
    // step from 1 to 10 pixels.
    if (!arrow || (!ctrl && !shift)) return false;
    const int32_t step = alt ? 10 : 1;
    const int32_t dx = vk == pw::VK_LEFT ? -step : vk == pw::VK_RIGHT ? step : 0;
    const int32_t dy = vk == pw::VK_UP ? -step : vk == pw::VK_DOWN ? step : 0;
    const bool boxMode = rf->viewFlags & VF_VALUEBOX;
    if (g_SctrlEditMask & 0x80000000u) {
        if (boxMode && f && SctrlIsSlider(f)) {
            if (shift) f->vbW = std::max(0, f->vbW + dx), f->vbH = std::max(0, f->vbH + dy);
            else f->vbX += dx, f->vbY += dy;
        } else if (f) {
            if (shift) SctrlSetSize(f, std::max(0, f->width + dx), std::max(0, f->height + dy));
            else SctrlSetPosition(f, f->left + dx, f->top + dy);
            // The hosted window is a real window that does not follow the record, so the same
            // change is repeated on it.
            if (f->kind == SK_HOSTED && f->hosted && f->hostedOwned && f->hosted->hwnd) {
                pw::RECT r;
                pw::GetWindowRect(f->hosted->hwnd, &r);
                if (shift) pw::SetWindowPos(f->hosted->hwnd, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
                else pw::SetWindowPos(f->hosted->hwnd, nullptr, r.left + dx, r.top + dy, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
            }
        } else if (rf->hwnd) {
            pw::RECT r;
            pw::GetWindowRect(rf->hwnd, &r);
            if (shift) pw::SetWindowPos(rf->hwnd, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
            else pw::SetWindowPos(rf->hwnd, nullptr, r.left + dx, r.top + dy, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        }
    }
    // This runs whatever bit 31 says, so one key can change the control and several source
    // rectangles. A rectangle whose right edge is 0 counts as unset.
    for (int slot = 0; slot < 8; ++slot) {
        if (!(g_SctrlEditMask & (1u << slot)) || !f || boxMode || !f->image[slot] || !f->source[slot].right) continue;
        pg::RECT& r = f->source[slot];
        if (shift) {
            // The edges stop at left and top: with left 10 and right 15, a step of -10 gives right
            // 10, not 5.
            r.right = std::max(r.left, r.right + dx);
            r.bottom = std::max(r.top, r.bottom + dy);
        } else {
            // Both edges shift together to keep the size. A step that would pass 0 is dropped, not
            // shortened: left 4 with step -10 stays 4.
            if (r.left + dx >= 0) r.left += dx, r.right += dx;
            if (r.top + dy >= 0) r.top += dy, r.bottom += dy;
        }
    }
    if (f) SctrlRedrawControl(f);
    SctrlInvalidateControl(root);
    SctrlShowLayoutStatus(f, w);
    return true;
}

namespace {
constexpr int kPropertiesImageId = 650;

// The control pointer arrives only with WM_INITDIALOG, so it is kept as a window property for the
// later paint messages.
intptr_t PropertiesProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM, pw::LPARAM l) {
    if (msg == pw::WM_INITDIALOG) {
        pw::SetProp(dlg, "SctrlControl", l);
        return 1;
    }
    if (msg == pw::WM_PAINT) {
        auto* c = reinterpret_cast<SctrlControl*>(pw::GetProp(dlg, "SctrlControl"));
        pw::PAINTSTRUCT ps;
        pg::HDC dc = pw::BeginPaint(dlg, &ps);
        pw::HWND area = pw::GetDlgItem(dlg, kPropertiesImageId);
        if (c && area) {
            SkinBitmap* bm = c->image[0] ? c->image[0] : c->parent ? c->parent->image[0] : nullptr;
            pw::RECT r;
            // The window rectangle is in screen coordinates, but the paint DC draws in the
            // dialog's client coordinates.
            pw::GetWindowRect(area, &r);
            pw::POINT p{r.left, r.top};
            pw::ScreenToClient(dlg, &p);
            if (bm) DrawSkinBitmap(bm, dc, p.x, p.y, nullptr, 0);
        }
        pw::EndPaint(dlg, &ps);
        return 1;
    }
    // The command id is not looked at, so any command closes the dialog.
    if (msg == pw::WM_COMMAND) {
        pw::EndDialog(dlg, pw::IDOK);
        return 1;
    }
    return 0;
}
}  // namespace

// The dialog is modal and holds just the pointer, so the control must live until it closes.
void SctrlShowProperties(SctrlControl* c) {
    if (!c) return;
    SctrlRootFields* rf = SctrlRoot(c);
    pw::DialogTemplate t;
    t.pixelUnits = true;
    t.caption = "Control properties";
    t.cx = 220, t.cy = 180;
    t.items.push_back(pw::DialogItem{"Static", "", kPropertiesImageId, 0, 10, 10, 200, 130});
    t.items.push_back(pw::DialogItem{"Button", "OK", pw::IDOK, pw::BS_DEFPUSHBUTTON | pw::WS_TABSTOP, 80, 148, 60, 24});
    pw::DialogBoxIndirectParam(t, rf ? rf->hwnd : nullptr, &PropertiesProc, reinterpret_cast<pw::LPARAM>(c));
}
