// The bitmap push and toggle button of the older dialogs: normal, pressed, hover
// and greyed bitmaps with an optional centred caption; presses and clicks go to
// the parent as WM_COMMAND notifications, and a held repeat button repeats its
// click at an accelerating rate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"
#include "ui/widgets/CDIB.h"

constexpr int kButtonPressed = 1241, kButtonReleased = 1242;

class KV_UniButton : public plat::win::WindowHook {
public:
    KV_UniButton();
    ~KV_UniButton() override;

    void Setup(int controlId, int normalId, int pressedId, const char* text, int style, int further1 = 0,
               int further2 = 0, int disabledId = 0, int highlightId = 0, const RECT* margins = nullptr);
    void SetupFromDibs(int controlId, const CBK_DIB* normal, const CBK_DIB* pressed, const char* text, int style,
                       const CBK_DIB* further1, const CBK_DIB* further2, const CBK_DIB* disabled, int left, int top,
                       int right, int bottom, const RECT* margins);
    void SetHoverBitmap(const CBK_DIB* source, int left, int top, int right, int bottom);
    void SetCheck(int state);
    int GetCheckState() const { return toggle ? check : -1; }
    void SetHighlight(int state);
    int GetHighlight() const { return highlight; }
    // The face shown pressed while the highlight is on (a second pressed state).
    void SetHighlightBitmap(const CBK_DIB* source, int left, int top, int right, int bottom);
    void SetCaption(const char* text);
    bool HasNormalBitmap() const { return normal != nullptr; }
    // The caption fitted to a width (for tests): "..." replaces the end.
    std::string FitText(plat::gfx::HDC dc, const std::string& text, int width) const;
    // The caption's lines as the button paints them: split at its line breaks, each
    // fitted to the button's text width with its font.
    std::vector<std::string> PaintedCaption() const;
    int RepeatInterval() const { return interval; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Paint();
    std::vector<std::string> CaptionLines(plat::gfx::HDC dc, int width) const;
    bool Over(POINT p) const;
    void Notify(int code);
    void RepaintNow();

    int pressed = 0, enabled = 1, highlight = 0, leftTracking = 0, rightTracking = 0, textInRect = 0;
    int hasText = 0, check = 0, noPressedBitmap = 0, toggle = 0, repeat = 0, sizeToBitmap = 0, pressedTextOn = 0;
    int hover = 0, hoverEnabled = 0;
    RECT buttonRect{}, margins{};
    int interval = 160;
    std::unique_ptr<CDIB> normal, disabled, pressedBmp, further1Bmp, further2Bmp, hoverBmp, highlightBmp;
    char text[64]{};
    int controlId = 0;
    plat::gfx::HFONT font = nullptr;
    COLORREF textColour = 0, pressedTextColour = 0;
};

// Moves the window to a frame rectangle (less the border, and the caption with the flag).
void MoveWindowToFrameRect(HWND window, RECT rect, bool repaint, bool caption);
// Creates a skin button at the Surface.ini rectangle of key in section; 0 on
// success, else the result of the rectangle read.
int CreateSkinButton(KV_UniButton* button, const char* key, int controlId, int style, const CBK_DIB* hover,
                     HWND parent, const char* section, const CBK_DIB* normal, const CBK_DIB* pressed,
                     const POINT* offset);
