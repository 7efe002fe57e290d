// The fader.
#include "ui/controls/input/BK_Fader.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/DC.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Gives each slot an empty picture object at once, so the other methods can ask IsEmpty() or call
// Release() without a null check. The loop variable is a reference because the new pointer has to
// land in the array itself.
CBK_Fader::CBK_Fader() {
    for (auto& p : pictures) p = new CBK_DIB();
    // How bar mode uses the entries: 0 fills up to the value, 1 replaces 0 while the position
    // equals the reference, 2 is the frame, 3 replaces 2 at the low end when style 0x100 is set,
    // and 4 fills the rest.
    barColors[0] = pg::RGB(13, 13, 128);
    barColors[1] = pg::RGB(50, 50, 50);
    barColors[2] = pg::RGB(50, 50, 50);
    barColors[3] = pg::RGB(240, 13, 13);
    barColors[4] = pg::RGB(190, 190, 190);
}

CBK_Fader::~CBK_Fader() {
    for (auto* p : pictures) delete p;
}

// Unpacks some style bits into fields, while others, such as 0x80, 0x4000 and 0x8000, are tested
// in style directly, so both forms must stay in step. Example: 0x1001 gives a horizontal, bipolar
// fader. The call also overwrites disabled, so a state set earlier through Enable is lost, and it
// makes the next paint copy the parent's background again.
void CBK_Fader::SetStyle(int st, int ext) {
    style = st;
    extStyle = ext;
    horizontal = (st & 0x1) != 0;
    copyParentBackground = (st & 0x2) != 0;
    sizeToPicture = (st & 0x4) != 0;
    splitThumb = (st & 0x8) != 0;
    disabled = (st & 0x10) != 0;
    syncRedraw = (st & 0x20) != 0;
    systemGroove = (st & 0x40) != 0;
    bipolar = (st & 0x1000) != 0;
    backgroundCaptured = 0;
}

// Starts with the range 0 to maxValue; another minimum needs SetRange afterwards. The position p
// is passed on without clamping. It also becomes the remembered position, so a double click on a
// fader still standing at its reference returns to p.
void CBK_Fader::Setup(int id, int maxValue, int ref, int p, HWND own, int st, int ext) {
    SetSkinned();
    owner = own;
    controlId = id;
    SetStyle(st, ext);
    maximum = maxValue;
    minimum = 0;
    remembered = p;
    OnSetPos(p);
    reference = ref;
    pageStep = 10;
    // Style 0x80 forces the window to a height of 10 pixels and keeps its width. The client
    // rectangle is read after this, so it already has the new height.
    if ((st & 0x80) && Handle()) {
        RECT wr{};
        pw::GetWindowRect(Handle(), &wr);
        pw::SetWindowPos(Handle(), nullptr, 0, 0, wr.Width(), 10, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    if (Handle()) pw::GetClientRect(Handle(), &clientRect);
}

// Applies the parts selected by mask in a fixed order, since later parts read what earlier ones
// stored. True means that the control was attached; a picture refused by SetPicture does not
// change the result.
bool CBK_Fader::SetupFromSkin(HWND dialog, int id, const FaderSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask, s->windowStyle, s->windowRect)) return false;
    // Comes before the pictures, because SetPicture cuts them with these slice sizes.
    if (s->mask & 0x8) SetSliceParams(s->sliceA, s->sliceB, s->sliceC, s->sliceD, s->sliceStyle);
    if (s->mask & 0x10) Setup(id, s->maximum, s->reference, s->pos, dialog, s->style, s->extStyle);
    // Has to follow Setup, which resets the minimum to 0, and precede the pictures, because slice
    // style 2 places its centre piece by range and reference.
    if (s->mask & 0x20) SetRange(s->rangeMin, s->rangeMax, s->reference);
    if (s->mask & 0x40) SetPicture(0, s->trackPicture, &s->trackRect);
    if (s->mask & 0x80) SetPicture(1, s->thumbPicture, &s->thumbRect);
    if (s->mask & 0x100) SetPicture(2, s->referencePicture, &s->referenceRect);
    // Slot 3, the thumb shown on alternate timer ticks, is not filled here and needs its own
    // SetPicture call.
    if (s->mask & 0x200) SetPicture(4, s->disabledPicture, &s->disabledRect);
    if (s->mask & 0x400) SetTrackMargins(&s->margins);
    return true;
}

// A reference outside the new range is ignored and the old one stays, even if that now lies
// outside too. With lo above hi no reference is accepted. The position is left alone, which is why
// the trackbar messages call SetPosRule right after this.
void CBK_Fader::SetRange(int lo, int hi, int ref) {
    minimum = lo;
    maximum = hi;
    if (lo <= ref && ref <= hi) reference = ref;
}

