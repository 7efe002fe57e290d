/*
 * Keeps a tree of nodes in sibling lists under a hidden root and turns it into scrolled rows or
 * tiles. VisibleRows flattens the expanded part of the tree, and an index in that list gives a
 * row's place for drawing, hit testing and scrolling, offset by top_. Changes to the tree, style
 * or size end in UpdateScroll, which clamps top_, unless layout is suspended. WindowProc turns
 * input into records and sends them through Notify to one window, whose replies can supply a drag
 * cursor or make a childless row expandable. Rows are not drawn here: Paint sends one draw record
 * per row on screen.
 */
#include "ui/lists/TreeListCtrl.h"

#include <algorithm>
#include <string>

#include "platform/gfx/Objects.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::LRESULT;
using pw::RECT;
using pw::UINT;
using pw::WPARAM;

// One node of the tree; the root is a sentinel that owns the top level.
struct TLItem {
    std::string text;
    void* data = nullptr;
    uint32_t state = 0;
    // A null parent marks the root or a node outside the tree; the top-level nodes have the root
    // as parent, never null.
    TLItem *parent = nullptr, *first = nullptr, *last = nullptr, *next = nullptr, *prev = nullptr;
};

namespace {

constexpr const char* kClassName = "BKTreeListCtrl";
constexpr int kHeaderId = 1, kBarId = 2;
constexpr int kDragDistance = 4;

// Takes h out of its sibling list but leaves its own children attached, so a whole branch moves
// with it. Does nothing for a node without a parent.
void Unlink(TLItem* h) {
    TLItem* p = h->parent;
    if (!p) return;
    (h->prev ? h->prev->next : p->first) = h->next;
    (h->next ? h->next->prev : p->last) = h->prev;
    // The cleared parent is what LinkItem checks before it accepts a node again.
    h->parent = h->next = h->prev = nullptr;
}

// Links h as a child of p after `after` (null: first).
void LinkAfter(TLItem* h, TLItem* p, TLItem* after) {
    h->parent = p;
    h->prev = after;
    // Both neighbours must be set before the patches below, which overwrite p->first or
    // after->next, the source of h->next.
    h->next = after ? after->next : p->first;
    (h->next ? h->next->prev : p->last) = h;
    (after ? after->next : p->first) = h;
}

LRESULT CALLBACKish(HWND h, UINT m, WPARAM w, LPARAM l) { return pw::DefWindowProc(h, m, w, l); }

void RegisterOnce() {
    static bool done = false;
    if (done) return;
    pw::WNDCLASS wc;
    wc.lpfnWndProc = &CALLBACKish;
    wc.hCursor = pw::LoadCursor(pw::IDC_ARROW);
    wc.lpszClassName = kClassName;
    pw::RegisterClass(&wc);
    done = true;
}

}  // namespace

CBKTreeListCtrl::CBKTreeListCtrl() : root_(std::make_unique<TLItem>()) {}

CBKTreeListCtrl::~CBKTreeListCtrl() {
    while (root_->first) FreeItem(root_->first);
    // Unlinked nodes cannot be reached from the root, so they need their own pass.
    FreeDetached();
    if (Handle()) pw::DestroyWindow(Handle());
    // Deleted after the window, because the header child was given this font and exists until the
    // window is destroyed.
    if (font_) plat::gfx::DeleteObject(font_);
}

bool CBKTreeListCtrl::Create(HWND parent, const RECT& r, int id) {
    RegisterOnce();
    if (!WindowHook::Create(0, kClassName, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, parent, id))
        return false;
    // Header and bar start hidden; Layout places them and shows them according to style_.
    header_ = pw::CreateWindowEx(0, pw::WC_HEADER, "", pw::WS_CHILD, 0, 0, 10, kHeaderHeight, Handle(), kHeaderId);
    vbar_ = pw::CreateWindowEx(0, pw::WC_SCROLLBAR, "", pw::WS_CHILD | pw::SBS_VERT, 0, 0, kBarWidth, 10, Handle(),
                               kBarId);
    Layout();
    return true;
}

