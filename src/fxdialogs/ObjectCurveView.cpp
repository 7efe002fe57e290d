// The object effect-curve view.
#include "fxdialogs/ObjectCurveView.h"

#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {

// Lists the effect curves of one playlist object in a modeless window and lets mouse clicks change
// them. OpenObjectCurveView creates the single view, and FillCurveList turns the curve table into
// rows whose text later leads back to the curve's id. CvListProc sits in front of the list's own
// window procedure and hands clicks to the view, which shows or hides a curve and steps its
// on-state through the engine's curve functions. The list control and the view meet through
// g_cvview, so that pointer has to be set before the window is created. Closing destroys the
// window, and PostNcDestroy then frees the view.
constexpr int kCvList = 196, kCvClose = 4233;
constexpr int32_t kCvAudioGroup = 100;
constexpr int32_t kCvCurveThirdState = 0x10;
// The check box column of a row, from the row's left edge.
constexpr int kCvStateIconWidth = 18;

// The one open view, or null. CvListProc has no other way to reach the view, so the pointer is set
// before Create and cleared again in PostNcDestroy or when Create fails.
CDynamicFXDlg* g_cvview = nullptr;
// The list's former window procedure, kept when OnInitDialog replaces it. CvListProc passes on to
// it whatever the view does not consume.
pw::WNDPROC g_cvlistProc = nullptr;

// The text comes back in the item structure itself. Click handling uses it as the key to the curve
// table, because the rows carry no other link to their curve.
std::string CvItemText(pw::HWND list, int item) {
    pw::LVITEM it;
    it.iSubItem = 0;
    pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(item), reinterpret_cast<pw::LPARAM>(&it));
    return it.text;
}

// With LVS_EX_CHECKBOXES, state image 1 is the empty box and 2 the ticked one. The mask limits the
// change to those bits, so selection and focus stay as they are.
void CvSetCheck(pw::HWND list, int item, bool checked) {
    pw::LVITEM it;
    it.state = pw::INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    it.stateMask = pw::LVIS_STATEIMAGEMASK;
    pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(item), reinterpret_cast<pw::LPARAM>(&it));
}

bool CvIsChecked(pw::HWND list, int item) {
    // The reply is masked again before the compare, so that a selected or focused item with a
    // ticked box still counts as checked.
    const auto st = static_cast<pw::UINT>(
        pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<pw::WPARAM>(item), pw::LVIS_STATEIMAGEMASK));
    return (st & pw::LVIS_STATEIMAGEMASK) == pw::INDEXTOSTATEIMAGEMASK(2);
}

// The list's own mouse handling: the view decides what a click on a check box or a
// name does; keys are not handled.
pw::LRESULT CvListProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // Messages of another list window, or ones that arrive without an open view, go straight to
    // the kept procedure.
    CDynamicFXDlg* view = g_cvview;
    if (view && view->list.hwnd == h) {
        const pw::POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
        if (msg == pw::WM_LBUTTONDOWN && view->OnListButtonDown(p)) return 0;
        // Unlike a consumed button press, a double click goes on to the list's own handling after
        // the view has seen it.
        if (msg == pw::WM_LBUTTONDBLCLK) view->OnListDoubleClick(p);
        if (msg == pw::WM_KEYDOWN || msg == pw::WM_CHAR || msg == pw::WM_KEYUP) return 0;
    }
    return g_cvlistProc ? pw::CallWindowProc(g_cvlistProc, h, msg, w, l) : pw::DefWindowProc(h, msg, w, l);
}

// Hit-tests the list: the item, and whether the point lies on its check box.
int CvHitItem(pw::HWND list, pw::POINT p, bool* onStateIcon) {
    // LVM_HITTEST yields -1 beside the items. The box is recognised by x alone: on an item, x = 17
    // is still the box and x = 18 is already the name.
    pw::LVHITTESTINFO hi;
    hi.pt = p;
    const int item = static_cast<int>(pw::SendMessage(list, pw::LVM_HITTEST, 0, reinterpret_cast<pw::LPARAM>(&hi)));
    if (onStateIcon) *onStateIcon = item >= 0 && p.x < kCvStateIconWidth;
    return item;
}

}  // namespace

int FindCurveIndexByName(const char* name) { return ObjectCurveRowOfName(name); }

