// CBKTLCView: the item model, painter and layout keeper behind every manager
// list. It owns the tree-list control, picks the view mode, keeps the column
// layout and its persistence, the selection, focus and keyboard-move rules, and
// maps the control's item handles to the program's item objects (CBKTLCViewItem).
// Measuring, background and row painting live in BKTLCViewDraw.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "ui/lists/TreeListCtrl.h"

// A small list of equally sized icons (images with magenta transparent).
class CImageList {
public:
    ~CImageList();
    // Adds a copy of the program's icon resource at cx x cy; false when there is none.
    bool AddResourceIcon(int id, int cx, int cy);
    // Takes over an image.
    void Add(plat::win::HICON icon) { icons_.push_back(icon); }
    int GetImageCount() const { return static_cast<int>(icons_.size()); }
    // Any index outside the list, negative ones included, gives null instead of reading past the
    // vector; DrawIconAt accepts such a null and draws nothing.
    plat::win::HICON GetIcon(int i) const { return i >= 0 && i < GetImageCount() ? icons_[static_cast<size_t>(i)] : nullptr; }

private:
    std::vector<plat::win::HICON> icons_;
};

// Width and height of an icon image.
plat::win::SIZE IconSize(plat::win::HICON icon);

// One row or tile as the view sees it. The view reads text and subText directly and asks the
// virtual methods for sizes, icons and column text while it measures and paints, so overrides run
// inside paint calls.
class CBKTLCViewItem {
public:
    virtual ~CBKTLCViewItem() = default;
    // Zero means no preference, and DrawListRow then uses the view's defaultFormat. Bit 31 is a
    // private flag asking for an end ellipsis; it is stripped before the value reaches DrawText.
    virtual unsigned GetTextFormat() { return 0; }
    // A nonzero result tells DrawListRow that `out` holds the icon's rectangle, and the text then
    // starts its width plus 3 pixels further right. With zero the text start doesn't move.
    virtual int DrawIcon(plat::win::HDC dc, int x, int y, int right, int bottom, int, plat::win::RECT* out) = 0;
    virtual int CanFocus() = 0;
    // MeasureItem adds 3 to the width and 1 to the height, so a 16 x 16 icon asks for a row 17
    // pixels high.
    virtual void GetIconSize(plat::win::SIZE* out) = 0;
    virtual std::string GetColumnText(int columnKey) = 0;
    virtual unsigned GetColumnFormat(int columnKey) = 0;
    virtual int IsExpandable() = 0;
    // An override returning 0 leaves the check icon out even when checkIconsOn is set, and in list
    // rows the following parts then move left into its place.
    virtual int HasCheckBox() { return 1; }
    // `columnKey` is the lParam of the header item, not the column's position. A nonzero result
    // means something was drawn, which makes DrawListRow end the main text at column 1.
    virtual int DrawColumnText(plat::win::HDC dc, plat::win::RECT* r, int columnKey);
    virtual plat::win::LRESULT SendToOwner(plat::win::WPARAM w, plat::win::LPARAM l);
    virtual bool PostToOwner(plat::win::WPARAM w, plat::win::LPARAM l);

    // Painting compares this with focusItem, dropBefore and dropAfter, so it must be the control's
    // handle for this very item or the marks miss it.
    HTLITEM handle = nullptr;
    // List rows show subText only when they are at least three and a half font heights tall; tiles
    // don't show it.
    std::string text, subText;
    plat::win::HWND owner = nullptr;
};

// The message number items send to their list window (set by every list window).
extern plat::win::UINT g_ownerMessage;

class CBKTLCView {
public:
    CBKTLCView();
    virtual ~CBKTLCView();
    // Not copyable: the control has a single owner, and a copy would share the raw window, font
    // and icon handles.
    CBKTLCView(const CBKTLCView&) = delete;
    CBKTLCView& operator=(const CBKTLCView&) = delete;

