// Oriented drawing primitives of the arrangement.
#include "view/draw/DrawPrimitives.h"

#include <algorithm>
#include <utility>

#include "audio/sync/SyncState.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Resources.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/TrackDraw.h"
#include "view/draw/WaveDraw.h"

namespace pg = plat::gfx;

namespace {
// Draws lines, rectangles, text and backgrounds for the arrangement, most of it in either
// orientation. The oriented calls take coordinates as if the view were horizontal and exchange x
// and y when the project's DM_VERTICAL flag is set; a null project counts as horizontal. Text
// functions share three display fonts, which SetDisplayFonts stores and FontScope selects for the
// length of a block. Functions that change the modes, colours or alignment of a DC put the old
// values back before they return.
bool Vertical(const ProjektInfo* pi) { return pi && (DrawFlags(pi) & DM_VERTICAL); }
void Swap(const ProjektInfo* pi, int32_t& x, int32_t& y) {
    if (Vertical(pi)) std::swap(x, y);
}
}  // namespace

void OrientedMoveTo(pg::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, x, y);
    dc->MoveTo(x, y);
}

void OrientedLineTo(pg::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, x, y);
    dc->LineTo(x, y);
}

void OrientedRectangle(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi) {
    if (!dc) return;
    // Exchanging both corners mirrors the rectangle and keeps their order: 10, 20, 30, 60 becomes
    // 20, 10, 60, 30.
    Swap(pi, l, t);
    Swap(pi, r, b);
    dc->Rectangle(l, t, r, b);
}

void OrientedInvertRect(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, l, t);
    Swap(pi, r, b);
    const pg::RECT rc{l, t, r, b};
    // Inverting the same area a second time restores the pixels, so calls can be paired to show
    // and remove a mark.
    dc->InvertRect(&rc);
}

void OrientedTextOut(pg::HDC dc, int32_t x, int32_t y, const char* text, const ProjektInfo* pi) {
    if (!dc || !text) return;
    Swap(pi, x, y);
    dc->TextOut(x, y, std::string(text));
}

void OrientedColumnFill(pg::HDC dc, int32_t x, int32_t y1, int32_t y2, pg::COLORREF c, const ProjektInfo* pi) {
    if (!dc) return;
    if (y2 < y1) std::swap(y1, y2);
    // Keeps at least one pixel: y1 = y2 = 50 fills row 50 alone. Otherwise the larger y is
    // exclusive, so 50 and 40 fill rows 40 to 49.
    const int32_t h = std::max(1, y2 - y1);
    int32_t l = x, t = y1, r = x + 1, b = y1 + h;
    Swap(pi, l, t);
    Swap(pi, r, b);
    dc->FillSolidRect(l, t, r - l, b - t, c);
}

void DrawSegment(pg::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi) {
    // As in GDI, LineTo leaves out its end point, so a segment of no length would draw nothing.
    // One step in y makes it a single pixel.
    if (x1 == x2 && y1 == y2) ++y2;
    OrientedMoveTo(dc, x1, y1, pi);
    OrientedLineTo(dc, x2, y2, pi);
}

void FillOrientedRect(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c, const ProjektInfo* pi) {
    if (!dc) return;
    pg::HBRUSH brush = pg::CreateSolidBrush(c);
    // The pen has the fill's colour, so the outline that Rectangle draws does not stand out from
    // the inside.
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, c);
    if (brush && pen) {
        pg::HBRUSH oldBrush = dc->SelectObject(brush);
        pg::HPEN oldPen = dc->SelectObject(pen);
        OrientedRectangle(dc, l, t, r, b, pi);
        // The old objects go back into the DC before the deletes below, since a GDI object must
        // not be deleted while it is selected. If just one of the two was created, nothing is
        // drawn but that one is still deleted.
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    }
    if (pen) pg::DeleteObject(pen);
    if (brush) pg::DeleteObject(brush);
}

void DrawDottedColumn(pg::HDC dc, int32_t x, int32_t y0, int32_t y1) {
    if (!dc) return;
    // Sets every second row, with y1 exclusive. x and y are used as given here and in
    // DrawDashedColumn, without regard to orientation.
    for (int32_t y = y0; y < y1; y += 2) dc->SetPixelV(x, y, 0);
}

void DrawDashedColumn(pg::HDC dc, int32_t x, int32_t y0, int32_t y1) {
    if (!dc) return;
    for (int32_t y = y0; y < y1; y += 8)
        for (int32_t k = 0; k < 4 && y + k < y1; ++k) dc->SetPixelV(x, y + k, 0);
}

