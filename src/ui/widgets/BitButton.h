// CBitButton: an owner-drawn push button with an icon (or a bitmap) beside its
// caption on the colour-button face, optionally latching: each click toggles a
// latched state drawn with a checkered, pressed-in face.
#pragma once

#include "platform/win/controls/Controls.h"
#include "ui/widgets/ColorButton.h"

class CBitButton : public CColorButton {
public:
    CBitButton();
    ~CBitButton() override;

    // Attaches to the dialog's button `id` and loads icon `iconId` at width x height.
    // style bit 0: push only (clicks never latch). False when either fails.
    bool Create(int id, int iconId, plat::win::HWND dialog, int width, int height, int gap, int style);
    // Loads the program's icon resource at that size in place of the current image.
    bool LoadIcon(int iconId, int width, int height);
    // Sets the icon-to-edge and icon-to-text gap, turns auto layout on; returns the previous gap.
    int SetAlignment(int newGap);

    void DrawItem(plat::win::DRAWITEMSTRUCT* di) override;
    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

    // The inset of the focus rectangle of a w x h button.
    static int FocusInset(int w, int h);

    // Layout: with autoLayout the image sits `gap` from the left (centred without a
    // caption) and the caption follows it; without, at the fixed positions (-1: centred).
    int autoLayout = 1;
    plat::win::POINT iconPos{-1, -1}, textPos{-1, -1};

    int gap = 4;
    int margin = 8;
    plat::win::HICON icon = nullptr;
    plat::gfx::HBITMAP bitmap = nullptr;
    plat::gfx::HBITMAP disabledBitmap = nullptr;
    int iconWidth = 0, iconHeight = 0;
    int framed = 0;
    int lastAction = 0, lastState = 0;
    int latched = 0;
    int pushOnly = 0;
    int ctrlId = 0;

private:
    void ClickToggle();
};
