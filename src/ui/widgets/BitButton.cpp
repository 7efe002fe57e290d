// CBitButton.
#include "ui/widgets/BitButton.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/DC.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/ShellColours.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {
// Clicks wait this long before the latched state flips, so a press is seen.
constexpr uint32_t kClickDelayMs = 50;
constexpr pg::COLORREF kLatchedDots = 0xFFFFFF;
}  // namespace

// Both face colours start out equal, so a latched button differs only by its pattern and bevel
// until another colour is set.
CBitButton::CBitButton() {
    faceColour = latchedFaceColour = DialogFaceColor;
    bevelWidth = GetSystemMetrics(SM_CXEDGE);
}

// The button owns its icon and both bitmaps, so they mustn't be deleted or shared elsewhere.
CBitButton::~CBitButton() {
    pg::DeleteObject(icon);
    pg::DeleteObject(bitmap);
    pg::DeleteObject(disabledBitmap);
}

// Only the lowest bit of style is used; it makes a button that never latches. The icon is loaded
// after the control exists, so LoadIcon can ask for a repaint.
bool CBitButton::Create(int id, int iconId, HWND dialog, int width, int height, int newGap, int style) {
    gap = newGap;
    pushOnly = style & 1;
    ctrlId = id;
    if (!CColorButton::Create(id, dialog, faceColour, 0, latchedFaceColour, bevelWidth, 0, 0)) return false;
    return LoadIcon(iconId, width, height);
}

