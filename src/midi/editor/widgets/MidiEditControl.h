// The MIDI editor's edit control as a headless part: it owns the lanes (keyboard,
// note grid) and the skinned buttons and switches, the shared view state and the
// colour table, lays them out from the skin section "MidiEditor", loads an editor
// context and paints everything into one off-screen surface. The editor window
// hosts it and routes its mouse and keys here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/widgets/CurveCtrl.h"
#include "midi/editor/widgets/CurveForm.h"
#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/EditControlFrame.h"
#include "midi/editor/widgets/EditorView.h"
#include "midi/editor/widgets/EditorViewMemory.h"
#include "midi/editor/widgets/EventList.h"
#include "midi/editor/widgets/ZoomBar.h"
#include "midi/editor/widgets/KeybCtrl.h"
#include "midi/editor/widgets/NoteGrid.h"
#include "platform/win/windows/Window.h"
#include "platform/win/controls/Controls.h"

class CQuantOptionsDlg;

// Messages the edit control posts: to its own window, the OK / Cancel request
// (wParam 1 keep, 0 take back); to the frame, a relayout (wParam 1).
constexpr uint32_t kMidiEditCloseRequest = 1410, kMidiEditRelayout = 1181;



class CMidiEditControl : public MidiEditorManager, public CGUIHandler, public CWidgetOwner {
public:
    CMidiEditControl();
    ~CMidiEditControl() override;

    // Lays the control out for a client size (the first call reads the colour table).
    bool CreateEditWindow(int32_t width, int32_t height, bool eventListShown, bool controllerLaneShown);
    void Resize(int32_t width, int32_t height);
    void AttachContext(MidiEditorSession* context, bool resetView, bool resetPitch);
    // Paints the update rectangle (the whole control without one) into the off-screen
    // surface and returns it.
    CDrumBitmap* Paint(const pg::RECT* update = nullptr);
    CDrumBitmap& Offscreen() { return offscreen_; }

    // Mouse and keys in control coordinates: one widget captures a press until its release.
    void MouseDown(uint32_t flags, int32_t x, int32_t y, bool right);
    void MouseUp(uint32_t flags, int32_t x, int32_t y, bool right);
    // The middle button: its release with neither other button down frees the mouse.
    void MiddleDown();
    void MiddleUp();
    CDrumControl* CaptureWidget() const { return capture_; }
    // The mouse cursor the widget under the mouse (or holding it) asks for; the arrow
    // where none took the mouse.
    plat::win::HCURSOR CurrentCursor() const;
    CDrumControl* LastClickedWidget() const { return lastClicked_; }
    void MouseMove(uint32_t flags, int32_t x, int32_t y);
    void DoubleClick(uint32_t flags, int32_t x, int32_t y);
    void KeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
    // CWidgetOwner: the output name's menu and instrument editor, through the window.
    void ShowOutputMenu(pg::POINT p) override;
    void OpenInstrumentEditor() override;
    // The bar ruler and the play-cursor strip: a left press puts the project's play
    // cursor at the time under the mouse and a drag moves it; dragged beyond the
    // ruler's ends, the 50 ms timer scrolls the view (RulerAutoScroll).
    bool RulerDragging() const { return (stateFlags & kRulerDragBit) != 0; }
    void RulerAutoScroll();
    const pg::RECT& RulerArea() const { return rulerArea_; }

    // MidiEditorManager
    void SelectNotesOfPitch(int32_t pitch, bool select, bool exclusive) override;
    void SetPitchFilterOnly(int32_t pitch) override;
    void AddPitchFilter(int32_t pitch) override;
    void ClearPitchFilter() override;
    void UpdateView(bool keepPitch) override;
    void SetVisibleRange(double start, double end, bool onlyIfInside) override;
    void ZoomHorizontal(bool out, bool symmetric) override;
    void ZoomVertical(bool out) override;
    int32_t GetVisiblePitchCount() override { return keyboard.TopKey() - keyboard.BottomKey() + 1; }
    int32_t GetTopPitch() override { return keyboard.TopKey(); }
    int32_t GetBottomPitch() override { return keyboard.BottomKey(); }
    void* GetKeyboardLane() override { return &keyboard; }
    void SetEditorMode(int32_t newMode, bool fromOptions) override;
    // Opens the modeless quantize options (701) for the settings over the host window,
    // or closes them when they are open.
    void ToggleQuantizeOptions(QuantizeSettings* settings, const char* title) override;
    void PushUndoSnapshot() override;
    void RedrawArrangement() override;
    void MovePointerTo(int32_t x, int32_t y) override;
    void OnDataChanged() override;
    void OnEventsChanged(int32_t first, int32_t last, uint32_t flags) override;
    void OnSelectionChanged(int32_t first, int32_t last) override;
    void NotifyFilterListeners() override;

