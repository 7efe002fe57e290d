// CEditField: the small modal popup (template 752) that edits one list cell in
// place, as text (item 506) or as a time position (item 4352, a CSmpteEdit).
// Tab, Enter and, when allowed, Up or Down close it with their exit code; a
// click outside closes it as OK.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/lists/BaseListbox.h"
#include "ui/time/SmpteEdit.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::RECT;
using pw::UINT;
using pw::WPARAM;

namespace {

// The text edit: it closes the popup as OK on a press outside itself and takes
// the mouse back after every release.
class CMyEdit : public pw::WindowHook {
public:
    // Coordinates in a press are relative to the edit. While it holds the capture it also gets
    // presses made elsewhere, so one five pixels left of the cell arrives with x = -5 and fails
    // the test below.
    pw::LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == pw::WM_LBUTTONDOWN) {
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            pw::POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
            if (!gfx_PtIn(c, p)) {
                // Posted rather than sent, so the dialog ends only after this handler has
                // returned, not while the edit is still inside its own message.
                pw::PostMessage(pw::GetParent(Handle()), pw::WM_COMMAND, pw::IDOK, 0);
                return 0;
            }
        }
        // The default handling has to run first: a standard edit gives up the capture on button
        // release, and taking it back earlier would be undone. The window is tested again because
        // that handling could have ended it.
        const pw::LRESULT r = Default(msg, w, l);
        if ((msg == pw::WM_LBUTTONUP || msg == pw::WM_RBUTTONUP) && pw::IsWindow(Handle())) pw::SetCapture(Handle());
        return r;
    }
    // Right and bottom are exclusive: in an edit 100 wide, x = 99 is inside and x = 100 is
    // outside.
    static bool gfx_PtIn(const RECT& r, pw::POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    }
};

// State of one popup run. It lives on the stack of EditText or EditTime, and timeMode decides
// whether text or value carries the result.
struct CEditField {
    RECT cellRect{};
    std::string text;
    CMyEdit textEdit;
    CSmpteEdit timeEdit;
    ProjektInfo* project = nullptr;
    int64_t value = 0;
    unsigned arrowExits = 0;
    uint32_t timeFlags = 0;
    int timeMode = 0;
    int exitCode = 0;
    HWND dialog = nullptr;
};

// Proc and Filter find their state through this pointer, and the two entry functions refuse to
// start while it is set. It points into the caller's stack frame, so Run must clear it before
// returning.
CEditField* g_field = nullptr;  // the popup while it runs

// Reads the result before EndDialog, while the controls still exist. A code already set by Exit is
// kept; a plain OK still has 0 here and becomes 1.
void Ok(CEditField* f) {
    if (f->timeMode) f->value = f->timeEdit.GetTime();
    else f->text = pw::GetDlgItemString(f->dialog, kEditFieldText);
    if (f->exitCode == 0) f->exitCode = 1;
    pw::ReleaseCapture();
    pw::EndDialog(f->dialog, pw::IDOK);
}

// The code must be stored before Ok runs, because Ok turns a remaining 0 into 1.
void Exit(CEditField* f, int code) {
    f->exitCode = code;
    Ok(f);
}

intptr_t Proc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    CEditField* f = g_field;
    if (!f) return 0;
    switch (msg) {
        case pw::WM_INITDIALOG: {
            f->dialog = dlg;
            RECT r = f->cellRect;
            HWND textWnd = pw::GetDlgItem(dlg, kEditFieldText), timeWnd = pw::GetDlgItem(dlg, kEditFieldTime);
            if (f->timeMode) {
                pw::ShowWindow(textWnd, pw::SW_HIDE);
                RECT er{};
                pw::GetWindowRect(timeWnd, &er);
                // The time control's own size is the minimum. A cell 76 wide with a control 120
                // wide gives a popup 120 wide, growing right and down from the cell's top left
                // corner.
                if (r.right - r.left < er.right - er.left) r.right = r.left + (er.right - er.left);
                if (r.bottom - r.top < er.bottom - er.top) r.bottom = r.top + (er.bottom - er.top);
                f->cellRect = r;
                pw::MoveWindow(dlg, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
                pw::MoveWindow(timeWnd, 0, 0, r.right - r.left, r.bottom - r.top, true);
                pw::ShowWindow(timeWnd, pw::SW_SHOW);
                f->timeEdit.Attach(timeWnd);
                f->timeEdit.Init(f->project, f->value, f->timeFlags | 0x4002, nullptr);
                pw::SetFocus(timeWnd);
                pw::SetCapture(timeWnd);
            } else {
                pw::ShowWindow(timeWnd, pw::SW_HIDE);
                pw::MoveWindow(dlg, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
                pw::MoveWindow(textWnd, 0, 0, r.right - r.left, r.bottom - r.top, true);
                f->textEdit.Attach(textWnd);
                pw::SetWindowText(textWnd, f->text.c_str());
                // Selects the whole text, so that typing replaces the old content.
                pw::SendMessage(textWnd, pw::EM_SETSEL, 0, -1);
                pw::SetFocus(textWnd);
                pw::SetCapture(textWnd);
            }
            // Returning 0 tells the dialog manager to leave the focus where it was just set.
            return 0;
        }
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK) {
                Ok(f);
                return 1;
            }
            if (pw::LOWORD(w) == pw::IDCANCEL) {
                // Cancel skips Ok, so nothing is read from the controls and the caller's data
                // stays as it was.
                f->exitCode = 0;
                pw::ReleaseCapture();
                pw::EndDialog(dlg, pw::IDCANCEL);
                return 1;
            }
            return 0;
        default: (void)l; return 0;
    }
}

