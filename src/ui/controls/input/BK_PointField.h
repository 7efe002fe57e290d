// The two-dimensional point editor: handles at real-valued (x, y) positions on
// two linear axes, dragged with the mouse or an optional joystick, reset by a
// double-click, stepped by the wheel; the owner draws background and curve and
// may veto moves. Painting goes through one off-screen bitmap, or through five
// stage layers composed with an opacity each.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/Region.h"
#include "platform/win/backend/Joystick.h"
#include "ui/controls/BKDCLayer.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

// Holds a list of points in axis units and declares the hooks through which outsiders draw around
// them, veto moves and hear of changes. Outsiders can connect by a plain callback, by an owner
// object or by registered listeners, while a subclass can override the control's own virtual
// hooks. Points are addressed by index throughout, and the private Valid() defines which indices
// count. Mouse, wheel and joystick handling share the same point list, current index and axis
// ranges, and the painting members keep their layers, opacities and order in arrays of five.
constexpr UINT kMsgPointFieldChanged = 1142;   // WM_USER + 118, wParam = point or -1
constexpr UINT kMsgPointFieldRightClick = 21504;  // 0x5400 to the notify window
constexpr uintptr_t kJoystickTimer = 666;

struct PointFieldValue {
    double x = 0, y = 0;
};

// Current position and default position are separate pairs, so moving a point does not lose the
// place it can be reset to.
struct PointFieldPoint {
    double x = 0, y = 0, defaultX = 0, defaultY = 0;
    int bitmap = 0;
    bool hidden = false;
    int wheelValue = 0;
    // Each text has room for 19 characters and the terminating zero; the braces make a new point
    // start with empty strings.
    char name[20]{}, xCaption[20]{}, yCaption[20]{}, xText[20]{}, yText[20]{};
    bool active = false;
    int flags = 0;
    int priority = 1;
    float drawKey = 0;
    int id = 0;
};

// Implement only the hooks you need: the drawing and event hooks do nothing by default, and the
// bool hooks answer true.
class CIBK_PointFieldInterface {
public:
    virtual ~CIBK_PointFieldInterface() = default;
    virtual void DrawOverlay(plat::gfx::HDC) {}
    virtual void DrawCurve(HWND, plat::gfx::HDC) {}
    virtual void DrawBackground(HWND, plat::gfx::HDC) {}
    virtual void OnPointDrawn(plat::gfx::HDC, POINT, int) {}
    // May the point go to the proposed position (ANDed with the listeners' answers).
    virtual bool CanMovePoint(int, const PointFieldValue*) { return true; }
    // The user moved a point.
    virtual bool PointMoved(int) { return true; }
    virtual void OnButtonDown(UINT, int, int, int) {}
    virtual void OnRightButtonDown(UINT, int, int, int) {}
    virtual void OnButtonUp(UINT, int, int) {}
    virtual void OnSpareEvent(int, int, int) {}
    virtual void OnPointMoved(int, int, int) {}
};

// Unlike the owner interface, each call carries a CBK_ControlEvent, so one listener can serve
// several controls and tell them apart. A listener that does not override OnCanMove never blocks a
// move, because its true leaves the combined answer unchanged.
class CBK_PointFieldListener : public CBK_Listener {
public:
    virtual void OnButtonDown(CBK_ControlEvent&, UINT, int, int, int) {}
    virtual void OnRightButtonDown(CBK_ControlEvent&, UINT, int, int, int) {}
    virtual void OnButtonUp(CBK_ControlEvent&, UINT, int, int) {}
    virtual void OnPointMoved(CBK_ControlEvent&, int, int, int) {}
    virtual void OnPointDrawn(CBK_ControlEvent&, plat::gfx::HDC, int, int, int) {}
    virtual void OnPaintLast(CBK_ControlEvent&, plat::gfx::HDC) {}
    virtual void OnPaintFirst(CBK_ControlEvent&, plat::gfx::HDC) {}
    virtual bool OnCanMove(CBK_ControlEvent&, int, const PointFieldValue*) { return true; }
    virtual bool OnPointChanged(CBK_ControlEvent&, int) { return true; }
    virtual void OnPaintSecond(CBK_ControlEvent&, plat::gfx::HDC) {}
};

class CBK_PointFieldListenerAccu : public CBK_ListenerAccu {};

