// The owner-drawn menu of the control library.
#include "ui/controls/display/BK_OwnerDrawMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/Objects.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Builds a popup menu that can draw its own items. Each added entry gets a MenuItemRecord, which
// an owner-drawn item carries as its item data; popups become nested objects of the same class.
// The window that shows the menu passes its measure and draw messages to HandleOwnerMessage, which
// follows the record to the menu it belongs to, and that menu measures or paints the item. The
// ownerDraw mode is read whenever an entry is added, so it has to be set before filling.
CBK_OwnerDrawMenu::CBK_OwnerDrawMenu() : menu(pw::CreatePopupMenu()) {
    GetDefaultLogFont(&font);
    // A negative height asks for a character height, not a cell height that includes internal
    // leading.
    font.lfHeight = -fontHeight;
    selectedFont = font;
    selectedFont.lfHeight = -selectedFontHeight;
}

CBK_OwnerDrawMenu::~CBK_OwnerDrawMenu() {
    // Sub-menus are owned by subMenus, not by the menu handle: detach them first.
    if (menu) {
        // Runs backwards because each removal shifts the positions of the entries behind it.
        for (int i = pw::GetMenuItemCount(menu) - 1; i >= 0; --i)
            if (pw::GetSubMenu(menu, i)) pw::RemoveMenu(menu, static_cast<UINT>(i), pw::MF_BYPOSITION);
        pw::DestroyMenu(menu);
    }
    // The records go after the menu, whose items still hold pointers to them. Deleting the nested
    // objects then destroys their own handles and records in turn.
    for (MenuItemRecord* r : items) delete r;
    for (CBK_OwnerDrawMenu* m : subMenus) delete m;
}

int CBK_OwnerDrawMenu::MeasureText(const char* text) const {
    char line[600];
    // Uses the five blanks that DrawText puts before an unchecked item, plus room for an arrow.
    std::snprintf(line, sizeof line, "     %s  >", text ? text : "");
    pg::DC dc;
    pg::Font f(font);
    dc.SelectObject(&f);
    return dc.GetTextExtent(line).cx;
}

MenuItemRecord* CBK_OwnerDrawMenu::NewRecord(const char* text) {
    auto* rec = new MenuItemRecord;
    rec->text = text ? text : "";
    rec->menu = this;
    items.push_back(rec);
    // Every item gets the width of the widest; the height follows the widest item.
    int width = MeasureText(rec->text.c_str());
    if (rec->icon) width += rec->iconSize + 5;
    if (itemWidth < width + rec->iconSize) {
        pg::DC dc;
        pg::Font f(font);
        dc.SelectObject(&f);
        pg::TEXTMETRIC tm{};
        dc.GetTextMetrics(&tm);
        itemWidth = width;
        // Two pixels of air are added to the text height, and the icon sets the minimum: text 16
        // high with a 16 pixel icon gives 18.
        itemHeight = std::max(rec->iconSize, static_cast<int>(tm.tmHeight) + 2);
        widestItem = rec;
    }
    return rec;
}

void CBK_OwnerDrawMenu::AppendItem(UINT flags, UINT id, const char* text) {
    if (!menu) return;
    if (ownerDraw) {
        MenuItemRecord* rec = NewRecord(text);
        // For an owner-drawn item the text argument carries the record's address, which comes back
        // as itemData in the measure and draw messages.
        pw::AppendMenu(menu, flags | pw::MF_OWNERDRAW, id, reinterpret_cast<const char*>(rec));
    } else {
        // A plain item needs the record just for the width and for ownership; it isn't attached to
        // the menu item.
        NewRecord(text);
        pw::AppendMenu(menu, flags, id, text);
    }
}

void CBK_OwnerDrawMenu::InsertItem(UINT position, UINT flags, UINT id, const char* text) {
    if (!menu) return;
    if (ownerDraw) {
        MenuItemRecord* rec = NewRecord(text);
        pw::InsertMenu(menu, position, flags | pw::MF_OWNERDRAW, id, reinterpret_cast<const char*>(rec));
    } else {
        NewRecord(text);
        pw::InsertMenu(menu, position, flags, id, text);
    }
}

// The source is only read and still belongs to the caller. Popups are copied at every depth, as
// AppendPopup calls this method on the new menu.
void CBK_OwnerDrawMenu::CopyEntries(pw::HMENU source) {
    const int n = pw::GetMenuItemCount(source);
    for (int i = 0; i < n; ++i) {
        const UINT pos = static_cast<UINT>(i);
        if (pw::HMENU sub = pw::GetSubMenu(source, i)) {
            std::string text = pw::GetMenuString(source, pos, pw::MF_BYPOSITION).substr(0, 128);
            AppendPopup(sub, text.c_str());
        } else {
            const UINT state = pw::GetMenuState(source, pos, pw::MF_BYPOSITION);
            const UINT id = pw::GetMenuItemID(source, i);
            std::string text = pw::GetMenuString(source, pos, pw::MF_BYPOSITION);
            // The source's owner-draw bit is removed because AppendItem decides that from this
            // menu's own mode; the other state bits, such as checked or grayed, are kept.
            AppendItem(state & ~pw::MF_OWNERDRAW, id, text.c_str());
        }
    }
}