// Rows come from the curve table in table order: those of the wanted group whose flag is set. The
// parent dialog supplies the box and selection states; without it the rows are added plain.
void CRFXListCtrl::FillCurveList(int32_t groupKey) {
    if (!hwnd) return;
    pw::SendMessage(hwnd, pw::LVM_DELETEALLITEMS, 0, 0);
    auto* view = static_cast<CDynamicFXDlg*>(pw::DialogWindow::FromHandle(pw::GetParent(hwnd)));
    int32_t rows = 0;
    const ObjectCurveParam* table = GetObjectCurveParams(&rows);
    // Row 0 is left out because FindCurveIndexByName returns 0 for a name it does not find.
    for (int32_t row = 1; row < rows; ++row) {
        const ObjectCurveParam& p = table[row];
        if (p.parentId != groupKey || !p.flag) continue;
        const int id = GetObjectCurveParamId(row);
        const char* text = plat::res::FindString(p.nameId);
        // The program's string resource gives the name, and the table's own name stands in when
        // there is none.
        const std::string name = text ? text : p.name;
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT;
        // The table row only serves as an insert position. A position past the end appends, so if
        // row 5 is the first one listed it becomes item 0; the returned index is what the code
        // below must use.
        it.iItem = row;
        it.text = name;
        const int item =
            static_cast<int>(pw::SendMessage(hwnd, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it)));
        if (item < 0 || !view) continue;
        if (view->CurveIsShown(id)) CvSetCheck(hwnd, item, true);
        // Each call moves the single selection, so with several curves on, the last of them ends
        // up selected.
        if (view->CurveIsOn(id)) SelectItem(item);
    }
}

// Clears first and sets afterwards: the focused item, then all items through index -1, then the
// new one. The state mask leaves the check boxes alone.
void CRFXListCtrl::SelectItem(int item) {
    if (!hwnd) return;
    const int focused = static_cast<int>(pw::SendMessage(hwnd, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1), pw::LVNI_FOCUSED));
    pw::LVITEM it;
    it.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    it.state = 0;
    if (focused >= 0)
        pw::SendMessage(hwnd, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(focused), reinterpret_cast<pw::LPARAM>(&it));
    // What stays selected elsewhere goes too: one item at most is selected.
    pw::SendMessage(hwnd, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>(&it));
    if (item < 0) return;
    it.state = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    pw::SendMessage(hwnd, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(item), reinterpret_cast<pw::LPARAM>(&it));
}

CDynamicFXDlg::CDynamicFXDlg(pw::HWND parent) : DialogWindow(kObjectCurveViewTemplate, parent) {}

// Stores the list handle before the window procedure is swapped, since CvListProc compares against
// it. The rows are not filled here; OpenObjectCurveView does that once Create has returned.
bool CDynamicFXDlg::OnInitDialog() {
    list.hwnd = Item(kCvList);
    if (list.hwnd) {
        // The check state of an item shows whether its curve is shown.
        pw::SendMessage(list.hwnd, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_CHECKBOXES, pw::LVS_EX_CHECKBOXES);
        pw::RECT r{};
        pw::GetClientRect(list.hwnd, &r);
        pw::LVCOLUMN col;
        col.text = "";
        col.cx = r.right - r.left;
        pw::SendMessage(list.hwnd, pw::LVM_INSERTCOLUMN, 0, reinterpret_cast<pw::LPARAM>(&col));
        // SetWindowLongPtr returns the procedure it replaces, which must be kept for everything
        // CvListProc forwards.
        g_cvlistProc = reinterpret_cast<pw::WNDPROC>(
            pw::SetWindowLongPtr(list.hwnd, pw::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&CvListProc)));
    }
    return true;
}

int CDynamicFXDlg::CurveIsShown(int32_t id) const {
    return kind == 1 && object ? IsObjectCurveShown(object, id) : 0;
}

int CDynamicFXDlg::CurveIsOn(int32_t id) const {
    // An object without curves is answered at once, without a search.
    if (kind != 1 || !object || object->ple_Curves <= 0) return 0;
    return IsObjectCurveOn(object, id, nullptr);
}

void CDynamicFXDlg::SetCurveShown(int32_t id, int shown) {
    if (kind != 1 || !object) return;
    if (shown) ShowObjectCurve(object, id);
    else HideObjectCurve(object, id);
    if (project) CreateUndoProjekt(project, 0, 0, 0);
}

// Starting from off, the first call sets RB_ON and clears 0x10, the second adds 0x10, and the
// third clears RB_ON but leaves 0x10 set. That leftover bit is why the first step has to clear it.
// The change is reported even when the object has no such curve.
void CDynamicFXDlg::CycleCurveState(const std::string&, int32_t id) {
    if (kind != 1 || !object) return;
    if (RubberBand* rb = FindObjectCurve(object, id, 0)) {
        if (!(rb->rb_Flags & RB_ON)) rb->rb_Flags = (rb->rb_Flags | RB_ON) & ~kCvCurveThirdState;
        else if (!(rb->rb_Flags & kCvCurveThirdState)) rb->rb_Flags |= kCvCurveThirdState;
        else rb->rb_Flags &= ~RB_ON;
    }
    ObjectCurveChanged(object, project);
}

