// CBKTreeListCtrl: the tree-list control behind the manager lists. It keeps the
// item tree (state bits, item data, expansion), a header in the detail modes, a
// vertical scroll bar, tiles, and reports everything else to a notify window as
// message `notifyMessage` with wParam a code and lParam a record: the view measures,
// erases and draws the rows, the list window turns presses, clicks, drags, keys
// and header clicks into behaviour.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Window.h"

struct TLItem;
using HTLITEM = TLItem*;

// Insert positions: the root as parent, first or last among the siblings.
inline HTLITEM const kTLRoot = reinterpret_cast<HTLITEM>(static_cast<uintptr_t>(0xFFFF0000u));
inline HTLITEM const kTLFirst = reinterpret_cast<HTLITEM>(static_cast<uintptr_t>(0xFFFF0001u));
inline HTLITEM const kTLLast = reinterpret_cast<HTLITEM>(static_cast<uintptr_t>(0xFFFF0002u));

// Item state bits.
constexpr uint32_t TLIS_SELECTED = 0x2, TLIS_EXPANDED = 0x4, TLIS_CHECKED = 0x20, TLIS_UNCHECKED = 0x40;
// Style bits the control reads: 0x8 expand icons, 0x10 lines, 0x20 root lines,
// 0x100 vertical bar, 0x200 horizontal bar, 0x400 header.
constexpr uint32_t TLS_EXPANDICONS = 0x8, TLS_LINES = 0x10, TLS_ROOTLINES = 0x20, TLS_VSCROLL = 0x100,
                   TLS_HSCROLL = 0x200, TLS_HEADER = 0x400;
// Expand actions.
constexpr int TLE_COLLAPSE = 1, TLE_EXPAND = 2;

// Notification codes.
enum TLNotify : int {
    TLN_DRAGOVER = 0, TLN_DROP = 1, TLN_PRESS = 2, TLN_CONTEXTCLICK = 3, TLN_CLICK = 4, TLN_CONTEXTMENU = 5,
    TLN_DBLCLK = 6, TLN_COLLAPSED = 8, TLN_EXPANDED = 9, TLN_SELCHANGED = 11, TLN_INSERTED = 14,
    TLN_BACKGROUND = 18, TLN_DRAW = 19, TLN_EXPANDABLE = 23, TLN_KEY = 26, TLN_SIZE = 27, TLN_MEASURE = 28,
    TLN_HEADERCLICK = 30, TLN_ITEMNOTIFY = 31
};

// Mouse records start with kind 28; `item` points at `hit` on a row, else null.
struct TLMouseRecord {
    int32_t kind = 28;
    int32_t button = 0;  // 1 left, 2 right, 0 none
    plat::win::POINT pt{};  // screen
    HTLITEM* item = nullptr;
    HTLITEM hit = nullptr;
    uint32_t keys = 0;  // MK_ bits at the event
};
// Drawing record (word 0 becomes 48 before the view sees it); state bit 1
// selected, bit 6 do not draw.
struct TLDrawRecord {
    int32_t size = 0;
    plat::win::HDC dc = nullptr;
    plat::win::RECT rc{};
    uint32_t state = 0;
    HTLITEM item = nullptr;
};
constexpr uint32_t TLDS_SELECTED = 0x2, TLDS_NODRAW = 0x40;
struct TLBackgroundRecord {
    int32_t size = 0;
    plat::win::HDC dc = nullptr;
    plat::win::RECT rc{};
};
struct TLMeasureRecord {
    int32_t size = 0;
    HTLITEM item = nullptr;
    int32_t width = 0, height = 0;
};
// Key records start with kind 20; flags bit 0: key down.
struct TLKeyRecord {
    int32_t kind = 20;
    uint32_t flags = 0;
    plat::win::UINT vk = 0;
    uint16_t repeat = 0, scan = 0;
};
struct TLExpandRecord {
    int32_t button = 0;
    HTLITEM item = nullptr;
};
struct TLHeaderRecord {
    int32_t column = 0;
};
struct TLSelRecord {
    int32_t how = 0;  // 2 or 4: by the mouse
};

class CBKTreeListCtrl : public plat::win::WindowHook {
public:
    CBKTreeListCtrl();
    ~CBKTreeListCtrl() override;

    bool Create(plat::win::HWND parent, const plat::win::RECT& r, int id);