void CBK_OwnerDrawMenu::AppendPopup(pw::HMENU source, const char* text) {
    if (!menu || !source) return;
    auto* sub = new CBK_OwnerDrawMenu;
    // Mode and colours are set before copying because each nested menu takes them from its parent
    // while it is being filled.
    sub->ownerDraw = ownerDraw;
    sub->textColor = textColor;
    sub->selectedTextColor = selectedTextColor;
    sub->backColor = backColor;
    sub->selectedBackColor = selectedBackColor;
    sub->CopyEntries(source);
    const UINT at = static_cast<UINT>(pw::GetMenuItemCount(menu));
    if (ownerDraw) {
        MenuItemRecord* rec = NewRecord(text);
        pw::InsertMenu(menu, at, pw::MF_BYPOSITION | pw::MF_POPUP | pw::MF_OWNERDRAW,
                       reinterpret_cast<uintptr_t>(sub->menu), reinterpret_cast<const char*>(rec));
    } else {
        NewRecord(text);
        pw::InsertMenu(menu, at, pw::MF_BYPOSITION | pw::MF_POPUP, reinterpret_cast<uintptr_t>(sub->menu), text);
    }
    // Keeps the nested object alive as long as this menu, which shows its handle; the destructor
    // frees it.
    subMenus.push_back(sub);
}

void CBK_OwnerDrawMenu::LoadFromResource(int resourceId, bool ownerDrawn) {
    ownerDraw = ownerDrawn;
    if (!resourceId) return;
    pw::HMENU loaded = plat::res::LoadMenuResource(resourceId);
    if (!loaded) return;
    // The entries are taken from the first popup in the resource. They are copies, so the loaded
    // menu can be destroyed right after.
    if (pw::HMENU first = pw::GetSubMenu(loaded, 0)) CopyEntries(first);
    pw::DestroyMenu(loaded);
}

// The height in the font passed in is replaced by the menu's own two sizes. The width is measured
// again from the widest item alone.
void CBK_OwnerDrawMenu::SetFont(const LOGFONT& lf) {
    font = lf;
    font.lfHeight = -fontHeight;
    selectedFont = lf;
    selectedFont.lfHeight = -selectedFontHeight;
    if (widestItem) {
        int width = MeasureText(widestItem->text.c_str());
        if (widestItem->icon) width += widestItem->iconSize + 5;
        itemWidth = width;
    }
}

void CBK_OwnerDrawMenu::SetColors(COLORREF text, COLORREF selectedText) {
    textColor = text;
    selectedTextColor = selectedText;
    // Reaches the nested menus that exist already; one added later copies the colours in
    // AppendPopup.
    for (CBK_OwnerDrawMenu* m : subMenus) m->SetColors(text, selectedText);
}

void CBK_OwnerDrawMenu::SetBackColors(COLORREF back, COLORREF selectedBack) {
    backColor = back;
    selectedBackColor = selectedBack;
    for (CBK_OwnerDrawMenu* m : subMenus) m->SetBackColors(back, selectedBack);
}

