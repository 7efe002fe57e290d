// The range slider.
#include "ui/custom/ZN_Slider.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/os/files/Path.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Lets the user pick a range, low to high, inside minimum to maximum with two thumbs and the bar
// between them. Geometry turns the values into pixel rectangles and Value turns pixels back, so
// presses, keys and zooming call Geometry before they use its results. Mouse moves, keys, double
// clicks and the arrow buttons change low and high first and then call Send, which reports to the
// parent through a registered message; the setters send nothing. A reversed slider holds its
// numbers negated and swapped, so drawing and dragging need no case for it.
pw::UINT gRangeMessage = 0;
constexpr int kBtnHorzPlus = 63300, kBtnHorzMinus = 63301, kBtnVertPlus = 63302, kBtnVertMinus = 63303;

// Does nothing when the class exists, so every constructor can call it. CS_DBLCLKS is needed for
// WM_LBUTTONDBLCLK to arrive. The class procedure is the default one; ZN_Slider::WindowProc
// supplies the behaviour.
void RegisterSliderClass() {
    pw::WNDCLASS wc{};
    if (pw::GetClassInfo(kSliderClass, &wc)) return;
    wc = pw::WNDCLASS{};
    wc.style = pw::CS_DBLCLKS | pw::CS_HREDRAW | pw::CS_VREDRAW;
    wc.lpfnWndProc = pw::DefWindowProc;
    wc.hCursor = pw::LoadCursor(pw::IDC_ARROW);
    wc.lpszClassName = kSliderClass;
    pw::RegisterClass(&wc);
}
}  // namespace

static std::string& ButtonFolder() {
    static std::string folder;
    return folder;
}

// File names are appended directly, so the folder must end in a backslash. Empty selects Bitmaps
// under the program folder, and a change affects later LoadArrowButtons calls.
void ZN_Slider::SetButtonFolder(const std::string& windowsFolder) { ButtonFolder() = windowsFolder; }

void RegisterSliderMessage() {
    gRangeMessage = pw::RegisterWindowMessage(kRangeChangedName);
    RegisterSliderClass();
}

// Windows gives the same number for the same name throughout a session, so a parent can compare
// incoming messages with this result.
pw::UINT RangeChangedMessage() {
    if (!gRangeMessage) RegisterSliderMessage();
    return gRangeMessage;
}

ZN_Slider::ZN_Slider() { RegisterSliderClass(); }
ZN_Slider::ZN_Slider(bool a, bool f, bool r, bool k, bool s)
    : arrowsOnThumbs(a), focusFrame(f), raisedEdges(r), keyboard(k), symmetric(s) {
    RegisterSliderClass();
}
ZN_Slider::~ZN_Slider() {
    for (auto& b : buttons)
        if (b.Handle()) pw::DestroyWindow(b.Handle());
}

bool ZN_Slider::CreateWindowAt(HWND parent, const RECT& r, int id, bool visible) {
    return Create(0, kSliderClass, "", pw::WS_CHILD | (visible ? pw::WS_VISIBLE : 0) | pw::WS_TABSTOP, r.left, r.top,
                  r.right - r.left, r.bottom - r.top, parent, id) != nullptr;
}

// Pulls each end inside the bounds without keeping the width. With bounds 0 to 10, the range 8 to
// 15 becomes 8 to 10, and 12 to 15 becomes 10 to 10. Two ends inside the bounds are not put in
// order, so callers must pass the lower one first.
void ZN_Slider::Clamp() {
    if (low < minimum) {
        low = minimum;
        if (minimum > high) high = minimum;
    }
    if (high > maximum) {
        high = maximum;
        if (maximum < low) low = maximum;
    }
}

