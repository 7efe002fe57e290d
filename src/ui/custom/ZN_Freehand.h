// The freehand curve editor: up to five curves over a two-axis value plane,
// held as one entry per pixel column of the plot and drawn with the mouse;
// border strips for scales, two range sliders for scroll and zoom, a keyboard
// lane for pitch curves, and one notification (message 1279 or a callback) for
// every change. CZN_Freehand_EditableDialog opens an editable copy of a
// read-only editor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/Region.h"
#include "platform/win/windows/Window.h"
#include "ui/widgets/CDIB.h"
#include "ui/tracks/MatrixTrackCtrl.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/CZNKeybCtrl.h"
#include "ui/custom/FreehandServices.h"
#include "ui/custom/ZN_Slider.h"

constexpr plat::win::UINT kMsgFreehandNotify = 1279;
constexpr float kFreehandGap = 1000000.0f, kFreehandErased = 1000001.0f, kFreehandNoTooltip = 268435456.0f;
constexpr int kFreehandDialogTemplate = 2194, kFreehandDialogEditor = 4061, kFreehandDialogReset = 308;

struct FreehandColumn {
    float y = 0;
    uint8_t flags = 0;  // 1 protected gap, 2 erased, 4 no value, 8 selected
    uint8_t pad[3]{};
};

struct FreehandCurve {
    std::unique_ptr<FreehandColumn[]> columns;
    COLORREF colour = 255, colour2 = 0, selectedColour = 0, selectedColour2 = 0;
    int style = 0, penWidth = 1, penWidth2 = 1;
    float offsetTotal = 0, offsetPending = 0, gain = 1.0f;
    std::string name, longName;
};

struct FreehandStrip {
    int width = 0;
    RECT rect{};
    char label[15]{};
    int cursorType = 0;
};

struct FreehandLabelStyle {
    int vAlign = 1, hAlign = 2;
    std::string format = "%2.1f";
    int margin = 0;
};

struct FreehandMarker {
    uint8_t visible = 0;
    float x = 0;
    COLORREF colour = 16777215;
};

class ZN_Freehand;
using FreehandNotifyFn = int (*)(ZN_Freehand* control, int word);
class CZN_Freehand_EditableDialog;

class ZN_Freehand : public plat::win::WindowHook {
public:
    ZN_Freehand();
    ~ZN_Freehand() override;

    // Data exchange between the owner's array and the columns.
    virtual int SyncData(int curve, int code, float* data, int count);
    virtual void Draw(plat::gfx::HDC dc);
    virtual void DrawCurve(plat::gfx::HDC dc);
    virtual void DrawGrid(plat::gfx::HDC dc);
    virtual void DrawMarkers(plat::gfx::HDC dc);
    virtual void DrawLegend(plat::gfx::HDC dc);
    virtual bool BeginEdit(int x, int y);
    virtual bool TrackEdit(int x, int y);
    virtual bool EndEdit();
    virtual bool HitPoint(int, int) { return false; }
    virtual bool HitSelection(int, int, int) { return false; }
    virtual bool HitHandle(int, int) { return false; }
    virtual bool DragPoint(int, int) { return false; }
    virtual bool DragSelection(int, int) { return false; }
    virtual bool DragHandle(int, int) { return false; }
    virtual bool CutAt(int, int) { return false; }
    virtual bool FinishHandleDrag() { return false; }
    virtual void OnPaint();
    virtual void OnLButtonUp(int flags, int x, int y);
    virtual void OnLButtonDown(int flags, int x, int y);
    virtual void OnLButtonDblClk(int, int, int) {}
    virtual void OnRButtonDblClk(int, int, int) {}
    virtual void OnRButtonUp(int flags, int x, int y);
    virtual void OnRButtonDown(int flags, int x, int y);

