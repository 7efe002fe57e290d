// The multi-state button.
#include "ui/controls/input/BK_UniButton.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/controls/display/BK_ColorFrame.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Separate ids let WM_TIMER tell the two ticks apart and let either timer be stopped without
// touching the other.
constexpr uintptr_t kHoverTimer = 48, kRepeatTimer = 64;

// Copies at most size - 1 bytes and terminates the result, so size must be at least 1. A null
// input gives an empty string, and memmove keeps the copy correct even when the input is the
// button's own text buffer.
void CopyCut(char* out, size_t size, const char* in) {
    size_t n = in ? std::min(std::strlen(in), size - 1) : 0;
    if (n) std::memmove(out, in, n);
    out[n] = 0;
}

// The next auto-repeat interval: one millisecond shorter, with jumps at 150, 100, 65 and 25.
int NextRepeatInterval(int prev) {
    int n = prev - 1;
    if (n == 150) return 110;
    if (n == 100) return 70;
    if (n == 65) return 45;
    if (n == 25) return 20;
    return n < 1 ? 0 : n;
}
}  // namespace

// Registering the same string again yields the same message number, which is why WindowProc can
// register both names itself and still match.
void RegisterControlMessages() {
    pw::RegisterWindowMessage(kQueryDropMessage);
    pw::RegisterWindowMessage(kDoDropMessage);
}

// The face pointer refers into this object's own picture array, so it must point at a slot from
// the start: Paint falls back on it and SetFacePage compares against it.
CBK_UniButton::CBK_UniButton() {
    text[0] = 0;
    face = &pictures[0];
}

// The indicator picture is the one picture allocated on the heap, created by SetPicture on first
// use of slot 8; deleting null is harmless when it was never used.
CBK_UniButton::~CBK_UniButton() { delete indicatorPicture; }

// Each mask bit switches on one group of settings, and their order matters. Slice parameters come
// first because the pictures are cut as they are stored. Fonts, colours, hover picture and frame
// follow the pictures, because SetPictures runs Setup, which rebuilds the fonts and assigns the
// style and options the later calls depend on.
bool CBK_UniButton::SetupFromSkin(HWND dialog, int id, const UniButtonSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask, s->windowStyle, s->windowRect)) return false;
    if (s->mask & 0x8) SetSliceParams(s->slice.left, s->slice.top, s->slice.right, s->slice.bottom, s->sliceMode);
    if (s->mask & 0x10)
        SetPictures(id, s->normal, s->pressed, s->text, s->style, nullptr, nullptr, s->disabled, &s->placement, nullptr,
                    nullptr, s->xflags);
    if (s->mask & 0x20) SetFonts(s->font, 0xF);
    if (s->mask & 0x40) {
        // CLR_NONE in the record means no disabled colour was given; the shorter call then leaves
        // both the checked and the disabled colour as they are.
        if (s->disabledColor != pg::CLR_NONE)
            SetTextColorsEx(s->textColor, s->pressedColor, s->hoverColor, s->pressedColor, s->disabledColor, false);
        else
            SetTextColors(s->textColor, s->pressedColor, s->hoverColor, false);
    }
    if (s->mask & 0x80) SetTextOffset(s->textOffset.left, s->textOffset.top, s->textOffset.right, s->textOffset.bottom);
    if ((s->mask & 0x100) && s->hover) SetHoverPicture(s->hover, &s->hoverRect);
    if (s->mask & 0x2000)
        SetFrame(s->frameMode, s->frameBorder.left, s->frameBorder.top, s->frameBorder.right, s->frameBorder.bottom,
                 s->frameWidth, s->frameMarkX, s->frameMarkY, s->framePen, s->frameColor);
    return true;
}

// Resets the button to a fresh state from its style bits: check, press and hover flags are
// dropped, while enabled and focus flags are read back from the window. A button without a window
// counts as enabled.
void CBK_UniButton::Setup(int id, const char* t, uint32_t st, uint32_t opts) {
    commandId = id;
    style = st;
    options = opts;
    if (Handle()) owner = pw::GetParent(Handle());
    state = (Handle() && !pw::IsWindowEnabled(Handle())) ? 0 : 0x1;
    if (Handle() && pw::GetFocus() == Handle()) state |= 0x80;
    // Bits 0x10 and 0x2000 are kept because SetPictures and SetHoverPicture maintain them from the
    // pictures present; all other bits are derived anew from the style.
    behaviour &= 0x10 | 0x2000;
    // Pairs of style bit and behaviour bit. A style of 0x4001, for example, gives behaviour 0x88:
    // 0x8 makes Release toggle the check and 0x80 starts the repeat timer on a press.
    const std::pair<uint32_t, uint32_t> map[] = {{0x1, 0x8},         {0x4, 0x40},       {0x8, 0x20},
                                                 {0x4000, 0x80},      {0x10000, 0x1},    {0x20000, 0x400},
                                                 {0x80000, 0x1000},   {0x1000000, 0x8000}, {0x2000000, 0x4000}};
    for (auto& m : map)
        if (st & m.first) behaviour |= m.second;
    LOGFONT lf;
    GetDefaultLogFont(&lf);
    lf.lfHeight = fontHeight;
    for (auto& f : fonts) f = pg::Font(lf);
    // An explicit text wins; otherwise style bit 0x2 takes the window's own text. State bit 0x20
    // records that there is text to draw, and Paint checks that bit, not the buffer.
    if (t && *t) {
        CopyCut(text, sizeof text, t);
        state |= 0x20;
    } else if ((st & 0x2) && Handle()) {
        CopyCut(text, sizeof text, pw::GetWindowString(Handle()).c_str());
        state |= 0x20;
    } else {
        state &= ~0x20u;
    }
    textAlign = st & 0xF00000;
}