void InvertRectInclusive(const ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, pg::HDC dc) {
    if (x2 < x1 || y2 < y1 || !dc) return;
    // The corners given are part of the area while the call takes an exclusive right and bottom,
    // hence the + 1. x1 = x2 = 5 inverts one column.
    OrientedInvertRect(dc, x1, y1, x2 + 1, y2 + 1, pi);
}

void InvertInnerRect(const ProjektInfo* pi, pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    // Leaves a border one pixel wide untouched: 10 to 20 becomes 11 to 19.
    OrientedInvertRect(dc, l + 1, t + 1, r - 1, b - 1, pi);
}

// ---- Label text ----

namespace {
// Null until SetDisplayFonts runs; a null entry leaves the DC's own font in use. The handles are
// neither copied nor deleted here, so they must stay valid as long as text is drawn.
pg::HFONT g_fonts[3] = {};

// The label font of the options: 2 third, 1 second, 0 the display font.
int FontIndex(uint32_t options, bool second) {
    if (options & TXT_THIRD_FONT) return 2;
    return second ? 1 : 0;
}

// Selects a display font for the duration of a call and puts the old one back.
class FontScope {
public:
    FontScope(pg::HDC dc, int index) : dc_(dc) {
        // old_ stays null when no font was selected, and the destructor then does nothing. The DC
        // must outlive the scope, because the destructor uses it.
        if (dc_ && g_fonts[index]) old_ = dc_->SelectObject(g_fonts[index]);
    }
    ~FontScope() {
        if (dc_ && old_) dc_->SelectObject(old_);
    }
    // A copy would put the old font back a second time, possibly over a font selected since.
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    pg::HDC dc_;
    pg::HFONT old_ = nullptr;
};

// Drops characters from the end while the text is not narrower than width; false
// when nothing is left to draw (or, with stopAtBlank, a single blank).
bool ShortenToWidth(pg::HDC dc, std::string& text, int32_t width, bool stopAtBlank, pg::SIZE* size) {
    const size_t inSize = text.size();
    *size = dc->GetTextExtent(text);
    // Text exactly as wide as the limit is shortened too. The text is measured again after each
    // character, so *size ends up as the extent of what is left.
    while (!text.empty() && size->cx >= width) {
        text.pop_back();
        *size = dc->GetTextExtent(text);
    }
    // A label shortened to its leading blank is not drawn.
    if (stopAtBlank && text.size() == 1 && text[0] == ' ' && inSize > 1) return false;
    return !text.empty();
}

// The shift moves the lowest bit of a channel into the top bit of the one below, and the mask
// clears it: 0x000100 gives 0, not 0x000080.
pg::COLORREF Halved(pg::COLORREF c) { return (c >> 1) & 0x7F7F7Fu; }

pg::COLORREF Doubled(pg::COLORREF c) {
    pg::COLORREF out = 0;
    // Each channel is capped on its own, so none spills into the next: 0x40 becomes 0x80, and 0x90
    // becomes 0xFF. The top byte is dropped.
    for (int shift = 0; shift < 24; shift += 8) out |= std::min<uint32_t>(((c >> shift) & 0xFF) * 2, 255) << shift;
    return out;
}
}  // namespace

void SetDisplayFonts(pg::HFONT display, pg::HFONT second, pg::HFONT third) {
    g_fonts[0] = display;
    g_fonts[1] = second;
    g_fonts[2] = third;
}

pg::SIZE MeasureLabelText(pg::HDC dc, const std::string& text, bool alternate) {
    if (!dc) return {0, 0};
    // The width holds for drawing only if the same font is used there: alternate matches a
    // negative height in DrawPlainText and DrawTextClipped, or TXT_SECOND_FONT in DrawLabelText.
    FontScope font(dc, alternate ? 1 : 0);
    return dc->GetTextExtent(text);
}

int DrawPlainText(ProjektInfo* pi, pg::HDC dc, int32_t x, int32_t y, const std::string& text, int32_t height,
                  pg::COLORREF colour) {
    if (!pi || !pi->pi_View || !dc) return 0;
    // Only the sign of height matters here: a negative one selects the second font.
    FontScope font(dc, height < 0 ? 1 : 0);
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    const pg::COLORREF oldColour = dc->SetTextColor(colour);
    OrientedTextOut(dc, x, y, text.c_str(), pi);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    return 1;
}

