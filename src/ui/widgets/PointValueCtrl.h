// A two-dimensional point control: up to ten points at real (x, y) values inside
// two axis ranges, drawn as bitmaps on a plot rectangle. The user drags them,
// resets one with a double click, turns its wheel value with the mouse wheel and
// types exact values into CValueInput (a pop-up with two number fields) on a
// right click. Every event posts kMsgPointChanged to the parent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"
#include "ui/widgets/ColorButton.h"

constexpr UINT kMsgPointChanged = 1142;  // WM_USER + 118; wParam = point index or -1

struct PointValue {
    float x = 0, y = 0;
};

// The pop-up of two number fields (template 617), run modally by its constructor;
// afterwards first/second hold the result (unchanged after Cancel). Each caption
// keeps at most 9 characters.
class CValueInput {
public:
    CValueInput(float first, float second, int32_t x, int32_t y, const char* const captions[4],
                HWND parent = nullptr);
    float first, second;

private:
    static intptr_t Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    int32_t x_, y_;
    std::string captions_[4];
    // OK and Cancel drawn in the program's button colours.
    std::unique_ptr<CColorButton> buttons_[2];
};
// The advanced dynamics editor's name for the same pop-up: a point's input and
// output level typed at the click.
using CValueInputDialog = CValueInput;

class CPointValueCtrl : public CBaseCtrl {
public:
    static constexpr int kMaxPoints = 10;
    static constexpr int kResetOnDoubleClick = 0x40, kKeepX = 0x80, kKeepY = 0x100;
    struct Point {
        float x = 0, y = 0, defaultX = 0, defaultY = 0;
        int bitmapIndex = 0;
        int hidden = 0;
        int wheelValue = 0;
        uint8_t active = 0;
    };

    CPointValueCtrl();
    bool Create(const RECT& rect, HWND parent, UINT id);

    void SetRanges(float xMin, float xMax, float yMin, float yMax);
    void SetPlotRect(const RECT& r) { plot_ = r; }
    void SetPointCount(int n);
    void SetPickRadius(int r) { pickRadius_ = r; }
    void SetOptions(int o) { options_ = o; }
    void SetMappingMode(int m) { mapping_ = m; }
    void EnablePopup(bool on) { popup_ = on; }
    void SetCaptions(const char* first, const char* second, const char* firstUnit, const char* secondUnit);
    // Bitmap i draws the points whose bitmapIndex is i, its hot spot at the point.
    void SetPointBitmap(int i, const CBK_DIB* bitmap, POINT hotSpot);
    void SetAlpha(int alpha) { alpha_ = alpha; }
    void SetOverlay(bool on) { overlay_ = on; }
    void SetOwnerPaint(void (*fn)(HDC dc, void* user), void* user) {
        ownerPaint_ = fn;
        ownerPaintUser_ = user;
    }
    Point& At(int i) { return points_[i]; }
    int DragIndex() const { return drag_; }

    void SetPoint(int index, PointValue v);
    PointValue GetPoint(int index);
    POINT PointToPixel(PointValue v) const;
    PointValue PixelToPoint(POINT px) const;
    // The nearest visible point within sqrt(2) x pickRadius; it becomes the drag
    // point and the cursor and *pt move onto it. -1 when none.
    int PickPoint(POINT* pt);

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

protected:
    virtual void DrawBackground(HDC dc);
    virtual void DrawCurve(HDC) {}
    virtual bool AcceptMove(int, PointValue*) { return true; }
    virtual void OnPointEvent(int) {}
    virtual void DrawOverlay(HDC) {}

private:
    void Notify(int index);
    void EndDrag();
    void Paint();
    int NearestPoint(POINT pt) const;

    Point points_[kMaxPoints];
    int pickRadius_ = 6, count_ = 0, drag_ = -1, mapping_ = 1, options_ = 0, alpha_ = -1;
    float xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
    RECT plot_{};
    bool popup_ = false, overlay_ = false;
    void (*ownerPaint_)(HDC, void*) = nullptr;
    void* ownerPaintUser_ = nullptr;
    const CBK_DIB* bitmaps_[kMaxPoints] = {};
    POINT hotSpots_[kMaxPoints] = {};
    std::string captions_[4];
};