int CBK_OwnerDrawMenu::GetItemText(UINT item, char* buffer, int length, UINT flags) {
    if (!buffer || length <= 0 || !menu) return 0;
    auto* rec = reinterpret_cast<MenuItemRecord*>(pw::GetMenuItemData(menu, item, flags & pw::MF_BYPOSITION));
    if (!rec) return 0;
    // One byte is kept for the terminator, which the result doesn't count: "Hard knee" with length
    // 5 gives "Hard" and returns 4.
    const int n = std::min(static_cast<int>(rec->text.size()), length - 1);
    std::memcpy(buffer, rec->text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

int CBK_OwnerDrawMenu::GetItemText(UINT item, std::string* out, UINT flags) {
    if (!out || !menu) return 0;
    auto* rec = reinterpret_cast<MenuItemRecord*>(pw::GetMenuItemData(menu, item, flags & pw::MF_BYPOSITION));
    *out = rec ? rec->text : std::string();
    return static_cast<int>(out->size());
}

void CBK_OwnerDrawMenu::MeasureItem(pw::MEASUREITEMSTRUCT* mi) {
    // Id 0 is taken as a separator, here and in DrawItem, so a normal entry needs another id.
    mi->itemHeight = static_cast<UINT>(mi->itemID == 0 ? 10 : itemHeight);
    mi->itemWidth = static_cast<UINT>(itemWidth);
}

void CBK_OwnerDrawMenu::DrawText(pg::HDC dc, const pw::DRAWITEMSTRUCT* di, const MenuItemRecord* rec, bool selected) {
    const bool disabled = (di->itemState & (pw::ODS_GRAYED | pw::ODS_DISABLED)) != 0;
    const bool checked = (di->itemState & pw::ODS_CHECKED) != 0;
    const bool subMenu = (di->itemState & 16) != 0;
    dc->SetBkMode(pg::TRANSPARENT);
    // A disabled item keeps the normal font even while it is selected.
    pg::Font f(selected && !disabled ? selectedFont : font);
    pg::HFONT old = dc->SelectObject(&f);
    char line[600];
    std::snprintf(line, sizeof line, checked ? "  > %s%s" : "     %s%s", rec ? rec->text.c_str() : "",
                  subMenu && !triangleArrows ? "\t>>" : "");
    RECT r = di->rcItem;
    if (disabled) dc->SetTextColor(pg::RGB(128, 128, 128));
    // A tab divides the label from its shortcut: "Open\tCtrl+O" draws "Ctrl+O" at the right edge,
    // then the line is cut at the tab and "Open" is drawn at the left. The arrow text of a popup
    // uses the same path.
    if (char* tab = std::strchr(line, '\t')) {
        std::string right = std::string(tab + 1) + "  ";
        RECT rr = r;
        dc->DrawText(right, &rr, pg::DT_RIGHT | pg::DT_VCENTER | pg::DT_SINGLELINE);
        *tab = 0;
    }
    // Leaves room for the icon and 5 pixels on either side, so 16 pixels move the label by 26. The
    // right-hand text is already drawn and doesn't shift.
    if (rec && rec->icon) r.left += 5 + rec->iconSize + 5;
    dc->DrawText(line, -1, &r, pg::DT_LEFT | pg::DT_VCENTER | pg::DT_SINGLELINE);
    if (triangleArrows && subMenu) {
        const int h = std::abs(static_cast<int>(di->rcItem.Height())), q = h / 4;
        const RECT& i = di->rcItem;
        // A triangle pointing right, scaled by the item height. With h = 20 and q = 5 its corners
        // are (right - 14, bottom - 6), (right - 14, top + 2) and (right - 6, bottom - 12).
        POINT pts[3] = {{i.right - h + q + 1, i.bottom - q - 1}, {i.right - h + q + 1, i.top + q - 3},
                        {i.right - q - 1, i.bottom - h / 2 - 2}};
        pg::Brush b(textColor);
        pg::Pen p(pg::PS_SOLID, 1, textColor);
        pg::HBRUSH ob = dc->SelectObject(&b);
        pg::HPEN op = dc->SelectObject(&p);
        dc->Polygon(pts, 3);
        // Brush and pen are deselected before the local objects are destroyed.
        dc->SelectObject(ob);
        dc->SelectObject(op);
    }
    dc->SelectObject(old);
}

void CBK_OwnerDrawMenu::DrawItem(const pw::DRAWITEMSTRUCT* di) {
    pg::HDC dc = di->hDC;
    if (!dc) return;
    auto* rec = reinterpret_cast<const MenuItemRecord*>(di->itemData);
    RECT r = di->rcItem;
    if (di->itemID == 0) {
        dc->FillSolidRect(&r, backColor);
        pg::Pen p(pg::PS_SOLID, 1, textColor);
        pg::HPEN op = dc->SelectObject(&p);
        const int y = (r.top + r.bottom) / 2;
        dc->MoveTo(r.left + 5, y);
        dc->LineTo(r.right - 5, y);
        dc->SelectObject(op);
        return;
    }
    const bool selected = (di->itemState & pw::ODS_SELECTED) != 0;
    // Paints for a full redraw or a change of selection; a change of focus alone draws nothing.
    if (selected && (di->itemAction & (pw::ODA_DRAWENTIRE | pw::ODA_SELECT))) {
        dc->SetBkColor(selectedBackColor);
        dc->FillSolidRect(&r, selectedBackColor);
        dc->SetTextColor(selectedTextColor);
        DrawText(dc, di, rec, true);
        return;
    }
    if (di->itemAction & (pw::ODA_DRAWENTIRE | pw::ODA_SELECT)) {
        dc->FillSolidRect(&r, backColor);
        // Set before DrawText, which replaces it with grey for a disabled item.
        dc->SetTextColor(textColor);
        DrawText(dc, di, rec, false);
    }
}

// Returns true when the message was for a menu item and has been dealt with. Any non-zero item
// data is taken for a MenuItemRecord, so owner-drawn menus with other data mustn't be passed in.
bool CBK_OwnerDrawMenu::HandleOwnerMessage(UINT msg, LPARAM l) {
    if (msg == pw::WM_MEASUREITEM) {
        auto* mi = reinterpret_cast<pw::MEASUREITEMSTRUCT*>(l);
        if (!mi || mi->CtlType != pw::ODT_MENU || !mi->itemData) return false;
        auto* rec = reinterpret_cast<MenuItemRecord*>(mi->itemData);
        if (!rec->menu) return false;
        // Goes to the menu in the record, not to this object, so one call on the top menu serves
        // every nested one with its own sizes, fonts and colours.
        rec->menu->MeasureItem(mi);
        return true;
    }
    if (msg == pw::WM_DRAWITEM) {
        auto* di = reinterpret_cast<pw::DRAWITEMSTRUCT*>(l);
        if (!di || di->CtlType != pw::ODT_MENU || !di->itemData) return false;
        auto* rec = reinterpret_cast<MenuItemRecord*>(di->itemData);
        if (!rec->menu) return false;
        rec->menu->DrawItem(di);
        return true;
    }
    return false;
}