// Climbs the parent links to see whether h ends at this tree's root, so unlinked nodes fail. The
// insert-position constants are rejected first because they are not real addresses. Any other
// handle must be a live node, since its parent is read.
bool CBKTreeListCtrl::Contains(HTLITEM h) const {
    if (!h || h == kTLRoot || h == kTLFirst || h == kTLLast) return false;
    for (TLItem* p = h; p; p = p->parent)
        if (p == root_.get()) return true;
    return false;
}

// Counts the ancestors below the root: 0 for a top-level node, 1 for its child.
int CBKTreeListCtrl::Depth(HTLITEM h) const {
    int d = 0;
    for (TLItem* p = h->parent; p && p != root_.get(); p = p->parent) ++d;
    return d;
}

// Client rectangle left for rows after a small margin, header and bars. A 200 by 100 client with
// header and vertical bar gives left 3, top 20, right 182, bottom 98.
RECT CBKTreeListCtrl::ItemsArea() const {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    RECT a{c.left + 3, c.top + 2, c.right - 2, c.bottom - 2};
    if (style_ & TLS_HEADER) a.top = c.top + 2 + kHeaderHeight;
    if (style_ & TLS_VSCROLL) a.right = c.right - 2 - kBarWidth;
    if (style_ & TLS_HSCROLL) a.bottom = c.bottom - 2 - kBarWidth;
    return a;
}

void CBKTreeListCtrl::Layout() {
    if (!Handle()) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    const bool head = (style_ & TLS_HEADER) && !tileMode_;
    pw::MoveWindow(header_, 2, 2, c.right - 4 - ((style_ & TLS_VSCROLL) ? kBarWidth : 0), kHeaderHeight, true);
    pw::ShowWindow(header_, head ? pw::SW_SHOW : pw::SW_HIDE);
    RECT a = ItemsArea();
    // The bar starts where the items area ends, so ItemsArea must reserve the same kBarWidth.
    pw::MoveWindow(vbar_, a.right, a.top, kBarWidth, a.bottom - a.top, true);
    UpdateScroll();
    pw::InvalidateRect(Handle(), nullptr, true);
}

bool CBKTreeListCtrl::GetPartRect(uint32_t code, RECT* out) {
    if (!Handle() || !out) return false;
    RECT w{};
    pw::GetWindowRect(Handle(), &w);
    // Finds the control's top left corner in the parent's client coordinates; the parts below are
    // measured in the control and shifted by it at the end.
    pw::POINT o{w.left, w.top};
    pw::ScreenToClient(pw::GetParent(Handle()), &o);
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    RECT a = ItemsArea();
    RECT r{};
    switch (code) {
        case 1: r = c; break;
        case 4: r = RECT{a.right, a.top, a.right + kBarWidth, a.bottom}; break;
        case 5: r = RECT{a.left, a.bottom, a.right, a.bottom + kBarWidth}; break;
        case 6: r = RECT{2, 2, c.right - 2 - ((style_ & TLS_VSCROLL) ? kBarWidth : 0), 2 + kHeaderHeight}; break;
        case 0x80000003u: r = a; break;
        default: *out = RECT{}; return false;
    }
    *out = RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    return true;
}

// Rebuilt by a full walk on each call, so its cost grows with the number of expanded rows. Indexes
// go stale when a node is added, removed, expanded or collapsed.
std::vector<HTLITEM> CBKTreeListCtrl::VisibleRows() const {
    std::vector<HTLITEM> rows;
    for (TLItem* h = root_->first; h; h = GetNextVisibleItem(h)) rows.push_back(h);
    return rows;
}

// Fails for a node under a collapsed ancestor, as it has no row. A row scrolled off the top still
// succeeds, with negative coordinates: row 1 with top_ 3 and height 17 gives -34 to -17.
bool CBKTreeListCtrl::GetItemRect(HTLITEM h, RECT* out, int) {
    if (!Contains(h) || !out) return false;
    auto rows = VisibleRows();
    auto it = std::find(rows.begin(), rows.end(), h);
    if (it == rows.end()) return false;
    const int i = static_cast<int>(it - rows.begin());
    RECT a = ItemsArea();
    if (tileMode_) {
        const int cols = std::max(1, static_cast<int>((a.right - a.left) / tileW_));
        const int row = i / cols - top_;
        *out = RECT{(i % cols) * tileW_, row * tileH_, (i % cols + 1) * tileW_, (row + 1) * tileH_};
    } else {
        *out = RECT{0, (i - top_) * RowHeight(), a.right - a.left, (i - top_ + 1) * RowHeight()};
    }
    return true;
}

