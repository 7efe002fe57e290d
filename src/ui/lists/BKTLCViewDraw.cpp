// Measuring, background and row painting of the tree-list view for its five
// modes, the tile geometry and the placement of check icons.
#include <algorithm>

#include "platform/win/controls/Controls.h"
#include "ui/lists/BKTLCView.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;
using pw::HDC;
using pw::POINT;
using pw::RECT;

namespace {

constexpr gfx::COLORREF kDotColour = gfx::RGB(120, 120, 120);

// The end is exclusive: x0 = 10 and x1 = 15 set pixels 10, 12 and 14.
void DottedH(HDC dc, int32_t x0, int32_t x1, int32_t y, gfx::COLORREF c) {
    for (int32_t x = x0; x < x1; x += 2) dc->SetPixelV(x, y, c);
}
// Vertical dotted lines start on an odd pixel.
void DottedV(HDC dc, int32_t x, int32_t y0, int32_t y1, gfx::COLORREF c) {
    // Fixing the phase lets segments of neighbouring rows join evenly: a row from 0 to 17 ends
    // with a dot at 15 and the next one starts at 17, whatever the row height.
    for (int32_t y = y0 | 1; y < y1; y += 2) dc->SetPixelV(x, y, c);
}
void DottedFrame(HDC dc, const RECT& r, gfx::COLORREF c) {
    DottedH(dc, r.left, r.right, r.top, c);
    DottedH(dc, r.left, r.right, r.bottom - 1, c);
    for (int32_t y = r.top; y < r.bottom; y += 2) {
        dc->SetPixelV(r.left, y, c);
        dc->SetPixelV(r.right - 1, y, c);
    }
}

// A small arrow pointing right with its tip at (x, y); `size` 10 or 8 points.
void Arrow(HDC dc, int32_t x, int32_t y, int size, gfx::COLORREF outline, const gfx::COLORREF* fill) {
    // With size 10 the base runs from y - 5 to y + 5 at x - 10, so the whole arrow lies to the
    // left of its tip.
    const int h = size / 2;
    POINT pts[3] = {{x - size, y - h}, {x, y}, {x - size, y + h}};
    gfx::HPEN pen = gfx::CreatePen(gfx::PS_SOLID, 1, outline);
    gfx::HBRUSH brush = fill ? gfx::CreateSolidBrush(*fill) : nullptr;
    auto* oldPen = dc->SelectObject(pen);
    // Without a fill the stock null brush keeps the inside of the arrow clear, so whatever was
    // painted there stays visible.
    auto* oldBrush = dc->SelectObject(brush ? brush : static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::NULL_BRUSH)));
    dc->Polygon(pts, 3);
    // The old objects go back first, because GDI can't properly delete a pen or brush that is
    // still selected into a device context.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    gfx::DeleteObject(pen);
    if (brush) gfx::DeleteObject(brush);
}

void DrawIconAt(HDC dc, pw::HICON icon, int32_t x, int32_t y) {
    if (icon) pw::DrawState(dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, x, y, 0, 0, pw::DST_ICON);
}

}  // namespace

// Builds the tile, caption and icon rectangles around the point (0, 0), so DrawTile only has to
// shift them to a tile's centre. Call it again after changing the icon box size, tileMargin or
// itemHeight. The defaults (92 x 92 icon, margin 4, itemHeight 17) give a tile of 100 x 134, from
// (-50, -67) to (50, 67).
void CBKTLCView::RecalcTileLayout() {
    const int iw = tileIconBox.right - tileIconBox.left, ih = tileIconBox.bottom - tileIconBox.top;
    const int w = iw + 2 * tileMargin, h = ih + 2 * (tileMargin + itemHeight);
    // Right and bottom are the rounded left and top plus the full size, so an odd width isn't cut:
    // 101 gives -50 to 51.
    tileRect = RECT{-w / 2, -h / 2, -w / 2 + w, -h / 2 + h};
    // The caption has room for two lines of itemHeight and sits 2 pixels lower than the margin
    // alone would put it; with the defaults it runs from y = 31 to 65.
    tileTextRect = RECT{tileRect.left + tileMargin, tileRect.bottom - 2 * itemHeight - tileMargin + 2,
                        tileRect.right - tileMargin, tileRect.bottom - tileMargin + 2};
    // Overwrites the box with the same width and height it had on entry, so repeated calls don't
    // make the tile grow. By default it becomes (-46, -63) to (46, 29).
    tileIconBox = RECT{tileRect.left + tileMargin, tileRect.top + tileMargin, tileRect.right - tileMargin,
                       tileRect.top + tileMargin + ih};
}

