// CToolTip: arming on rest, showing next to the cursor, leave checks, sizing and painting.
#include "ui/widgets/ToolTip.h"

#include <algorithm>
#include <cstring>

#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/gfx/DC.h"
#include "ui/skin/SctrlWindows.h"

using namespace plat::win;
namespace pg = plat::gfx;

// Runs a tooltip window with one repeating timer and a word of state flags. The owner reports
// mouse moves to RelayMouse, which finds a tool or asks the owner hooks and arms the timer.
// WindowProc shows the tip on the first tick and uses later ticks to check whether the mouse has
// left. Setting the window text triggers Resize, so the text must be set before ShowAtCursor
// places the window. Show and Popup skip the wait, while Hide blocks the timed path until the
// mouse leaves the spot. Create must run first, because the timer and text calls need the window.
ToolTipOwnerHooks& GetToolTipOwnerHooks() {
    static ToolTipOwnerHooks h;
    return h;
}

ToolTipSwitches& GetToolTipSwitches() {
    static ToolTipSwitches s;
    return s;
}

namespace {

constexpr const char* kClassName = "QorToolTip";
bool g_classRegistered = false;
// The font and the line height measured from it are shared by all tips and made once, by the first
// Create that finds no font.
pg::HFONT g_font = nullptr;
int32_t g_lineHeight = 0;

uint32_t Flags2() {
    // An installed switch function wins over the engine settings, and it is asked anew on each
    // call, so a changed setting takes effect at once.
    auto& s = GetToolTipSwitches();
    return s.flags2 ? s.flags2() : GetEngineSettings().Flags2;
}
uint32_t Flags3() {
    auto& s = GetToolTipSwitches();
    return s.flags3 ? s.flags3() : GetEngineSettings().Flags3;
}

// Cuts the text at line feeds and each piece to 511 characters. The result has at least one
// element, even for an empty text, so callers may read element 0. A trailing line feed adds an
// empty last line: "a\n" gives "a" and "".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start).substr(0, 511));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

CToolTip::~CToolTip() {
    // The hook's function captures this object, so it has to be removed before the object goes
    // away.
    if (modalHook_) RemoveModalStartHook(modalHook_);
    modalHook_ = 0;
    if (Handle()) {
        KillTimer(Handle(), kToolTipTimer);
        InternalHide();
        // The handle is copied first because DestroyWindow needs it after Detach.
        HWND h = Handle();
        Detach();
        DestroyWindow(h);
    }
}

int CToolTip::Create(HWND owner) {
    if (!g_classRegistered) {
        WNDCLASS wc;
        wc.style = 0;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = pg::CreateSolidBrush(kToolTipYellow);
        wc.lpszClassName = kClassName;
        WNDCLASS existing;
        // RegisterClass fails when the class name already exists; finding that class with
        // GetClassInfo counts as success too.
        g_classRegistered = RegisterClass(&wc) || GetClassInfo(kClassName, &existing);
        if (!g_classRegistered) return 0;
    }
    // The window starts hidden and with no size. Resize gives it its size when the first text is
    // set.
    HWND h = WindowHook::Create(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP | WS_BORDER, 0, 0, 0, 0, nullptr, 0);
    if (h) flags_ |= TTS_CREATED;
    else flags_ &= ~TTS_CREATED;
    owner_ = owner;
    if (!h) return 0;
    // A modal loop starting (a dialog opened while the pointer rests on a tip's spot)
    // takes the tip down and forgets the pending one: the dialog's window lies above
    // the owner, and the tip must not cover it.
    if (!modalHook_)
        modalHook_ = AddModalStartHook([this](HWND) {
            if (!Handle()) return;
            KillTimer(Handle(), kToolTipTimer);
            InternalHide();
            suppressed_ = 0;
        });
    if (!g_font) {
        HDC dc = GetDC(h);
        const int dpi = dc ? dc->GetDeviceCaps(pg::LOGPIXELSY) : 96;
        // A negative height asks for a character height without the internal leading. At 96 dpi
        // the integer division 11 * 96 / 72 gives 14, so the height is 4 - 14 = -10.
        g_font = pg::CreateFont(4 - (11 * dpi / 72), 0, 0, 0, 0, 0, 0, 0, pg::ANSI_CHARSET, 0, 18, 0, pg::FF_SWISS, nullptr);
        if (dc) {
            pg::HFONT old = dc->SelectObject(g_font);
            pg::TEXTMETRIC tm;
            dc->GetTextMetrics(&tm);
            g_lineHeight = tm.tmHeight + tm.tmExternalLeading + 6 * GetSystemMetrics(SM_CYBORDER);
            dc->SelectObject(old);
            ReleaseDC(h, dc);
        }
    }
    return 1;
}

int CToolTip::AddTool(const RECT& r, const char* text, int32_t u1, int32_t u2) {
    // Counts 32 bytes per tool and grows in steps of 512: sixteen tools fit in 512, and the
    // seventeenth needs 544 and raises the count to 1024. The vector manages its own memory, so
    // this is only the number ToolCapacityBytes reports.
    const size_t need = (tools_.size() + 1) * 32;
    if (capacity_ == 0) capacity_ = 512;
    while (need > capacity_) capacity_ += 512;
    // Ids start at 1, because FindTool treats 0 and below as no tool and -1 marks a spot of the
    // owner. An empty text without a string id makes ShowAtCursor ask the view for the text.
    tools_.push_back(Tool{r, ++nextToolId_, text ? text : "", 0, u1, u2});
    return nextToolId_;
}

int CToolTip::AddTool(const RECT& r, int stringId, int32_t u1, int32_t u2) {
    const int id = AddTool(r, static_cast<const char*>(nullptr), u1, u2);
    tools_.back().stringId = stringId;
    return id;
}

void CToolTip::RemoveAllTools() {
    tools_.clear();
    capacity_ = 0;
    // Numbering starts again at 1, so an id returned earlier may later name a different tool.
    nextToolId_ = 0;
}

void CToolTip::SetStyle(uint32_t bits, uint32_t mask) {
    // A mask of 0 replaces the whole word, including the state bits for visible and armed. A mask
    // such as TTS_ABOVE limits the change to that bit.
    if (mask == 0) flags_ = bits;
    else flags_ = (flags_ & ~mask) | (bits & mask);
}

bool CToolTip::TipsOff() const { return (Flags2() & 0x400u) != 0; }

// While a modal window runs, a tip shows only for a window inside the active one (the
// dialog itself); the owner behind the dialog, or a window beside it, shows none. A
// skinned window's or the editor's tip is about the window under the pointer.
bool CToolTip::BehindModal() const {
    if (!InModalLoop()) return false;
    HWND w = mode_ == 0 ? owner_ : nullptr;
    if (!w) {
        POINT screen{0, 0};
        GetCursorPos(&screen);
        w = WindowFromPoint(screen);
    }
    // With no window to judge, the tip counts as behind the dialog and stays away.
    if (!w) return true;
    // The active window is a top-level window, so the child is traced up to its root before the
    // two are compared.
    HWND root = GetAncestor(w, GA_ROOT);
    return (root ? root : w) != GetActiveWindow();
}

void CToolTip::Arm(int32_t delay) {
    // A wait already running is not extended. RelayMouse disarms first when the mouse has moved,
    // and that is what restarts the delay.
    if (flags_ & TTS_ARMED) return;
    KillTimer(Handle(), kToolTipTimer);
    if (SetTimer(Handle(), kToolTipTimer, delay > 0 ? static_cast<uint32_t>(delay) : kToolTipDelay, nullptr))
        flags_ |= TTS_ARMED;
}

// Without kill the timer keeps ticking. The next tick either serves as a leave check for a visible
// tip or finds nothing to do and kills the timer itself.
void CToolTip::Disarm(bool kill) {
    if (!(flags_ & TTS_ARMED)) return;
    flags_ &= ~TTS_ARMED;
    if (kill) KillTimer(Handle(), kToolTipTimer);
}

void CToolTip::InternalHide() {
    if (flags_ & TTS_VISIBLE) {
        ShowWindow(Handle(), SW_HIDE);
        flags_ &= ~TTS_VISIBLE;
    }
    Disarm(false);
}

const CToolTip::Tool* CToolTip::FindTool(int id) const {
    if (id <= 0) return nullptr;
    for (const Tool& t : tools_)
        if (t.id == id) return &t;
    return nullptr;
}

POINT CToolTip::CursorInOwner() const {
    POINT p{0, 0};
    GetCursorPos(&p);
    if (owner_) ScreenToClient(owner_, &p);
    return p;
}

// Decides whether the pointer is still over the window the tip belongs to. In the editor and
// skinned modes it also rewrites mode_, so the OwnerQuery that follows asks about the window now
// under the pointer.
bool CToolTip::OwnerTest() {
    if (mode_ == kToolTipModeNone) return false;
    POINT screen;
    GetCursorPos(&screen);
    HWND under = WindowFromPoint(screen);
    const ToolTipOwnerHooks& h = GetToolTipOwnerHooks();
    if (mode_ & 0x20000) {
        if (under && h.editorOwns && h.editorOwns(GetParent(under))) {
            mode_ = kToolTipModeEditor;
            return true;
        }
        return false;
    }
    if (mode_ != 0) {
        const int32_t key = under ? SctrlWindowKey(under) : 0;
        if (key) {
            mode_ = key;
            return true;
        }
        return false;
    }
    // The rectangle test also accepts a pointer over a child or another window lying inside the
    // owner's area. Without an owner, plain mode fails here.
    if (owner_) {
        RECT r;
        GetWindowRect(owner_, &r);
        if (pg::PtInRect(&r, screen) && IsWindowVisible(owner_)) return true;
    }
    return under && under == owner_ && (!owner_ || IsWindowVisible(owner_));
}

// Asks the hook that fits the mode whether the spot has a tip; a hook that is not set means no.
// With withWindow the hook also gets this tip and can set its text, so that form is used for
// showing and for the timed check, and the other for mere mouse moves.
bool CToolTip::OwnerQuery(int32_t x, int32_t y, bool withWindow) {
    const ToolTipOwnerHooks& h = GetToolTipOwnerHooks();
    if (mode_ == kToolTipModeNone) return false;
    if (mode_ == kToolTipModeEditor) return h.editorHitTest && h.editorHitTest(owner_, x, y, withWindow ? this : nullptr);
    if (mode_ != 0) return h.skinnedHitTest && h.skinnedHitTest(mode_, x, y, withWindow ? this : nullptr);
    if (!withWindow) return h.viewHitTest && h.viewHitTest(owner_, x, y, nullptr);
    const std::string before = GetWindowString(Handle()).substr(0, 511);
    const bool yes = h.viewHitTest && h.viewHitTest(owner_, x, y, this);
    // The repeated check of a visible tip repaints only when the owner has put in a different
    // text.
    if (yes && GetWindowString(Handle()) != before) {
        InvalidateRect(Handle(), nullptr, true);
        UpdateWindow(Handle());
    }
    return yes;
}

// Takes one mouse report. Movement cancels a running wait and hides a tip whose tool or spot has
// been left; then a tool under the mouse, or else the owner's answer, starts a new wait. A
// repeated report at the same place leaves a running wait alone, so the tip appears only after a
// real rest.
void CToolTip::RelayMouse(int32_t x, int32_t y, int32_t mode, int32_t u1, int32_t u2, int32_t delay) {
    if (TipsOff()) {
        InternalHide();
        return;
    }
    const bool moved = x != lastX_ || y != lastY_;
    if ((flags_ & TTS_ARMED) && moved) Disarm(false);
    // Suppression set by Hide ends here as well, once the mouse has left the tool or spot.
    if (((flags_ & TTS_VISIBLE) || suppressed_) && moved) {
        const POINT c = CursorInOwner();
        const Tool* t = FindTool(currentTool_);
        if ((t && !pg::PtInRect(&t->rect, c)) || (currentTool_ == -1 && owner_ && !OwnerQuery(c.x, c.y, false))) {
            InternalHide();
            suppressed_ = 0;
        }
    }
    if (!(flags_ & TTS_ARMED)) {
        bool hit = false;
        if (mode == 0) {
            const POINT p{x, y};
            for (const Tool& t : tools_)
                if (pg::PtInRect(&t.rect, p)) {
                    Arm(delay);
                    currentTool_ = t.id;
                    hit = true;
                    break;
                }
        }
        if (!hit) {
            if (!owner_) suppressed_ = 0;
            else if (OwnerQuery(x, y, false)) {
                Arm(delay);
                // Minus one marks a tip of the owner's own spot, which has no rectangle, so
                // leaving it can only be found out by asking the owner again.
                currentTool_ = -1;
            } else {
                suppressed_ = 0;
            }
        }
    }
    lastX_ = x;
    lastY_ = y;
    mode_ = mode;
    user1_ = u1;
    user2_ = u2;
}

// Fills in the text unless forced, then places and shows the window. An x of -1 means the current
// cursor position; other values are client coordinates of the owner. A forced call keeps the text
// its caller has set and ignores suppression, but the owner and modal tests still apply.
void CToolTip::ShowAtCursor(bool force, int32_t x, int32_t y) {
    if (TipsOff() || BehindModal() || !OwnerTest() || (!force && suppressed_)) return;
    POINT screen, client;
    if (x == -1) {
        GetCursorPos(&screen);
        client = screen;
        if (owner_) ScreenToClient(owner_, &client);
    } else {
        client = POINT{x, y};
        screen = client;
        if (owner_) ClientToScreen(owner_, &screen);
    }
    const Tool* t = FindTool(currentTool_);
    if (t) {
        if (!force) {
            if (!pg::PtInRect(&t->rect, client)) return;
            // A string id goes before the stored text. If both give nothing, the view must supply
            // the text, and without one no tip is shown.
            std::string text = t->stringId ? LoadResString(t->stringId, "") : t->text;
            if (!text.empty()) {
                SetWindowText(Handle(), text.c_str());
            } else {
                const ToolTipOwnerHooks& h = GetToolTipOwnerHooks();
                if (!h.viewToolText || !h.viewToolText(owner_, this, t->u1, t->u2)) return;
            }
        }
    } else {
        if (!owner_) return;
        if (!force && !OwnerQuery(client.x, client.y, true)) return;
    }
    RECT limit{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 25};
    RECT wr;
    // The size is read only now, because setting the text above has just resized the window.
    GetWindowRect(Handle(), &wr);
    const int32_t w = wr.right - wr.left, hgt = wr.bottom - wr.top;
    int32_t px = screen.x + 2;
    int32_t py = (flags_ & TTS_ABOVE) ? screen.y - hgt - 5 : screen.y + 18;
    if (px + w > limit.right) px = limit.right - w;
    // The bottom 25 pixels of the screen are kept free. On a screen 1080 high the limit is 1055:
    // with the cursor at 1040 a tip 20 high would start at 1058 and is moved up to 1035.
    if (py + hgt > limit.bottom) py = limit.bottom - hgt;
    SetWindowPos(Handle(), HWND_TOP, px, py, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    flags_ |= TTS_VISIBLE;
}

// Shows a text without waiting and stops the timer, so no timed leave check follows; a later
// RelayMouse or Hide takes the tip down. A tip that was hidden shows just its first line.
void CToolTip::Show(const char* text, int32_t x, int32_t y) {
    if (TipsOff()) {
        InternalHide();
        return;
    }
    KillTimer(Handle(), kToolTipTimer);
    if (flags_ & TTS_VISIBLE) {
        if (text) {
            // Has to be set before the text, since Resize runs inside SetWindowText and uses the
            // flag up.
            flags_ |= TTS_KEEP_SIZE;
            SetWindowText(Handle(), text);
        }
        InvalidateRect(Handle(), nullptr, true);
        UpdateWindow(Handle());
    } else {
        flags_ |= TTS_FIRST_LINE;
        if (text) SetWindowText(Handle(), text);
        ShowAtCursor(true, x, y);
    }
}

void CToolTip::Popup(int32_t x, int32_t y, const char* text) {
    if (TipsOff()) {
        InternalHide();
        return;
    }
    // Unlike Show, this restarts the timer, so the ticks go on checking whether the mouse has left
    // the spot.
    Disarm(true);
    Arm(static_cast<int32_t>(kToolTipDelay));
    if (flags_ & TTS_VISIBLE) {
        if (text) {
            flags_ |= TTS_KEEP_SIZE;
            SetWindowText(Handle(), text);
        }
        InvalidateRect(Handle(), nullptr, true);
        UpdateWindow(Handle());
    } else {
        if (text) SetWindowText(Handle(), text);
        ShowAtCursor(true, x, y);
    }
}

void CToolTip::Hide() {
    Disarm(false);
    InternalHide();
    // Keeps the timed path from bringing the tip back while the mouse still rests on the same
    // spot.
    suppressed_ = 1;
}

// Returns the index of the last line to draw, not a count: 0 for one line, 2 for three.
int CToolTip::LinesShown(const std::string& text) const {
    if (flags_ & TTS_FIRST_LINE) return 0;
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void CToolTip::Resize(const std::string& text) {
    HWND h = Handle();
    HDC dc = GetDC(h);
    if (!dc) return;
    pg::HFONT old = g_font ? dc->SelectObject(g_font) : nullptr;
    const int32_t cy = dc->GetTextExtent(text.empty() ? std::string(" ") : SplitLines(text)[0]).cy;
    const int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    int lines = n;
    if (flags_ & TTS_FIRST_LINE) {
        lines = 0;
        flags_ &= ~TTS_MULTI_LINE;
    } else if (n > 0) {
        flags_ |= TTS_MULTI_LINE;
    } else {
        flags_ &= ~TTS_MULTI_LINE;
    }
    const std::vector<std::string> all = SplitLines(text);
    int32_t w = 0;
    for (int i = 0; i <= lines && i < static_cast<int>(all.size()); ++i) w = std::max(w, dc->GetTextExtent(all[i]).cx);
    if (old) dc->SelectObject(old);
    ReleaseDC(h, dc);
    RECT r;
    GetWindowRect(h, &r);
    // The first line's height already includes the margins. With a line height of 19 and a text
    // height of 13, three lines give 19 + 2 * 13 = 45.
    RECT nr{r.left, r.top, r.left + w + 6 * GetSystemMetrics(SM_CXBORDER), r.top + g_lineHeight + cy * lines};
    if (flags_ & TTS_KEEP_SIZE) {
        flags_ &= ~TTS_KEEP_SIZE;
        // For this one change the window may grow but not shrink, so a text updated in place does
        // not make it jump.
        nr.right = std::max(nr.right, r.right);
        nr.bottom = std::max(nr.bottom, r.bottom);
    }
    if (nr.left != r.left || nr.top != r.top || nr.right != r.right || nr.bottom != r.bottom)
        SetWindowPos(h, nullptr, nr.left, nr.top, nr.right - nr.left, nr.bottom - nr.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CToolTip::Erase(pg::HDC dc) {
    RECT c;
    GetClientRect(Handle(), &c);
    if (!(flags_ & TTS_MULTI_LINE)) {
        pg::HBRUSH b = pg::CreateSolidBrush(kToolTipYellow);
        dc->FillRect(&c, b);
        pg::DeleteObject(b);
        return;
    }
    // Minus one stands for a colour the owner did not set, which falls back to the pale yellow.
    // The first line keeps the yellow in either case, with a one-pixel separator below it.
    pg::COLORREF body = static_cast<pg::COLORREF>(-1), sep = static_cast<pg::COLORREF>(-1);
    if (GetToolTipOwnerHooks().multiLineColours) GetToolTipOwnerHooks().multiLineColours(&body, &sep);
    if (body == static_cast<pg::COLORREF>(-1)) body = kToolTipYellow;
    if (sep == static_cast<pg::COLORREF>(-1)) sep = kToolTipYellow;
    auto fill = [dc](RECT r, pg::COLORREF col) {
        pg::HBRUSH b = pg::CreateSolidBrush(col);
        dc->FillRect(&r, b);
        pg::DeleteObject(b);
    };
    fill(RECT{c.left, c.top, c.right, c.top + g_lineHeight}, kToolTipYellow);
    fill(RECT{c.left, c.top + g_lineHeight, c.right, c.top + g_lineHeight + 1}, sep);
    fill(RECT{c.left, c.top + g_lineHeight + 1, c.right, c.bottom}, body);
}

void CToolTip::Paint() {
    HWND h = Handle();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    if (ps.fErase) Erase(dc);
    pg::HFONT old = g_font ? dc->SelectObject(g_font) : nullptr;
    dc->SetTextAlign(pg::TA_CENTER);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(0);
    const std::string text = GetWindowString(h);
    const std::vector<std::string> lines = SplitLines(text);
    const int n = LinesShown(text);
    const int32_t cy = dc->GetTextExtent(lines.empty() ? std::string(" ") : lines[0]).cy;
    RECT c;
    GetClientRect(h, &c);
    // Centres the block of lines and starts at the last one. With a client height of 43, a text
    // height of 13 and three lines, the lines go to 28, 15 and 2.
    int32_t y = (c.bottom - cy * (n + 1)) / 2 + n * cy;
    for (int i = n; i >= 0; --i) {
        if (i < static_cast<int>(lines.size())) dc->TextOut(c.right / 2, y, lines[i]);
        y -= cy;
    }
    dc->SetTextAlign(0);
    if (old) dc->SelectObject(old);
    EndPaint(h, &ps);
}

LRESULT CToolTip::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(l);
            // Resize gets the text directly, because the window stores it only in the Default call
            // below.
            Resize(t ? t : "");
            return Default(msg, w, l);
        }
        case WM_ERASEBKGND: {
            Erase(reinterpret_cast<HDC>(w));
            return 1;
        }
        case WM_PAINT: Paint(); return 0;
        case WM_TIMER:
            if (w != kToolTipTimer) break;
            if (flags_ & TTS_VISIBLE) {
                const POINT c = CursorInOwner();
                const Tool* t = FindTool(currentTool_);
                // The owner is asked with the tip window here, so it can change the text while the
                // tip stays up.
                if ((t && !pg::PtInRect(&t->rect, c)) || !OwnerTest() ||
                    (currentTool_ == -1 && owner_ && !OwnerQuery(c.x, c.y, true))) {
                    InternalHide();
                    suppressed_ = 0;
                }
            } else if (flags_ & TTS_ARMED) {
                // Only the flag is cleared. The timer runs on, and its next ticks become the leave
                // checks of the visible tip.
                flags_ &= ~TTS_ARMED;
                // This must be settled before ShowAtCursor, since Resize reads the flag as soon as
                // the text is set.
                if (Flags3() & 0x8000000u) flags_ |= TTS_FIRST_LINE;
                else flags_ &= ~TTS_FIRST_LINE;
                ShowAtCursor(false, -1, -1);
            } else {
                // Neither shown nor waiting to show: nothing to watch until the next Arm.
                KillTimer(Handle(), kToolTipTimer);
                return 0;
            }
            return Default(msg, w, l);
        case WM_DESTROY:
            KillTimer(Handle(), kToolTipTimer);
            // The window can be destroyed before the object, so the hook is removed here too; the
            // zero keeps the destructor from removing it twice.
            if (modalHook_) RemoveModalStartHook(modalHook_);
            modalHook_ = 0;
            break;
        default: break;
    }
    return Default(msg, w, l);
}
