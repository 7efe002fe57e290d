// The pitch-curve control: the freehand curve control that holds the pitch edit
// tree, maps between tree values and pixels, rasterises the tree into its
// display columns and estimates the tone of each segment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fxdialogs/elastic/PitchEditTree.h"
#include "ui/custom/ZN_Freehand.h"

struct ElasticEditor;
struct SampleInfo;

// The waveform painter's column: a vertical line from the largest to the smallest
// value (all channels) of `frames` frames from `frame` on (at most 256 read), at x,
// around the row mid with half the box's height for full scale. The object
// waveforms of the editor and the tempo wizard's view are drawn with it.
void PaintWaveColumn(plat::gfx::HDC dc, SampleInfo* si, int32_t frame, int32_t frames, int32_t x, int32_t mid,
                     int32_t half);

// The values of a pen stroke (pixel y per column) being turned into points.
struct StrokeRecord {
    std::vector<float> values;
    int32_t firstColumn = 0;
    float plotTop = 0.0f, plotBottom = 0.0f;  // both 0: the values are taken as they are
    int32_t runStart = 0;
    uint8_t flags = 0;  // 1 start takes the first value, 2 end takes the last, 4 whole semitones
    float limit1 = 1.0f, limit2 = 0.1f;
};
// The pen tools of the base control.
constexpr int kToolPen = 0, kToolQuantPen = 1, kToolErase = 2;

class PS_Freehand : public ZN_Freehand {
public:
    PS_Freehand();
    ~PS_Freehand() override;

    PitchEditTree tree;
    int32_t shownKind = 1;
    uint8_t referenceShown = 0, curvesShown = 1;
    int32_t selectedCount = 0;
    int32_t playCursor = 0;
    int32_t keepNarrowRange = 0;
    int32_t undoSwitch = 1;
    // Automatic refresh: 1 = the editor's "Reset" first reloads the current group's
    // objects from the arrangement, so a reset starts from what the arrangement holds
    // now; 0 (default) = it resets what the editor shows. Kept in the settings.
    int32_t autoRefresh = 0;
    int32_t waveformMode = 0;
    int32_t snapshotPending = 0;
    int32_t baseCurves = 1, thirdCurve = 0;
    float strokeLimit1 = 1.0f, strokeLimit2 = 0.1f;
    float frameHeight = 0.1f;
    // Vertical zoom slots: relative (0) and direct (1), low and high.
    float zoomSlots[2][2] = {{-4.0f, 4.0f}, {-12.0f, 12.0f}};
    // The tone table of the keyboard lane: tone k stands for k - toneOffset
    // semitones from its lower edge; excluded tones are not in the scale.
    double toneOffset = 64.5;
    int32_t toneCount = 128, toneLowest = 0;
    uint8_t toneExcluded[128] = {};
    int32_t showsTones = 0;
    int32_t editMode = 0;
    // The rasteriser's memory.
    int32_t lastColumn = -1;
    float lastValue = 0.0f, previousValue = 0.0f;

    // View mapping over a pixel rectangle.
    ValueRect GetVisibleRect() const;
    int32_t XToPixel(double x, const RECT& r, bool clamp) const;
    int32_t YToPixel(double y, const RECT& r, bool clamp) const;
    POINT PointToPixel(double x, double y, const RECT& r, bool clamp) const;
    void PixelToPoint(int32_t px, int32_t py, const RECT& r, int32_t* x, float* y) const;
    ValueRect PixelRectToValueRect(int32_t l, int32_t t, int32_t rr, int32_t b, const RECT& r) const;

    void SetWaveformMode(int32_t m) {
        if (m >= 0 && m <= 2) waveformMode = m;
    }
    int32_t GetWaveformMode() const { return waveformMode; }
    int32_t ShowReferenceCurve(int32_t op);

    // The zoom slots widened (or, for the first entry of a load, set) to an
    // object's stored ranges.
    void WidenZoomSlots(CAudioEffect* effect, bool force);
    void CountSelectedSegments(ElasticEditor& ed);
    void EstimateSegmentTones(ElasticEditor& ed, bool onlyVisible);
    // The exchange with the display columns: 2 / 0x22 rebuild, 0x101 rebuild
    // the base curves.
    void SyncCurve(ElasticEditor& ed, int32_t curve, int32_t action, float* buffer, int32_t count);
    void RasterizeSpan(const PitchNode* a, const PitchNode* b, FreehandColumn* cells, uint8_t flags);
    // Pen strokes: the stroke's columns become points of the curves.
    void PrepareStrokeValues(const FreehandColumn* cells, int32_t first, int32_t last, StrokeRecord* rec) const;
    // Releases the values PrepareStrokeValues copied.
    static void FreeStrokeValues(StrokeRecord* rec) { std::vector<float>().swap(rec->values); }
    float ValueAtColumn(int32_t x, const StrokeRecord& rec) const;
    PitchNode* FitStrokePoints(PitchNode* r, PitchNode* s, const StrokeRecord& rec);
    void ApplyStrokeToSegments(PitchNode* curve, int32_t xa, int32_t xb, const FreehandColumn* cells, int32_t entryFlags);
    void StrokeToSegments(PitchNode* entry, PitchNode* curve, PitchNode* reference, const FreehandColumn* cells);
    // A stroke drawn with Ctrl, across segment borders, over [xa, xb].
    void StrokeAcrossSegments(PitchNode* entry, PitchNode* curve, PitchNode* reference, const FreehandColumn* cells,
                              int32_t xa, int32_t xb);
    // The sample position of a plot column.
    int32_t ColumnToPosition(int32_t column) const;
    int32_t spansDrawn = 0;
    // Reports a changed display curve to the owner (message 1279).
    void ReportCurveChanged(int32_t curve, int32_t flags);