void ZN_Slider::Repaint() {
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// Takes the bounds in either order. Reversed, 0 to 100 is held as -100 to 0. The range is then
// clamped to the new bounds.
void ZN_Slider::SetBounds(double a, double b) {
    minimum = std::min(a, b);
    maximum = std::max(a, b);
    if (reversed) std::tie(minimum, maximum) = std::pair{-maximum, -minimum};
    Clamp();
    Repaint();
}

void ZN_Slider::SetRange(double l, double h) {
    low = l, high = h;
    if (reversed) std::tie(low, high) = std::pair{-h, -l};
    Clamp();
    Repaint();
}

void ZN_Slider::GetRange(double* l, double* h) const {
    if (reversed) *l = -high, *h = -low;
    else *l = low, *h = high;
}

void ZN_Slider::GetBounds(double* a, double* b) const {
    if (reversed) *a = -maximum, *b = -minimum;
    else *a = minimum, *b = maximum;
}

// Orders the ends, then clamps them against the bounds in force now, so the bounds should be set
// first. markHigh is clamped from markLow upwards, which keeps the pair in order.
void ZN_Slider::SetMark(double l, double h) {
    markLow = l, markHigh = h;
    if (reversed) std::tie(markLow, markHigh) = std::pair{-h, -l};
    if (markHigh < markLow) std::swap(markLow, markHigh);
    markLow = std::clamp(markLow, minimum, maximum);
    markHigh = std::clamp(markHigh, markLow, maximum);
    Repaint();
}

void ZN_Slider::SetMarkVisible(bool v) {
    if (markVisible == static_cast<int>(v)) return;
    markVisible = v;
    Repaint();
}

void ZN_Slider::SetVertical(bool v) {
    if (horizontal == static_cast<int>(!v)) return;
    horizontal = !v;
    Layout();
    Repaint();
}

// Converts bounds, range and mark together, so GetRange and GetBounds return what they did before
// and just the picture is mirrored. Range 20 to 30 in 0 to 100 becomes -30 to -20 in -100 to 0.
void ZN_Slider::SetReversed(bool r) {
    if (reversed == static_cast<int>(r)) return;
    reversed = r;
    std::tie(minimum, maximum) = std::pair{-maximum, -minimum};
    std::tie(low, high) = std::pair{-high, -low};
    std::tie(markLow, markHigh) = std::pair{-markHigh, -markLow};
    Repaint();
}

void ZN_Slider::SetColors(COLORREF bar, COLORREF arrows, COLORREF thumbs, COLORREF trough) {
    barColour = bar, arrowColour = arrows, thumbColour = thumbs, troughColour = trough;
    Repaint();
}

bool ZN_Slider::SetSkinned(bool on) {
    const bool prev = skinned;
    skinned = on;
    Repaint();
    return prev;
}

// Pieces 0 and 2 are the low and high thumbs, 1 the bar and 3 the trough. The cut goes into a new
// bitmap first, so a refused one leaves the old piece in use. Nothing is repainted here.
bool ZN_Slider::SetSkinPiece(int index, const CBK_DIB* source, const RECT* part) {
    if (index < 0 || index > 3 || !source || !part) return false;
    auto piece = std::make_unique<CDIB>();
    if (!CopyDibRect(piece.get(), source, part->left, part->top, part->right, part->bottom)) return false;
    pieces[index] = std::move(piece);
    return true;
}

// The slider window must exist, as it becomes the buttons' parent. The buttons start hidden;
// Layout then places and shows the pair for the current direction.
bool ZN_Slider::LoadArrowButtons() {
    buttonsLoaded = buttonsShown = true;
    const std::string folder = ButtonFolder().empty() ? plat::os::ProgramFolderWin() + "Bitmaps\\" : ButtonFolder();
    auto load = [&](const char* name) {
        auto d = std::make_unique<CDIB>();
        const std::string path = plat::os::ToLocalPath(folder + name + ".bmp");
        if (!plat::os::FileExistsWin(folder + name + ".bmp") || !d->Read(path.c_str())) return std::unique_ptr<CDIB>();
        return d;
    };
    buttonBitmaps[0] = load("zn_slider_buttons_standard");
    buttonBitmaps[1] = load("zn_slider_buttons_pressed");
    // Both bitmaps or neither: Layout and Geometry test just the first one to decide whether there
    // are buttons.
    if (!buttonBitmaps[0] || !buttonBitmaps[1]) {
        buttonBitmaps[0].reset();
        buttonBitmaps[1].reset();
        return false;
    }
    // The order matters: 0 and 1 are the horizontal plus and minus, 2 and 3 the vertical ones, and
    // Layout and Geometry pick the pair by index.
    const char* keys[4] = {"BtnHorzPlus_bbox", "BtnHorztMinus_bbox", "BtnVertPlus_bbox", "BtnVertMinus_bbox"};
    const int ids[4] = {kBtnHorzPlus, kBtnHorzMinus, kBtnVertPlus, kBtnVertMinus};
    for (int i = 0; i < 4; ++i) {
        CreateSkinButton(&buttons[i], keys[i], ids[i], 0, nullptr, Handle(), "Slider", buttonBitmaps[0].get(),
                         buttonBitmaps[1].get(), nullptr);
        pw::ShowWindow(buttons[i].Handle(), pw::SW_HIDE);
    }
    return true;
}

void ZN_Slider::Layout() {
    if (!Handle() || !buttonsShown || !buttonBitmaps[0]) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    auto size = [&](int i) {
        RECT r{};
        pw::GetClientRect(buttons[i].Handle(), &r);
        return pg::SIZE{r.right, r.bottom};
    };
    // Minus takes the far end and plus sits before it: in a client width of 200 with buttons 12
    // wide, minus starts at 188 and plus at 176.
    if (horizontal) {
        pg::SIZE m = size(1), p = size(0);
        pw::MoveWindow(buttons[1].Handle(), c.right - m.cx, 1, m.cx, m.cy, false);
        pw::MoveWindow(buttons[0].Handle(), c.right - m.cx - p.cx, 1, p.cx, p.cy, false);
    } else {
        pg::SIZE m = size(3), p = size(2);
        pw::MoveWindow(buttons[3].Handle(), 2, c.bottom - 1 - m.cy, m.cx, m.cy, false);
        pw::MoveWindow(buttons[2].Handle(), 2, c.bottom - 1 - m.cy - p.cy, p.cx, p.cy, false);
    }
    for (int i = 0; i < 4; ++i) {
        const bool show = horizontal ? i < 2 : i >= 2;
        pw::ShowWindow(buttons[i].Handle(), show ? pw::SW_SHOW : pw::SW_HIDE);
    }
}

void ZN_Slider::ShowArrowButtons() {
    if (buttonsShown) Layout();
}

// Must run before the thumb rectangles, track or trackLength are used, since neither the setters
// nor a resize update them.
void ZN_Slider::Geometry() {
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    track = c;
    const int across = horizontal ? c.bottom - c.top : c.right - c.left;
    thumbLength = buttonsShown ? across * 3 / 8 : across * 3 / 4;
    if (buttonsShown && buttonBitmaps[0]) {
        int extent = 0;
        for (int i = horizontal ? 0 : 2, e = i + 2; i < e; ++i) {
            RECT r{};
            pw::GetClientRect(buttons[i].Handle(), &r);
            extent += horizontal ? r.right : r.bottom;
        }
        if (horizontal) track.right -= extent;
        else track.bottom -= extent;
    }
    const int t = thumbLength;
    // Each thumb has room of its own, so the two touch but do not overlap when low equals high.
    // For a 200 by 16 client without buttons a thumb is 12 long and trackLength is 176. With
    // bounds 0 to 100 and range 25 to 75, lowPx is 44 and highPx 132, and the thumbs cover 44 to
    // 56 and 144 to 156.
    trackLength = (horizontal ? track.right - track.left : track.bottom - track.top) - 2 * t;
    const double span = maximum - minimum;
    // Adding 0.5 rounds to the nearest pixel; equal bounds put both ends at 0 instead of dividing
    // by zero.
    const int lowPx = span > 0 ? static_cast<int>(trackLength * (low - minimum) / span + 0.5) : 0;
    const int highPx = span > 0 ? static_cast<int>(trackLength * (high - minimum) / span + 0.5) : 0;
    const int inset = buttonsShown ? 2 : 0;
    if (horizontal) {
        lowThumb = {track.left + lowPx, track.top + inset, track.left + lowPx + t, track.bottom - inset};
        highThumb = {track.left + highPx + t, track.top + inset, track.left + highPx + 2 * t, track.bottom - inset};
    } else {
        lowThumb = {track.left + inset, track.top + lowPx, track.right - inset, track.top + lowPx + t};
        highThumb = {track.left + inset, track.top + highPx + t, track.right - inset, track.top + highPx + 2 * t};
    }
}

// Draws into a memory bitmap and copies the result in one go, which avoids flicker. Brushes and
// the bitmap are swapped out of the DC before they are deleted, as GDI objects must not be deleted
// while selected.
void ZN_Slider::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC win = pw::BeginPaint(Handle(), &ps);
    Geometry();
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    pg::HDC dc = pg::CreateCompatibleDC(win);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(win, std::max<int>(1, c.right), std::max<int>(1, c.bottom));
    pg::HBITMAP oldBm = dc->SelectObject(bm);
    auto fill = [&](const RECT& r, COLORREF col, bool blackPen) {
        pg::HBRUSH b = pg::CreateSolidBrush(col);
        pg::HBRUSH ob = dc->SelectObject(b);
        pg::HPEN op = dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(blackPen ? pg::BLACK_PEN : pg::NULL_PEN)));
        dc->Rectangle(r.left, r.top, r.right, r.bottom);
        dc->SelectObject(op);
        dc->SelectObject(ob);
        pg::DeleteObject(b);
    };
    auto piece = [&](int i, const RECT& r) {
        if (!skinned || !pieces[i]) return false;
        pieces[i]->DrawScaled(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, pieces[i]->GetWidth(),
                              pieces[i]->GetHeight());
        return true;
    };
    if (!piece(3, c)) fill(c, troughColour, true);
    auto thumb = [&](int i, const RECT& r, bool beingDragged, bool outwardsLow) {
        if (!piece(i, r)) fill(r, thumbColour, true);
        if (raisedEdges && !beingDragged) {
            RECT f{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2};
            dc->Draw3dRect(&f, pg::GetSysColor(pg::COLOR_BTNHIGHLIGHT), pg::GetSysColor(pg::COLOR_BTNSHADOW));
        }
        if (arrowsOnThumbs) {
            pg::HBRUSH b = pg::CreateSolidBrush(arrowColour);
            pg::HBRUSH ob = dc->SelectObject(b);
            pg::HPEN op = dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(pg::NULL_PEN)));
            POINT pts[3];
            if (horizontal) {
                const int len = (r.right - r.left) / 3, cx = (r.left + r.right) / 2;
                const int top = r.top + (r.bottom - r.top) / 3, bottom = r.top + 2 * (r.bottom - r.top) / 3;
                const int tip = outwardsLow ? cx - len / 2 : cx + len / 2, base = outwardsLow ? cx + len / 2 : cx - len / 2;
                pts[0] = {tip, (top + bottom) / 2}, pts[1] = {base, top}, pts[2] = {base, bottom};
            } else {
                const int len = (r.bottom - r.top) / 3, cy = (r.top + r.bottom) / 2;
                const int left = r.left + (r.right - r.left) / 3, right = r.left + 2 * (r.right - r.left) / 3;
                const int tip = outwardsLow ? cy - len / 2 : cy + len / 2, base = outwardsLow ? cy + len / 2 : cy - len / 2;
                pts[0] = {(left + right) / 2, tip}, pts[1] = {left, base}, pts[2] = {right, base};
            }
            dc->Polygon(pts, 3);
            dc->SelectObject(op);
            dc->SelectObject(ob);
            pg::DeleteObject(b);
        }
    };
    thumb(0, lowThumb, dragging && dragPart == 0, true);
    thumb(2, highThumb, dragging && dragPart == 1, false);
    RECT bar = horizontal ? RECT{lowThumb.right, lowThumb.top, highThumb.left, lowThumb.bottom}
                          : RECT{lowThumb.left, lowThumb.bottom, lowThumb.right, highThumb.top};
    if (!piece(1, bar)) {
        if (raisedEdges) {
            RECT b = horizontal ? RECT{bar.left + 1, bar.top + 1, bar.right, bar.bottom - 1}
                                : RECT{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom};
            fill(b, barColour, false);
        } else {
            // One pixel longer at both ends, so the bar's outline falls on the thumbs' own and the
            // join is a single line.
            RECT b = horizontal ? RECT{bar.left - 1, bar.top, bar.right + 1, bar.bottom}
                                : RECT{bar.left, bar.top - 1, bar.right, bar.bottom + 1};
            fill(b, barColour, true);
        }
    }
    // The mark is drawn where it overlaps the range. thumbLength is added because the bar starts
    // one thumb after low's pixel. With trackLength 176, thumbs of 12, bounds 0 to 100 and range
    // 25 to 75, a mark of 40 to 90 is cut to 40 to 75 and drawn from 82 to 144.
    if (markVisible && markHigh > low && markLow < high && maximum > minimum) {
        const double ml = std::max(markLow, low), mh = std::min(markHigh, high);
        const int a = static_cast<int>(trackLength * (ml - minimum) / (maximum - minimum) + 0.5) + thumbLength;
        const int b = static_cast<int>(trackLength * (mh - minimum) / (maximum - minimum) + 0.5) + thumbLength;
        RECT m = horizontal ? RECT{track.left + a, bar.top + 1, track.left + b, bar.bottom - 1}
                            : RECT{bar.left + 1, track.top + a, bar.right - 1, track.top + b};
        fill(m, pg::RGB(255, 255, 150), false);
    }
    if (focusFrame && pw::GetFocus() == Handle()) {
        RECT f{bar.left + 3, bar.top + 3, bar.right - 3, bar.bottom - 3};
        dc->DrawFocusRect(&f);
    }
    // Copies the track alone, so the arrow buttons are not painted over; the visible ones are then
    // asked to redraw.
    win->BitBlt(track.left, track.top, track.right - track.left, track.bottom - track.top, dc, track.left, track.top,
                pg::SRCCOPY);
    dc->SelectObject(oldBm);
    pg::DeleteObject(bm);
    pg::DeleteDC(dc);
    pw::EndPaint(Handle(), &ps);
    for (auto& b : buttons)
        if (b.Handle() && pw::IsWindowVisible(b.Handle())) pw::InvalidateRect(b.Handle(), nullptr, false);
}

