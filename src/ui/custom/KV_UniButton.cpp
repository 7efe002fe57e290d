// The bitmap button.
#include "ui/custom/KV_UniButton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/widgets/ShellColours.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Draws a push or toggle button from bitmaps and turns mouse messages into notifications for the
// parent window. Setup or SetupFromDibs fills in the bitmaps, caption and style flags. From then
// on WindowProc changes the shared state (pressed, check, hover, tracking) and invalidates, and
// Paint picks the bitmap and text colour from that state. Paint also stores buttonRect, which the
// mouse handlers test through Over, so a press counts only after a first paint. CreateSkinButton
// creates, places and sets up such a button from one skin rectangle.
KV_UniButton::KV_UniButton() = default;
KV_UniButton::~KV_UniButton() {
    // The font is the one raw handle the button owns; the bitmaps are unique_ptrs and free
    // themselves.
    if (font) pg::DeleteObject(font);
}

namespace {
// Null has two meanings here, told apart by failed: id 0 means no bitmap was asked for and leaves
// failed false, while a nonzero id that does not load sets it. Each call resets the flag first.
std::unique_ptr<CDIB> LoadRes(int id, bool recolour, bool* failed) {
    *failed = false;
    if (!id) return nullptr;
    auto d = std::make_unique<CDIB>();
    if (!d->LoadResource(id)) {
        *failed = true;
        return nullptr;
    }
    if (recolour && (ProgramOptionFlags & kOwnColourScheme)) d->AdjustColors(3, pg::RGB(192, 192, 192), DialogFaceColor);
    return d;
}

// Copies one rectangle out of a larger bitmap into a new one owned by the caller. A null source or
// a failed copy both give null, which Paint takes as "no such bitmap".
std::unique_ptr<CDIB> Cut(const CBK_DIB* src, int l, int t, int r, int b) {
    if (!src) return nullptr;
    auto d = std::make_unique<CDIB>();
    if (!CopyDibRect(d.get(), src, l, t, r, b)) return nullptr;
    return d;
}

// A caption's '&' marks the next letter as the button's mnemonic: the letter is
// underlined and the '&' not shown; "&&" shows one '&'.
std::string ShownCaption(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // The step over '&' lands on the next character, which is then added whatever it is:
            // "Save &As" gives "Save As" and "A&&B" gives "A&B". A lone '&' at the end is dropped.
            if (++i >= caption.size()) break;
        }
        out += caption[i];
    }
    return out;
}

// Measures the text without its '&' marks, since DrawText does not show them; counting them would
// push a centred caption to the left.
pg::SIZE CaptionExtent(pg::HDC dc, const std::string& caption) { return dc->GetTextExtent(ShownCaption(caption)); }

// Draws a caption line with its top left at (x, y), mnemonic underlined.
void DrawCaption(pg::HDC dc, int x, int y, const std::string& caption) {
    // The rectangle only sets the origin. It is far larger than a button so that its right and
    // bottom edges play no part in the drawing.
    RECT r{x, y, x + 0x4000, y + 0x4000};
    dc->DrawText(caption, &r, pg::DT_SINGLELINE | pg::DT_NOCLIP);
}

// The caller owns the returned font and must delete it.
pg::HFONT MakeButtonFont() {
    pg::LOGFONT lf{};
    lf.lfHeight = 14;
    lf.lfWeight = 400;
    lf.lfCharSet = 0;
    lf.lfPitchAndFamily = 0x20;  // swiss
    std::strcpy(lf.lfFaceName, "Arial");
    return pg::CreateFontIndirect(&lf);
}
}  // namespace