    void OnControlEvent(CDrumControl* sender, int kind, int value) override;
    void SetDrumMap(DrumMap* map, bool notify) override;
    // CWidgetOwner: the popup menu of a menu widget (tracked with the control's window as
    // owner, the choice set as the widget's selection), and the edit box (id 264 text,
    // 265 number) over a field, a child of the control's window.
    void ShowWidgetMenu(KelButtonMenu* menu, pg::POINT at) override;
    void OnPopupCommand(uint32_t id);
    void BeginTextEdit(KelTextEdit* field, pg::RECT r) override;
    void BeginNumberEdit(KelNumEdit* field, pg::RECT r) override;
    // Closes the edit box; with `take` its text goes to the field.
    void EndWidgetEdit(bool take);
    plat::win::HWND WidgetEditBox() const { return editBox_; }
    void ClampPitchRange();
    // View operations of the shortcuts, the wheel, the buttons and the presets.
    void SetViewLength(double length);
    void SetPitchSpan(float top, float bottom, bool keepCentre);
    void SetPitchSpanAround(float span, float centre);
    void ScrollPitch(bool down, bool byFraction);
    // The grid (0..13) and length (0..19) values of the editor's quantize settings,
    // chosen from their lists; other indexes are ignored. A triplet value with an even
    // tuplet divisor asks whether triplets should be set.
    void SetGridValue(int index);
    void SetLengthValue(int index);
    // The two lists select the current grid and length values.
    void RefreshQuantizeLists();
    // The project's time selection as the view ("Use Range as Section").
    void UseRangeAsSection();
    // The mouse tool: only its switch lit, the tool stored.
    void SetMouseTool(int32_t tool);
    // Playback from the editor (positions in milliseconds of the project); the play
    // switches follow.
    void PlaySoloFrom(double position);
    void PlayAllFrom(double position);
    void StopEditorPlayback(bool keepCursor);
    // The playback display of the frame (milliseconds from the object's start): the view
    // follows the position; the play switches show whether playback runs, solo or all.
    void OnPlayPosition(double ms, uint32_t now, bool buttonDown);
    void OnPlayStarted(double ms);
    void OnPlayStopped(double ms);
    // The time zoom bar pages the view by 7.5 % of its length.
    void ScrollTime(bool forward);
    // The project's play cursor to the object's start.
    void MoveCursorToObjectStart();
    // The output menu shows the name of the editor's MIDI output.
    void RefreshOutputName();
    // The hint switches show whether notes lie above or below the visible range.
    void UpdateOutOfViewHints();
    // The event list's first row follows the view; the scroll bar's range follows the list.
    void SyncListToView();
    void UpdateEventScrollRange();
    // Record options of the frame's menu (stored as given) and "Hide filtered MIDI data".
    void SetCycleRecordOption(int32_t value);
    void SetOverdubOption(int32_t value);
    void SetPlayWhileRecordingOption(int32_t value);
    void SetHideFilteredOption(bool on);
    // The controller lane's share of the height, by a quarter, kept within 0.1..0.6;
    // a change relays the window out.
    void AdjustControllerLaneHeight(bool grow);
    // The OK (keep) or Cancel button's request: the edits are kept or taken back and
    // the editor closes.
    void OnCloseRequest(bool keep);
    // View presets 0..3: store the view length and pitch range; recall the length and,
    // with `vertical`, the span around the current centre.
    void StoreViewPreset(int index);
    void RecallViewPreset(int index, bool horizontal, bool vertical);
    // The play position in quarter notes: with scroll mode the view follows it unless
    // an interaction holds the view (a press within the last 2000 ms, or a button down).
    void FollowPlayPosition(double position, uint32_t now, bool buttonDown);
    bool ViewHeld(uint32_t now, bool buttonDown);
    double playPosition = -1.0;
    // The horizontal zoom slider's range: the working copy's time bounds, 8 quarter
    // notes from the start when the end is not after the start (set on loading a
    // context and on every data change).
    double sliderLow = 1.0, sliderHigh = 5.0;
    uint32_t lastInputTime = 0;  // the last press on a lane, a bar or the ruler (0: none)
    // Reads the colour table from the skin again (it is read once per run otherwise).
    void ReloadColours() { ReadColours(); }
    // The widget placed under a skin key (none when the skin left it out).
    CDrumControl* WidgetOf(const std::string& key) const;
    const pg::RECT& NoteArea() const { return noteArea_; }
    const std::vector<CDrumControl*>& Widgets() const { return widgets_; }
    int32_t ControllerLaneHeight() const { return laneHeight_; }
    int32_t NarrowOffset() const { return narrowOffset_; }
    // The labels the last layout drew onto the background, with their rectangles.
    struct PlacedLabel {
        std::string key;
        pg::RECT rect;
    };
    const std::vector<PlacedLabel>& PlacedLabels() const { return labels_; }
    // The tooltip control over the control's window (made with the first layout that
    // has a window) and its tools: one per placed widget that has a tip.
    plat::win::HWND Tooltip() const { return tooltip_; }
    const std::vector<plat::win::TOOLINFO>& Tools() const { return tools_; }
    // A rectangle of the skin section placed as the layout places widgets (edges,
    // list offset); false when the skin lacks the key.
    bool SkinRect(const std::string& key, pg::RECT* r) const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The window that shows the control (the parent of its modeless dialogs), and the
    // quantize options' messages arriving there: cancelled (1536), changed (1537).
    plat::win::HWND hostWindow = nullptr;
    void QuantizeOptionsCancelled();
    void QuantizeOptionsChanged();
    CQuantOptionsDlg* QuantizeOptionsDialog() const { return quantDialog_.get(); }
    // The window that shows the control (none headless).
    CMidiEditControlFrame* frame = nullptr;

