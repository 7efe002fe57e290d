// Two small controls that give plain dialogs their own look without a skin:
// CColorButton, an owner-drawn push button in a face colour with a bevel of
// configurable width, a word-wrapped centred caption, embossed disabled text and
// an optional latched (pressed-in) state; and CColoredFrame, a drawn separator,
// etched or sunken frame in place of a static of the dialog template. Both attach
// to an existing control of a dialog by id.
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

class CColorButton : public plat::win::WindowHook {
public:
    CColorButton() = default;
    ~CColorButton() override;

    // Subclasses the dialog's control; 0 when that fails.
    int Create(int id, plat::win::HWND parent, plat::gfx::COLORREF face, plat::gfx::COLORREF text,
               plat::gfx::COLORREF reserved, int bevel, uint8_t useBitmaps, uint8_t latched);
    virtual void DrawItem(plat::win::DRAWITEMSTRUCT* di);

    // The drawing operations shared with the bitmap buttons.
    static void FillColour(plat::gfx::HDC dc, const plat::win::RECT& r, plat::gfx::COLORREF c);
    static void DrawBevel(plat::gfx::HDC dc, plat::win::RECT r, int width, bool latched);
    static void DrawLine(plat::gfx::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::gfx::COLORREF c);
    static void DrawCaption(plat::gfx::HDC dc, plat::win::RECT r, const char* text, plat::gfx::COLORREF c);
    static void FillChecker(plat::gfx::HDC dc, const plat::win::RECT& r, plat::gfx::COLORREF c);
    // Calls a button's DrawItem for an owner that draws the button itself.
    static void DrawButtonFor(CColorButton* button, plat::win::DRAWITEMSTRUCT* di) {
        if (button) button->DrawItem(di);
    }

    plat::gfx::COLORREF textColour = 0, faceColour = 0, latchedFaceColour = 0, reservedColour = 0;
    int bevelWidth = 0;
    int controlId = -1;
    uint8_t useBitmaps = 0, latched = 0;
    // Which of the four state bitmaps (normal, selected, focused, disabled) loaded.
    bool bitmapLoaded[4] = {false, false, false, false};

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;
};

class CColoredFrame : public plat::win::WindowHook {
public:
    // style: 1 etched frame, 2 separator line, 4 sunken frame (2 wins over 4, 4 over 1).
    int Create(int id, plat::win::HWND parent, int style);
    void Paint(plat::gfx::HDC dc);
    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

    plat::win::HWND parentDialog = nullptr;
    int style = 0;
};