// Setup has to run first, since SetPicture reads the style to decide on slicing and the behaviour
// to decide on resizing the window.
void CBK_UniButton::SetPictures(int id, const CBK_DIB* normal, const CBK_DIB* pressed, const char* t, uint32_t st,
                                const CBK_DIB* page1, const CBK_DIB* page2, const CBK_DIB* disabled, const RECT* rect,
                                const CBK_DIB*, const POINT*, uint32_t opts) {
    Setup(id, t, st, opts);
    if (normal) SetPicture(0, normal, rect);
    if (page1) SetPicture(1, page1, rect);
    if (page2) SetPicture(2, page2, rect);
    if (pressed) SetPicture(5, pressed, rect);
    if (disabled) SetPicture(6, disabled, rect);
    if (normal) face = &pictures[0];
    // Without a pressed picture, Paint shows the press by drawing a sunken edge around the normal
    // picture.
    if (!pressed) behaviour |= 0x10;
    else behaviour &= ~0x10u;
    SetSkinned();
}

// Builds a picture as wide as the client area from three parts: the left and right ends are copied
// unscaled and the single pixel column after the left end is stretched between them. With a client
// width of 100 and ends of 8 and 6, the middle is 86 wide. The width is the one at the time of the
// call, so a later resize needs the picture set again.
bool CBK_UniButton::BuildSlicedPicture(CBK_DIB* out, const CBK_DIB* src, const RECT& r) const {
    if (sliceMode != 1) return false;
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    const int width = c.right;
    RECT lc{r.left, r.top, r.left + sliceLeft, r.bottom}, rc{r.right - sliceRight, r.top, r.right, r.bottom};
    RECT mid{r.left + sliceLeft, r.top, r.left + sliceLeft + 1, r.bottom};
    CBK_DIB a, b, m;
    if (!out->Create(width, r.Height(), 24, 0)) return false;
    if (a.CopyFrom(src, &lc)) a.PasteInto(out, 0, 0);
    // When the two ends already fill the width there is no middle to stretch, and scaling to zero
    // or a negative width must be avoided.
    if (width - sliceLeft - sliceRight > 0 && m.CopyScaled(src, &mid, width - sliceLeft - sliceRight, r.Height(), 2))
        m.PasteInto(out, sliceLeft, 0);
    if (b.CopyFrom(src, &rc)) b.PasteInto(out, width - sliceRight, 0);
    return true;
}

