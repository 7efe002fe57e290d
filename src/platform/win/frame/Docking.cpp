// Docking of control bars: rows of bars on the four sides of a frame, laid out
// inside the frame's client area, and floating bars in small captioned windows of
// their own. Also the hot-key control.
#include <algorithm>
#include <map>

#include "platform/gfx/DC.h"
#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/frame/ToolBar.h"

namespace plat::win {

using namespace detail;

namespace {

constexpr const char* kFloatClass = "QorFloatBar";

// Docking state of one frame. The dock and float calls keep a bar either in one row of layout or
// as a key of floating, taking it out of the old place before it enters the new one. lastSide
// survives both moves, so a floated bar can return to the side it left.
struct FrameDocking {
    DockLayout layout;
    std::map<HWND, HWND> floating;  // bar -> its float window
    std::map<HWND, int> lastSide;
};

// Built on first use. DockControlBar, FloatControlBar and SetDockLayout add an entry through
// operator[]; plain queries use find or a scan so that asking about a frame does not create one.
// References to an entry stay valid while other frames come and go, since map nodes do not move.
std::map<HWND, FrameDocking>& Frames() {
    static std::map<HWND, FrameDocking> f;
    return f;
}

// The bar is asked first: a nonzero reply to WM_QUERYBARSIZE means it filled sz for the wanted
// direction. On a zero reply the present window size is used, whichever direction was asked.
SIZE BarSize(HWND bar, bool horz) {
    SIZE sz{0, 0};
    if (!SendMessage(bar, WM_QUERYBARSIZE, horz ? 1 : 0, reinterpret_cast<LPARAM>(&sz))) {
        RECT r{};
        GetWindowRect(bar, &r);
        sz = SIZE{r.right - r.left, r.bottom - r.top};
    }
    return sz;
}

// Rows left empty are dropped as well, so row positions can shift: hold no row reference or
// iterator across this call.
void Unlink(FrameDocking& d, HWND bar) {
    for (auto& side : d.layout.rows)
        for (auto& row : side) row.erase(std::remove(row.begin(), row.end(), bar), row.end());
    for (auto& side : d.layout.rows)
        side.erase(std::remove_if(side.begin(), side.end(), [](const std::vector<HWND>& r) { return r.empty(); }), side.end());
}

// Searches the frames for a bar, floating or docked. *frame is written only on success, so the
// caller's initial value stays when null comes back.
FrameDocking* FrameOf(HWND bar, HWND* frame) {
    for (auto& [f, d] : Frames()) {
        if (d.floating.count(bar)) {
            if (frame) *frame = f;
            return &d;
        }
        for (auto& side : d.layout.rows)
            for (auto& row : side)
                if (std::find(row.begin(), row.end(), bar) != row.end()) {
                    if (frame) *frame = f;
                    return &d;
                }
    }
    return nullptr;
}

void SetVert(HWND bar, bool vert) {
    uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(bar, GWL_STYLE));
    const uint32_t want = vert ? (style | CCS_VERT) : (style & ~CCS_VERT);
    // An unchanged style sends nothing, which spares the bar a needless WM_STYLECHANGED.
    if (want != style) {
        SetWindowLongPtr(bar, GWL_STYLE, static_cast<intptr_t>(want));
        SendMessage(bar, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), 0);
    }
}

// A bar takes room while its own visible style is set (the frame may still be hidden).
bool Shown(HWND b) { return IsWindow(b) && (static_cast<uint32_t>(GetWindowLongPtr(b, GWL_STYLE)) & WS_VISIBLE) != 0; }

// Moves no bar itself: the frame has to call RepositionBars while handling this WM_SIZE for
// changed rows to show. The zeros are not a real size, so the handler must read the client area.
void Relayout(HWND frame) {
    if (IsWindow(frame)) SendMessage(frame, WM_SIZE, 0, 0);
}