// Returns after the parent has handled the message, so low and high must be final before the call.
// Reason 1 is a change of high, 2 of both ends, 3 the end of a drag, and 0 is low or a move that
// changed nothing. lParam tells which slider it was.
void ZN_Slider::Send(int reason) {
    if (HWND parent = pw::GetParent(Handle()))
        pw::SendMessage(parent, RangeChangedMessage(), static_cast<WPARAM>(reason), reinterpret_cast<LPARAM>(Handle()));
}

// The inverse of the pixel sums in Geometry, with q measured from the low end. The result may lie
// outside the bounds, so callers limit it.
double ZN_Slider::Value(double q) const {
    return trackLength > 0 ? minimum + q / trackLength * (maximum - minimum) : minimum;
}

// Works in whole pixels of the track. Zooming in takes half the share off each end and zooming out
// adds the full share, so with a zoomFactor of 0.5 the two undo each other: 40 pixels shrink by 10
// a side to 20, and 20 grow by 10 a side to 40.
void ZN_Slider::Zoom(bool in) {
    Geometry();
    if (trackLength <= 0) return;
    const double step = (maximum - minimum) / trackLength;
    if (step == 0) return;
    int lo = static_cast<int>((low - minimum) / step + 0.5), hi = static_cast<int>((high - minimum) / step + 0.5);
    if (in) {
        const int f = (hi - lo < 2) ? 0 : static_cast<int>((hi - lo) * zoomFactor) / 2;
        hi -= f;
        lo += f;
        if (f && lo == hi) lo -= 1;
    } else {
        int f = static_cast<int>((hi - lo) * zoomFactor);
        // A range too small for the factor to act on still grows, by 2 pixels a side.
        if (hi - lo < 2 || f == 0) f = 2;
        lo -= f;
        hi += f;
    }
    lo = std::clamp(lo, 0, trackLength);
    hi = std::clamp(hi, 0, trackLength);
    low = minimum + step * lo;
    high = minimum + step * hi;
    Send(2);
    Repaint();
}

