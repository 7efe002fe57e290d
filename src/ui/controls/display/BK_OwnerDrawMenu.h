// The library's owner-drawn pop-up menu: item records with texts, measured to
// the widest item, drawn in the skin's colours and fonts; sub-menus of the
// same kind built recursively.
#pragma once

#include <string>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Menu.h"
#include "ui/controls/BK_Library.h"

class CBK_OwnerDrawMenu;

// The data of an owner-drawn item.
struct MenuItemRecord {
    virtual ~MenuItemRecord() = default;
    std::string text;
    void* icon = nullptr;
    int iconSize = 0;
    CBK_OwnerDrawMenu* menu = nullptr;  // the menu that draws it
};

class CBK_OwnerDrawMenu {
public:
    CBK_OwnerDrawMenu();
    virtual ~CBK_OwnerDrawMenu();
    CBK_OwnerDrawMenu(const CBK_OwnerDrawMenu&) = delete;
    CBK_OwnerDrawMenu& operator=(const CBK_OwnerDrawMenu&) = delete;

    plat::win::HMENU Handle() const { return menu; }
    void LoadFromResource(int resourceId, bool ownerDrawn);
    void AppendItem(UINT flags, UINT id, const char* text);
    void AppendPopup(plat::win::HMENU source, const char* text);
    void InsertItem(UINT position, UINT flags, UINT id, const char* text);
    void SetFont(const LOGFONT& lf);
    void SetColors(COLORREF text, COLORREF selectedText);
    void SetBackColors(COLORREF back, COLORREF selectedBack);
    void SetTriangleArrows(bool on) { triangleArrows = on; }
    virtual void DrawItem(const plat::win::DRAWITEMSTRUCT* di);
    virtual void MeasureItem(plat::win::MEASUREITEMSTRUCT* mi);
    virtual int GetItemText(UINT item, std::string* out, UINT flags);
    virtual int GetItemText(UINT item, char* buffer, int length, UINT flags);

    int ItemWidth() const { return itemWidth; }
    int ItemHeight() const { return itemHeight; }
    // The text width an item takes ("     %s  >" in the normal font).
    int MeasureText(const char* text) const;

    // The menu owner's handling of WM_MEASUREITEM / WM_DRAWITEM for menu items
    // drawn by a library menu: true when the item was one.
    static bool HandleOwnerMessage(UINT msg, LPARAM l);

private:
    MenuItemRecord* NewRecord(const char* text);
    void CopyEntries(plat::win::HMENU source);
    void DrawText(plat::gfx::HDC dc, const plat::win::DRAWITEMSTRUCT* di, const MenuItemRecord* rec, bool selected);

    plat::win::HMENU menu = nullptr;
    bool ownerDraw = true;
    bool triangleArrows = false;
    std::vector<MenuItemRecord*> items;
    std::vector<CBK_OwnerDrawMenu*> subMenus;
    MenuItemRecord* widestItem = nullptr;
    int itemWidth = 5, itemHeight = 10;
    int fontHeight = 11, selectedFontHeight = 11;
    COLORREF textColor = plat::gfx::RGB(0, 0, 0), selectedTextColor = plat::gfx::RGB(255, 255, 255);
    COLORREF selectedBackColor = plat::gfx::RGB(0, 48, 0), backColor = plat::gfx::RGB(0, 48, 0);
    LOGFONT font{}, selectedFont{};
};
