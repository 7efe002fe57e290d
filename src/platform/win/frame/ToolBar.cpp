// The toolbar control: buttons drawn from image strips, separators, drop-down
// arrows, hot tracking and pressing, commands to the parent, tooltips asked of
// the parent, fly-by prompts (WM_MENUSELECT to the top-level window) and the
// fly-by timer, and the customize dialog.
#include "platform/win/frame/ToolBar.h"

#include <algorithm>

#include "platform/gfx/DC.h"
#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"

namespace plat::win {

using namespace detail;

namespace {

// Pixel sizes along the bar's axis. Paint draws the gripper as two 3-pixel ridges at 3 and 6, so
// it ends at 9, inside the 10 pixels that Lead reserves; a smaller kGripper would run the first
// button into it.
constexpr int32_t kGripper = 8, kSepWidth = 8, kArrowWidth = 12;
constexpr uint32_t kGripperStyle = 0x00400000;  // the control-bar gripper bit of the window style

// One bitmap holding equally wide images side by side, serving the image indices first to first +
// count - 1. Nothing here deletes the bitmap, so it must stay valid for as long as the bar may
// paint.
struct Strip {
    gfx::HBITMAP bitmap;
    int32_t first, count;
};

// Per-window state, created in WM_NCCREATE and reached through St.
struct ToolState : ControlState {
    std::vector<TBBUTTON> buttons;
    std::vector<Strip> strips;
    int32_t images = 0;
    // bmp is one image cell inside a strip; btn is the whole button, without the extra arrow part
    // that ButtonExtent may add.
    SIZE bmp{16, 15}, btn{23, 22};
    uint32_t exStyle = 0;
    // Positions in buttons, not command ids, with -1 for none. Code that removes buttons has to
    // reset them.
    int hot = -1, pressed = -1;
    bool gripDrag = false;  // the gripper is being dragged
    // inside means the pointer is over the bar and leave tracking is armed; flyby means the fly-by
    // timer is running.
    bool inside = false, flyby = false;
    HWND tip = nullptr;
    // Index of the button the tooltip's single tool currently describes, or -1.
    int tipItem = -1;
    // Copy of the buttons taken when the customize dialog opens; its Reset button restores this.
    std::vector<TBBUTTON> customizeStart;
};

ToolState* St(HWND h) { return CtlState<ToolState>(h); }

bool Vert(HWND h) { return (Rec(h)->style & CCS_VERT) != 0; }

// Length of one button along the bar's axis. A hidden button takes 0, so the ones after it close
// up. A separator on a horizontal bar uses a positive iBitmap as its width, not as an image. With
// the default size a drop-down with a drawn arrow takes 23 + 12 = 35.
int32_t ButtonExtent(HWND h, const ToolState* s, const TBBUTTON& b) {
    if (b.fsState & TBSTATE_HIDDEN) return 0;
    if (b.fsStyle & BTNS_SEP) return Vert(h) ? kSepWidth : (b.iBitmap > 0 ? b.iBitmap : kSepWidth);
    if (Vert(h)) return s->btn.cy;
    return s->btn.cx + ((b.fsStyle & BTNS_DROPDOWN) && (s->exStyle & TBSTYLE_EX_DRAWDDARROWS) ? kArrowWidth : 0);
}

// Where the first button starts along the axis: 10 with a gripper, 2 without.
int32_t Lead(HWND h) { return (Rec(h)->style & kGripperStyle) ? kGripper + 2 : 2; }

// Nothing is cached: the position is summed from the extents before index, so it is right as soon
// as a button or style changes. index must be valid. With default sizes and no gripper, button 0
// is {2, 2, 25, 24}; a plain separator after it spans x 25 to 33, and the next button starts at
// 33.
RECT ItemRect(HWND h, const ToolState* s, int index) {
    int32_t pos = Lead(h);
    for (int i = 0; i < index; ++i) pos += ButtonExtent(h, s, s->buttons[static_cast<size_t>(i)]);
    const int32_t ext = ButtonExtent(h, s, s->buttons[static_cast<size_t>(index)]);
    if (Vert(h)) return RECT{2, pos, 2 + s->btn.cx, pos + ext};
    return RECT{pos, 2, pos + ext, 2 + s->btn.cy};
}

// Size that fits all buttons with a 2-pixel margin around them. Three default buttons without a
// gripper need 2 + 69 + 2 = 73 by 26.
SIZE IdealSize(HWND h, const ToolState* s) {
    int32_t pos = Lead(h);
    for (const TBBUTTON& b : s->buttons) pos += ButtonExtent(h, s, b);
    pos += 2;
    return Vert(h) ? SIZE{s->btn.cx + 4, pos} : SIZE{pos, s->btn.cy + 4};
}

// Index of the button at a client point, or -1 over separators, hidden buttons and empty space. A
// disabled button still counts as a hit, so it can show a tip and a prompt; WM_LBUTTONDOWN tests
// the enabled bit itself.
int HitTest(HWND h, const ToolState* s, POINT p) {
    for (size_t i = 0; i < s->buttons.size(); ++i) {
        RECT r = ItemRect(h, s, static_cast<int>(i));
        if (gfx::PtInRect(&r, p) && !(s->buttons[i].fsStyle & BTNS_SEP) && !(s->buttons[i].fsState & TBSTATE_HIDDEN))
            return static_cast<int>(i);
    }
    return -1;
}

// Decides whether a press opens the drop-down instead of pressing the button. With drawn arrows on
// a horizontal bar only the last 12 pixels count: a button spanning x 2 to 37 drops down from x 25
// on.
bool OnArrow(HWND h, const ToolState* s, int i, POINT p) {
    const TBBUTTON& b = s->buttons[static_cast<size_t>(i)];
    if (!(b.fsStyle & BTNS_DROPDOWN)) return false;
    if (!(s->exStyle & TBSTYLE_EX_DRAWDDARROWS)) return true;  // the whole button drops down
    RECT r = ItemRect(h, s, i);
    return !Vert(h) && p.x >= r.right - kArrowWidth;
}

// Finds the strip whose index range holds the image and copies that cell, leaving out the
// transparent colour. An index that no strip covers draws nothing.
void DrawImage(HDC dc, const ToolState* s, int32_t image, int32_t x, int32_t y, bool enabled) {
    for (const Strip& st : s->strips) {
        if (image < st.first || image >= st.first + st.count || !st.bitmap) continue;
        gfx::DC mem;
        gfx::HBITMAP old = mem.SelectObject(st.bitmap);
        dc->TransparentBlt(x, y, s->bmp.cx, s->bmp.cy, &mem, (image - st.first) * s->bmp.cx, 0, s->bmp.cx, s->bmp.cy,
                           kIconTransparent);
        // The strip must be out of the memory DC before that DC goes away, and a bitmap can be
        // selected into only one DC at a time.
        mem.SelectObject(old);
        if (!enabled) {
            const COLORREF face = gfx::GetSysColor(gfx::COLOR_BTNFACE);
            // Greys the image by painting every second pixel in the face colour, shifted by one on
            // odd rows: x 0, 2, 4 on row 0 and 1, 3, 5 on row 1, which makes a checkerboard.
            for (int32_t yy = 0; yy < s->bmp.cy; ++yy)
                for (int32_t xx = 0; xx < s->bmp.cx; xx += 2) dc->SetPixelV(x + xx + (yy & 1), y + yy, face);
        }
        return;
    }
}

// Paints the background first, then the gripper, then each button over it. The background has to
// be filled here because WM_ERASEBKGND does nothing.
void Paint(HWND h, HDC dc) {
    ToolState* s = St(h);
    RECT c{};
    GetClientRect(h, &c);
    HBRUSH bg = CtlColor(h, dc, WM_CTLCOLORDLG);
    dc->FillRect(&c, bg ? bg : gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
    const COLORREF light = gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT), dark = gfx::GetSysColor(gfx::COLOR_BTNSHADOW);
    if (Rec(h)->style & kGripperStyle) {
        if (Vert(h)) {
            dc->Draw3dRect(3, 3, c.right - 6, 3, light, dark);
            dc->Draw3dRect(3, 6, c.right - 6, 3, light, dark);
        } else {
            dc->Draw3dRect(3, 3, 3, c.bottom - 6, light, dark);
            dc->Draw3dRect(6, 3, 3, c.bottom - 6, light, dark);
        }
    }
    for (size_t i = 0; i < s->buttons.size(); ++i) {
        const TBBUTTON& b = s->buttons[i];
        if (b.fsState & TBSTATE_HIDDEN) continue;
        RECT r = ItemRect(h, s, static_cast<int>(i));
        if (b.fsStyle & BTNS_SEP) {
            // A separator that has both a command id and a positive iBitmap gets no line and stays
            // a blank gap.
            if (b.idCommand == 0 || b.iBitmap <= 0) {
                if (Vert(h)) dc->Draw3dRect(r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - r.left - 4, 2, dark, light);
                else dc->Draw3dRect((r.left + r.right) / 2 - 1, r.top + 2, 2, r.bottom - r.top - 4, dark, light);
            }
            continue;
        }
        const bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
        // Checked and pressed look alike. This is tested before the hot state, so a checked button
        // stays sunken while the pointer is over it.
        const bool down = (b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
        if (down) dc->Draw3dRect(&r, dark, light);
        else if (static_cast<int>(i) == s->hot && enabled) dc->Draw3dRect(&r, light, dark);
        // The image is centred on the face without the arrow part. A 16-pixel image on a 23-pixel
        // face starts (23 - 16) / 2 = 3 pixels in, and one pixel further right and down when the
        // button is down.
        const int32_t face = r.right - r.left - ((b.fsStyle & BTNS_DROPDOWN) && (s->exStyle & TBSTYLE_EX_DRAWDDARROWS) ? kArrowWidth : 0);
        const int32_t x = r.left + (face - s->bmp.cx) / 2 + (down ? 1 : 0);
        const int32_t y = r.top + (r.bottom - r.top - s->bmp.cy) / 2 + (down ? 1 : 0);
        DrawImage(dc, s, b.iBitmap, x, y, enabled);
        if ((b.fsStyle & BTNS_DROPDOWN) && (s->exStyle & TBSTYLE_EX_DRAWDDARROWS)) {
            RECT a{r.right - kArrowWidth, r.top, r.right, r.bottom};
            if (static_cast<int>(i) == s->hot && enabled) dc->Draw3dRect(a.left, a.top, 1, a.bottom - a.top, dark, dark);
            RECT arrow{a.left + 2, a.top + (a.bottom - a.top) / 2 - 3, a.right - 2, a.top + (a.bottom - a.top) / 2 + 4};
            DrawArrow(dc, arrow, 1, enabled);
        }
    }
}

// Resizes the bar to its ideal size unless CCS_NORESIZE leaves sizing to others. Every change to
// buttons or styles that can alter the extent should end here, because ItemRect moves the buttons
// at once but the window does not follow by itself.
void Autosize(HWND h) {
    if (Rec(h)->style & CCS_NORESIZE) return;
    SIZE sz = IdealSize(h, St(h));
    RECT r{};
    GetClientRect(h, &r);
    if (r.right != sz.cx || r.bottom != sz.cy) SetWindowPos(h, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Sent even when the size did not change. Its zero lParam carries no dimensions, so it is only
    // a request to lay out again.
    if (HWND p = GetParent(h)) SendMessage(p, WM_SIZE, 0, 0);  // the dock row or float window re-lays out
}

void Changed(HWND h) {
    InvalidateRect(h, nullptr, true);
}

// Tooltip: one rectangle tool for the button under the pointer, its text asked
// of the parent when the pointer arrives on the button.
void UpdateTip(HWND h, ToolState* s, int item, const MSG* relay) {
    if (!(Rec(h)->style & TBSTYLE_TOOLTIPS)) return;
    // The tooltip window is made on first need, so a bar that is never hovered has none.
    // WM_DESTROY takes it down.
    if (!s->tip) {
        s->tip = CreateWindowEx(0, WC_TOOLTIPS, "", WS_POPUP, 0, 0, 0, 0, h, 0);
        if (!s->tip) return;
    }
    // The text is asked for only when the button changes; moves within one button just relay the
    // message. The old tool is removed under the same window and id 1 that the new one is added
    // with, so there is never more than one.
    if (item != s->tipItem) {
        TOOLINFO old;
        old.hwnd = h;
        old.uId = 1;
        SendMessage(s->tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&old));
        s->tipItem = item;
        if (item >= 0) {
            NMTTDISPINFO info;
            info.hdr.hwndFrom = h;
            info.hdr.idFrom = static_cast<uintptr_t>(s->buttons[static_cast<size_t>(item)].idCommand);
            info.hdr.code = TTN_GETDISPINFO;
            // SendMessage returns only after the parent has handled the request, so info.text can
            // be read straight away below.
            if (HWND p = GetParent(h)) SendMessage(p, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
            TOOLINFO t;
            t.hwnd = h;
            t.uId = 1;
            t.rect = ItemRect(h, s, item);
            t.text = info.text;
            SendMessage(s->tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&t));
        }
    }
    // Relayed last, so the tooltip judges the pointer against the tool that was just set.
    if (relay) SendMessage(s->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(relay));
}

// Reports the hot button to the top-level window as if it were a menu item, so the same prompt
// code serves both. For no button, or one with id 0, it sends flags 0xFFFF with a null menu, the
// Win32 sign that a menu has closed. GA_ROOTOWNER also follows owners, so a bar in an owned popup
// still reaches the main window.
void FlyBy(HWND h, int item) {
    HWND root = GetAncestor(h, GA_ROOTOWNER);
    if (!root || root == h) return;
    ToolState* s = St(h);
    const int id = item >= 0 ? s->buttons[static_cast<size_t>(item)].idCommand : 0;
    SendMessage(root, WM_MENUSELECT, id ? MAKEWPARAM(static_cast<uint16_t>(id), 0) : MAKEWPARAM(0, 0xFFFF), 0);
}

// The early return keeps WM_MENUSELECT and the repaint to one per change, not one per mouse move.
void SetHot(HWND h, ToolState* s, int item) {
    if (item == s->hot) return;
    s->hot = item;
    FlyBy(h, item);
    InvalidateRect(h, nullptr, true);
}

// Fills in the header and sends the notice synchronously, so the parent can both answer and write
// into nm. A bar without a parent gets 0, which the query callers read as a refusal.
LRESULT Notify(HWND h, int32_t code, NMTOOLBAR* nm) {
    nm->hdr.hwndFrom = h;
    nm->hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(h));
    nm->hdr.code = code;
    HWND p = GetParent(h);
    return p ? SendMessage(p, WM_NOTIFY, nm->hdr.idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

// Declared ahead because ToolProc calls it for TB_CUSTOMIZE.
void RunCustomize(HWND h);

// The end of a gripper drag at a screen point: near an edge of the frame's client area
// the bar docks there in a new row; elsewhere, away from where it is, it floats.
void DropBar(HWND h, POINT at) {
    HWND frame = GetAncestor(h, GA_ROOT);
    // The root of a floating bar would be its float window, not the frame, so the frame is taken
    // from that window's parent.
    if (HWND fw = BarFloatWindow(h)) frame = GetParent(fw);
    if (!frame) return;
    RECT c{};
    GetClientRect(frame, &c);
    // The client corners are converted because the drop point is in screen coordinates.
    POINT tl{c.left, c.top}, br{c.right, c.bottom};
    ClientToScreen(frame, &tl);
    ClientToScreen(frame, &br);
    constexpr int32_t kEdge = 40;
    RECT bar{};
    GetWindowRect(h, &bar);
    if (!BarFloatWindow(h) && gfx::PtInRect(&bar, at)) return;  // dropped where it is
    int side = -1;
    // Outside the client area side stays -1 and the bar floats. Top and bottom are tested before
    // left and right, so a drop 10 pixels from both the top and the left edge docks at the top.
    if (at.x >= tl.x && at.x < br.x && at.y >= tl.y && at.y < br.y) {
        if (at.y < tl.y + kEdge) side = kDockTop;
        else if (at.y >= br.y - kEdge) side = kDockBottom;
        else if (at.x < tl.x + kEdge) side = kDockLeft;
        else if (at.x >= br.x - kEdge) side = kDockRight;
    }
    if (side >= 0) DockControlBar(frame, h, side);
    else FloatControlBar(frame, h, at);
    // Sent after the move, so the frame finds the bar in its new place.
    SendMessage(frame, WM_BARDOCKCHANGED, reinterpret_cast<WPARAM>(h), 0);
}

LRESULT ToolProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    ToolState* s = St(h);
    switch (msg) {
        case WM_NCCREATE:
            // The control messages below use s without a test, so the state has to exist from here
            // on. s was read before this call and must not be used in this case.
            MakeCtlState<ToolState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_DESTROY:
            if (s && s->tip) DestroyWindow(s->tip), s->tip = nullptr;
            KillTimer(h, kFlyByTimer);
            return 0;
        // Claims the erase as done; Paint fills the whole client area, and erasing first would
        // only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) Paint(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // w is the number of images and l the bitmap handle itself. The result is the index of the
        // strip's first image, which the caller adds to its own offsets: strips of 10 and 4 images
        // return 0 and 10, and the image count becomes 14.
        case TB_ADDBITMAP: {
            const int32_t first = s->images;
            s->strips.push_back(Strip{reinterpret_cast<gfx::HBITMAP>(l), first, static_cast<int32_t>(w)});
            s->images += static_cast<int32_t>(w);
            return first;
        }
        case TB_GETIMAGECOUNT: return s->images;
        case TB_ADDBUTTONS: {
            const auto* b = reinterpret_cast<const TBBUTTON*>(l);
            for (WPARAM i = 0; b && i < w; ++i) s->buttons.push_back(b[i]);
            Autosize(h), Changed(h);
            return 1;
        }
        case TB_INSERTBUTTON: {
            const auto* b = reinterpret_cast<const TBBUTTON*>(l);
            if (!b) return 0;
            // An index past the end appends instead of failing.
            const size_t at = std::min(static_cast<size_t>(w), s->buttons.size());
            s->buttons.insert(s->buttons.begin() + static_cast<long>(at), *b);
            Autosize(h), Changed(h);
            return 1;
        }
        case TB_DELETEBUTTON:
            if (w >= s->buttons.size()) return 0;
            s->buttons.erase(s->buttons.begin() + static_cast<long>(w));
            // Erasing shifts the later buttons down, so a kept index could name another button or
            // lie past the end.
            s->hot = s->pressed = -1;
            Autosize(h), Changed(h);
            return 1;
        case TB_GETBUTTON:
            if (w >= s->buttons.size() || !l) return 0;
            *reinterpret_cast<TBBUTTON*>(l) = s->buttons[w];
            return 1;
        case TB_BUTTONCOUNT: return static_cast<LRESULT>(s->buttons.size());
        // Maps a command id to the index of its first button. Separators are skipped because their
        // idCommand may equal the id sought; -1 means not found.
        case TB_COMMANDTOINDEX:
            for (size_t i = 0; i < s->buttons.size(); ++i)
                if (s->buttons[i].idCommand == static_cast<int32_t>(w) && !(s->buttons[i].fsStyle & BTNS_SEP))
                    return static_cast<LRESULT>(i);
            return -1;
        case TB_GETITEMRECT:
            if (w >= s->buttons.size() || !l) return 0;
            *reinterpret_cast<RECT*>(l) = ItemRect(h, s, static_cast<int>(w));
            return 1;
        case TB_HITTEST: {
            const auto* p = reinterpret_cast<const POINT*>(l);
            return p ? HitTest(h, s, *p) : -1;
        }
        case TB_SETBUTTONSIZE:
            // Width in the low word, height in the high word: 0x00160017 is 23 by 22.
            s->btn = SIZE{LOWORD(static_cast<uint32_t>(l)), HIWORD(static_cast<uint32_t>(l))};
            Autosize(h), Changed(h);
            return 1;
        case TB_SETBITMAPSIZE:
            s->bmp = SIZE{LOWORD(static_cast<uint32_t>(l)), HIWORD(static_cast<uint32_t>(l))};
            // Only a repaint, because the layout depends on the button size and not on the image
            // size.
            Changed(h);
            return 1;
        case TB_AUTOSIZE: Autosize(h); return 0;
        case TB_GETSIZE:
            if (l) *reinterpret_cast<SIZE*>(l) = IdealSize(h, s);
            return 1;
        case TB_SETEXTENDEDSTYLE: {
            const uint32_t old = s->exStyle;
            s->exStyle = static_cast<uint32_t>(l);
            // The drawn-arrow bit changes the width of drop-down buttons, so the bar is measured
            // again.
            Autosize(h), Changed(h);
            return old;
        }
        case TB_GETEXTENDEDSTYLE: return s->exStyle;
        // The three messages differ only in the bit they set or clear. Each applies to every
        // non-separator button with that id, and only the low word of l decides on or off. The
        // result tells whether such a button exists.
        case TB_ENABLEBUTTON:
        case TB_CHECKBUTTON:
        case TB_PRESSBUTTON: {
            const uint8_t bit = msg == TB_ENABLEBUTTON ? TBSTATE_ENABLED : msg == TB_CHECKBUTTON ? TBSTATE_CHECKED : TBSTATE_PRESSED;
            bool found = false;
            for (TBBUTTON& b : s->buttons)
                if (b.idCommand == static_cast<int32_t>(w) && !(b.fsStyle & BTNS_SEP)) {
                    b.fsState = static_cast<uint8_t>(LOWORD(static_cast<uint32_t>(l)) ? (b.fsState | bit) : (b.fsState & ~bit));
                    found = true;
                }
            if (found) Changed(h);
            return found;
        }
        case TB_ISBUTTONPRESSED:
            for (const TBBUTTON& b : s->buttons)
                if (b.idCommand == static_cast<int32_t>(w) && !(b.fsStyle & BTNS_SEP)) return (b.fsState & TBSTATE_PRESSED) != 0;
            return 0;
        case TB_GETSTATE:
            for (const TBBUTTON& b : s->buttons)
                if (b.idCommand == static_cast<int32_t>(w) && !(b.fsStyle & BTNS_SEP)) return b.fsState;
            // An unknown id gives -1, which can't be confused with a state of 0.
            return -1;
        case TB_SETSTATE:
            // Replaces the whole state byte, so a caller that wants to change one flag has to
            // start from TB_GETSTATE.
            for (TBBUTTON& b : s->buttons)
                if (b.idCommand == static_cast<int32_t>(w) && !(b.fsStyle & BTNS_SEP)) b.fsState = static_cast<uint8_t>(l);
            Changed(h);
            return 1;
        case TB_CUSTOMIZE: RunCustomize(h); return 0;
        case WM_QUERYBARSIZE:
            if (l) *reinterpret_cast<SIZE*>(l) = IdealSize(h, s);
            return 1;
        case WM_MOUSEMOVE: {
            // The bar does not follow the pointer during a gripper drag; it is placed once, on
            // release.
            if (s->gripDrag) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // A leave request is used up by one WM_MOUSELEAVE, so it is armed again each time the
            // pointer enters.
            if (!s->inside) {
                s->inside = true;
                TRACKMOUSEEVENT t;
                t.dwFlags = TME_LEAVE;
                t.hwndTrack = h;
                TrackMouseEvent(&t);
            }
            if (!s->flyby) s->flyby = true, SetTimer(h, kFlyByTimer, kFlyByMs, nullptr);
            const int i = HitTest(h, s, p);
            // While a button is held the hot button stays frozen, so sliding across others neither
            // lights them nor changes the prompt.
            if (s->pressed < 0) SetHot(h, s, i);
            else {
                // A pressed button shows pressed only while the pointer is over it.
                TBBUTTON& b = s->buttons[static_cast<size_t>(s->pressed)];
                const uint8_t st = static_cast<uint8_t>(i == s->pressed ? (b.fsState | TBSTATE_PRESSED) : (b.fsState & ~TBSTATE_PRESSED));
                if (st != b.fsState) b.fsState = st, Changed(h);
            }
            MSG m{h, msg, w, l, 0, {}};
            // Passing -1 while a button is held removes the tool, so no tip shows during a press.
            UpdateTip(h, s, s->pressed < 0 ? i : -1, &m);
            return 0;
        }
        case WM_MOUSELEAVE:
            s->inside = false;
            // With a button held, the hot state is kept until the press ends.
            if (s->pressed < 0) SetHot(h, s, -1);
            if (s->tip) {
                MSG m{h, msg, w, l, 0, {}};
                SendMessage(s->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
            }
            return 0;
        case WM_TIMER:
            if (w == kFlyByTimer) {
                // The timer stops itself at the first tick that finds the pointer gone and no
                // button held; the next mouse move or press starts it again.
                if (!s->inside && s->pressed < 0) {
                    KillTimer(h, kFlyByTimer);
                    s->flyby = false;
                }
                return 0;
            }
            return DefWindowProc(h, msg, w, l);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (s->tip) {
                // A double click is passed on as a plain button-down, so the tooltip sees one kind
                // of press.
                MSG m{h, WM_LBUTTONDOWN, w, l, 0, {}};
                SendMessage(s->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
            }
            const int i = HitTest(h, s, p);
            // The same 10 pixels that Lead keeps free before the first button.
            const bool onGripper = (r->style & kGripperStyle) && (Vert(h) ? p.y < kGripper + 2 : p.x < kGripper + 2);
            // Only a first press starts a drag. The second press of a double click arrives as
            // WM_LBUTTONDBLCLK and goes on to the dock or float toggle below.
            if (i < 0 && msg == WM_LBUTTONDOWN && onGripper) {
                // Dragging the gripper moves the bar to a side of the frame or floats it.
                s->gripDrag = true;
                // Capture brings the button-up here even when it happens far outside the bar,
                // which is the usual end of a drag.
                SetCapture(h);
                return 0;
            }
            if (i < 0) {
                // A double click on the gripper floats the bar (or docks a floating one).
                if (msg == WM_LBUTTONDBLCLK && (r->style & kGripperStyle) && (Vert(h) ? p.y < kGripper + 2 : p.x < kGripper + 2)) {
                    HWND frame = GetAncestor(h, GA_ROOT);
                    if (HWND fw = BarFloatWindow(h)) frame = GetParent(fw);
                    if (IsBarFloating(h)) DockControlBar(frame, h, kDockTop);
                    else {
                        POINT sp{0, 0};
                        ClientToScreen(h, &sp);
                        // Offset by 20 pixels from the bar's present corner, so it visibly comes
                        // loose near where it was.
                        FloatControlBar(frame, h, POINT{sp.x + 20, sp.y + 20});
                    }
                    SendMessage(frame, WM_BARDOCKCHANGED, reinterpret_cast<WPARAM>(h), 0);
                }
                return 0;
            }
            TBBUTTON& b = s->buttons[static_cast<size_t>(i)];
            if (!(b.fsState & TBSTATE_ENABLED)) return 0;
            // A drop-down only notifies the parent. The button is not marked pressed, capture is
            // not taken, and no WM_COMMAND follows.
            if (OnArrow(h, s, i, p)) {
                NMTOOLBAR nm;
                nm.iItem = b.idCommand;
                nm.tbButton = b;
                nm.rcButton = ItemRect(h, s, i);
                Notify(h, TBN_DROPDOWN, &nm);
                return 0;
            }
            // The press is only recorded here; the command goes out in WM_LBUTTONUP. Capture makes
            // sure the release is seen outside the bar too.
            s->pressed = i;
            b.fsState |= TBSTATE_PRESSED;
            SetCapture(h);
            if (!s->flyby) s->flyby = true, SetTimer(h, kFlyByTimer, kFlyByMs, nullptr);
            Changed(h);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (s->gripDrag) {
                // Cleared before the bar is moved, so messages raised by the move are handled
                // normally.
                s->gripDrag = false;
                if (GetCapture() == h) ReleaseCapture();
                POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                // Converted while the bar is still in its old place, since DropBar may move it to
                // another window. With capture held, the client coordinates can be negative.
                ClientToScreen(h, &at);
                DropBar(h, at);
                return 0;
            }
            if (s->pressed < 0) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            const int i = s->pressed;
            // Reset before ReleaseCapture, because that call sends WM_CAPTURECHANGED, whose
            // handler would otherwise treat this as a cancelled press. i keeps the index for the
            // code below.
            s->pressed = -1;
            TBBUTTON& b = s->buttons[static_cast<size_t>(i)];
            // A release off the pressed button cancels the click.
            const bool over = HitTest(h, s, p) == i;
            b.fsState &= static_cast<uint8_t>(~TBSTATE_PRESSED);
            if (GetCapture() == h) ReleaseCapture();
            Changed(h);
            if (over) {
                // Toggled before the command is posted, so the parent reads the new state when it
                // handles the command.
                if (b.fsStyle & BTNS_CHECK) b.fsState ^= TBSTATE_CHECKED;
                // Posted, not sent, so the command runs after this handler has returned; b refers
                // into the button vector, which a command may change.
                if (HWND parent = GetParent(h))
                    PostMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(b.idCommand), 0), reinterpret_cast<LPARAM>(h));
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture, so the press is dropped without a command.
            if (s->pressed >= 0 && reinterpret_cast<HWND>(l) != h) {
                s->buttons[static_cast<size_t>(s->pressed)].fsState &= static_cast<uint8_t>(~TBSTATE_PRESSED);
                s->pressed = -1;
                Changed(h);
            }
            return 0;
        // The style holds both the orientation and the gripper bit, and each changes the layout.
        case WM_STYLECHANGED: Autosize(h), Changed(h); return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Customize dialog ----
HWND g_customize = nullptr;
// Set when the dialog opens and not cleared afterwards; GetToolbarCustomizeOffered reports it only
// while a dialog is up.
int g_offered = 0;

// Data of one dialog run, kept on RunCustomize's stack. offered and texts run in parallel, so the
// same index gives a button and its name.
struct CustomizeRun {
    HWND bar;
    std::vector<TBBUTTON> offered;
    std::vector<std::string> texts;
};

// A button's name comes from the parent's offer. One on the bar that was never offered is shown by
// its command number.
std::string ButtonName(const CustomizeRun* run, const TBBUTTON& b) {
    if (b.fsStyle & BTNS_SEP) return "Separator";
    for (size_t i = 0; i < run->offered.size(); ++i)
        if (run->offered[i].idCommand == b.idCommand && !(run->offered[i].fsStyle & BTNS_SEP)) return run->texts[i];
    return std::to_string(b.idCommand);
}

// Rebuilds both lists from scratch after each change. Rows of the current list match the bar's
// button indices one to one, and the commands and drawing below rely on that.
void FillCustomize(HWND dlg, CustomizeRun* run) {
    ToolState* s = St(run->bar);
    HWND cur = GetDlgItem(dlg, kCustCurrent), avail = GetDlgItem(dlg, kCustAvailable);
    SendMessage(cur, LB_RESETCONTENT, 0, 0);
    for (const TBBUTTON& b : s->buttons) SendMessage(cur, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ButtonName(run, b).c_str()));
    SendMessage(avail, LB_RESETCONTENT, 0, 0);
    // Separators are always available; buttons only while the bar does not hold them.
    for (size_t i = 0; i < run->offered.size(); ++i) {
        const TBBUTTON& b = run->offered[i];
        bool held = false;
        if (!(b.fsStyle & BTNS_SEP))
            for (const TBBUTTON& x : s->buttons) held = held || (x.idCommand == b.idCommand && !(x.fsStyle & BTNS_SEP));
        if (held) continue;
        const int at = static_cast<int>(SendMessage(avail, LB_ADDSTRING, 0,
                                                    reinterpret_cast<LPARAM>((b.fsStyle & BTNS_SEP ? std::string("Separator") : run->texts[i]).c_str())));
        // The available list leaves out held buttons, so a row is not an index into offered; the
        // item data carries it. With four buttons offered and number 1 held, rows 0, 1, 2 carry 0,
        // 2, 3.
        SendMessage(avail, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
}

intptr_t CustomizeProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // Null until WM_INITDIALOG has stored it, hence the tests of run in the cases below.
    auto* run = reinterpret_cast<CustomizeRun*>(GetProp(dlg, "QorCustomize"));
    switch (msg) {
        case WM_INITDIALOG:
            run = reinterpret_cast<CustomizeRun*>(l);
            SetProp(dlg, "QorCustomize", l);
            g_customize = dlg;
            g_offered = static_cast<int>(run->offered.size());
            // Rows fit the image plus 4 pixels but are at least 16 high: 19 for the default
            // 15-pixel image.
            for (int id : {kCustAvailable, kCustCurrent})
                SendDlgItemMessage(dlg, id, LB_SETITEMHEIGHT, 0, std::max<int32_t>(St(run->bar)->bmp.cy + 4, 16));
            FillCustomize(dlg, run);
            return 1;
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            // An item id of -1 means the list has no row to draw.
            if (!run || !di || static_cast<int>(di->itemID) < 0) return 0;
            ToolState* s = St(run->bar);
            TBBUTTON b;
            if (di->CtlID == static_cast<UINT>(kCustCurrent)) {
                // Guards against a redraw between a change to the bar and the refill of the list.
                if (di->itemID >= s->buttons.size()) return 0;
                b = s->buttons[di->itemID];
            } else {
                const size_t k = static_cast<size_t>(di->itemData);
                if (k >= run->offered.size()) return 0;
                b = run->offered[k];
            }
            const bool sel = (di->itemState & ODS_SELECTED) != 0;
            RECT r = di->rcItem;
            di->hDC->FillSolidRect(&r, gfx::GetSysColor(sel ? gfx::COLOR_HIGHLIGHT : gfx::COLOR_WINDOW));
            const int32_t y = r.top + (r.bottom - r.top - s->bmp.cy) / 2;
            if (b.fsStyle & BTNS_SEP)
                di->hDC->Draw3dRect(r.left + 2, (r.top + r.bottom) / 2 - 1, s->bmp.cx, 2, gfx::GetSysColor(gfx::COLOR_BTNSHADOW),
                                    gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
            else
                DrawImage(di->hDC, s, b.iBitmap, r.left + 2, y, true);
            // A failed length query gives a negative number, which is clamped to an empty text.
            const int len = static_cast<int>(SendMessage(di->hwndItem, LB_GETTEXTLEN, di->itemID, 0));
            std::string text(static_cast<size_t>(std::max(len, 0)), '\0');
            if (len > 0) SendMessage(di->hwndItem, LB_GETTEXT, di->itemID, reinterpret_cast<LPARAM>(text.data()));
            // The image takes 2 to 18 for a 16-pixel cell and the text starts at 22, leaving a gap
            // of 4.
            RECT t{r.left + s->bmp.cx + 6, r.top, r.right, r.bottom};
            di->hDC->SetBkMode(gfx::TRANSPARENT);
            di->hDC->SetTextColor(gfx::GetSysColor(sel ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_WINDOWTEXT));
            di->hDC->DrawText(text, &t, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
            return 1;
        }
        case WM_DESTROY:
            if (g_customize == dlg) g_customize = nullptr;
            return 0;
        case WM_COMMAND: {
            if (!run) return 0;
            ToolState* s = St(run->bar);
            const int id = LOWORD(w);
            const int cur = static_cast<int>(SendDlgItemMessage(dlg, kCustCurrent, LB_GETCURSEL, 0, 0));
            NMTOOLBAR nm;
            switch (id) {
                case IDOK:
                case IDCANCEL: EndDialog(dlg, id); return 1;
                case kCustAdd: {
                    const int a = static_cast<int>(SendDlgItemMessage(dlg, kCustAvailable, LB_GETCURSEL, 0, 0));
                    if (a < 0) return 1;
                    const size_t k = static_cast<size_t>(SendDlgItemMessage(dlg, kCustAvailable, LB_GETITEMDATA, static_cast<WPARAM>(a), 0));
                    // Inserts before the selected button, or at the end when none is selected.
                    const int at = cur < 0 ? static_cast<int>(s->buttons.size()) : cur;
                    nm.iItem = at;
                    nm.tbButton = run->offered[k];
                    // The parent must answer non-zero to allow the insertion.
                    if (!Notify(run->bar, TBN_QUERYINSERT, &nm)) return 1;
                    SendMessage(run->bar, TB_INSERTBUTTON, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&run->offered[k]));
                    Notify(run->bar, TBN_TOOLBARCHANGE, &nm);
                    FillCustomize(dlg, run);
                    // The insertion pushed the previously selected button to at + 1. Selecting it
                    // again lets repeated adds land before it in the order they were made.
                    SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, static_cast<WPARAM>(at + 1), 0);
                    return 1;
                }
                case kCustRemove:
                    if (cur < 0 || cur >= static_cast<int>(s->buttons.size())) return 1;
                    nm.iItem = cur;
                    // Copied before the deletion, so the change notice can still describe the
                    // button that was removed.
                    nm.tbButton = s->buttons[static_cast<size_t>(cur)];
                    if (!Notify(run->bar, TBN_QUERYDELETE, &nm)) return 1;
                    SendMessage(run->bar, TB_DELETEBUTTON, static_cast<WPARAM>(cur), 0);
                    Notify(run->bar, TBN_TOOLBARCHANGE, &nm);
                    FillCustomize(dlg, run);
                    // The next button has moved into this row, so Remove can be pressed
                    // repeatedly.
                    SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, static_cast<WPARAM>(cur), 0);
                    return 1;
                case kCustUp:
                case kCustDown: {
                    const int to = id == kCustUp ? cur - 1 : cur + 1;
                    // cur needs its own test: with nothing selected it is -1, and Move Down would
                    // give a valid-looking to of 0.
                    if (cur < 0 || to < 0 || to >= static_cast<int>(s->buttons.size())) return 1;
                    nm.iItem = cur;
                    nm.tbButton = s->buttons[static_cast<size_t>(cur)];
                    Notify(run->bar, TBN_BEGINDRAG, &nm);
                    // The swap bypasses the control's messages, so the bar has to be measured and
                    // repainted explicitly.
                    std::swap(s->buttons[static_cast<size_t>(cur)], s->buttons[static_cast<size_t>(to)]);
                    Autosize(run->bar), Changed(run->bar);
                    Notify(run->bar, TBN_ENDDRAG, &nm);
                    Notify(run->bar, TBN_TOOLBARCHANGE, &nm);
                    FillCustomize(dlg, run);
                    SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
                    return 1;
                }
                // Restores the buttons from when the dialog opened, then lets the parent react.
                // The lists are filled last, so they also show what the parent changed in
                // response.
                case kCustReset:
                    s->buttons = s->customizeStart;
                    Autosize(run->bar), Changed(run->bar);
                    Notify(run->bar, TBN_RESET, &nm);
                    FillCustomize(dlg, run);
                    return 1;
                case kCustHelp: Notify(run->bar, TBN_CUSTHELP, &nm); return 1;
                default: return 0;
            }
        }
        default: return 0;
    }
}

// Collects the parent's offer, builds the dialog template in memory and runs it modally, with
// begin and end notices around it. Changes apply to the bar as they are made, so closing the
// dialog has nothing to commit or undo.
void RunCustomize(HWND h) {
    ToolState* s = St(h);
    CustomizeRun run{h, {}, {}};
    NMTOOLBAR nm;
    Notify(h, TBN_BEGINADJUST, &nm);
    // The parent offers buttons by index until it answers no.
    for (int i = 0; i < 4096; ++i) {
        char text[128] = {};
        NMTOOLBAR q;
        q.iItem = i;
        q.cchText = sizeof text;
        q.pszText = text;
        if (!Notify(h, TBN_GETBUTTONINFO, &q)) break;
        // An entry without a command id is treated as a separator, which keeps it always available
        // and names it accordingly.
        if (q.tbButton.idCommand == 0) q.tbButton.fsStyle |= BTNS_SEP;
        run.offered.push_back(q.tbButton);
        run.texts.emplace_back(text);
    }
    s->customizeStart = s->buttons;
    DialogTemplate t;
    t.caption = "Customize Toolbar";
    t.cx = 300, t.cy = 170;
    auto add = [&](const char* cls, int id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t style) {
        DialogItem it;
        it.className = cls, it.id = id, it.text = text, it.x = x, it.y = y, it.cx = cx, it.cy = cy, it.style = style;
        t.items.push_back(it);
    };
    add("Static", -1, "Available buttons:", 6, 6, 110, 9, 0);
    // The lists are owner-drawn for the images, but LBS_HASSTRINGS makes them keep the text, which
    // WM_DRAWITEM reads back with LB_GETTEXT.
    const uint32_t listStyle = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
    add(WC_LISTBOX, kCustAvailable, "", 6, 16, 110, 146, listStyle);
    add("Static", -1, "Toolbar buttons:", 176, 6, 118, 9, 0);
    add(WC_LISTBOX, kCustCurrent, "", 176, 16, 118, 146, listStyle);
    add("Button", kCustAdd, "&Add ->", 122, 40, 48, 14, WS_TABSTOP);
    add("Button", kCustRemove, "<- &Remove", 122, 58, 48, 14, WS_TABSTOP);
    add("Button", kCustUp, "Move &Up", 122, 84, 48, 14, WS_TABSTOP);
    add("Button", kCustDown, "Move &Down", 122, 102, 48, 14, WS_TABSTOP);
    add("Button", kCustReset, "R&eset", 122, 128, 48, 14, WS_TABSTOP);
    add("Button", kCustHelp, "&Help", 122, 146, 48, 14, WS_TABSTOP);
    add("Button", IDOK, "&Close", 122, 16, 48, 14, WS_TABSTOP | BS_DEFPUSHBUTTON);
    // The call returns only when the dialog has closed, so passing the address of the local run is
    // valid.
    DialogBoxIndirectParam(t, GetAncestor(h, GA_ROOT), &CustomizeProc, reinterpret_cast<LPARAM>(&run));
    // The parent's handlers ran while the dialog was up and may have destroyed the bar.
    if (IsWindow(h)) Notify(h, TBN_ENDADJUST, &nm);
}

}  // namespace

HWND GetToolbarCustomizeDialog() { return g_customize; }
int GetToolbarCustomizeOffered() { return g_customize ? g_offered : 0; }

namespace detail {
void RegisterHotKeyClass();
void RegisterDockClasses();
void RegisterToolbarClasses() {
    WNDCLASS wc;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and a double click on the
    // gripper would no longer dock or float the bar.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ToolProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = TOOLBARCLASSNAME;
    RegisterClass(&wc);
    RegisterHotKeyClass();
    RegisterDockClasses();
}
}  // namespace detail

}  // namespace plat::win