    // Set-up and life.
    int Create(plat::win::HWND parent, int l, int t, int r, int b);
    virtual void Destroy();
    virtual void RecalcLayout();
    virtual int MeasureItem(TLMeasureRecord* rec);
    virtual int DrawItem(TLDrawRecord* rec);
    virtual int EraseBackground(TLBackgroundRecord* rec);
    int SetNotifyWindow(plat::win::UINT message, plat::win::HWND hwnd);
    void SetViewMode(int mode);
    void SetFont(const plat::gfx::LOGFONT* lf);
    void SetHeaderFont(const plat::gfx::LOGFONT* lf);
    void SetActive(int active);
    void SetExpandIcons(int enable, CImageList* images);
    void SetCheckIcons(int enable, CImageList* images, int mode, int x, int y, int align);
    void SetRedraw(int on);
    void RecalcTileLayout();

    // Items.
    bool AddRootItem(CBKTLCViewItem* item);
    bool InsertItemBefore(CBKTLCViewItem* item, CBKTLCViewItem* parent, CBKTLCViewItem* next);
    bool InsertItemAt(CBKTLCViewItem* item, CBKTLCViewItem* parent, int position);
    void RemoveItem(CBKTLCViewItem* item, int keepHandle);
    void DeleteItem(CBKTLCViewItem* item);
    void DeleteChildren(CBKTLCViewItem* item);
    void DeleteAllItems();
    void ClearItems();
    void DeleteSelectedItems();
    CBKTLCViewItem* GetChildItem(CBKTLCViewItem* item);
    CBKTLCViewItem* GetNextItem(CBKTLCViewItem* item, int deep);
    CBKTLCViewItem* GetPrevItem(CBKTLCViewItem* item, int deep);
    CBKTLCViewItem* GetParentItem(CBKTLCViewItem* item);
    CBKTLCViewItem* GetFirstVisibleItem();
    CBKTLCViewItem* GetNextVisibleItem(CBKTLCViewItem* item);
    CBKTLCViewItem* GetPrevVisibleItem(CBKTLCViewItem* item);
    CBKTLCViewItem* GetItemByIndex(int n);
    int GetItemIndex(CBKTLCViewItem* item);
    CBKTLCViewItem* GetLastItem();
    int GetVisibleCount();
    CBKTLCViewItem* GetFirstSelectedItem();
    CBKTLCViewItem* GetNextSelectedItem(CBKTLCViewItem* item);
    CBKTLCViewItem* GetFocusItem();
    int GetFocusIndex();
    CBKTLCViewItem* HitTestItem(int x, int y);
    int HitTestPart(plat::win::POINT screen);
    bool HitTestCheckIcon(CBKTLCViewItem* item, int x, int y);
    bool GetItemRect(CBKTLCViewItem* item, plat::win::RECT* out);
    bool HasChildren(CBKTLCViewItem* item);
    bool IsExpanded(CBKTLCViewItem* item);
    bool IsSelected(CBKTLCViewItem* item);
    bool IsChecked(CBKTLCViewItem* item);
    void ExpandItem(CBKTLCViewItem* item, int expand, int force);
    void SetChecked(CBKTLCViewItem* item, int flag);
    int SelectItem(CBKTLCViewItem* item, int select, int add);
    void SelectAll(int select);
    CBKTLCViewItem* MoveSelection(int up, int extend, int focusableOnly);
    CBKTLCViewItem* MoveSelectionTile(int up, int extend, int focusableOnly);
    void PageMoveFocus(int down);
    void ScrollItems(int down);
    void SelectFirstOrLast(int last);
    void EnsureVisible(CBKTLCViewItem* item);
    void RedrawItem(CBKTLCViewItem* item);
    void SetDropMarks(CBKTLCViewItem* before, CBKTLCViewItem* after);
    void SetDropTarget(CBKTLCViewItem* item);
    int GetItemAreaRect(plat::win::RECT* out);
    bool GetControlRect(plat::win::RECT* out);
    bool GetHeaderRect(plat::win::RECT* out);
    bool ClientToScreen(plat::win::POINT* p);
    bool ScreenToClient(plat::win::POINT* p);
    // Only stores the handle: no repaint, scrolling or selection change happens here. Null clears
    // the focus.
    void SetFocusItem(CBKTLCViewItem* item) { focusItem = item ? item->handle : nullptr; }

