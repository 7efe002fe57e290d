// The tree view: items in levels, painted as rows with the level's indent, the
// item's box button and joining lines, its image and its text (bold when asked);
// a vertical scroll bar when the open items do not fit. Expansions and collapses
// ask the parent first (see Controls.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/controls/ListViewImages.h"
#include "platform/win/windows/Messages.h"

namespace plat::win {

// Keeps a tree of owned nodes under an invisible root; the flat list of open rows is rebuilt from
// it when needed, and the scroll position is an index into that list. Messages enter through
// TreeProc, which looks handles up in the tree before working on their items. Changes to the rows
// or the scroll position end in Changed, which clamps the position, updates the bar and repaints.
// Painting, hit testing and item rectangles repeat the same layout arithmetic, so they must be
// changed together. The parent may run its own code during a notification, so Expand checks window
// and item again after asking.
struct TreeItemNode {
    TreeItemNode* parent = nullptr;
    // Owns the items below. A handle is the node's own address, which stays the same when this
    // vector grows or shifts because only the pointers move.
    std::vector<std::unique_ptr<TreeItemNode>> children;
    std::string text;
    int image = 0, selectedImage = 0;
    // Select also keeps TVIS_SELECTED here; inserting or setting an item does not let a caller
    // change that bit.
    UINT state = 0;  // TVIS_BOLD, TVIS_EXPANDED
    LPARAM lParam = 0;
};

using namespace detail;

namespace {

constexpr int32_t kTreeIndent = 19;

struct TreeState : ControlState {
    TreeItemNode root;  // the invisible parent of the top level
    TreeItemNode* selected = nullptr;
    // Borrowed from whoever sent TVM_SETIMAGELIST; the destructor leaves it alone, so the list
    // must outlive its use here.
    const ListImageList* images = nullptr;
    // An index into the result of Rows, not an item, so it can go out of range when items close or
    // vanish until UpdateScroll clamps it.
    int top = 0;  // first visible row
    gfx::HFONT bold = nullptr;
    // The control font that bold was made from, kept only to notice that the font has changed.
    const gfx::Font* boldOf = nullptr;
    ~TreeState() override {
        if (bold) gfx::DeleteObject(bold);
    }
};

TreeState* TreeOf(HWND h) { return CtlState<TreeState>(h); }

// True when at least one of the given bits is set, so a combined mask asks for either style, not
// both.
bool Has(HWND h, uint32_t style) {
    WindowRec* r = Rec(h);
    return r && (r->style & style) != 0;
}

// The taller of text and image plus two pixels. Without an image list the result is at least 2,
// which matters because VisibleRows and HitTest divide by it.
int32_t RowHeight(HWND h, const TreeState* s) {
    const int32_t image = s->images ? s->images->cy : 0;
    return std::max(FontLineHeight(CtlFont(h)), image) + 2;
}

// Top-level items are level 0: their parent is the root, which has no parent itself, so the loop
// stops at once. A child of a top-level item gives 1.
int Level(const TreeItemNode* n) {
    int level = 0;
    for (const TreeItemNode* p = n->parent; p && p->parent; p = p->parent) ++level;
    return level;
}

// The open items in display order.
void Rows(TreeItemNode* n, std::vector<TreeItemNode*>* out) {
    for (auto& c : n->children) {
        out->push_back(c.get());
        // Depth first, each parent before its children. A closed item hides its whole branch, even
        // if items inside it still carry TVIS_EXPANDED.
        if ((c->state & TVIS_EXPANDED) && !c->children.empty()) Rows(c.get(), out);
    }
}
// The position in this list is the row number used for scrolling, painting and hit testing. The
// pointers are borrowed from the tree and dangle once their items are deleted.
std::vector<TreeItemNode*> Rows(TreeState* s) {
    std::vector<TreeItemNode*> v;
    Rows(&s->root, &v);
    return v;
}

// Left edge of the item's image: one indent per level, one more for the top
// level's buttons and lines.
int32_t ItemLeft(HWND h, const TreeItemNode* n) {
    // The extra column needs TVS_LINESATROOT together with lines or buttons; with neither there
    // would be nothing to draw in it.
    const bool rootLines = Has(h, TVS_LINESATROOT) && Has(h, TVS_HASLINES | TVS_HASBUTTONS);
    // With the root column an item at level 1 starts at 2 + 2 * 19 = 40; without it a top-level
    // item starts at 2.
    return 2 + (Level(n) + (rootLines ? 1 : 0)) * kTreeIndent;
}

// Climbs from n through its parents, so an item also counts as containing itself. Delete relies on
// that to drop a selection on the deleted item.
bool Contains(const TreeItemNode* under, const TreeItemNode* n) {
    for (; n; n = n->parent)
        if (n == under) return true;
    return false;
}

// A handle the tree holds (anything else is refused).
bool Known(TreeState* s, HTREEITEM item) {
    if (!item) return false;
    // Searches closed branches too and only compares addresses, so the handle is not dereferenced
    // before it is found. The root itself is not matched; callers handle it separately.
    std::vector<TreeItemNode*> stack{&s->root};
    while (!stack.empty()) {
        TreeItemNode* n = stack.back();
        stack.pop_back();
        for (auto& c : n->children) {
            if (c.get() == item) return true;
            stack.push_back(c.get());
        }
    }
    return false;
}

int VisibleRows(HWND h, TreeState* s) {
    RECT c{};
    GetClientRect(h, &c);
    // Counts whole rows only: a height of 100 with rows of 18 gives 5. The minimum of 1 keeps
    // paging and scrolling into view working in a very small window.
    return std::max(1, static_cast<int>((c.bottom - c.top) / RowHeight(h, s)));
}

void UpdateScroll(HWND h, TreeState* s) {
    const int n = static_cast<int>(Rows(s).size());
    const int visible = VisibleRows(h, s);
    // With 20 rows and 5 visible, top stays within 0 to 15. When all rows fit the upper bound is
    // 0, so the list returns to its start.
    s->top = std::clamp(s->top, 0, std::max(0, n - visible));
    EnsureListScrollBar(h, n > visible, 0, n - 1, visible, s->top, nullptr);
}

// Callers may leave top out of range before calling this, as the wheel and scroll bar code does;
// the clamp in UpdateScroll brings it back.
void Changed(HWND h, TreeState* s) {
    UpdateScroll(h, s);
    InvalidateRect(h, nullptr, true);
}

void EnsureVisible(HWND h, TreeState* s, TreeItemNode* n) {
    // Opens the ancestors directly, without asking or telling the parent window; the item itself
    // is not opened. This must come before Rows, or an item in a closed branch would have no row.
    for (TreeItemNode* p = n->parent; p && p != &s->root; p = p->parent) p->state |= TVIS_EXPANDED;
    const std::vector<TreeItemNode*> rows = Rows(s);
    const auto at = std::find(rows.begin(), rows.end(), n);
    if (at == rows.end()) return;
    const int i = static_cast<int>(at - rows.begin());
    const int visible = VisibleRows(h, s);
    // Scrolls no further than needed. With top 0 and 5 visible rows, row 7 gives top 3, which
    // makes it the last whole row; a row already in view leaves top as it is.
    if (i < s->top) s->top = i;
    else if (i >= s->top + visible) s->top = i - visible + 1;
    Changed(h, s);
}

TVITEM Describe(TreeItemNode* n) {
    TVITEM t;
    t.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN;
    // With no item only the mask is filled in; Select passes null when there was no old selection
    // or there is no new one.
    if (!n) return t;
    t.hItem = n;
    t.text = n->text;
    t.iImage = n->image;
    t.iSelectedImage = n->selectedImage;
    t.state = n->state;
    // A yes or no flag rather than the number of children.
    t.cChildren = n->children.empty() ? 0 : 1;
    t.lParam = n->lParam;
    return t;
}

// A null n clears the selection. Choosing the selected item again only scrolls it into view and
// sends nothing.
void Select(HWND h, TreeState* s, TreeItemNode* n, bool notify) {
    if (n == s->selected) {
        if (n) EnsureVisible(h, s, n);
        return;
    }
    NMTREEVIEW nm{};
    // Taken before the bit is cleared, so the parent sees the old item still marked as selected.
    nm.itemOld = Describe(s->selected);
    if (s->selected) s->selected->state &= ~TVIS_SELECTED;
    s->selected = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        EnsureVisible(h, s, n);
    }
    InvalidateRect(h, nullptr, true);
    if (notify) {
        nm.itemNew = Describe(n);
        // Sent last, when selection, scrolling and repaint are settled, so a handler that queries
        // the tree sees the new state. Nothing in this function touches s afterwards.
        SendNotify(h, TVN_SELCHANGED, &nm.hdr);
    }
}

// Opens or closes an item after asking the parent; true when its state changed.
bool Expand(HWND h, TreeState* s, TreeItemNode* n, UINT how) {
    if (!n) return false;
    const bool open = (n->state & TVIS_EXPANDED) != 0;
    // Keeps only the two action bits; other flags in the request are dropped. Both bits together
    // mean toggle, which the next line turns into the opposite of the current state.
    UINT action = how & TVE_TOGGLE;
    if (action == TVE_TOGGLE) action = open ? TVE_COLLAPSE : TVE_EXPAND;
    // A request that would change nothing ends here, before the parent is asked.
    if ((action == TVE_EXPAND && open) || (action == TVE_COLLAPSE && !open) || action == 0) return false;
    // An item without children is refused without a notification, so children must already be
    // present when the parent is asked.
    if (action == TVE_EXPAND && n->children.empty()) return false;
    NMTREEVIEW nm{};
    nm.action = action;
    nm.itemNew = Describe(n);
    // A nonzero answer from the parent vetoes the change.
    if (SendNotify(h, TVN_ITEMEXPANDING, &nm.hdr)) return false;
    // The handler may have destroyed the window or deleted the item, so both are checked again
    // before n is touched.
    if (!IsWindow(h) || TreeOf(h) != s || !Known(s, n)) return false;
    if (action == TVE_EXPAND) {
        // The handler may also have deleted the children that were there before the question.
        if (n->children.empty()) return false;
        n->state |= TVIS_EXPANDED;
    } else {
        // Cleared before the selection moves: Select works out rows for scrolling, and they must
        // already lack the closed branch.
        n->state &= ~TVIS_EXPANDED;
        // A selection inside moves to the item that closed.
        if (s->selected && s->selected != n && Contains(n, s->selected)) Select(h, s, n, true);
    }
    Changed(h, s);
    nm.itemNew = Describe(n);
    SendNotify(h, TVN_ITEMEXPANDED, &nm.hdr);
    return true;
}

// Expects the root or an item known to be in the tree. No selection notification is sent, even
// when the selected item goes.
void Delete(HWND h, TreeState* s, TreeItemNode* n) {
    if (n == &s->root) {
        s->root.children.clear();
        s->selected = nullptr;
        s->top = 0;
    } else {
        // Must happen before the erase: that frees the whole branch, and Contains needs the parent
        // pointers of the selected item to be alive.
        if (s->selected && Contains(n, s->selected)) s->selected = nullptr;
        auto& siblings = n->parent->children;
        siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == n; }));
    }
    Changed(h, s);
}