struct PointFieldSetup {
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int style = 0;
    HWND area = nullptr;
    int functionType = 0;
    int handleOpacity = -1;
    const CBK_DIB* background = nullptr;
    RECT backgroundRect{};
    RECT clipRect{};
    // An array of handleCount pointers, the shape SetHandleBitmapList accepts, and not the
    // contiguous array of bitmaps that SetHandleBitmaps takes.
    CBK_DIB* const* handleBitmaps = nullptr;
    int handleCount = 0;
    RECT dragBounds{};
};

using PointFieldCallback = void (*)(HWND notifyWindow, plat::gfx::HDC dc);

// The joystick's unique_ptr makes the control non-copyable and frees the device with it. The clip
// region and the font are raw pointers that no member destructor frees, so code that replaces them
// has to deal with the old object itself.
class CBK_PointField : public CBaseCtrl, public CBK_PointFieldListenerAccu {
public:
    CBK_PointField(HWND notifyWindow, PointFieldCallback callback, CIBK_PointFieldInterface* owner);
    ~CBK_PointField() override;

    void AttachToWindow(HWND area, int functionType, int style, int handleOpacity);
    void AttachToRect(int left, int top, int right, int bottom, int functionType, int style, int handleOpacity);
    bool SetupFromSkin(HWND dialog, int id, const PointFieldSetup* record);
    void SetXRange(double minimum, double maximum, int mode, bool flag);
    void SetYRange(double minimum, double maximum, int mode, bool flag);
    bool SetHandleBitmaps(const CBK_DIB bitmaps[], int count);
    bool SetHandleBitmapList(CBK_DIB* const bitmaps[], int count);
    bool SetBackgroundImage(const CBK_DIB* image, const RECT* source);
    void SetClipRect(int left, int top, int right, int bottom);
    void SetDragBounds(const RECT* bounds);
    // Only stores the flag; no repaint is requested here, so the new order shows at the next paint
    // that reads it.
    void SetDrawOrderReversed(bool on) { drawOrderReversed = on; }
    void SetBackgroundColor(COLORREF c) { backgroundColor = c; }

    int AddPoint(int bitmap, const PointFieldValue* value, int flags, float drawKey);
    void SetPoint(int index, const PointFieldValue* value);
    PointFieldValue GetPoint(int index);
    void SetPointDefault(int index, const PointFieldValue* value);
    void SetPointWheelValue(int index, int value);
    int GetPointWheelValue(int index) const;
    void SetPointFlag(int index, bool hidden);
    bool IsPointHidden(int index) const;
    void MarkPoint(int index, bool on);
    void SetPointFlags(int index, int bits);
    void ClearPointFlags(int index, int bits);
    void SetPointPriority(int index, int priority);
    void SetPointBitmap(int index, int number);
    void SetPointLabels(int index, const char* name, const char* xCaption, const char* yCaption, COLORREF boxColor,
                        COLORREF textColor);
    void SetPointValueTexts(int index, double x, double y);
    bool SelectPoint(int index, int mask, bool enable);
    int FindNeighbour(int index, int direction) const;
    // The points live in a std::vector, so a pointer into it goes stale as soon as the vector
    // reallocates; fetch it again after adding points.
    const PointFieldPoint* Point(int index) const;
    // Can return -1, the initial value of pointCount, so don't convert the result to an unsigned
    // size without checking it.
    int PointCount() const { return pointCount; }
    int CurrentPoint() const { return current; }
    int Style() const { return style; }
    int FunctionType() const { return functionType; }
    bool JoystickOn() const { return joystickOn; }
    const RECT& PlotRect() const { return plot; }
    const RECT& DragBounds() const { return dragBounds; }
    int HitRadius() const { return hitRadius; }
    int HandleOpacity() const { return handleOpacity; }

    void SetValue(float value, unsigned index, unsigned component) override;
    float GetValue(unsigned index, unsigned component) override;

    POINT ValueToPixel(const PointFieldValue* value) const;
    PointFieldValue PixelToValue(int px, int py) const;
    int HitTest(POINT* client);

    void OnActivate(bool active, HWND other, bool minimized);
    bool OpenJoystick();
    void CloseJoystick();

