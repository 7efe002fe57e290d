// The library's combo box: owner-drawn text items that can be marked disabled
// and, in skinned mode, a drop button with the selected text that opens an
// owner-drawn menu of the items; the hidden combo box keeps items and selection.
#pragma once

#include <string>

#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/display/BK_OwnerDrawMenu.h"
#include "ui/controls/input/BK_UniButton.h"

// Sent to the owner when a selection was confirmed in the combo box's own list.
constexpr UINT kMsgComboSelConfirmed = 1374;  // WM_USER + 350

// Declares a combo box that can hide behind a skinned button, with the setup record and the
// listener types it needs. A filled ComboBoxSetup goes to SetupFromSkin, which gets the window
// and, if asked, calls BuildSkin to add button and menu. The combo box listens to its own button
// and passes user selections on to the CBK_ComboBoxListener objects registered with it.
class CBK_ComboBoxListener : public CBK_Listener {
public:
    virtual void OnSelChanged(CBK_ControlEvent&) {}
};

class CBK_ComboBoxListenerAccu : public CBK_ListenerAccu {};

struct ComboBoxSetup {
    // Selects which groups of fields are applied; fields whose bit is clear are ignored. For
    // example, 0x9 attaches to an existing dialog item and builds the skin.
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int style = 0;
    // The pictures stay the caller's; BuildSkin composes its own from normal and pressed.
    const CBK_DIB* normal = nullptr;
    const CBK_DIB* pressed = nullptr;
    RECT sourceRect{};
    RECT arrowRect{};
    int buttonControlId = 0;
    int pictureOptions = 0, pictureExtra = 0;
    COLORREF menuBackColor = 0, menuSelectedBackColor = 0;
    COLORREF textColor = 0, selectedTextColor = 0;
    LOGFONT font{};
    const CBK_DIB* hover = nullptr;
    RECT hoverRect{};
    int frameMode = 0;
    RECT frameBorder{};
    int frameWidth = 0, frameMarkX = 0, frameMarkY = 0, framePen = 0;
    COLORREF frameColor = 0;
};

class CBK_ComboBox : public plat::win::WindowHook,
                     public CBK_UniButtonListener,
                     public CBK_ComboBoxListenerAccu,
                     public CIBK_ControlIdentification {
public:
    CBK_ComboBox();
    ~CBK_ComboBox() override;

    bool SubclassDlgItem(UINT id, HWND dialog);
    bool SetupFromSkin(HWND dialog, int controlId, const ComboBoxSetup* setup);
    void BuildSkin(HWND owner, const CBK_DIB* normalSource, const CBK_DIB* pressedSource, RECT sourceRect,
                   RECT arrowRect, int buttonControlId, int style, int pictureOptions, int pictureExtra);
    CBK_UniButton* GetDropButton() const { return dropButton; }
    int GetDropButtonControlId() const { return buttonControlId; }
    CBK_OwnerDrawMenu* GetDropMenu() const { return dropMenu; }
    int Show(int nCmdShow);
    int Enable(bool enable);
    void SetTextColors(COLORREF text, COLORREF selectedText);
    void SetMenuBackColors(COLORREF back, COLORREF selectedBack);
    void SetFont(const LOGFONT* lf);
    // Virtual, so a derived class can decide by another rule; drawing, menu and keyboard search
    // all ask here.
    virtual int IsItemEnabled(int index);
    int Style() const { return style; }
    int ArrowWidth() const { return arrowWidth; }

    // The drop-button events.
    bool OnKey(CBK_ControlEvent& event, const plat::win::MSG* msg) override;
    void OnReleased(CBK_ControlEvent& event, UINT keys, const POINT* pt) override;
    bool OnMoved(CBK_ControlEvent& event, int x, int y) override;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void OpenDropMenu();
    void Step(int direction, int step);
    void ReportSelection();
    std::string ItemText(int index);
    void DrawItem(const plat::win::DRAWITEMSTRUCT* di);

    // Bits: 0x1 draws the items here, 0x4 skinned mode, 0x8 no messages to the parent or owner,
    // 0x10 highlights the current item in the menu.
    int style = 0;
    int controlId = 0;
    // Null until BuildSkin runs; ReportSelection and OpenDropMenu test for that.
    HWND owner = nullptr;
    std::string lastText;
    int itemWidth = 0, itemHeight = 0;
    COLORREF textColor = 0, selectedTextColor = 0, menuBackColor = 0, menuSelectedBackColor = 0;
    plat::gfx::Font* font = nullptr;
    CBK_UniButton* dropButton = nullptr;
    CBK_DIB* normalPicture = nullptr;
    CBK_DIB* pressedPicture = nullptr;
    int arrowWidth = 0;
    int buttonControlId = 0;
    CBK_OwnerDrawMenu* dropMenu = nullptr;
};
