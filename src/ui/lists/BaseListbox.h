// The window side of the manager lists: CBaseListbox is a hidden 1 x 1 child of a
// page that receives the tree-list control's notifications and turns them into
// selection, check boxes, drag and drop, sorting, hover expansion, auto-scroll
// and in-place editing; CMyBaseListBox reports to the page's IManagerPage.
// CDropContainer carries dragged items; CEditField is the modal cell editor
// (template 752) for a text or a time value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/frame/Menu.h"
#include "ui/lists/BKTLCView.h"

struct ProjektInfo;

// Messages: the control's notifications reach the list window as kListNotify; items
// send kListOwnerMessage (answered with 0).
constexpr plat::win::UINT kListNotify = 1024, kListOwnerMessage = 1025;
// WM_COMMAND notification codes to the page.
constexpr uint16_t LBN_LIST_CLICKED = 1, LBN_LIST_DBLCLK = 2;
// Timers.
constexpr uintptr_t kHoverTimer = 1, kSlowClickTimer = 2;
constexpr int kHoverExpandTicks = 20;
// Column chooser command ids.
constexpr int kColumnMenuFirst = 1026, kColumnMenuLast = 1075;

class CDropContainer {
public:
    virtual ~CDropContainer() = default;
    CBKTLCViewItem* First();
    CBKTLCViewItem* Next(CBKTLCViewItem* item);

    std::vector<CBKTLCViewItem*> items;
    int cursor = -1;
    int sourceId = 0;
    int32_t dropX = 0, dropY = 0;
};

// The page behind a manager list.
class IManagerPage {
public:
    virtual ~IManagerPage() = default;
    virtual void OnListClicked() {}
    virtual int OnItemClick(CBKTLCViewItem*, plat::win::POINT, int, const plat::win::RECT&, int) { return 0; }
    virtual void OnListItemActivate(CBKTLCViewItem*) {}
    virtual int OnListBeginEdit(CBKTLCViewItem*, plat::win::POINT, int, const plat::win::RECT&) { return 0; }
    virtual void OnListContextMenu(CBKTLCViewItem*, void*) {}
    virtual void OnItemExpanded(CBKTLCViewItem*, int) {}
    virtual int PreviewNotify(TLDrawRecord*) { return 0; }
    // -1, 0 or 1; by default the texts' order without regard to case.
    virtual int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending);
    virtual void OnItemCheck(CBKTLCViewItem*) {}
    virtual void OnFocusItem(CBKTLCViewItem*) {}
    virtual void OnListNotify() {}
    virtual int OnListQueryDrop(CDropContainer*) { return 0; }
    virtual void OnListDrop(CDropContainer*) {}
};

class CBaseListbox : public plat::win::WindowHook {
public:
    CBaseListbox();
    ~CBaseListbox() override;

    virtual void Attach(CBKTLCView* view, int id, plat::win::HWND parent);
    // Forwards to the view.
    virtual bool AddRootItem(CBKTLCViewItem* item);
    virtual bool InsertItemAt(CBKTLCViewItem* item, CBKTLCViewItem* parent, int position);
    virtual bool InsertItemBefore(CBKTLCViewItem* item, CBKTLCViewItem* parent, CBKTLCViewItem* next);
    virtual void RemoveItem(CBKTLCViewItem* item, int keepHandle);
    virtual void DeleteItem(CBKTLCViewItem* item);
    virtual void DeleteAllItems();
    virtual void ClearItems();
    virtual void DeleteSelectedItems();
    virtual void DeleteChildren(CBKTLCViewItem* item);
    virtual CBKTLCViewItem* GetItemByIndex(int n);
    virtual int GetCount();
    virtual CBKTLCViewItem* GetFocusItem();
    virtual CBKTLCViewItem* GetFirstSelectedItem();
    virtual CBKTLCViewItem* GetNextSelectedItem(CBKTLCViewItem* item);
    virtual CBKTLCViewItem* GetChildItem(CBKTLCViewItem* item);
    virtual CBKTLCViewItem* GetLastItem();
    virtual CBKTLCViewItem* GetNextItem(CBKTLCViewItem* item, int deep);
    virtual CBKTLCViewItem* GetPrevItem(CBKTLCViewItem* item, int deep);
    virtual CBKTLCViewItem* GetFirstVisibleItem();
    virtual CBKTLCViewItem* GetNextVisibleItem(CBKTLCViewItem* item);
    virtual CBKTLCViewItem* GetPrevVisibleItem(CBKTLCViewItem* item);
    virtual CBKTLCViewItem* GetParentItem(CBKTLCViewItem* item);
    virtual bool HasChildren(CBKTLCViewItem* item);
    virtual int GetItemIndex(CBKTLCViewItem* item);
    virtual void RedrawItem(CBKTLCViewItem* item);
    virtual void SelectItem(CBKTLCViewItem* item, int select, int add);
    virtual CBKTLCViewItem* MoveSelection(int up, int extend, int focusableOnly);
    virtual CBKTLCViewItem* MoveSelectionTile(int up, int extend, int focusableOnly);
    virtual void SelectAll(int select);
    virtual int OnDragHover(TLMouseRecord* event);
    virtual int OnDragLeave();
    virtual int CompareItems(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending);
    virtual void SetSort(int key, int descending);
    virtual void SortChildren(CBKTLCViewItem* parent);
    virtual plat::win::LRESULT OnNotify(int code, void* record);
    virtual void OnTimer(uintptr_t id);
    virtual void OnColumnMenuCommand(int id);
    virtual void BeginEdit(CBKTLCViewItem* item, plat::win::POINT screen);
    virtual void OnCheckChanged(CBKTLCViewItem* item);
    virtual bool OnContextMenu(plat::win::POINT screen);
    virtual int QueryDrop(CDropContainer* c);
    virtual int Drop(CDropContainer* c);
    virtual plat::win::HMENU GetColumnMenu();
    virtual void OnHeaderClick(TLHeaderRecord* record);
    virtual CDropContainer* CreateDropContainer(TLMouseRecord* event);