    bool Setup(float* data, int count, float xMin, float xMax, float yMin, float yMax, COLORREF background,
               const CBK_DIB* image, int srcX, int srcY, int srcW, int srcH);
    bool SetData(float* data, int count, float x0, float x1, float y0, float y1);
    bool SetLimits(float x0, float x1, float y0, float y1);
    bool SetViewRange(float x0, float x1, float y0, float y1);
    int SetView(int axis, float min, float max, bool notifyCurves, bool notifyView);
    bool ZoomIn(int axis, bool keepCentre);
    bool ZoomOut(int axis, bool keepCentre);
    bool ZoomAround(int axis, float value, bool in);
    bool SetScrollPercent(int axis, float percent);
    int ZoomToRect(int x0, int y0, int x1, int y1);
    bool SetBackground(COLORREF colour, const CBK_DIB* image, int x, int y, int w, int h);
    bool SetCurveStyle(int curve, int penWidth, COLORREF colour, float gain, const char* name, const char* longName);
    bool SetGrid(int axis, float step, COLORREF colour, COLORREF colour0, int axisType);
    bool SetAutoGrid(int axis, int divisions, int maxLines, COLORREF colour, COLORREF colour0, int axisType);
    bool SetGridWithColours(int axis, float step, COLORREF grid, COLORREF grid0, COLORREF scale, COLORREF scale0,
                            int axisType);
    bool SetLabelStyle(int axis, const char* format, int hAlign, int vAlign, int margin);
    bool SetBorders(int axis, int nearWidth, int farWidth, const char* nearLabel, const char* farLabel, int cursorType);
    void SetTool(int t) { tool = t; }
    void SetSecondaryTool(int t) { secondaryTool = t; }
    void SetRulerGridLines(bool on) { rulerGridLines = on; }
    void SetWheelOptions(bool zoom, int axis, float factor) { wheelZoom = zoom, wheelAxis = axis, wheelFactor = factor; }
    void SetReferencePitch(float frequency);
    int CreateSlider(int axis, bool show);
    void SetSliderColours(int axis, COLORREF c1, COLORREF c2, COLORREF c3, COLORREF c4);
    void EnableKeyboard();
    bool LoadSkin(const char* section);
    bool Relayout();
    bool RelayoutAndRefresh(int, int, int, int);
    void CopySettingsFrom(const ZN_Freehand* other);
    bool CopyFrom(const ZN_Freehand* other);
    void ApplyTitle(HWND window);
    bool IsInView(int axis, float value) const;
    // Sibling windows that lie over the control (at most 9): the window goes above
    // the control; the slot index, or the handle when the list is full.
    intptr_t AddOverlappingWindow(HWND window);
    // Removes the client rectangles of the visible listed windows from the region.
    void ExcludeOverlappingWindows(plat::gfx::Region* region) const;
    int Notify(int curve, int code);
    void DrawCursorLine(float xValue, plat::gfx::HDC dc);
    void EraseCursorLine(bool erase);
    void DrawHelpText(plat::gfx::HDC dc);
    bool SnapToScale(POINT* point);
    bool SetToolCursor(int type, bool enabled);
    void WheelStep(int flags, int delta, int x, int y);
    // The decimals of the X labels for a step (the format the grid uses), and the musical label of a value.
    std::string XLabelFormat(float step) const;
    std::string YLabelFormat(float step) const;
    float SemitoneStep(float step) const;
    std::string MusicalLabel(float v, float step) const;
    // A value of the Y axis at a client y.
    float ValueAtY(int y) const;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

