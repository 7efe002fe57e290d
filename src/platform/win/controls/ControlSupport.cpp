// What the standard controls share: notifications, colours, painters, the
// internal clipboard and the registration of the control classes.
#include <algorithm>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/frame/ToolBar.h"
#include "platform/win/frame/Frame.h"

namespace plat::win {

namespace {
// Supplies the helpers that control code calls to report to its parent, choose fonts and colours,
// paint text, buttons, arrows and images, and manage a list's scroll bar. Notifications and colour
// queries are sent synchronously, so the parent's handler has finished, and its answer is known,
// when a helper returns. The painters draw on the caller's DC and may leave its text colour and
// background mode changed. The clipboard is a string held in this process, not the system's.
// RegisterCommonControls has to run before windows of these classes are created.
std::string g_clipboard;
// Tells "never set" from "set to an empty string": after SetClipboardText("") ClipboardHasText is
// still true.
bool g_clipboardSet = false;
}  // namespace

void SetClipboardText(const std::string& text) {
    g_clipboard = text;
    g_clipboardSet = true;
}
std::string GetClipboardText() { return g_clipboard; }
bool ClipboardHasText() { return g_clipboardSet; }

// Fills in the sender fields and passes the header to the parent, returning its answer, or 0
// without a parent. A control with extra data passes the header at the start of its larger
// structure; otherwise a local one is used, valid only during the call.
LRESULT SendNotify(HWND control, int32_t code, NMHDR* header) {
    HWND parent = GetParent(control);
    NMHDR local{};
    NMHDR* h = header ? header : &local;
    h->hwndFrom = control;
    h->idFrom = static_cast<uintptr_t>(GetDlgCtrlID(control));
    h->code = code;
    if (!parent) return 0;
    return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(h->idFrom), reinterpret_cast<LPARAM>(h));
}

namespace detail {

// Packs the control id into the low word and the code into the high word: id 5 with code 1 arrives
// as 0x00010005. Without a parent the notification is dropped.
void NotifyCommand(HWND h, uint16_t code) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID(h)), code),
                    reinterpret_cast<LPARAM>(h));
}

HFONT CtlFont(HWND h) {
    WindowRec* r = Rec(h);
    return r && r->font ? r->font : static_cast<HFONT>(gfx::GetStockObject(gfx::SYSTEM_FONT));
}

// Lets the parent choose the background brush and, through the DC, the text colour. If it returns
// 0, or there is no parent, the default handling supplies the brush.
HBRUSH CtlColor(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    LRESULT b = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h))
                       : DefWindowProc(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    if (!b) b = DefWindowProc(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(b);
}

void DrawCtlText(HDC dc, const std::string& text, RECT r, uint32_t fmt, bool enabled, COLORREF color) {
    dc->SetBkMode(gfx::TRANSPARENT);
    if (enabled) {
        dc->SetTextColor(color);
        dc->DrawText(text, &r, fmt);
        return;
    }
    // Disabled text looks engraved: a highlight copy one pixel right and down, then the grey text
    // over it. The order matters, and the color argument is not used here.
    RECT o = r;
    gfx::OffsetRect(&o, 1, 1);
    dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
    dc->DrawText(text, &o, fmt);
    dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_GRAYTEXT));
    dc->DrawText(text, &r, fmt);
}

// Takes the rectangle by value, since it is shrunk past each border ring. The raised face has two
// one-pixel rings, the pushed one a single flat frame.
void DrawPushFace(HDC dc, RECT b, bool pushed) {
    if (pushed) {
        dc->FrameRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNSHADOW));
        gfx::InflateRect(&b, -1, -1);
        dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        return;
    }
    dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_3DLIGHT), gfx::GetSysColor(gfx::COLOR_3DDKSHADOW));
    gfx::InflateRect(&b, -1, -1);
    dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT), gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
    gfx::InflateRect(&b, -1, -1);
    dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
}

void DrawArrow(HDC dc, RECT r, int direction, bool enabled) {
    int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The arrow has a quarter of the shorter side as its depth, but at least 2 rows. A 16 x 20
    // button gives 4 rows, 1, 3, 5 and 7 pixels wide.
    int32_t n = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    COLORREF c = gfx::GetSysColor(enabled ? gfx::COLOR_BTNTEXT : gfx::COLOR_GRAYTEXT);
    for (int32_t i = 0; i < n; ++i) {
        int32_t half = i;
        switch (direction) {
            case 0: // up: narrow at the top
                for (int32_t x = cx - half; x <= cx + half; ++x) dc->SetPixelV(x, cy - n / 2 + i, c);
                break;
            // Down: row 0, the tip, is lowest and the wider rows go up from it.
            case 1:
                for (int32_t x = cx - half; x <= cx + half; ++x) dc->SetPixelV(x, cy + n / 2 - i, c);
                break;
            // Left: the tip is the leftmost column.
            case 2:
                for (int32_t y = cy - half; y <= cy + half; ++y) dc->SetPixelV(cx - n / 2 + i, y, c);
                break;
            // Other values point right, with the tip as the rightmost column.
            default:
                for (int32_t y = cy - half; y <= cy + half; ++y) dc->SetPixelV(cx + n / 2 - i, y, c);
                break;
        }
    }
}

int32_t FontLineHeight(HFONT font) {
    gfx::DC dc;
    dc.SelectObject(font);
    gfx::TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    // Never less than 1, so the result can serve as a row height even if the font reports none.
    return std::max<int32_t>(tm.tmHeight, 1);
}