    bool HandleKey(plat::win::UINT vk);
    // The cell of column `key` in screen coordinates; false without such a column.
    bool GetCellRect(CBKTLCViewItem* item, plat::win::RECT* out, int key);
    void EnsureItemVisible(CBKTLCViewItem* item);
    int GetSortKey() const { return sortKey; }
    void ResetSort();

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

    // Whether the last press hit no row (drags are ignored until the next press on a row).
    static int pressMissed;

    CBKTLCView* treeView = nullptr;
    unsigned ctrlId = 0;
    plat::win::HMENU columnMenu = nullptr;
    std::vector<int> columnMenuIds;
    plat::win::POINT menuPoint{};
    plat::win::RECT dragSourceRect{};
    uintptr_t hoverTimerId = 0;
    plat::win::HCURSOR dragCursor = nullptr;
    int dragCursorId = 0;
    CBKTLCViewItem* hoverItem = nullptr;
    int hoverTicks = 0;
    int checkFollowsSelection = 0;
    int selectedOnPress = 0;
    uintptr_t clickTimerId = 0;
    plat::win::POINT clickPoint{};
    int sortKey = 0;
    int sortDescending = 0;
    int sortOnExpandOff = 0;

protected:
    plat::win::LRESULT DragOver(TLMouseRecord* r, bool needButton);
    plat::win::LRESULT DropOn(TLMouseRecord* r);
    void StopClickTimer();
    void ChecksFollowSelection();
    void SelectRange(CBKTLCViewItem* from, CBKTLCViewItem* to);
    void CommandToParent(uint16_t code, bool post);
    plat::win::HWND ControlWindow() const;
    // The header column under a screen x (-1 none), its key and its cell.
    int ColumnAt(plat::win::POINT screen, int* key);
    CBKTLCViewItem* RowAtHeight(plat::win::POINT screen);
};

class CMyBaseListBox : public CBaseListbox {
public:
    int OnDragHover(TLMouseRecord* event) override;
    int OnDragLeave() override;
    int CompareItems(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    plat::win::LRESULT OnNotify(int code, void* record) override;
    void BeginEdit(CBKTLCViewItem* item, plat::win::POINT screen) override;
    void OnCheckChanged(CBKTLCViewItem* item) override;
    int QueryDrop(CDropContainer* c) override;
    int Drop(CDropContainer* c) override;

    // The owner's OnListBeginEdit for the column under the point; 0 when no column
    // with a key above 0 is there.
    int BeginCellEdit(CBKTLCViewItem* item, plat::win::POINT screen);

    IManagerPage* owner = nullptr;
};

// In-place editing (one popup at a time). Exit codes: 0 none (cancel), 1 Enter,
// OK or a click outside, 2 Up, 3 Down, 4 Tab. arrowExits bit 0 lets Up, bit 1
// Down close the popup.
constexpr int kEditFieldTemplate = 752, kEditFieldText = 506, kEditFieldTime = 4352;
int EditText(const plat::win::RECT& cell, char* buffer, int length, unsigned arrowExits);
int EditTime(const plat::win::RECT& cell, ProjektInfo* project, int64_t* value, uint32_t flags);
// The popup while it runs (null otherwise).
plat::win::HWND GetEditFieldWindow();