// Width is icon, indent and main text together; height comes from the icon alone. Check icons,
// subText and columns are not counted. Returns -1 and leaves the record untouched when there is no
// item.
int CBKTLCView::MeasureItem(TLMeasureRecord* rec) {
    CBKTLCViewItem* item = rec ? ItemOf(rec->item) : nullptr;
    if (!item) return -1;
    pw::SIZE icon{};
    item->GetIconSize(&icon);
    int w = icon.cx + 3, h = icon.cy + 1;
    // One indent per ancestor: an item two levels below a root gets 30 pixels with the default
    // indent of 15.
    for (CBKTLCViewItem* p = GetParentItem(item); p; p = GetParentItem(p)) w += indent;
    if (font) {
        gfx::DC dc;
        auto* old = dc.SelectObject(font);
        w += dc.GetTextExtent(item->text).cx;
        dc.SelectObject(old);
    }
    rec->width = w;
    rec->height = h;
    return 0;
}

// Returns 0 whether or not it painted. The fill must come before the edge, which would otherwise
// be covered.
int CBKTLCView::EraseBackground(TLBackgroundRecord* rec) {
    if (!rec || !rec->dc) return 0;
    RECT r = rec->rc;
    rec->dc->FillSolidRect(&r, bkColor);
    rec->dc->DrawEdge(&r, gfx::EDGE_SUNKEN, gfx::BF_RECT);
    return 0;
}

int CBKTLCView::DrawItem(TLDrawRecord* rec) {
    CBKTLCViewItem* item = rec ? ItemOf(rec->item) : nullptr;
    if (!item || !rec->dc) return -1;
    if (viewMode >= 0 && viewMode <= 3) DrawListRow(rec, item);
    else if (viewMode == 4) DrawTile(rec, item);
    else return -1;
    return 0;
}