    MidiEditorView view;
    KeybCtrl keyboard;
    CDrumGUI grid;
    CCurveCtrl curve;
    // The event list, laid out at "eventList_bbox" while the list is shown.
    CMidiEventList eventList{&buffer};
    // The lane that gets keys first: the note grid, the controller lane or the event
    // list, whichever was pressed last (the note grid at the start).
    CDrumControl* KeyFocusWidget() const { return keyFocus_; }
    // The event list's scroll bar ("eventScroller"): its position is the list's first row.
    CDrumSlider eventScroller{false, true};
    // The kind the insert button and the status filter last used (1 "Note Off", 2 "Note On", ...).
    int32_t currentEventType = 0;
    // The zoom bars: time under the note area ("sliderWnd"), pitch beside the lanes
    // ("keybVertSlider"); laid out when the skin has them.
    ZoomControl hZoom{false}, vZoom{true};
    // The controller lane's panel left of the lane (while the lane shows).
    std::unique_ptr<CurveCtrlsForm> curveForm;
    // The drum-map options above the keyboard: the event list switch and the drum-map menu.
    std::unique_ptr<DrumMapOptionsForm> mapOptions;
    // Fills the drum-map menu: "Create a new Drum Map" (-1), "Open Drum Map Editor..."
    // (-2, a separator after), "sort Drum Map" (-3, a separator after), then the project's
    // maps; the track's map is selected.
    void BuildDrumMapMenu();
    double laneShare = 0.2;
    uint32_t stateFlags = 1;  // bit 0 event list shown, bit 1 controller lane shown, bit 9 a ruler drag
    static constexpr uint32_t kRulerDragBit = 0x200;
    static MidiEditorColours& Colours();
    // Frames of the skin: rectangle, light and dark colour.
    struct Frame {
        pg::RECT r;
        pg::COLORREF light, dark;
    };
    std::vector<Frame> frames;
    // Boxes (filled into both background images) and lines (end points as a rectangle,
    // drawn at every paint) of the skin.
    struct Box {
        pg::RECT r;
        pg::COLORREF colour;
    };
    std::vector<Box> boxes, lines;
    // Playback runs: the play cursor is drawn while the play position lies in the view.
    bool playing = false;
    bool soloPlayback = false;  // the running playback was started solo
    // The column of the play cursor last drawn (-1 none).
    int32_t playCursorX = -1;

private:
    void PlaceMenusAndFields();
    CDrumControl* PlaceMenu(std::unique_ptr<CDrumControl> w, const std::string& key, pg::POINT group);
    // The number fields and text displays, placed as the lists are.
    CDrumControl* PlaceNumberEdit(std::unique_ptr<CDrumControl> field, const std::string& key, pg::POINT group);
    CDrumControl* PlaceTextMenu(std::unique_ptr<CDrumControl> display, const std::string& key, pg::POINT group);
    void RebuildTooltips();
    void AskForTriplets(bool triplet);
    void ClearLayout();
    void LayoutFromSkin(bool firstTime, int32_t width, int32_t height);
    void ReadColours();
    void PlaceButton(CDrumControl* w, const std::string& key, int stringId, pg::POINT group);
    void PlaceLabel(const std::string& key, int stringId, pg::POINT group);
    pg::POINT ReadEdgeOffset(const std::string& key) const;
    void Invalidate(const pg::RECT& r);
    void DrawRuler();
    void UpdateSliderRange();
    bool PlaceZoomBar(ZoomControl* bar, const std::string& key, pg::RECT target);
    bool PlaceScroller(CDrumControl* bar, const std::string& key, pg::RECT target);
    void ScrollViewToListedEvents();
    bool ListActions(CDrumControl* sender);

