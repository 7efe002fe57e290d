// The numeric edit.
#include "ui/custom/VXEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/controls/Controls.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Keeps a number as the text of an edit and turns keys, the wheel and vertical drags into steps on
// it. Each of these builds a new text, writes it with PutText and calls NotifyChange, which
// restarts a timer; WM_TIMER then sends the parent its reports. settingText marks the control's
// own writes, so that OnReflectedCommand can catch the reports they cause at once. Keys and wheel
// change the text alone and value follows on WM_KILLFOCUS, while a drag sets both.
VXEdit::VXEdit() = default;

// A limit equal to kVxNoLimit switches that side off. The value and text already held are not
// clamped again here.
int VXEdit::SetRange(float s, float maxV, float minV, int f) {
    step = s;
    maximum = maxV;
    minimum = minV;
    flags = f;
    dragging = false;
    return flags;
}

// Format passes one double to snprintf, so the format must take exactly that. Null keeps the old
// format.
void VXEdit::SetFormat(const char* f) {
    if (!f) return;
    std::strncpy(format, f, 19);
    format[19] = 0;
}

std::string VXEdit::Format(float v) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
    return buf;
}

std::string VXEdit::Text() const { return Handle() ? pw::GetWindowString(Handle()) : std::string(); }

void VXEdit::PutText(const std::string& t) {
    if (!Handle()) return;
    settingText = true;
    pw::SetWindowText(Handle(), t.c_str());
    settingText = false;
}

bool VXEdit::OnReflectedCommand(int code) {
    // The edit's own change report while this control sets the text is replaced by the deferred one.
    return settingText && (code == pw::EN_CHANGE || code == pw::EN_UPDATE);
}

// Stores the value unclamped and starts no notification; a given text is shown as it stands in
// place of the formatted number.
void VXEdit::SetValue(float v, const char* text) {
    value = v;
    PutText(text ? std::string(text) : Format(v));
}

// The maximum is applied first, so if the two limits cross, the minimum wins.
float VXEdit::ClampValue(float v) const {
    if (maximum != kVxNoLimit && v > maximum) v = maximum;
    if (minimum != kVxNoLimit && v < minimum) v = minimum;
    return v;
}

// Ctrl is tested first and wins when both keys are down. With a step of 1 and the default factors,
// Ctrl gives 10 and Shift 0.1.
float VXEdit::GetStep() const {
    if (pw::GetKeyState(pw::VK_CONTROL) < 0) return step * static_cast<float>(coarse);
    if (pw::GetKeyState(pw::VK_SHIFT) < 0) return step / static_cast<float>(fine);
    return step;
}

std::string VXEdit::Increment(const std::string& text, int mode) const {
    float v = ClampValue(static_cast<float>(std::atof(text.c_str())));
    v += mode == 0x10 ? GetCoarseStep() : GetStep();
    if (maximum != kVxNoLimit && v > maximum) v = maximum;
    return Format(v);
}

std::string VXEdit::Decrement(const std::string& text, int mode) const {
    float v = ClampValue(static_cast<float>(std::atof(text.c_str())));
    v -= mode == 0x10 ? GetCoarseStep() : GetStep();
    if (minimum != kVxNoLimit && v < minimum) v = minimum;
    return Format(v);
}

// Each call restarts the wait, so a run of quick steps reaches the parent as one report.
void VXEdit::NotifyChange() {
    if (!Handle()) return;
    if (timerId) pw::KillTimer(Handle(), timerId);
    timerId = pw::SetTimer(Handle(), 1, 50, nullptr);
}

// Reads a leading number, so "12 ms" gives 12. On failure the target is untouched.
bool VXEdit::ParseF(const std::string& t, float* out) const {
    float v = 0;
    if (std::sscanf(t.c_str(), "%f", &v) != 1) return false;
    *out = v;
    return true;
}

// True means the key was used up and must not reach the edit. Enter and Escape are recorded in
// flags and lastSource, then passed on.
bool VXEdit::HandleKey(UINT vk) {
    std::string t;
    switch (vk) {
        case pw::VK_RETURN:
            flags |= 0x10000;
            lastSource = 4;
            return false;
        case pw::VK_ESCAPE:
            flags |= 0x20000;
            lastSource = 8;
            return false;
        case pw::VK_PRIOR: t = Increment(Text(), 0x10); break;
        case pw::VK_NEXT: t = Decrement(Text(), 0x10); break;
        case pw::VK_END:
            if (pw::GetKeyState(pw::VK_CONTROL) >= 0 || minimum == kVxNoLimit) return false;
            t = Format(minimum);
            break;
        case pw::VK_HOME:
            if (pw::GetKeyState(pw::VK_CONTROL) >= 0 || maximum == kVxNoLimit) return false;
            t = Format(maximum);
            break;
        case pw::VK_UP: t = Increment(Text(), 0x8); break;
        case pw::VK_DOWN: t = Decrement(Text(), 0x8); break;
        default: return false;
    }
    PutText(t);
    lastSource = 16;
    NotifyChange();
    return true;
}

