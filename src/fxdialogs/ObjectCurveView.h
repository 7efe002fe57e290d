// The object effect-curve view: a small modeless window that lists the curves an
// object can carry, shows or hides each (its check box) and steps its on-state
// (a click on its name). At most one is open.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

constexpr int kObjectCurveViewTemplate = 856;

// The view's list (control 196).
class CRFXListCtrl {
public:
    plat::win::HWND hwnd = nullptr;
    // Refills the list with the listed curves of the group.
    void FillCurveList(int32_t groupKey);
    // Selection and focus to one item; -1 clears them.
    void SelectItem(int item);
};

class CDynamicFXDlg : public plat::win::DialogWindow {
public:
    explicit CDynamicFXDlg(plat::win::HWND parent);

    CRFXListCtrl list;
    int32_t kind = 1;  // 1: an object
    PlayListEntry* object = nullptr;
    ProjektInfo* project = nullptr;

    int CurveIsShown(int32_t paramId) const;
    int CurveIsOn(int32_t paramId) const;
    // Shows the curve (made when missing) or hides it, then an undo copy.
    void SetCurveShown(int32_t paramId, int shown);
    // Off -> on -> on with 0x10 -> off; the object is reported changed.
    void CycleCurveState(const std::string& name, int32_t paramId);
    // The list's left button at `p` (client coordinates of the list): true when
    // the list's own handling is to be skipped.
    bool OnListButtonDown(plat::win::POINT p);
    void OnListDoubleClick(plat::win::POINT p);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void OnCancel() override;
    void PostNcDestroy() override;
};

// Command 33054: opens the view on `object` of `mixerProject`, the virtual project the
// mixer shows (replacing an open one); nothing without that project, object or main window.
void OpenObjectCurveView(ProjektInfo* mixerProject, PlayListEntry* object, plat::win::HWND mainFrame);
void CloseObjectCurveView();
// The open view, or none.
CDynamicFXDlg* OpenObjectCurveViewWindow();
// The table row whose name equals `name` (no case); 0 when none does.
int FindCurveIndexByName(const char* name);
