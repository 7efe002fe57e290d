// The library's linear slider: a vertical or horizontal skinned track with a
// thumb, a reference value for double-clicks, wheel steps, and two bar modes.
// Reports with a posted scroll message to its owner, then to its listeners.
#pragma once

#include <cstdint>

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

// Holds an integer position between a minimum and a maximum, with a reference and a remembered
// value beside it, and turns window messages into changes of that position. A FaderSetup carries
// the whole configuration into SetupFromSkin, while the setters change parts of it later.
// Positions are kept twice, as values and as pixels, and Layout brings the pixel side up to date.
// Being its own listener accumulator, the control needs no separate object for its listeners.
constexpr UINT kMsgFaderButton = 36889;  // 0x9019: wParam 1 down / 3 up, lParam control id

// Callbacks have empty bodies, so a listener overrides just the ones it needs. Mark them override:
// a mismatched signature would otherwise leave the empty version in place without an error.
class CBK_FaderListener : public CBK_Listener {
public:
    virtual void OnPositionChanged(CBK_ControlEvent&, int, int) {}
    virtual void OnReserved(CBK_ControlEvent&) {}
    virtual void OnKeyDown(CBK_ControlEvent&, UINT, UINT, UINT) {}
    virtual void OnKeyUp(CBK_ControlEvent&, UINT, UINT, UINT) {}
    virtual void OnMouseButton(CBK_ControlEvent&, int, int) {}
};

class CBK_FaderListenerAccu : public CBK_ListenerAccu {};

// A fresh setup is all zeros and null pictures. The pictures are plain const pointers and the
// struct has no destructor, so ownership stays with whoever filled it in.
struct FaderSetup {
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int style = 0, extStyle = 0;
    int maximum = 0, reference = 0, pos = 0;
    int sliceA = 0, sliceB = 0, sliceC = 0, sliceD = 0, sliceStyle = 0;
    int rangeMin = 0, rangeMax = 0;
    const CBK_DIB* trackPicture = nullptr;
    RECT trackRect{};
    const CBK_DIB* thumbPicture = nullptr;
    RECT thumbRect{};
    const CBK_DIB* referencePicture = nullptr;
    RECT referenceRect{};
    const CBK_DIB* disabledPicture = nullptr;
    RECT disabledRect{};
    RECT margins{};
};

class CBK_Fader : public CBaseCtrl, public CBK_FaderListenerAccu {
public:
    CBK_Fader();
    ~CBK_Fader() override;

    void Setup(int controlId, int maximum, int reference, int pos, HWND owner, int style, int extStyle);
    bool SetupFromSkin(HWND dialog, int controlId, const FaderSetup* setup);
    void SetStyle(int style, int extStyle);
    void SetRange(int minimum, int maximum, int reference);
    void SetRange(int minimum, int maximum, int reference, int remembered);
    int SetPageStep(int step);
    void SetBarColors(COLORREF fill, COLORREF fillAtReference, COLORREF frame, COLORREF frameAtMinimum,
                      COLORREF background);
    void SetSliceParams(int a, int b, int c, int d, int sliceStyle);
    void SetTrackMargins(const RECT* margins);
    void SetThumbSize(int width, int height);
    int GetThumbSize(int* width, int* height) const;
    void Enable(bool enable, bool redraw);
    bool SetPicture(int slot, const CBK_DIB* source, const RECT* sourceRect);
    CBK_DIB* GetSlotPicture(int slot);
    int GetSlotRect(int slot, RECT* out) const;
    void SetPos(int pos, bool respectDrag, bool notify);
    int GetPos() const { return pos; }
    int GetReference() const { return reference; }
    int GetRemembered() const { return remembered; }
    int ExtStyle() const { return extStyle; }
    void StepBy(int delta);
    bool IsDragging() const { return dragging; }
    // Stores the flag and nothing more; no redraw is requested here.
    void SetThumbVisible(bool on) { thumbVisible = on ? 1 : 0; }
    // Returned by value, so the caller holds a snapshot that does not follow later layouts.
    RECT ThumbRect() const { return thumbRect; }
    int ThumbPixel() const { return thumbPixel; }
    // Recomputes the track ends and the thumb from the current state.
    void Layout();
    // Builds a picture cut to the window's size (end caps, repeated middle, centre piece).
    bool BuildSlicedPicture(CBK_DIB* target, const CBK_DIB* source, int left, int top, int right, int bottom) const;

    void SetValue(float value, unsigned index, unsigned component) override;
    float GetValue(unsigned index, unsigned component) override;
    // Stores p as given, with no range check, redraw or notification. Because pos is private, an
    // override in a derived class has to call this version to store the value itself.
    virtual void OnSetPos(int p) { pos = p; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Notify(int code);
    void SetPosRule(int p, bool notify);
    int PixelOf(int value) const;
    bool HitsThumb(POINT p) const;
    void Paint();
    void PostButton(int code);

    int controlId = 0, style = 0, extStyle = 0;
    int horizontal = 0, splitThumb = 0, disabled = 0, sizeToPicture = 0, syncRedraw = 0, systemGroove = 0,
        copyParentBackground = 0, bipolar = 0;
    int dragging = 0, backgroundCaptured = 0, thumbVisible = 1, alternateThumb = 0;
    int lastMouseX = 0, lastMouseY = 0;
    double dragPixel = 0;
    // Minimum and maximum both start at 0, so scaling code must cope with an empty span.
    int pos = 0, maximum = 0, minimum = 0, reference = 0, remembered = 0;
    int thumbPixel = 0, pixelAtMinimum = 0, pixelAtMaximum = 0, referencePixel = 0;
    RECT clientRect{}, thumbRect{}, trackMargins{};
    int thumbHeight = 0, thumbWidth = 0, pageStep = 10;
    plat::gfx::Surface backgroundCopy;
    // Unlike the fields around it, this array has no initializer: the constructor must fill all
    // five entries before one is read or deleted.
    CBK_DIB* pictures[5];
    COLORREF barColors[5];
    RECT slotRects[5]{};
    // Narrower than the int that SetSliceParams accepts, so a style must fit in 16 bits.
    int16_t sliceStyle = 3;
    int slice[4] = {10, 0, 10, 0};
};