    // ---- state (fields in the order the editor keeps them) ----
    int scaleMask = 16777215;
    CZNKeybCtrl keyboard;
    ZN_Slider sliders[2];
    int curveCount = 1;
    int notifyFlags = 0;
    FreehandNotifyFn notifyCallback = nullptr;
    RECT clientRect{}, innerRect{}, plotRect{};
    float view[4] = {0, 0, 100, 100}, limits[4] = {0, 0, 100, 100}, panStart[4]{};
    RECT dirtyRect{};
    int lastX = 0, lastY = 0, shiftAnchorX = -1, shiftAnchorY = -1, editMinX = -1, editMaxX = -1;
    int activeCurve = 0;
    float scrollPercent[2]{}, zoom[2] = {1, 1}, zoomMin[2]{}, zoomMax[2] = {10000, 10000}, gridStep[2]{};
    int gridDivisions[2]{}, gridMaxLines[2]{}, autoGrid[2]{}, fineGrid[2]{};
    COLORREF colScale[2] = {65280, 65280}, colScale0[2] = {255, 255}, colGrid[2] = {65280, 65280},
             colGrid0[2] = {255, 255};
    RulerDescriptor rulerView;
    uint8_t rulerDragging = 0, rulerGridLines = 0;
    int sliderIds[2]{};
    uint8_t sliderShown[2]{}, sliderNeedsInit[2]{};
    double sliderRangeMin[2]{}, sliderRangeMax[2] = {1, 1}, sliderThumbStart[2]{}, sliderThumbEnd[2] = {1, 1};
    uint8_t slidersCreated = 0;
    FreehandStrip strips[4];  // left, right (X axis), bottom, top (Y axis)
    FreehandLabelStyle labelStyle[2];
    float tooltipValue = kFreehandNoTooltip;
    std::string tooltipText;  // what the value tip shows (empty: hidden)
    HWND tooltipWindow = nullptr;
    COLORREF backgroundColour = 0, secondBackground = 0;
    uint8_t editing = 0, editable = 1, smoothAfterEdit = 1;
    int xAxisType = 0, yAxisType = 0;
    FreehandCurve curves[5];
    FreehandMarker markers[5];
    COLORREF helpTextColour = 16777215;
    std::string helpText;
    int columns = 0;
    uint8_t legendLong = 0;
    int cursorLineX = -1, cursorLinePrevX = -1;
    int selX0 = -1, selY0 = -1, selX1 = -1, selY1 = -1;
    RECT selectionRect{};
    float* externalData = nullptr;
    int externalCount = 0, syncedCount = 0;
    std::unique_ptr<CDIB> backgroundImage;
    uint8_t dialogAllowed = 0;
    std::unique_ptr<CZN_Freehand_EditableDialog> editableDialog;
    std::string title, skinSection, dialogHelpText;
    int valueKind = 1;
    int tool = 0, secondaryTool = 0;
    RECT exclusionRect{};
    uint8_t overStrip = 0;
    int musicalTempo = 0;
    float musicalOffset = 0;
    uint8_t visible = 1;
    uint8_t wheelZoom = 0;
    int wheelAxis = 0;
    float wheelFactor = 1.0f;
    int dragKind = 0;
    float referencePitch = 440.0f;
    RECT keyboardRect{0, 0, 30, 500};
    OffscreenLayer keyboardLayer;
    HWND overlapWindows[9]{};
    uint16_t overlapCount = 0;

    enum Strip { kLeft = 0, kRight = 1, kBottom = 2, kTop = 3 };

private:
    void ClampView(int axis);
    void FollowView(int axis);
    void ApplyScrollAndZoom();
    void NotifyAllCurves(int code);
    void LayoutSliders();
    void OnRangeChanged(int reason, HWND slider);
    void OpenEditingDialog();
    void SnapPoint(POINT* p, bool drag);
    int PlotW() const { return plotRect.right - plotRect.left; }
    int PlotH() const { return plotRect.bottom - plotRect.top; }
    bool InPlot(int x, int y) const;
    bool FillRulerView();
    void WheelScroll(int axis, float fraction);
    void WheelZoom(int axis, float factor, float pivotFraction);
    // The value tip beside the pointer during an edit: shows the text at a client point, or hides it.
    void ShowTip(const std::string& text, int x, int y);
    void HideTip();
};

class CZN_Freehand_EditableDialog : public CBeautyDialog {
public:
    explicit CZN_Freehand_EditableDialog(ZN_Freehand* source);
    ~CZN_Freehand_EditableDialog() override;
    ZN_Freehand editor;
    ZN_Freehand* source;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
};

// True when the program holds a dialog template with that number.
bool DialogTemplateExists(int id);
// Moving average of y over columns start .. start + n - 1 (its ends and all flags kept).
void SmoothColumns(int count, FreehandColumn* columns, int start, int n, int radius);
// The visible part of a segment running left to right.
bool ClipSegmentToRect(RECT rect, float x1, float y1, float x2, float y2, POINT* p1, POINT* p2);