pg::SIZE DrawShadowText(ProjektInfo* pi, int32_t x, int32_t y, const std::string& text) {
    pg::HDC dc = ViewDC(pi);
    if (!dc) return {0, 0};
    pg::SIZE size;
    {
        // The block ends the font scope before ReleaseViewDC, so the old font is restored while
        // the DC is still held.
        FontScope font(dc, 0);
        const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
        const pg::COLORREF oldColour = dc->SetTextColor(0xFFFFFF);
        // The white copy goes down first, one pixel right and down, so the black text lies on top
        // of it. The offset is equal in both directions and survives the exchange of x and y.
        OrientedTextOut(dc, x + 1, y + 1, text.c_str(), pi);
        dc->SetTextColor(0);
        OrientedTextOut(dc, x, y, text.c_str(), pi);
        size = dc->GetTextExtent(text);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
    }
    ReleaseViewDC(pi, dc);
    return size;
}

int32_t DrawTextClipped(const ProjektInfo* pi, pg::HDC dc, int32_t x, int32_t y, const std::string& in, int32_t width,
                        int32_t height, pg::COLORREF colour, uint32_t options) {
    if (!dc || width <= 0) return 0;
    FontScope font(dc, FontIndex(options, height < 0));
    std::string text = in;
    pg::SIZE size;
    // Nothing has been changed yet but the font, which the scope restores, so leaving here is
    // allowed.
    if (!ShortenToWidth(dc, text, width, false, &size)) return 0;
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    const int oldRop = dc->SetROP2(pg::R2_NOT);
    const pg::COLORREF oldColour = dc->SetTextColor(colour);
    const uint32_t oldAlign = dc->SetTextAlign(pg::TA_TOP | ((options & TXT_RIGHT) ? pg::TA_RIGHT : pg::TA_LEFT));
    if (options & TXT_IN_RECT) {
        // The sign of height has already chosen the font, so the rectangle takes its absolute
        // value. This form does not exchange x and y.
        pg::RECT r{x, y, x + width, y + std::abs(height)};
        dc->DrawText(text, &r, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
    } else {
        OrientedTextOut(dc, x, y, text.c_str(), pi);
    }
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldColour);
    dc->SetROP2(oldRop);
    dc->SetBkMode(oldMode);
    // The width of the shortened text, not of the input. 0 means nothing was drawn.
    return size.cx;
}

pg::SIZE DrawLabelText(const ProjektInfo* pi, pg::HDC dc, int32_t x, int32_t y, const std::string& in, int32_t width,
                       int32_t height, pg::COLORREF colour, uint32_t options, pg::COLORREF background) {
    if (!dc) return {0, 0};
    const int oldMode = dc->SetBkMode((options & TXT_OPAQUE) ? pg::OPAQUE : pg::TRANSPARENT);
    const int oldRop = dc->SetROP2(pg::R2_NOT);
    const pg::COLORREF oldBack = dc->GetBkColor();
    if ((options & TXT_OPAQUE) && background != kNoBackground) dc->SetBkColor(background);
    pg::COLORREF main = colour, highlight = 0xFFFFFF;
    if (options & (TXT_SHADE_DOUBLE | TXT_SHADE)) {
        // With TXT_SHADE, 0x808080 gives a main colour of 0x404040 and a highlight of 0x808080;
        // with TXT_SHADE_DOUBLE alone the highlight is 0xFFFFFF. TXT_SHADE wins if both are set.
        main = Halved(colour);
        highlight = (options & TXT_SHADE) ? colour : Doubled(colour);
    }
    if (options & (TXT_SWAP | TXT_ONE_PASS)) std::swap(main, highlight);
    const pg::COLORREF oldColour = dc->GetTextColor();
    const uint32_t oldAlign = dc->GetTextAlign();
    pg::SIZE size{0, 0};
    {
        FontScope font(dc, FontIndex(options, (options & TXT_SECOND_FONT) != 0));
        std::string text = in;
        if (ShortenToWidth(dc, text, width, true, &size)) {
            const bool rectForm = (options & TXT_RECT_FORM) != 0;
            auto pass = [&](pg::COLORREF c, int32_t dx) {
                dc->SetTextColor(c);
                if (rectForm) {
                    // In the centred form x is the middle: x = 100 and width = 40 give 81 to 121
                    // for the main copy and 80 to 120 for the highlight.
                    const int32_t left = (options & TXT_CENTRED) ? x - width / 2 + 1 : x + 1;
                    pg::RECT r{left + dx, y + 1 + dx, left + width + dx, y + 1 + height + dx};
                    const uint32_t h = (options & TXT_CENTRED) ? pg::DT_CENTER : pg::DT_LEFT;
                    dc->DrawText(text, &r, h | pg::DT_VCENTER | pg::DT_SINGLELINE);
                } else {
                    OrientedTextOut(dc, x + 1 + dx, y + 1 + dx, text.c_str(), pi);
                }
            };
            // The rectangle form gets its alignment from the DrawText flags instead, so the DC's
            // setting is left alone.
            if (!rectForm)
                dc->SetTextAlign(pg::TA_TOP | ((options & TXT_RIGHT)    ? pg::TA_RIGHT
                                               : (options & TXT_CENTRED) ? pg::TA_CENTER
                                                                         : pg::TA_LEFT));
            // One pass draws only the upper copy, which the swap gave the main colour.
            if (!(options & TXT_ONE_PASS)) pass(main, 0);
            // Drawn last and one pixel up and left, so the highlight covers the main copy where
            // they overlap.
            pass(highlight, -1);
        } else {
            // A width of 0 tells the caller that no text was drawn; the height keeps its last
            // measured value.
            size.cx = 0;
        }
    }
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldColour);
    dc->SetBkColor(oldBack);
    dc->SetROP2(oldRop);
    dc->SetBkMode(oldMode);
    return size;
}