// Paints from left to right with x as a cursor: indent, check icon, item icon and text each start
// where the previous part left it. Moving a step therefore shifts everything after it, including
// the focus frame and drop arrows.
void CBKTLCView::DrawListRow(TLDrawRecord* rec, CBKTLCViewItem* item) {
    if (rec->state & TLDS_NODRAW) return;
    HDC dc = rec->dc;
    const RECT row = rec->rc;
    const bool selected = (rec->state & TLDS_SELECTED) != 0;
    auto* oldFont = font ? dc->SelectObject(font) : nullptr;
    if (selected) {
        const gfx::COLORREF fill = active ? highlightColor : inactiveHighlightColor;
        gfx::HBRUSH brush = gfx::CreateSolidBrush(fill);
        auto* oldPen = dc->SelectObject(static_cast<gfx::HPEN>(gfx::GetStockObject(gfx::NULL_PEN)));
        auto* oldBrush = dc->SelectObject(brush);
        // Less one pixel on the left and bottom (the null pen leaves the right and bottom edge out).
        dc->Rectangle(row.left + 1, row.top, row.right + 1, row.bottom);
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
        gfx::DeleteObject(brush);
        // Text is drawn with an opaque background in the same colour as the bar, so the two blend.
        dc->SetBkMode(gfx::OPAQUE);
        dc->SetBkColor(fill);
        dc->SetTextColor(highlightTextColor);
    } else {
        dc->SetBkMode(gfx::TRANSPARENT);
        dc->SetTextColor(textColor);
    }
    int depth = 0;
    for (CBKTLCViewItem* p = GetParentItem(item); p; p = GetParentItem(p)) ++depth;
    // Root lines give even root items one indent step, the space in which their line and expand
    // icon are drawn.
    if (style & TLS_ROOTLINES) ++depth;
    int32_t x = row.left + depth * indent;
    const int32_t mid = (row.top + row.bottom) / 2;

    if (style & TLS_LINES) {
        // One vertical line per level where that ancestor (or the item) has a next sibling.
        CBKTLCViewItem* a = item;
        // Walks from the item outwards to its ancestors, one indent to the left each time, and
        // stops at the row's edge. With row.left 0, x = 30 and indent 15 the lines stand at 23 and
        // 8.
        for (int level = 0; a && x - indent / 2 - level * indent > row.left; ++level, a = GetParentItem(a)) {
            const int32_t lx = x - indent / 2 - level * indent;
            const bool hasNext = GetNextItem(a, 0) != nullptr;
            // The item's own line stops at the middle when no sibling follows, forming a corner
            // with the horizontal dots; otherwise it runs on to the next row.
            if (level == 0) DottedV(dc, lx, row.top, hasNext ? row.bottom : mid + 1, kDotColour);
            else if (hasNext) DottedV(dc, lx, row.top, row.bottom, kDotColour);
        }
        if (x > row.left) DottedH(dc, x - indent / 2, x, mid, kDotColour);
    }
    if ((style & TLS_EXPANDICONS) && (rec->state & 0x17) && item->IsExpandable()) {
        pw::HICON icon = expandIcons[(rec->state & TLIS_EXPANDED) ? 1 : 0];
        const pw::SIZE s = IconSize(icon);
        // Centres the icon in the last indent step before x: a 9 pixel icon in an indent of 15
        // starts 3 pixels in.
        DrawIconAt(dc, icon, x - indent + (indent - s.cx) / 2, mid - s.cy / 2);
    }
    if (checkIconsOn && item->HasCheckBox()) {
        const int m = viewMode;
        // The anchor rectangle starts at x rather than at the row's left edge, so the check icon
        // follows the item's depth.
        const POINT a = AnchorPoint(RECT{x, row.top, row.right, row.bottom}, checkIconAlign[m]);
        RECT ir = checkIconRect[m];
        gfx::OffsetRect(&ir, a.x, a.y);
        DrawIconAt(dc, checkIcons[m][(rec->state & TLIS_CHECKED) ? 0 : 1], ir.left, ir.top);
        x += ir.right - ir.left + 2;
    }
    RECT ir{};
    if (item->DrawIcon(dc, x, row.top, row.right, row.bottom - 1, 0, &ir)) x += ir.right - ir.left + 3;

    int32_t textRight = row.right;
    if ((viewMode == 2 || viewMode == 3) && header) {
        const int n = GetColumnCount();
        bool drew = false;
        // Starts at 2 because column 1 belongs to the main text, whose right edge is taken from it
        // below.
        for (int i = 2; i < n; ++i) {
            pw::HDITEM hi;
            hi.mask = pw::HDI_LPARAM;
            GetColumnInfo(i, &hi);
            RECT hr{};
            GetHeaderItemRect(i, &hr);
            // Header rectangles are in the header window's coordinates and must be mapped to the
            // control's before they can line up with the row. Only left and right are used.
            pw::MapWindowPoints(header, control->Handle(), reinterpret_cast<POINT*>(&hr), 2);
            RECT cell{hr.left + cellPadding, row.top, hr.right - cellPadding, row.bottom};
            // Rows under two font heights get one centred line, others start at the top. A row
            // from 0 to 17 with font height 13 gives a top of 1.
            if (row.bottom - row.top < 2 * fontHeight) cell.top = (row.top + row.bottom - fontHeight) / 2 - 1;
            if (item->DrawColumnText(dc, &cell, static_cast<int>(hi.lParam))) drew = true;
        }
        // The main text is held to column 1 only if some cell really drew; otherwise it may use
        // the whole row.
        if (drew && n > 1) {
            RECT h1{};
            GetHeaderItemRect(1, &h1);
            pw::MapWindowPoints(header, control->Handle(), reinterpret_cast<POINT*>(&h1), 2);
            textRight = h1.right - cellPadding;
        }
    }
    unsigned format = item->GetTextFormat();
    if (!format) format = defaultFormat;
    format |= gfx::DT_NOPREFIX;
    std::string text = item->text;
    if (selected && (viewMode == 2 || viewMode == 3)) {
        text += "   ";
        // DT_NOCLIP also switches off the ellipsis test below, so a selected row in these modes
        // shows its text without shortening.
        format |= gfx::DT_NOCLIP;
    }
    if ((format & 0x80000000u) && !(format & gfx::DT_NOCLIP)) format |= gfx::DT_END_ELLIPSIS;
    format &= 0x7FFFFFFFu;
    // The two-line layout needs 3.5 font heights: with font height 13 that means a row of at least
    // 46 pixels, with subText starting 19 below the top.
    if (2 * (row.bottom - row.top) >= 7 * fontHeight) {
        RECT t{x, row.top, textRight, row.bottom};
        dc->DrawText(text, &t, format);
        RECT s{x, row.top + fontHeight * 3 / 2, textRight, row.bottom};
        const gfx::COLORREF old = dc->SetTextColor(grayColor);
        dc->DrawText(item->subText, &s, gfx::DT_NOPREFIX | gfx::DT_NOCLIP);
        dc->SetTextColor(old);
    } else {
        RECT t{x, (row.top + row.bottom - fontHeight) / 2 - 1, textRight, row.bottom};
        dc->DrawText(text, &t, format | gfx::DT_SINGLELINE);
    }
    // Drawn after the highlight and text so that neither covers it.
    if (active && item->handle == focusItem) DottedFrame(dc, RECT{x - 1, row.top, row.right, row.bottom}, gfx::RGB(255, 255, 255));
    if (item->handle == dropBefore) Arrow(dc, x + 10, row.top, 10, textColor, nullptr);
    if (item->handle == dropAfter) Arrow(dc, x + 10, row.bottom - 1, 10, textColor, nullptr);
    if (std::find(dropTargets.begin(), dropTargets.end(), item) != dropTargets.end())
        Arrow(dc, x - 1, mid, 8, textColor, nullptr);
    if (oldFont) dc->SelectObject(oldFont);
}