// A click on empty space clears the selection. A click on a ticked box hides the curve; one on an
// empty box shows the curve, selects the row and steps its state. A click on a name selects and
// steps without touching visibility.
bool CDynamicFXDlg::OnListButtonDown(pw::POINT p) {
    bool onBox = false;
    const int item = CvHitItem(list.hwnd, p, &onBox);
    if (item < 0) {
        list.SelectItem(-1);
        return true;
    }
    const std::string name = CvItemText(list.hwnd, item);
    // The item index cannot serve as table row, since FillCurveList skips rows, so the way goes
    // from text to row to id.
    const int id = GetObjectCurveParamId(FindCurveIndexByName(name.c_str()));
    if (onBox) {
        if (CvIsChecked(list.hwnd, item)) {
            SetCurveShown(id, 0);
            CvSetCheck(list.hwnd, item, false);
            list.SelectItem(-1);
        } else if (!CurveIsShown(id)) {
            // Showing comes before stepping: SetCurveShown creates a missing curve, and
            // CycleCurveState changes flags only on a curve it can find.
            SetCurveShown(id, 1);
            CvSetCheck(list.hwnd, item, true);
            list.SelectItem(item);
            CycleCurveState(name, id);
        }
        // The box is the view's: the list's own handling would turn it again.
        return true;
    }
    list.SelectItem(item);
    CycleCurveState(name, id);
    return false;
}

// Turns only the picture of the box; neither the curve nor its visibility is touched here.
void CDynamicFXDlg::OnListDoubleClick(pw::POINT p) {
    bool onBox = false;
    const int item = CvHitItem(list.hwnd, p, &onBox);
    if (item >= 0 && onBox) CvSetCheck(list.hwnd, item, !CvIsChecked(list.hwnd, item));
}

// Runs before the message is dispatched, so the space bar works although CvListProc swallows keys.
// It is consumed even without a project.
bool CDynamicFXDlg::PreTranslateMessage(pw::MSG* msg) {
    // The space bar starts or stops playback of the project.
    if (msg->message == pw::WM_KEYDOWN && msg->wParam == pw::VK_SPACE) {
        if (project) MySpace(project, 0);
        return true;
    }
    return false;
}

bool CDynamicFXDlg::OnCommand(int id, int code, pw::HWND) {
    if (id == kCvClose && code == pw::BN_CLICKED) {
        OnCancel();
        return true;
    }
    return false;
}

// Closing counts as a change of the project. The window is modeless, so it is destroyed directly
// rather than ended with a dialog result.
void CDynamicFXDlg::OnCancel() {
    if (project) project->pi_ChangeCount++;
    DestroyWindow();
}

// The view was made with new and frees itself once its window is gone; no member may be used after
// this.
void CDynamicFXDlg::PostNcDestroy() {
    if (g_cvview == this) g_cvview = nullptr;
    delete this;
}

CDynamicFXDlg* OpenObjectCurveViewWindow() { return g_cvview; }

// SendMessage waits until WM_CLOSE has been handled, so the old view is dealt with before
// OpenObjectCurveView stores a new pointer.
void CloseObjectCurveView() {
    if (g_cvview && g_cvview->Handle()) pw::SendMessage(g_cvview->Handle(), pw::WM_CLOSE, 0, 0);
}

void OpenObjectCurveView(ProjektInfo* project, PlayListEntry* object, pw::HWND mainFrame) {
    // The view edits the virtual project the mixer shows: its undo copies, change
    // counts and playback.
    if (!project || !IsVirtualProject(project) || !object || !mainFrame) return;
    CloseObjectCurveView();
    auto* view = new CDynamicFXDlg(mainFrame);
    // Set before Create because the list is already subclassed during OnInitDialog.
    g_cvview = view;
    view->project = project;
    view->object = object;
    view->kind = 1;
    if (!view->Create()) {
        g_cvview = nullptr;
        delete view;
        return;
    }
    // Needs both the list handle from OnInitDialog and the object set above, from which the boxes
    // get their states.
    view->list.FillCurveList(kCvAudioGroup);
    // The bottom-left corner meets the main window's.
    pw::RECT frame{}, own{};
    pw::GetWindowRect(mainFrame, &frame);
    pw::GetWindowRect(view->Handle(), &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    // A main window bottom of 1000 and a view height of 300 give a top edge of 700.
    pw::MoveWindow(view->Handle(), frame.left, frame.bottom - h, w, h, true);
    pw::ShowWindow(view->Handle(), pw::SW_SHOW);
}