int32_t TextWidth(HFONT font, const std::string& text) {
    gfx::DC dc;
    dc.SelectObject(font);
    return dc.GetTextExtent(text).cx;
}

// Draws the pieces between tabs one by one. Tab stops are offsets from x, not DC coordinates, and
// each is used at most once, going from left to right.
void DrawTabbedText(HDC dc, int32_t x, int32_t y, const std::string& text, const std::vector<int32_t>& tabs,
                    int32_t defaultTab) {
    size_t start = 0;
    int32_t cx = x;
    size_t tabIndex = 0;
    for (;;) {
        size_t t = text.find('\t', start);
        std::string piece = text.substr(start, t == std::string::npos ? std::string::npos : t - start);
        dc->TextOut(cx, y, piece);
        if (t == std::string::npos) break;
        int32_t w = dc->GetTextExtent(piece).cx;
        int32_t end = cx + w - x;
        int32_t next;
        if (tabIndex < tabs.size()) {
            // Stops the text has already passed are skipped: with stops 20 and 60 and a piece
            // ending at 30, the next piece starts at 60.
            next = tabs[tabIndex++];
            while (next <= end && tabIndex < tabs.size()) next = tabs[tabIndex++];
            // When the last stop is passed too, the next multiple of the default width is used:
            // end 50 with a default of 32 gives 50 + 32 - 18 = 64.
            if (next <= end) next = end + defaultTab - end % std::max(defaultTab, 1);
        } else {
            // At least 1, so the division below cannot be by zero. The result lies strictly past
            // the text: with a step of 32, an end of 64 moves on to 96.
            int32_t step = std::max(defaultTab, 1);
            next = (end / step + 1) * step;
        }
        cx = x + next;
        start = t + 1;
    }
}

// Creates the bar on first need and later finds it again by its id; when not needed it is only
// hidden. The item area is the client area less the bar, so 200 wide with a 16 wide bar leaves
// 184. Returns null when no bar is needed.
HWND EnsureListScrollBar(HWND list, bool needed, int32_t min, int32_t max, int32_t page, int32_t pos,
                         RECT* itemArea) {
    RECT c{};
    GetClientRect(list, &c);
    HWND bar = GetDlgItem(list, kListScrollId);
    int32_t w = GetSystemMetrics(SM_CXVSCROLL);
    if (!needed) {
        if (bar) ShowWindow(bar, SW_HIDE);
        if (itemArea) *itemArea = c;
        return nullptr;
    }
    if (!bar) {
        bar = CreateWindowEx(0, WC_SCROLLBAR, "", WS_CHILD | SBS_VERT, c.right - w, 0, w, c.bottom, list,
                             kListScrollId);
    } else {
        MoveWindow(bar, c.right - w, 0, w, c.bottom, true);
    }
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = min;
    si.nMax = max;
    // A negative page would turn into a huge unsigned number.
    si.nPage = static_cast<UINT>(std::max(0, page));
    si.nPos = pos;
    SetScrollInfo(bar, SB_CTL, &si, true);
    // Shown only after its range and position are set, so a new bar does not first appear with
    // default values.
    if (!IsWindowVisible(bar)) ShowWindow(bar, SW_SHOWNA);
    if (itemArea) *itemArea = RECT{c.left, c.top, c.right - w, c.bottom};
    return bar;
}

// Creating a control can need other classes from this list: a combo box creates an edit field and
// a list window, and lists create scroll bars. Register them all before the first control is made.
void RegisterCommonControls() {
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterScrollBarClass();
    RegisterTrackbarClass();
    RegisterProgressClass();
    RegisterTabClass();
    RegisterTreeViewClass();
    RegisterListViewClasses();
    RegisterTooltipClass();
    RegisterMenuClass();
    RegisterFrameClasses();
    RegisterToolbarClasses();
}

}  // namespace detail
}  // namespace plat::win

namespace plat::win {

// Centres the image in the rectangle without scaling. A larger image overlaps evenly, as 32 pixels
// in 20 start 6 to the left. The image pointer must be a gfx::Bitmap; null or an empty surface
// draws nothing. For icons, pixels of colour kIconTransparent are left out.
void DrawControlImage(HDC dc, void* image, const RECT& r, bool icon, bool enabled) {
    auto* bmp = static_cast<gfx::Bitmap*>(image);
    if (!bmp || bmp->surface.Empty()) return;
    int32_t w = bmp->surface.Width(), h = bmp->surface.Height();
    int32_t x = r.left + (r.right - r.left - w) / 2, y = r.top + (r.bottom - r.top - h) / 2;
    gfx::DC mem;
    gfx::HBITMAP old = mem.SelectObject(bmp);
    if (icon) dc->TransparentBlt(x, y, w, h, &mem, 0, 0, w, h, kIconTransparent);
    else dc->BitBlt(x, y, w, h, &mem, 0, 0, gfx::SRCCOPY);
    if (!enabled) {
        // Disabled: wash the image towards the face colour.
        COLORREF face = gfx::GetSysColor(gfx::COLOR_BTNFACE);
        // Overwrites every second pixel in a checkerboard: even rows from column 0, odd rows from
        // column 1.
        for (int32_t yy = 0; yy < h; ++yy)
            for (int32_t xx = 0; xx < w; xx += 2) dc->SetPixelV(x + xx + (yy & 1), y + yy, face);
    }
    // Takes the caller's bitmap out of the temporary DC before that DC is destroyed.
    mem.SelectObject(old);
}

}  // namespace plat::win