gfx::HFONT BoldFont(HWND h, TreeState* s) {
    gfx::HFONT f = CtlFont(h);
    // The returned font belongs to the state and is reused until the control font changes, so
    // callers select it but must not delete it.
    if (s->bold && s->boldOf == f) return s->bold;
    if (s->bold) gfx::DeleteObject(s->bold);
    gfx::LOGFONT lf = f->lf;
    lf.lfWeight = gfx::FW_BOLD;
    s->bold = gfx::CreateFontIndirect(&lf);
    s->boldOf = f;
    return s->bold;
}

void Paint(HWND h, HDC dc, TreeState* s) {
    RECT c{};
    GetClientRect(h, &c);
    HWND bar = GetDlgItem(h, kListScrollId);
    // The scroll bar is a child window on the right edge, so the background fill leaves its strip
    // out.
    if (bar && IsWindowVisible(bar)) c.right -= GetSystemMetrics(SM_CXVSCROLL);
    HBRUSH bg = CtlColor(h, dc, WM_CTLCOLOREDIT);
    // WM_ERASEBKGND does nothing here, so this fill is what removes old rows. Without a brush from
    // CtlColor the system window colour is used.
    dc->FillRect(&c, bg ? bg : gfx::GetSysColorBrush(gfx::COLOR_WINDOW));
    const std::vector<TreeItemNode*> rows = Rows(s);
    const int32_t rh = RowHeight(h, s);
    const bool lines = Has(h, TVS_HASLINES), buttons = Has(h, TVS_HASBUTTONS);
    const bool rootLines = Has(h, TVS_LINESATROOT);
    const bool focused = GetFocus() == h;
    const gfx::COLORREF lineColor = gfx::GetSysColor(gfx::COLOR_GRAYTEXT);
    gfx::HBRUSH lineBrush = gfx::CreateSolidBrush(lineColor);
    // Both ends are included: a vertical line from y 0 to 4 sets pixels 0, 2 and 4. Equal x or y
    // values give a line one pixel wide.
    auto dotted = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // Every other pixel, as the classic tree draws its lines.
        for (int32_t x = x0; x <= x1; x += 2)
            for (int32_t y = y0; y <= y1; y += 2) {
                RECT p{x, y, x + 1, y + 1};
                dc->FillRect(&p, lineBrush);
            }
    };
    for (int i = s->top; i < static_cast<int>(rows.size()); ++i) {
        const int32_t y = c.top + (i - s->top) * rh;
        // Tests the row's upper edge, so a last row that fits only in part is still drawn.
        if (y >= c.bottom) break;
        TreeItemNode* n = rows[static_cast<size_t>(i)];
        const int32_t left = ItemLeft(h, n);
        const int32_t mid = y + rh / 2;
        // Top-level items have a column of their own only with root lines. Lines and buttons are
        // each tested as well below, which keeps this in step with ItemLeft.
        const bool hasColumn = Level(n) > 0 || rootLines;
        // A top-level item with root lines has left 21, so its column is centred on 11 and the
        // button box covers 7 to 15.
        const int32_t cx = left - kTreeIndent / 2 - 1;  // the button column's centre
        if (lines && hasColumn) {
            const auto& sib = n->parent->children;
            const bool last = sib.back().get() == n;
            const bool first = sib.front().get() == n && n->parent == &s->root;
            // The very first item has nothing above it, so its line starts at the middle; a last
            // sibling's line ends there. Others run the full height and join the next row.
            dotted(cx, first ? mid : y, cx, last ? mid : y + rh - 1);
            dotted(cx, mid, left - 2, mid);
            // The lines of the levels above that go on below this row.
            int32_t ax = cx - kTreeIndent;
            // Each step up moves one indent left. For an item at level 2 with root lines cx is 49,
            // and the ancestors' columns are 30 and 11; a column gets a line only if that ancestor
            // has a later sibling.
            for (TreeItemNode* a = n->parent; a && a != &s->root; a = a->parent, ax -= kTreeIndent) {
                // Without root lines a top-level ancestor has no column, so there is nothing to
                // draw further left.
                if (a->parent == &s->root && !rootLines) break;
                if (a->parent->children.back().get() != a) dotted(ax, y, ax, y + rh - 1);
            }
        }
        if (buttons && hasColumn && !n->children.empty()) {
            RECT box{cx - 4, mid - 4, cx + 5, mid + 5};
            // Drawn after the lines so that the box covers the dots crossing it.
            dc->FillRect(&box, gfx::GetSysColorBrush(gfx::COLOR_WINDOW));
            dc->FrameRect(&box, lineBrush);
            RECT minus{cx - 2, mid, cx + 3, mid + 1};
            dc->FillSolidRect(&minus, gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
            // The horizontal bar is always drawn; a closed item gets the vertical bar as well,
            // turning the minus into a plus.
            if (!(n->state & TVIS_EXPANDED)) {
                RECT plus{cx, mid - 2, cx + 1, mid + 3};
                dc->FillSolidRect(&plus, gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
            }
        }
        int32_t tx = left;
        if (s->images) {
            const int img = n == s->selected ? n->selectedImage : n->image;
            // An index out of range or an empty slot draws nothing, but the text still moves right
            // below, so labels stay aligned.
            if (img >= 0 && img < static_cast<int>(s->images->images.size()) && s->images->images[static_cast<size_t>(img)]) {
                HDC mem = gfx::CreateCompatibleDC(dc);
                gfx::HBITMAP old = mem->SelectObject(s->images->images[static_cast<size_t>(img)]);
                // Magenta pixels count as transparent, and the image is centred in the row's
                // height.
                dc->TransparentBlt(left, y + (rh - s->images->cy) / 2, s->images->cx, s->images->cy, mem, 0, 0,
                                   s->images->cx, s->images->cy, gfx::RGB(255, 0, 255));
                // The bitmap belongs to the image list, so it is taken out of the memory DC before
                // that DC is deleted.
                mem->SelectObject(old);
                gfx::DeleteDC(mem);
            }
            tx += s->images->cx + 2;
        }
        // Selected before measuring, because bold text is wider and the label must fit the font
        // really used.
        HFONT old = dc->SelectObject((n->state & TVIS_BOLD) ? BoldFont(h, s) : CtlFont(h));
        const int32_t width = dc->GetTextExtent(n->text).cx;
        // Two pixels of padding on either side of the text. HitTest and TVM_GETITEMRECT add the
        // same 4 to the width.
        RECT label{tx, y, tx + width + 4, y + rh};
        // Without focus the selection shows only with TVS_SHOWSELALWAYS, and then in the button
        // face colour with normal text.
        const bool hl = n == s->selected && (focused || Has(h, TVS_SHOWSELALWAYS));
        if (hl) dc->FillSolidRect(&label, gfx::GetSysColor(focused ? gfx::COLOR_HIGHLIGHT : gfx::COLOR_BTNFACE));
        dc->SetBkMode(gfx::TRANSPARENT);
        dc->SetTextColor(gfx::GetSysColor(hl && focused ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_WINDOWTEXT));
        RECT tr{tx + 2, y, tx + width + 4, y + rh};
        // DT_NOPREFIX keeps an ampersand in an item's text as a plain character.
        dc->DrawText(n->text, &tr, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
        dc->SelectObject(old);
    }
    gfx::DeleteObject(lineBrush);
}

// Finds the row from y, then the part from x, going left to right. hItem is set for any spot on a
// row, even the indent or the space after the text, so callers must look at flags too.
TVHITTESTINFO HitTest(HWND h, TreeState* s, POINT p) {
    TVHITTESTINFO hit;
    hit.pt = p;
    hit.flags = TVHT_NOWHERE;
    const std::vector<TreeItemNode*> rows = Rows(s);
    const int32_t rh = RowHeight(h, s);
    // Needed because integer division rounds toward zero: y = -5 with rows of 18 would give 0 and
    // wrongly hit the first visible row.
    if (p.y < 0) return hit;
    const int i = s->top + static_cast<int>(p.y / rh);
    if (i < 0 || i >= static_cast<int>(rows.size())) return hit;
    TreeItemNode* n = rows[static_cast<size_t>(i)];
    hit.hItem = n;
    const int32_t left = ItemLeft(h, n);
    const int32_t image = s->images ? s->images->cx + 2 : 0;
    if (p.x < left - kTreeIndent) hit.flags = TVHT_ONITEMINDENT;
    else if (p.x < left) hit.flags = Has(h, TVS_HASBUTTONS) && !n->children.empty() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    else if (p.x < left + image) hit.flags = TVHT_ONITEMICON;
    else {
        // Only reached right of the image, where the label's end matters; it has to be measured in
        // the font Paint uses.
        HDC dc = GetDC(h);
        HFONT old = dc->SelectObject((n->state & TVIS_BOLD) ? BoldFont(h, s) : CtlFont(h));
        const int32_t width = dc->GetTextExtent(n->text).cx + 4;
        dc->SelectObject(old);
        ReleaseDC(h, dc);
        hit.flags = p.x < left + image + width ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
    }
    return hit;
}

TreeItemNode* Next(TreeState* s, TreeItemNode* n, UINT how) {
    // These three requests do not depend on n, so they are answered before the handle is looked
    // at.
    switch (how) {
        case TVGN_ROOT: return s->root.children.empty() ? nullptr : s->root.children.front().get();
        case TVGN_CARET: return s->selected;
        case TVGN_FIRSTVISIBLE: {
            const std::vector<TreeItemNode*> rows = Rows(s);
            return s->top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(s->top)] : nullptr;
        }
        default: break;
    }
    // A null handle or TVI_ROOT stands for the invisible root, so TVGN_CHILD then gives the first
    // top-level item.
    if (n == TVI_ROOT || !n) n = &s->root;
    else if (!Known(s, n)) return nullptr;
    switch (how) {
        case TVGN_CHILD: return n->children.empty() ? nullptr : n->children.front().get();
        // The root is never handed out: a top-level item reports no parent.
        case TVGN_PARENT: return n->parent == &s->root ? nullptr : n->parent;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            // Only the root has no parent, and it has no siblings either.
            if (!n->parent) return nullptr;
            auto& sib = n->parent->children;
            for (size_t i = 0; i < sib.size(); ++i)
                if (sib[i].get() == n) {
                    if (how == TVGN_NEXT) return i + 1 < sib.size() ? sib[i + 1].get() : nullptr;
                    return i > 0 ? sib[i - 1].get() : nullptr;
                }
            return nullptr;
        }
        default: return nullptr;
    }
}

