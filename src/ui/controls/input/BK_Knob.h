// The library's rotary control: a skin picture with a pointer line, turned by
// clicks and drags (linear, or by angle when the library's knob mode allows).
// Every change is posted to the notify window as message 36868.
#pragma once

#include <cstdint>

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

constexpr UINT kMsgKnobChanged = 36868;  // 0x9004: wParam control id, lParam value

struct KnobSetup {
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int style = 0;
    int unused = 0;
    int maximum = 0, pos = 0, reference = 0;
    const CBK_DIB* picture = nullptr;
    RECT sourceRect{};
    COLORREF pointerColor = plat::gfx::RGB(255, 255, 255);
    COLORREF neutralPointerColor = plat::gfx::RGB(160, 160, 160);
};

class CBK_Knob : public CBaseCtrl {
public:
    CBK_Knob();
    ~CBK_Knob() override;

    void Setup(int controlId, int maximum, int reference, const CBK_DIB* source, int pos, HWND notifyWindow, int style,
               RECT sourceRect);
    bool SetupFromSkin(HWND dialog, int controlId, const KnobSetup* setup);
    void SetPicture(const CBK_DIB* source, const RECT* sourceRect);
    CBK_DIB* GetPicture() const { return picture; }
    int GetSourceRect(RECT* out) const;
    void SetPos(int pos, bool force);
    int GetPos() const { return pos; }
    int GetRemembered() const { return remembered; }
    void SetColors(COLORREF pointer, COLORREF neutralPointer);
    virtual int IsCircularDragEnabled() { return GetKnobMode(); }
    // The pointer's tip for a value (client coordinates), as drawn.
    POINT PointerTip(int value) const;

    void SetValue(float value, unsigned index, unsigned component) override;
    float GetValue(unsigned index, unsigned component) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Post();
    void ButtonDown(POINT p);
    void Paint();

    int controlId = 0;
    HWND notifyWindow = nullptr;
    int style = 0, transparent = 0, dragging = 0, maximum = 0, pos = 0, reference = 0, remembered = 0;
    COLORREF colorKey = 0;
    int lastMouseX = 0, lastMouseY = 0, angleState = 0;
    CBK_DIB* picture;
    COLORREF pointerColor = plat::gfx::RGB(255, 255, 255), neutralPointerColor = plat::gfx::RGB(160, 160, 160);
    RECT sourceRect{};
};