    // Columns.
    bool SetColumns(const char* data, const char* widths, const char* names);
    void SaveColumns(const char* file, const char* section, const char* prefix);
    int InsertColumn(int index, const plat::win::HDITEM* item);
    int DeleteColumn(int index);
    bool GetColumnInfo(int index, plat::win::HDITEM* out);
    int GetColumnCount();
    bool GetHeaderItemRect(int index, plat::win::RECT* out);
    void SetSortArrow(int column, int arrow, int);
    void CollectColumns();
    void RebuildColumns();

    // A borrowed pointer; the view keeps ownership, so callers must not delete it.
    CBKTreeListCtrl* Control() { return control.get(); }
    CBKTLCViewItem* ItemOf(HTLITEM h);

    // Fields (see the class comment).
    plat::win::HWND parent = nullptr;
    std::unique_ptr<CBKTreeListCtrl> control;
    // When null, modes 2 and 3 paint no column cells and the main text may run to the row's right
    // edge.
    plat::win::HWND header = nullptr;
    plat::win::RECT controlRect{}, itemsDefault{}, vScrollRect{}, hScrollRect{}, headerRect{}, itemsRect{};
    // Pixels per tree level, used alike for measuring, for the text start and for placing lines
    // and expand icons.
    int indent = 15;
    int itemHeight = 17;
    // Both input and result of RecalcTileLayout: its size is read, then its position is rewritten
    // relative to the tile's centre.
    plat::win::RECT tileIconBox{0, 0, 92, 92};
    int fontHeight = 0;
    unsigned defaultFormat = 0;
    uint32_t style = 0;
    // Modes 0 to 3 paint rows and 4 paints tiles; DrawItem refuses other values. It also indexes
    // the check icon arrays, so a new mode needs a sixth entry in each.
    int viewMode = 3;
    int redrawEnabled = 1;
    std::string colData, colWidths, colNames;
    plat::gfx::COLORREF textColor = 0, bkColor = 0, grayColor = 0, highlightColor = 0, highlightTextColor = 0,
                        inactiveHighlightColor = 0;
    plat::gfx::HFONT font = nullptr;
    plat::gfx::LOGFONT headerFont{};
    plat::gfx::HFONT headerFontObj = nullptr;
    int headerMask = 3;
    // Chooses between the two highlight colours and decides whether the focus frame is drawn at
    // all.
    int active = 0;
    int checkIconsOn = 0;
    // First index is the view mode; in the second, 0 is checked and 1 is unchecked.
    plat::win::HICON checkIcons[5][2] = {};
    // 0 is the collapsed icon, 1 the expanded one.
    plat::win::HICON expandIcons[2] = {};
    plat::win::RECT expandIconRect{};
    HTLITEM focusItem = nullptr;
    // List rows mark these with an arrow on the top edge for dropBefore and on the bottom edge for
    // dropAfter. DrawTile ignores both.
    HTLITEM dropBefore = nullptr, dropAfter = nullptr;
    // Borrowed pointers that painting compares by address only.
    std::vector<CBKTLCViewItem*> dropTargets;
    plat::win::RECT tileTextRect{};
    plat::win::RECT tileRect{};
    int tileMargin = 4;
    int cellPadding = 3;
    // Offsets from the anchor point that checkIconAlign selects for the same mode, not positions
    // within the window.
    plat::win::RECT checkIconRect[5] = {};
    int checkIconAlign[5] = {6, 6, 6, 6, 6};

private:
    void RefreshPartRects();
    void DrawListRow(TLDrawRecord* rec, CBKTLCViewItem* item);
    void DrawTile(TLDrawRecord* rec, CBKTLCViewItem* item);
    plat::win::POINT CheckAnchor(const plat::win::RECT& row) const;
    void DestroyTree(HTLITEM h);
};

// The anchor point (1-6; anything else top-left) of a rectangle.
plat::win::POINT AnchorPoint(const plat::win::RECT& r, int align);
