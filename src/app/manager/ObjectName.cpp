/*
 * Asks for a name in a modal dialog. The constructor settles the starting text, DoModal hands the
 * object's address to the dialog procedure, and the procedure copies the text into the field at
 * the start and back into the object on OK. Cancelling leaves the name as it was.
 */
#include "app/manager/ObjectName.h"

#include "engine/base/Messages.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

constexpr int STR_OBJECT = 21322;
constexpr size_t kObjectNameMax = 127;

intptr_t ObjectNameProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // The pointer is valid only once WM_INITDIALOG has stored it.
    auto* d = reinterpret_cast<CObjectName*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            d = reinterpret_cast<CObjectName*>(l);
            pw::SendDlgItemMessage(dlg, kObjectNameEdit, pw::EM_LIMITTEXT, kObjectNameMax, 0);
            pw::SetDlgItemText(dlg, kObjectNameEdit, d->name.c_str());
            pw::SendDlgItemMessage(dlg, kObjectNameEdit, pw::EM_SETSEL, 0, -1);
            pw::SetFocus(pw::GetDlgItem(dlg, kObjectNameEdit));
            // Zero tells the dialog manager that the focus has already been set.
            return 0;
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDOK) {
                d->name = pw::GetDlgItemString(dlg, kObjectNameEdit).substr(0, kObjectNameMax);
                pw::EndDialog(dlg, pw::IDOK);
                return 1;
            }
            if (pw::LOWORD(w) == pw::IDCANCEL) {
                pw::EndDialog(dlg, pw::IDCANCEL);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

CObjectName::CObjectName(std::string start) : name(start.empty() ? std::string(LoadResString(STR_OBJECT)) : start) {
    // The edit field's limit applies to typing, so a longer starting text is cut here.
    if (name.size() > kObjectNameMax) name.resize(kObjectNameMax);
}

int CObjectName::DoModal(pw::HWND owner) {
    const intptr_t r = plat::res::DialogBoxParam(kObjectNameTemplate, owner, &ObjectNameProc, reinterpret_cast<pw::LPARAM>(this));
    // Any other result, such as a dialog that failed to open, counts as cancelled.
    return r == pw::IDOK ? pw::IDOK : pw::IDCANCEL;
}