int CBKTreeListCtrl::GetCount() const { return count_; }

void CBKTreeListCtrl::SetIndent(int n) {
    indent_ = std::max(0, n);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

HTLITEM CBKTreeListCtrl::GetChildItem(HTLITEM h) const {
    if (!h || h == kTLRoot) return root_->first;
    return Contains(h) ? h->first : nullptr;
}
HTLITEM CBKTreeListCtrl::GetNextSiblingItem(HTLITEM h) const { return Contains(h) ? h->next : nullptr; }
HTLITEM CBKTreeListCtrl::GetPrevSiblingItem(HTLITEM h) const { return Contains(h) ? h->prev : nullptr; }
// A top-level node gives null, so the root never leaves the class.
HTLITEM CBKTreeListCtrl::GetParentItem(HTLITEM h) const {
    return Contains(h) && h->parent != root_.get() ? h->parent : nullptr;
}
HTLITEM CBKTreeListCtrl::GetRootItem() const { return root_->first; }

HTLITEM CBKTreeListCtrl::GetFirstVisibleItem() const {
    HTLITEM h = root_->first;
    for (int i = 0; h && i < top_ * (tileMode_ ? 1 : 1); ++i) h = GetNextVisibleItem(h);
    // In tile mode top_ counts lines of tiles, not nodes, so the walk restarts: top_ 2 with 3
    // columns skips 6 nodes.
    if (tileMode_) {
        RECT a = ItemsArea();
        const int cols = std::max(1, static_cast<int>((a.right - a.left) / tileW_));
        h = root_->first;
        for (int i = 0; h && i < top_ * cols; ++i) h = GetNextVisibleItem(h);
    }
    return h;
}

// Goes into an expanded node's children first, else climbs to the nearest ancestor with a next
// sibling. It does not check that h itself is on a visible row.
HTLITEM CBKTreeListCtrl::GetNextVisibleItem(HTLITEM h) const {
    if (!Contains(h)) return nullptr;
    if ((h->state & TLIS_EXPANDED) && h->first) return h->first;
    for (TLItem* p = h; p && p != root_.get(); p = p->parent)
        if (p->next) return p->next;
    return nullptr;
}

// The reverse step: the parent for a first child, otherwise the last row shown under the previous
// sibling, found by following last children while they are expanded.
HTLITEM CBKTreeListCtrl::GetPrevVisibleItem(HTLITEM h) const {
    if (!Contains(h)) return nullptr;
    if (!h->prev) return h->parent == root_.get() ? nullptr : h->parent;
    TLItem* p = h->prev;
    while ((p->state & TLIS_EXPANDED) && p->last) p = p->last;
    return p;
}

namespace {
// Same walk as GetNextVisibleItem but without regard to expansion, so selected nodes inside
// collapsed branches are found and cleared too.
TLItem* DeepNext(TLItem* h, TLItem* root) {
    if (h->first) return h->first;
    for (TLItem* p = h; p && p != root; p = p->parent)
        if (p->next) return p->next;
    return nullptr;
}
}  // namespace

HTLITEM CBKTreeListCtrl::GetFirstSelectedItem() const {
    for (TLItem* h = root_->first; h; h = DeepNext(h, root_.get()))
        if (h->state & TLIS_SELECTED) return h;
    return nullptr;
}

HTLITEM CBKTreeListCtrl::GetNextSelectedItem(HTLITEM h) const {
    if (!Contains(h)) return nullptr;
    for (TLItem* p = DeepNext(h, root_.get()); p; p = DeepNext(p, root_.get()))
        if (p->state & TLIS_SELECTED) return p;
    return nullptr;
}

void* CBKTreeListCtrl::GetItemData(HTLITEM h) const { return Contains(h) ? h->data : nullptr; }
void CBKTreeListCtrl::SetItemData(HTLITEM h, void* data) {
    if (Contains(h)) h->data = data;
}
bool CBKTreeListCtrl::ItemHasChildren(HTLITEM h) const { return Contains(h) && h->first; }

// Does not repaint. Paint uses this colour only when no notify window is set.
int CBKTreeListCtrl::SetBkColor(plat::gfx::COLORREF c) {
    bk_ = c;
    return 0;
}
int CBKTreeListCtrl::SetTextColor(plat::gfx::COLORREF c) {
    text_ = c;
    return 0;
}
void CBKTreeListCtrl::SetItemHeight(int n) {
    // Only the low 16 bits count, and the minimum of 1 keeps the divisions by RowHeight valid:
    // 0x10014 becomes 20, and 0 becomes 1.
    itemHeight_ = std::max(1, n & 0xFFFF);
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CBKTreeListCtrl::SetFont(plat::gfx::HFONT font) {
    // Setting the same handle again must not delete it, since it stays in use.
    if (font_ && font_ != font) plat::gfx::DeleteObject(font_);
    font_ = font;
    if (header_) pw::SendMessage(header_, pw::WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
}

void CBKTreeListCtrl::SetStyle(uint32_t bits) {
    style_ = bits;
    Layout();
}

uint32_t CBKTreeListCtrl::GetItemState(HTLITEM h) const { return Contains(h) ? h->state : 0; }

void CBKTreeListCtrl::ModifyItemState(HTLITEM h, uint32_t add, uint32_t remove) {
    if (!Contains(h)) return;
    // Bits are removed before others are added, so a bit in both masks ends up set. Only this row
    // is redrawn; expansion belongs in Expand, which also updates the scroll range.
    h->state = (h->state & ~remove) | add;
    RedrawItem(h);
}

// Frees the branch from the bottom up. Each inner call unlinks the first child, which is what lets
// the loop end. The data pointer is not freed and no notification is sent.
void CBKTreeListCtrl::FreeItem(HTLITEM h) {
    while (h->first) FreeItem(h->first);
    Unlink(h);
    delete h;
    --count_;
}

// Ignores unlinked nodes, as Contains fails for them; they stay until linked again or freed by
// DeleteAllItems or the destructor.
void CBKTreeListCtrl::DeleteItem(HTLITEM h) {
    if (!Contains(h)) return;
    FreeItem(h);
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

// Each entry heads its own branch: a node unlinked from another has no link left to it, so nothing
// is freed twice. FreeItem does not touch the set, which keeps the loop valid.
void CBKTreeListCtrl::FreeDetached() {
    for (TLItem* h : detached_) {
        while (h->first) FreeItem(h->first);
        delete h;
        --count_;
    }
    detached_.clear();
}

void CBKTreeListCtrl::DeleteAllItems() {
    while (root_->first) FreeItem(root_->first);
    // A handle held since UnlinkItem is dead after this call.
    FreeDetached();
    count_ = 0;
    top_ = 0;
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

// First half of a move. The branch below h stays attached, and the scroll update and repaint come
// with LinkItem.
void CBKTreeListCtrl::UnlinkItem(HTLITEM h) {
    if (!Contains(h)) return;
    Unlink(h);
    // Kept as a detached node: it still counts, and LinkItem puts it back.
    detached_.insert(h);
}

void CBKTreeListCtrl::Expand(HTLITEM h, int action, int force) {
    // Null with force applies the action to the top-level nodes only, not to deeper ones. Force
    // has no effect when h is given.
    if (!h && force) {
        for (TLItem* p = root_->first; p; p = p->next) Expand(p, action, 0);
        return;
    }
    if (!Contains(h)) return;
    if (action == TLE_EXPAND) h->state |= TLIS_EXPANDED;
    else if (action == TLE_COLLAPSE) h->state &= ~TLIS_EXPANDED;
    // The number of rows has changed, so top_ may now lie past the end. No notification is sent
    // from here; the mouse handler sends its own.
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CBKTreeListCtrl::LinkItem(HTLITEM h, HTLITEM parent, HTLITEM after) {
    // A node still in the tree is refused; it has to go through UnlinkItem first.
    if (!h || h->parent) return;
    detached_.erase(h);
    TLItem* p = (!parent || parent == kTLRoot) ? root_.get() : parent;
    if (p != root_.get() && !Contains(p)) return;
    // The position constants are resolved before a->parent is read, since they cannot be
    // dereferenced. Null means last, and a sibling under another parent also falls back to last.
    TLItem* a = after == kTLFirst ? nullptr : (after == kTLLast || !after) ? p->last : after;
    if (a && a->parent != p) a = p->last;
    LinkAfter(h, p, a);
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

HTLITEM CBKTreeListCtrl::InsertItem(const char* text, void* data, HTLITEM parent, HTLITEM after) {
    TLItem* p = (!parent || parent == kTLRoot) ? root_.get() : parent;
    // Checked before the allocation, so a bad parent returns null with nothing created or counted.
    if (p != root_.get() && !Contains(p)) return nullptr;
    auto* h = new TLItem;
    h->text = text ? text : "";
    h->data = data;
    ++count_;
    h->parent = nullptr;
    LinkItem(h, p == root_.get() ? kTLRoot : p, after);
    // Sent after linking, so the receiver can already query the node. The lParam is the node
    // itself, not a record.
    Notify(TLN_INSERTED, h);
    return h;
}

// Null or an unlinked node just clears the selection. TLN_SELCHANGED is not sent.
void CBKTreeListCtrl::SelectOnly(HTLITEM h) {
    for (TLItem* p = root_->first; p; p = DeepNext(p, root_.get())) p->state &= ~TLIS_SELECTED;
    if (Contains(h)) h->state |= TLIS_SELECTED;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

HTLITEM CBKTreeListCtrl::HitTest(int32_t x, int32_t y, int) const {
    RECT a = ItemsArea();
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom) return nullptr;
    auto rows = VisibleRows();
    size_t i;
    if (tileMode_) {
        const int cols = std::max(1, static_cast<int>((a.right - a.left) / tileW_));
        const int col = (x - a.left) / tileW_;
        // Rejects the strip right of the last full column: at width 350 with tiles of 100, an
        // offset of 320 gives column 3 of 3.
        if (col >= cols) return nullptr;
        i = static_cast<size_t>(((y - a.top) / tileH_ + top_) * cols + col);
    } else {
        // With height 17 and top_ 3, a point 40 pixels down is 40 / 17 + 3 = row 5. Points below
        // the last row fail the size check and give null.
        i = static_cast<size_t>((y - a.top) / RowHeight() + top_);
    }
    return i < rows.size() ? rows[i] : nullptr;
}

void CBKTreeListCtrl::EnsureVisible(HTLITEM h) {
    if (!Contains(h)) return;
    // Ancestors must be open before VisibleRows is called, or h would not be in the list.
    for (TLItem* p = h->parent; p && p != root_.get(); p = p->parent) p->state |= TLIS_EXPANDED;
    auto rows = VisibleRows();
    const int i = static_cast<int>(std::find(rows.begin(), rows.end(), h) - rows.begin());
    RECT a = ItemsArea();
    int line = i, per = std::max(1, static_cast<int>((a.bottom - a.top) / RowHeight()));
    if (tileMode_) {
        const int cols = std::max(1, static_cast<int>((a.right - a.left) / tileW_));
        line = i / cols;
        per = std::max(1, static_cast<int>((a.bottom - a.top) / tileH_));
    }
    if (line < top_) top_ = line;
    else if (line >= top_ + per) top_ = line - per + 1;
    UpdateScroll();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CBKTreeListCtrl::SetTileMode(int on) {
    tileMode_ = on ? 1 : 0;
    // top_ changes its unit between rows and lines of tiles, so the old value cannot be carried
    // over.
    top_ = 0;
    Layout();
}

void CBKTreeListCtrl::SetTileSize(int w, int h) {
    // Both sizes are used as divisors, hence the minimum of 1.
    tileW_ = std::max(1, w);
    tileH_ = std::max(1, h);
    Layout();
}

void CBKTreeListCtrl::SetNotify(UINT message, HWND hwnd) {
    notifyMessage_ = message;
    notifyWindow_ = hwnd;
}

void CBKTreeListCtrl::RedrawItem(HTLITEM h) {
    if (!Handle()) return;
    RECT r{};
    // A node that has no row, being unlinked or under a collapsed parent, redraws nothing; only
    // null redraws the whole control.
    if (h && GetItemRect(h, &r, 0)) {
        RECT a = ItemsArea();
        plat::gfx::OffsetRect(&r, a.left, a.top);
        pw::InvalidateRect(Handle(), &r, false);
    } else if (!h) {
        pw::InvalidateRect(Handle(), nullptr, false);
    }
}

// SendMessage returns only after the receiver is done, and the records live on the caller's stack,
// so the receiver must not keep their address. Without a live window the result is 0, which
// callers take as no.
LRESULT CBKTreeListCtrl::Notify(int code, void* record) {
    if (!notifyWindow_ || !pw::IsWindow(notifyWindow_)) return 0;
    return pw::SendMessage(notifyWindow_, notifyMessage_, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(record));
}

void CBKTreeListCtrl::SetLayoutSuspended(bool suspended) {
    // The flag does not nest: one resume ends any number of suspends.
    if (layoutSuspended_ == suspended) return;
    layoutSuspended_ = suspended;
    if (!suspended) UpdateScroll();
}

void CBKTreeListCtrl::UpdateScroll() {
    if (!vbar_ || layoutSuspended_) return;
    RECT a = ItemsArea();
    int lines = static_cast<int>(VisibleRows().size()), per = std::max(1, static_cast<int>((a.bottom - a.top) / RowHeight()));
    if (tileMode_) {
        const int cols = std::max(1, static_cast<int>((a.right - a.left) / tileW_));
        // Rounds up so a partly filled last line counts: 10 tiles in 3 columns make 4 lines.
        lines = (lines + cols - 1) / cols;
        per = std::max(1, static_cast<int>((a.bottom - a.top) / tileH_));
    }
    // Callers move top_ freely and rely on this clamp. With 50 lines and 10 per page the largest
    // value is 40.
    top_ = std::clamp(top_, 0, std::max(0, lines - per));
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_ALL | pw::SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // A scroll bar stops at nMax - nPage + 1, so the last index, 49, with a page of 10 ends at 40,
    // the same limit as the clamp.
    si.nMax = std::max(0, lines - 1);
    si.nPage = static_cast<UINT>(per);
    si.nPos = top_;
    pw::SetScrollInfo(vbar_, pw::SB_CTL, &si, true);
    pw::ShowWindow(vbar_, (style_ & TLS_VSCROLL) ? pw::SW_SHOW : pw::SW_HIDE);
}

bool CBKTreeListCtrl::OnExpander(HTLITEM h, int32_t x) const {
    if (!(style_ & TLS_EXPANDICONS) || tileMode_) return false;
    const RECT a = ItemsArea();
    // Right edge of the expander, one indent wide. At depth 1 with root lines, indent 15 and left
    // 3, it is 33 and the hit range is 18 to 32. Without root lines a top-level row's range lies
    // left of the items area, so it has no expander.
    const int32_t lx = a.left + (Depth(h) + ((style_ & TLS_ROOTLINES) ? 1 : 0)) * indent_;
    if (x < lx - indent_ || x >= lx) return false;
    // A row without children still counts if the notify window answers non-zero.
    return h->first || const_cast<CBKTreeListCtrl*>(this)->Notify(TLN_EXPANDABLE, h) != 0;
}

void CBKTreeListCtrl::FillMouse(TLMouseRecord* r, LPARAM l, int button, WPARAM keys) {
    pw::POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    r->hit = HitTest(p.x, p.y, 0);
    // Points into the record itself, so a copied record would still refer to the original's hit.
    r->item = r->hit ? &r->hit : nullptr;
    r->button = button;
    r->keys = static_cast<uint32_t>(keys);
    // HitTest needed client coordinates; the record carries screen ones, so the conversion comes
    // last.
    pw::ClientToScreen(Handle(), &p);
    r->pt = p;
}

void CBKTreeListCtrl::Paint() {
    pw::PAINTSTRUCT ps;
    pw::HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    plat::gfx::HFONT oldFont = font_ ? dc->SelectObject(font_) : nullptr;
    TLBackgroundRecord bg;
    bg.dc = dc;
    bg.rc = c;
    // With a notify window set, the background is left to it whatever it returns.
    if (!Notify(TLN_BACKGROUND, &bg) && !notifyWindow_) dc->FillSolidRect(&c, bk_);
    RECT a = ItemsArea();
    dc->SaveDC();
    // Keeps partly scrolled rows from drawing over the header and margins; RestoreDC lifts the
    // clip.
    dc->IntersectClipRect(a.left, a.top, a.right, a.bottom);
    auto rows = VisibleRows();
    for (HTLITEM h : rows) {
        RECT r{};
        if (!GetItemRect(h, &r, 0)) continue;
        plat::gfx::OffsetRect(&r, a.left, a.top);
        if (r.bottom <= a.top) continue;
        // Rows come in top to bottom order, so the first one below the area ends the loop.
        if (r.top >= a.bottom) break;
        TLDrawRecord d;
        d.dc = dc;
        d.rc = r;
        d.state = (h->state & TLIS_SELECTED) ? TLDS_SELECTED : 0;
        d.state |= h->state & (TLIS_EXPANDED | TLIS_CHECKED);
        if (h->first || (h->state & TLIS_EXPANDED)) d.state |= 0x1;  // has children
        d.item = h;
        Notify(TLN_DRAW, &d);
    }
    dc->RestoreDC(-1);
    // font_ belongs to the control and must not stay selected when the paint DC is given back.
    if (oldFont) dc->SelectObject(oldFont);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBKTreeListCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        // Claims the erase as done, since Paint takes care of the background.
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_GETDLGCODE: {
            // Every key but Tab and Escape reaches the list (Enter opens or activates).
            const bool dialogKey = w == pw::VK_TAB || w == pw::VK_ESCAPE;
            return pw::DLGC_WANTARROWS | pw::DLGC_WANTCHARS | (l && !dialogKey ? pw::DLGC_WANTALLKEYS : 0);
        }
        case pw::WM_SIZE:
            Layout();
            Notify(TLN_SIZE, nullptr);
            return 0;
        case pw::WM_LBUTTONDOWN:
        case pw::WM_RBUTTONDOWN: {
            pw::SetFocus(Handle());
            const int button = msg == pw::WM_LBUTTONDOWN ? 1 : 2;
            TLMouseRecord r;
            FillMouse(&r, l, button, w);
            // An expander press toggles and returns before capture is taken, so no TLN_PRESS or
            // TLN_CLICK follows it.
            if (button == 1 && r.hit && OnExpander(r.hit, pw::GET_X_LPARAM(l))) {
                const bool open = !(r.hit->state & TLIS_EXPANDED);
                Expand(r.hit, open ? TLE_EXPAND : TLE_COLLAPSE, 0);
                TLExpandRecord e{1, r.hit};
                Notify(open ? TLN_EXPANDED : TLN_COLLAPSED, &e);
                return 0;
            }
            if (button == 2) {
                if (r.hit) Notify(TLN_CONTEXTCLICK, &r);
                return 0;
            }
            pressButton_ = button;
            dragging_ = false;
            // Kept in screen coordinates, like the r.pt it is compared with during moves.
            pressPt_ = r.pt;
            pw::SetCapture(Handle());
            Notify(TLN_PRESS, &r);
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            if (!pressButton_ || pw::GetCapture() != Handle()) return 0;
            TLMouseRecord r;
            FillMouse(&r, l, (w & pw::MK_LBUTTON) ? 1 : 0, w);
            // A move of 3 pixels on both axes is still a click, 4 on either starts a drag. Once
            // started, it stays a drag even if the pointer returns.
            if (!dragging_ && std::abs(r.pt.x - pressPt_.x) < kDragDistance &&
                std::abs(r.pt.y - pressPt_.y) < kDragDistance)
                return 0;
            dragging_ = true;
            const LRESULT cursor = Notify(TLN_DRAGOVER, &r);
            if (cursor) pw::SetCursor(reinterpret_cast<pw::HCURSOR>(cursor));
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            if (!pressButton_) return 0;
            TLMouseRecord r;
            FillMouse(&r, l, 1, w);
            // Saved first, because the reset below and the WM_CAPTURECHANGED caused by
            // ReleaseCapture both clear dragging_.
            const bool dragged = dragging_;
            pressButton_ = 0;
            dragging_ = false;
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            Notify(dragged ? TLN_DROP : TLN_CLICK, &r);
            return 0;
        }
        // Losing capture cancels the press without a drop or click notification.
        case pw::WM_CAPTURECHANGED:
            pressButton_ = 0;
            dragging_ = false;
            return 0;
        case pw::WM_CONTEXTMENU: {
            // From a right click on the rows or on the header (which hands it on).
            TLMouseRecord r;
            // This message carries screen coordinates, unlike the other mouse messages, so
            // FillMouse cannot be used.
            r.pt = pw::POINT{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
            pw::POINT c = r.pt;
            pw::ScreenToClient(Handle(), &c);
            r.hit = HitTest(c.x, c.y, 0);
            r.item = r.hit ? &r.hit : nullptr;
            r.button = 2;
            Notify(TLN_CONTEXTMENU, &r);
            return 0;
        }
        case pw::WM_LBUTTONDBLCLK: {
            TLMouseRecord r;
            FillMouse(&r, l, 1, w);
            // Treated as another press, so fast clicks on an expander toggle it each time.
            if (r.hit && OnExpander(r.hit, pw::GET_X_LPARAM(l))) return WindowProc(pw::WM_LBUTTONDOWN, w, l);
            Notify(TLN_DBLCLK, &r);
            return 0;
        }
        case pw::WM_KEYDOWN:
        case pw::WM_KEYUP: {
            TLKeyRecord k;
            k.flags = msg == pw::WM_KEYDOWN ? 1u : 0u;
            k.vk = static_cast<UINT>(w);
            k.repeat = static_cast<uint16_t>(l & 0xFFFF);
            // The whole high word, so the extended-key and previous-state bits come along with the
            // scan code.
            k.scan = static_cast<uint16_t>((l >> 16) & 0xFFFF);
            Notify(TLN_KEY, &k);
            return 0;
        }
        case pw::WM_MOUSEWHEEL: {
            const int notches = pw::GET_WHEEL_DELTA_WPARAM(w) / 120;
            // Three lines per notch; turning the wheel away gives a positive delta and lowers
            // top_.
            top_ -= notches * 3;
            UpdateScroll();
            pw::InvalidateRect(Handle(), nullptr, false);
            return 0;
        }
        case pw::WM_VSCROLL: {
            RECT a = ItemsArea();
            const int per = std::max(1, static_cast<int>((a.bottom - a.top) / (tileMode_ ? tileH_ : RowHeight())));
            switch (pw::LOWORD(w)) {
                case pw::SB_LINEUP: --top_; break;
                case pw::SB_LINEDOWN: ++top_; break;
                case pw::SB_PAGEUP: top_ -= per; break;
                case pw::SB_PAGEDOWN: top_ += per; break;
                case pw::SB_THUMBTRACK:
                case pw::SB_THUMBPOSITION: top_ = static_cast<int16_t>(pw::HIWORD(w)); break;
                default: break;
            }
            // Brings top_ back into range after any of the steps above, which do no checks of
            // their own.
            UpdateScroll();
            pw::InvalidateRect(Handle(), nullptr, false);
            return 0;
        }
        case pw::WM_NOTIFY: {
            auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
            if (hdr && hdr->hwndFrom == header_) {
                if (hdr->code == pw::HDN_ITEMCLICK) {
                    TLHeaderRecord h{reinterpret_cast<pw::NMHEADER*>(l)->iItem};
                    Notify(TLN_HEADERCLICK, &h);
                } else if (hdr->code == pw::HDN_TRACK || hdr->code == pw::HDN_ENDTRACK) {
                    // Repaints the rows while a column divider is dragged and once more when it is
                    // released.
                    pw::InvalidateRect(Handle(), nullptr, false);
                }
            }
            return 0;
        }
        default: return Default(msg, w, l);
    }
}