LRESULT ZN_Slider::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_PAINT:
            Paint();
            return 0;
        // Paint covers the track itself; erasing first would flicker.
        case pw::WM_ERASEBKGND:
            return 1;
        case pw::WM_SIZE:
            Layout();
            Repaint();
            return 0;
        case pw::WM_LBUTTONDOWN: {
            pw::SetFocus(Handle());
            Geometry();
            pw::InvalidateRect(Handle(), &track, false);
            if (dragging) return 0;
            auto in = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
            RECT part;
            if (in(lowThumb)) dragPart = 0, part = lowThumb;
            else if (in(highThumb)) dragPart = 1, part = highThumb;
            else {
                const int a = Along(p);
                const int s = horizontal ? lowThumb.right : lowThumb.bottom, e = horizontal ? highThumb.left : highThumb.top;
                if (a < s || a >= e) return 0;
                dragPart = 2;
                part = horizontal ? RECT{lowThumb.right, lowThumb.top, highThumb.left, lowThumb.bottom}
                                  : RECT{lowThumb.left, lowThumb.bottom, lowThumb.right, highThumb.top};
            }
            // The distance from the part's centre is kept, so the part does not jump to the
            // pointer at the first move. dragCentre is the point that symmetric drags mirror
            // about.
            clickOffset = {p.x - (part.left + part.right) / 2, p.y - (part.top + part.bottom) / 2};
            dragCentre = (low + high) / 2;
            dragging = 1;
            pw::SetCapture(Handle());
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            if (buttonsShown) {
                auto in = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
                const bool sizing = in(lowThumb) || in(highThumb) || (dragging && dragPart != 2);
                pw::SetCursor(pw::LoadCursor(sizing ? (horizontal ? pw::IDC_SIZEWE : pw::IDC_SIZENS) : pw::IDC_ARROW));
            }
            if (!dragging) return 0;
            const double t = thumbLength;
            // q is where the centre of the dragged part should be, from the start of the track.
            // That centre lies half a thumb past low's pixel, one and a half past high's and one
            // past the middle of the range, hence the t / 2, 3 * t / 2 and t taken off below.
            const double q = Along(p) - (horizontal ? clickOffset.x + track.left : clickOffset.y + track.top);
            const double oldLow = low, oldHigh = high;
            if (dragPart == 0) {
                low = Value(q - t / 2);
                // The other end mirrors about dragCentre: with a range of 40 to 60, pulling low to
                // 35 puts high at 65.
                if (symmetric) high = std::min(std::max(2 * dragCentre - low, low), maximum);
                low = std::min(std::max(low, minimum), high);
            } else if (dragPart == 1) {
                high = Value(q - 3 * t / 2);
                if (symmetric) low = std::min(std::max(2 * dragCentre - high, minimum), high);
                high = std::min(std::max(high, low), maximum);
            } else {
                // Moves the range at constant width and stops it at a bound. With bounds 0 to 100,
                // width 20 and a centre of 5, low is lifted from -5 to 0 and high becomes 20.
                const double c = Value(q - t), width = high - low;
                low = c - width / 2;
                high = c + width / 2;
                if (low <= minimum) low = minimum, high = minimum + width;
                else if (high >= maximum) high = maximum, low = maximum - width;
            }
            const bool lc = low != oldLow, hc = high != oldHigh;
            Send(lc && hc ? 2 : hc ? 1 : 0);
            Repaint();
            return 0;
        }
        case pw::WM_LBUTTONUP:
            if (!dragging) return 0;
            dragging = 0;
            Send(3);
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            Repaint();
            return 0;
        case pw::WM_LBUTTONDBLCLK: {
            Geometry();
            const int a = Along(p);
            const int s = horizontal ? lowThumb.right : lowThumb.bottom, e = horizontal ? highThumb.left : highThumb.top;
            if (a < s || a >= e) return 0;
            // Switches between the full span and the range saved before. If the range was changed
            // after widening, it is saved anew and widened again.
            if (!toggled || low != minimum || high != maximum) {
                savedLow = low, savedHigh = high;
                low = minimum, high = maximum;
                toggled = 1;
            } else {
                low = savedLow, high = savedHigh;
                toggled = 0;
            }
            Send(2);
            Repaint();
            return 0;
        }
        case pw::WM_KEYDOWN: {
            if (!keyboard || pw::GetKeyState(pw::VK_CONTROL) < 0) return Default(msg, w, l);
            const UINT inc = horizontal ? pw::VK_RIGHT : pw::VK_DOWN, dec = horizontal ? pw::VK_LEFT : pw::VK_UP;
            if (w != inc && w != dec) return Default(msg, w, l);
            Geometry();
            if (trackLength <= 0 || maximum == minimum) return 0;
            // One key press moves by the value of one pixel: 0.5 for bounds 0 to 100 on a
            // trackLength of 200.
            const double step = (maximum - minimum) / trackLength;
            int lo = static_cast<int>((low - minimum) / step + 0.5), hi = static_cast<int>((high - minimum) / step + 0.5);
            const int d = w == inc ? 1 : -1;
            const bool leftShift = pw::GetKeyState(pw::VK_LSHIFT) < 0, rightShift = pw::GetKeyState(pw::VK_RSHIFT) < 0;
            int reason = 2;
            // One end stepped against the other stops there, so low never passes high.
            if (leftShift) lo = std::min(lo + d, hi), reason = 0;
            else if (rightShift) hi = std::max(hi + d, lo), reason = 1;
            else lo += d, hi += d;
            lo = std::clamp(lo, 0, trackLength);
            hi = std::clamp(hi, 0, trackLength);
            low = minimum + step * lo;
            high = minimum + step * hi;
            Send(reason);
            Repaint();
            return 0;
        }
        case pw::WM_GETDLGCODE:
            // Asks the dialog manager for the arrow keys, which it would otherwise use to move the
            // focus.
            return pw::DLGC_WANTARROWS;
        case pw::WM_SETCURSOR:
            pw::SetCursor(pw::LoadCursor(pw::IDC_ARROW));
            return 1;
        case pw::WM_SETFOCUS:
        case pw::WM_KILLFOCUS: {
            const LRESULT r = Default(msg, w, l);
            Repaint();
            return r;
        }
        case pw::WM_COMMAND: {
            const int id = pw::LOWORD(w), code = pw::HIWORD(w);
            if (code != pw::BN_CLICKED) return 0;
            // Plus narrows the range, which magnifies what it selects; minus widens it.
            if (id == kBtnHorzPlus || id == kBtnVertPlus) Zoom(true);
            else if (id == kBtnHorzMinus || id == kBtnVertMinus) Zoom(false);
            return 0;
        }
        default:
            return Default(msg, w, l);
    }
}
