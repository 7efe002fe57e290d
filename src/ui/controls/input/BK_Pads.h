// The pad and monitor controls: a two-value pad whose picture blends two images
// by the pad position, a two-value pad over a fixed picture, and a monitor that
// scales a shared picture to fit (guarded by one process-wide mutex) and
// reports clicks.
#pragma once

#include <mutex>

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

constexpr UINT kMsgDualRingChanged = 36888;   // WM_APP + 4120, wParam = control, lParam = 0 (x) or 1 (y)
constexpr UINT kMsgColorTableChanged = 36898; // WM_APP + 4130
constexpr UINT kMsgMonitorDown = 36893, kMsgMonitorUp = 36894, kMsgMonitorDoubleClick = 36895,
               kMsgMonitorRightUp = 36896;

// The pad mapping and mouse handling shared by both pads.
class CBK_PadBase : public CBaseCtrl {
public:
    CBK_PadBase();
    ~CBK_PadBase() override;

    void SetRanges(int xMinimum, int xMaximum, int yMinimum, int yMaximum);
    void SetDefaults(int x, int y);
    void SetArea(const RECT& area);
    void SetValues(int x, int y);
    int X() const { return x; }
    int Y() const { return y; }
    POINT CurrentPoint() const { return point; }
    // Point to values and back (an empty area or range maps to the minimum).
    void PointToValues(POINT p, int* outX, int* outY) const;
    POINT ValuesToPoint(int vx, int vy) const;
    void ResetToDefaults();
    CBK_DIB& Picture() { return picture; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

protected:
    // Reports the changed values (the move's new values differ from the stored ones).
    virtual void Report(bool xChanged, bool yChanged) = 0;
    virtual void OnPointChanged() {}
    virtual void OnReleased() {}
    void MoveTo(POINT p);
    void Paint();

    int xMin = 0, xMax = 100, yMin = 0, yMax = 100;
    int defaultX = 0, defaultY = 0;
    int x = 0, y = 0;
    RECT area{};
    POINT point{};
    bool dragging = false;
    plat::gfx::Pen* pen = nullptr;
    CBK_DIB picture;
    RECT placement{};
};

class CBK_DualRingCtrl : public CBK_PadBase {
public:
    void SetImages(const CBK_DIB* background, const CBK_DIB* foreground, const RECT* placementRect);
    CBK_DIB* GetImage(int which) { return which == 0 ? &imageA : which == 1 ? &imageB : nullptr; }
    bool GetPlacement(int which, RECT* out) const;
    void SetSpringBack(bool on) { springBack = on; }
    void Blend();

protected:
    void Report(bool xChanged, bool yChanged) override;
    void OnPointChanged() override { Blend(); }
    void OnReleased() override;

private:
    CBK_DIB imageA, imageB;
    float fx = 0, fy = 0;
    bool springBack = false;
};

class CBK_FarbTafelCtrl : public CBK_PadBase {
public:
    bool SetBackground(const CBK_DIB* image, const RECT* placementRect);
    CBK_DIB* GetBackground() { return picture.IsEmpty() ? nullptr : &picture; }
    bool GetPlacement(RECT* out) const;

protected:
    void Report(bool xChanged, bool yChanged) override;
};

class CBK_Monitor : public CBaseCtrl {
public:
    // The process-wide picture mutex, created once at program start-up.
    static void CreatePictureMutex();
    static std::mutex* PictureMutex();

    bool SetBackground(const CBK_DIB* image, const RECT* placementRect);
    CBK_DIB* GetBackground() { return background.IsEmpty() ? nullptr : &background; }
    bool GetPlacement(RECT* out) const;
    // The monitored picture: its writer holds PictureMutex() while writing.
    CBK_DIB& MonitoredPicture() { return monitored; }
    void SetPicturePresent(bool on) { picturePresent = on; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Paint();
    void Report(UINT msg, LPARAM l);
    CBK_DIB background;
    RECT placement{};
    CBK_DIB monitored;
    bool picturePresent = false;
};
