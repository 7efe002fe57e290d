// The library's label and picture field: one line of text (aligned, shadowed,
// shortened with "..." or scrolling as a marquee) or several lines, over a skin
// picture, a colour or a copy of the parent behind it; listeners draw on top.
#pragma once

#include <cstdint>

#include "platform/gfx/Objects.h"
#include "ui/controls/BK_Library.h"

class CBK_DIB;

class CBK_StaticListener : public CBK_Listener {
public:
    // dc belongs to the paint in progress and must not be kept. With style 0x2000 it is the
    // window's own, otherwise a memory DC that is copied to the window afterwards.
    virtual void OnPainted(CBK_ControlEvent& event, HDC dc) = 0;
};

class CBK_StaticListenerAccu : public CBK_ListenerAccu {
protected:
    void FirePainted(CBK_ControlEvent& e, HDC dc) {
        Fire<CBK_StaticListener>([&](CBK_StaticListener* l) { l->OnPainted(e, dc); });
    }
};

// Description record of the skin set-up.
struct StaticSetup {
    // Bits 0x8 to 0x80 say which groups among slice, text and picture, color, font and activeColor
    // are applied; 0x100 switches to the alternate look.
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    uint32_t style = 0;
    const char* text = nullptr;
    int textHeight = 0;
    COLORREF textColor = 0;
    const CBK_DIB* picture = nullptr;
    RECT pictureRect{};
    RECT slice{};
    // 0 keeps the control's mode, which starts as 1.
    int sliceMode = 0;
    COLORREF color = 0;
    LOGFONT font{};
    COLORREF activeColor = 0;
};

class CBK_Static : public CBaseCtrl, public CBK_StaticListenerAccu {
public:
    CBK_Static();
    ~CBK_Static() override;

    bool SetupFromSkin(HWND dialog, int controlId, const StaticSetup* setup);
    void Setup(int controlId, const char* text, int fontHeight, COLORREF color, uint32_t style, const CBK_DIB* picture,
               const RECT* pictureRect);
    void SetText(const char* text);
    const char* GetText() const { return text; }
    COLORREF SetColor(COLORREF color, int which);
    COLORREF GetColor(int which) const;
    void SetBackColor(COLORREF color);
    COLORREF GetBackColor() const { return backColor; }
    void SetFont(const LOGFONT& lf, int which);
    int GetFont(LOGFONT* out, int which) const;
    void UseAlternate(bool on);
    bool UsesAlternate() const { return currentColor == &alternateColor; }
    bool SetPicture(const CBK_DIB* picture, const RECT* rect);
    // The control still owns the result and deletes it in its destructor. Null before the first
    // accepted picture.
    CBK_DIB* GetPicture() const { return picture; }
    bool GetPictureRect(RECT* out) const;
    void SetSliceParams(int left, int top, int right, int bottom, int mode);
    void Invalidate(bool erase);
    // Requests no repaint. Paint draws nothing while frozen, so call Invalidate after switching it
    // off.
    void SetFrozen(bool on) { frozen = on ? 1 : 0; }
    int ScrollOffset() const { return scrollOffset; }
    int TextWidth() const { return textWidth; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void ArmMarquee();
    void Paint();
    void DrawTextPart(HDC dc, const RECT& client);
    bool BuildSlicedPicture(CBK_DIB* out, const CBK_DIB* src, const RECT& r, int width, int height) const;
    void MakeFonts();

    // style holds the bits as given to Setup, display the rearranged bits that the drawing tests.
    uint32_t style = 0, display = 0;
    int alignment = 0;
    int frozen = 0;
    bool pictureOK = false;
    uintptr_t marqueeTimer = 0;
    // While the marquee runs, scrollOffset stays between minus the field width and textWidth - 1.
    int marqueeElapsed = 0, textWidth = 0, scrollOffset = 0;
    uint32_t lastTick = 0;
    int controlId = -1;
    RECT scrollRect{0, 0, 1, 1};
    char text[512];
    plat::gfx::Font normalFont, alternateFont;
    // Points into this same object, as currentColor does, so a member-by-member copy would point
    // at the original's slots.
    plat::gfx::Font* currentFont = &normalFont;
    int fontHeight = 0;
    plat::gfx::Surface backgroundCopy;
    bool backgroundCopied = false;
    COLORREF normalColor = 0, alternateColor = 0;
    COLORREF* currentColor = &normalColor;
    COLORREF backColor = plat::gfx::RGB(212, 208, 200);
    CBK_DIB* picture = nullptr;
    RECT pictureRect{};
    int sliceMode = 1, sliceLeft = 10, sliceTop = 0, sliceRight = 10, sliceBottom = 0;
};