void CBK_Fader::SetRange(int lo, int hi, int ref, int rem) {
    SetRange(lo, hi, ref);
    if (lo <= ref && ref <= hi) remembered = rem;
}

// Returns the previous step, which TBM_SETPAGESIZE passes back to its sender.
int CBK_Fader::SetPageStep(int step) {
    int prev = pageStep;
    pageStep = step;
    return prev;
}

void CBK_Fader::SetBarColors(COLORREF a, COLORREF b, COLORREF c, COLORREF d, COLORREF e) {
    barColors[0] = a, barColors[1] = b, barColors[2] = c, barColors[3] = d, barColors[4] = e;
}

// A style of 0 keeps the current slice style and changes just the four sizes. Pictures already
// built keep their old cut until SetPicture runs again.
void CBK_Fader::SetSliceParams(int a, int b, int c, int d, int st) {
    slice[0] = a, slice[1] = b, slice[2] = c, slice[3] = d;
    if (st) sliceStyle = static_cast<int16_t>(st);
}

void CBK_Fader::SetTrackMargins(const RECT* m) {
    if (m) trackMargins = *m;
}

void CBK_Fader::SetThumbSize(int w, int h) {
    thumbWidth = w;
    thumbHeight = h;
}

int CBK_Fader::GetThumbSize(int* w, int* h) const {
    if (w) *w = thumbWidth;
    if (h) *h = thumbHeight;
    return 1;
}