// Sizes the float window so that its client area is exactly the bar laid out horizontally. For a
// 200 x 26 bar, borders of 3 and a caption of 18, r becomes -3, -21, 203, 29 and the window 206 x
// 50.
void FitFloat(HWND fw, HWND bar) {
    SIZE sz = BarSize(bar, true);
    RECT r{0, 0, sz.cx, sz.cy};
    AdjustWindowRectEx(&r, static_cast<uint32_t>(GetWindowLongPtr(fw, GWL_STYLE)), false,
                       static_cast<uint32_t>(GetWindowLongPtr(fw, GWL_EXSTYLE)));
    SetWindowPos(fw, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveWindow(bar, 0, 0, sz.cx, sz.cy, true);
}

// The bar is the float window's child. It is null between CreateWindowEx and SetParent in
// FloatControlBar, and again once the bar has been handed back to the frame, hence the checks
// below.
LRESULT FloatProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    HWND bar = GetWindow(h, GW_CHILD);
    switch (msg) {
        case WM_SIZE:
            // A WM_SIZE with both parameters 0, the form Relayout sends, refits the window. One
            // that carries a size is ignored, which also stops the resize made by FitFloat from
            // starting another.
            if (bar && (w != 0 || l != 0) ) return 0;
            if (bar) FitFloat(h, bar);
            return 0;
        case WM_COMMAND:
        case WM_NOTIFY: {
            // The bar's commands and notifications go on to the frame, as when docked.
            HWND owner = GetParent(h);
            // For an owned pop-up GetParent gives the owner, here the frame passed to
            // CreateWindowEx.
            return owner ? SendMessage(owner, msg, w, l) : 0;
        }
        case WM_CLOSE:
            if (bar) {
                HWND frame = GetParent(h);
                // Closing hides the bar and its window but destroys neither. The floating entry
                // stays, so a later ShowControlBar brings both back in the same place.
                ShowControlBar(frame, bar, false);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (bar && w == HTCAPTION) {
                HWND frame = nullptr;
                if (FrameDocking* d = FrameOf(bar, &frame)) {
                    // Back to the side it was last docked on, or to the top if it never was
                    // docked.
                    const int side = d->lastSide.count(bar) ? d->lastSide[bar] : kDockTop;
                    // This destroys h, the window whose message is being handled; afterwards only
                    // frame and bar are used.
                    DockControlBar(frame, bar, side);
                    SendMessage(frame, WM_BARDOCKCHANGED, reinterpret_cast<WPARAM>(bar), 0);
                }
                return 0;
            }
            return DefWindowProc(h, msg, w, l);
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Hot-key control ----
struct HotKeyState : ControlState {
    // 0 when no key is set or the last press was a modifier alone.
    UINT vk = 0;
    uint8_t mods = 0;
};

uint8_t HeldMods() {
    uint8_t m = 0;
    // GetKeyState is negative while the key is down.
    if (GetKeyState(VK_SHIFT) < 0) m |= HOTKEYF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) m |= HOTKEYF_CONTROL;
    if (GetKeyState(VK_MENU) < 0) m |= HOTKEYF_ALT;
    return m;
}

LRESULT HotKeyProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    auto* s = CtlState<HotKeyState>(h);
    switch (msg) {
        case WM_NCCREATE:
            // s was read before this state was made, so this case leaves it alone.
            MakeCtlState<HotKeyState>(h);
            return DefWindowProc(h, msg, w, l);
        // Keeps a dialog from taking characters and arrow keys for its own navigation.
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case HKM_SETHOTKEY:
            // The key is in the low byte and the modifiers in the next: 0x0253 gives vk 0x53 and
            // mods 0x02. HKM_GETHOTKEY packs them the same way. Setting a value sends no
            // EN_CHANGE; a key press does.
            s->vk = static_cast<uint32_t>(w) & 0xFF;
            s->mods = static_cast<uint8_t>((static_cast<uint32_t>(w) >> 8) & 0xFF);
            InvalidateRect(h, nullptr, true);
            return 0;
        case HKM_GETHOTKEY: return static_cast<LRESULT>((s->vk & 0xFF) | (static_cast<uint32_t>(s->mods) << 8));
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const UINT vk = static_cast<UINT>(w);
            // The range covers the left and right forms of Shift, Ctrl and Alt. A modifier alone
            // clears the key, so the control shows a prefix such as "Ctrl + " until another key
            // completes it.
            if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= 0xA0 && vk <= 0xA5)) {
                s->vk = 0;
                s->mods = HeldMods();
            } else {
                s->vk = vk;
                s->mods = HeldMods();
            }
            InvalidateRect(h, nullptr, true);
            NotifyCommand(h, EN_CHANGE);
            return 0;
        }
        case WM_CHAR:
        // The key was already taken at WM_KEYDOWN, so its character is dropped here.
        case WM_SYSCHAR: return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(h, nullptr, true); return 0;
        case WM_LBUTTONDOWN: SetFocus(h); return 0;
        // WM_PAINT fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) {
                RECT c{};
                GetClientRect(h, &c);
                dc->FillSolidRect(&c, gfx::GetSysColor(gfx::COLOR_WINDOW));
                dc->DrawEdge(&c, gfx::EDGE_SUNKEN, gfx::BF_RECT);
                HFONT old = dc->SelectObject(CtlFont(h));
                dc->SetBkMode(gfx::TRANSPARENT);
                dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
                RECT t{c.left + 4, c.top, c.right - 2, c.bottom};
                const std::string text = (s->vk || s->mods) ? HotKeyText(s->vk, s->mods) : std::string("None");
                dc->DrawText(text, &t, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
                if (GetFocus() == h) {
                    // A one-pixel caret after the text, drawn only with the focus; this is why
                    // both focus messages repaint the control.
                    const int32_t x = t.left + TextWidth(CtlFont(h), text) + 1;
                    dc->FillSolidRect(x, c.top + 3, 1, c.bottom - c.top - 6, gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
                }
                dc->SelectObject(old);
            }
            EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

// Modifiers appear in the fixed order Ctrl, Shift, Alt, whatever order they were pressed in. With
// vk 0 the result ends in " + ".
std::string HotKeyText(UINT vk, uint8_t mods) {
    std::string s;
    if (mods & HOTKEYF_CONTROL) s += "Ctrl + ";
    if (mods & HOTKEYF_SHIFT) s += "Shift + ";
    if (mods & HOTKEYF_ALT) s += "Alt + ";
    if (!vk) return s;
    ACCEL a;
    // No modifier flags are passed on, since their names are already in s.
    a.fVirt = FVIRTKEY;
    a.key = static_cast<uint16_t>(vk);
    return s + FormatAccelerator(a);
}

// Docks a bar, or moves one already docked or floating. With after, the bar goes right behind that
// bar in its row and side is ignored; otherwise, or when after is not docked in this frame, it
// starts a new row at the end of side's rows.
void DockControlBar(HWND frame, HWND bar, int side, HWND after) {
    if (!IsWindow(frame) || !IsWindow(bar)) return;
    FrameDocking& d = Frames()[frame];
    if (auto f = d.floating.find(bar); f != d.floating.end()) {
        HWND fw = f->second;
        d.floating.erase(f);
        // The bar must leave first, because destroying a window destroys its children too.
        SetParent(bar, frame);
        DestroyWindow(fw);
    }
    Unlink(d, bar);
    bool placed = false;
    if (after) {
        for (int s = 0; s < 4 && !placed; ++s)
            for (auto& row : d.layout.rows[s]) {
                auto it = std::find(row.begin(), row.end(), after);
                if (it == row.end()) continue;
                // The insertion may move the row's storage, so it is not used afterwards and the
                // loop ends at once.
                row.insert(it + 1, bar);
                side = s;
                placed = true;
                break;
            }
    }
    // Out-of-range sides are pulled in: the -1 that BarDockSide gives for an undocked bar becomes
    // side 0.
    side = std::clamp(side, 0, 3);
    if (!placed) d.layout.rows[side].push_back({bar});
    d.lastSide[bar] = side;
    SetVert(bar, side == kDockLeft || side == kDockRight);
    Relayout(frame);
}

// Turns a docked bar into a floating one at a screen position. For a bar that already floats, only
// its window moves.
void FloatControlBar(HWND frame, HWND bar, POINT screen) {
    if (!IsWindow(frame) || !IsWindow(bar)) return;
    FrameDocking& d = Frames()[frame];
    if (d.floating.count(bar)) {
        SetWindowPos(d.floating[bar], nullptr, screen.x, screen.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // The side must be noted before Unlink removes the bar from its row.
    for (int s = 0; s < 4; ++s)
        for (auto& row : d.layout.rows[s])
            if (std::find(row.begin(), row.end(), bar) != row.end()) d.lastSide[bar] = s;
    Unlink(d, bar);
    // FitFloat asks for the horizontal size, so the vertical style has to go first.
    SetVert(bar, false);
    const bool visible = Shown(bar);
    // 40 x 30 is provisional; FitFloat sets the real size once the bar is inside.
    HWND fw = CreateWindowEx(WS_EX_TOOLWINDOW, kFloatClass, GetWindowString(bar).c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU, screen.x, screen.y, 40, 30, frame, 0);
    if (!fw) return;
    d.floating[bar] = fw;
    SetParent(bar, fw);
    FitFloat(fw, bar);
    // Shown without activation, so the window being worked in keeps it. The window of a hidden bar
    // stays hidden until ShowControlBar shows both.
    if (visible) ShowWindow(fw, SW_SHOWNA);
    Relayout(frame);
}

bool IsBarFloating(HWND bar) {
    FrameDocking* d = FrameOf(bar, nullptr);
    return d && d->floating.count(bar);
}

HWND BarFloatWindow(HWND bar) {
    FrameDocking* d = FrameOf(bar, nullptr);
    if (!d) return nullptr;
    auto f = d->floating.find(bar);
    return f == d->floating.end() ? nullptr : f->second;
}

// -1 for a floating bar as well as for one in no frame; IsBarFloating tells the two apart.
int BarDockSide(HWND bar) {
    FrameDocking* d = FrameOf(bar, nullptr);
    if (!d) return -1;
    for (int s = 0; s < 4; ++s)
        for (auto& row : d->layout.rows[s])
            if (std::find(row.begin(), row.end(), bar) != row.end()) return s;
    return -1;
}

// Returns a copy, so later docking does not change it. An unknown frame gives an empty layout.
DockLayout GetDockLayout(HWND frame) {
    auto f = Frames().find(frame);
    return f == Frames().end() ? DockLayout{} : f->second.layout;
}

// Takes the listed bars out of their old places in a first pass and adds the rows in a second. In
// a single pass, unlinking a later bar could cut into rows just added. Bars the layout does not
// list keep their place, with docked ones ahead of the new rows on their side.
void SetDockLayout(HWND frame, const DockLayout& layout) {
    FrameDocking& d = Frames()[frame];
    for (int s = 0; s < 4; ++s)
        for (const auto& row : layout.rows[s])
            for (HWND bar : row) {
                if (auto f = d.floating.find(bar); f != d.floating.end()) {
                    HWND fw = f->second;
                    d.floating.erase(f);
                    SetParent(bar, frame);
                    DestroyWindow(fw);
                }
                Unlink(d, bar);
            }
    for (int s = 0; s < 4; ++s)
        for (const auto& row : layout.rows[s]) {
            if (row.empty()) continue;
            d.layout.rows[s].push_back(row);
            for (HWND bar : row) d.lastSide[bar] = s, SetVert(bar, s == kDockLeft || s == kDockRight);
        }
    Relayout(frame);
}

void ShowControlBar(HWND frame, HWND bar, bool show) {
    if (!IsWindow(bar)) return;
    if (HWND fw = BarFloatWindow(bar)) ShowWindow(fw, show ? SW_SHOWNA : SW_HIDE);
    // The bar's own visible style changes even when it floats, because Shown reads that style when
    // rows are laid out and when the bar is floated.
    ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    Relayout(frame);
}

// Places the docked bars and returns what is left of area for the frame's content. Top and bottom
// rows take the full width first; left and right rows get the height that remains between them.
RECT RepositionBars(HWND frame, RECT area) {
    auto f = Frames().find(frame);
    if (f == Frames().end()) return area;
    DockLayout& lay = f->second.layout;
    // A row that does not fit its side's length goes on in a further line.
    auto lines = [](const std::vector<HWND>& row, bool horz, int32_t length) {
        std::vector<std::vector<HWND>> out(1);
        int32_t used = 0;
        for (HWND b : row) {
            if (!Shown(b)) continue;
            const SIZE sz = BarSize(b, horz);
            const int32_t along = horz ? sz.cx : sz.cy;
            // With a length of 300 and three bars of 120, the first two use 240 and the third
            // starts a new line. The used > 0 test gives a bar longer than the side a line of its
            // own without leaving an empty one before it.
            if (used > 0 && used + along > length) out.emplace_back(), used = 0;
            out.back().push_back(b);
            used += along;
        }
        // A row whose bars are all hidden yields no line and takes no room.
        if (out.back().empty()) out.pop_back();
        return out;
    };
    // A line is as thick as its thickest bar.
    auto thickness = [](const std::vector<HWND>& line, bool horz) {
        int32_t t = 0;
        for (HWND b : line) {
            const SIZE sz = BarSize(b, horz);
            t = std::max(t, horz ? sz.cy : sz.cx);
        }
        return t;
    };
    auto place = [](const std::vector<HWND>& line, bool horz, int32_t x, int32_t y) {
        for (HWND b : line) {
            const SIZE sz = BarSize(b, horz);
            MoveWindow(b, x, y, sz.cx, sz.cy, true);
            (horz ? x : y) += horz ? sz.cx : sz.cy;
        }
    };
    const int32_t width = area.right - area.left;
    for (const auto& row : lay.rows[kDockTop])
        for (const auto& line : lines(row, true, width)) {
            place(line, true, area.left, area.top);
            area.top += thickness(line, true);
        }
    // The total height must be known before the first bottom line can be placed, so the lines are
    // collected, then laid downwards from area.bottom - bottom. The first row ends up nearest the
    // content.
    std::vector<std::vector<HWND>> bottomLines;
    int32_t bottom = 0;
    for (const auto& row : lay.rows[kDockBottom])
        for (auto& line : lines(row, true, width)) bottom += thickness(line, true), bottomLines.push_back(line);
    int32_t y = area.bottom - bottom;
    for (const auto& line : bottomLines) {
        place(line, true, area.left, y);
        y += thickness(line, true);
    }
    area.bottom -= bottom;
    const int32_t height = std::max<int32_t>(0, area.bottom - area.top);
    for (const auto& row : lay.rows[kDockLeft])
        for (const auto& line : lines(row, false, height)) {
            place(line, false, area.left, area.top);
            area.left += thickness(line, false);
        }
    // As at the bottom: collected first, then placed from left to right, with the first row
    // nearest the content.
    std::vector<std::vector<HWND>> rightLines;
    int32_t right = 0;
    for (const auto& row : lay.rows[kDockRight])
        for (auto& line : lines(row, false, height)) right += thickness(line, false), rightLines.push_back(line);
    int32_t x = area.right - right;
    for (const auto& line : rightLines) {
        place(line, false, x, area.top);
        x += thickness(line, false);
    }
    area.right -= right;
    // Bars may need more room than there is; the result then has zero size rather than crossed
    // edges.
    if (area.bottom < area.top) area.bottom = area.top;
    if (area.right < area.left) area.right = area.left;
    return area;
}

// Drops a frame's docking state and destroys its float windows along with the bars inside them.
// Docked bars are left alone. Without this call the entry would outlive the frame and could be
// found under a reused handle.
void ForgetDocking(HWND frame) {
    auto f = Frames().find(frame);
    if (f == Frames().end()) return;
    for (auto& [bar, fw] : f->second.floating) {
        (void)bar;
        // An owned window may already have gone with its owner.
        if (IsWindow(fw)) DestroyWindow(fw);
    }
    Frames().erase(f);
}

namespace detail {
void RegisterHotKeyClass() {
    WNDCLASS wc;
    wc.lpfnWndProc = &HotKeyProc;
    wc.hCursor = LoadCursor(IDC_IBEAM);
    wc.lpszClassName = HOTKEY_CLASS;
    RegisterClass(&wc);
}
void RegisterDockClasses() {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &FloatProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = kFloatClass;
    wc.hbrBackground = gfx::GetSysColorBrush(gfx::COLOR_BTNFACE);
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
