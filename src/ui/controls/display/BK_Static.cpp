// The library's static control.
#include "ui/controls/display/BK_Static.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gfx/DC.h"
#include "ui/controls/BK_DIB.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Copies at most size - 1 characters and terminates.
void CopyCut(char* out, size_t size, const char* in) {
    // Null counts as empty text. size must be at least 1, since size - 1 would wrap at 0. A
    // 600-character text in a 512-byte buffer keeps 511 characters and the terminator.
    size_t n = in ? std::min(std::strlen(in), size - 1) : 0;
    if (n) std::memmove(out, in, n);
    out[n] = 0;
}
}  // namespace

CBK_Static::CBK_Static() { text[0] = 0; }

// The timer is known by controlId and is stopped while the window still exists; WM_DESTROY zeroes
// marqueeTimer, so this is not done twice. The control owns picture.
CBK_Static::~CBK_Static() {
    if (Handle() && marqueeTimer) pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
    delete picture;
}

// Each mask bit gates one group of fields, and the order matters. The window is attached first
// because Setup reads its client size, slice values precede Setup because SetPicture cuts with
// them, and colours and fonts follow because Setup resets them.
bool CBK_Static::SetupFromSkin(HWND dialog, int id, const StaticSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask, s->windowStyle, s->windowRect)) return false;
    if (s->mask & 0x8) SetSliceParams(s->slice.left, s->slice.top, s->slice.right, s->slice.bottom, s->sliceMode);
    if (s->mask & 0x10) Setup(id, s->text, s->textHeight, s->textColor, s->style, s->picture, &s->pictureRect);
    if (s->mask & 0x20) SetBackColor(s->color);
    if (s->mask & 0x40) {
        SetFont(s->font, 1);
        SetFont(s->font, 2);
    }
    if (s->mask & 0x80) SetColor(s->activeColor, 2);
    if (s->mask & 0x100) UseAlternate(true);
    return true;
}

void CBK_Static::MakeFonts() {
    LOGFONT lf;
    GetDefaultLogFont(&lf);
    lf.lfHeight = fontHeight;
    lf.lfWeight = 700;
    normalFont = pg::Font(lf);
    alternateFont = pg::Font(lf);
}

void CBK_Static::Setup(int id, const char* t, int height, COLORREF color, uint32_t st, const CBK_DIB* pic,
                       const RECT* picRect) {
    controlId = id;
    fontHeight = height;
    style = st;
    normalColor = alternateColor = color;
    backColor = pg::RGB(212, 208, 200);
    // Text and background choices are read from display, not style. The low seven bits pass
    // straight through, 0x400 becomes 0x200 and 0x800 becomes 0x400, so style 0x450 gives 0x250.
    display &= ~(0x7Fu | 0x200u | 0x400u);
    display |= st & 0x7F;
    if (st & 0x400) display |= 0x200;
    if (st & 0x800) display |= 0x400;
    // 0 is centred, 1 left and 2 right. Bit 0x100 wins over 0x80, and 0x80 over 0x200.
    alignment = (st & 0x100) ? 0 : (st & 0x80) ? 1 : (st & 0x200) ? 2 : 0;
    if (t && *t) CopyCut(text, sizeof text, t);
    else if ((st & 0x1) && Handle()) CopyCut(text, sizeof text, pw::GetWindowString(Handle()).c_str());
    // SetPicture tests style bits, so style is stored before this. It may also resize the window,
    // which is why the client size for scrollRect is read afterwards.
    if (pic) SetPicture(pic, picRect);
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    scrollRect = RECT{0, 0, c.right, c.bottom};
    backgroundCopied = false;
    // ArmMarquee measures the text with the current font against scrollRect, so both must be ready
    // before it runs.
    MakeFonts();
    SetSkinned();
    ArmMarquee();
}

void CBK_Static::SetText(const char* t) {
    CopyCut(text, sizeof text, t);
    ArmMarquee();
}