// Keys and clicks of the running popup.
pw::PreTranslate Filter(pw::MSG* msg) {
    CEditField* f = g_field;
    // The dialog handle is null until WM_INITDIALOG has run; messages before that pass through.
    if (!f || !f->dialog || !pw::IsWindow(f->dialog)) return pw::PreTranslate::Continue;
    if (msg->message == pw::WM_KEYDOWN) {
        switch (msg->wParam) {
            case pw::VK_TAB: Exit(f, 4); return pw::PreTranslate::Consumed;
            case pw::VK_RETURN: Exit(f, 1); return pw::PreTranslate::Consumed;
            // Both arrows are swallowed even when they may not close the popup. With arrowExits =
            // 2, Down exits with 3 while Up does nothing and never reaches the control.
            case pw::VK_UP:
                if (f->arrowExits & 1) Exit(f, 2);
                return pw::PreTranslate::Consumed;
            case pw::VK_DOWN:
                if (f->arrowExits & 2) Exit(f, 3);
                return pw::PreTranslate::Consumed;
            default: return pw::PreTranslate::Continue;
        }
    }
    if (msg->message == pw::WM_LBUTTONDOWN) {
        RECT c{};
        pw::GetClientRect(f->dialog, &c);
        // The message's point is in screen coordinates and must be converted before it is compared
        // with the client rectangle. An outside press is consumed, so it only closes the popup and
        // does not act on the window beneath.
        pw::POINT p = msg->pt;
        pw::ScreenToClient(f->dialog, &p);
        if (p.x < c.left || p.x >= c.right || p.y < c.top || p.y >= c.bottom) {
            Exit(f, 1);
            return pw::PreTranslate::Consumed;
        }
    }
    return pw::PreTranslate::Continue;
}

int Run(CEditField* f) {
    pw::DialogTemplate t;
    if (!plat::res::LoadDialogResource(kEditFieldTemplate, &t)) return 0;
    // Set before the dialog is created, since WM_INITDIALOG arrives inside the call below and Proc
    // ignores everything while the pointer is null.
    g_field = f;
    const int hook = pw::AddPreTranslateHook(&Filter);
    const intptr_t r = pw::DialogBoxIndirectParam(t, pw::GetActiveWindow(), &Proc, 0);
    pw::RemovePreTranslateHook(hook);
    g_field = nullptr;
    // A dialog that could not be created or was cancelled gives 0, whatever exitCode holds.
    return r == pw::IDOK ? f->exitCode : 0;
}

}  // namespace

HWND GetEditFieldWindow() { return g_field ? g_field->dialog : nullptr; }

int EditText(const RECT& cell, char* buffer, int length, unsigned arrowExits) {
    if (g_field || !buffer || length <= 0) return 0;
    CEditField f;
    f.cellRect = cell;
    f.text = buffer;
    f.arrowExits = arrowExits;
    const int code = Run(&f);
    if (code) {
        // Leaves room for the terminator: a buffer of 64 takes at most 63 bytes and longer text is
        // cut. On cancel the buffer is not touched.
        const size_t n = std::min(f.text.size(), static_cast<size_t>(length - 1));
        std::memcpy(buffer, f.text.data(), n);
        buffer[n] = '\0';
    }
    return code;
}

int EditTime(const RECT& cell, ProjektInfo* project, int64_t* value, uint32_t flags) {
    if (g_field || !project || !value) return 0;
    CEditField f;
    f.cellRect = cell;
    f.project = project;
    f.value = *value;
    f.timeFlags = flags;
    f.timeMode = 1;
    const int code = Run(&f);
    // The caller's value changes only on a nonzero exit code.
    if (code) *value = f.value;
    return code;
}
