// The dialog base of the older editors (a style word that forwards the mouse
// wheel to the control under the cursor, swallows the non-client paint and takes
// the focus on a click) and the stacked frame that shows one of several child
// pages at the place of a placeholder control.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "platform/win/dialogs/DialogClass.h"
#include "ui/controls/BK_Library.h"

// The wheel as the older controls receive it: wParam = signed delta (120 a notch), lParam 0.
constexpr plat::win::UINT kMsgForwardedWheel = 1248;
constexpr uint32_t kBeautyStyle = 0x1C000;

// Controls that take back their own notifications (owner draw, combo selection
// end, colour requests) from the dialog.
class CReflectedControl {
public:
    virtual ~CReflectedControl() = default;
    virtual bool OnReflectedCommand(int code) { (void)code; return false; }
    virtual bool OnReflectedDrawItem(plat::win::DRAWITEMSTRUCT* item) { (void)item; return false; }
    // The brush of a colour request, or null for the default.
    virtual plat::gfx::HBRUSH OnReflectedCtlColor(plat::gfx::HDC dc) { (void)dc; return nullptr; }
};

class CBeautyDialog : public plat::win::DialogWindow {
public:
    CBeautyDialog(int templateId, HWND parent, uint32_t style);
    uint32_t Style() const { return style_; }

    // The dialog colouring: dialog face colour and brush.
    plat::gfx::HBRUSH OnCtlColor(plat::gfx::HDC dc, HWND control, int type);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;

private:
    uint32_t style_;
};

class TStackedDialogBeauty;

class TStackedPageBeauty : public CBeautyDialog {
public:
    TStackedPageBeauty(int templateId, HWND parent);
    virtual void OnPageShown() {}
    virtual void OnPageHidden() {}
    virtual void OnPageCreated() {}
    virtual void OnPageDestroying() {}
    virtual void UpdatePage(int flag) { (void)flag; }

protected:
    bool OnInitDialog() override;
    // Enter and Escape inside a page close nothing: the page answers them itself
    // (with OnOK and OnCancel, which do nothing) before the frame's dialog keys see them.
    void OnOK() override {}
    void OnCancel() override {}
    bool PreTranslateMessage(plat::win::MSG* msg) override;
};

struct StackedPageEntry {
    int created = 0, shown = 0;
    int pageId = 0;
    std::unique_ptr<TStackedPageBeauty> page;
    TStackedDialogBeauty* owner = nullptr;
    int user1 = 0, user2 = 0, user3 = 0;

    // Shows the page right after the window in the z-order (and so the tab order).
    void PlaceAfter(HWND window);
    void Update(int flag);
};

class TStackedDialogBeauty : public CBeautyDialog {
public:
    TStackedDialogBeauty(int placeholderId, int templateId, HWND parent);
    ~TStackedDialogBeauty() override;

    StackedPageEntry* AddPage(int pageId, int user1 = 0, int user2 = 0, int user3 = 0);
    void ShowPage(int pageId);
    void ShowFirstPage();
    void ShowNextPage();
    void ShowPreviousPage();
    void ShowLastPage();
    void HideActivePage();
    StackedPageEntry* GetActivePage();
    StackedPageEntry* FindPage(int pageId);
    int GetActivePageIndex() const;
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    void RemovePage(StackedPageEntry* entry);
    // The colour answer the frame and its pages share.
    plat::gfx::HBRUSH OnStackedCtlColor(plat::gfx::HDC dc, HWND window, int type);

protected:
    virtual TStackedPageBeauty* CreatePage(int pageId) = 0;
    virtual void OnPageVisibilityChanged(int pageId, int shown) = 0;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void Activate(StackedPageEntry& e);
    void Deactivate(StackedPageEntry& e);
    void DestroyPage(StackedPageEntry& e);
    int placeholderId_;
    std::list<StackedPageEntry> pages_;
};