// which is a bit mask, and 3 sets both colours. The result is then the old normal colour, because
// that slot is handled last; with neither bit set it is -1 cast to COLORREF. A repaint is
// requested only if the colour in use changes.
COLORREF CBK_Static::SetColor(COLORREF color, int which) {
    COLORREF prev = static_cast<COLORREF>(-1);
    bool repaint = false;
    if (which & 2) {
        prev = alternateColor;
        repaint |= alternateColor != color && currentColor == &alternateColor;
        alternateColor = color;
    }
    if (which & 1) {
        prev = normalColor;
        repaint |= normalColor != color && currentColor == &normalColor;
        normalColor = color;
    }
    if (repaint) Invalidate(false);
    return prev;
}

// Takes exactly 1 or 2, not a mask as SetColor does; 3 gives the -1 value.
COLORREF CBK_Static::GetColor(int which) const {
    return which == 1 ? normalColor : which == 2 ? alternateColor : static_cast<COLORREF>(-1);
}

void CBK_Static::SetBackColor(COLORREF color) {
    backColor = color;
    Invalidate(false);
}

void CBK_Static::SetFont(const LOGFONT& lf, int which) {
    if (which & 1) normalFont = pg::Font(lf);
    if (which & 2) alternateFont = pg::Font(lf);
    Invalidate(false);
}

int CBK_Static::GetFont(LOGFONT* out, int which) const {
    if (!out || (which != 1 && which != 2)) return 0;
    *out = which == 1 ? normalFont.lf : alternateFont.lf;
    return static_cast<int>(sizeof(LOGFONT));
}

void CBK_Static::UseAlternate(bool on) {
    currentColor = on ? &alternateColor : &normalColor;
    currentFont = on ? &alternateFont : &normalFont;
    Invalidate(true);
}

// Resizes r of src in one direction while both end caps keep their size. Mode 1 changes the width
// and keeps the height of r, mode 2 the reverse, and another mode returns false.
bool CBK_Static::BuildSlicedPicture(CBK_DIB* out, const CBK_DIB* src, const RECT& r, int width, int height) const {
    if (sliceMode == 1) {
        RECT lc{r.left, r.top, r.left + sliceLeft, r.bottom}, rc{r.right - sliceRight, r.top, r.right, r.bottom};
        // The single column right of the left cap is stretched over the middle. Caps of 10 and 10
        // in a target 100 wide leave it 80 pixels.
        RECT mid{r.left + sliceLeft, r.top, r.left + sliceLeft + 1, r.bottom};
        CBK_DIB a, b, m;
        if (!out->Create(width, r.Height(), 24, 0)) return false;
        if (a.CopyFrom(src, &lc)) a.PasteInto(out, 0, 0);
        if (width - sliceLeft - sliceRight > 0 && m.CopyScaled(src, &mid, width - sliceLeft - sliceRight, r.Height(), 2))
            m.PasteInto(out, sliceLeft, 0);
        if (b.CopyFrom(src, &rc)) b.PasteInto(out, width - sliceRight, 0);
        return true;
    }
    if (sliceMode == 2) {
        RECT tc{r.left, r.top, r.right, r.top + sliceTop}, bc{r.left, r.bottom - sliceBottom, r.right, r.bottom};
        RECT mid{r.left, r.top + sliceTop, r.right, r.top + sliceTop + 1};
        CBK_DIB a, b, m;
        if (!out->Create(r.Width(), height, 24, 0)) return false;
        if (a.CopyFrom(src, &tc)) a.PasteInto(out, 0, 0);
        if (height - sliceTop - sliceBottom > 0 && m.CopyScaled(src, &mid, r.Width(), height - sliceTop - sliceBottom, 4))
            m.PasteInto(out, 0, sliceTop);
        if (b.CopyFrom(src, &bc)) b.PasteInto(out, 0, height - sliceBottom);
        return true;
    }
    return false;
}

