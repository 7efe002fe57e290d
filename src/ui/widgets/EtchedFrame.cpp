/*
 * Paints a dialog's static control as an etched frame and keeps a mutex-guarded list of strings
 * with a selection. The frame takes over WM_PAINT once Create has subclassed the control; other
 * messages go on to the base class. The list has two modes for its selection: with a dialog bound
 * it forwards to the combo box there, otherwise it uses its own index.
 */
#include "ui/widgets/EtchedFrame.h"

#include "platform/gfx/DC.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

// The fields are set once subclassing has worked; on failure they keep their old values.
bool CMBProperty::Create(int id, HWND dialog, int value) {
    if (!SubclassDlgItem(static_cast<UINT>(id), dialog)) return false;
    dialog_ = dialog;
    value_ = value;
    return true;
}

void CMBProperty::PaintFrame(HDC dc, const RECT& c) {
    const int32_t l = c.left, t = c.top, r = c.right, b = c.bottom;
    auto line = [dc](COLORREF colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        plat::gfx::HPEN pen = plat::gfx::CreatePen(0, 1, colour);
        plat::gfx::HPEN old = dc->SelectObject(pen);
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
        dc->SelectObject(old);
        plat::gfx::DeleteObject(pen);
    };
    const COLORREF dark = 0x010101, mid = 0x646464, light = 0xFFFFFF;
    line(dark, l, b - 2, r - 2, b - 2);
    line(dark, r - 2, t + 6, r - 2, b - 1);
    line(mid, l + 1, b - 3, r - 3, b - 3);
    line(mid, r - 3, t + 6, r - 3, b - 2);
    line(light, l, t + 5, l, b - 2);
    line(light, l + 1, t + 5, r - 2, t + 5);
}

LRESULT CMBProperty::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg != pw::WM_PAINT) return CBaseCtrl::WindowProc(msg, w, l);
    pw::PAINTSTRUCT ps;
    HDC dc = pw::BeginPaint(Handle(), &ps);
    if (dc) {
        RECT c{};
        pw::GetClientRect(Handle(), &c);
        PaintFrame(dc, c);
    }
    pw::EndPaint(Handle(), &ps);
    return 0;
}

// Takes the strings out under the lock and frees them after its release, so other threads wait for
// no more than the swap.
void CComboBoxList::Clear() {
    std::vector<std::string> old;
    {
        std::lock_guard g(lock_);
        old.swap(strings_);
    }
}

void CComboBoxList::AddString(const char* s) {
    std::lock_guard g(lock_);
    strings_.emplace_back(s ? s : "");
}

const char* CComboBoxList::GetString(int n) const {
    std::lock_guard g(lock_);
    return n >= 0 && n < static_cast<int>(strings_.size()) ? strings_[n].c_str() : nullptr;
}

int CComboBoxList::Count() const {
    std::lock_guard g(lock_);
    return static_cast<int>(strings_.size());
}

// Holds one lock at a time: copies from the other list, lets go, then takes its own. Two threads
// copying two lists into each other therefore cannot deadlock. The dialog binding comes along, so
// a copy of a bound list asks the same combo box.
void CComboBoxList::CopyFrom(const CComboBoxList& other) {
    if (&other == this) return;
    std::vector<std::string> copy;
    int current;
    HWND dialog;
    {
        std::lock_guard g(other.lock_);
        copy = other.strings_;
        current = other.current_;
        dialog = other.dialog_;
    }
    std::lock_guard g(lock_);
    strings_.swap(copy);
    current_ = current;
    dialog_ = dialog;
}

int CComboBoxList::GetCurSel(int comboId) const {
    if (dialog_) return static_cast<int>(pw::SendDlgItemMessage(dialog_, comboId, pw::CB_GETCURSEL, 0, 0));
    std::lock_guard g(lock_);
    return current_;
}

int CComboBoxList::SetCurSel(int comboId, int index) {
    if (dialog_)
        return static_cast<int>(
            pw::SendDlgItemMessage(dialog_, comboId, pw::CB_SETCURSEL, static_cast<WPARAM>(index), 0));
    std::lock_guard g(lock_);
    if (index < 0 || index > static_cast<int>(strings_.size())) return -1;
    current_ = index;
    return index;
}
