// The report-style list view with its header: columns (click notifications for
// sorting, width dragging), rows of sub-item texts with item data, single and
// multiple selection with change notifications, label editing, hit tests,
// sorting by a callback and a vertical scroll bar.
#include <algorithm>
#include <strings.h>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/controls/ListViewImages.h"

namespace plat::win {

using namespace detail;

namespace {

// ---- Header ----

struct HeaderState : ControlState {
    // The columns from left to right. Their widths (cxy) are stored nowhere else: the list view
    // reads them from here through ColumnWidths for painting and hit tests.
    std::vector<HDITEM> items;
    // Index of the column held down by the mouse, or -1. A press sets either this or tracking,
    // depending on whether HeaderHit reported a divider.
    int pressed = -1;
    int tracking = -1;  // column whose right edge is dragged
    // Pointer x and column width at the moment a divider was grabbed. The width during the drag is
    // worked out from these two, not from the last move.
    int32_t trackStart = 0, trackWidth = 0;
    // Whether the pointer is still over the pressed column. It decides both the sunken look and
    // whether letting go of the button counts as a click.
    bool pushedInside = false;
};

HeaderState* HSt(HWND h) { return CtlState<HeaderState>(h); }

// Adds up the widths before column i, so with widths 80, 50 and 60 column 2 spans x 130 to 190.
// The index isn't checked here: i must name an existing column, which is why the painting code
// tests n before it asks for the last one.
RECT HeaderItemRect(HWND h, int i) {
    HeaderState* s = HSt(h);
    RECT c{};
    GetClientRect(h, &c);
    int32_t x = 0;
    for (int k = 0; k < i; ++k) x += s->items[static_cast<size_t>(k)].cxy;
    return RECT{x, 0, x + s->items[static_cast<size_t>(i)].cxy, c.bottom};
}

// The column under x and whether x is on its right divider.
int HeaderHit(HWND h, int32_t x, bool* divider) {
    HeaderState* s = HSt(h);
    int32_t at = 0;
    *divider = false;
    for (size_t i = 0; i < s->items.size(); ++i) {
        int32_t right = at + s->items[i].cxy;
        // The divider zone is 7 pixels wide and reaches into the next column. With widths 100 and
        // 50, x = 102 still gives column 0 with the divider set, while x = 104 gives column 1
        // without it. Because this test comes before the plain one, the left column of a pair wins
        // near their border.
        if (x >= right - 3 && x <= right + 3) {
            *divider = true;
            return static_cast<int>(i);
        }
        if (x >= at && x < right) return static_cast<int>(i);
        at = right;
    }
    return -1;
}

LRESULT HeaderNotify(HWND h, int32_t code, int item) {
    HeaderState* s = HSt(h);
    NMHEADER nm{};
    nm.iItem = item;
    nm.iButton = 0;
    // Points into the header's own vector, so it holds just until a column is inserted or deleted.
    // An index outside the columns gives null.
    nm.pitem = item >= 0 && item < static_cast<int>(s->items.size()) ? &s->items[static_cast<size_t>(item)] : nullptr;
    return SendNotify(h, code, &nm.hdr);
}

LRESULT HeaderProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    HeaderState* s = HSt(h);
    // Message handlers test s because it is null until WM_NCCREATE has made the state. The count
    // falls back to 0 in that case, which makes the index checks below fail too.
    int n = s ? static_cast<int>(s->items.size()) : 0;
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<HeaderState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) {
                RECT c{};
                GetClientRect(h, &c);
                dc->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
                HFONT old = dc->SelectObject(CtlFont(h));
                for (int i = 0; i < n; ++i) {
                    RECT ir = HeaderItemRect(h, i);
                    const HDITEM& it = s->items[static_cast<size_t>(i)];
                    bool pushed = s->pressed == i && s->pushedInside;
                    DrawPushFace(dc, ir, pushed);
                    RECT tr = ir;
                    tr.left += 6;
                    tr.right -= 6;
                    // The text moves by one pixel with the sunken face, which makes the column
                    // look pressed.
                    if (pushed) gfx::OffsetRect(&tr, 1, 1);
                    uint32_t fmt = gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_END_ELLIPSIS | gfx::DT_NOPREFIX;
                    if ((it.fmt & 3) == HDF_RIGHT) fmt |= gfx::DT_RIGHT;
                    else if ((it.fmt & 3) == HDF_CENTER) fmt |= gfx::DT_CENTER;
                    // The room for the sort arrow is taken off before the text is drawn, so that a
                    // long title gets its ellipsis ahead of the arrow. For a column from 0 to 100
                    // the text ends at 82 instead of 94, and the arrow takes 84 to 94.
                    if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) tr.right -= 12;
                    DrawCtlText(dc, it.text, tr, fmt, IsWindowEnabled(h), gfx::GetSysColor(gfx::COLOR_BTNTEXT));
                    if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
                        RECT ar{tr.right + 2, ir.top, tr.right + 12, ir.bottom};
                        DrawArrow(dc, ar, (it.fmt & HDF_SORTUP) ? 0 : 1, true);
                    }
                }
                int32_t end = n ? HeaderItemRect(h, n - 1).right : 0;
                // Fills the space right of the last column with an empty button face. It extends 2
                // pixels past the client area, which keeps its right edge out of sight.
                if (end < c.right) DrawPushFace(dc, RECT{end, 0, c.right + 2, c.bottom}, false);
                dc->SelectObject(old);
            }
            EndPaint(h, &ps);
            return 0;
        }
        // Painting covers the whole client area itself, so erasing first would add nothing but
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            bool divider = false;
            int i = HeaderHit(h, GET_X_LPARAM(l), &divider);
            if (i < 0) return 0;
            // With the capture, moves and the button release still arrive here when the pointer
            // leaves the header. The move and release handlers act just while this window holds
            // it.
            SetCapture(h);
            if (divider) {
                s->tracking = i;
                s->trackStart = GET_X_LPARAM(l);
                s->trackWidth = s->items[static_cast<size_t>(i)].cxy;
                HeaderNotify(h, HDN_BEGINTRACK, i);
            } else {
                s->pressed = i;
                s->pushedInside = true;
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s && GetCapture() == h) {
                if (s->tracking >= 0) {
                    // Measured from the start of the drag: grabbed at x = 100 with width 80, a
                    // pointer at 130 gives 110, and one at 10 gives -10, which becomes 0. Since
                    // nothing is accumulated, the width matches the pointer again when it comes
                    // back from beyond zero.
                    int32_t wdt = std::max(0, s->trackWidth + GET_X_LPARAM(l) - s->trackStart);
                    s->items[static_cast<size_t>(s->tracking)].cxy = wdt;
                    InvalidateRect(h, nullptr, true);
                    HeaderNotify(h, HDN_TRACK, s->tracking);
                } else if (s->pressed >= 0) {
                    RECT ir = HeaderItemRect(h, s->pressed);
                    bool inside = gfx::PtInRect(&ir, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
                    // Repaints when the pointer crosses the column's border and not on every move.
                    // Coming back inside sinks the column again, and the click then counts.
                    if (inside != s->pushedInside) {
                        s->pushedInside = inside;
                        InvalidateRect(h, nullptr, true);
                    }
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (s && GetCapture() == h) {
                // Copied before ReleaseCapture, because giving up the capture sends
                // WM_CAPTURECHANGED, whose handler below sets both fields to -1. Read afterwards,
                // they would name no column and neither notification would go out.
                int tracking = s->tracking, pressed = s->pressed;
                bool inside = s->pushedInside;
                ReleaseCapture();
                if (tracking >= 0) HeaderNotify(h, HDN_ENDTRACK, tracking);
                else if (pressed >= 0 && inside) HeaderNotify(h, HDN_ITEMCLICK, pressed);
            }
            return 0;
        // The one place where a drag or press ends, whether the button was released or another
        // window took the capture. In the second case no click or end-of-track notification is
        // sent, and a width already dragged stays.
        case WM_CAPTURECHANGED:
            if (s) {
                s->tracking = -1;
                s->pressed = -1;
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case WM_SETCURSOR: {
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            bool divider = false;
            // HeaderHit also succeeds in the middle of a column, so the divider flag has to be
            // tested as well. Elsewhere the default handling chooses the cursor.
            if (s && HeaderHit(h, p.x, &divider) >= 0 && divider) {
                SetCursor(LoadCursor(IDC_SIZEWE));
                return 1;
            }
            return DefWindowProc(h, msg, w, l);
        }
        case HDM_GETITEMCOUNT: return n;
        case HDM_INSERTITEM: {
            auto* it = reinterpret_cast<const HDITEM*>(l);
            if (!s || !it) return -1;
            // An index beyond the last column appends, and a negative one inserts at the front.
            // The returned value is the place really used, which LVM_INSERTCOLUMN needs to shift
            // the row texts.
            int i = std::clamp(static_cast<int>(w), 0, n);
            s->items.insert(s->items.begin() + i, *it);
            InvalidateRect(h, nullptr, true);
            return i;
        }
        case HDM_DELETEITEM:
            if (!s || static_cast<int>(w) >= n) return 0;
            s->items.erase(s->items.begin() + static_cast<int>(w));
            InvalidateRect(h, nullptr, true);
            return 1;
        case HDM_GETITEM: {
            auto* out = reinterpret_cast<HDITEM*>(l);
            if (!s || !out || static_cast<int>(w) >= n) return 0;
            const HDITEM& it = s->items[w];
            // The caller's mask chooses which fields are filled in; the others keep what the
            // caller had in them. HDM_SETITEM uses the mask the same way in the other direction.
            if (out->mask & HDI_WIDTH) out->cxy = it.cxy;
            if (out->mask & HDI_TEXT) out->text = it.text;
            if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
            if (out->mask & HDI_LPARAM) out->lParam = it.lParam;
            return 1;
        }
        case HDM_SETITEM: {
            auto* in = reinterpret_cast<const HDITEM*>(l);
            if (!s || !in || static_cast<int>(w) >= n) return 0;
            HDITEM& it = s->items[w];
            if (in->mask & HDI_WIDTH) it.cxy = in->cxy;
            if (in->mask & HDI_TEXT) it.text = in->text;
            if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
            if (in->mask & HDI_LPARAM) it.lParam = in->lParam;
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case HDM_GETITEMRECT: {
            RECT* out = reinterpret_cast<RECT*>(l);
            if (!s || !out || static_cast<int>(w) >= n) return 0;
            *out = HeaderItemRect(h, static_cast<int>(w));
            return 1;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- List view ----

struct Row {
    // Texts by column, with the row's label at index 0. The vector may be shorter than the number
    // of columns; readers take a missing entry as an empty text.
    std::vector<std::string> texts;
    // Index into the attached image list, or -1 for none. It isn't checked when set; painting
    // skips an index outside the list.
    int image = -1;
    // Selection and focus bits together with the check box, which is kept as a state image number:
    // 2 is checked, anything else is painted unchecked. As the bits live in the row, they travel
    // with it when rows are sorted, inserted or deleted.
    UINT state = 0;
    LPARAM data = 0;
};

// Declared ahead because the state owns its hook through a unique_ptr. The full class has to be
// defined before any code that destroys the state or resets the pointer.
class LabelEditHook;

struct ListViewState : ControlState {
    HWND header = nullptr;
    std::vector<Row> rows;
    // Index of the first row shown. UpdateScroll keeps it between 0 and the row count less one
    // page, so it has to run after rows are added or removed or the size changes.
    int top = 0;
    // The fixed end of a Shift selection. Plain and Ctrl selection move it, while extending with
    // Shift leaves it alone.
    int anchor = 0;
    uint32_t exStyle = 0;
    HWND edit = nullptr;
    int editItem = -1;
    std::unique_ptr<LabelEditHook> editHook;
    // Set while EndLabelEdit runs. Its notification and the destruction of the edit control can
    // move the focus, which would call it again through the hook.
    bool ending = false;
    // Borrowed from the caller of LVM_SETIMAGELIST: the list neither copies nor frees it.
    const ListImageList* images = nullptr;
    HWND labelTip = nullptr;  // the tip of a cut cell text (LVS_EX_LABELTIP)
    // The cell whose tip is showing, or -1 when none is. Tells a move within the same cell from
    // one into another.
    int tipRow = -1, tipSub = -1;
    bool tracking = false;    // the pointer's leaving is watched
};

// Also serves as the test for whether the list still exists: a notification handler may destroy
// the window, so code that goes on after SendNotify fetches the state again and stops on null.
ListViewState* LSt(HWND h) { return CtlState<ListViewState>(h); }
constexpr int kHeaderId = 0x7FF1, kLabelEditId = 0x7FF2;

// The row pitch shared by painting, scrolling and hit testing. It follows from the font, so
// WM_SETFONT has to recompute the scroll range.
int32_t RowHeight(HWND h) { return FontLineHeight(CtlFont(h)) + 4; }
int32_t HeaderHeight(HWND h) {
    WindowRec* r = Rec(h);
    return (r->style & LVS_NOCOLUMNHEADER) ? 0 : FontLineHeight(CtlFont(h)) + 6;
}

// The part of the client area that shows rows: below the header and, while the scroll bar is
// visible, left of it. The result depends on the bar's present visibility, so callers ask again
// after UpdateScroll.
RECT RowsArea(HWND h) {
    RECT c{};
    GetClientRect(h, &c);
    c.top = HeaderHeight(h);
    HWND bar = GetDlgItem(h, kListScrollId);
    if (bar && IsWindowVisible(bar)) c.right -= GetSystemMetrics(SM_CXVSCROLL);
    return c;
}

// Counts whole rows only: an area 185 pixels high with rows of 18 gives 10. The minimum of 1 keeps
// the scrolling arithmetic sensible when the window is lower than a single row.
int PageRows(HWND h) {
    RECT a = RowsArea(h);
    return std::max<int32_t>(1, (a.bottom - a.top) / RowHeight(h));
}

// The header control is the one store of column widths, so a drag takes effect at the next paint
// with no copy to keep in step. A list without a header window has no columns.
std::vector<int32_t> ColumnWidths(HWND h) {
    ListViewState* s = LSt(h);
    std::vector<int32_t> out;
    if (!s->header) return out;
    HeaderState* hs = HSt(s->header);
    for (auto& it : hs->items) out.push_back(it.cxy);
    return out;
}

void UpdateScroll(HWND h) {
    ListViewState* s = LSt(h);
    RECT c{};
    GetClientRect(h, &c);
    int32_t hh = HeaderHeight(h);
    // Worked out from the client height and not through PageRows; showing or hiding the bar
    // changes the width of the rows area, not its height, so both give the same count.
    int page = std::max<int32_t>(1, (c.bottom - hh) / RowHeight(h));
    int n = static_cast<int>(s->rows.size());
    bool need = n > page;
    // Pulls the top row back after rows were removed or the window grew. With 25 rows and a page
    // of 10 the largest top is 15; when all rows fit, it is 0.
    s->top = std::clamp(s->top, 0, std::max(0, n - page));
    HWND bar = EnsureListScrollBar(h, need, 0, n - 1, page, s->top, nullptr);
    if (bar) MoveWindow(bar, c.right - GetSystemMetrics(SM_CXVSCROLL), hh, GetSystemMetrics(SM_CXVSCROLL), c.bottom - hh, true);
    if (s->header) MoveWindow(s->header, 0, 0, c.right, hh, true);
}

// Rows scrolled off get a rectangle outside the rows area, not an empty one. With a header of 20,
// rows of 18 and top 5, row 7 starts at 20 + 2 * 18 = 56 and row 4 at 2.
RECT RowRect(HWND h, int i) {
    ListViewState* s = LSt(h);
    RECT a = RowsArea(h);
    int32_t rh = RowHeight(h);
    int32_t y = a.top + (i - s->top) * rh;
    return RECT{a.left, y, a.right, y + rh};
}

// Columns start at x = 0, as there is no horizontal scrolling. A sub-item beyond the last column
// gets a rectangle of no width at the right end of the columns.
RECT CellRect(HWND h, int i, int sub) {
    RECT rr = RowRect(h, i);
    auto widths = ColumnWidths(h);
    int32_t x = 0;
    for (int k = 0; k < sub && k < static_cast<int>(widths.size()); ++k) x += widths[static_cast<size_t>(k)];
    int32_t wdt = sub < static_cast<int>(widths.size()) ? widths[static_cast<size_t>(sub)] : 0;
    return RECT{x, rr.top, x + wdt, rr.bottom};
}

// Scrolls by the least amount that shows the whole row. With a page of 10 and top 0, row 12 gives
// top 3, so it becomes the last visible row; a row above the top becomes the first.
void EnsureVisible(HWND h, int i) {
    ListViewState* s = LSt(h);
    int page = PageRows(h);
    if (i < s->top) s->top = i;
    else if (i >= s->top + page) s->top = i - page + 1;
    UpdateScroll(h);
    InvalidateRect(h, nullptr, true);
}

// Sets a row's state bits; notifies LVN_ITEMCHANGED when they change.
void SetRowState(HWND h, int i, UINT state, UINT mask) {
    ListViewState* s = LSt(h);
    if (!s || i < 0 || i >= static_cast<int>(s->rows.size())) return;
    UINT old = s->rows[static_cast<size_t>(i)].state;
    // Bits outside the mask keep their value, so focus can change without touching the selection
    // or the check box. If nothing changes, no notification is sent, which lets callers apply a
    // state to a whole range without flooding the parent.
    UINT now = (old & ~mask) | (state & mask);
    if (now == old) return;
    s->rows[static_cast<size_t>(i)].state = now;
    InvalidateRect(h, nullptr, true);
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = s->rows[static_cast<size_t>(i)].data;
    // Sent last, when the row already holds its new state. The handler may change or destroy the
    // list, so nothing here touches the state afterwards.
    SendNotify(h, LVN_ITEMCHANGED, &nm.hdr);
}

// Clears the other rows before setting row i, so the parent hears of the lost selection first.
// Going from row 2 to row 5 sends two LVN_ITEMCHANGED, one for each row. Check boxes stay as they
// are because the mask leaves them out.
void SelectOnly(HWND h, int i) {
    ListViewState* s = LSt(h);
    for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
        if (k != i) SetRowState(h, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (LSt(h)) SetRowState(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Applies the usual click rules. A plain click, or any click in a single-selection list, selects
// just that row; Ctrl toggles it and keeps the rest; Shift replaces the selection with the range
// from the anchor. Ctrl is tested first, so Ctrl and Shift together toggle. An index outside the
// rows changes nothing.
void UserSelect(HWND h, int i, bool shift, bool ctrl) {
    ListViewState* s = LSt(h);
    WindowRec* r = Rec(h);
    int n = static_cast<int>(s->rows.size());
    if (i < 0 || i >= n) return;
    bool single = (r->style & LVS_SINGLESEL) != 0;
    if (single || (!shift && !ctrl)) {
        SelectOnly(h, i);
        if (LSt(h)) LSt(h)->anchor = i;
    } else if (ctrl) {
        for (int k = 0; k < n; ++k)
            if (k != i) SetRowState(h, k, 0, LVIS_FOCUSED);
        UINT cur = s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED;
        SetRowState(h, i, (cur ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (LSt(h)) LSt(h)->anchor = i;
    } else {
        // The range works in both directions. With the anchor at 3, extending to 6 selects 3 to 6,
        // and extending next to 1 selects 1 to 3 and drops 4 to 6, since rows outside the range
        // lose their selection.
        int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
        for (int k = 0; k < n && LSt(h); ++k)
            SetRowState(h, k, (k >= a && k <= b ? LVIS_SELECTED : 0) | (k == i ? LVIS_FOCUSED : 0), LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (IsWindow(h)) EnsureVisible(h, i);
}

// Finds the focus by scanning the row bits, as no separate index is stored that sorting or
// deleting could leave behind. Returns -1 when no row has the focus.
int FocusedRow(HWND h) {
    ListViewState* s = LSt(h);
    for (size_t k = 0; k < s->rows.size(); ++k)
        if (s->rows[k].state & LVIS_FOCUSED) return static_cast<int>(k);
    return -1;
}

// Declared here because the hook below calls it, while its body needs the complete hook class.
void EndLabelEdit(HWND h, bool accept);

// Watches the in-place edit control for the keys and the focus loss that finish label editing.
// EndLabelEdit resets the pointer that owns this object, so after calling it the code may use
// local values but no members.
class LabelEditHook : public WindowHook {
public:
    explicit LabelEditHook(HWND lv) : lv_(lv) {}
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        // Without this a dialog box would take Return and Escape for its default and cancel
        // buttons before the edit control saw them.
        if (msg == WM_GETDLGCODE) return Default(msg, w, l) | DLGC_WANTALLKEYS;
        if (msg == WM_KEYDOWN && (w == VK_RETURN || w == VK_ESCAPE)) {
            EndLabelEdit(lv_, w == VK_RETURN);
            return 0;
        }
        // The characters that belong to Return and Escape are dropped too, so the edit control
        // doesn't handle them as typed text.
        if (msg == WM_CHAR && (w == 13 || w == 27)) return 0;
        if (msg == WM_KILLFOCUS) {
            // The edit control handles the loss of focus first; after EndLabelEdit it is destroyed
            // and this hook is detached. Clicking elsewhere therefore accepts the text, like
            // Return.
            LRESULT res = Default(msg, w, l);
            EndLabelEdit(lv_, true);
            return res;
        }
        return Default(msg, w, l);
    }

private:
    HWND lv_;
};

HWND BeginLabelEdit(HWND h, int i) {
    ListViewState* s = LSt(h);
    if (!s || i < 0 || i >= static_cast<int>(s->rows.size())) return nullptr;
    // There is one edit control per list, so an edit still running is finished, with its text
    // offered to the parent, before the next begins.
    if (s->edit) EndLabelEdit(h, true);
    NMLVDISPINFO di{};
    di.item.iItem = i;
    di.item.text = s->rows[static_cast<size_t>(i)].texts.empty() ? "" : s->rows[static_cast<size_t>(i)].texts[0];
    di.item.lParam = s->rows[static_cast<size_t>(i)].data;
    // A nonzero answer from the parent forbids the editing. The text was copied into di before, so
    // it can still be used below.
    if (SendNotify(h, LVN_BEGINLABELEDIT, &di.hdr)) return nullptr;
    s = LSt(h);
    if (!s) return nullptr;
    // Has to come before CellRect: scrolling changes where the row is, and the edit control would
    // otherwise open at the old place.
    EnsureVisible(h, i);
    RECT cr = CellRect(h, i, 0);
    s->editItem = i;
    // The edit control is 2 pixels taller than the cell at top and bottom to make room for its
    // border, and at least 40 wide so that a narrow column can still be edited.
    s->edit = CreateWindowEx(WS_EX_CLIENTEDGE, WC_EDIT, di.item.text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                             cr.left, cr.top - 2, std::max<int32_t>(cr.right - cr.left, 40), cr.bottom - cr.top + 4, h,
                             kLabelEditId);
    SendMessage(s->edit, WM_SETFONT, reinterpret_cast<WPARAM>(CtlFont(h)), 0);
    s->editHook = std::make_unique<LabelEditHook>(h);
    // Attached before the focus is set, so the hook is already in place when the edit control
    // first loses it.
    s->editHook->Attach(s->edit);
    SetFocus(s->edit);
    SendMessage(s->edit, EM_SETSEL, 0, -1);
    return s->edit;
}

// Finishes the edit in a fixed order: read the text, ask the parent, store the label, then remove
// the hook and the control. The text is stored when accept is set and the parent answers nonzero.
// Calls made with no edit open, or while one is already ending, return at once.
void EndLabelEdit(HWND h, bool accept) {
    ListViewState* s = LSt(h);
    if (!s || !s->edit || s->ending) return;
    s->ending = true;
    HWND edit = s->edit;
    int i = s->editItem;
    NMLVDISPINFO di{};
    di.item.iItem = i;
    di.item.mask = LVIF_TEXT;
    // Tells the parent whether there is a new text; a cancelled edit sends the notification with
    // false and no text.
    di.hasText = accept;
    if (accept) di.item.text = GetWindowString(edit);
    if (i >= 0 && i < static_cast<int>(s->rows.size())) di.item.lParam = s->rows[static_cast<size_t>(i)].data;
    // Read before the notification and the destruction, both of which can move the focus. The list
    // takes it back only if the edit control had it, so a user who clicked another window isn't
    // pulled back.
    bool focusBack = GetFocus() == edit;
    LRESULT ok = SendNotify(h, LVN_ENDLABELEDIT, &di.hdr);
    s = LSt(h);
    if (!s) return;
    // The index is checked again because the parent's handler may have removed rows in the
    // meantime.
    if (accept && ok && i >= 0 && i < static_cast<int>(s->rows.size())) {
        auto& texts = s->rows[static_cast<size_t>(i)].texts;
        if (texts.empty()) texts.resize(1);
        texts[0] = di.item.text;
    }
    s->edit = nullptr;
    s->editItem = -1;
    // Detached before the window is destroyed, so the messages of its destruction no longer pass
    // through an object that is about to be deleted.
    if (s->editHook) s->editHook->Detach();
    s->editHook.reset();
    DestroyWindow(edit);
    s = LSt(h);
    if (s) s->ending = false;
    if (focusBack && IsWindow(h)) SetFocus(h);
    InvalidateRect(h, nullptr, true);
}

void PaintListView(HWND h, HDC dc) {
    ListViewState* s = LSt(h);
    WindowRec* r = Rec(h);
    RECT c{};
    GetClientRect(h, &c);
    HFONT old = dc->SelectObject(CtlFont(h));
    dc->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_WINDOW));
    RECT a = RowsArea(h);
    auto widths = ColumnWidths(h);
    bool focused = GetFocus() == h;
    bool full = (s->exStyle & LVS_EX_FULLROWSELECT) != 0;
    // A list without the focus hides its selection unless LVS_SHOWSELALWAYS is set. The row bits
    // are unaffected.
    bool showSel = focused || (r->style & LVS_SHOWSELALWAYS);
    int n = static_cast<int>(s->rows.size());
    // Saved for the clipping alone: a partly visible last row mustn't paint outside the rows area.
    // The font was selected before, so it is put back separately after RestoreDC.
    dc->SaveDC();
    dc->IntersectClipRect(a.left, a.top, a.right, a.bottom);
    for (int i = s->top; i < n; ++i) {
        RECT rr = RowRect(h, i);
        if (rr.top >= a.bottom) break;
        const Row& row = s->rows[static_cast<size_t>(i)];
        bool sel = (row.state & LVIS_SELECTED) && showSel;
        int32_t x = 0;
        // Runs at least once, so a list without columns still shows each row's label in one cell
        // as wide as the rows area.
        for (size_t k = 0; k < std::max<size_t>(widths.size(), 1); ++k) {
            int32_t wdt = k < widths.size() ? widths[k] : a.right;
            RECT cell{x, rr.top, x + wdt, rr.bottom};
            std::string text = k < row.texts.size() ? row.texts[k] : "";
            bool hl = sel && (full || k == 0);
            RECT tr = cell;
            tr.left += 4;
            tr.right -= 4;
            if (hl) {
                RECT fill = cell;
                // Without full-row selection the bar fits the label: 4 pixels of margin on both
                // sides of the text, but no wider than the column.
                if (!full) fill.right = std::min(cell.right, cell.left + 8 + TextWidth(CtlFont(h), text));
                dc->FillSolidRect(&fill, gfx::GetSysColor(focused ? gfx::COLOR_HIGHLIGHT : gfx::COLOR_BTNFACE));
            }
            // The first column of a list with check boxes: the row's box first.
            if (k == 0 && (s->exStyle & LVS_EX_CHECKBOXES)) {
                // Centres the 13-pixel box in the row: with rows of 18 it starts 2 pixels down.
                // The mouse handler's limit of x < 18 goes with the box's place at 3 to 16, so
                // change them together.
                const int32_t top = rr.top + (rr.bottom - rr.top - 13) / 2;
                RECT box{cell.left + 3, top, cell.left + 16, top + 13};
                dc->FillSolidRect(&box, gfx::GetSysColor(gfx::COLOR_WINDOW));
                dc->FrameRect(&box, gfx::GetSysColorBrush(gfx::COLOR_WINDOWTEXT));
                if ((row.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) {
                    const gfx::COLORREF ink = gfx::GetSysColor(gfx::COLOR_WINDOWTEXT);
                    // Draws the tick from small rectangles, relative to the box: a block of 3 by 3
                    // pixels at (3, 5), a rising step through (5, 7), (6, 6) and (7, 5), and a bar
                    // 2 wide and 3 high at (8, 2).
                    for (int d = 0; d < 3; ++d) {
                        RECT a1{box.left + 3, box.top + 5 + d, box.left + 6, box.top + 6 + d};
                        RECT a2{box.left + 5 + d, box.top + 7 - d, box.left + 6 + d, box.top + 8 - d};
                        dc->FillSolidRect(&a1, ink);
                        dc->FillSolidRect(&a2, ink);
                    }
                    RECT a3{box.left + 8, box.top + 2, box.left + 10, box.top + 5};
                    dc->FillSolidRect(&a3, ink);
                }
                tr.left += 16;
            }
            // The first column of a list with images: the row's image, then the text.
            if (k == 0 && s->images) {
                const int img = row.image;
                if (img >= 0 && img < static_cast<int>(s->images->images.size()) && s->images->images[static_cast<size_t>(img)]) {
                    HDC mem = gfx::CreateCompatibleDC(dc);
                    gfx::HBITMAP old = mem->SelectObject(s->images->images[static_cast<size_t>(img)]);
                    // Pixels of pure magenta, RGB(255, 0, 255), are left out and let the row's
                    // background show through.
                    dc->TransparentBlt(cell.left + 2, rr.top + (rr.bottom - rr.top - s->images->cy) / 2, s->images->cx,
                                       s->images->cy, mem, 0, 0, s->images->cx, s->images->cy, gfx::RGB(255, 0, 255));
                    // The bitmap has to be out of the memory context before that is deleted; it
                    // belongs to the image list and is used again for other rows.
                    mem->SelectObject(old);
                    gfx::DeleteDC(mem);
                }
                tr.left += s->images->cx + 2;
            }
            dc->SetBkMode(gfx::TRANSPARENT);
            // Highlight text colour goes with the focused bar only. A selected row in an unfocused
            // list has the button-face background, on which the normal window text is used.
            dc->SetTextColor(gfx::GetSysColor(hl && focused ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_WINDOWTEXT));
            dc->DrawText(text, &tr, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX | gfx::DT_END_ELLIPSIS);
            if (s->exStyle & LVS_EX_GRIDLINES) {
                RECT gl{cell.right - 1, cell.top, cell.right, cell.bottom};
                dc->FillSolidRect(&gl, gfx::GetSysColor(gfx::COLOR_BTNFACE));
            }
            x += wdt;
        }
        if (s->exStyle & LVS_EX_GRIDLINES) {
            RECT gl{a.left, rr.bottom - 1, a.right, rr.bottom};
            dc->FillSolidRect(&gl, gfx::GetSysColor(gfx::COLOR_BTNFACE));
        }
        if (focused && (row.state & LVIS_FOCUSED)) {
            // With full-row selection the focus frame ends at the last column or at the edge of
            // the rows area, whichever comes first.
            RECT f = full ? RECT{a.left, rr.top, std::min<int32_t>(a.right, x), rr.bottom} : CellRect(h, i, 0);
            dc->DrawFocusRect(&f);
        }
    }
    dc->RestoreDC(-1);
    dc->SelectObject(old);
}

// Turns a client point into a row and column. With a header of 20, rows of 18 and top 3, y = 60
// gives 3 + 40 / 18 = row 5. Returns -1 above the rows, below the last one, and right of the last
// column, even level with a row; the flags tell the first two cases apart.
int HitRow(HWND h, POINT p, int* sub, UINT* flags) {
    ListViewState* s = LSt(h);
    RECT a = RowsArea(h);
    *flags = LVHT_NOWHERE;
    *sub = 0;
    if (p.y < a.top) {
        *flags = LVHT_ABOVE;
        return -1;
    }
    int i = s->top + (p.y - a.top) / RowHeight(h);
    if (i >= static_cast<int>(s->rows.size())) {
        *flags = LVHT_BELOW;
        return -1;
    }
    auto widths = ColumnWidths(h);
    int32_t x = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        if (p.x >= x && p.x < x + widths[k]) {
            *sub = static_cast<int>(k);
            *flags = LVHT_ONITEMLABEL;
            return i;
        }
        x += widths[k];
    }
    return -1;
}

// The room the text of a cell gets when it is painted.
int32_t CellTextRoom(HWND h, int sub, int32_t cellWidth) {
    ListViewState* s = LSt(h);
    int32_t room = cellWidth - 8;
    if (sub == 0 && (s->exStyle & LVS_EX_CHECKBOXES)) room -= 16;
    if (sub == 0 && s->images) room -= s->images->cx + 2;
    return room;
}

// Hides the tip but keeps its window for the next cell. It copes with a missing state, so message
// handlers call it before their own test.
void HideLabelTip(HWND h) {
    ListViewState* s = LSt(h);
    if (!s || s->tipRow < 0) return;
    s->tipRow = s->tipSub = -1;
    if (s->labelTip) {
        TOOLINFO tool;
        tool.uFlags = TTF_TRACK;
        tool.hwnd = h;
        SendMessage(s->labelTip, TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// Shows the whole text of the cell under the pointer when it is cut, else no tip.
void UpdateLabelTip(HWND h, POINT p) {
    ListViewState* s = LSt(h);
    int sub = 0;
    UINT flags = 0;
    const int i = HitRow(h, p, &sub, &flags);
    std::string text;
    RECT cell{};
    if (i >= 0) {
        const Row& row = s->rows[static_cast<size_t>(i)];
        text = sub < static_cast<int>(row.texts.size()) ? row.texts[static_cast<size_t>(sub)] : "";
        cell = CellRect(h, i, sub);
    }
    // A tip is due only when the text is wider than its room. Leaving the rows, or reaching an
    // empty or fully visible cell, takes down the tip shown before.
    if (i < 0 || text.empty() || TextWidth(CtlFont(h), text) <= CellTextRoom(h, sub, cell.right - cell.left)) {
        HideLabelTip(h);
        return;
    }
    // Mouse moves inside one cell leave the tip alone instead of sending it the same text and
    // place again.
    if (i == s->tipRow && sub == s->tipSub) return;
    if (!s->labelTip) {
        // The tip window is created the first time a cut text is met. Creating a window sends
        // messages, so the state is fetched again before it is used.
        s->labelTip = CreateWindowEx(0, WC_TOOLTIPS, "", WS_POPUP, 0, 0, 0, 0, h, 0);
        s = LSt(h);
        if (!s || !s->labelTip) return;
        TOOLINFO tool;
        tool.uFlags = TTF_TRACK;
        tool.hwnd = h;
        SendMessage(s->labelTip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    }
    s->tipRow = i;
    s->tipSub = sub;
    TOOLINFO tool;
    tool.uFlags = TTF_TRACK;
    tool.hwnd = h;
    tool.text = text;
    // Just below the cell: a tip under the pointer would take the pointer from the list.
    POINT at{cell.left, cell.bottom + 1};
    ClientToScreen(h, &at);
    // Text and position are set before the tip is activated, so it doesn't show up with the
    // previous cell's contents.
    SendMessage(s->labelTip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessage(s->labelTip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessage(s->labelTip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&tool));
}

LRESULT ListViewProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    ListViewState* s = LSt(h);
    // Both s and n are taken once, before the message is handled. Anything that notifies the
    // parent can make them out of date.
    int n = s ? static_cast<int>(s->rows.size()) : 0;
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<ListViewState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_CREATE:
            if (!(r->style & LVS_NOCOLUMNHEADER)) {
                RECT c{};
                GetClientRect(h, &c);
                s->header = CreateWindowEx(0, WC_HEADER, "", WS_CHILD | WS_VISIBLE, 0, 0, c.right, HeaderHeight(h), h, kHeaderId);
            } else {
                // A list without a visible header still gets a header window, hidden and with no
                // height, because that is where the columns and their widths are stored.
                RECT c{};
                s->header = CreateWindowEx(0, WC_HEADER, "", WS_CHILD, 0, 0, c.right, 0, h, kHeaderId);
            }
            return 0;
        case WM_DESTROY:
            if (s && s->labelTip) {
                HWND tip = s->labelTip;
                // Cleared before the window is destroyed, so messages sent meanwhile don't find a
                // handle to a dying window.
                s->labelTip = nullptr;
                DestroyWindow(tip);
            }
            return DefWindowProc(h, msg, w, l);
        case WM_NCDESTROY:
            if (s && s->editHook) s->editHook->Detach();
            return DefWindowProc(h, msg, w, l);
        case WM_MOUSEMOVE:
            if (s && (s->exStyle & LVS_EX_LABELTIP)) {
                // TrackMouseEvent gives one WM_MOUSELEAVE and then has to be asked again. The flag
                // avoids a request on each move, and the leave handler resets it.
                if (!s->tracking) {
                    s->tracking = true;
                    TRACKMOUSEEVENT t;
                    t.dwFlags = TME_LEAVE;
                    t.hwndTrack = h;
                    TrackMouseEvent(&t);
                }
                UpdateLabelTip(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            }
            return 0;
        case WM_MOUSELEAVE:
            if (s) s->tracking = false;
            HideLabelTip(h);
            return 0;
        case WM_SIZE:
            if (s) UpdateScroll(h);
            return DefWindowProc(h, msg, w, l);
        case WM_SETFONT:
            r->font = reinterpret_cast<HFONT>(w);
            // The header height depends on the list's font, so the header has to use the same one.
            // UpdateScroll then applies the new row and header heights.
            if (s && s->header) SendMessage(s->header, WM_SETFONT, w, 0);
            if (s) UpdateScroll(h);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) PaintListView(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            InvalidateRect(h, nullptr, true);
            SendNotify(h, NM_SETFOCUS, nullptr);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(h, nullptr, true);
            SendNotify(h, NM_KILLFOCUS, nullptr);
            return 0;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(l);
            if (!s || !hdr || hdr->hwndFrom != s->header) return 0;
            if (hdr->code == HDN_ITEMCLICK) {
                auto* nh = reinterpret_cast<NMHEADER*>(l);
                NMLISTVIEW nm{};
                // A click on a column belongs to no row, hence -1; the column's index goes in
                // iSubItem.
                nm.iItem = -1;
                nm.iSubItem = nh->iItem;
                SendNotify(h, LVN_COLUMNCLICK, &nm.hdr);
            } else if (hdr->code == HDN_TRACK || hdr->code == HDN_ENDTRACK) {
                // Painting reads the widths from the header, so a repaint is enough to make the
                // cells follow the dragged divider.
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        }
        case WM_VSCROLL: {
            HideLabelTip(h);
            if (!s) return 0;
            int page = PageRows(h);
            int top = s->top;
            switch (LOWORD(w)) {
                case SB_LINEUP: --top; break;
                case SB_LINEDOWN: ++top; break;
                case SB_PAGEUP: top -= page; break;
                case SB_PAGEDOWN: top += page; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: top = static_cast<int16_t>(HIWORD(w)); break;
                // Other codes, such as the end of a scroll, leave the position as it is.
                default: return 0;
            }
            s->top = std::clamp(top, 0, std::max(0, n - page));
            UpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return 0;
        }
        case WM_MOUSEWHEEL:
            HideLabelTip(h);
            if (s) {
                int page = PageRows(h);
                // Three rows for each full notch, and turning the wheel forward moves towards the
                // start: a delta of -240 adds 6 to the top row. The clamp stops it at both ends.
                s->top = std::clamp(s->top - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3, 0, std::max(0, n - page));
                UpdateScroll(h);
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            HideLabelTip(h);
            if (!s) return 0;
            SetFocus(h);
            if (!LSt(h)) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            int sub = 0;
            UINT flags = 0;
            int i = HitRow(h, p, &sub, &flags);
            // Read before UserSelect, which sets both bits on the clicked row. Taken later, it
            // would be true for the first click as well, and selecting a row would open its label
            // for editing.
            bool wasFocusedSel = i >= 0 && (s->rows[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED);
            // A left click on a row's check box turns it, and leaves the selection.
            if (msg == WM_LBUTTONDOWN && i >= 0 && (s->exStyle & LVS_EX_CHECKBOXES) && sub == 0 && p.x < 18) {
                const UINT st = s->rows[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK;
                // State image 2 becomes 1, and anything else becomes 2, so a row that has no state
                // image yet is checked by the first click. The parent learns of it through
                // LVN_ITEMCHANGED; NM_CLICK isn't sent for a click on the box.
                SetRowState(h, i, INDEXTOSTATEIMAGEMASK(st == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
                return 0;
            }
            if (i >= 0) UserSelect(h, i, (w & MK_SHIFT) != 0, (w & MK_CONTROL) != 0);
            if (!IsWindow(h)) return 0;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.iSubItem = sub;
            nm.ptAction = p;
            // Sent for clicks on empty space too, with iItem -1. Such a click leaves the selection
            // as it was.
            SendNotify(h, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, &nm.hdr);
            // A click on the label of the item that already had the focus edits it.
            if (msg == WM_LBUTTONDOWN && IsWindow(h) && wasFocusedSel && sub == 0 && (r->style & LVS_EDITLABELS) &&
                !(w & (MK_SHIFT | MK_CONTROL)))
                BeginLabelEdit(h, i);
            return 0;
        }
        // The second press of a double click arrives here and not as WM_LBUTTONDOWN, so it doesn't
        // start label editing.
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            int sub = 0;
            UINT flags = 0;
            int i = HitRow(h, p, &sub, &flags);
            if (i >= 0) UserSelect(h, i, false, false);
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.iSubItem = sub;
            nm.ptAction = p;
            if (IsWindow(h)) SendNotify(h, NM_DBLCLK, &nm.hdr);
            return 0;
        }
        case WM_KEYDOWN: {
            if (!s) return 0;
            NMLVKEYDOWN kd{};
            kd.wVKey = static_cast<UINT>(w);
            // The parent sees the key before the list acts on it, and may destroy the list in
            // response; hence the new look at the state.
            SendNotify(h, LVN_KEYDOWN, &kd.hdr);
            s = LSt(h);
            if (!s || n == 0) return 0;
            bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
            int f = FocusedRow(h);
            int page = PageRows(h);
            int to;
            switch (w) {
                case VK_UP: to = f - 1; break;
                case VK_DOWN: to = f + 1; break;
                // A page step keeps one row in common: with a page of 10, row 12 goes to 3, and
                // Page Down goes from 12 to 21. The clamp at UserSelect handles both ends, and
                // also the -1 of a list without focus, where Up and Down both lead to row 0.
                case VK_PRIOR: to = f - page + 1; break;
                case VK_NEXT: to = f + page - 1; break;
                case VK_HOME: to = 0; break;
                case VK_END: to = n - 1; break;
                case VK_F2:
                    if ((r->style & LVS_EDITLABELS) && f >= 0) BeginLabelEdit(h, f);
                    return 0;
                default: return 0;
            }
            UserSelect(h, std::clamp(to, 0, n - 1), shift, false);
            (void)ctrl;
            return 0;
        }
        case WM_CHAR: {
            if (!s || n == 0 || w < 32) return 0;
            int f = FocusedRow(h);
            char c = static_cast<char>(w);
            for (int k = 1; k <= n; ++k) {
                // Starts behind the focused row and wraps round, so repeating a letter walks
                // through the matching rows. With 5 rows and the focus on 3 the order is 4, 0, 1,
                // 2, 3. Without a focus it starts at row 0.
                int i = (std::max(f, -1) + k) % n;
                const Row& row = s->rows[static_cast<size_t>(i)];
                // The length of 1 matters: c is a single character with no terminator after it.
                if (!row.texts.empty() && !row.texts[0].empty() && strncasecmp(row.texts[0].c_str(), &c, 1) == 0) {
                    UserSelect(h, i, false, false);
                    break;
                }
            }
            return 0;
        }
        // ---- messages ----
        case LVM_GETHEADER: return s ? reinterpret_cast<LRESULT>(s->header) : 0;
        case LVM_INSERTCOLUMN: {
            auto* col = reinterpret_cast<const LVCOLUMN*>(l);
            if (!s || !col || !s->header) return -1;
            HDITEM hi;
            hi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
            hi.cxy = col->cx;
            hi.text = col->text;
            hi.fmt = col->fmt == LVCFMT_RIGHT ? HDF_RIGHT : col->fmt == LVCFMT_CENTER ? HDF_CENTER : HDF_LEFT;
            LRESULT i = SendMessage(s->header, HDM_INSERTITEM, w, reinterpret_cast<LPARAM>(&hi));
            for (auto& row : s->rows)
                if (static_cast<size_t>(i) <= row.texts.size()) row.texts.insert(row.texts.begin() + i, "");
            InvalidateRect(h, nullptr, true);
            return i;
        }
        case LVM_GETCOLUMNCOUNT: return s && s->header ? SendMessage(s->header, HDM_GETITEMCOUNT, 0, 0) : 0;
        case LVM_GETCOLUMNWIDTH: {
            if (!s || !s->header) return 0;
            HDITEM hi;
            hi.mask = HDI_WIDTH;
            if (!SendMessage(s->header, HDM_GETITEM, w, reinterpret_cast<LPARAM>(&hi))) return 0;
            return hi.cxy;
        }
        case LVM_SETCOLUMNWIDTH: {
            if (!s || !s->header) return 0;
            HDITEM hi;
            hi.mask = HDI_WIDTH;
            hi.cxy = static_cast<int32_t>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))));
            LRESULT res = SendMessage(s->header, HDM_SETITEM, w, reinterpret_cast<LPARAM>(&hi));
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case LVM_INSERTITEM: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            if (!s || !it) return -1;
            Row row;
            row.texts.push_back(it->text);
            row.data = it->lParam;
            row.state = it->state & it->stateMask;
            // A row added without a check state starts unchecked, as state image 1.
            if ((s->exStyle & LVS_EX_CHECKBOXES) && !(row.state & LVIS_STATEIMAGEMASK)) row.state |= INDEXTOSTATEIMAGEMASK(1);
            int i = std::clamp(it->iItem, 0, n);
            if (r->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
                bool asc = (r->style & LVS_SORTASCENDING) != 0;
                // In a sorted list the caller's index is ignored. The scan ignores case and stops
                // at the first row that belongs after the new one, so equal texts keep their order
                // of insertion: "B" goes to index 1 between "a" and "c".
                i = 0;
                while (i < n) {
                    int c = strcasecmp(s->rows[static_cast<size_t>(i)].texts[0].c_str(), it->text.c_str());
                    if (asc ? c > 0 : c < 0) break;
                    ++i;
                }
            }
            s->rows.insert(s->rows.begin() + i, row);
            UpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return i;
        }
        case LVM_DELETEITEM: {
            // The tip is remembered by row index, which would name another row after the deletion.
            HideLabelTip(h);
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            s->rows.erase(s->rows.begin() + static_cast<int>(w));
            UpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case LVM_DELETEALLITEMS:
            HideLabelTip(h);
            if (s) {
                // The edit is cancelled while its row still exists, so the parent's
                // LVN_ENDLABELEDIT can carry that row's data.
                if (s->edit) EndLabelEdit(h, false);
                s = LSt(h);
                s->rows.clear();
                s->top = 0;
                UpdateScroll(h);
            }
            InvalidateRect(h, nullptr, true);
            return 1;
        case LVM_GETITEMCOUNT: return n;
        case LVM_SETITEMTEXT: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            if (!s || !it || static_cast<int>(w) < 0 || static_cast<int>(w) >= n || it->iSubItem < 0) return 0;
            auto& texts = s->rows[static_cast<size_t>(w)].texts;
            // Fills the gap with empty texts: setting sub-item 3 in a row with one text leaves 1
            // and 2 empty.
            if (static_cast<size_t>(it->iSubItem) >= texts.size()) texts.resize(static_cast<size_t>(it->iSubItem) + 1);
            texts[static_cast<size_t>(it->iSubItem)] = it->text;
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case LVM_GETITEMTEXT: {
            auto* it = reinterpret_cast<LVITEM*>(l);
            if (!s || !it || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            const auto& texts = s->rows[static_cast<size_t>(w)].texts;
            // The conversion to unsigned makes a negative sub-item larger than any size, so it
            // gives an empty text like one past the end.
            it->text = static_cast<size_t>(it->iSubItem) < texts.size() ? texts[static_cast<size_t>(it->iSubItem)] : "";
            return static_cast<LRESULT>(it->text.size());
        }
        case LVM_SETIMAGELIST:
            if (!s) return 0;
            // Only the pointer is kept, so the image list must outlive its use here. Passing 0
            // removes the images, and painting then leaves no room for them.
            s->images = reinterpret_cast<const ListImageList*>(l);
            InvalidateRect(h, nullptr, true);
            return 1;
        case LVM_SETITEMIMAGE:
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            s->rows[static_cast<size_t>(w)].image = static_cast<int>(l);
            InvalidateRect(h, nullptr, true);
            return 1;
        case LVM_GETITEMIMAGE:
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return -1;
            return s->rows[static_cast<size_t>(w)].image;
        case LVM_GETITEMDATA:
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            return s->rows[static_cast<size_t>(w)].data;
        case LVM_SETITEMDATA:
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            s->rows[static_cast<size_t>(w)].data = l;
            return 1;
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            if (!s || !it) return 0;
            int i = static_cast<int>(static_cast<intptr_t>(w));
            // Index -1 applies the state to all rows, for example to select everything.
            if (i == -1) {
                for (int k = 0; k < n && LSt(h); ++k) SetRowState(h, k, it->state, it->stateMask);
            } else {
                // Takes the focus from the other rows first, because FocusedRow returns the first
                // one it finds and expects no more than one.
                if ((it->state & it->stateMask & LVIS_FOCUSED))
                    for (int k = 0; k < n && LSt(h); ++k)
                        if (k != i) SetRowState(h, k, 0, LVIS_FOCUSED);
                SetRowState(h, i, it->state, it->stateMask);
                // Selecting a row by message also makes it the start of a later Shift selection.
                if (LSt(h) && (it->state & it->stateMask & LVIS_SELECTED)) LSt(h)->anchor = i;
            }
            return 1;
        }
        case LVM_GETITEMSTATE:
            if (!s || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            return s->rows[static_cast<size_t>(w)].state & static_cast<UINT>(l);
        case LVM_GETNEXTITEM: {
            if (!s) return -1;
            int start = static_cast<int>(static_cast<intptr_t>(w));
            UINT flags = static_cast<UINT>(l) & (LVNI_SELECTED | LVNI_FOCUSED);
            // The search begins after the given row, so -1 starts at the first and passing back
            // each result walks through the selection. When both flags are given a row must meet
            // both; with neither, the next row is returned.
            for (int k = start + 1; k < n; ++k) {
                UINT st = s->rows[static_cast<size_t>(k)].state;
                if (((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) || ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED))) continue;
                return k;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return s ? std::count_if(s->rows.begin(), s->rows.end(), [](const Row& row) { return (row.state & LVIS_SELECTED) != 0; }) : 0;
        case LVM_ENSUREVISIBLE:
            if (s && static_cast<int>(w) >= 0 && static_cast<int>(w) < n) EnsureVisible(h, static_cast<int>(w));
            return 1;
        case LVM_GETTOPINDEX: return s ? s->top : 0;
        case LVM_GETCOUNTPERPAGE: return PageRows(h);
        case LVM_GETITEMRECT: {
            RECT* out = reinterpret_cast<RECT*>(l);
            if (!s || !out || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return 0;
            *out = RowRect(h, static_cast<int>(w));
            return 1;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* hi = reinterpret_cast<LVHITTESTINFO*>(l);
            if (!s || !hi) return -1;
            int sub = 0;
            hi->iItem = HitRow(h, hi->pt, &sub, &hi->flags);
            hi->iSubItem = sub;
            return hi->iItem;
        }
        case LVM_SORTITEMS: {
            auto cmp = reinterpret_cast<PFNLVCOMPARE>(l);
            if (!s || !cmp) return 0;
            LPARAM ctx = static_cast<LPARAM>(w);
            // The callback gets the item data of two rows, not their indices, and a negative
            // result puts the first ahead. Whole rows move, so selection, check and image stay
            // with their texts, and rows that compare equal keep their order.
            std::stable_sort(s->rows.begin(), s->rows.end(),
                             [&](const Row& a, const Row& b) { return cmp(a.data, b.data, ctx) < 0; });
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            if (!s) return 0;
            uint32_t old = s->exStyle;
            // A mask of 0 means all bits, so the new value replaces the whole style. Otherwise the
            // other bits stay: old 5 with mask 4 and value 0 gives 1.
            uint32_t mask = w ? static_cast<uint32_t>(w) : 0xFFFFFFFFu;
            s->exStyle = (old & ~mask) | (static_cast<uint32_t>(l) & mask);
            InvalidateRect(h, nullptr, true);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return s ? s->exStyle : 0;
        case LVM_GETTOOLTIPS: return s ? reinterpret_cast<LRESULT>(s->labelTip) : 0;
        case LVM_EDITLABEL: return s ? reinterpret_cast<LRESULT>(BeginLabelEdit(h, static_cast<int>(static_cast<intptr_t>(w)))) : 0;
        case LVM_GETEDITCONTROL: return s ? reinterpret_cast<LRESULT>(s->edit) : 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

namespace detail {
// Has to run before the first list view is created, since its WM_CREATE makes a child of the
// header class.
void RegisterListViewClasses() {
    WNDCLASS wc;
    wc.lpfnWndProc = &HeaderProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_HEADER;
    RegisterClass(&wc);
    WNDCLASS lv;
    // Needed for WM_LBUTTONDBLCLK to arrive at all. The header class goes without it, so two quick
    // clicks on a column count as two separate clicks.
    lv.style = CS_DBLCLKS;
    lv.lpfnWndProc = &ListViewProc;
    lv.hCursor = LoadCursor(IDC_ARROW);
    lv.lpszClassName = WC_LISTVIEW;
    RegisterClass(&lv);
}
}  // namespace detail

}  // namespace plat::win