bool VXEdit::PreTranslateMessage(pw::MSG* msg) {
    if (msg->hwnd != Handle()) return false;
    if (msg->message == pw::WM_KEYDOWN) {
        lastSource = 1;
        return HandleKey(static_cast<UINT>(msg->wParam));
    }
    if (msg->message == pw::WM_CHAR) {
        // The comma is replaced in the message itself, as atof and sscanf expect a dot in the C
        // locale.
        if (msg->wParam == ',') msg->wParam = '.';
        // Enter is left out so that the 4 set by HandleKey survives the character message that
        // follows the key press.
        if (msg->wParam != '\r' && msg->wParam != '\t') lastSource = 1;
    }
    return false;
}

pg::HBRUSH VXEdit::OnReflectedCtlColor(pg::HDC dc) {
    if (!DialogFaceBrush) SetDialogColours();
    const bool readOnly = Handle() && (pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE) & pw::ES_READONLY);
    if (dc) dc->SetBkColor(readOnly ? DialogFaceColor : WindowColor);
    return readOnly ? DialogFaceBrush : WindowBrush;
}

LRESULT VXEdit::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const bool readOnly = (pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE) & pw::ES_READONLY) != 0;
    switch (msg) {
        case pw::WM_MOUSEWHEEL:
        case kMsgForwardedWheel: {
            // The forwarded message carries the delta as the whole wParam, the system one in its
            // high word. Its size is ignored: one message is one step.
            const int delta = msg == pw::WM_MOUSEWHEEL ? pw::GET_WHEEL_DELTA_WPARAM(w) : static_cast<int>(static_cast<intptr_t>(w));
            PutText(delta > 0 ? Increment(Text(), 0x8) : Decrement(Text(), 0x8));
            lastSource = 32;
            NotifyChange();
            return 1;
        }
        case pw::WM_TIMER: {
            if (timerId) pw::KillTimer(Handle(), timerId);
            pw::KillTimer(Handle(), w);
            timerId = 0;
            if (HWND parent = pw::GetParent(Handle())) {
                const int id = pw::GetDlgCtrlID(Handle());
                pw::SendMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(id), pw::EN_CHANGE),
                                reinterpret_cast<LPARAM>(Handle()));
                pw::SendMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(id), pw::EN_KILLFOCUS),
                                reinterpret_cast<LPARAM>(Handle()));
            }
            return 0;
        }
        case pw::WM_LBUTTONDOWN: {
            const LRESULT r = Default(msg, w, l);
            if (readOnly) return r;
            dragStart = dragNow = POINT{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
            pw::SetCapture(Handle());
            // selecting stays true until the drag changes the text; till then moves also go to the
            // edit, which can select text with them.
            dragging = selecting = true;
            const LRESULT sel = pw::SendMessage(Handle(), pw::EM_GETSEL, 0, 0);
            selStart = pw::LOWORD(static_cast<uintptr_t>(sel));
            selEnd = pw::HIWORD(static_cast<uintptr_t>(sel));
            dragText = Text();
            return r;
        }
        case pw::WM_MOUSEMOVE: {
            if (!dragging) return Default(msg, w, l);
            dragNow = POINT{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
            // The start comes from the text at the button press, so moves do not add up and going
            // back to the starting point restores the number.
            float start = value;
            if (!ParseF(dragText, &start)) start = value;
            start = ClampValue(start);
            // Ten pixels make one step and up is positive: from y 100 to 75 is 25 / 10 = 2 steps,
            // which with a step of 0.5 turns 3 into 4.
            const int steps = (dragStart.y - dragNow.y) / 10;
            const float v = ClampValue(start + static_cast<float>(steps) * GetStep());
            const std::string t = Format(v);
            if (t != Text()) {
                value = v;
                lastSource = 2;
                selecting = false;
                PutText(t);
                NotifyChange();
            }
            if (selecting) return Default(msg, w, l);
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            lastSource = 0;
            const LRESULT r = Default(msg, w, l);
            if (dragging) {
                dragging = false;
                if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            }
            return r;
        }
        case pw::WM_SETCURSOR:
            if (dragging) {
                int id = 207;
                if (pw::GetKeyState(pw::VK_CONTROL) < 0) id = 466;
                else if (pw::GetKeyState(pw::VK_SHIFT) < 0) id = 467;
                pw::SetCursor(pw::LoadCursor(id));
                return 1;
            }
            return Default(msg, w, l);
        case pw::WM_SETFOCUS: {
            const LRESULT r = Default(msg, w, l);
            pw::InvalidateRect(Handle(), nullptr, true);
            pw::SendMessage(Handle(), pw::EM_SETSEL, 0, -1);
            pw::SendMessage(Handle(), pw::EM_SCROLLCARET, 0, 0);
            return r;
        }
        case pw::WM_KILLFOCUS: {
            float v = value;
            // Text that does not parse keeps the old value and stays on show, as does text within
            // the limits. The value is settled before Default runs, because the edit sends
            // EN_KILLFOCUS to the parent from there and the parent may ask for it.
            if (!ParseF(Text(), &v)) v = value;
            const float c = ClampValue(v);
            value = c;
            if (c != v) {
                PutText(Format(c));
                pw::SendMessage(Handle(), pw::EM_SETSEL, 0, 0);
                pw::SendMessage(Handle(), pw::EM_SCROLLCARET, 0, 0);
            }
            return Default(msg, w, l);
        }
        case pw::WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(l) != Handle()) {
                dragging = false;
                pw::InvalidateRect(Handle(), nullptr, true);
            }
            return Default(msg, w, l);
        default:
            return Default(msg, w, l);
    }
}