    void SetStageAlpha(int stage, int opacity);
    void SetLayerOrder(int ignored, int a, int b, int c, int d);
    // Any k outside 0 to 4 yields 0, which is none of the initial entries; with the initial order,
    // k = 3 yields 8.
    int LayerOrder(int k) const { return k >= 0 && k < 5 ? layerOrder[k] : 0; }
    void GetLayerRect(RECT* out) const { *out = layerRect; }
    // The background layer: a snapshot of the context from its origin to the
    // area's right and bottom edges, with a constant alpha (an older snapshot is
    // released). An owner blends its background drawing onto it and copies it back.
    void SnapshotBackgroundLayer(plat::gfx::HDC dc, const RECT& area, uint8_t alpha);
    CBKDCLayer& BackgroundLayer() { return backgroundLayer; }
    // Copies the rectangle, so the caller's may go out of scope, but the pointer must not be null
    // because it is dereferenced at once.
    void SetLayerRect(const RECT* r) { layerRect = *r; }

    // The drawing hooks answer false by default while the two hooks after them, CanMove and
    // OnPointEvent, answer true, so a plain control draws nothing of its own here and permits
    // moves.
    virtual bool DrawOverlay(plat::gfx::HDC) { return false; }
    virtual bool DrawBackground(plat::gfx::HDC) { return false; }
    virtual bool DrawCurve(plat::gfx::HDC) { return false; }
    virtual bool CanMove(int, const PointFieldValue*) { return true; }
    virtual bool OnPointEvent(int) { return true; }
    virtual bool DrawPointInfo(plat::gfx::HDC dc);

    void DrawHandles(plat::gfx::HDC dc);
    void DrawJoystickCursor(plat::gfx::HDC dc);

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    // With three points the indices 0 to 2 pass. A count of 0 or the initial -1 rejects every
    // index, so no separate test for an empty list is needed.
    bool Valid(int index) const { return index >= 0 && index < pointCount; }
    bool CanMovePoint(int index, const PointFieldValue* candidate);
    void Post(int index, bool send = false);
    void Press(UINT flags, POINT p);
    void Drag(UINT flags, POINT p);
    void Release(UINT flags, POINT p);
    void CaptureLost();
    void DoubleClick(POINT p);
    void RightButton(UINT flags, POINT p);
    void WheelStep(int step);
    void PollJoystick();
    void DragTo(POINT mouse, POINT* reported);
    void ClearActive();
    void Paint();
    void Capture(int stageIndex, bool fillAfter);
    void FillPlotMagenta();
    void ComposeLayers(plat::gfx::HDC dc);

    HWND notifyWindow;
    PointFieldCallback callback;
    CIBK_PointFieldInterface* ownerInterface;
    std::vector<PointFieldPoint> points;
    int pointCount = -1;
    // Starts at -1, an index that Valid() refuses, so code that uses it has to check before
    // reaching into points.
    int current = -1;
    RECT windowRect{}, plot{}, layerRect{}, dragBounds{};
    // Both axes start with the range 0 to 100, so conversions between values and pixels have a
    // non-zero span before SetXRange and SetYRange are called.
    double xMin = 0, xMax = 100, yMin = 0, yMax = 100;
    int xMode = 1, yMode = 1;
    bool xFlag = false, yFlag = false;
    int style = 0;
    bool valueBox = true, rightClick = false;
    int handleOpacity = -1;
    int functionType = 0;
    int hitRadius = 100;
    std::vector<CBK_DIB> handles;
    std::vector<POINT> hotSpots;
    CBK_DIB backgroundImage;
    plat::gfx::Region* clip = nullptr;
    COLORREF backgroundColor = 0;
    COLORREF boxColor = 16777215, boxTextColor = 16777215;
    bool drawOrderReversed = false;
    std::unique_ptr<plat::win::JoystickDevice> joystick;
    bool joystickOn = false, joystickActive = false;
    float joyX = 0, joyY = 0, joyPrevX = 0, joyPrevY = 0;
    bool joyButton = false;
    // One opacity per stage, with 255 as the largest value the type can hold; all five stages
    // start there.
    uint8_t stageAlpha[5] = {255, 255, 255, 255, 255};
    // Entry k starts as the single bit 1 << k, so the five values are distinct and can be told
    // apart after reordering.
    int layerOrder[5] = {1, 2, 4, 8, 16};
    plat::gfx::HDC memDC = nullptr;
    plat::gfx::HBITMAP memBitmap = nullptr;
    plat::gfx::Font* font = nullptr;
    CBKDCLayer stages[5];
    CBKDCLayer backgroundLayer;
    bool stageFilled[5] = {};
};
