// Scroll-bar controls, trackbars and progress bars. A scroll bar reports to its
// parent (WM_HSCROLL / WM_VSCROLL) and leaves moving its thumb to the parent, as
// on Windows; a trackbar moves its own thumb and then reports.
#include <algorithm>
#include <cmath>

#include "platform/win/controls/ControlsInternal.h"

namespace plat::win {

using namespace detail;

namespace {

// Timer id for auto-repeat while an arrow or the page area of a scroll bar is held down. The press
// starts it at 400 ms, the first tick shortens it to 50 ms, and WM_CAPTURECHANGED kills it.
constexpr uintptr_t kRepeatTimer = 0x5C01;

// ---- Scroll bar ----

struct ScrollState : ControlState {
    // The parent owns nPos: mouse and keyboard input never change it here, only the SBM_ messages
    // do.
    SCROLLINFO si{};
    // Values 0 to 3 equal SB_LINEUP to SB_PAGEDOWN and are sent to the parent as the scroll code
    // without translation, so they must not be renumbered. -1 means nothing is pressed.
    int pressed = -1;  // 0 line up, 1 line down, 2 page up, 3 page down, 5 thumb
    int32_t dragOffset = 0;
    // Position under the dragged thumb. While pressed is 5 it replaces nPos in Geometry, so the
    // thumb follows the mouse even if the parent has not moved the bar yet.
    int32_t trackPos = 0;
    POINT lastMouse{};
};

// Dereferences the window record unchecked, so it may be called only for a window that still
// exists.
bool Vertical(HWND h) { return (Rec(h)->style & SBS_VERT) != 0; }

// All offsets run along the bar's own axis, so one set of calculations serves both orientations.
// When thumb is false, thumbStart and thumbSize stay 0.
struct ScrollGeom {
    int32_t length;      // along the bar
    int32_t arrow;       // arrow button size
    int32_t thumbStart;  // from the start of the bar
    int32_t thumbSize;
    bool thumb;
};

// Lays out the bar from its client size and scroll values, for painting, hit testing and dragging
// alike. Example: a vertical bar 16 wide and 116 high with range 0 to 99, page 25 and position 30
// has arrows of 16 and a track of 84. The thumb is 84 * 25 / 100 = 21 long, leaving 63 free pixels
// for 75 positions, so it starts at 16 + 63 * 30 / 75 = 41.
ScrollGeom Geometry(HWND h, const ScrollState* s) {
    RECT c{};
    GetClientRect(h, &c);
    bool v = Vertical(h);
    ScrollGeom g{};
    g.length = v ? c.bottom : c.right;
    int32_t across = v ? c.right : c.bottom;
    // The arrows are square, but on a very short bar each is cut to half the length so that they
    // cannot overlap.
    g.arrow = std::min(across, g.length / 2);
    int32_t track = g.length - 2 * g.arrow;
    // Both ends of the range count, so 0 to 99 is 100 units.
    int32_t range = s->si.nMax - s->si.nMin + 1;
    // There is no thumb when the track is under 8 pixels or when one page already shows the whole
    // range. A page of 0 means no page size was given and still allows a thumb.
    g.thumb = track >= 8 && range > 0 && (s->si.nPage == 0 || static_cast<int32_t>(s->si.nPage) < range);
    if (!g.thumb) return g;
    // The product is taken in 64 bits because track times page can exceed 32 bits for large
    // ranges. Without a page size the thumb is square.
    int32_t size = s->si.nPage ? static_cast<int32_t>(static_cast<int64_t>(track) * static_cast<int32_t>(s->si.nPage) / range)
                               : across;
    // A huge range would shrink the thumb to nothing, so it keeps at least 8 pixels to grab.
    size = std::clamp(size, std::min(8, track), track);
    int32_t span = range - static_cast<int32_t>(std::max<UINT>(s->si.nPage, 1)) ;
    if (s->si.nPage == 0) span = range - 1;
    int32_t pos = (s->pressed == 5 ? s->trackPos : s->si.nPos) - s->si.nMin;
    int32_t free = track - size;
    g.thumbSize = size;
    // The span is zero when only one position exists; the thumb then sits right after the first
    // arrow and the division is skipped.
    g.thumbStart = g.arrow + (span > 0 ? static_cast<int32_t>(static_cast<int64_t>(free) * std::clamp(pos, 0, span) / span) : 0);
    return g;
}

// The highest position the thumb can reach, at which the last page ends on nMax: range 0 to 99
// with page 25 gives 75. It never falls below nMin, so it is a valid upper bound for std::clamp
// even if the range is reversed.
int32_t MaxPos(const SCROLLINFO& si) {
    int32_t m = si.nMax - (si.nPage ? static_cast<int32_t>(si.nPage) - 1 : 0);
    return std::max(si.nMin, m);
}

// Sends synchronously, so the parent may move, disable or destroy the bar before this returns;
// callers that go on using the window check IsWindow first. The position shares WPARAM with the
// code and keeps only its low 16 bits: 70000 arrives as 4464. A parent with a larger range reads
// the full value through SBM_GETSCROLLINFO.
void Report(HWND h, UINT code, int32_t pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    UINT msg = Vertical(h) ? WM_VSCROLL : WM_HSCROLL;
    SendMessage(parent, msg, MAKEWPARAM(code, static_cast<uint32_t>(pos)), reinterpret_cast<LPARAM>(h));
}

// Maps a client point to the codes kept in ScrollState::pressed, or -1 on a track without a thumb.
// Only the coordinate along the bar counts. With the bar worked out at Geometry, 0 to 15 is the
// first arrow, 16 to 40 page up, 41 to 61 the thumb, 62 to 99 page down, and 100 onwards the
// second arrow.
int PartAt(HWND h, const ScrollState* s, POINT p) {
    ScrollGeom g = Geometry(h, s);
    int32_t at = Vertical(h) ? p.y : p.x;
    if (at < g.arrow) return 0;
    if (at >= g.length - g.arrow) return 1;
    if (!g.thumb) return -1;
    if (at < g.thumbStart) return 2;
    if (at >= g.thumbStart + g.thumbSize) return 3;
    return 5;
}

void PaintScroll(HWND h, HDC dc) {
    ScrollState* s = CtlState<ScrollState>(h);
    RECT c{};
    GetClientRect(h, &c);
    bool v = Vertical(h);
    bool enabled = IsWindowEnabled(h);
    ScrollGeom g = Geometry(h, s);
    // Track: a dithered face as the classic look.
    gfx::Brush track(gfx::GetSysColor(gfx::COLOR_SCROLLBAR));
    dc->FillRect(&c, &track);
    // Turns a stretch along the bar into a rectangle over its full width, so the painting below
    // needs no separate code for each orientation.
    auto part = [&](int32_t a, int32_t b) {
        return v ? RECT{0, a, c.right, b} : RECT{a, 0, b, c.bottom};
    };
    // While a page area is held, the stretch between the arrow and the thumb on that side is
    // darkened.
    if (s->pressed == 2 || s->pressed == 3) {
        RECT pr = s->pressed == 2 ? part(g.arrow, g.thumbStart) : part(g.thumbStart + g.thumbSize, g.length - g.arrow);
        dc->FillRect(&pr, gfx::GetSysColorBrush(gfx::COLOR_3DDKSHADOW));
    }
    RECT a1 = part(0, g.arrow), a2 = part(g.length - g.arrow, g.length);
    DrawPushFace(dc, a1, s->pressed == 0);
    DrawPushFace(dc, a2, s->pressed == 1);
    bool canScroll = enabled && g.thumb;
    // A bar too short for a thumb (a spin button beside a number field) still steps
    // with its arrows while it has a range.
    const bool arrowsLive = canScroll || (enabled && g.length - 2 * g.arrow < 8 && s->si.nMax > s->si.nMin);
    DrawArrow(dc, a1, v ? 0 : 2, arrowsLive);
    DrawArrow(dc, a2, v ? 1 : 3, arrowsLive);
    if (canScroll) DrawPushFace(dc, part(g.thumbStart, g.thumbStart + g.thumbSize), false);
}

LRESULT ScrollProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    // Messages can arrive for a window that has no record; nothing below works without one.
    if (!r) return 0;
    ScrollState* s = CtlState<ScrollState>(h);
    switch (msg) {
        case WM_NCCREATE:
            // The state is created with the first message handled here. The cases below test s
            // because it is null until then.
            s = MakeCtlState<ScrollState>(h);
            s->si.nMax = 100;
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) PaintScroll(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // PaintScroll covers the whole client area, so erasing first would only cause flicker.
        case WM_ERASEBKGND: return 1;
        // Asks the dialog code to leave the arrow keys to the control instead of moving the focus
        // with them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second of two quick clicks arrives as a double click.
        // Handling it as a press keeps fast clicking on an arrow from losing every other step.
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            int part = PartAt(h, s, p);
            if (part < 0) return 0;
            // A bar that is no tab stop leaves the focus where it was, for example in the field it
            // belongs to.
            if (r->style & WS_TABSTOP) SetFocus(h);
            s->pressed = part;
            s->lastMouse = p;
            // Capture brings the moves and the release here even when the mouse leaves the bar,
            // and its loss is what ends the press.
            SetCapture(h);
            if (part == 5) {
                ScrollGeom g = Geometry(h, s);
                s->dragOffset = (Vertical(h) ? p.y : p.x) - g.thumbStart;
                s->trackPos = s->si.nPos;
            } else {
                Report(h, static_cast<UINT>(part), 0);
                // The first step is sent at once; the longer first delay keeps a plain click from
                // repeating.
                SetTimer(h, kRepeatTimer, 400, nullptr);
            }
            InvalidateRect(h, nullptr, true);
            return 0;
        }
        case WM_TIMER:
            if (w == kRepeatTimer && s && s->pressed >= 0 && s->pressed <= 3) {
                // Setting a timer with the same id replaces its interval, so every repeat after
                // the first comes at 50 ms.
                SetTimer(h, kRepeatTimer, 50, nullptr);
                int part = PartAt(h, s, s->lastMouse);
                // The part is worked out again on each tick. Paging stops once the thumb has
                // arrived under the mouse, since the part is then 5. The timer keeps running, so
                // stepping resumes if the mouse returns to the pressed part.
                if (part == s->pressed) Report(h, static_cast<UINT>(part), 0);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (s && GetCapture() == h) {
                POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                // Kept for the timer, whose message carries no mouse position.
                s->lastMouse = p;
                if (s->pressed == 5) {
                    ScrollGeom g = Geometry(h, s);
                    int32_t track = g.length - 2 * g.arrow - g.thumbSize;
                    int32_t at = (Vertical(h) ? p.y : p.x) - s->dragOffset - g.arrow;
                    int32_t lo = s->si.nMin, hi = MaxPos(s->si);
                    // The reverse of the mapping in Geometry, rounded to the nearest position.
                    // With 63 free pixels and positions 0 to 75, a thumb 30 pixels from the start
                    // gives 30 * 75 / 63 = 35.7, so 36. Clamping holds the thumb at the ends when
                    // the mouse goes beyond them.
                    int32_t pos = track > 0 ? lo + static_cast<int32_t>(std::lround(static_cast<double>(std::clamp(at, 0, track)) * (hi - lo) / track)) : lo;
                    // Moves within the same position are dropped, so the parent hears only of
                    // changes.
                    if (pos != s->trackPos) {
                        s->trackPos = pos;
                        s->si.nTrackPos = pos;
                        InvalidateRect(h, nullptr, true);
                        Report(h, SB_THUMBTRACK, pos);
                    }
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (s && GetCapture() == h) {
                // Copied first, because releasing the capture brings WM_CAPTURECHANGED, which
                // resets s->pressed to -1.
                int pressed = s->pressed;
                ReleaseCapture();
                if (pressed == 5) Report(h, SB_THUMBPOSITION, s->trackPos);
                // The parent may have destroyed the bar while handling the report before.
                if (IsWindow(h)) Report(h, SB_ENDSCROLL, 0);
            }
            return 0;
        // The one place where a press ends, whether by releasing the button or by another window
        // taking the capture. In the second case the parent gets no SB_THUMBPOSITION or
        // SB_ENDSCROLL.
        case WM_CAPTURECHANGED:
            if (s) {
                s->pressed = -1;
                KillTimer(h, kRepeatTimer);
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        // Keys only report, like the arrows. Both pairs of arrow keys work whatever the
        // orientation, and each press is closed with SB_ENDSCROLL.
        case WM_KEYDOWN: {
            UINT code;
            switch (w) {
                case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
                case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
                case VK_PRIOR: code = SB_PAGEUP; break;
                case VK_NEXT: code = SB_PAGEDOWN; break;
                case VK_HOME: code = SB_TOP; break;
                case VK_END: code = SB_BOTTOM; break;
                default: return 0;
            }
            Report(h, code, 0);
            if (IsWindow(h)) Report(h, SB_ENDSCROLL, 0);
            return 0;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, true); return 0;
        case SBM_SETPOS: {
            if (!s) return 0;
            int32_t old = s->si.nPos;
            // WPARAM is unsigned, so the value passes through intptr_t to get a negative position
            // back.
            s->si.nPos = std::clamp(static_cast<int32_t>(static_cast<intptr_t>(w)), s->si.nMin, MaxPos(s->si));
            if (l) InvalidateRect(h, nullptr, true);
            return old;
        }
        case SBM_GETPOS: return s ? s->si.nPos : 0;
        case SBM_SETRANGE:
            if (s) {
                s->si.nMin = static_cast<int32_t>(static_cast<intptr_t>(w));
                s->si.nMax = static_cast<int32_t>(l);
                // A narrower range can leave the old position outside, so it is pulled in here.
                s->si.nPos = std::clamp(s->si.nPos, s->si.nMin, MaxPos(s->si));
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case SBM_GETRANGE:
            if (s) {
                if (w) *reinterpret_cast<int32_t*>(w) = s->si.nMin;
                if (l) *reinterpret_cast<int32_t*>(l) = s->si.nMax;
            }
            return 0;
        // The order matters: the page is limited by the new range, and the position by both. Range
        // 0 to 99 with page 200 stores page 100, which leaves 0 as the only position.
        case SBM_SETSCROLLINFO: {
            auto* in = reinterpret_cast<const SCROLLINFO*>(l);
            if (!s || !in) return 0;
            if (in->fMask & SIF_RANGE) {
                s->si.nMin = in->nMin;
                // A reversed range collapses to the single value nMin, so the unit count below is
                // at least 1.
                s->si.nMax = std::max(in->nMin, in->nMax);
            }
            if (in->fMask & SIF_PAGE) s->si.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(s->si.nMax - s->si.nMin + 1));
            if (in->fMask & SIF_POS) s->si.nPos = in->nPos;
            // Done even without SIF_POS, since a new range or page alone can make the old position
            // invalid.
            s->si.nPos = std::clamp(s->si.nPos, s->si.nMin, MaxPos(s->si));
            if (w) InvalidateRect(h, nullptr, true);
            // The caller gets the position after clamping, which may differ from the one it
            // passed.
            return s->si.nPos;
        }
        case SBM_GETSCROLLINFO: {
            auto* out = reinterpret_cast<SCROLLINFO*>(l);
            if (!s || !out) return 0;
            UINT mask = out->fMask;
            // Only the fields named in the caller's mask are written; the others keep what the
            // caller had there.
            if (mask & SIF_RANGE) out->nMin = s->si.nMin, out->nMax = s->si.nMax;
            if (mask & SIF_PAGE) out->nPage = s->si.nPage;
            if (mask & SIF_POS) out->nPos = s->si.nPos;
            // Full 32-bit drag position while the thumb is held, otherwise the plain position.
            if (mask & SIF_TRACKPOS) out->nTrackPos = s->pressed == 5 ? s->trackPos : s->si.nPos;
            return 1;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Trackbar ----

struct TrackState : ControlState {
    int32_t min = 0, max = 100, pos = 0, page = 20, line = 1, ticFreq = 1;
    int32_t thumbLength = 10;
    // Ticks set one by one with TBM_SETTIC; they are drawn in addition to the automatic ones.
    std::vector<int32_t> tics;
    bool dragging = false;
    int32_t dragOffset = 0;
};

bool TrackVertical(HWND h) { return (Rec(h)->style & TBS_VERT) != 0; }

// The channel (along the bar) and the thumb rectangle.
struct TrackGeom {
    int32_t start, end;  // channel extent along the bar where the thumb centre can go
    RECT thumb;
    RECT channel;
};

// Places thumb and channel for painting, hit testing and dragging. Example: a horizontal bar 206
// by 30 with thumb length 10, range 0 to 100 and position 25 has its centre travel from 8 to 198.
// The centre is at 8 + 190 * 25 / 100 = 55, so the thumb spans 50 to 60.
TrackGeom TGeometry(HWND h, const TrackState* s) {
    RECT c{};
    GetClientRect(h, &c);
    bool v = TrackVertical(h);
    int32_t len = v ? c.bottom : c.right;
    int32_t across = v ? c.right : c.bottom;
    // The inner max keeps the clamp bounds in order on a bar shorter than 12 pixels.
    int32_t thumbLen = std::clamp(s->thumbLength, 6, std::max(6, len - 6)), thumbAcross = std::min(across - 4, 20);
    TrackGeom g{};
    g.start = 3 + thumbLen / 2;
    g.end = len - g.start;
    // On a bar too short for the thumb the travel collapses to one point instead of turning
    // negative.
    if (g.end < g.start) g.end = g.start;
    // At least 1, so that an empty range does not divide by zero.
    int32_t range = std::max(1, s->max - s->min);
    int32_t at = g.start + static_cast<int32_t>(static_cast<int64_t>(g.end - g.start) * (std::clamp(s->pos, s->min, s->max) - s->min) / range);
    // With ticks, the thumb moves 2 pixels up or left of the middle to leave room for them on the
    // other side.
    int32_t mid = (s->tics.empty() && (Rec(h)->style & TBS_NOTICKS)) ? across / 2 : across / 2 - 2;
    if (v) {
        // The full size is added to the near edge rather than half to each side, so an odd length
        // keeps its last pixel: 11 runs from 5 before the centre to 6 after it.
        g.thumb = RECT{mid - thumbAcross / 2, at - thumbLen / 2, mid - thumbAcross / 2 + thumbAcross, at - thumbLen / 2 + thumbLen};
        g.channel = RECT{mid - 2, g.start, mid + 2, g.end};
    } else {
        g.thumb = RECT{at - thumbLen / 2, mid - thumbAcross / 2, at - thumbLen / 2 + thumbLen, mid - thumbAcross / 2 + thumbAcross};
        g.channel = RECT{g.start, mid - 2, g.end, mid + 2};
    }
    return g;
}

// Reports the stored position, so s->pos must be updated before the call. The parent may destroy
// the bar while handling it.
void TrackReport(HWND h, UINT code) {
    HWND parent = GetParent(h);
    TrackState* s = CtlState<TrackState>(h);
    if (!parent || !s) return;
    SendMessage(parent, TrackVertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<uint32_t>(s->pos)),
                reinterpret_cast<LPARAM>(h));
}

// The common path for keys, page clicks and dragging: clamp, store, repaint, then report. The
// position is stored first so that a parent asking TBM_GETPOS from its handler reads the new
// value. At a limit nothing changes and nothing is reported here; pressing the right arrow at the
// maximum sends only the caller's TB_ENDTRACK.
void TrackSet(HWND h, int32_t pos, UINT code) {
    TrackState* s = CtlState<TrackState>(h);
    pos = std::clamp(pos, s->min, s->max);
    if (pos == s->pos && code != TB_THUMBPOSITION && code != TB_ENDTRACK) return;
    s->pos = pos;
    InvalidateRect(h, nullptr, true);
    TrackReport(h, code);
}

void PaintTrack(HWND h, HDC dc) {
    TrackState* s = CtlState<TrackState>(h);
    WindowRec* r = Rec(h);
    RECT c{};
    GetClientRect(h, &c);
    HBRUSH bg = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    dc->FillRect(&c, bg);
    TrackGeom g = TGeometry(h, s);
    RECT ch = g.channel;
    dc->DrawEdge(&ch, gfx::EDGE_SUNKEN, gfx::BF_RECT);
    bool v = TrackVertical(h);
    // TBS_NOTICKS hides every tick, including those added one by one.
    if (!(r->style & TBS_NOTICKS)) {
        COLORREF tc = gfx::GetSysColor(gfx::COLOR_BTNTEXT);
        int32_t range = std::max(1, s->max - s->min);
        auto tick = [&](int32_t value, int32_t lengthPx) {
            // The same mapping as for the thumb centre in TGeometry, so a tick lines up with the
            // thumb when the position equals its value.
            int32_t at = g.start + static_cast<int32_t>(static_cast<int64_t>(g.end - g.start) * (value - s->min) / range);
            for (int32_t i = 0; i < lengthPx; ++i) {
                if (v) dc->SetPixelV(g.thumb.right + 2 + i, at, tc);
                else dc->SetPixelV(at, g.thumb.bottom + 2 + i, tc);
            }
        };
        if (r->style & TBS_AUTOTICKS) {
            // A step below 1 would keep the loop from ending.
            int32_t f = std::max(1, s->ticFreq);
            for (int32_t t = s->min; t <= s->max; t += f) tick(t, 3);
        }
        for (int32_t t : s->tics) tick(t, 3);
        // The two ends are always marked, one pixel longer than the ticks between them.
        tick(s->min, 4);
        tick(s->max, 4);
    }
    // Drawn after the channel, which it has to cover.
    DrawPushFace(dc, g.thumb, s->dragging);
    if (GetFocus() == h) {
        RECT f = c;
        dc->DrawFocusRect(&f);
    }
}

LRESULT TrackProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    TrackState* s = CtlState<TrackState>(h);
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<TrackState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) PaintTrack(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: InvalidateRect(h, nullptr, true); return 0;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            SetFocus(h);
            // SetFocus sends messages to other windows, whose handlers may destroy this one; the
            // state must not be touched then.
            if (!Rec(h)) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            TrackGeom g = TGeometry(h, s);
            if (gfx::PtInRect(&g.thumb, p)) {
                s->dragging = true;
                bool v = TrackVertical(h);
                // Distance from the thumb's centre to the mouse, taken off again on each move so
                // that the thumb does not jump when grabbed off centre. Pressing at 58 on a thumb
                // from 50 to 60 gives 3.
                s->dragOffset = (v ? p.y - (g.thumb.top + g.thumb.bottom) / 2 : p.x - (g.thumb.left + g.thumb.right) / 2);
                SetCapture(h);
                InvalidateRect(h, nullptr, true);
            } else {
                bool v = TrackVertical(h);
                int32_t centre = v ? (g.thumb.top + g.thumb.bottom) / 2 : (g.thumb.left + g.thumb.right) / 2;
                int32_t at = v ? p.y : p.x;
                // A click beside the thumb moves it one page towards the mouse, once per press;
                // there is no repeat timer here.
                if (at < centre) TrackSet(h, s->pos - s->page, TB_PAGEUP);
                else TrackSet(h, s->pos + s->page, TB_PAGEDOWN);
                if (IsWindow(h)) TrackReport(h, TB_ENDTRACK);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s && s->dragging && GetCapture() == h) {
                TrackGeom g = TGeometry(h, s);
                bool v = TrackVertical(h);
                int32_t at = (v ? GET_Y_LPARAM(l) : GET_X_LPARAM(l)) - s->dragOffset;
                int32_t span = std::max(1, g.end - g.start);
                // Pixels back to a position, rounded to the nearest. With travel from 8 to 198 and
                // a grab offset of 3, the mouse at 68 puts the centre at 65, and 57 * 100 / 190
                // gives 30.
                int32_t pos = s->min + static_cast<int32_t>(std::lround(static_cast<double>(std::clamp(at - g.start, 0, span)) * (s->max - s->min) / span));
                TrackSet(h, pos, TB_THUMBTRACK);
            }
            return 0;
        case WM_LBUTTONUP:
            if (s && s->dragging) {
                // Cleared before the report, so the parent's handler already finds the drag
                // finished.
                s->dragging = false;
                if (GetCapture() == h) ReleaseCapture();
                InvalidateRect(h, nullptr, true);
                // The last move has already stored the position; this only announces it as final.
                TrackReport(h, TB_THUMBPOSITION);
                if (IsWindow(h)) TrackReport(h, TB_ENDTRACK);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // If another window takes the capture, the drag ends without a final report and the
            // position stays where the last move put it.
            if (s) s->dragging = false;
            return 0;
        case WM_KEYDOWN: {
            if (!s) return 0;
            bool v = TrackVertical(h);
            switch (w) {
                case VK_LEFT: case VK_UP: TrackSet(h, s->pos - s->line, TB_LINEUP); break;
                case VK_RIGHT: case VK_DOWN: TrackSet(h, s->pos + s->line, TB_LINEDOWN); break;
                case VK_PRIOR: TrackSet(h, s->pos - s->page, TB_PAGEUP); break;
                case VK_NEXT: TrackSet(h, s->pos + s->page, TB_PAGEDOWN); break;
                case VK_HOME: TrackSet(h, s->min, TB_TOP); break;
                case VK_END: TrackSet(h, s->max, TB_BOTTOM); break;
                default: return 0;
            }
            (void)v;
            // Follows each handled key, even one that left the position unchanged.
            if (IsWindow(h)) TrackReport(h, TB_ENDTRACK);
            return 0;
        }
        case TBM_GETPOS: return s ? s->pos : 0;
        case TBM_GETRANGEMIN: return s ? s->min : 0;
        case TBM_GETRANGEMAX: return s ? s->max : 0;
        case TBM_SETPOS:
            if (s) {
                // Setting the position from code does not report to the parent, so a parent may do
                // this inside its own scroll handler without a loop.
                s->pos = std::clamp(static_cast<int32_t>(l), s->min, s->max);
                if (w) InvalidateRect(h, nullptr, true);
            }
            return 0;
        case TBM_SETRANGE:
            if (s) {
                // Both limits are packed into one LPARAM as signed 16-bit values: a low word of
                // 0xFF9C means -100. Wider limits need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
                s->min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)));
                s->max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l)));
                // The inner max gives std::clamp valid bounds when the limits come in reversed.
                s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
                if (w) InvalidateRect(h, nullptr, true);
            }
            return 0;
        case TBM_SETRANGEMIN:
            if (s) {
                s->min = static_cast<int32_t>(l);
                s->pos = std::max(s->pos, s->min);
                if (w) InvalidateRect(h, nullptr, true);
            }
            return 0;
        case TBM_SETRANGEMAX:
            if (s) {
                s->max = static_cast<int32_t>(l);
                s->pos = std::min(s->pos, s->max);
                if (w) InvalidateRect(h, nullptr, true);
            }
            return 0;
        case TBM_SETTIC:
            if (s) s->tics.push_back(static_cast<int32_t>(l));
            InvalidateRect(h, nullptr, true);
            return 1;
        case TBM_CLEARTICS:
            if (s) s->tics.clear();
            if (w) InvalidateRect(h, nullptr, true);
            return 0;
        case TBM_SETTICFREQ:
            if (s) s->ticFreq = std::max(1, static_cast<int32_t>(static_cast<intptr_t>(w)));
            InvalidateRect(h, nullptr, true);
            return 0;
        case TBM_SETPAGESIZE: {
            int32_t old = s ? s->page : 0;
            if (s) s->page = static_cast<int32_t>(l);
            return old;
        }
        case TBM_GETPAGESIZE: return s ? s->page : 0;
        case TBM_SETLINESIZE: {
            int32_t old = s ? s->line : 0;
            if (s) s->line = static_cast<int32_t>(l);
            return old;
        }
        case TBM_GETLINESIZE: return s ? s->line : 0;
        case TBM_SETTHUMBLENGTH:
            if (s) {
                // Stored nearly as given; TGeometry applies the real limits when the bar is laid
                // out, so they follow later size changes.
                s->thumbLength = std::max(1, static_cast<int32_t>(w));
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case TBM_GETTHUMBLENGTH: {
            if (!s) return 0;
            // Returns the length actually drawn, not the stored one: after setting 2 this gives 6.
            const TrackGeom g = TGeometry(h, s);
            return TrackVertical(h) ? g.thumb.bottom - g.thumb.top : g.thumb.right - g.thumb.left;
        }
        case TBM_GETCHANNELRECT:
            if (s && l) {
                RECT c{};
                GetClientRect(h, &c);
                const TrackGeom g = TGeometry(h, s);
                RECT* out = reinterpret_cast<RECT*>(l);
                // Along the bar the rectangle runs to 3 pixels from each end, whatever the thumb
                // length; across the bar it matches the drawn channel.
                if (TrackVertical(h)) *out = RECT{g.channel.left, 3, g.channel.right, c.bottom - 3};
                else *out = RECT{3, g.channel.top, c.right - 3, g.channel.bottom};
            }
            return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Progress bar ----

struct ProgressState : ControlState {
    int32_t min = 0, max = 100, pos = 0, step = 10;
    // CLR_NONE means no colour was set, and painting falls back to the system highlight colour.
    COLORREF bar = gfx::CLR_NONE;
};

LRESULT ProgressProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    ProgressState* s = CtlState<ProgressState>(h);
    // Every change of position goes through here. It clamps to the range, repaints only on a real
    // change, and returns the previous position, which the PBM_ messages hand back to their
    // sender.
    auto setPos = [&](int32_t p) {
        int32_t old = s->pos;
        s->pos = std::clamp(p, s->min, std::max(s->min, s->max));
        if (old != s->pos) InvalidateRect(h, nullptr, true);
        return old;
    };
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<ProgressState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) {
                RECT c{};
                GetClientRect(h, &c);
                RECT e = c;
                // BF_ADJUST shrinks the rectangle to the inside of the edge, so the fills below
                // leave the border alone.
                dc->DrawEdge(&e, gfx::BDR_SUNKENOUTER, gfx::BF_RECT | gfx::BF_ADJUST);
                dc->FillRect(&e, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
                gfx::InflateRect(&e, -1, -1);
                int32_t range = std::max(1, s->max - s->min);
                bool vertical = (r->style & PBS_VERTICAL) != 0;
                int32_t len = vertical ? e.bottom - e.top : e.right - e.left;
                // Multiplied in 64 bits so that a large range cannot overflow. The result is the
                // filled length in pixels, from 0 up to len.
                int32_t fill = static_cast<int32_t>(static_cast<int64_t>(len) * (s->pos - s->min) / range);
                COLORREF color = s->bar == gfx::CLR_NONE ? gfx::GetSysColor(gfx::COLOR_HIGHLIGHT) : s->bar;
                if (r->style & PBS_SMOOTH) {
                    // A vertical bar fills from the bottom up.
                    RECT b = vertical ? RECT{e.left, e.bottom - fill, e.right, e.bottom} : RECT{e.left, e.top, e.left + fill, e.bottom};
                    dc->FillSolidRect(&b, color);
                } else {
                    int32_t across = vertical ? e.right - e.left : e.bottom - e.top;
                    int32_t block = std::max(2, across * 2 / 3), gap = 2;
                    // Whole blocks are drawn, so the last may reach past the exact fill. In an
                    // inner area 100 by 15 a block is 10 long with a gap of 2; at half the range
                    // the fill is 50, and blocks start at 0, 12, 24, 36 and 48, the last ending at
                    // 58.
                    for (int32_t at = 0; at < fill; at += block + gap) {
                        // Only the end of the bar cuts a block short.
                        int32_t n = std::min(block, len - at);
                        RECT b = vertical ? RECT{e.left, e.bottom - at - n, e.right, e.bottom - at}
                                          : RECT{e.left + at, e.top, e.left + at + n, e.bottom};
                        dc->FillSolidRect(&b, color);
                    }
                }
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(static_cast<uint32_t>(s->min), static_cast<uint32_t>(s->max));
            // The limits are unsigned 16-bit values here, unlike the trackbar's signed ones.
            s->min = LOWORD(static_cast<uintptr_t>(l));
            s->max = HIWORD(static_cast<uintptr_t>(l));
            // Pulls the position into the new range.
            setPos(s->pos);
            // Needed even if the position stays the same, because its share of the range has
            // changed.
            InvalidateRect(h, nullptr, true);
            return old;
        }
        case PBM_SETRANGE32: {
            // The old limits are returned as 16 bits each, so larger ones come back cut off.
            LRESULT old = MAKELONG(static_cast<uint32_t>(s->min), static_cast<uint32_t>(s->max));
            s->min = static_cast<int32_t>(static_cast<intptr_t>(w));
            s->max = static_cast<int32_t>(l);
            setPos(s->pos);
            InvalidateRect(h, nullptr, true);
            return old;
        }
        case PBM_GETRANGE:
            return w ? s->min : s->max;
        case PBM_SETPOS: return setPos(static_cast<int32_t>(static_cast<intptr_t>(w)));
        // The delta is signed, so the bar can also be moved back.
        case PBM_DELTAPOS: return setPos(s->pos + static_cast<int32_t>(static_cast<intptr_t>(w)));
        case PBM_GETPOS: return s->pos;
        case PBM_SETSTEP: {
            int32_t old = s->step;
            s->step = static_cast<int32_t>(static_cast<intptr_t>(w));
            return old;
        }
        case PBM_STEPIT: {
            int32_t p = s->pos + s->step;
            // Landing exactly on the maximum stays there; only going past it wraps. With range 0
            // to 100, position 95 and step 10, the sum 105 becomes 5.
            if (p > s->max) p = s->min + (p - s->max);  // wraps as on Windows
            return setPos(p);
        }
        case PBM_SETBARCOLOR: {
            COLORREF old = s->bar;
            // Passing CLR_NONE brings the system colour back.
            s->bar = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, true);
            return static_cast<LRESULT>(old);
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

// ---- Scroll-bar functions ----

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, bool redraw) {
    // These functions serve scroll-bar controls only. For a window's own horizontal or vertical
    // bar they do nothing and return 0 or false.
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)));
}
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
    if (bar != SB_CTL) return false;
    return SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si)) != 0;
}
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw) {
    if (bar != SB_CTL) return 0;
    // A negative position survives the trip through the unsigned WPARAM because ScrollProc
    // converts it back to signed.
    return static_cast<int>(SendMessage(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}
int GetScrollPos(HWND hwnd, int bar) {
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessage(hwnd, SBM_GETPOS, 0, 0));
}
bool SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, bool redraw) {
    if (bar != SB_CTL) return false;
    SendMessage(hwnd, SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    if (redraw) InvalidateRect(hwnd, nullptr, true);
    return true;
}
bool GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    if (bar != SB_CTL) return false;
    // Locals take the answer so that either output pointer may be null; both results are 0 if the
    // window does not fill them.
    int32_t a = 0, b = 0;
    SendMessage(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    if (minPos) *minPos = a;
    if (maxPos) *maxPos = b;
    return true;
}

namespace detail {
void RegisterScrollBarClass() {
    WNDCLASS wc;
    // Makes quick second clicks arrive as WM_LBUTTONDBLCLK, which ScrollProc treats as another
    // press.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ScrollProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_SCROLLBAR;
    RegisterClass(&wc);
}
void RegisterTrackbarClass() {
    WNDCLASS wc;
    wc.lpfnWndProc = &TrackProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_TRACKBAR;
    RegisterClass(&wc);
}
void RegisterProgressClass() {
    WNDCLASS wc;
    wc.lpfnWndProc = &ProgressProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_PROGRESS;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
