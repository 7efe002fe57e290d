// The colour frame.
#include "ui/controls/display/BK_ColorFrame.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/DC.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Paints frames, separators and group boxes from twelve colours or nine bitmap pieces.
// SetupFromSkin takes over or creates the window and then applies the values its mask selects; the
// setters store colours, pieces, caption font and caption height. Draw reads that state and paints
// the layers named by the frameStyle bits in a fixed order, from the interior up to the caption.
// WindowProc calls it for the control's own window, and other code can call it with any device
// context and rectangle.
CBK_ColorFrame::CBK_ColorFrame() {
    // The index is the role in Draw: 0 to 4 serve the line styles, 5 to 9 the edge rings, 10 is
    // the caption text and 11 the interior when there is no background piece.
    const COLORREF defaults[12] = {pg::RGB(0, 0, 0),
                                   pg::RGB(128, 128, 128),
                                   pg::RGB(192, 192, 192),
                                   pg::RGB(255, 255, 255),
                                   pg::RGB(1, 1, 1),
                                   pg::GetSysColor(pg::COLOR_BTNFACE),
                                   pg::GetSysColor(pg::COLOR_3DLIGHT),
                                   pg::GetSysColor(pg::COLOR_BTNHIGHLIGHT),
                                   pg::GetSysColor(pg::COLOR_BTNSHADOW),
                                   pg::GetSysColor(pg::COLOR_3DDKSHADOW),
                                   pg::RGB(0, 0, 0),
                                   pg::RGB(255, 255, 255)};
    std::copy(defaults, defaults + 12, colors);
    hitTransparent = true;
}

CBK_ColorFrame::~CBK_ColorFrame() = default;