// Shifts the centre-based rectangles of RecalcTileLayout onto this tile, so that method must have
// run first. The caption highlight is filled before the text, and the check icon and drop arrow
// come after the item's icon to stay on top of it.
void CBKTLCView::DrawTile(TLDrawRecord* rec, CBKTLCViewItem* item) {
    if (rec->state & TLDS_NODRAW) return;
    HDC dc = rec->dc;
    const RECT tile = rec->rc;
    const POINT c{(tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2};
    RECT iconBox = tileIconBox, caption = tileTextRect;
    gfx::OffsetRect(&iconBox, c.x, c.y);
    gfx::OffsetRect(&caption, c.x, c.y);
    auto* oldFont = font ? dc->SelectObject(font) : nullptr;
    const bool selected = (rec->state & TLDS_SELECTED) != 0;
    if (selected) {
        RECT m = caption;
        dc->DrawText(item->text, &m, 0x8C11);
        // Moves the rectangle sideways until its middle is on the tile's centre, then widens it by
        // 2 pixels on each side. The highlight and the focus frame share the result.
        gfx::OffsetRect(&m, c.x - (m.left + m.right) / 2, 0);
        gfx::InflateRect(&m, 2, 2);
        const gfx::COLORREF fill = active ? highlightColor : inactiveHighlightColor;
        dc->FillSolidRect(&m, fill);
        dc->SetBkMode(gfx::OPAQUE);
        dc->SetTextColor(highlightTextColor);
        if (active && item->handle == focusItem) DottedFrame(dc, m, gfx::RGB(255, 255, 255));
    } else {
        dc->SetBkMode(gfx::TRANSPARENT);
        dc->SetTextColor(textColor);
        caption.bottom -= 3;
    }
    RECT ir{};
    // The returned rectangle isn't used, since the caption has its own fixed box and doesn't
    // depend on the icon's size.
    item->DrawIcon(dc, iconBox.left, iconBox.top, iconBox.right, iconBox.bottom, 0, &ir);
    dc->Draw3dRect(&tile, gfx::RGB(200, 200, 200), gfx::RGB(120, 120, 120));
    if (checkIconsOn && item->HasCheckBox()) {
        // Anchored to the whole tile, not to the icon box.
        const POINT a = AnchorPoint(tile, checkIconAlign[4]);
        RECT cr = checkIconRect[4];
        gfx::OffsetRect(&cr, a.x, a.y);
        DrawIconAt(dc, checkIcons[4][(rec->state & TLIS_CHECKED) ? 0 : 1], cr.left, cr.top);
    }
    dc->DrawText(item->text, &caption, 0x8811);
    if (std::find(dropTargets.begin(), dropTargets.end(), item) != dropTargets.end()) {
        const POINT ic{(iconBox.left + iconBox.right) / 2, (iconBox.top + iconBox.bottom) / 2};
        // The arrow is 8 pixels long and its tip is 4 right of the centre, so it sits in the
        // middle of the icon. The fill keeps it readable over the picture.
        Arrow(dc, ic.x + 4, ic.y, 8, textColor, &highlightColor);
    }
    if (oldFont) dc->SelectObject(oldFont);
}