// The new icon is loaded before the old one is deleted, so a failed load leaves the button's image
// as it was.
bool CBitButton::LoadIcon(int iconId, int width, int height) {
    HICON loaded = plat::win::LoadImage(iconId, IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
    if (!loaded) return false;
    pg::DeleteObject(icon);
    icon = loaded;
    iconWidth = loaded->surface.Width();
    iconHeight = loaded->surface.Height();
    // DrawItem prefers a bitmap to the icon, so an old bitmap would hide the new icon.
    pg::DeleteObject(bitmap);
    bitmap = nullptr;
    if (Handle()) InvalidateRect(Handle(), nullptr, true);
    return true;
}

// Also switches to automatic layout, after which iconPos and textPos are ignored. Returns the
// previous gap so that the caller can restore it.
int CBitButton::SetAlignment(int newGap) {
    const int old = gap;
    gap = newGap;
    autoLayout = 1;
    if (Handle()) InvalidateRect(Handle(), nullptr, true);
    return old;
}

// Small buttons get a smaller inset so the focus rectangle keeps some room: a shorter side of 8
// gives 2, and from 16 on it is 3.
int CBitButton::FocusInset(int w, int h) {
    const int side = std::min(w, h);
    return side < 16 ? side / 4 : 3;
}

// Draws in layers: frame, face and bevel, image, caption, and the focus rectangle last. The
// rectangle inverts what lies below it, so it must come after the others.
void CBitButton::DrawItem(DRAWITEMSTRUCT* di) {
    if (!di || !di->hDC) return;
    pg::HDC dc = di->hDC;
    const RECT item = di->rcItem;
    const UINT state = di->itemState;
    const int pressed = (state & ODS_SELECTED) ? 1 : 0;
    const bool disabled = (state & ODS_DISABLED) != 0;
    const bool focused = (state & ODS_FOCUS) != 0;
    // A pure focus change leaves the face as it is and reaches only the focus rectangle.
    const bool faceDrawn = di->itemAction != ODA_FOCUS;

    if (faceDrawn) {
        RECT face = item;
        if (framed) {
            pg::HPEN oldPen = dc->SelectObject(static_cast<pg::HPEN>(pg::GetStockObject(pg::BLACK_PEN)));
            pg::HBRUSH oldBrush = dc->SelectObject(static_cast<pg::HBRUSH>(pg::GetStockObject(pg::NULL_BRUSH)));
            dc->Rectangle(item.left, item.top, item.right, item.bottom);
            dc->SelectObject(oldPen);
            dc->SelectObject(oldBrush);
            face = RECT{item.left + 1, item.top + 1, item.right - 1, item.bottom - 1};
        }
        const pg::COLORREF colour = CColorButton::latched ? latchedFaceColour : faceColour;
        FillColour(dc, face, colour);
        DrawBevel(dc, face, bevelWidth, false);
        int shift = 0;
        if ((focused && pressed) || latched) {
            // Filling again covers the bevel just drawn, which is then replaced by the pressed
            // one.
            FillColour(dc, face, colour);
            if (latched) FillChecker(dc, face, kLatchedDots);
            DrawBevel(dc, face, -1, false);
            shift = 1;
        }
        // Image and caption move together. A latched button at rest shifts by 1 pixel, and a
        // pressed one with the focus by 2.
        const int offset = pressed + shift;
        const int32_t fw = face.right - face.left, fh = face.bottom - face.top;

        pg::HBITMAP image = icon;
        UINT imageKind = DST_ICON;
        pg::HBITMAP plain = disabled ? disabledBitmap : bitmap;
        // A bitmap for the current state takes precedence; without one the icon is used, and
        // DST_ICON or DST_BITMAP tells DrawState which it is.
        if (plain) {
            image = plain;
            imageKind = DST_BITMAP;
        }
        char caption[513] = "";
        if (Handle()) GetWindowText(Handle(), caption, sizeof caption);
        const UINT look = disabled ? DSS_DISABLED : DSS_NORMAL;
        const int32_t imageW = image ? image->surface.Width() : 0, imageH = image ? image->surface.Height() : 0;
        if (image) {
            int32_t x, y;
            const int32_t cx = face.left + (fw - imageW) / 2, cy = face.top + (fh - imageH) / 2;
            // In automatic layout the image sits at the left after the gap if there is a caption,
            // and in the centre if not. In manual layout -1 centres that axis alone.
            if (autoLayout) {
                x = caption[0] ? face.left + gap : cx;
                y = cy;
            } else {
                x = iconPos.x == -1 ? cx : iconPos.x;
                y = iconPos.y == -1 ? cy : iconPos.y;
            }
            DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(image), 0, x + offset, y + offset, imageW,
                      imageH, imageKind | look);
        }
        if (caption[0]) {
            pg::HFONT font = Handle() ? reinterpret_cast<pg::HFONT>(SendMessage(Handle(), WM_GETFONT, 0, 0)) : nullptr;
            pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
            RECT ext{0, 0, 0, 0};
            // Only measures the text. The font has to be selected before this, or the size would
            // belong to another font.
            dc->DrawText(caption, -1, &ext, pg::DT_CALCRECT | pg::DT_SINGLELINE);
            const int32_t tw = ext.right - ext.left, th = ext.bottom - ext.top;
            RECT client = item;
            if (Handle()) GetClientRect(Handle(), &client);
            const int32_t centredX = face.left + (fw - tw) / 2, centredY = face.top + (fh - th) / 2 - 1;
            int32_t x, y;
            if (autoLayout) {
                // Half of the free width goes before the caption. With a width of 100, margin 4,
                // image 16, gap 4 and text 40, 36 pixels are free and the text starts at 4 + 18 +
                // 16 + 4 = 42. If nothing is free, it starts right after the image and gap.
                x = image ? margin +
                                std::max<int32_t>(0, (client.right - client.left) - margin - imageW - gap - tw -
                                                         client.left) /
                                    2 +
                                imageW + gap
                          : centredX;
                y = centredY;
            } else {
                x = textPos.x == -1 ? centredX : textPos.x;
                y = textPos.y == -1 ? centredY : textPos.y;
            }
            const pg::COLORREF oldColour = dc->SetTextColor(textColour);
            // DST_PREFIXTEXT makes an ampersand in the caption underline the next character
            // instead of being shown.
            DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption), std::strlen(caption), x + offset,
                      y + offset, tw, th, DST_PREFIXTEXT | look);
            dc->SetTextColor(oldColour);
            if (oldFont) dc->SelectObject(oldFont);
        }
    }

    // The focus rectangle inverts: a fresh face gets it when focused; a focus-only
    // redraw toggles it when the focus changed since the last draw.
    if (!disabled) {
        const bool draw = faceDrawn ? focused : focused != ((lastState & ODS_FOCUS) != 0);
        if (draw) {
            const int inset = FocusInset(item.right - item.left, item.bottom - item.top);
            const RECT f{item.left + inset, item.top + inset, item.right - inset, item.bottom - inset};
            dc->DrawFocusRect(&f);
        }
    }
    // Stored after the focus test, which compares with the previous draw; storing it earlier would
    // hide every focus change.
    lastAction = static_cast<int>(di->itemAction);
    lastState = static_cast<int>(state);
}

// The wait blocks the window's thread for its duration. A button that only pushes keeps its state
// but is still repainted.
void CBitButton::ClickToggle() {
    plat::os::Sleep(kClickDelayMs);
    if (!pushOnly) latched = !latched;
    InvalidateRect(Handle(), nullptr, true);
}

LRESULT CBitButton::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        // The second press of a quick pair arrives as a double click, so it has to toggle too or
        // fast clicking would lose every other press.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ClickToggle();
            return Default(msg, w, l);
        // A negative key state means the key is down, so space is ignored for toggling while a
        // mouse button is held.
        case WM_KEYDOWN:
            // The space bar clicks once on its release, so only its first press toggles,
            // not the auto-repeats while it is held.
            if (w == VK_SPACE && !(l & (1 << 30)) && GetKeyState(VK_LBUTTON) >= 0 && GetKeyState(VK_RBUTTON) >= 0)
                ClickToggle();
            return Default(msg, w, l);
        // These go straight to the default handling and so bypass the handler of CColorButton.
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: return Default(msg, w, l);
        default: return CColorButton::WindowProc(msg, w, l);
    }
}