// Slots 0 to 4 are face pages, 5 is the pressed picture, 6 the disabled one, 7 the hover one and 8
// the indicator. The button stores its own copy, and a null or empty picture, or a rectangle
// reaching outside it, is refused before anything changes.
bool CBK_UniButton::SetPicture(int slot, const CBK_DIB* pic, const RECT* rect) {
    if (slot < 0 || slot > 8 || !pic || pic->IsEmpty()) return false;
    RECT r = rect ? *rect : RECT{0, 0, pic->Width(), pic->Rows()};
    if (r.left < 0 || r.top < 0 || r.right > pic->Width() || r.bottom > pic->Rows()) return false;
    // Remembers where the part lay in the source picture, not its size on the button; GetSlotRect
    // hands this out.
    slotRect[slot] = r;
    CBK_DIB* target = slot == 8 ? (indicatorPicture ? indicatorPicture : (indicatorPicture = new CBK_DIB())) : &pictures[slot];
    bool ok;
    if (style & 0x4000000) {
        CBK_DIB cut;
        ok = BuildSlicedPicture(&cut, pic, r);
        RECT all{0, 0, cut.Width(), cut.Rows()};
        ok = ok && target->CopyFrom(&cut, &all);
    } else {
        ok = target->CopyFrom(pic, &r);
    }
    // Behaviour bit 0x20 fits the window to the normal picture, so only slot 0 may resize it.
    if (ok && slot == 0 && (behaviour & 0x20) && Handle())
        pw::SetWindowPos(Handle(), nullptr, 0, 0, target->Width(), target->Rows(),
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    return ok;
}

// The indicator slot is excluded here. If loading fails, the slot is emptied, so Paint uses its
// fallbacks for a missing hover or disabled picture and does not go on showing the old one.
bool CBK_UniButton::LoadSlotPicture(int slot, int resourceId) {
    if (slot < 0 || slot > 7) return false;
    CBK_DIB picture;
    if (!picture.LoadFromResource(resourceId)) {
        pictures[slot].Release();
        return false;
    }
    return SetPicture(slot, &picture, nullptr);
}

// Hover tracking follows the outcome: a refused picture switches bit 0x2000 off, even when
// SetTextColors had switched it on for the text.
bool CBK_UniButton::SetHoverPicture(const CBK_DIB* pic, const RECT* rect) {
    bool ok = SetPicture(7, pic, rect);
    if (ok) behaviour |= 0x2000;
    else behaviour &= ~0x2000u;
    return ok;
}

CBK_DIB* CBK_UniButton::GetSlotPicture(int slot) {
    if (slot < 0 || slot > 8) return nullptr;
    return slot == 8 ? indicatorPicture : &pictures[slot];
}

bool CBK_UniButton::GetSlotRect(int slot, RECT* out) const {
    if (!out || slot < 0 || slot > 8) return false;
    const CBK_DIB* p = slot == 8 ? indicatorPicture : &pictures[slot];
    if (!p || p->IsEmpty()) return false;
    *out = slotRect[slot];
    return true;
}

// A page outside 0 to 4 only sets facePage to -1; the picture shown last stays, because face must
// keep pointing at a slot.
void CBK_UniButton::SetFacePage(int page) {
    if (page < 0 || page > 4) {
        facePage = -1;
        return;
    }
    CBK_DIB* f = &pictures[page];
    facePage = page;
    if (f != face) {
        face = f;
        if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    }
}

void CBK_UniButton::SetText(const char* t) {
    CopyCut(text, sizeof text, t);
    state |= 0x20;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// textColor is the colour in use at the moment and normalColor the one it returns to after
// hovering or pressing. Passing false for tracking doesn't stop tracking that is already on.
void CBK_UniButton::SetTextColors(COLORREF normal, COLORREF pressed, COLORREF hover, bool tracking) {
    textColor = normalColor = normal;
    pressedColor = pressed;
    hoverColor = hover;
    if (tracking) behaviour |= 0x2000;
    if ((state & 0x20) && Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// A value of -1 for checked or disabled keeps the colour set before.
void CBK_UniButton::SetTextColorsEx(COLORREF normal, COLORREF pressed, COLORREF hover, COLORREF checked,
                                    COLORREF disabled, bool tracking) {
    if (checked != static_cast<COLORREF>(-1)) checkedColor = checked;
    if (disabled != static_cast<COLORREF>(-1)) disabledColor = disabled;
    SetTextColors(normal, pressed, hover, tracking);
}

void CBK_UniButton::SetTextOffset(int l, int t, int r, int b) {
    textOffset[0] = l, textOffset[1] = t, textOffset[2] = r, textOffset[3] = b;
}

// Bit i of the mask replaces font i, so 0x5 changes fonts 0 and 2. Paint uses 0 for normal, 1 for
// pressed, 2 for disabled and 3 for hover in the boxed layout, and only font 0 in the plain one.
void CBK_UniButton::SetFonts(const LOGFONT& lf, int which) {
    for (int i = 0; i < 4; ++i)
        if (which & (1 << i)) fonts[i] = pg::Font(lf);
}

// A mode of 0 keeps the previous mode and four zeros keep the previous rectangle, so the colour
// can be changed alone. The rectangle is computed from the client size at this moment and is not
// adjusted when the window is resized.
void CBK_UniButton::SetIndicator(COLORREF color, int l, int t, int r, int b, int mode) {
    if (mode) indicatorMode = mode;
    if (l || t || r || b) {
        RECT c{};
        if (Handle()) pw::GetClientRect(Handle(), &c);
        // Centres the mark, taking the size from the indicator picture if there is one, so that
        // picture should be set beforehand. In a client area of 100 by 40, a 20 by 10 mark lands
        // at 40, 15, 60, 25.
        if (indicatorMode & 0x2) {
            int w = indicatorPicture && !indicatorPicture->IsEmpty() ? indicatorPicture->Width() : r - l;
            int h = indicatorPicture && !indicatorPicture->IsEmpty() ? indicatorPicture->Rows() : b - t;
            indicatorRect = RECT{(c.right - w) / 2, (c.bottom - h) / 2, (c.right - w) / 2 + w, (c.bottom - h) / 2 + h};
        } else if (indicatorMode & 0x1) {
            indicatorRect = RECT{c.left + l, c.top + t, c.right - r, c.bottom - b};
        } else {
            indicatorRect = RECT{l, t, r, b};
        }
    }
    indicatorColor = color;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void CBK_UniButton::SetFrame(int mode, int l, int t, int r, int b, int thickness, int mx, int my, int pen,
                             COLORREF color) {
    markMode = static_cast<uint16_t>(mode);
    // Only the difference from the old margins is applied to the window, so repeating a call with
    // the same margins doesn't make it grow again.
    const RECT old = frameMargins;
    frameMargins = RECT{l, t, r, b};
    if ((options & 0x2) && Handle()) {
        // The window grows around its client area, which keeps its place.
        pw::WINDOWPLACEMENT wp;
        pw::GetWindowPlacement(Handle(), &wp);
        RECT w = wp.rcNormalPosition;
        // Going from margin 0 to 3 turns a window spanning 10 to 110 into one spanning 7 to 113.
        // WM_NCCALCSIZE, provoked by SWP_FRAMECHANGED, then takes the 3 off again, which is why
        // frameMargins must already hold the new values.
        w.left -= l - old.left, w.top -= t - old.top, w.right += r - old.right, w.bottom += b - old.bottom;
        pw::SetWindowPos(Handle(), nullptr, w.left, w.top, w.Width(), w.Height(),
                         pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_FRAMECHANGED);
    }
    markThickness = static_cast<uint16_t>(thickness);
    markX = mx;
    markY = my;
    markPenStyle = pen;
    markColor = color;
}

// Affects pictures set from now on; those already stored keep the cut they were built with. A mode
// of 0 leaves the mode alone.
void CBK_UniButton::SetSliceParams(int l, int t, int r, int b, int mode) {
    sliceLeft = l, sliceTop = t, sliceRight = r, sliceBottom = b;
    if (mode) sliceMode = mode;
}

// Check bit 0x40 and pressed-look bit 0x10 move together, so a checked button looks held down. No
// notification goes to the owner.
void CBK_UniButton::SetCheck(bool on) {
    bool was = state & 0x40;
    if (on) state |= 0x40 | 0x10;
    else state &= ~(0x40u | 0x10u);
    // Only a change from off to on clears the group. The siblings receive an uncheck message,
    // which takes the other path here, so the calls cannot bounce between buttons.
    if (on && !was && (style & 0x10)) UncheckGroup();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

bool CBK_UniButton::Inside(POINT p) const {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    return pg::PtInRect(&c, p);
}

// Packs the command id and the code as WM_COMMAND does, with the window handle in lParam. Sending
// waits until the owner has handled it; posting, by force or by behaviour bit 0x1000, returns at
// once.
void CBK_UniButton::Notify(uint16_t code, bool forcePost) {
    if (!owner || !pw::IsWindow(owner)) return;
    WPARAM w = pw::MAKEWPARAM(static_cast<uint32_t>(commandId), code);
    LPARAM l = reinterpret_cast<LPARAM>(Handle());
    if (forcePost || (behaviour & 0x1000)) pw::PostMessage(owner, pw::WM_COMMAND, w, l);
    else pw::SendMessage(owner, pw::WM_COMMAND, w, l);
}

// Shared by mouse and keyboard; a null point means a key caused the press. Listeners are told
// before the owner.
void CBK_UniButton::Press(const POINT* pt, UINT keys) {
    textColor = pressedColor;
    // The hover bit must go, because Paint tests hovering before the pressed look when it chooses
    // font and colour in the boxed layout.
    state &= ~0x2u;
    state |= 0x10;
    pw::InvalidateRect(Handle(), nullptr, false);
    CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
    Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* l) { l->OnPressed(ev, keys, pt); });
    Notify(kBtnPressed);
}

// Clears the other radio buttons of this button's group, found the way dialogs define groups: from
// the nearest WS_GROUP window at or before this one up to the next. With children A (group), B,
// this button and D (group), A and B are cleared and D ends the walk.
void CBK_UniButton::UncheckGroup() {
    HWND parent = pw::GetParent(Handle());
    if (!parent) return;
    std::vector<HWND> kids = pw::GetChildren(parent);
    auto self = std::find(kids.begin(), kids.end(), Handle());
    if (self == kids.end()) return;
    auto first = self;
    while (first != kids.begin() && !(pw::GetWindowLongPtr(*first, pw::GWL_STYLE) & pw::WS_GROUP)) --first;
    for (auto it = first; it != kids.end(); ++it) {
        // The starting window usually carries WS_GROUP itself, so it must not end the loop.
        if (it != first && (pw::GetWindowLongPtr(*it, pw::GWL_STYLE) & pw::WS_GROUP)) break;
        if (*it == Handle()) continue;
        // Asking for the dialog code leaves labels and push buttons in the group alone; this class
        // answers as a radio button when style bit 0x10 is set.
        if (pw::SendMessage(*it, pw::WM_GETDLGCODE, 0, 0) & pw::DLGC_RADIOBUTTON)
            pw::SendMessage(*it, pw::BM_SETCHECK, pw::BST_UNCHECKED, 0);
    }
}

// Ends a press from mouse or keyboard. A null point counts as inside, so a key always completes
// its click.
void CBK_UniButton::Release(const POINT* pt, UINT keys) {
    const bool outside = pt && !Inside(*pt);
    // A toggle button flips its check only when released inside, then matches the pressed look to
    // the check. Dragging off an unchecked button thus lets it spring back, while a checked one
    // stays down.
    if (behaviour & 0x8) {
        if (!outside) {
            state ^= 0x40;
            if ((state & 0x40) && (style & 0x10)) UncheckGroup();
        }
        if (state & 0x40) state |= 0x10;
        else state &= ~0x10u;
    } else {
        state &= ~0x10u;
    }
    if (!(state & 0x10)) textColor = normalColor;
    pw::InvalidateRect(Handle(), nullptr, false);
    // The colour dialog runs before the notifications, so a click handler already finds the chosen
    // colour in place; cancelling leaves it unchanged.
    if ((style & 0x20) && colorPick && !outside) {
        COLORREF c = indicatorColor;
        if (pw::ChooseColor(Handle(), &c)) {
            indicatorColor = c;
            pw::InvalidateRect(Handle(), nullptr, false);
        }
    }
    CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
    Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* l) { l->OnReleased(ev, keys, pt); });
    // Listeners hear of every release, but the owner hears of it only when it completes a click.
    if (!outside) {
        Notify(kBtnReleased);
        Notify(pw::BN_CLICKED);
    }
}

// May be called when no repeat is running; the interval goes back to 160 so the next press starts
// slowly again.
void CBK_UniButton::StopRepeat() {
    if (repeatTimer) pw::KillTimer(Handle(), kRepeatTimer);
    repeatTimer = 0;
    repeatInterval = 160;
}

void CBK_UniButton::Paint() {
    pw::PAINTSTRUCT ps;
    HDC dc = pw::BeginPaint(Handle(), &ps);
    // Even a frozen button has to pass through BeginPaint and EndPaint, since that validates the
    // window; otherwise Windows would keep sending WM_PAINT.
    if (!dc || frozen) {
        pw::EndPaint(Handle(), &ps);
        return;
    }
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    // What lies behind a button without pictures: the dialog's background.
    if (HWND parent = pw::GetParent(Handle())) {
        auto brush = reinterpret_cast<pg::HBRUSH>(pw::SendMessage(parent, pw::WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                                  reinterpret_cast<LPARAM>(parent)));
        if (brush) dc->FillRect(&c, brush);
    }
    const bool enabled = state & 0x1, pressedLook = state & 0x10;
    const bool hovering = state & 0x2;
    // Picks the hover picture while hovering, then the current face page, and page 0 when that
    // page is empty.
    auto normalPicture = [&]() -> const CBK_DIB* {
        if ((behaviour & 0x2000) && hovering && !pictures[7].IsEmpty()) return &pictures[7];
        if (face && !face->IsEmpty()) return face;
        return &pictures[0];
    };
    // The face depends on the state: normal when up, the sunken edge or slot 5 when pressed, and
    // slot 6 or a greyed normal picture when disabled.
    if (enabled && !pressedLook) {
        normalPicture()->Draw(dc, 0, 0);
    } else if (enabled && (behaviour & 0x10)) {
        normalPicture()->Draw(dc, 0, 0);
        RECT e = c;
        dc->DrawEdge(&e, pg::EDGE_SUNKEN, pg::BF_RECT);
    } else if (enabled) {
        pictures[5].Draw(dc, 0, 0);
    } else if (!pictures[6].IsEmpty()) {
        pictures[6].Draw(dc, 0, 0);
    } else {
        normalPicture()->DrawGrey(dc, 0, 0, -1.0f);
    }
    if (state & 0x20) {
        dc->SetBkMode(pg::TRANSPARENT);
        if (style & 0x8000000) {
            // The offsets are added to all four edges, so the right and bottom ones must be
            // negative to shrink the box: 5 and -5 in a width of 100 leave 5 to 95.
            RECT tr{c.left + textOffset[0], c.top + textOffset[1], c.right + textOffset[2], c.bottom + textOffset[3]};
            int idx = !enabled ? 2 : hovering ? 3 : pressedLook ? 1 : 0;
            COLORREF col = !enabled ? disabledColor : hovering ? hoverColor : pressedLook ? pressedColor : normalColor;
            pg::HFONT old = dc->SelectObject(&fonts[idx]);
            dc->SetTextColor(col);
            uint32_t f = pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_END_ELLIPSIS | pg::DT_NOPREFIX;
            f |= (textAlign & 0x200000) ? pg::DT_RIGHT : (textAlign & 0x100000) ? pg::DT_LEFT : pg::DT_CENTER;
            dc->DrawText(text, -1, &tr, f);
            dc->SelectObject(old);
        } else {
            pg::HFONT old = dc->SelectObject(&fonts[0]);
            pg::SIZE sz = dc->GetTextExtent(text);
            // Without alignment bits the text is centred: 40 pixels of text in a width of 100
            // start at 30. In this layout only the first two offsets count, and they shift the
            // position.
            int32_t x = (textAlign & 0x100000) ? c.left : (textAlign & 0x200000) ? c.right - sz.cx : (c.Width() - sz.cx) / 2;
            int32_t y = (textAlign & 0x400000) ? c.top : (textAlign & 0x800000) ? c.bottom - sz.cy : (c.Height() - sz.cy) / 2;
            x += textOffset[0];
            y += textOffset[1];
            // A white copy at x, y under the text proper, which is drawn one pixel up and to the
            // left, gives an embossed look.
            if (behaviour & 0x40) {
                dc->SetTextColor(pg::RGB(255, 255, 255));
                dc->TextOut(x, y, text);
            }
            COLORREF col = !enabled ? pg::RGB(128, 128, 128)
                                    : (pressedLook && (behaviour & 0x8000)) ? checkedColor : textColor;
            dc->SetTextColor(col);
            // DrawText without the single-line flag honours line breaks in the text, which TextOut
            // doesn't.
            if (behaviour & 0x4000) {
                RECT tr{x - 1, y - 1, c.right, c.bottom};
                dc->DrawText(text, -1, &tr, pg::DT_NOPREFIX);
            } else {
                dc->TextOut(x - 1, y - 1, text);
            }
            // The fonts belong to the button, so the previous font goes back before the context is
            // released.
            dc->SelectObject(old);
        }
    }
    // Drawn after face and text, so it covers them. An empty rectangle or a colour of -1 hides the
    // indicator, even when it has a picture.
    if (!pg::IsRectEmpty(&indicatorRect) && indicatorColor != static_cast<COLORREF>(-1)) {
        if (indicatorPicture && !indicatorPicture->IsEmpty()) indicatorPicture->Draw(dc, indicatorRect.left, indicatorRect.top);
        else dc->FillSolidRect(&indicatorRect, indicatorColor);
        if (indicatorMode & 0x4) {
            RECT b = indicatorRect;
            dc->Draw3dRect(&b, pg::RGB(0, 0, 0), pg::RGB(255, 255, 255));
        }
    }
    if ((state & 0x80) && pg::IsRectEmpty(&frameMargins) && !(style & 0x10000000) && (markMode & (0x8 | 0x10))) {
        int w = c.Width(), h = c.Height();
        // By default each mark reaches half the side, rounded up, so marks from two corners meet:
        // 51 for a width of 101. Mode bit 0x2 divides the side by markX or markY, with 0 guarding
        // the division, and bit 0x4 overrides both with fixed lengths.
        pg::SIZE len{(w + 1) / 2, (h + 1) / 2};
        if (markMode & 0x2) len = pg::SIZE{markX ? w / markX : 0, markY ? h / markY : 0};
        if (markMode & 0x4) len = pg::SIZE{markX, markY};
        CBK_ColorFrame::DrawCornerMarks(dc, c.left, c.top, c.right, c.bottom, markThickness, len, markColor);
    }
    pw::EndPaint(Handle(), &ps);
}

bool CBK_UniButton::PreTranslateMessage(pw::MSG* msg) {
    if (msg->hwnd != Handle()) return false;
    if (msg->message == pw::WM_KEYDOWN || msg->message == pw::WM_SYSKEYDOWN) {
        CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
        bool consumed = false;
        // The |= still calls each further listener after one has consumed the key, so none misses
        // it because of another.
        Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* l) { consumed |= l->OnKey(ev, msg); });
        if (consumed) return true;
    }
    if (msg->message == pw::WM_KEYDOWN && (style & 0x40000000)) {
        // Maps four keys to mask bits; any other key gives 0 and can't match. A keyClickMask of
        // 0x9 lets Return and Space click the button.
        uint32_t bit = msg->wParam == pw::VK_RETURN ? 0x1 : msg->wParam == pw::VK_PRIOR ? 0x2
                       : msg->wParam == pw::VK_NEXT ? 0x4 : msg->wParam == pw::VK_SPACE ? 0x8 : 0;
        if (bit & keyClickMask) {
            // A full click without a point; returning true then keeps the key from being processed
            // further.
            Press(nullptr, 0);
            Release(nullptr, 0);
            return true;
        }
    }
    return false;
}