void Key(HWND h, TreeState* s, WPARAM key) {
    const std::vector<TreeItemNode*> rows = Rows(s);
    if (rows.empty()) return;
    const auto at = std::find(rows.begin(), rows.end(), s->selected);
    // With no selected row i is -1, so both Up, max(0, -2), and Down, min(last, 0), pick the first
    // row.
    const int i = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    switch (key) {
        case VK_UP: Select(h, s, rows[static_cast<size_t>(std::max(0, i - 1))], true); break;
        case VK_DOWN: Select(h, s, rows[static_cast<size_t>(std::min<int>(static_cast<int>(rows.size()) - 1, i + 1))], true); break;
        case VK_HOME: Select(h, s, rows.front(), true); break;
        case VK_END: Select(h, s, rows.back(), true); break;
        case VK_RIGHT:
            if (!s->selected) break;
            // The first press opens the item and the next one moves to its first child. On a
            // closed item without children Expand refuses and nothing happens.
            if (!(s->selected->state & TVIS_EXPANDED)) Expand(h, s, s->selected, TVE_EXPAND);
            else if (!s->selected->children.empty()) Select(h, s, s->selected->children.front().get(), true);
            break;
        case VK_LEFT:
            if (!s->selected) break;
            // The mirror of Right: an open item closes first, then the selection moves to the
            // parent. A closed top-level item stays put.
            if (s->selected->state & TVIS_EXPANDED) Expand(h, s, s->selected, TVE_COLLAPSE);
            else if (s->selected->parent != &s->root) Select(h, s, s->selected->parent, true);
            break;
        case VK_ADD: if (s->selected) Expand(h, s, s->selected, TVE_EXPAND); break;
        case VK_SUBTRACT: if (s->selected) Expand(h, s, s->selected, TVE_COLLAPSE); break;
        default: break;
    }
}