    // ---- the editor, mouse routing, hit tests and selection ----
    ElasticEditor* editor = nullptr;
    // The live group at the editor's current position, or null.
    PitchNode* CurrentGroup();
    // Drag state the hit tests set for the gestures.
    int32_t dragX = 0;
    float dragY = 0.0f, lastDelta = 0.0f, readout = 0.0f;
    int32_t grabbedX = 0;
    bool bendWithCtrl = false;
    int32_t savedTool = 4;
    int32_t editSubMode = -1;
    // The Ctrl key as the hit tests read it.
    static bool CtrlDown();
    // Ctrl was held as the last pen stroke ended: the stroke runs across segments.
    bool strokeWithCtrl = false;

    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonUp(int flags, int x, int y) override;
    void OnRButtonDown(int flags, int x, int y) override;
    void OnRButtonUp(int flags, int x, int y) override;
    void OnLButtonDblClk(int flags, int x, int y) override;
    bool BeginEdit(int x, int y) override;
    bool TrackEdit(int x, int y) override;
    bool EndEdit() override;
    // The base control's dispatch names: its point hit is the segment hit, its
    // selection hit the handle grab, its handle hit the bend grab; its point,
    // selection and handle drags are the segment shift, the tilt and the bend.
    bool HitPoint(int x, int y) override { return HitSegment(x, y); }
    bool HitSelection(int x, int y, int mode) override { return HitHandleAt(x, y, mode); }
    bool HitHandle(int x, int y) override { return HitBend(x, y); }
    bool DragPoint(int x, int y) override { return DragSegments(x, y); }
    bool DragSelection(int x, int y) override { return DragTilt(x, y); }
    bool DragHandle(int x, int y) override { return DragBend(x, y); }
    bool CutAt(int x, int y) override;
    bool FinishHandleDrag() override { return EditEnded(); }

    bool HitSegment(int32_t x, int32_t y);
    bool HitHandleAt(int32_t x, int32_t y, int32_t mode);
    bool HitBend(int32_t x, int32_t y);
    void DeselectAll();
    void SelectAll(int32_t kind);
    int32_t CountSelected(bool notify);
    void ClearEntryMarks();
    void UpdateEntryMarks();
    void SelectSegmentsInRect(const ValueRect& r, bool final);
    bool IsWideEnough(const ValueRect& extent) const;
    bool EditEnded();

    // ---- edit gestures ----
    bool DragSegments(int32_t x, int32_t y);
    bool DragTilt(int32_t x, int32_t y);
    bool DragBend(int32_t x, int32_t y);
    bool MoveHandleX(int32_t x, int32_t y);
    PitchNode* PushRight(PitchNode* q, PitchNode* nx, int32_t n);
    PitchNode* PushLeft(PitchNode* q, PitchNode* s, int32_t n);
    bool EditPointValue();

    // ---- painting ----
    void OnPaint() override;
    void DrawAll(plat::gfx::HDC dc);
    void DrawCurve(plat::gfx::HDC dc) override;
    void DrawBackgroundLayer(plat::gfx::HDC dc);
    void DrawCursorAndRange(plat::gfx::HDC dc, bool first);
    void DrawEntryFrames(plat::gfx::HDC dc, int32_t pass);
    void DrawSegmentFrames(plat::gfx::HDC dc);
    void DrawWaveforms(plat::gfx::HDC dc);
    void DrawHandles(plat::gfx::HDC dc);
    void DrawZoomRect(plat::gfx::HDC dc);
    void FillRectAlpha(plat::gfx::HDC dc, const RECT& r, uint32_t fill, uint32_t outline, bool forceOpaque, int32_t width);
    void LoadSkinColors();
    // A colour of the skin's "AdvPitchShifter" section: red, green, blue and
    // alpha; the "NoAlpha" variant first in the opaque mode.
    uint32_t ReadSkinColor(const char* key, uint32_t fallback);
    static bool OpaqueMode();
    // The value of a skin colour as read.
    uint32_t Color(const char* key) const;
    std::map<std::string, uint32_t> colors;
    float waveHeight = 0.1f;
    uint8_t drawWaveform = 1;
};

double SemitonesFromRatio(double r);
double RatioFromSemitones(double s);