// ---- Backgrounds ----

void TileBackgroundBitmap(ProjektInfo* pi, pg::HDC dc, const pg::RECT& r) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    if (!dc || !view || !view->Handle()) return;
    pg::HBITMAP tile = plat::res::LoadResBitmap(kBackgroundBitmap);
    // A missing or empty bitmap leaves the background as it is.
    if (!tile || tile->surface.Empty()) return;
    plat::win::RECT client{};
    plat::win::GetClientRect(view->Handle(), &client);
    const pg::RECT area{std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
                        std::min(r.bottom, client.bottom)};
    if (area.right <= area.left || area.bottom <= area.top) return;
    const int32_t tw = tile->surface.Width(), th = tile->surface.Height();
    if (tw <= 0 || th <= 0) return;
    pg::DC mem;
    pg::HBITMAP old = mem.SelectObject(tile);
    // Tiles are anchored at the client area's origin, not at r, so areas painted separately join
    // without a seam. With tiles 64 high and an area from row 150, the loop starts at 128 and
    // copies from the tile's row 22.
    for (int32_t ty = (area.top / th) * th; ty < area.bottom; ty += th)
        for (int32_t tx = (area.left / tw) * tw; tx < area.right; tx += tw) {
            const int32_t l = std::max(tx, area.left), t = std::max(ty, area.top);
            const int32_t rr = std::min(tx + tw, area.right), b = std::min(ty + th, area.bottom);
            if (rr > l && b > t) dc->BitBlt(l, t, rr - l, b - t, &mem, l - tx, t - ty, pg::SRCCOPY);
        }
    // Takes the tile out of the memory DC before that DC is destroyed at the end of the function.
    mem.SelectObject(old);
}

pg::COLORREF BeyondFullScaleColour(pg::COLORREF c) {
    // Clearing the two low bits lets all channels be scaled to three quarters at once without bits
    // crossing over, and 64 bits hold the product. The sum then raises the lowest byte by 0x3E and
    // the next by 8, again without a carry: 0x808080 becomes 0x606060, then 0x60689E.
    return static_cast<pg::COLORREF>(((static_cast<uint64_t>(c & 0xFCFCFCFCu) * 3) >> 2) + 0x83E) & 0xFFFFFFFFu;
}

void ShadeBeyondFullScale(ProjektInfo* pi, const TrackDisplay* td, pg::HDC dc) {
    if (!pi || !td || !dc || !IsVirtualProject(pi) || IsVerticalAutoZoom(pi)) return;
    // Unless the top of the track shows values above 32768, there is no area to shade.
    if (td->td_TopValue <= 32768.0f) return;
    const int32_t y = ValueToPixel(td, 32768);
    if (y <= td->td_Top) return;
    // Fills from the track's top down to the row of 32768, or to the track's bottom if that row
    // lies below it.
    FillOrientedRect(dc, td->td_Left, td->td_Top, td->td_Left + td->td_Width, std::min(y, td->td_Top + td->td_Height),
                     BeyondFullScaleColour(GetArrangementColours().objectTop), pi);
}
