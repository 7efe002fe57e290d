// The range slider: a bar showing a visible range [low, high] inside the whole
// extent [minimum, maximum], with two thumbs, optional zoom arrow buttons and
// arrow keys; every change goes to the parent as the registered range message.
#pragma once

#include <memory>
#include <string>

#include "platform/win/windows/Window.h"
#include "ui/widgets/CDIB.h"
#include "ui/custom/KV_UniButton.h"

constexpr const char* kRangeChangedName = "RANGE_CHANGED{1F251388-43BA-36b1-D983-628392D5A23F}ZN_Slider";
constexpr const char* kSliderClass = "MFCZN_Slider";
// The registered range message (registered at program start by StartOlderControls).
plat::win::UINT RangeChangedMessage();
// Registers the message and the window class; idempotent.
void RegisterSliderMessage();

class ZN_Slider : public plat::win::WindowHook {
public:
    ZN_Slider();
    ZN_Slider(bool arrowsOnThumbs, bool focusFrame, bool raisedEdges, bool keyboard, bool symmetric);
    ~ZN_Slider() override;

    // Creates the slider window (class "MFCZN_Slider") as a child of parent.
    bool CreateWindowAt(HWND parent, const RECT& rect, int id, bool visible = true);
    void SetBounds(double a, double b);
    void SetRange(double low, double high);
    void SetMark(double low, double high);
    void SetMarkVisible(bool visible);
    void SetVertical(bool vertical);
    void SetReversed(bool reversed);
    void SetSymmetric(bool on) { symmetric = on; }
    void SetZoomFactor(float f) { zoomFactor = f; }
    void SetColors(COLORREF bar, COLORREF arrows, COLORREF thumbs, COLORREF trough);
    bool SetSkinned(bool on);
    bool SetSkinPiece(int index, const CBK_DIB* source, const RECT* part);
    // Loads the two button bitmaps from the "Bitmaps" folder below the program's
    // folder (or the folder SetButtonFolder gave, for tests) and makes the buttons.
    bool LoadArrowButtons();
    static void SetButtonFolder(const std::string& windowsFolder);
    void ShowArrowButtons();
    // The caller's view of the range and the bounds.
    void GetRange(double* low, double* high) const;
    void GetBounds(double* minV, double* maxV) const;
    bool ButtonsLoaded() const { return buttonsLoaded; }
    KV_UniButton& Button(int i) { return buttons[i]; }
    int TrackLength() const { return trackLength; }
    RECT LowThumb() const { return lowThumb; }
    RECT HighThumb() const { return highThumb; }
    void ZoomIn() { Zoom(true); }
    void ZoomOut() { Zoom(false); }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Clamp();
    void Geometry();
    void Paint();
    void Send(int reason);
    void Zoom(bool in);
    void Repaint();
    double Value(double px) const;
    int Along(POINT p) const { return horizontal ? p.x : p.y; }
    void Layout();

    KV_UniButton buttons[4];
    std::unique_ptr<CDIB> buttonBitmaps[2];
    bool buttonsLoaded = false, buttonsShown = false;
    float zoomFactor = 1.0f;
    RECT track{};
    double minimum = 0, maximum = 1, low = 0, high = 1, dragCentre = 0, markLow = 0, markHigh = 0;
    int thumbLength = 10, horizontal = 1, markVisible = 0, reversed = 0;
    int arrowsOnThumbs = 0, focusFrame = 0, raisedEdges = 0, keyboard = 0, symmetric = 0, skinned = 0;
    COLORREF barColour = plat::gfx::RGB(240, 240, 240), arrowColour = 0, thumbColour = plat::gfx::RGB(208, 208, 208),
             troughColour = plat::gfx::RGB(160, 160, 160);
    int dragging = 0, dragPart = 0;
    double savedLow = 0, savedHigh = 1;
    int toggled = 0;
    RECT lowThumb{}, highThumb{};
    int trackLength = 0;
    POINT clickOffset{};
    std::unique_ptr<CDIB> pieces[4];
};