// Compares the old and new state so that a repeated call with the same state causes no repaint.
void CBK_Fader::Enable(bool enable, bool redraw) {
    int was = disabled;
    disabled = enable ? 0 : 1;
    if (redraw && was != disabled && Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

// Builds a picture fitted to the window from a small source: the ends are copied at their own size
// and the parts between are stretched from a single row or column. Styles 1 and 2 take the height
// from the window and the width from the source, style 3 the reverse. The size is that of the
// window at this moment; after a resize the result is not rebuilt here.
bool CBK_Fader::BuildSlicedPicture(CBK_DIB* target, const CBK_DIB* src, int left, int top, int right, int bottom) const {
    if (!target || !src) return false;
    RECT wr{};
    if (Handle()) pw::GetWindowRect(Handle(), &wr);
    const int W = wr.Width(), H = wr.Height();
    const int A = slice[0], B = slice[1], C = slice[2], D = slice[3];
    const int width = right - left;
    // Pieces with no width or height are skipped, so a window too small for the middle part gets
    // just the end pieces.
    auto piece = [&](RECT r, int w, int h, int flags, int x, int y) {
        if (w <= 0 || h <= 0) return;
        CBK_DIB p;
        if (p.CopyScaled(src, &r, w, h, flags)) p.PasteInto(target, x, y);
    };
    // Upright track with two ends. With H = 100, A = 10 and C = 15, the top end fills rows 0 to 9,
    // the row below it in the source is stretched over 75 rows, and the bottom end starts at row
    // 85.
    if (sliceStyle == 1) {
        if (!target->Create(width, H, 24, 0)) return false;
        piece(RECT{left, top, right, top + A}, width, A, 0, 0, 0);
        piece(RECT{left, top + A, right, top + A + 1}, width, H - A - C, 4, 0, A);
        piece(RECT{left, bottom - C, right, bottom}, width, C, 0, 0, H - C);
        return true;
    }
    // Upright track with a centre piece of height D that marks the reference. w is the distance of
    // that piece's middle from the bottom edge, so a higher reference moves it up.
    if (sliceStyle == 2) {
        if (!target->Create(width, H, 24, 0)) return false;
        // An empty range puts the centre piece at the bottom instead of dividing by zero.
        int w = maximum > minimum
                    ? static_cast<int>(static_cast<int64_t>(reference - minimum) * (H - D) / (maximum - minimum)) + D / 2
                    : D / 2;
        // Example: range 0 to 100, reference 50, H = 100, D = 10, A = C = 5. Then w = 50 * 90 /
        // 100 + 5 = 50, upper = 100 - 5 - 5 - 50 = 40 and lower = 40, so the centre piece covers
        // rows 45 to 54. The clamp to 0 handles a reference so near an end that no stretched part
        // fits there.
        int upper = std::max(0, H - (D + 1) / 2 - A - w);
        int lower = std::max(0, H - C - D - A - upper);
        int y = 0;
        piece(RECT{left, top, right, top + A}, width, A, 0, 0, y);
        y += A;
        piece(RECT{left, top + A, right, top + A + 1}, width, upper, 4, 0, y);
        y += upper;
        piece(RECT{left, top + B, right, top + B + D}, width, D, 0, 0, y);
        y += D;
        piece(RECT{left, bottom - C - 1, right, bottom - C}, width, lower, 4, 0, y);
        // Placed from the bottom edge and not from y, so it stays on the edge even when a
        // stretched part was clamped.
        piece(RECT{left, bottom - C, right, bottom}, width, C, 0, 0, H - C);
        return true;
    }
    // Horizontal track: B is the width of the left end, D that of the right end, and A and C are
    // not used. With W = 200, B = 8 and D = 12, one source column is stretched over the 180 pixels
    // between them.
    if (sliceStyle == 3) {
        const int h = bottom - top;
        if (!target->Create(W, h, 24, 0)) return false;
        piece(RECT{left, top, left + B, bottom}, B, h, 0, 0, 0);
        piece(RECT{left + B, top, left + B + 1, bottom}, W - B - D, h, 2, B, 0);
        piece(RECT{right - D, top, right, bottom}, D, h, 0, W - D, 0);
        return true;
    }
    return false;
}

// Fills one slot, or empties it when src is null. A null rect reuses the rectangle stored for the
// slot before. A slot number outside 0 to 4 is ignored and still reported as success.
bool CBK_Fader::SetPicture(int slot, const CBK_DIB* src, const RECT* rect) {
    if (slot < 0 || slot > 4) return true;
    RECT prev = slotRects[slot];
    if (rect) slotRects[slot] = *rect;
    if (src) {
        const RECT& r = slotRects[slot];
        // Checked before the old picture is released, so a rectangle that does not fit the source
        // leaves both the old picture and the old rectangle in place.
        if (r.left < 0 || r.top < 0 || r.right > src->Width() || r.bottom > src->Height()) {
            slotRects[slot] = prev;
            return false;
        }
    }
    // From here on the old picture is gone, even if the copy below fails.
    pictures[slot]->Release();
    if (!src) return true;
    const RECT& r = slotRects[slot];
    bool ok;
    // Style 0x8000 slices the track, and the other slots too when the thumb is split. The cut uses
    // the window size, range, reference and slice sizes as they stand now, so these must be set
    // first.
    if ((style & 0x8000) && (slot == 0 || splitThumb))
        ok = BuildSlicedPicture(pictures[slot], src, r.left, r.top, r.right, r.bottom);
    else
        ok = pictures[slot]->CopyFrom(src, &r);
    if (!ok) return false;
    // Style 0x4 makes the window take the size of the track picture, after any slicing.
    if (slot == 0 && (style & 0x4) && Handle())
        pw::SetWindowPos(Handle(), nullptr, 0, 0, pictures[0]->Width(), pictures[0]->Rows(),
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    // Slot 1 alone sets the thumb size. Layout needs it for the thumb's travel and hit area, and
    // the other thumb pictures are placed by the same rectangle.
    if (slot == 1) SetThumbSize(pictures[1]->Width(), pictures[1]->Rows());
    return true;
}

CBK_DIB* CBK_Fader::GetSlotPicture(int slot) { return slot >= 0 && slot <= 4 ? pictures[slot] : nullptr; }

// Writes to out only when the slot holds a picture; otherwise it returns 0 and leaves out
// untouched.
int CBK_Fader::GetSlotRect(int slot, RECT* out) const {
    if (!out || slot < 0 || slot > 4 || pictures[slot]->IsEmpty()) return 0;
    *out = slotRects[slot];
    return 1;
}

// Maps a position linearly to a pixel along the travel. For 0 to 100 over pixels 10 to 190,
// position 25 gives 10 + 180 * 25 / 100 = 55 horizontally and 190 - 45 = 145 upright, where the
// minimum is at the bottom. The products use 64 bits so that large ranges do not overflow.
int CBK_Fader::PixelOf(int v) const {
    // An empty range would divide by zero, so the thumb goes to the right end or, upright, to the
    // bottom.
    if (maximum == minimum) return horizontal ? pixelAtMaximum : pixelAtMinimum;
    const int64_t span = static_cast<int64_t>(maximum) - minimum;
    if (horizontal)
        return static_cast<int>(pixelAtMinimum + static_cast<int64_t>(pixelAtMaximum - pixelAtMinimum) * (v - minimum) / span);
    return static_cast<int>(pixelAtMinimum - static_cast<int64_t>(pixelAtMinimum - pixelAtMaximum) * (v - minimum) / span);
}

// Recomputes the travel and the thumb rectangle from the current client size. Paint and the mouse
// presses call it first, so a resize needs no handling of its own.
void CBK_Fader::Layout() {
    if (Handle()) pw::GetClientRect(Handle(), &clientRect);
    const int width = clientRect.Width(), height = clientRect.Height();
    const bool bar = style & (0x80 | 0x1000);
    // Bars use the whole client length, without track margins or room for a thumb.
    if (bar) {
        if (horizontal) pixelAtMinimum = 0, pixelAtMaximum = width;
        else pixelAtMinimum = height, pixelAtMaximum = 0;
    } else if (horizontal) {
        // The travel ends are positions of the thumb's centre, and the two roundings make odd
        // sizes fit. With width 200, thumb 11 and no margins, the centre runs from 5 to 194; at
        // 194 the thumb covers 189 to 200, exactly up to the edge.
        pixelAtMinimum = trackMargins.left + thumbWidth / 2;
        pixelAtMaximum = width - (thumbWidth + 1) / 2 - trackMargins.right;
    } else {
        pixelAtMaximum = trackMargins.top + thumbHeight / 2;
        pixelAtMinimum = height - (thumbHeight + 1) / 2 - trackMargins.bottom;
    }
    // During a drag the thumb keeps the pixel under the mouse. Taking it from pos would make it
    // jump between whole positions when the range is small.
    if (!dragging) thumbPixel = PixelOf(pos);
    referencePixel = PixelOf(reference);
    if (bar) {
        thumbRect = RECT{};
    } else if (horizontal) {
        int l = clientRect.left + thumbPixel - thumbWidth / 2, t = clientRect.top + (height - thumbHeight) / 2;
        thumbRect = RECT{l, t, l + thumbWidth, t + thumbHeight};
    } else {
        int l = clientRect.left + (width - thumbWidth) / 2, t = clientRect.top + thumbPixel - thumbHeight / 2;
        thumbRect = RECT{l, t, l + thumbWidth, t + thumbHeight};
    }
}

// A thumb thinner than 7 pixels along its travel can be grabbed 3 pixels beyond each side, so one
// of 5 pixels reacts over 11. The drawn rectangle is unchanged, as the widening is done on a copy.
bool CBK_Fader::HitsThumb(POINT p) const {
    RECT r = thumbRect;
    if (horizontal && thumbWidth < 7) r.left -= 3, r.right += 3;
    if (!horizontal && thumbHeight < 7) r.top -= 3, r.bottom += 3;
    return pg::PtInRect(&r, p);
}

// Reports the position twice: as a posted scroll message to the owner, unless style 0x4000 turns
// that off, and as a direct call to the listeners. Without an owner neither happens. Code 4 is a
// settled position, 5 a drag under way, and 6 and 7 a drag beyond the minimum or maximum end.
void CBK_Fader::Notify(int code) {
    if (!owner) return;
    // Style 0x200 makes a horizontal fader report as a vertical one.
    const bool vertical = !horizontal || (style & 0x200);
    // The message carries just the low 16 bits of the position, so -1 arrives as 0xFFFF. A
    // receiver with a larger range has to ask for the position with TBM_GETPOS.
    if (!(style & 0x4000) && pw::IsWindow(owner))
        pw::PostMessage(owner, vertical ? pw::WM_VSCROLL : pw::WM_HSCROLL,
                        pw::MAKEWPARAM(static_cast<uint32_t>(code), static_cast<uint32_t>(pos & 0xFFFF)),
                        reinterpret_cast<LPARAM>(Handle()));
    CBK_ControlEvent ev(Handle(), controlId);
    Fire<CBK_FaderListener>([&](CBK_FaderListener* l) { l->OnPositionChanged(ev, pos, vertical ? 0 : 1); });
}

// Common path for position changes that should clamp, repaint and perhaps notify. An unchanged
// position returns early, so setting the same value again sends nothing.
void CBK_Fader::SetPosRule(int p, bool notify) {
    // std::clamp requires its lower bound not to exceed the upper one; the min and max keep that
    // true for a range given in reverse.
    p = std::clamp(p, std::min(minimum, maximum), std::max(minimum, maximum));
    if (p == pos) return;
    OnSetPos(p);
    Layout();
    // Repeated here because Layout leaves thumbPixel alone during a drag.
    thumbPixel = PixelOf(pos);
    if (Handle()) pw::InvalidateRect(Handle(), &clientRect, true);
    if (notify) Notify(4);
}

// With respectDrag set, a change from the program is dropped, not postponed, while the user holds
// the thumb.
void CBK_Fader::SetPos(int p, bool respectDrag, bool notify) {
    if (respectDrag && dragging) return;
    SetPosRule(p, notify);
}

void CBK_Fader::StepBy(int delta) {
    int n = std::clamp(pos + delta, std::min(minimum, maximum), std::max(minimum, maximum));
    if (n != pos) SetPosRule(n, true);
}

// The fraction is cut off, so 3.9 becomes 3. Unlike SetPos, this neither clamps nor notifies, and
// a drag does not hold it back.
void CBK_Fader::SetValue(float value, unsigned, unsigned) {
    OnSetPos(static_cast<int>(value));
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

float CBK_Fader::GetValue(unsigned, unsigned) { return static_cast<float>(pos); }

// Code 1 is a press and 3 a release. Listeners are called even without an owner, in contrast to
// Notify.
void CBK_Fader::PostButton(int code) {
    if (owner && !(style & 0x4000) && pw::IsWindow(owner))
        pw::PostMessage(owner, kMsgFaderButton, static_cast<WPARAM>(code), static_cast<LPARAM>(controlId));
    CBK_ControlEvent ev(Handle(), controlId);
    Fire<CBK_FaderListener>([&](CBK_FaderListener* l) { l->OnMouseButton(ev, code, controlId); });
}

// Draws ground, track and thumb into a memory bitmap and copies it to the window in one step, so
// no half-drawn state is seen. Layout runs first because the drawing relies on its pixel
// positions.
void CBK_Fader::Paint() {
    pw::PAINTSTRUCT ps;
    HDC win = pw::BeginPaint(Handle(), &ps);
    if (!win) return;
    Layout();
    const RECT c = clientRect;
    HDC mem = pg::CreateCompatibleDC(win);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(win, c.right, c.bottom);
    pg::HBITMAP old = mem->SelectObject(bm);
    HWND parent = pw::GetParent(Handle());
    if (style & 0x2) {
        // The parent's pixels are copied once and reused for later paints. Changes in the parent's
        // background stay unseen until SetStyle or the window's destruction clears the flag.
        if (!backgroundCaptured && parent) {
            POINT o{0, 0};
            pw::MapWindowPoints(Handle(), parent, &o, 1);
            HDC pdc = pw::GetDC(parent);
            mem->BitBlt(0, 0, c.right, c.bottom, pdc, o.x, o.y, pg::SRCCOPY);
            // Saved before track and thumb are drawn, so the copy holds nothing but the ground.
            backgroundCopy = bm->surface;
            pw::ReleaseDC(parent, pdc);
            backgroundCaptured = 1;
        }
        bm->surface.CopyFrom(backgroundCopy, 0, 0, 0, 0, c.right, c.bottom);
    } else if (parent) {
        // Asks the parent for its dialog brush. The brush remains the parent's, so it is not
        // deleted here.
        auto brush = reinterpret_cast<pg::HBRUSH>(
            pw::SendMessage(parent, pw::WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(parent)));
        if (brush) mem->FillRect(&c, brush);
    }
    // Tests just 0x80, while Layout also treats 0x1000 as a bar. A bipolar fader therefore has a
    // bar's travel but still draws its track picture.
    const bool barMode = style & 0x80;
    if (!barMode && (style & 0x40)) {
        mem->FillSolidRect(&c, pg::GetSysColor(pg::COLOR_BTNFACE));
        if (horizontal) {
            int y = c.top + c.Height() / 2 - 1;
            mem->FillSolidRect(c.left, y, c.Width(), 1, pg::GetSysColor(pg::COLOR_BTNSHADOW));
            mem->FillSolidRect(c.left, y + 1, c.Width(), 1, pg::GetSysColor(pg::COLOR_BTNHIGHLIGHT));
        } else {
            int x = c.left + c.Width() / 2 - 1;
            mem->FillSolidRect(x, c.top, 1, c.Height(), pg::GetSysColor(pg::COLOR_BTNSHADOW));
            mem->FillSolidRect(x + 1, c.top, 1, c.Height(), pg::GetSysColor(pg::COLOR_BTNHIGHLIGHT));
        }
    } else if (!barMode) {
        if (!pictures[0]->IsEmpty()) {
            // Magenta is the skin pictures' transparent key: a track piece that shares
            // pixels with a neighbouring piece's keyed corner lets the ground show there.
            const CBK_DIB& t = *pictures[0];
            HDC src = pg::CreateCompatibleDC(win);
            pg::HBITMAP sbm = pg::CreateCompatibleBitmap(win, t.Width(), t.Rows());
            pg::HBITMAP sold = src->SelectObject(sbm);
            t.Draw(src, 0, 0);
            mem->TransparentBlt(c.left, c.top, c.Width(), c.Height(), src, 0, 0, t.Width(), t.Rows(),
                                pg::RGB(255, 0, 255));
            // GDI does not delete a bitmap that is selected into a DC, so the old one is put back
            // first.
            src->SelectObject(sold);
            pg::DeleteObject(sbm);
            pg::DeleteDC(src);
        }
    } else if (horizontal) {
        const COLORREF f = ((style & 0x100) && thumbPixel <= 1) ? barColors[3] : barColors[2];
        // A barColors[1] of -1 turns off the special colour at the reference.
        const COLORREF g = (pos == reference && barColors[1] != static_cast<COLORREF>(-1)) ? barColors[1] : barColors[0];
        const int w = c.Width(), h = c.Height();
        mem->FillSolidRect(c.left, c.top, w - 1, 1, f);
        mem->FillSolidRect(c.left, c.top + 1, thumbPixel - c.left, h - 2, g);
        mem->FillSolidRect(thumbPixel, c.top + 1, c.right - thumbPixel, h - 2, barColors[4]);
        mem->FillSolidRect(c.left, c.bottom - 1, w - 1, 1, f);
        mem->FillSolidRect(c.left, c.top, 1, h, f);
        mem->FillSolidRect(c.right - 1, c.top, 1, h, f);
        // Marks the value with a line in the frame's colour, left out at the reference and at the
        // left edge.
        if (pos != reference && thumbPixel != 0) mem->FillSolidRect(thumbPixel, c.top, 1, h, f);
    }
    if (thumbVisible) {
        if (bipolar) {
            // Shows the part of the thumb picture between reference and position. With the range
            // -50 to 50 on 200 pixels and reference 0, position 25 uncovers pixels 100 to 150; at
            // the reference there is nothing to draw.
            if (referencePixel != thumbPixel && !pictures[1]->IsEmpty()) {
                const int a = std::min(referencePixel, thumbPixel), b = std::max(referencePixel, thumbPixel);
                const CBK_DIB& p = *pictures[1];
                // The source starts at the same offset as the target, so the picture stands still
                // while the uncovered part grows or shrinks.
                if (horizontal) p.DrawPart(mem, a, 0, b - a, c.Height(), a, p.Rows() - c.Height());
                else p.DrawPart(mem, 0, a, c.Width(), b - a, 0, p.Rows() - b);
            }
        } else if (splitThumb) {
            const CBK_DIB& p = *pictures[1];
            if (!p.IsEmpty()) {
                const RECT& t = thumbRect;
                if (horizontal) {
                    // Each half comes from its own end of the picture, so a thumb set narrower
                    // than the picture loses its middle and keeps both ends. A width of 21 splits
                    // into 10 and 11.
                    int half = thumbWidth / 2;
                    p.DrawPart(mem, t.left, t.top, half, p.Rows(), 0, 0);
                    p.DrawPart(mem, t.left + half, t.top, thumbWidth - half, p.Rows(), p.Width() - (thumbWidth - half), 0);
                } else {
                    int half = thumbHeight / 2;
                    // Source offsets count from the bottom row of the picture.
                    p.DrawPart(mem, t.left, t.top, p.Width(), half, 0, p.Rows() - half);
                    p.DrawPart(mem, t.left, t.top + half, p.Width(), thumbHeight - half, 0, 0);
                }
            }
        } else if (disabled && !pictures[4]->IsEmpty()) {
            // The disabled picture takes precedence over the alternate and reference ones. Without
            // it, a disabled fader is drawn like an enabled one.
            pictures[4]->DrawKeyed(mem, thumbRect.left, thumbRect.top);
        } else if (alternateThumb) {
            pictures[3]->DrawKeyed(mem, thumbRect.left, thumbRect.top);
        } else if (pos == reference) {
            if (!pictures[2]->IsEmpty())
                pictures[2]->DrawStretched(mem, thumbRect.left, thumbRect.top, thumbRect.Width(), thumbRect.Height(), 0, 0,
                                           pictures[2]->Width(), pictures[2]->Rows());
        } else {
            pictures[1]->DrawKeyed(mem, thumbRect.left, thumbRect.top);
        }
    }
    win->BitBlt(0, 0, c.right, c.bottom, mem, 0, 0, pg::SRCCOPY);
    mem->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(mem);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBK_Fader::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    const bool barMode = style & (0x80 | 0x1000);
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        // The trackbar messages of dialogs whose template places a trackbar here. Positions
        // are the fader's own: an upright fader has its maximum at the top.
        case pw::TBM_GETPOS: return pos;
        case pw::TBM_GETRANGEMIN: return minimum;
        case pw::TBM_GETRANGEMAX: return maximum;
        case pw::TBM_SETRANGE:
            // Both limits arrive as signed 16-bit halves, the minimum in the low one: 0x0064FF9C
            // means -100 to 100.
            SetRange(static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF), reference);
            // Pulls the position into the new range without notifying the owner.
            SetPosRule(pos, false);
            if (w && Handle()) pw::InvalidateRect(Handle(), nullptr, true);
            return 0;
        case pw::TBM_SETRANGEMIN:
        case pw::TBM_SETRANGEMAX:
            if (msg == pw::TBM_SETRANGEMIN) SetRange(static_cast<int>(l), maximum, reference);
            else SetRange(minimum, static_cast<int>(l), reference);
            SetPosRule(pos, false);
            if (w && Handle()) pw::InvalidateRect(Handle(), nullptr, true);
            return 0;
        case pw::TBM_SETPOS: {
            // Clamped like a trackbar; a drag in progress keeps the hand's position.
            if (dragging) return 0;
            const int p = std::clamp(static_cast<int>(l), std::min(minimum, maximum), std::max(minimum, maximum));
            if (p != pos) {
                // Does not go through SetPosRule, which would always repaint; here the sender
                // decides that through w. No notification is sent.
                OnSetPos(p);
                Layout();
                if (w && Handle()) pw::InvalidateRect(Handle(), nullptr, true);
            }
            return 0;
        }
        case pw::TBM_SETPAGESIZE: return SetPageStep(static_cast<int>(l));
        case pw::TBM_GETPAGESIZE: return pageStep;
        case pw::WM_LBUTTONDOWN:
            if (!disabled) {
                Layout();
                if (barMode || HitsThumb(pt)) {
                    // With the mouse captured, the drag goes on when the pointer leaves the
                    // window.
                    pw::SetCapture(Handle());
                    lastMouseX = pt.x;
                    lastMouseY = pt.y;
                    dragging = 1;
                    // Starts from the thumb's centre and not from the mouse, so the thumb does not
                    // jump to the pointer when grabbed.
                    dragPixel = thumbPixel;
                } else {
                    // A click beside the thumb moves it one page towards the click, or by 1 with
                    // Shift held.
                    const int s = (w & pw::MK_SHIFT) ? 1 : pageStep;
                    if (horizontal) {
                        if (pt.x > thumbPixel + thumbWidth / 2) StepBy(s);
                        else if (pt.x < thumbPixel - thumbWidth / 2) StepBy(-s);
                    } else {
                        // Upright, smaller y values lie nearer the maximum, so the comparisons are
                        // reversed.
                        if (pt.y < thumbPixel - thumbHeight / 2) StepBy(s);
                        else if (pt.y > thumbPixel + thumbHeight / 2) StepBy(-s);
                    }
                }
            }
            PostButton(1);
            return Default(msg, w, l);
        case pw::WM_LBUTTONUP:
            if (dragging && !disabled) {
                pw::ReleaseCapture();
                // Closes the run of drag codes with a 4, so a receiver can tell the final position
                // from the moving ones.
                Notify(4);
                dragging = 0;
            }
            PostButton(3);
            return Default(msg, w, l);
        case pw::WM_MOUSEMOVE: {
            if (!dragging || disabled) {
                ReportMouseMove(static_cast<WPARAM>(controlId), l);
                return Default(msg, w, l);
            }
            double delta = horizontal ? pt.x - lastMouseX : pt.y - lastMouseY;
            // Bars follow both axes: right and up raise the value, left and down lower it. On a
            // horizontal bar, 4 pixels right and 3 up add 7.
            if (barMode) delta += horizontal ? (lastMouseY - pt.y) : (lastMouseX - pt.x);
            // With style 0x800, Shift slows the drag to a tenth. dragPixel keeps the fractions, so
            // ten moves of one pixel still add up to one.
            if ((style & 0x800) && (w & pw::MK_SHIFT)) delta *= 0.1;
            dragPixel += delta;
            lastMouseX = pt.x;
            lastMouseY = pt.y;
            int pixel = static_cast<int>(dragPixel);
            int code = 5;
            // Only pixel is limited to the travel, while dragPixel keeps the overshoot. After a
            // drag 30 pixels past the end, the mouse has to come back those 30 before the thumb
            // moves again.
            if (horizontal ? dragPixel < pixelAtMinimum : dragPixel > pixelAtMinimum) {
                pixel = pixelAtMinimum;
                code = 6;
            } else if (horizontal ? dragPixel > pixelAtMaximum : dragPixel < pixelAtMaximum) {
                pixel = pixelAtMaximum;
                code = 7;
            }
            thumbPixel = pixel;
            int value;
            // Without any travel the division below would be by zero, so the maximum is taken.
            // Otherwise this is the reverse of PixelOf: over pixels 10 to 190 and a range of 0 to
            // 100, pixel 55 gives 25 horizontally and 100 - 25 = 75 upright.
            if (pixelAtMaximum == pixelAtMinimum) value = maximum;
            else if (horizontal)
                value = static_cast<int>(minimum + static_cast<double>(pixel - pixelAtMinimum) * (maximum - minimum) /
                                                       (pixelAtMaximum - pixelAtMinimum));
            else
                value = static_cast<int>(maximum - static_cast<double>(pixel - pixelAtMaximum) * (maximum - minimum) /
                                                       (pixelAtMinimum - pixelAtMaximum));
            // SetPosRule would put thumbPixel back on the pixel of the rounded position and send a
            // second notification, so the value is stored directly.
            if (value != pos) OnSetPos(value);
            // With syncRedraw the window is painted before the owner hears of the move; otherwise
            // it waits for the next paint message.
            if (syncRedraw) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_ERASE | pw::RDW_UPDATENOW);
            else pw::InvalidateRect(Handle(), nullptr, true);
            Notify(code);
            return 0;
        }
        case pw::WM_LBUTTONDBLCLK:
            if (!disabled) {
                Layout();
                if (barMode || HitsThumb(pt)) {
                    // Switches between the reference and the last other position. With reference
                    // 50, a double click at 70 goes to 50 and the next one returns to 70.
                    if (pos == reference) {
                        SetPosRule(remembered, true);
                    } else {
                        remembered = pos;
                        SetPosRule(reference, true);
                    }
                } else {
                    // Windows sends the double click in place of the second press, so without this
                    // step fast clicking beside the thumb would lose every other page.
                    const int s = (w & pw::MK_SHIFT) ? 1 : pageStep;
                    if (horizontal) {
                        if (pt.x > thumbPixel + thumbWidth / 2) StepBy(s);
                        else if (pt.x < thumbPixel - thumbWidth / 2) StepBy(-s);
                    } else {
                        if (pt.y < thumbPixel - thumbHeight / 2) StepBy(s);
                        else if (pt.y > thumbPixel + thumbHeight / 2) StepBy(-s);
                    }
                }
            }
            return Default(msg, w, l);
        case kMsgWheelStep: {
            // Just the sign of the delta counts, not its size. Shift is read from the keyboard
            // because w carries the delta.
            const int16_t delta = static_cast<int16_t>(w & 0xFFFF);
            const int s = (pw::GetAsyncKeyState(pw::VK_SHIFT) & 0x8000) ? 1 : 10;
            if (delta > 0) StepBy(s);
            else if (delta < 0) StepBy(-s);
            return 1;
        }
        case pw::WM_KEYDOWN:
        case pw::WM_KEYUP:
            if (style & 0x2000) {
                const UINT flags = static_cast<UINT>((l >> 16) & 0xFFFF), repeat = static_cast<UINT>(l & 0xFFFF);
                // 0x4000 is the bit for a key that was already down, so automatic repeats are
                // dropped. It is tested for presses alone, since it is also set on a release.
                if (msg == pw::WM_KEYDOWN && (flags & 0x4000)) return 0;
                if (!(style & 0x4000))
                    pw::SendMessage(pw::GetParent(Handle()), msg, w, pw::MAKELONG(repeat, flags));
                CBK_ControlEvent ev(Handle(), controlId);
                Fire<CBK_FaderListener>([&](CBK_FaderListener* li) {
                    if (msg == pw::WM_KEYDOWN) li->OnKeyDown(ev, static_cast<UINT>(w), repeat, flags);
                    else li->OnKeyUp(ev, static_cast<UINT>(w), repeat, flags);
                });
            }
            return CBaseCtrl::WindowProc(msg, w, l);
        case pw::WM_TIMER:
            // Each timer message swaps between the alternate thumb and the usual one, whatever the
            // timer's id, so a running timer makes the thumb blink.
            alternateThumb = !alternateThumb;
            pw::InvalidateRect(Handle(), &clientRect, true);
            return 0;
        case pw::WM_CAPTURECHANGED: {
            LRESULT r = Default(msg, w, l);
            // If another window takes the capture, the drag ends here without a closing
            // notification, and the position stays where the last move put it.
            dragging = 0;
            return r;
        }
        // Lets the object copy a fresh background if it is attached to a new window.
        case pw::WM_DESTROY: backgroundCaptured = 0; return Default(msg, w, l);
        case pw::WM_ENABLE: Enable(w != 0, true); return Default(msg, w, l);
        case pw::WM_SIZE: return Default(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