    // Parts: 1 the control (parent client coordinates), 4 vertical bar, 5
    // horizontal bar, 6 header, 0x80000003 items area (parent client coordinates).
    bool GetPartRect(uint32_t code, plat::win::RECT* out);
    bool GetItemRect(HTLITEM h, plat::win::RECT* out, int);  // relative to the items area
    int GetCount() const;
    int GetIndent() const { return indent_; }
    void SetIndent(int n);
    HTLITEM GetChildItem(HTLITEM h) const;  // null or kTLRoot: first root
    HTLITEM GetNextSiblingItem(HTLITEM h) const;
    HTLITEM GetPrevSiblingItem(HTLITEM h) const;
    HTLITEM GetParentItem(HTLITEM h) const;
    HTLITEM GetFirstVisibleItem() const;
    HTLITEM GetNextVisibleItem(HTLITEM h) const;
    HTLITEM GetPrevVisibleItem(HTLITEM h) const;
    HTLITEM GetFirstSelectedItem() const;
    HTLITEM GetNextSelectedItem(HTLITEM h) const;
    HTLITEM GetRootItem() const;
    void* GetItemData(HTLITEM h) const;
    void SetItemData(HTLITEM h, void* data);
    bool ItemHasChildren(HTLITEM h) const;
    int SetBkColor(plat::gfx::COLORREF c);
    int SetTextColor(plat::gfx::COLORREF c);
    void SetItemHeight(int n);
    int GetItemHeight() const { return itemHeight_; }
    void SetFont(plat::gfx::HFONT font);  // the control keeps and deletes it
    void SetStyle(uint32_t bits);
    uint32_t GetStyle() const { return style_; }
    uint32_t GetItemState(HTLITEM h) const;
    void ModifyItemState(HTLITEM h, uint32_t add, uint32_t remove);
    void DeleteItem(HTLITEM h);
    void DeleteAllItems();
    void UnlinkItem(HTLITEM h);
    void Expand(HTLITEM h, int action, int force);
    void LinkItem(HTLITEM h, HTLITEM parent, HTLITEM after);
    HTLITEM InsertItem(const char* text, void* data, HTLITEM parent, HTLITEM after);
    void SelectOnly(HTLITEM h);
    HTLITEM HitTest(int32_t x, int32_t y, int) const;  // control client coordinates
    void EnsureVisible(HTLITEM h);
    void SetTileMode(int on);
    void SetTileSize(int w, int h);
    void SetNotify(plat::win::UINT message, plat::win::HWND hwnd);
    plat::win::HWND GetHeader() const { return header_; }
    void RedrawItem(HTLITEM h);
    int TopIndex() const { return top_; }
    // While suspended, adding, moving and removing items leaves the scroll range alone
    // (a list of many thousand rows is filled in one pass); resuming sets it once.
    void SetLayoutSuspended(bool suspended);
    bool LayoutSuspended() const { return layoutSuspended_; }

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

    static constexpr int kHeaderHeight = 18, kBarWidth = 16;

private:
    plat::win::LRESULT Notify(int code, void* record);
    void Layout();
    plat::win::RECT ItemsArea() const;  // control client coordinates
    std::vector<HTLITEM> VisibleRows() const;
    int RowHeight() const { return itemHeight_; }
    int Depth(HTLITEM h) const;
    bool OnExpander(HTLITEM h, int32_t x) const;
    void UpdateScroll();
    void Paint();
    void FillMouse(TLMouseRecord* r, plat::win::LPARAM l, int button, plat::win::WPARAM keys);
    void FreeItem(HTLITEM h);
    bool Contains(HTLITEM h) const;
    void FreeDetached();
    std::unordered_set<HTLITEM> detached_;  // unlinked to be linked again
    bool layoutSuspended_ = false;

    std::unique_ptr<TLItem> root_;
    plat::win::HWND header_ = nullptr, vbar_ = nullptr;
    plat::win::UINT notifyMessage_ = 0;
    plat::win::HWND notifyWindow_ = nullptr;
    uint32_t style_ = 0;
    int indent_ = 15, itemHeight_ = 17, top_ = 0;
    plat::gfx::COLORREF bk_ = 0xFFFFFF, text_ = 0;
    plat::gfx::HFONT font_ = nullptr;
    int tileMode_ = 0, tileW_ = 100, tileH_ = 134;
    int count_ = 0;
    // Mouse tracking: a press on a row or not, whether the pointer moved far enough to drag.
    int pressButton_ = 0;
    bool dragging_ = false;
    plat::win::POINT pressPt_{};
};