// rect is in pixels of src, and null keeps the previous one. A rectangle reaching outside src is
// refused and pictureRect restored, so GetPictureRect still describes the stored picture.
bool CBK_Static::SetPicture(const CBK_DIB* src, const RECT* rect) {
    if (!src) return false;
    RECT prev = pictureRect;
    if (rect) pictureRect = *rect;
    if (pictureRect.left < 0 || pictureRect.top < 0 || pictureRect.right > src->Width() ||
        pictureRect.bottom > src->Rows()) {
        pictureRect = prev;
        return false;
    }
    if (!picture) picture = new CBK_DIB();
    if (style & 0x4000) {
        RECT c{};
        if (Handle()) pw::GetClientRect(Handle(), &c);
        CBK_DIB cut;
        pictureOK = BuildSlicedPicture(&cut, src, pictureRect, c.right, c.bottom);
        if (pictureOK) {
            RECT all{0, 0, cut.Width(), cut.Rows()};
            pictureOK = picture->CopyFrom(&cut, &all);
        }
    } else {
        pictureOK = picture->CopyFrom(src, &pictureRect);
    }
    if (pictureOK && (style & 0x1000) && Handle())
        pw::SetWindowPos(Handle(), nullptr, 0, 0, picture->Width(), picture->Rows(),
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    Invalidate(false);
    return pictureOK;
}

// The rectangle refers to the source given to SetPicture, not to the stored cut. Returns false
// until a SetPicture call has passed its range check.
bool CBK_Static::GetPictureRect(RECT* out) const {
    if (!out || !picture) return false;
    *out = pictureRect;
    return true;
}

void CBK_Static::SetSliceParams(int left, int top, int right, int bottom, int mode) {
    sliceLeft = left;
    sliceTop = top;
    sliceRight = right;
    sliceBottom = bottom;
    if (mode) sliceMode = mode;
}

void CBK_Static::Invalidate(bool erase) {
    if (!frozen && Handle()) pw::InvalidateRect(Handle(), nullptr, erase);
}

void CBK_Static::ArmMarquee() {
    if (!Handle()) return;
    if (text[0] == 0 || !(display & 0x40) || scrollRect.Width() <= 2) {
        Invalidate(false);
        return;
    }
    if (marqueeTimer) pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
    marqueeTimer = 0;
    marqueeElapsed = textWidth = scrollOffset = 0;
    HDC dc = pw::GetDC(Handle());
    pg::HFONT old = dc->SelectObject(currentFont);
    pg::SIZE sz = dc->GetTextExtent(text);
    dc->SelectObject(old);
    pw::ReleaseDC(Handle(), dc);
    // Text that fits stays still: marqueeTimer remains 0, and DrawTextPart then uses the normal
    // alignment. A 300-pixel text in a 200-pixel field scrolls.
    if (sz.cx > scrollRect.Width()) {
        textWidth = sz.cx;
        lastTick = pw::ClockNow();
        marqueeTimer = pw::SetTimer(Handle(), static_cast<uintptr_t>(controlId), 30, nullptr);
    }
    Invalidate(false);
}

void CBK_Static::DrawTextPart(HDC dc, const RECT& c) {
    dc->SetBkMode(pg::TRANSPARENT);
    pg::HFONT oldFont = dc->SelectObject(currentFont);
    std::string work = text;
    if (display & 0x20) {
        // Shorten with "..." until it fits.
        for (;;) {
            pg::SIZE sz = dc->GetTextExtent(work);
            // Each pass makes work one character shorter, so the loop ends. The size test also
            // keeps size() - 3 from wrapping.
            if (sz.cx <= c.Width() || sz.cx == 0 || work.size() < 4) break;
            work.replace(work.size() - 3, 3, "...");
            work.pop_back();
        }
    }
    pg::SIZE sz = dc->GetTextExtent(work);
    // Centres the line and moves it down by 1: height 20 and text height 13 give 10 - 6 + 1 = 5.
    const int32_t y = c.top + c.Height() / 2 - sz.cy / 2 + 1;
    dc->SetTextColor(*currentColor);
    if (display & 0x200) {
        RECT r = c;
        uint32_t f = pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_PATH_ELLIPSIS | pg::DT_NOPREFIX;
        f |= alignment == 1 ? pg::DT_LEFT : alignment == 2 ? pg::DT_RIGHT : pg::DT_CENTER;
        dc->DrawText(work, &r, f);
    } else if (display & 0x400) {
        RECT r = c;
        uint32_t f = pg::DT_WORDBREAK | pg::DT_EXPANDTABS | pg::DT_NOPREFIX;
        int a = alignment;
        // Display bit 0x1 with alignment 0 hands the choice to the window's own SS_ style;
        // anything but SS_RIGHT and SS_CENTER becomes left.
        if ((display & 0x1) && a == 0) {
            uint32_t ss = static_cast<uint32_t>(pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE)) & pw::SS_TYPEMASK;
            a = ss == pw::SS_RIGHT ? 2 : ss == pw::SS_CENTER ? 0 : 1;
        }
        f |= a == 2 ? pg::DT_RIGHT : a == 1 ? pg::DT_LEFT : pg::DT_CENTER;
        dc->DrawText(work, &r, f);
    } else {
        int32_t x;
        uint32_t ta;
        if (marqueeTimer) {
            // The marquee ignores alignment. A growing scrollOffset moves the text left, and an
            // offset of -200 puts it 200 pixels right of c.left.
            x = c.left - scrollOffset;
            ta = pg::TA_LEFT;
        } else if (alignment == 1) {
            x = c.left;
            ta = pg::TA_LEFT;
        } else if (alignment == 2) {
            x = c.right;
            ta = pg::TA_RIGHT;
        } else {
            x = c.left + c.Width() / 2;
            ta = pg::TA_CENTER;
        }
        dc->SetTextAlign(ta);
        if (display & 0x2) {
            dc->SetTextColor(pg::RGB(255, 255, 255));
            dc->TextOut(x + 1, y + 1, work);
            dc->SetTextColor(*currentColor);
        }
        dc->TextOut(x, y, work);
        // The same DC goes on to the listeners, so the alignment is put back.
        dc->SetTextAlign(pg::TA_LEFT);
    }
    dc->SelectObject(oldFont);
}