// Loads the bitmaps by resource id. A failed load can return early, leaving the later bitmaps and
// the caption as they were, so callers check HasNormalBitmap afterwards. Zero for an optional id
// is not a failure.
void KV_UniButton::Setup(int id, int normalId, int pressedId, const char* caption, int style, int further1,
                         int further2, int disabledId, int highlightId, const RECT* m) {
    controlId = id;
    margins = m ? *m : RECT{};
    toggle = style & 0x1;
    repeat = (style & 0x4000) != 0;
    sizeToBitmap = (style & 0x8) != 0;
    pressedTextOn = (style & 0x40000) != 0;
    textInRect = (style & 0x800000) != 0;
    // White needs both style bits; with either one missing the pressed text keeps the normal
    // colour.
    pressedTextColour = ((style & 0x40000) && (style & 0x100000)) ? pg::RGB(255, 255, 255) : textColour;
    if (!font) font = MakeButtonFont();
    bool failed = false;
    normal = LoadRes(normalId, true, &failed);
    if (!normal) return;
    disabled = LoadRes(disabledId, true, &failed);
    pressedBmp = LoadRes(pressedId, true, &failed);
    noPressedBitmap = pressedId == 0;
    if (failed) return;
    highlightBmp = LoadRes(highlightId, false, &failed);
    if (failed) return;
    further1Bmp = LoadRes(further1, false, &failed);
    if (failed) return;
    further2Bmp = LoadRes(further2, false, &failed);
    if (failed) return;
    if (caption && *caption) {
        // Copying at most 63 characters leaves the last byte of the zeroed 64-byte array as the
        // terminator. SetCaption and WM_SETTEXT rely on the same limit.
        std::strncpy(text, caption, 63);
        hasText = 1;
    } else if ((style & 0x2) && Handle()) {
        pw::GetWindowText(Handle(), text, 64);
        hasText = text[0] != 0;
    } else {
        hasText = 0;
    }
}

// The same rectangle is cut from every source bitmap, so all sources must share one layout. The
// button keeps its own cuts.
void KV_UniButton::SetupFromDibs(int id, const CBK_DIB* n, const CBK_DIB* p, const char* caption, int style,
                                 const CBK_DIB* f1, const CBK_DIB* f2, const CBK_DIB* dis, int l, int t, int r, int b,
                                 const RECT* m) {
    controlId = id;
    margins = m ? *m : RECT{};
    toggle = style & 0x1;
    repeat = (style & 0x4000) != 0;
    sizeToBitmap = (style & 0x8) != 0;
    pressedTextOn = (style & 0x40000) != 0;
    textInRect = (style & 0x800000) != 0;
    if (font) pg::DeleteObject(font);
    font = MakeButtonFont();
    normal = Cut(n, l, t, r, b);
    if (!normal) return;
    // Without a disabled source the normal picture is cut again, so such a button looks the same
    // when disabled, apart from its caption, and Paint does not reach DrawGreyed.
    disabled = Cut(dis ? dis : n, l, t, r, b);
    pressedBmp = Cut(p, l, t, r, b);
    noPressedBitmap = pressedBmp == nullptr;
    further1Bmp = Cut(f1, l, t, r, b);
    further2Bmp = Cut(f2, l, t, r, b);
    if (caption && *caption) {
        std::strncpy(text, caption, 63);
        hasText = 1;
    } else {
        hasText = 0;
    }
}

void KV_UniButton::SetHoverBitmap(const CBK_DIB* source, int l, int t, int r, int b) {
    if (!source) return;
    hoverBmp = Cut(source, l, t, r, b);
    // Hovering is switched on even if the cut gave null; Paint then falls back to the normal
    // bitmap.
    hoverEnabled = 1;
}

