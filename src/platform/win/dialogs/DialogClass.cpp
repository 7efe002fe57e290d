// Dialog objects and data exchange.
#include "platform/win/dialogs/DialogClass.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/res/Resources.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

namespace {

// Binds C++ dialog objects to window handles and copies values between controls and fields.
// DoModal and Create publish the object in t_creating while the window is being made; Proc binds
// the first message for an unknown handle to it, enters it in Objects(), and afterwards finds the
// object by handle. UpdateData makes a new DataExchange for one pass in one direction, and the
// first Fail makes the remaining exchange calls of that pass do nothing. WM_NCDESTROY undoes the
// binding and the hook before PostNcDestroy runs.
std::string& Caption() {
    static std::string caption = "Error";
    return caption;
}

// Holds plain pointers and owns nothing: Proc adds an entry at the first message, and WM_NCDESTROY
// or the destructor takes it out.
std::map<HWND, DialogWindow*>& Objects() {
    static std::map<HWND, DialogWindow*> objects;
    return objects;
}

// Set only while a create call runs, because messages arrive before that call returns the handle.
// It is per thread, so a dialog being created on one thread is not bound to another thread's
// object.
thread_local DialogWindow* t_creating = nullptr;

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The whole trimmed text must be a number: " 12 " gives 12, while "12a" stops at the a and fails.
// *out is left alone on failure.
bool ParseLong(const std::string& text, long long* out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno || !end || *end) return false;
    *out = v;
    return true;
}