void CBK_Static::Paint() {
    pw::PAINTSTRUCT ps;
    HDC win = pw::BeginPaint(Handle(), &ps);
    if (!win) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    CBK_ControlEvent ev(Handle(), controlId);
    // Even when frozen, BeginPaint and EndPaint must run, or the window would stay invalid and
    // WM_PAINT would keep coming.
    if (frozen) {
        pw::EndPaint(Handle(), &ps);
        return;
    }
    if (style & 0x2000) {
        DrawTextPart(win, c);
        FirePainted(ev, win);
        pw::EndPaint(Handle(), &ps);
        return;
    }
    HDC mem = pg::CreateCompatibleDC(win);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(win, c.right, c.bottom);
    pg::HBITMAP old = mem->SelectObject(bm);
    // The parent's pixels are taken once and reused until backgroundCopied is cleared. o becomes
    // the control's position in the parent, so a control at 40,25 copies from there.
    if ((display & 0x4) && !backgroundCopied) {
        HWND parent = pw::GetParent(Handle());
        POINT o{0, 0};
        pw::MapWindowPoints(Handle(), parent, &o, 1);
        HDC pdc = pw::GetDC(parent);
        backgroundCopy.Create(std::max(1, c.right), std::max(1, c.bottom));
        pg::Bitmap holder;
        holder.surface.Create(std::max(1, c.right), std::max(1, c.bottom));
        HDC tmp = pg::CreateCompatibleDC(win);
        pg::HBITMAP tOld = tmp->SelectObject(&holder);
        tmp->BitBlt(0, 0, c.right, c.bottom, pdc, o.x, o.y, pg::SRCCOPY);
        tmp->SelectObject(tOld);
        pg::DeleteDC(tmp);
        backgroundCopy = holder.surface;
        pw::ReleaseDC(parent, pdc);
        backgroundCopied = true;
    }
    // The first match wins: parent copy, black, backColor, picture, then light grey. A picture
    // therefore shows only while bits 0x4, 0x8 and 0x10 are clear.
    if (display & 0x4) {
        bm->surface.CopyFrom(backgroundCopy, 0, 0, 0, 0, c.right, c.bottom);
    } else if (display & 0x8) {
        mem->FillSolidRect(&c, pg::RGB(0, 0, 0));
    } else if (display & 0x10) {
        mem->FillSolidRect(&c, backColor);
    } else if (pictureOK && picture) {
        picture->DrawPart(mem, 0, 0, picture->Width(), picture->Rows(), 0, 0);
    } else {
        mem->FillRect(&c, static_cast<pg::HBRUSH>(pg::GetStockObject(pg::LTGRAY_BRUSH)));
    }
    DrawTextPart(mem, c);
    FirePainted(ev, mem);
    win->BitBlt(0, 0, c.right, c.bottom, mem, 0, 0, pg::SRCCOPY);
    mem->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(mem);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBK_Static::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_TIMER:
            if (static_cast<int>(w) != controlId || !marqueeTimer) return Default(msg, w, l);
            {
                uint32_t now = pw::ClockNow();
                // Unsigned subtraction stays right when the 32-bit clock value wraps.
                marqueeElapsed += static_cast<int>(now - lastTick);
                lastTick = now;
                if (marqueeElapsed > 2000) {
                    ++scrollOffset;
                    // Once the text has left on the left side it comes in again from the right:
                    // with text 300 and field 200 the offset reaches 299, then continues from
                    // -200. Setting the elapsed time to 2000 avoids a second rest and keeps the
                    // counter small.
                    if (scrollOffset >= textWidth) {
                        marqueeElapsed = 2000;
                        scrollOffset = -scrollRect.Width();
                    }
                    Invalidate(false);
                }
            }
            return 0;
        case pw::WM_DESTROY:
            if (marqueeTimer) pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
            marqueeTimer = 0;
            backgroundCopy.Release();
            backgroundCopied = false;
            return Default(msg, w, l);
        case pw::WM_SIZE: {
            const int width = pw::LOWORD(static_cast<uintptr_t>(l)), height = pw::HIWORD(static_cast<uintptr_t>(l));
            // Both caps and more than one pixel between them must fit: with caps of 10 and 10 the
            // width must be at least 22.
            if ((style & 0x4000) && picture && sliceLeft + sliceRight + 1 < width && sliceTop + sliceBottom + 1 < height) {
                // The source is a copy because picture itself is overwritten below. The caps are
                // copied unscaled, so they survive repeated resizing.
                CBK_DIB current(*picture);
                RECT all{0, 0, current.Width(), current.Rows()};
                CBK_DIB cut;
                if (BuildSlicedPicture(&cut, &current, all, width, height)) {
                    RECT r{0, 0, cut.Width(), cut.Rows()};
                    pictureOK = picture->CopyFrom(&cut, &r);
                }
                scrollRect = RECT{0, 0, width, height};
                backgroundCopied = false;
            }
            LRESULT r = Default(msg, w, l);
            ArmMarquee();
            return r;
        }
        case pw::WM_MOUSEMOVE:
            if (!frozen) ReportMouseMove(static_cast<WPARAM>(controlId), l);
            return Default(msg, w, l);
        case pw::WM_SETTEXT: {
            Default(msg, w, l);
            SetText(reinterpret_cast<const char*>(l));
            return 1;
        }
        case pw::WM_NCHITTEST: return Default(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