void KV_UniButton::SetCheck(int state) {
    // Push buttons and values other than 0 and 1 are ignored. The parent is not notified of a
    // change made here.
    if (!toggle || (state != 0 && state != 1)) return;
    // Both fields are set because Paint looks at pressed alone, while check is the state that
    // survives a drag off the button.
    check = pressed = state;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void KV_UniButton::SetHighlightBitmap(const CBK_DIB* source, int l, int t, int r, int b) {
    if (source) highlightBmp = Cut(source, l, t, r, b);
}

void KV_UniButton::SetHighlight(int state) {
    highlight = state;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void KV_UniButton::SetCaption(const char* caption) {
    std::memset(text, 0, sizeof text);
    if (caption) std::strncpy(text, caption, 63);
    // A null caption counts as text too: it is then one empty line, which paints nothing.
    hasText = 1;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

std::string KV_UniButton::FitText(pg::HDC dc, const std::string& in, int width) const {
    // Five percent of the width stays free at the sides: a width of 100 allows 95.
    const int limit = static_cast<int>(std::lround(0.95 * width));
    std::string t = in;
    // The first step puts three dots in place of the last two characters; each
    // further one drops the character before the dots, down to three before them.
    size_t kept = t.size();
    bool dotted = false;
    while (true) {
        const int w = CaptionExtent(dc, t).cx;
        // Text under four characters is left whole even if it is too wide, as dots would not
        // shorten it.
        if (w <= limit || w == 0 || t.size() < 4) break;
        if (!dotted) {
            // "Loading" becomes "Loadi...", then "Load...", then "Loa...", and stops there even if
            // that is still too wide. The text is rebuilt from the input each time, so dots never
            // pile up.
            kept = std::max<size_t>(3, t.size() - 2);
            dotted = true;
        } else if (kept > 3) {
            --kept;
        } else {
            break;
        }
        t = in.substr(0, kept) + "...";
    }
    return t;
}

// UpdateWindow paints at once instead of waiting for the message queue, so the new look is on
// screen before a following Notify runs the parent's handler.
void KV_UniButton::RepaintNow() {
    if (!Handle()) return;
    pw::InvalidateRect(Handle(), nullptr, false);
    pw::UpdateWindow(Handle());
}

void KV_UniButton::Notify(int code) {
    // SendMessage returns only after the parent has handled the command, so the parent's code runs
    // in the middle of the mouse handler.
    if (HWND parent = pw::GetParent(Handle()))
        pw::SendMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(controlId), static_cast<uint16_t>(code)),
                        reinterpret_cast<LPARAM>(Handle()));
}

bool KV_UniButton::Over(POINT p) const {
    // The right and bottom edges lie outside, so a 20 pixel wide button covers x from 0 to 19. The
    // rectangle is empty until Paint has set it.
    return p.x >= buttonRect.left && p.x < buttonRect.right && p.y >= buttonRect.top && p.y < buttonRect.bottom;
}

// A caption with line breaks is set in centred lines, each fitted on its own; a
// caption too wide for the button ends in dots.
std::vector<std::string> KV_UniButton::CaptionLines(pg::HDC dc, int width) const {
    const int limit = static_cast<int>(std::lround(0.95 * width));
    std::vector<std::string> lines;
    // A line too wide for the button breaks at its blanks, as many words to a line as
    // fit; what still does not fit is cut short with dots.
    auto add = [&](std::string rest) {
        while (CaptionExtent(dc, rest).cx > limit) {
            size_t cut = std::string::npos;
            // Finds the last blank whose preceding text still fits. If "Save all" fits but "Save
            // all takes" does not, the caption "Save all takes now" is cut at 8 and "takes now"
            // goes round again.
            for (size_t b = rest.find(' '); b != std::string::npos; b = rest.find(' ', b + 1)) {
                if (b > 0 && CaptionExtent(dc, rest.substr(0, b)).cx > limit) break;
                cut = b;
            }
            // No usable blank means the first word alone is too wide, or the text starts with a
            // blank before such a word. Breaking out leaves it to FitText and keeps the loop from
            // running forever.
            if (cut == std::string::npos || cut == 0) break;
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut + 1);
        }
        lines.push_back(FitText(dc, rest, width));
    };
    const std::string caption = text;
    // The test is <= so that an empty caption still gives one empty line, and a break at the very
    // end gives an empty last line.
    for (size_t start = 0; start <= caption.size();) {
        const size_t nl = caption.find('\n', start);
        add(caption.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> KV_UniButton::PaintedCaption() const {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    // This rectangle and the width below must be worked out as in Paint, and with the same font
    // selected, or the lines would differ from those on screen.
    const RECT r = (sizeToBitmap && normal) ? RECT{0, 0, normal->GetWidth(), normal->GetHeight()} : c;
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
    std::vector<std::string> lines =
        CaptionLines(dc, (r.right - margins.right) - (r.left + margins.left));
    if (oldFont) dc->SelectObject(oldFont);
    pg::DeleteDC(dc);
    return lines;
}

void KV_UniButton::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC win = pw::BeginPaint(Handle(), &ps);
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    buttonRect = (sizeToBitmap && normal) ? RECT{0, 0, normal->GetWidth(), normal->GetHeight()} : c;
    if (!normal) {
        // BeginPaint and EndPaint still have to be paired here, as they mark the area as painted;
        // without them WM_PAINT would keep coming.
        pw::EndPaint(Handle(), &ps);
        return;
    }
    pg::HDC mem = pg::CreateCompatibleDC(win);
    // Everything is drawn into this bitmap and copied over once at the end, so no half-drawn state
    // shows. It is made from the window's DC because a fresh memory DC would give a monochrome
    // one. The minimum of 1 covers an empty client area.
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(win, std::max<int>(1, c.right), std::max<int>(1, c.bottom));
    pg::HBITMAP old = mem->SelectObject(bm);
    if (enabled) {
        if (pressed) {
            // The highlight bitmap shows only while the button is pressed. Without a pressed
            // bitmap the normal one gets a sunken edge instead.
            if (highlight && highlightBmp) highlightBmp->DrawNatural(mem, 0, 0);
            else if (!pressedBmp) {
                normal->DrawNatural(mem, 0, 0);
                RECT r = buttonRect;
                mem->DrawEdge(&r, pg::EDGE_SUNKEN, pg::BF_RECT);
            } else {
                pressedBmp->DrawNatural(mem, 0, 0);
            }
        } else {
            (hover && hoverBmp ? hoverBmp : normal)->DrawNatural(mem, 0, 0);
        }
    } else if (disabled) {
        disabled->DrawNatural(mem, 0, 0);
    } else {
        normal->DrawGreyed(mem, 0, 0);
    }
    // A disabled button shows no caption, only its bitmap.
    if (hasText && enabled) {
        mem->SetBkMode(pg::TRANSPARENT);
        pg::HFONT oldFont = font ? mem->SelectObject(font) : nullptr;
        RECT tr{buttonRect.left + margins.left, buttonRect.top + margins.top, buttonRect.right - margins.right,
                buttonRect.bottom - margins.bottom};
        const int width = tr.right - tr.left;
        const std::vector<std::string> lines = CaptionLines(mem, width);
        if (lines.size() > 1) {
            mem->SetTextColor((pressedTextOn && pressed) ? pressedTextColour : textColour);
            const int32_t lineHeight = mem->GetTextExtent("Ag").cy;
            // Centres the block of lines: a height of 40 with two lines of 16 gives (40 - 32) / 2
            // + 1 = 5, and the draw call takes the 1 off again.
            int32_t y = tr.top + ((tr.bottom - tr.top) - lineHeight * static_cast<int32_t>(lines.size())) / 2 + 1;
            for (const std::string& fittedLine : lines) {
                const pg::SIZE lsz = CaptionExtent(mem, fittedLine);
                DrawCaption(mem, tr.left + width / 2 - lsz.cx / 2 - 1, y - 1, fittedLine);
                y += lineHeight;
            }
            if (oldFont) mem->SelectObject(oldFont);
            win->BitBlt(buttonRect.left, buttonRect.top, buttonRect.right - buttonRect.left,
                        buttonRect.bottom - buttonRect.top, mem, buttonRect.left, buttonRect.top, pg::SRCCOPY);
            mem->SelectObject(old);
            pg::DeleteObject(bm);
            pg::DeleteDC(mem);
            pw::EndPaint(Handle(), &ps);
            return;
        }
        const std::string fitted = lines.empty() ? std::string() : lines[0];
        const pg::SIZE sz = CaptionExtent(mem, fitted);
        // For a text area 100 wide and a caption 40 wide, x is 50 - 20 = 30, and the unclipped
        // draw below starts at 29.
        const int x = tr.left + (tr.right - tr.left) / 2 - sz.cx / 2;
        const int y = tr.top + (tr.bottom - tr.top) / 2 - sz.cy / 2 + 1;
        mem->SetTextColor((pressedTextOn && pressed) ? pressedTextColour : textColour);
        if (textInRect) {
            // Only the top left corner moves; the right and bottom stay at the margins, so
            // DrawText clips the caption there.
            tr.left = x, tr.top = y;
            mem->DrawText(fitted, &tr, 0);
        } else {
            DrawCaption(mem, x - 1, y - 1, fitted);
        }
        if (oldFont) mem->SelectObject(oldFont);
    }
    win->BitBlt(buttonRect.left, buttonRect.top, buttonRect.right - buttonRect.left, buttonRect.bottom - buttonRect.top,
                mem, buttonRect.left, buttonRect.top, pg::SRCCOPY);
    // The old bitmap goes back in first, because a bitmap must not be deleted while it is selected
    // into a DC.
    mem->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(mem);
    pw::EndPaint(Handle(), &ps);
}

LRESULT KV_UniButton::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_PAINT:
            Paint();
            return 0;
        case pw::WM_ERASEBKGND:
            // Reports the background as erased; Paint covers the button's area itself, and erasing
            // first would flicker.
            return 1;
        case pw::WM_LBUTTONDOWN:
            if (!Over(p)) return 0;
            // Capture brings the release here even if the mouse has left the window. Tracking is
            // set after it, since the WM_CAPTURECHANGED handler clears tracking.
            pw::SetCapture(Handle());
            leftTracking = 1;
            pressed = 1;
            RepaintNow();
            Notify(kButtonPressed);
            if (repeat) pw::SetTimer(Handle(), static_cast<uintptr_t>(controlId), 160, nullptr);
            return 0;
        case pw::WM_LBUTTONUP: {
            if (!leftTracking) return 0;
            leftTracking = 0;
            pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
            interval = 160;
            // The position is judged before any message goes out, so what the parent does in its
            // handlers cannot change whether this was a click.
            const bool inside = Over(p);
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            if (toggle) {
                // A toggle flips only when released inside; released outside, it goes back to the
                // look of its unchanged check state.
                if (inside) check = !check;
                pressed = check;
            } else {
                pressed = 0;
            }
            RepaintNow();
            if (inside) {
                Notify(kButtonReleased);
                // A held repeat button has already posted clicks from WM_TIMER, and the release
                // adds this last one.
                Notify(pw::BN_CLICKED);
            }
            return 0;
        }
        case pw::WM_LBUTTONDBLCLK:
            if (!Over(p)) return 0;
            pw::SetCapture(Handle());
            leftTracking = 1;
            pressed = 1;
            RepaintNow();
            Notify(5);
            return 0;
        case pw::WM_RBUTTONDOWN:
            if (!Over(p)) return 0;
            pw::SetCapture(Handle());
            rightTracking = 1;
            return 0;
        case pw::WM_RBUTTONUP:
            if (!rightTracking) return 0;
            rightTracking = 0;
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            if (Over(p)) Notify(2);
            return 0;
        case pw::WM_MOUSEMOVE: {
            POINT screen = p;
            pw::ClientToScreen(Handle(), &screen);
            HWND under = pw::WindowFromPoint(screen);
            // The window under the pointer is checked as well, because during capture moves arrive
            // even when another window covers the button.
            const bool over = Over(p) && (under == Handle() || under == pw::GetParent(Handle()) || !under);
            const bool leftHeld = (w & pw::MK_LBUTTON) != 0;
            if (over) {
                if (pw::GetCapture() != Handle()) {
                    // Capture is taken for mere hovering too, so that the move leaving the button
                    // is still seen and can end the hover. Entering with the left button held
                    // counts as a press.
                    pw::SetCapture(Handle());
                    leftTracking = leftHeld ? 1 : leftTracking;
                }
                if (leftHeld && leftTracking) pressed = 1;
                else if (!leftHeld && hoverEnabled) hover = 1;
            } else {
                hover = 0;
                if (pw::GetCapture() == Handle() && !leftTracking) pw::ReleaseCapture();
                // Dragging off raises an unchecked toggle or a push button; a checked toggle stays
                // down.
                if (leftHeld && leftTracking && (!toggle || !check)) pressed = toggle ? check : 0;
            }
            pw::InvalidateRect(Handle(), nullptr, false);
            if (HWND parent = pw::GetParent(Handle()))
                pw::PostMessage(parent, kMsgControlMouseMove, static_cast<WPARAM>(controlId),
                                static_cast<LPARAM>((static_cast<uint32_t>(p.x) << 16) | (static_cast<uint32_t>(p.y) & 0xFFFF)));
            return Default(msg, w, l);
        }
        case pw::WM_CAPTURECHANGED:
            Default(msg, w, l);
            // Losing capture for whatever reason ends the press and the repeat timer, and the next
            // hold starts again at the slow rate.
            leftTracking = rightTracking = 0;
            hover = 0;
            pw::InvalidateRect(Handle(), nullptr, false);
            pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
            interval = 160;
            return 0;
        case pw::WM_TIMER: {
            if (!repeat || w != static_cast<WPARAM>(controlId)) return Default(msg, w, l);
            if (HWND parent = pw::GetParent(Handle()))
                pw::PostMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(controlId), 0),
                                reinterpret_cast<LPARAM>(Handle()));
            // The timer is set anew on each tick because the interval changes. It loses 1 ms a
            // tick and jumps at set values: 160 counts down to 150, becomes 110, at 100 becomes
            // 70, at 65 becomes 45, at 25 becomes 20, then runs to 0.
            pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
            --interval;
            if (interval == 150) interval = 110;
            else if (interval == 100) interval = 70;
            else if (interval == 65) interval = 45;
            else if (interval == 25) interval = 20;
            if (interval <= 0) interval = 0;
            pw::SetTimer(Handle(), static_cast<uintptr_t>(controlId), static_cast<uint32_t>(interval), nullptr);
            return 0;
        }
        case pw::WM_KILLFOCUS:
            Default(msg, w, l);
            pw::KillTimer(Handle(), static_cast<uintptr_t>(controlId));
            return 0;
        case pw::WM_ENABLE:
            enabled = w ? 1 : 0;
            pw::InvalidateRect(Handle(), nullptr, false);
            return 0;
        case pw::BM_SETCHECK:
            SetCheck(static_cast<int>(w));
            return 0;
        case pw::BM_GETCHECK:
            return check ? 1 : 0;
        case pw::WM_SETTEXT: {
            std::memset(text, 0, sizeof text);
            if (l) std::strncpy(text, reinterpret_cast<const char*>(l), 63);
            pw::InvalidateRect(Handle(), nullptr, false);
            // Passing the message on keeps the window's own text equal to the painted caption.
            Default(msg, w, l);
            return 1;
        }
        default:
            return Default(msg, w, l);
    }
}