bool CBK_ColorFrame::SetupFromSkin(HWND dialog, int id, const ColorFrameSetup* s) {
    if (!dialog || !s) return false;
    bool ok = false;
    // An existing dialog item is preferred. With bits 0x1 and 0x2 both set, a new window is
    // created just when the item can't be taken over; with neither bit set the set-up fails.
    if (s->mask & 0x1) {
        ok = SubclassDlgItem(static_cast<UINT>(id), dialog);
        if (ok) frameStyle = s->frameStyle;
    }
    if (!ok && (s->mask & 0x2)) ok = Create("", s->windowStyle | pw::WS_VISIBLE, s->windowRect, dialog, static_cast<UINT>(id));
    if (!ok) return false;
    // The move comes before the pictures because SetBackgroundPicture scales its piece to the
    // client size it finds.
    if (s->mask & 0x4)
        pw::SetWindowPos(Handle(), nullptr, s->windowRect.left, s->windowRect.top, s->windowRect.Width(),
                         s->windowRect.Height(), pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (s->mask & 0x8) frameStyle = s->frameStyle;
    if (s->mask & 0x10) SetBackgroundPicture(s->background, &s->backgroundRect, s->tileFlags);
    if (s->mask & 0x20)
        SetFramePicture(s->frame, &s->frameRect, s->frameMargins.left, s->frameMargins.top, s->frameMargins.right,
                        s->frameMargins.bottom);
    if (s->mask & 0x40) SetColor(11, s->interiorColor);
    // Must follow the frame picture, which sets the caption height to its top margin; an explicit
    // height then wins.
    if (s->mask & 0x80) captionHeight = s->captionHeight;
    if (s->mask & 0x100) SetCaptionFont(s->captionFont, s->captionColor);
    if ((s->mask & 0x200) && s->text) pw::SetWindowText(Handle(), s->text);
    SetSkinned();
    return true;
}

// The index comes back whether or not it was in range, so the result doesn't tell whether the
// colour was stored.
int CBK_ColorFrame::SetColor(int index, COLORREF color) {
    if (index < 0 || index > 11) return index;
    colors[index] = color;
    return index;
}

void CBK_ColorFrame::SetCaptionFont(const LOGFONT& lf, COLORREF color) {
    captionFont = pg::Font(lf);
    haveCaptionFont = true;
    // The window receives the address of the member font, and Draw asks for it again with
    // WM_GETFONT, so the font has to live as long as the window.
    if (Handle()) pw::SendMessage(Handle(), pw::WM_SETFONT, reinterpret_cast<WPARAM>(&captionFont), 1);
    // The value -1 (0xFFFFFFFF) means that the present caption colour stays.
    if (color != static_cast<COLORREF>(-1)) colors[10] = color;
}

// Pieces 0 to 3 are the corners clockwise from the top left, 4 to 7 the top, right, bottom and
// left edges, and 8 the background. A source rectangle that reaches outside the picture is
// refused, not clipped, and the former piece stays. A width or height of 0 takes the size of the
// source.
bool CBK_ColorFrame::SetPiece(int index, const CBK_DIB* pic, const RECT* rect, int width, int height, int flags) {
    if (index < 0 || index > 8 || !pic || pic->IsEmpty()) return false;
    RECT r = (rect && !pg::IsRectEmpty(rect)) ? *rect : RECT{0, 0, pic->Width(), pic->Rows()};
    if (r.left < 0 || r.top < 0 || r.right > pic->Width() || r.bottom > pic->Rows()) return false;
    return pieces[index].CopyScaled(pic, &r, width ? width : r.Width(), height ? height : r.Height(), flags);
}

void CBK_ColorFrame::SetFramePieces(const CBK_DIB* pic, const RECT rects[8]) {
    for (int i = 0; i < 8; ++i) SetPiece(i, pic, &rects[i], 0, 0, 0);
}

void CBK_ColorFrame::SetFramePicture(const CBK_DIB* pic, const RECT* rect, int cL, int cT, int cR, int cB) {
    if (!pic || pic->IsEmpty()) return;
    RECT r = (rect && !pg::IsRectEmpty(rect)) ? *rect : RECT{0, 0, pic->Width(), pic->Rows()};
    const int32_t L = r.left, T = r.top, R = r.right, B = r.bottom;
    // The order must match the piece numbers in Draw. For a 30 by 20 picture with margins 4, 6, 4
    // and 3, the top left corner is (0,0,4,6), the top edge (4,0,26,6) and the right edge
    // (26,6,30,17). The middle of the picture isn't used.
    const RECT parts[8] = {{L, T, L + cL, T + cT},           {R - cR, T, R, T + cT},
                           {R - cR, B - cB, R, B},           {L, B - cB, L + cL, B},
                           {L + cL, T, R - cR, T + cT},      {R - cR, T + cT, R, B - cB},
                           {L + cL, B - cB, R - cR, B},      {L, T + cT, L + cL, B - cB}};
    SetFramePieces(pic, parts);
    captionHeight = cT;
}

void CBK_ColorFrame::SetBackgroundPicture(const CBK_DIB* pic, const RECT* rect, int flags) {
    if (!pic || pic->IsEmpty()) return;
    // Without a window the client size stays 0, and SetPiece then falls back to the size of the
    // source.
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    RECT r = (rect && !pg::IsRectEmpty(rect)) ? *rect : RECT{0, 0, pic->Width(), pic->Rows()};
    int w = c.right, h = c.bottom;
    // Flag 2 keeps the source's height and flag 4 its width, while the other side follows the
    // window. An 8 by 200 source in a 300 by 150 window gives a 300 by 200 piece with flag 2 and
    // an 8 by 150 piece with flag 4.
    if (flags == 2) h = r.Height();
    if (flags == 4) w = r.Width();
    SetPiece(8, pic, &r, w, h, flags);
}

// Each corner gets a horizontal and a vertical bar, with right and bottom exclusive. For
// (0,0,100,50), thickness 2 and size 10 by 8, the bottom right bars cover x 90 to 100, y 48 to 50
// and x 98 to 100, y 42 to 50.
void CBK_ColorFrame::DrawCornerMarks(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, int th, pg::SIZE s,
                                     COLORREF c) {
    if (!dc) return;
    dc->FillSolidRect(l, t, s.cx, th, c);
    dc->FillSolidRect(l, t, th, s.cy, c);
    dc->FillSolidRect(r - s.cx, t, s.cx, th, c);
    dc->FillSolidRect(r - th, t, th, s.cy, c);
    dc->FillSolidRect(l, b - th, s.cx, th, c);
    dc->FillSolidRect(l, b - s.cy, th, s.cy, c);
    dc->FillSolidRect(r - s.cx, b - th, s.cx, th, c);
    dc->FillSolidRect(r - th, b - s.cy, th, s.cy, c);
}

void CBK_ColorFrame::Draw(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t edge,
                          bool outside) {
    if (!dc) return;
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF c) {
        // One-pixel lines drawn as fills (end point excluded).
        if (y0 == y1) dc->FillSolidRect(std::min(x0, x1), y0, std::abs(x1 - x0), 1, c);
        else dc->FillSolidRect(x0, std::min(y0, y1), 1, std::abs(y1 - y0), c);
    };
    if (frameStyle & 0x20) {
        RECT r{left, top, right, bottom};
        // The piece is stretched to the rectangle, so it also fits when the size has changed since
        // the piece was made.
        if (!pieces[8].IsEmpty())
            pieces[8].DrawStretched(dc, left, top, r.Width(), r.Height(), 0, 0, pieces[8].Width(), pieces[8].Rows());
        else
            dc->FillSolidRect(&r, colors[11]);
    }
    if (frameStyle & 0x10) {
        int32_t l = left, t = top, r = right, b = bottom;
        // Grows the rectangle by the thickness of the edge pieces, so that the opening inside the
        // frame is the rectangle passed in.
        if (outside) {
            l -= std::max(0, pieces[7].Width());
            t -= std::max(0, pieces[4].Rows());
            r += std::max(0, pieces[5].Width());
            b += std::max(0, pieces[6].Rows());
        }
        auto w = [&](int i) { return std::max(0, pieces[i].Width()); };
        auto h = [&](int i) { return pieces[i].Rows(); };
        pieces[0].Draw(dc, l, t);
        pieces[1].Draw(dc, r - w(1), t);
        pieces[2].Draw(dc, r - w(2), b - h(2));
        pieces[3].Draw(dc, l, b - h(3));
        // Edges fill the gap between their two corners: with corners 4 wide in a frame 100 wide,
        // the top edge starts at 4 and is 92 wide. The size check drops an edge when the corners
        // leave no room.
        auto stretch = [&](int i, int32_t x, int32_t y, int32_t ww, int32_t hh) {
            if (!pieces[i].IsEmpty() && ww > 0 && hh > 0)
                pieces[i].DrawStretched(dc, x, y, ww, hh, 0, 0, pieces[i].Width(), pieces[i].Rows());
        };
        stretch(4, l + w(0), t, r - w(1) - (l + w(0)), h(4));
        stretch(5, r - w(5), t + h(1), w(5), b - h(2) - (t + h(1)));
        stretch(6, l + w(3), b - h(6), r - w(2) - (l + w(3)), h(6));
        stretch(7, l, t + h(0), w(7), b - h(3) - (t + h(0)));
    }
    if ((frameStyle & 0x8) && (edge & (0x1 | 0x200 | 0x20000))) {
        const bool raised = edge & 0x1;
        // n has to equal the number of rings pushed below: three for a raised edge, two for 0x200
        // and one for 0x20000 without a raised edge. Bits 0x1 and 0x200 together give five.
        int n = (edge & 0x200) ? (raised ? 5 : 2) : (raised ? 3 : 0);
        if ((edge & 0x20000) && !raised) ++n;
        RECT r{left, top, right, bottom};
        if (outside) pg::InflateRect(&r, n, n);
        // Rings from the outside in: the filler rings first, then the coloured
        // rings outwards from the innermost, which the sequence below places in
        // order from the outermost.
        std::vector<std::pair<COLORREF, COLORREF>> rings;
        if (edge & 0x200) {
            rings.push_back({colors[9], colors[6]});
            rings.push_back({colors[8], colors[7]});
        }
        if ((edge & 0x20000) && !raised) rings.push_back({colors[8], colors[7]});
        if (raised) {
            rings.push_back({colors[5], colors[5]});
            rings.push_back({colors[7], colors[8]});
            rings.push_back({colors[6], colors[9]});
        }
        // The coloured rings are drawn from the innermost drawn ring outwards.
        int count = static_cast<int>(rings.size());
        for (int i = 0; i < n; ++i) {
            RECT ri = r;
            pg::InflateRect(&ri, -i, -i);
            dc->Draw3dRect(&ri, colors[5], colors[5]);
        }
        for (int k = 0; k < count && k < n; ++k) {
            RECT ri = r;
            // The first pair is the innermost ring: with n = 5 the insets run 4, 3, 2, 1, 0, so
            // the pair pushed last lies outermost.
            const int inset = n - 1 - k;
            pg::InflateRect(&ri, -inset, -inset);
            dc->Draw3dRect(&ri, rings[k].first, rings[k].second);
        }
    }
    // A separator. The background piece is drawn at its own size if there is one; otherwise the
    // longer side decides the direction, and a square counts as vertical.
    if (frameStyle & 0x2) {
        if (!pieces[8].IsEmpty()) {
            pieces[8].Draw(dc, left - 1, top - 1);
        } else if (bottom - top >= right - left) {
            line(left, top, left, bottom, colors[3]);
            line(left - 1, top - 1, left - 1, bottom - 1, colors[4]);
        } else {
            line(left, top, right, top, colors[3]);
            line(left - 1, top - 1, right - 1, top - 1, colors[4]);
        }
    }
    // Three nested outlines from the inside out, with their top sides 6, 5 and 4 pixels below the
    // top.
    if (frameStyle & 0x4) {
        line(left, top + 6, right - 2, top + 6, colors[2]);
        line(left, top + 6, left, bottom - 2, colors[2]);
        line(left, bottom - 2, right - 2, bottom - 2, colors[2]);
        line(right - 2, top + 6, right - 2, bottom - 1, colors[2]);
        line(left - 1, top + 5, right - 1, top + 5, colors[3]);
        line(left - 1, top + 5, left - 1, bottom - 1, colors[3]);
        line(left - 1, bottom - 1, right - 1, bottom - 1, colors[1]);
        line(right - 1, top + 5, right - 1, bottom - 1, colors[1]);
        line(left - 2, top + 4, right, top + 4, colors[2]);
        line(left - 2, top + 4, left - 2, bottom, colors[2]);
        line(left - 2, bottom, right, bottom, colors[0]);
        line(right, top + 4, right, bottom, colors[0]);
    }
    if (frameStyle & 0x1) {
        RECT light{left + 1, top + 7, right - 1, bottom - 1};
        RECT dark{left, top + 6, right - 2, bottom - 2};
        // The light outline lies one pixel to the right and below the dark one and is drawn first,
        // so the dark one wins where they cross.
        dc->Draw3dRect(&light, colors[3], colors[3]);
        line(left, bottom - 1, right, bottom - 1, colors[3]);
        dc->Draw3dRect(&dark, colors[4], colors[4]);
    }
    if (!(frameStyle & 0x40) && captionHeight > 0 && Handle() && pw::GetParent(Handle())) {
        std::string caption = pw::GetWindowString(Handle());
        pg::HFONT font = reinterpret_cast<pg::HFONT>(pw::SendMessage(Handle(), pw::WM_GETFONT, 0, 0));
        // A caption longer than 256 characters is left out as a whole, not shortened; the ellipsis
        // flag handles one that is merely too wide.
        if (!caption.empty() && caption.size() <= 256 && font) {
            // With outside set, the caption band lies above the rectangle instead of along its
            // top.
            int32_t t = outside ? top - captionHeight : top;
            RECT band{left, t, right, t + captionHeight};
            dc->SetBkMode(pg::TRANSPARENT);
            dc->SetTextColor(colors[10]);
            pg::HFONT old = dc->SelectObject(font);
            uint32_t s = static_cast<uint32_t>(pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE)) & 0x300;
            uint32_t f = pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_END_ELLIPSIS | pg::DT_NOPREFIX;
            // Two style bits choose the alignment: 0x200 alone is right, 0x100 alone is left, and
            // neither or both centre the text.
            f |= s == 0x200 ? pg::DT_RIGHT : s == 0x100 ? pg::DT_LEFT : pg::DT_CENTER;
            dc->DrawText(caption, &band, f);
            dc->SelectObject(old);
        }
    }
}

LRESULT CBK_ColorFrame::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            HDC dc = pw::BeginPaint(Handle(), &ps);
            if (dc) {
                RECT c{};
                pw::GetClientRect(Handle(), &c);
                // The edge flags are 0 here, so the ring layer never shows in the control's own
                // painting, even with frameStyle bit 0x8.
                Draw(dc, c.left, c.top, c.right, c.bottom, 0, false);
            }
            // EndPaint runs even without a device context, since each BeginPaint needs its
            // partner.
            pw::EndPaint(Handle(), &ps);
            return 0;
        }
        case pw::WM_DESTROY: return Default(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