LRESULT TreeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has made the state, which is why the cases below test it.
    TreeState* s = TreeOf(h);
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<TreeState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) Paint(h, dc, s);
            EndPaint(h, &ps);
            return 0;
        }
        // Claims the background as erased; Paint fills it, which avoids a flash between the two.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
            // A new height changes how many rows fit, and with that the bar and the largest valid
            // top.
            if (s) UpdateScroll(h, s);
            return DefWindowProc(h, msg, w, l);
        // Lets the arrow keys reach Key instead of moving the focus between a dialog's controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The selection's colours depend on the focus, so it has to be redrawn.
            InvalidateRect(h, nullptr, true);
            return DefWindowProc(h, msg, w, l);
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            SetFocus(h);
            const TVHITTESTINFO hit = HitTest(h, s, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            if (!hit.hItem) return 0;
            // A click on the button toggles the item without selecting it, and a click on the
            // indent does neither.
            if (hit.flags == TVHT_ONITEMBUTTON) Expand(h, s, hit.hItem, TVE_TOGGLE);
            else if (hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) Select(h, s, hit.hItem, true);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            const TVHITTESTINFO hit = HitTest(h, s, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            if (!hit.hItem || hit.flags == TVHT_ONITEMINDENT) return 0;
            // The second click of a quick pair on a button works as a click.
            if (hit.flags == TVHT_ONITEMBUTTON) {
                Expand(h, s, hit.hItem, TVE_TOGGLE);
                return 0;
            }
            // Selected before the notification, so a parent handling NM_DBLCLK finds this item as
            // the caret. The toggle follows only if the parent answers 0 and the window and item
            // still exist.
            Select(h, s, hit.hItem, true);
            NMHDR nm{};
            if (SendNotify(h, NM_DBLCLK, &nm) == 0 && IsWindow(h) && TreeOf(h) == s && Known(s, hit.hItem))
                Expand(h, s, hit.hItem, TVE_TOGGLE);
            return 0;
        }
        case WM_KEYDOWN:
            if (s) Key(h, s, w);
            return 0;
        case WM_MOUSEWHEEL:
            if (!s) return 0;
            // Three rows per wheel step of 120, upwards for positive values. Multiplying before
            // dividing lets a delta of 40 still move one row.
            s->top -= 3 * static_cast<int16_t>(HIWORD(w)) / 120;
            Changed(h, s);
            return 0;
        case WM_VSCROLL: {
            if (!s) return 0;
            const int visible = VisibleRows(h, s);
            int top = s->top;
            switch (LOWORD(w)) {
                case SB_LINEUP: --top; break;
                case SB_LINEDOWN: ++top; break;
                case SB_PAGEUP: top -= visible; break;
                case SB_PAGEDOWN: top += visible; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: top = static_cast<int16_t>(HIWORD(w)); break;
                case SB_TOP: top = 0; break;
                // Simply far past the end; Changed clamps it to the last full page.
                case SB_BOTTOM: top = 1 << 20; break;
                default: return 0;
            }
            s->top = top;
            Changed(h, s);
            return 0;
        }
        case TVM_SETIMAGELIST: {
            if (!s) return 0;
            const ListImageList* old = s->images;
            s->images = reinterpret_cast<const ListImageList*>(l);
            // The image height can change the row height, so the scroll range is worked out again
            // as well.
            Changed(h, s);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_INSERTITEM: {
            auto* ins = reinterpret_cast<const TVINSERTSTRUCT*>(l);
            if (!s || !ins) return 0;
            // Both a null parent and TVI_ROOT mean the top level.
            TreeItemNode* parent = (!ins->hParent || ins->hParent == TVI_ROOT) ? &s->root : ins->hParent;
            if (parent != &s->root && !Known(s, parent)) return 0;
            auto node = std::make_unique<TreeItemNode>();
            node->parent = parent;
            const TVITEM& it = ins->item;
            if (it.mask & TVIF_TEXT) node->text = it.text;
            if (it.mask & TVIF_IMAGE) node->image = it.iImage;
            // Without a selected image of its own the item keeps its normal one when selected.
            node->selectedImage = (it.mask & TVIF_SELECTEDIMAGE) ? it.iSelectedImage : node->image;
            // Only bits named in stateMask count, and only these two are accepted; the selection
            // is left to Select.
            if (it.mask & TVIF_STATE) node->state = it.state & it.stateMask & (TVIS_BOLD | TVIS_EXPANDED);
            if (it.mask & TVIF_PARAM) node->lParam = it.lParam;
            // Taken before the node is moved into the vector, since node is empty afterwards and
            // this address is the handle to return.
            TreeItemNode* made = node.get();
            auto& sib = parent->children;
            // The default is to append. That also holds when hInsertAfter names an item that is
            // not a child of this parent.
            auto where = sib.end();
            if (ins->hInsertAfter == TVI_FIRST) where = sib.begin();
            else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST) {
                auto after = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == ins->hInsertAfter; });
                if (after != sib.end()) where = after + 1;
            }
            sib.insert(where, std::move(node));
            Changed(h, s);
            return reinterpret_cast<LRESULT>(made);
        }
        case TVM_DELETEITEM: {
            auto* n = reinterpret_cast<TreeItemNode*>(l);
            if (!s) return 0;
            // A null handle or TVI_ROOT empties the whole tree.
            if (!n || n == TVI_ROOT) Delete(h, s, &s->root);
            else if (Known(s, n)) Delete(h, s, n);
            else return 0;
            return 1;
        }
        case TVM_EXPAND: {
            auto* n = reinterpret_cast<TreeItemNode*>(l);
            if (!s || !Known(s, n)) return 0;
            return Expand(h, s, n, static_cast<UINT>(w)) ? 1 : 0;
        }
        case TVM_GETNEXTITEM:
            return s ? reinterpret_cast<LRESULT>(Next(s, reinterpret_cast<TreeItemNode*>(l), static_cast<UINT>(w))) : 0;
        case TVM_SELECTITEM: {
            auto* n = reinterpret_cast<TreeItemNode*>(l);
            // Only the caret can be set this way. A null item is allowed and clears the selection.
            if (!s || w != TVGN_CARET || (n && !Known(s, n))) return 0;
            Select(h, s, n, true);
            return 1;
        }
        case TVM_ENSUREVISIBLE: {
            auto* n = reinterpret_cast<TreeItemNode*>(l);
            if (!s || !Known(s, n)) return 0;
            EnsureVisible(h, s, n);
            return 1;
        }
        case TVM_GETITEM: {
            auto* it = reinterpret_cast<TVITEM*>(l);
            if (!s || !it || !Known(s, it->hItem)) return 0;
            // Describe replaces the whole structure, so the caller's masks are saved and put back.
            // The other fields are filled whatever the mask asked for.
            const UINT mask = it->mask;
            const UINT stateMask = it->stateMask;
            *it = Describe(it->hItem);
            it->mask = mask;
            it->stateMask = stateMask;
            return 1;
        }
        case TVM_SETITEM: {
            auto* it = reinterpret_cast<const TVITEM*>(l);
            if (!s || !it || !Known(s, it->hItem)) return 0;
            TreeItemNode* n = it->hItem;
            if (it->mask & TVIF_TEXT) n->text = it->text;
            if (it->mask & TVIF_IMAGE) n->image = it->iImage;
            if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
            if (it->mask & TVIF_PARAM) n->lParam = it->lParam;
            if (it->mask & TVIF_STATE) {
                // Only bold can be changed here; opening and closing go through TVM_EXPAND, so
                // that the parent is asked.
                const UINT m = it->stateMask & TVIS_BOLD;
                n->state = (n->state & ~m) | (it->state & m);
            }
            // A repaint is enough: none of these fields changes the number of rows or their
            // height.
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case TVM_GETCOUNT: {
            if (!s) return 0;
            size_t count = 0;
            std::vector<TreeItemNode*> stack{&s->root};
            while (!stack.empty()) {
                TreeItemNode* n = stack.back();
                stack.pop_back();
                // Each item adds its children, so closed branches are counted and the root is not.
                count += n->children.size();
                for (auto& c : n->children) stack.push_back(c.get());
            }
            return static_cast<LRESULT>(count);
        }
        case TVM_GETVISIBLECOUNT: return s ? VisibleRows(h, s) : 0;
        case TVM_HITTEST: {
            auto* hit = reinterpret_cast<TVHITTESTINFO*>(l);
            if (!s || !hit) return 0;
            *hit = HitTest(h, s, hit->pt);
            return reinterpret_cast<LRESULT>(hit->hItem);
        }
        case TVM_GETITEMRECT: {
            // lParam: in, the item's handle in the RECT's place; out, its row (w true: its label).
            auto* r = reinterpret_cast<RECT*>(l);
            if (!s || !r) return 0;
            // Read out first, because the result is written over the same memory. It is only
            // compared with the rows until found.
            TreeItemNode* n = *reinterpret_cast<TreeItemNode**>(r);
            const std::vector<TreeItemNode*> rows = Rows(s);
            const auto at = std::find(rows.begin(), rows.end(), n);
            // An item inside a closed branch has no row and so no rectangle.
            if (at == rows.end()) return 0;
            const int32_t rh = RowHeight(h, s);
            // Relative to the first visible row, so items scrolled off the top get negative
            // values: row 2 with top 5 and rows of 18 gives -54.
            const int32_t y = static_cast<int32_t>(at - rows.begin() - s->top) * rh;
            RECT c{};
            GetClientRect(h, &c);
            *r = RECT{0, y, c.right, y + rh};
            if (w) {
                // The label starts after the image and its two pixel gap, where Paint puts it.
                const int32_t left = ItemLeft(h, n) + (s->images ? s->images->cx + 2 : 0);
                HDC dc = GetDC(h);
                HFONT old = dc->SelectObject((n->state & TVIS_BOLD) ? BoldFont(h, s) : CtlFont(h));
                const int32_t width = dc->GetTextExtent(n->text).cx + 4;
                dc->SelectObject(old);
                ReleaseDC(h, dc);
                *r = RECT{left, y, left + width, y + rh};
            }
            return 1;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

namespace detail {
void RegisterTreeViewClass() {
    WNDCLASS wc;
    // Without this style the system sends no WM_LBUTTONDBLCLK, and the double click handling above
    // would not run.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &TreeProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_TREEVIEW;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
