// The MIDI editor's note area: notes as bars in pitch rows over time, edited with
// the mouse (draw, move, resize, copy, erase, rubber band, magnifier, velocity) and
// the cursor keys through the note model, and drawn with rows, grid and overlays.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/editor/NoteModel.h"
#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/EditorView.h"

class KeybCtrl;
struct MidiEditorSession;

// Gesture codes (also cursor selectors).
enum GridGesture : uint32_t { kGestNone = 0, kGestBand = 2, kGestDraw = 3, kGestMove = 4, kGestVelocity = 5,
                              kGestTime = 6, kGestPitch = 7, kGestEnd = 8, kGestErase = 9, kGestEraseRight = 10,
                              kGestPattern = 11, kGestDrum = 12, kGestZoomBand = 13, kGestZoomOut = 14 };
// Live modifier state the classification reads.
constexpr uint32_t kModShift = 1, kModAlt = 2, kModCtrl = 4, kModRight = 8, kModLeft = 16, kModByLeft = 32,
                   kModByRight = 64;

struct GridHit {
    int32_t pressX = 0, pressY = 0, x = 0, y = 0;
    uint32_t flags = 0;
    double time = 0, snapped = 0, offset = 0;
    uint32_t row = 0;
    int32_t clampedRow = 255;
    uint8_t velocity = 64;
    MidiNote* note = nullptr;
    double quartersPerPixel = 0;
    uint32_t copy = 0, wasSelected = 0;
    double lastTime = 0;
    int32_t lastRow = 0, lastVelocityDelta = -1;
    double viewStart = 0, viewWidth = 0;
    int32_t rowHigh = 127, rowLow = 0;
    double timeHigh = 2147483647.0, timeLow = 0;
    uint8_t timeMoved = 0, copied = 0, pitchMoved = 0;
};

// The patterns the pattern pencil paints, shared by all grids (the first is the one
// "Create Pattern from selection" fills).
std::vector<NotePattern>& PatternStore();

class CDrumGUI : public CDrumControl, public MatrixEditorDataChangeListener, public f_C_l, public D_M_O {
public:
    explicit CDrumGUI(MidiEditorView* view);
    ~CDrumGUI() override;

    void SetLayout(const pg::RECT& rect, const MidiEditorColours* colours);
    void SetManager(MidiEditorManager* manager, KeybCtrl* keyboard);
    void SetContext(MidiEditorSession* context);
    void Invalidate() { NotifyChanged(); }
    // Live Alt state (the editor sets it from the key state; tests set it directly).
    void SetAltDown(bool down) { altDown_ = down; }

    void OnDataChanged() override { Invalidate(); }
    // Option and filter changes redraw the notes.
    void OnChange(uint32_t) override { Invalidate(); }
    // A change of the drum map's rows rebuilds the notes in their new rows.
    void OnDrumMapChanged(uint32_t flags) override {
        if (flags & (2 | 4 | 8)) SetContext(context_);
    }
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override { return Press(flags, x, y, false); }
    int OnRButtonDown(uint32_t flags, int32_t x, int32_t y) override { return Press(flags, x, y, true); }
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override { return Release(flags, x, y, false); }
    int OnRButtonUp(uint32_t flags, int32_t x, int32_t y) override { return Release(flags, x, y, true); }
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    // Shift and Alt released: the move gesture follows (never takes the key).
    void OnKeyUp(uint32_t key);
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SelectAll() override;

    void SelectRowNotes(int32_t row, bool select, bool clearFirst);
    bool AnyNoteAbove(double t0, double t1) const;
    bool AnyNoteBelow(double t0, double t1) const;
    void FitPitchRange();
    void Duplicate();
    void CreatePatternFromSelection();
    // One tick of the editor's timer: scrolls while a gesture drags outside the lane.
    void AutoScroll();
    // "sort Drum Map": in the drum editor with a drum map, the rows that hold notes are
    // packed from row 0 upward in their old order (the empty rows go above them).
    void CompactDrumMap();
    // Scrolls the view so that the current note shows, when no gesture runs.
    void ScrollToCurrentNote();
    // Shows the cursor of a gesture code (the owner passes its tool's default gesture
    // when the tool changes while the mouse is over the grid).
    void SetGestureCursor(uint32_t gesture);
    int32_t TimeToX(double t) const;
    // The gesture a press at the point would start with the given modifiers.
    uint32_t ClassifyAt(int32_t x, int32_t y, uint32_t modifiers);

    CMatrixEditorData Notes;
    uint32_t gesture = 0;
    GridHit hit;
    pg::RECT bandRect{}, zoomRect{};
    double zoomStart = 0, zoomEnd = 0;
    uint8_t zoomRows[2] = {0, 0};
    // Translucent fills (the skin's "Alpha" switch).
    bool alphaDrawing = false;

private:
    int Press(uint32_t flags, int32_t x, int32_t y, bool right);
    int Release(uint32_t flags, int32_t x, int32_t y, bool right);
    void HitTest(GridHit* h, int32_t x, int32_t y);
    uint32_t Classify(const GridHit& h, uint32_t modifiers) const;
    uint32_t Modifiers(uint32_t flags) const;
    double TimeAt(int32_t x) const;
    int32_t RowAt(int32_t y) const;
    int32_t ClampedRowAt(int32_t y) const;
    bool TallRows() const;
    int32_t VelocityAt(int32_t y, int32_t row) const;
    int32_t HighRow() const;
    int32_t LowRow() const;
    bool Snap() const;
    void SelectOnly(MidiNote* note);
    void MovePitch(int32_t r);
    void MoveTime(double t);
    void PlayOne(const MidiNote* note);
    void PaintPencil(double from, double to, int32_t row);
    void DrawRows(CDrumBitmap* s);
    // The quantize grid: per row in the drum editor (each slot's own grid unless it follows
    // the global one) and in Cell mode, once over the lane otherwise.
    void DrawQuantizeGrid(CDrumBitmap* s, double qpp, double originX, double from, double to);
    void DrawGridLines(CDrumBitmap* s, const pg::RECT& rect, const QuantizeSettings& q, double qpp, double originX,
                       double from, double to);
    void DrawNote(CDrumBitmap* s, const MidiNote* n, int32_t row, double qpp, double originX, double minWidth,
                  bool thin, void* alpha);

    MidiEditorView* view_;
    MidiEditorManager* manager_ = nullptr;
    KeybCtrl* keyboard_ = nullptr;
    MidiEditorSession* context_ = nullptr;
    const MidiEditorColours* colours_ = nullptr;
    bool altDown_ = false, shiftDown_ = false;
    uint32_t savedGesture_ = 0;
    uint8_t buttonDown_ = 0, rowLocked_ = 0, moved_ = 0, autoScrollArmed_ = 0;
    NotePattern pattern_;
    int32_t patternVelocity_ = -1;
    int32_t startVelocity_ = -1;
    double bandStart_ = 0, bandEnd_ = 0;
    uint8_t bandRows_[2] = {0, 0};
    MidiNote lastClicked_{};
    bool lastClickedValid_ = false;
    double copyAnchor_ = 0;
    MidiNote* newNote_ = nullptr;
    std::vector<int32_t> barX_, beatX_;
};