LRESULT CBK_UniButton::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    static const UINT queryDrop = pw::RegisterWindowMessage(kQueryDropMessage);
    static const UINT doDrop = pw::RegisterWindowMessage(kDoDropMessage);
    // Decoded as signed values, because with the mouse captured the pointer can be left of or
    // above the client area.
    const POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    if (msg == queryDrop) return owner ? pw::SendMessage(owner, kMsgBtnQueryDrop, static_cast<WPARAM>(commandId), l) : 0;
    if (msg == doDrop) {
        if (owner) pw::SendMessage(owner, kMsgBtnDoDrop, static_cast<WPARAM>(commandId), l);
        return 1;
    }
    if (msg >= 36881 && msg <= 36887) return 0;
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_LBUTTONDOWN:
            if (frozen || !Inside(pt)) return 0;
            // In this mode the button never presses itself: the parent gets the click, converted
            // to its own client coordinates.
            if (behaviour & 0x1) {
                POINT p = pt;
                HWND parent = pw::GetParent(Handle());
                pw::MapWindowPoints(Handle(), parent, &p, 1);
                pw::SendMessage(parent, pw::WM_LBUTTONDOWN, w, pw::MAKELPARAM(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
                return 0;
            }
            // Capture keeps moves and the release coming when the pointer leaves the window; bit
            // 0x4 marks the press as ours, and without it WM_LBUTTONUP is ignored.
            pw::SetCapture(Handle());
            state |= 0x4;
            if (style & 0x20000000) pw::SetFocus(Handle());
            Press(&pt, static_cast<UINT>(w));
            if (behaviour & 0x80) {
                repeatInterval = 160;
                repeatTimer = pw::SetTimer(Handle(), kRepeatTimer, static_cast<uint32_t>(repeatInterval), nullptr);
            }
            return 0;
        case pw::WM_LBUTTONDBLCLK:
            if (frozen || (behaviour & 0x1) || !Inside(pt)) return 0;
            {
                pw::SetCapture(Handle());
                // Sets the captured bit 0x4 and the pressed look 0x10 together, so the button-up
                // that follows runs Release as usual. A toggle button released inside both times
                // is therefore flipped twice by a double-click and ends as it began.
                state |= 0x14;
                textColor = pressedColor;
                pw::InvalidateRect(Handle(), nullptr, false);
                CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
                Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* li) { li->OnDoubleClicked(ev, static_cast<UINT>(w), pt); });
                Notify(pw::BN_DOUBLECLICKED);
            }
            return 0;
        case pw::WM_LBUTTONUP:
            if (!(state & 0x4)) return 0;
            // The repeat has to stop before Release, which may open a modal dialog or run owner
            // code while ticks would still arrive.
            StopRepeat();
            state &= ~0x4u;
            pw::ReleaseCapture();
            Release(&pt, static_cast<UINT>(w));
            return 0;
        case pw::WM_MOUSEMOVE:
            if (!frozen) ReportMouseMove(static_cast<WPARAM>(commandId), l);
            // While held, the button springs up when the pointer leaves and goes down again when
            // it returns, except that a checked one stays down. It repaints only when the look
            // changes.
            if (state & 0x4) {
                const bool in = Inside(pt);
                const bool was = state & 0x10;
                if (in) {
                    state |= 0x10;
                    textColor = pressedColor;
                } else if (!(state & 0x40)) {
                    state &= ~0x10u;
                    textColor = normalColor;
                }
                if (was != static_cast<bool>(state & 0x10)) pw::InvalidateRect(Handle(), nullptr, false);
            } else if (Inside(pt)) {
                if ((state & 0x20) && textColor != hoverColor && !(state & 0x10)) {
                    textColor = hoverColor;
                    pw::InvalidateRect(Handle(), nullptr, false);
                }
                // Moves stop arriving once the pointer is outside, so a 40 ms timer polls the
                // cursor to notice it leaving. Testing bit 0x2 starts that timer only once per
                // visit.
                if ((behaviour & 0x2000) && !(state & 0x2)) {
                    state |= 0x2;
                    hoverTimer = pw::SetTimer(Handle(), kHoverTimer, 40, nullptr);
                    pw::InvalidateRect(Handle(), nullptr, false);
                }
            }
            return 0;
        case pw::WM_RBUTTONDOWN:
            if (!Inside(pt)) return 0;
            pw::SetCapture(Handle());
            state |= 0x8;
            return 0;
        case pw::WM_RBUTTONUP:
            // Only a right press that began on this button counts, and the owner is told only if
            // it also ends inside.
            if (!(state & 0x8)) return 0;
            state &= ~0x8u;
            pw::ReleaseCapture();
            if (Inside(pt)) Notify(2);
            return 0;
        case pw::WM_TIMER:
            if (w == kHoverTimer) {
                POINT p{};
                pw::GetCursorPos(&p);
                pw::ScreenToClient(Handle(), &p);
                if (!Inside(p)) {
                    pw::KillTimer(Handle(), kHoverTimer);
                    hoverTimer = 0;
                    state &= ~0x2u;
                    // A button that is still down keeps its pressed text colour when hovering
                    // ends.
                    if (!(state & 0x10)) textColor = normalColor;
                    pw::InvalidateRect(Handle(), nullptr, false);
                }
                return 0;
            }
            if (w == kRepeatTimer) {
                CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
                Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* li) { li->OnPressed(ev, 0, nullptr); });
                // Posted, so a slow owner doesn't hold up the timer handler; code 0 is the value
                // Windows defines for BN_CLICKED.
                Notify(0, true);
                repeatInterval = NextRepeatInterval(repeatInterval);
                // Setting a timer with the same id replaces the running one, so this shortens the
                // interval. The floor of 1 covers the 0 that NextRepeatInterval ends at.
                repeatTimer = pw::SetTimer(Handle(), kRepeatTimer, static_cast<uint32_t>(std::max(repeatInterval, 1)), nullptr);
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_GETDLGCODE: {
            LRESULT r = 0;
            if (style & 0x10) r |= pw::DLGC_RADIOBUTTON;
            if (style & 0x80000000u) r |= pw::DLGC_BUTTON;
            // Without a button style it asks for all keys, so the dialog doesn't take Return or
            // the arrow keys for itself.
            return r ? r : pw::DLGC_WANTALLKEYS;
        }
        case pw::BM_SETCHECK:
            // Other values, such as the indeterminate state, are ignored.
            if (w == 0 || w == 1) SetCheck(w == 1);
            return 0;
        case pw::BM_GETCHECK: return (state & 0x40) ? pw::BST_CHECKED : pw::BST_UNCHECKED;
        case pw::BM_SETSTATE: return 1;
        case pw::WM_SETFOCUS:
        case pw::WM_KILLFOCUS:
            if (msg == pw::WM_SETFOCUS) state |= 0x80;
            else {
                state &= ~0x80u;
                StopRepeat();
            }
            // InvalidateRect covers only the client area, so the frame ring with its focus marks
            // needs a redraw request of its own.
            if ((options & 0x2) && !(style & 0x10000000))
                pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_FRAME | pw::RDW_INVALIDATE);
            pw::InvalidateRect(Handle(), nullptr, false);
            return Default(msg, w, l);
        case pw::WM_NCCALCSIZE:
            if (options & 0x2) {
                // The proposed window rectangle comes first in both forms of this message, so one
                // cast serves both. Shrinking it by the margins leaves the client area, and
                // skipping the default handling keeps standard borders from taking space.
                if (RECT* r = reinterpret_cast<RECT*>(l)) {
                    r->left += frameMargins.left, r->top += frameMargins.top;
                    r->right -= frameMargins.right, r->bottom -= frameMargins.bottom;
                }
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_NCPAINT:
            if (options & 0x2) {
                // The frame ring: the dialog's background, and the focus marks over the whole window.
                HDC dc = pw::GetWindowDC(Handle());
                RECT wr{};
                pw::GetWindowRect(Handle(), &wr);
                const RECT all{0, 0, wr.Width(), wr.Height()};
                if (HWND parent = pw::GetParent(Handle())) {
                    auto brush = reinterpret_cast<pg::HBRUSH>(pw::SendMessage(
                        parent, pw::WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(parent)));
                    const RECT& m = frameMargins;
                    // Top and bottom bands span the full width and the side bands fill only the
                    // height between them, so nothing overlaps or touches the client area. For a
                    // 106 by 46 window with margins of 3, the sides run from 3 to 43.
                    const RECT bands[4] = {{0, 0, all.right, m.top},
                                           {0, all.bottom - m.bottom, all.right, all.bottom},
                                           {0, m.top, m.left, all.bottom - m.bottom},
                                           {all.right - m.right, m.top, all.right, all.bottom - m.bottom}};
                    if (brush)
                        for (const RECT& b : bands) dc->FillRect(&b, brush);
                }
                if ((state & 0x80) && !(style & 0x10000000)) {
                    pg::SIZE len{(all.right + 1) / 2, (all.bottom + 1) / 2};
                    if (markMode & 0x2) len = pg::SIZE{markX ? all.right / markX : 0, markY ? all.bottom / markY : 0};
                    if (markMode & 0x4) len = pg::SIZE{markX, markY};
                    CBK_ColorFrame::DrawCornerMarks(dc, 0, 0, all.right, all.bottom, markThickness, len, markColor);
                }
                pw::ReleaseDC(Handle(), dc);
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_ENABLE:
            if (w) state |= 0x1;
            else state &= ~0x1u;
            pw::InvalidateRect(Handle(), nullptr, false);
            return 0;
        case pw::WM_SETTEXT:
            CopyCut(text, sizeof text, reinterpret_cast<const char*>(l));
            state |= 0x20;
            // The default handling stores the text in the window too, so a later Setup that reads
            // the window text finds the same string.
            Default(msg, w, l);
            pw::InvalidateRect(Handle(), nullptr, false);
            return 1;
        case pw::WM_MOVE: {
            CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
            bool handled = false;
            Fire<CBK_UniButtonListener>([&](CBK_UniButtonListener* li) {
                handled |= li->OnMoved(ev, pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
            });
            // A listener that handled the move suppresses the default processing.
            return handled ? 0 : Default(msg, w, l);
        }
        case pw::WM_DESTROY:
            state &= ~(0x40u | 0x10u);
            // With the margins cleared, a SetFrame on a window attached later measures its growth
            // from zero again.
            frameMargins = RECT{};
            StopRepeat();
            return Default(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