void MoveWindowToFrameRect(HWND window, RECT r, bool repaint, bool caption) {
    // The border is taken as at least 1. With a border of 1, a rectangle at (100, 50) puts the
    // window at (99, 49), or at (99, 68) with the caption flag; the size is not changed.
    const int b = std::max(1, pw::GetSystemMetrics(pw::SM_CXBORDER));
    const int dy = caption ? 19 - b : -b;
    pw::MoveWindow(window, r.left - b, r.top + dy, r.right - r.left, r.bottom - r.top, repaint);
}

int CreateSkinButton(KV_UniButton* button, const char* key, int controlId, int style, const CBK_DIB* hover,
                     HWND parent, const char* section, const CBK_DIB* normal, const CBK_DIB* pressed,
                     const POINT* offset) {
    if (!button) return 0;
    // The 1 by 1 size is a placeholder until the rectangle has been read. SS_NOTIFY is needed
    // because a static control otherwise lets mouse messages through to the parent.
    button->Create(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::SS_NOTIFY | 0x20, 0, 0, 1, 1, parent,
                   controlId);
    RECT r{};
    const int found = ReadSurfaceRectWithOffset(section, key, &r);
    // The offset moves both the window and the area cut from the bitmaps, so the two stay matched.
    if (offset) r.left += offset->x, r.right += offset->x, r.top += offset->y, r.bottom += offset->y;
    if (pw::GetWindowLongPtr(parent, pw::GWL_STYLE) & pw::WS_CHILD)
        pw::MoveWindow(button->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, false);
    else
        MoveWindowToFrameRect(button->Handle(), r, false, false);
    button->SetupFromDibs(controlId, normal, pressed, "", style, nullptr, nullptr, nullptr, r.left, r.top, r.right,
                          r.bottom, nullptr);
    button->SetHoverBitmap(hover, r.left, r.top, r.right, r.bottom);
    // The read reports success as 1, which is turned into 0; other results pass through. The
    // button has been set up by then in either case.
    return found == 1 ? 0 : found;
}