bool ParseDouble(const std::string& text, double* out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns 1e999 into infinity; the finite check turns all
    // three away.
    if (!end || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace

void SetDataExchangeCaption(const std::string& caption) { Caption() = caption; }

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
std::string FormatExchangeDouble(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// ---- Data exchange ----

bool DataExchange::Skip(int id) const { return failed_ || !GetDlgItem(dialog_, id); }

// Only the first failure of a pass shows a message; failed_ then makes Skip true for the controls
// that follow.
void DataExchange::Fail(int id, const std::string& message) {
    if (failed_) return;
    failed_ = true;
    MessageBox(dialog_, message.c_str(), Caption().c_str(), MB_OK | MB_ICONEXCLAMATION);
    if (HWND c = GetDlgItem(dialog_, id)) {
        SetFocus(c);
        // Selects the whole edit text, so that typing replaces the rejected entry.
        SendMessage(c, EM_SETSEL, 0, -1);
    }
}

void DataExchange::Text(int id, int32_t& value) {
    if (Skip(id)) return;
    if (!save_) {
        SetDlgItemText(dialog_, id, std::to_string(value).c_str());
        return;
    }
    long long v = 0;
    // The 64-bit parse lets 3000000000 arrive intact and fail the range test instead of wrapping.
    // On failure the field keeps its old value.
    if (!ParseLong(GetDlgItemString(dialog_, id), &v) || v < INT32_MIN || v > INT32_MAX) {
        Fail(id, "Please enter an integer.");
        return;
    }
    value = static_cast<int32_t>(v);
}

// Loading widens to the 32-bit overload; saving parses here because the range is narrower: 70000
// is refused, where a plain cast would give 4464.
void DataExchange::Text(int id, int16_t& value) {
    int32_t v = value;
    if (!save_) {
        Text(id, v);
        return;
    }
    if (Skip(id)) return;
    long long p = 0;
    if (!ParseLong(GetDlgItemString(dialog_, id), &p) || p < INT16_MIN || p > INT16_MAX) {
        Fail(id, "Please enter an integer between -32768 and 32767.");
        return;
    }
    value = static_cast<int16_t>(p);
}

void DataExchange::Text(int id, uint32_t& value) {
    if (Skip(id)) return;
    if (!save_) {
        SetDlgItemText(dialog_, id, std::to_string(value).c_str());
        return;
    }
    long long v = 0;
    // "-1" parses as a signed number and is refused here; a cast would make it 4294967295. Zero
    // passes.
    if (!ParseLong(GetDlgItemString(dialog_, id), &v) || v < 0 || v > UINT32_MAX) {
        Fail(id, "Please enter a positive integer.");
        return;
    }
    value = static_cast<uint32_t>(v);
}

void DataExchange::Text(int id, double& value) {
    if (Skip(id)) return;
    if (!save_) {
        SetDlgItemText(dialog_, id, FormatExchangeDouble(value).c_str());
        return;
    }
    double v = 0;
    if (!ParseDouble(GetDlgItemString(dialog_, id), &v)) {
        Fail(id, "Please enter a number.");
        return;
    }
    value = v;
}

void DataExchange::Text(int id, float& value) {
    double v = value;
    if (!save_) {
        if (Skip(id)) return;
        char buf[32];
        // Seven digits suit a float: 0.1f widened to double would show as 0.100000001490116 with
        // fifteen.
        std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
        SetDlgItemText(dialog_, id, buf);
        return;
    }
    Text(id, v);
    // When the control is missing, v still holds the old value, so the assignment changes nothing.
    if (!failed_) value = static_cast<float>(v);
}

void DataExchange::Text(int id, std::string& value, int maxChars) {
    if (Skip(id)) return;
    if (!save_) {
        if (maxChars > 0) SendDlgItemMessage(dialog_, id, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
        SetDlgItemText(dialog_, id, value.c_str());
        return;
    }
    value = GetDlgItemString(dialog_, id);
    if (maxChars > 0 && static_cast<int>(value.size()) > maxChars) value.resize(static_cast<size_t>(maxChars));
}

// Belongs after Text for the same id: if the parse already failed, Skip returns early and no
// second message appears. Both bounds are themselves allowed.
void DataExchange::MinMax(int id, int32_t value, int32_t lo, int32_t hi) {
    if (!save_ || Skip(id)) return;
    if (value < lo || value > hi) Fail(id, "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ".");
}

void DataExchange::MinMax(int id, double value, double lo, double hi) {
    if (!save_ || Skip(id)) return;
    if (value < lo || value > hi)
        Fail(id, "Please enter a number between " + FormatExchangeDouble(lo) + " and " + FormatExchangeDouble(hi) + ".");
}

void DataExchange::MaxChars(int id, const std::string& value, int maxChars) {
    if (!save_ || Skip(id)) return;
    if (static_cast<int>(value.size()) > maxChars)
        Fail(id, "Please enter no more than " + std::to_string(maxChars) + " characters.");
}

void DataExchange::Check(int id, int& value) {
    if (Skip(id)) return;
    if (save_) value = static_cast<int>(IsDlgButtonChecked(dialog_, id));
    else CheckDlgButton(dialog_, id, static_cast<uint32_t>(value));
}

void DataExchange::Radio(int firstId, int& index) {
    if (Skip(firstId)) return;
    // The group: from the first button up to the next control with WS_GROUP.
    std::vector<HWND> group;
    HWND first = GetDlgItem(dialog_, firstId);
    auto kids = GetChildren(dialog_);
    bool in = false;
    for (HWND k : kids) {
        // Tested before WS_GROUP, so that the first button's own group bit does not end the group
        // at once.
        if (k == first) in = true;
        else if (in && (GetWindowLongPtr(k, GWL_STYLE) & WS_GROUP)) break;
        if (!in) continue;
        // Buttons of another type take no index: radio, push button, radio yields 0 and 1.
        uint32_t t = static_cast<uint32_t>(GetWindowLongPtr(k, GWL_STYLE)) & BS_TYPEMASK;
        if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON) group.push_back(k);
    }
    if (save_) {
        index = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (SendMessage(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) index = static_cast<int>(i);
    } else {
        // Every button of the group is written, so an index of -1 clears them all.
        for (size_t i = 0; i < group.size(); ++i)
            SendMessage(group[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DataExchange::ComboIndex(int id, int& index) {
    if (Skip(id)) return;
    if (save_) index = static_cast<int>(SendDlgItemMessage(dialog_, id, CB_GETCURSEL, 0, 0));
    else SendDlgItemMessage(dialog_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DataExchange::ComboString(int id, std::string& value) {
    if (Skip(id)) return;
    if (save_) {
        value = GetDlgItemString(dialog_, id);
        return;
    }
    HWND c = GetDlgItem(dialog_, id);
    LRESULT i = SendMessage(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
    // A negative result means that no list entry matched; the text is then set directly instead of
    // being lost.
    if (i < 0) SetWindowText(c, value.c_str());
}

void DataExchange::ListIndex(int id, int& index) {
    if (Skip(id)) return;
    if (save_) index = static_cast<int>(SendDlgItemMessage(dialog_, id, LB_GETCURSEL, 0, 0));
    else SendDlgItemMessage(dialog_, id, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---- Dialog objects ----

DialogWindow::DialogWindow(int templateId, HWND parent) : parent_(parent) {
    haveTemplate_ = res::LoadDialogResource(templateId, &template_);
}

DialogWindow::DialogWindow(const DialogTemplate& t, HWND parent) : template_(t), haveTemplate_(true), parent_(parent) {}

DialogWindow::~DialogWindow() {
    if (hook_) RemovePreTranslateHook(hook_);
    hook_ = 0;
    if (hwnd_ && IsWindow(hwnd_)) {
        HWND h = hwnd_;
        // Unregistering first means that messages sent by the destruction find no entry for this
        // object, so its virtual handlers do not run while it is being destroyed. OnDestroy and
        // PostNcDestroy are therefore not called on this path.
        Objects().erase(h);
        hwnd_ = nullptr;
        ::plat::win::DestroyWindow(h);
    }
}

DialogWindow* DialogWindow::FromHandle(HWND hwnd) {
    auto it = Objects().find(hwnd);
    return it == Objects().end() ? nullptr : it->second;
}

intptr_t DialogWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    DialogWindow* self = FromHandle(h);
    // The binding happens on the first message, so Handle() already works inside OnInitDialog.
    if (!self && t_creating) {
        self = t_creating;
        self->hwnd_ = h;
        Objects()[h] = self;
    }
    if (!self) return 0;
    switch (msg) {
        case WM_INITDIALOG: return self->OnInitDialog() ? 1 : 0;
        case WM_COMMAND: {
            int id = LOWORD(w), code = HIWORD(w);
            HWND ctl = reinterpret_cast<HWND>(l);
            // The override is asked first; returning true keeps even IDOK and IDCANCEL from
            // reaching OnOK and OnCancel.
            if (self->OnCommand(id, code, ctl)) return 1;
            // Accepts button clicks, and commands without a control whose code is 0 (menu) or 1
            // (accelerator). Other notifications from a control numbered IDOK do not close the
            // dialog.
            if (code == BN_CLICKED || (!ctl && code <= 1)) {
                if (id == IDOK) {
                    self->OnOK();
                    return 1;
                }
                if (id == IDCANCEL) {
                    self->OnCancel();
                    return 1;
                }
            }
            return 0;
        }
        case WM_DESTROY:
            self->OnDestroy();
            return 0;
        case WM_NCDESTROY: {
            if (self->hook_) RemovePreTranslateHook(self->hook_);
            self->hook_ = 0;
            Objects().erase(h);
            self->hwnd_ = nullptr;
            // Must stay last: the object may delete itself here, so nothing may touch self
            // afterwards.
            self->PostNcDestroy();
            return 0;
        }
        default: {
            bool handled = false;
            intptr_t res = self->OnMessage(msg, w, l, &handled);
            if (!handled) return 0;
            switch (msg) {
                // For the colour messages the dialog procedure returns the brush itself; other
                // results travel through DWLP_MSGRESULT, with 1 meaning handled.
                case WM_CTLCOLORMSGBOX:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSCROLLBAR:
                case WM_CTLCOLORSTATIC: return res;
                default: SetWindowLongPtr(h, DWLP_MSGRESULT, res); return 1;
            }
        }
    }
}

bool DialogWindow::OnInitDialog() {
    UpdateData(false);
    return true;
}

void DialogWindow::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void DialogWindow::OnCancel() { EndDialog(IDCANCEL); }

bool DialogWindow::UpdateData(bool save) {
    if (!hwnd_) return false;
    // A new exchange for each call starts with failed_ clear, so an earlier refusal does not block
    // the next try. Fields saved before a failing one keep their new values.
    DataExchange dx(hwnd_, save);
    DoDataExchange(dx);
    return !dx.Failed();
}

void DialogWindow::EndDialog(intptr_t result) {
    if (!hwnd_) return;
    // A modal dialog hands the result to its loop; a modeless one has no receiver, so the result
    // is dropped and the window destroyed.
    if (modal_) ::plat::win::EndDialog(hwnd_, result);
    else DestroyWindow();
}

void DialogWindow::DestroyWindow() {
    if (hwnd_ && IsWindow(hwnd_)) ::plat::win::DestroyWindow(hwnd_);
}

intptr_t DialogWindow::DoModal() {
    if (!haveTemplate_) return -1;
    // Set before creation, because OnInitDialog may already call EndDialog, which chooses its path
    // by this flag.
    modal_ = true;
    // Kept and restored because OnInitDialog may open another dialog while this one is still being
    // created.
    DialogWindow* prev = t_creating;
    t_creating = this;
    HWND dlg = CreateModalDialogIndirectParam(template_, parent_, &Proc, reinterpret_cast<LPARAM>(this));
    t_creating = prev;
    if (!dlg) return -1;
    hook_ = AddPreTranslateHook([this](MSG* m) {
        if (!hwnd_ || !m->hwnd || (m->hwnd != hwnd_ && !IsChild(hwnd_, m->hwnd))) return plat::win::PreTranslate::Continue;
        return PreTranslateMessage(m) ? plat::win::PreTranslate::Consumed : plat::win::PreTranslate::Continue;
    });
    intptr_t res;
    detail::WindowRec* r = detail::Rec(dlg);
    if (r && r->modalEnded) res = r->modalResult;  // EndDialog during WM_INITDIALOG
    else res = RunModalLoop(dlg, parent_ ? GetAncestor(parent_, GA_ROOT) : nullptr);
    // WM_NCDESTROY may have removed the hook and zeroed hook_ already, if a handler destroyed the
    // window during the loop.
    if (hook_) RemovePreTranslateHook(hook_);
    hook_ = 0;
    if (IsWindow(dlg)) ::plat::win::DestroyWindow(dlg);
    modal_ = false;
    return res;
}

bool DialogWindow::Create() {
    // One object drives one window at a time; a second Create is refused while the first window
    // exists.
    if (!haveTemplate_ || hwnd_) return false;
    modal_ = false;
    DialogWindow* prev = t_creating;
    t_creating = this;
    HWND dlg = CreateDialogIndirectParam(template_, parent_, &Proc, reinterpret_cast<LPARAM>(this));
    t_creating = prev;
    if (!dlg) return false;
    // No loop here bounds the hook's life, and it captures this, so WM_NCDESTROY or the destructor
    // removes it.
    hook_ = AddPreTranslateHook([this](MSG* m) {
        if (!hwnd_ || !m->hwnd || (m->hwnd != hwnd_ && !IsChild(hwnd_, m->hwnd))) return plat::win::PreTranslate::Continue;
        return PreTranslateMessage(m) ? plat::win::PreTranslate::Consumed : plat::win::PreTranslate::Continue;
    });
    return true;
}

}  // namespace plat::win