    struct Placed {
        std::string key;
        std::unique_ptr<CDrumControl> widget;
    };
    std::vector<Placed> owned_;
    std::unique_ptr<CQuantOptionsDlg> quantDialog_;
    plat::win::HWND editBox_ = nullptr;
    plat::win::HWND tooltip_ = nullptr;
    std::vector<plat::win::TOOLINFO> tools_;
    int32_t nextToolId_ = 1;
    // The tools whose text follows the mouse, and the row and instrument the keyboard
    // lane's tip showed last (-1 none).
    uintptr_t keybToolId_ = 0, mapToolId_ = 0, curveToolId_ = 0;
    int32_t tipPitch_ = -1, tipInstrument_ = -1;
    void AddTool(const pg::RECT& r, const char* text, uintptr_t* id);
    void SetToolText(uintptr_t id, const std::string& text);
    void UpdateMouseTooltips(int32_t x, int32_t y);
    KelTextEdit* editText_ = nullptr;
    KelNumEdit* editNumber_ = nullptr;
    void OpenEditBox(int id, pg::RECT r, const std::string& text);
    std::vector<CDrumControl*> widgets_;  // paint and hit order
    std::vector<PlacedLabel> labels_;
    CDrumControl* capture_ = nullptr;
    CDrumControl* lastClicked_ = nullptr;
    CDrumControl* cursorWidget_ = nullptr;  // the widget that took the last mouse event
    CDrumControl* keyFocus_ = &grid;
    // Left, right and middle down; the mouse is freed when none is.
    bool buttonsDown_[3] = {false, false, false};
    // Set when a widget's popup menu closes: the next left press does not capture.
    bool swallowNextClick_ = false;
    KelButtonMenu* pendingMenu_ = nullptr;  // the menu widget whose popup is open
    CDrumBitmap offscreen_, passive_, active_, scratchPassive_, scratchActive_;
    pg::RECT noteArea_{}, keybArea_{}, rulerArea_{}, playCursorArea_{};
    int32_t rulerX_ = 0;  // the last mouse x of a ruler drag
    uint32_t rulerKeys_ = 0;
    void RulerSetCursor(int32_t x);
    pg::RECT dirty_{};
    int32_t width_ = 0, height_ = 0, designW_ = 0, designH_ = 0, dx_ = 0, dy_ = 0;
    int32_t laneHeight_ = 180, narrowOffset_ = 0;
    pg::POINT drumOffset_{}, listOffset_{}, narrow_{}, ctrlShift_{};
    bool created_ = false;
};
