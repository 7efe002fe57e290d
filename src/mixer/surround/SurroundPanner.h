// The surround panner window: one modeless window per sound source (a track of a
// virtual project or one object), showing the speakers and the source in a field
// of 1000 x 666 units. Dragging the source with the mouse moves the source's
// position and recomputes its speaker gains; Cancel restores the pan info as it
// was when the window opened, OK keeps it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Records.h"
#include "mixer/surround/PannerLabels.h"
#include "mixer/surround/SurroundAutomation.h"
#include "mixer/surround/SurroundPannerField.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/display/BK_PeakMeter.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/input/BK_UniButton.h"

class CBK_DialogSkin;

constexpr int kPannerTemplate = 359;
// The help context of the panner window (the program's help page of its template).
constexpr uint32_t kPannerHelpContext = 131431;
enum : int {
    kPannerFieldBox = 525, kPannerEditX = 102, kPannerEditY = 530, kPannerCenterEdit = 114, kPannerCenterLabel = 4396,
    kPannerCenterPercent = 4401, kPannerLfeEdit = 532, kPannerLfeLabel = 4386, kPannerLfeUnit = 4387,
    kPannerModeCombo = 4403, kPannerGroupCombo = 4070, kPannerChannelCombo = 560, kPannerDelayLeft = 4391,
    kPannerDelayRight = 4392, kPannerSourceModeCombo = 4408, kPannerLfeOnly = 4483, kPannerChannelVolume = 527,
    kPannerChannelMute = 4393, kPannerAutomationOn = 550, kPannerAutomationDraw = 555,
    kPannerPanSetup = 545, kPannerSpeakerSetup = 103, kPannerShowVolume = 552, kPannerShowNames = 554, kPannerShowField = 553,
    kPannerShowDelay = 4385, kPannerTwoChannel = 567, kPannerFadeBar = 559, kPannerFadeText = 564,
    kPannerPresetCombo = 1171, kPannerPresetLoad = 190, kPannerPresetSave = 191, kPannerPresetDelete = 194,
    kPannerInputMeter = 4411, kPannerOutputMeter = 4412, kPannerOutputLabels = 4417, kPannerRecordIndicator = 551,
    kPannerPlayStop = 546, kPannerHelp = 57670, kPannerLfeSettings = 115, kPannerDivergencyEdit = 4406, kPannerDivergencyLabel = 4388, kPannerDivergencyUnit = 4400, kPannerModeLabel = 4402, kPannerSourceModeLabel = 4404,
    kPannerLegendX = 4405, kPannerLegendY = 4389, kPannerInputTitle = 4413, kPannerLoadGlobalSpeakers = 1170
};
// The field's background colour (the scales beside it are filled with it too).
constexpr COLORREF kPannerFieldBackground = plat::gfx::RGB(21, 29, 50);
// The scales' strips: the one above the field 12 pixels high, the one left of it 25 wide.
constexpr int32_t kPannerLegendHeight = 12, kPannerLegendWidth = 25;
// The pixels kept free between two neighbouring output meter labels, and the
// smallest font height they are shrunk to for it.
constexpr int32_t kPannerMeterLabelGap = 3, kPannerMeterLabelMinFont = 9;
// The window's timer that reads the level meters, every 100 ms.
constexpr uintptr_t kPannerMeterTimer = 31278;
// The track flag of "2 Channel Surround On": a track of a stereo project panned by
// its surround panner and folded to stereo; the project flag that any track has it.
constexpr uint32_t kTrackTwoChannelSurround = 0x10000, kProjectTwoChannelSurround = 0x10000;

// Field groups of CopySurroundPanInfo, one bit each: positions x and y, fade offset,
// curve and length, auto length mode, sigma level and flag, LFE volume and switch,
// track flags, pan flags, matrix, delays, channel offsets, gains, source mode, panner
// mode, pair offset, centre level, channel flags, pan-law level, and bit 22 to copy
// the track flags whole (else the destination keeps its "Only to LFE").
constexpr uint32_t kCopyAllPanFields = 0x7FFFFF;
// What linked tracks and pan groups share: not the positions, the LFE settings, the
// pan flags, the matrix, the source mode or the pair offset.
constexpr uint32_t kCopyLinkedPanFields = kCopyAllPanFields & ~((1u << 0) | (1u << 1) | (1u << 8) | (1u << 9) |
                                                                (1u << 11) | (1u << 12) | (1u << 16) | (1u << 18) |
                                                                (1u << 22));
SurroundPanInfo* CopySurroundPanInfo(SurroundPanInfo* destination, const SurroundPanInfo* source, uint32_t flags);
// A delay typed in milliseconds as samples at the rate (negative counts as 0).
int32_t PannerDelaySamples(double ms, double rate);
// The LFE level typed in dB: while the LFE is off only switches it on at its
// level; else stores the level limited to -90..10 dB and switches it on.
void TypeLfeLevel(SurroundPanInfo* sp, double db);

// The field rectangle in the window's client pixels and the conversions between
// field units and pixels (offsets from the field's top-left corner).
struct PannerField {
    int16_t left = 0, top = 0, right = 0, bottom = 0, baseRight = 0, baseBottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    int32_t FieldToPixelX(double x) const;
    int32_t FieldToPixelY(double y) const;
    int32_t PixelToFieldX(int32_t px) const;
    int32_t PixelToFieldY(int32_t py) const;
};

// Shortens a speaker name for a label: the first character, every character after
// a blank, every capital and digit, at most size - 1 of them; false when nothing
// was taken (always with size 0, which writes nothing).
bool AbbreviateName(const char* name, char* buffer, int size);

// The field of a zoom step: the step is limited to 2..7 and scales the base right
// edge by 1.1 to its power; the height keeps 2/3 of the width.
void ZoomPannerField(PannerField* f, int32_t zoom);

// The field after a size change in the free area (client pixels): at its left and top,
// the largest zoom step (at least 1) whose right and bottom edges stay in the area, its
// right edge 1.1 to the step's power times the base right (step 1 the base itself), 2/3
// as high as wide; the angle mode (2) shifted right by a quarter of the spare width.
// The step goes to *zoom.
PannerField FieldForFreeArea(const RECT& area, int16_t baseRight, int16_t baseBottom, int32_t pannerMode, int32_t* zoom);

// The top of a new panner of the track with the number: the panners of successive
// tracks cascade 45 pixels apart within the free height (0 when there is none).
int32_t CascadePannerTop(int32_t trackNumber, int32_t clientHeight, int32_t windowHeight);

// The drag constraints while a key is held: none, keep x (Y or Z), keep y (X), keep
// the distance from the field centre (C), keep the direction from the centre (A).
enum : int { kDragFree = -1, kDragKeepX = 0, kDragKeepY = 1, kDragKeepDistance = 2, kDragKeepDirection = 3 };
constexpr double kDragNotTaken = -1000.0;
// The window's rectangle while an edge is dragged (edge as WMSZ_: 1 left, 2 right,
// 3 top, 6 bottom, the corners between): at least 1.05 x 1.13 of the window's first
// size, the aspect of that minimum kept (the bottom edge sizes the width with the
// height, every other edge the height with the width).
void PannerSizingRect(int edge, int32_t baseWidth, int32_t baseHeight, RECT* r);

// Moves a requested position (x, y) under a constraint from the current position;
// the distance or direction is taken into cache once per drag (kDragNotTaken before).
void ConstrainSourceMove(int constraint, double currentX, double currentY, double* x, double* y, double* cache);

// The panner's values of its skin (section "Qor-PanSur" of the skin style file), each
// with its default when the skin lacks it.
struct PannerSkinValues {
    RECT recordButton{0, 232, 26, 246}, inputPeakPicture{0, 0, 40, 232}, outputPeakPicture{40, 0, 152, 232};
    int32_t inputPeaks = 2, inputThickness = 7, inputDistance = 21, inputOffset = 2, inputRange = -60,
            inputHeadBuffer = 20, inputHighPos = 84, inputLowPos = 207, inputHighLevel = -10, inputLowLevel = -80;
    int32_t outputOffset = 22, outputRange = -80, outputHeadBuffer = 20, outputHighPos = 84, outputLowPos = 207,
            outputHighLevel = -10, outputLowLevel = -80;
    int32_t peakMaxThickness = 3, peakMaxGap = 0;
    COLORREF peakMaxColour = plat::gfx::RGB(255, 0, 0);
    PannerSkinColors colours;
};
constexpr const char* kPannerSkinSection = "Qor-PanSur";
// Reads the values from the style file of the skin folder (defaults where a key or the file is missing).
PannerSkinValues ReadPannerSkinValues(const std::string& folder);

// The panner's skinned lists: every entry of the preset, mode, source-mode, speaker
// and group lists can be picked (none carries the library's "enabled" item data).
class CPansurComboBox : public CBK_ComboBox {
public:
    int IsItemEnabled(int) override { return 1; }
    // A click on the drop button opens the menu; the focus then goes back to home.
    void OnReleased(CBK_ControlEvent& event, UINT keys, const POINT* pt) override;
    void SetFocusHome(HWND home) { focusHome = home; }

private:
    HWND focusHome = nullptr;
};

class CPANSUR : public CBK_BeautyDialog, public CBK_EditListener {
public:
    // The stereo template (2188) makes the small stereo panner of a track.
    CPANSUR(HWND parent, SurroundPanInfo* pan, ProjektInfo* project, bool force, int templateId = kPannerTemplate);
    bool IsStereoPanner() const { return stereo; }
    // The last position playback reached for this panner (-1 none), and whether the
    // automated position read there still waits to be shown.
    std::atomic<int32_t> playedPosition{-1};
    std::atomic<bool> playedMoved{false};
    // Playback thread: remembers the position and, while the automation is read (not
    // written), takes the automated source position at it.
    void FollowPlayedPosition(int32_t position);
    // User-interface thread: repaints the field when a played position moved it.
    void ShowPlayedPosition();
    ~CPANSUR() override;

    ProjektInfo* Project() const { return project; }
    SampleInfo* Track() const { return track; }
    SurroundPanInfo* Pan() const { return pan; }
    const PannerField& Field() const { return field; }
    int16_t TrackNumber() const { return trackNumber; }
    std::string Title() const;
    // Moves the selected source point to a pixel of the window's client area (its
    // partner follows by the source mode); refused while Shift is held.
    void MoveSourceToPixel(int32_t px, int32_t py);
    int SelectedPoint() const { return selectedPoint; }
    // The source mode: 0 "Mono" .. 5 "Stereo Thru" (others ignored).
    void SetSourceMode(int32_t mode);
    const SurroundPath& DrawnPath() const { return path; }
    bool DrawMode() const { return drawMode; }
    const PannerBalls& Balls() const { return balls; }
    const PannerSkinValues& Skin() const { return skinValues; }
    // The skin did not load: the window was told so and set up nothing.
    bool SkinMissing() const { return skinMissing; }
    // "Pan-Setup...": the pan settings dialog; Cancel restores the offset, the
    // character, the constant-sum level and flag and the project's linking.
    int OpenPanSettings();
    void PanSettingsChanged(bool copyAll);
    void Close(bool cancel);
    // A track of a stereo project switched to "2 Channel Surround On" shown with the
    // surround template.
    bool IsTwoChannelWindow() const { return twoChannel; }
    // "2 Channel Surround On" switched: the track's flag, its EQ bands to their
    // defaults when switched on, then the window closes as with OK and the main
    // frame opens the track's panner again in the form that fits.
    void SwitchTwoChannelSurround(bool on);
    // The fade-length scroll bar's code (SB_*) and thumb position: FadeLenght within 0..100.
    void ScrollFadeLength(int code, int thumb);
    // Touch writing while the project plays: a source held on the field with the
    // track's automation on writes its position into slots 1 and 19 from the last
    // written play position to `position` (-1: the output unit's); past the end of a
    // marked range of 32001 samples or more the hold ends as a release.
    void WriteAutomationAtPlay(int32_t position);
    bool Dragging() const { return dragging; }
    // The pointer's last place on the field (pixels of the window; -5000: none).
    plat::win::POINT LastPointer() const { return {lastPointerX, lastPointerY}; }
    // The window's size when it was made (the edge drags keep 1.05 x 1.13 of it).
    int32_t BaseWindowWidth() const { return baseWindowW; }
    int32_t BaseWindowHeight() const { return baseWindowH; }
    // The level meters: the source's two inputs and the speaker feeds (by output
    // channel), read from the pan info's meter block on the window's timer.
    const CBK_PeakMeterCtrl& InputMeter() const { return inputMeter; }
    const CBK_PeakMeterCtrl& OutputMeter() const { return outputMeter; }
    void ReadMeters();
    // The skinned controls of the window's template, by control id (null: not registered).
    const CBK_UniButton* SkinnedButton(int id) const;
    const CBK_Static* SkinnedLabel(int id) const;
    const CBK_Edit* SkinnedEdit(int id) const;
    // The skinned list of a combo box id (null: a plain list or none).
    CPansurComboBox* SkinnedCombo(int id);
    // Shows or hides a control; a skinned list through its drop button.
    void ShowPannerControl(int id, bool show);
    // The stereo panner's knobs: 0 the pan (1024), 1 the width (1025).
    const CBK_Knob& StereoKnob(int i) const { return knobs[i & 1]; }
    void TurnStereoKnob(HWND knob, int32_t value);
    const CPansurBKStatic& OutputLabelControl() const { return outputLabels; }
    const CPansurBKLabel& LegendX() const { return legendX; }
    const CPansurBKLabel& LegendY() const { return legendY; }
    // An edit stepped by the control (drag, wheel or key) reports its new value.
    void OnEditChange(CBK_ControlEvent& e) override;
    // The key of the open speaker matrix (matrix mode), 0 without one.
    int32_t MatrixKey() const { return matrixKey; }

    // Whether the window's track has its surround automation on; the pan info's
    // PanFlags bit 1 follows. False without a track.
    bool IsPannerAutomationOn();
    // The automated position at a sample position (-1: the range start) becomes the
    // shown source while automation is on.
    void ReadPannerAutomation(int32_t position);
    // Ends writing the automation: the record indicator and "Draw" off and disabled,
    // the recorded path freed, the field and the controls shown again.
    void LeaveAutomationWriting();
    // Groups of controls (kPannerGroup* bits): action 1 writes their values, 2 shows
    // them (by the layout bits), 3 hides them.
    void UpdateControlGroups(int action, uint32_t groups);
    // The surround controls enabled exactly when the window is not in its stereo
    // state, the stereo controls exactly when it is.
    void EnableSurroundControls(bool stereoState);
    // The output meter's channels and the speaker labels under it for the setup.
    void BuildOutputMeterLabels(SurroundSetup* setup);
    struct MeterLabel {
        std::string text;
        int32_t x = 0, y = 0;
    };
    const std::vector<MeterLabel>& OutputMeterLabels() const { return meterLabels; }
    uint32_t LayoutFlags() const { return layoutFlags; }
    void SetPannerTitle();
    // The paint refresh followed by the source's position shown again.
    void RepaintPanner();
    // The controls brought up to date (layout: with a new layout).
    void RefreshPannerControls(bool layout);
    // With the project's tracks linked, every other track takes this panner's
    // settings; whether it copied.
    bool PropagatePannerToAllTracks(bool always = false);
    // The field and the window sized for a zoom step (2..7, 1.1 to its power).
    void ApplyPannerZoom(int32_t zoom);
    // The base field taken from the template's hidden box (takeBase) and the window's size.
    void SetFieldGeometry(bool takeBase);
    // After a size change: the controls moved by the change, by their ids.
    void RelayoutPannerControls();
    // The preset row's Load, Save and chosen entry.
    void LoadPannerSetup();
    void SavePannerSetup();
    void SelectPannerPreset(int comboId);
    // The check marks of the commands 265, 266 and 267 (one of the three at a time).
    int32_t MeterLabelCheck() const { return meterCheck; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void PostNcDestroy() override;

private:
    bool LoadPannerSkin();
    // The template's controls bound to the skin one by one under their skin names.
    void RegisterPannerControls(CBK_DialogSkin& skin);
    // The scales' places and drawing ranges around the field.
    void PlaceLegends();
    void Paint(plat::gfx::HDC dc);
    void ShowPosition();
    void Recompute();
    void ShowChannel();
    // Fills the channel combo with the setup's speakers: item 0 selected and made the
    // channel, or (keep) the selected item kept where the setup still has it.
    void FillChannelCombo(bool keep);
    void TakeEdit(int id);
    // The points, partner and matrix of source `mode`, coming from the mode `before`
    // that the window showed (no recompute, no copy to linked tracks).
    void ApplySourceMode(int32_t mode, int32_t before);
    void SetPannerMode(int32_t mode);
    void SetPanGroup(int32_t group);
    void FollowPartner(int from);
    // A source point within `square` pixels of (x, y); with `automated` the first
    // point is looked for at its automated place.
    int32_t HitSourcePoint(int32_t x, int32_t y, int32_t square = 8, bool automated = false) const;
    int32_t HitSpeaker(int32_t x, int32_t y) const;
    // A regular speaker point within `square` pixels, in any mode.
    int32_t SpeakerUnder(int32_t x, int32_t y, int32_t square) const;
    void DragSpeakerTo(int32_t px, int32_t py);
    bool IsLfeChannel() const;
    void ShowStereoPanValues(bool keepTyped = false);
    void ShowPannerMode();
    void ReadSpeakerLayout();
    bool StereoCommand(int id, int code);
    void SetAutomationOn(bool on);
    void SetDrawMode(bool on);
    void StartWriting();
    void StopWriting();
    // A press at (px, py); `movesFirstPoint` when the press is about source point 0
    // (a touch then writes from the pressed place).
    void OnFieldPress(int32_t px, int32_t py, bool movesFirstPoint);
    void OnFieldRelease();
    // Writes the held position from the last written one to `now`; `closing` writes a
    // stretch shorter than half a block too (the hold ends there).
    void WriteHeldPositionTo(int32_t now, bool closing);
    // A release of the button on the field at (px, py): the dragged speaker or source
    // takes the position, the automation end rules run, and the project counts a change.
    void ReleaseFieldAt(int32_t px, int32_t py);
    void ShowTwoChannelBox();
    void ShowFadeLength();
    // The preset row: the preset folder's files of the window's kind (".sur" for an
    // object or a surround-routed track, else ".pan"), chosen, loaded, saved, deleted.
    std::string PresetExtension() const;
    void FillPannerPresetList();
    void LoadPreset(const std::string& path);
    void PresetCommand(int id);
    std::string SelectedPresetPath(int comboId);
    void UpdateControls();
    // Matrix mode shows the speaker matrix over the field; on again closes and reopens it.
    void ShowMatrix(bool on);
    void RelayoutAfterSize();
    void SetupMeters();
    void PaintRefresh();
    // Play/Stop and the space bar: the project's playback started or stopped.
    void TogglePlay();
    void ShowDivergencyLabels();
    bool firstPaint = true;
    CBK_PeakMeterCtrl inputMeter, outputMeter;
    CBK_DIB meterUnlit, meterLit;
    // The skin's meter pictures (unlit, lit) of the input (0) and output (1) meter,
    // empty where the skin's pictures do not hold the rectangle.
    CBK_DIB skinMeterPictures[2][2];
    int32_t outputChannels = 0;
    std::vector<MeterLabel> meterLabels;
    uint32_t layoutFlags = 0;
    int32_t meterCheck = 0;
    int32_t matrixKey = 0;
    // Sizing by an edge drag: the client size at the last relayout (-1 before the first
    // drag).
    bool userSizing = false;
    int32_t lastClientW = -1, lastClientH = -1;
    bool twoChannel = false;
    bool inputDisabled = false;
    int32_t lastWritten = -1;  // the play position writing goes on from
    int32_t lastShownAt = -1;          // play position the automated source was last shown at
    int32_t showInterval = 2000;       // samples between two showings while playing
    int32_t channel = 0;
    int selectedPoint = 0;
    int32_t appliedSourceMode = 0;  // the source mode the window last laid its points out for
    int32_t draggedSpeaker = -1;
    LPARAM lastDragPoint = 0;
    // The last pointer position on the field in pixels (-5000: none since activation):
    // a press, a move, a release, or the automated source shown.
    int32_t lastPointerX = -5000, lastPointerY = -5000;
    bool drawMode = false;
    bool stereo = false, fillingStereo = false;
    int32_t savedStereo[3] = {};  // pan, damping, channel flags of the track when opened
    float savedWidth = 0.0f;
    SurroundPath path;
    PannerBalls balls;

    ProjektInfo* project;
    SampleInfo* track = nullptr;
    SurroundPanInfo* pan;
    SurroundPanInfo saved{};
    int16_t trackNumber = -1;
    bool surroundLayout = false, forced = false, dragging = false, firstShow = true, closing = false;
    PannerField field;
    int32_t baseWindowW = 0, baseWindowH = 0;
    PannerSkinValues skinValues;
    bool skinMissing = false;
    bool fieldShown = true;  // false in matrix mode, where the matrix window stands for it
    bool pointsMissing = false;  // a ball picture failed: the field has no points to use
    CBK_ColorFrame frames[7];
    CBK_UniButton buttons[32];
    int buttonCount = 0;
    CBK_Static labels[32];
    int labelCount = 0;
    CBK_Edit edits[12];
    CBK_ColorFrame editFrames[12];
    int editCount = 0;
    CPansurComboBox combos[5];
    int comboCount = 0;
    CBK_Knob knobs[2];  // the stereo panner's pan and width
    CPansurBKStatic outputLabels;
    CPansurBKLabel legendX, legendY;
    double dragCache = kDragNotTaken;
    // The drag constraint of the key held (set on key down, kDragFree on key up) and
    // whether Ctrl was pressed since (a drag then changes the pair's offset).
    int dragConstraint = kDragFree;
    bool pairOffsetKey = false;
};

// Opens the panner of a track (object null) or of an object, or activates the one
// that is open. Only virtual projects have panners.
void OpenSurroundPanner(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, bool force);
// Sends an open panner of the track Cancel (cancel nonzero) or OK.
void ClosePannerOfTrack(ProjektInfo* pi, SampleInfo* track, int cancel);
// Closes every open panner of the project's tracks and objects.
void CloseAllPanners(ProjektInfo* pi, int cancel);
// Brings the open panners of the project's tracks (but the track numbered except)
// and of its objects up to date: mode 0 their controls with a new layout, mode 1
// the source's position.
void RefreshOpenPanners(int mode, int32_t exceptTrack, ProjektInfo* pi);
// The pan info of the track numbered `trackNumber` copied to every other track with
// the link set, their gains recomputed and an open panner of each shown again.
void CopyPannerToAllTracks(int32_t trackNumber, ProjektInfo* pi);
// The open panners follow a position: with surround on, every track's (written or
// read automation), then the mixer's surround displays; without, the tracks switched
// to "2 Channel Surround On", at the range start.
void UpdatePannersAtPosition(int32_t position, ProjektInfo* pi);
// Every played buffer: each open panner of the project remembers the position and a
// panner reading its automation takes the source position there (playback thread);
// ShowPlayedPanners repaints the ones that moved (user-interface thread).
void FollowPannersAtPlay(ProjektInfo* pi, int32_t position);
void ShowPlayedPanners(ProjektInfo* pi);
void UpdateTrackPanner(int32_t position, SampleInfo* track);
// "2 Channel Surround On" of a track: operation 0 clears it (0), -2 asks (the bit),
// -1 toggles it (the new state), anything else sets it (1).
int SetTwoChannelSurround(ProjektInfo* pi, SampleInfo* track, int operation);
// After a room simulation split into a front and a rear object on two tracks: the
// tracks' sources placed front centre and rear centre with their fades; with
// twoChannel both switched to "2 Channel Surround On"; their automation cleared.
void AssignSplitSurroundTracks(ProjektInfo* pi, int32_t frontTrack, int32_t rearTrack, int twoChannel);
// Whether one of the setup's speakers stands in the middle column.
bool HasCenterSpeaker(const SurroundSetup* setup);
// The command ids of the three check marks of the panner (no template has them).
constexpr int kPannerCheck265 = 265, kPannerCheck266 = 266, kPannerCheck267 = 267;
// The panner's control groups (UpdateControlGroups).
enum : uint32_t {
    kPannerGroupMode = 0x1, kPannerGroupSourceMode = 0x2, kPannerGroupPosition = 0x4, kPannerGroupDivergency = 0x8,
    kPannerGroupPanSetup = 0x10, kPannerGroupCentre = 0x20, kPannerGroupLfe = 0x40, kPannerGroupChannel = 0x80,
    kPannerGroupAutomation = 0x100, kPannerGroupLinkGroup = 0x200, kPannerGroupPresets = 0x400,
    kPannerGroupField = 0x800, kPannerGroupMeters = 0x1000, kPannerGroupDisplay = 0x2000,
    kPannerGroupTwoChannel = 0x4000, kPannerGroupMatrix = 0x8000, kPannerGroupSetup = 0x10000,
    kPannerAllGroups = 0x1FFFF
};
// Cancels an open panner of the object (before its pan info is freed).
void CancelObjectPanner(PlayListEntry* object);
// The open panner bound to the pan info, or null.
CPANSUR* PannerOf(SurroundPanInfo* sp);

// The private message that makes an open panner show its source's position again.
constexpr unsigned kPannerRefreshMessage = 0x0400 + 1388;
// The surround pan display of a mixer strip.
constexpr int32_t kSurroundPanDisplay = 206;
// The track flag of a shown pan curve (its surround path follows slots 1 and 19).
constexpr uint32_t kTrackPanCurveOn = 0x40000;
// An open panner of the pan info shows the position again (safe from any thread).
void RefreshSurroundPanner(SurroundPanInfo* sp);
// A track's source to x (0..1000) of the field, its gains recomputed.
void SetTrackSurroundPosition(ProjektInfo* pi, SampleInfo* track, int32_t x);
// The strips' surround pan displays (and the panners of tracks whose pan curve is
// on) at a played position: the automation's position while the pan curve is on,
// else the source's own; no point in matrix mode. With redraw (user-interface
// thread) the displays are drawn at once; otherwise (the playback thread) only their
// values change and RedrawSurroundDisplays draws them later.
void UpdateStripSurroundDisplays(ProjektInfo* pi, int32_t position, bool redraw);
void RedrawSurroundDisplays(ProjektInfo* pi);
// Relayout, the displays at the cursor, the open panners and the mixer repainted.
void RefreshSurroundDisplays(ProjektInfo* pi);
// The touch writing of every open panner of the playing project (user-interface
// thread, on the meter tick while the project plays).
void WritePannerAutomationAtPlay(ProjektInfo* pi);
// Bit 16 of the project's flag word exactly when a track has "2 Channel Surround On".
void UpdateTwoChannelSurroundFlag(ProjektInfo* pi);
// Makes the first tracks of a project discrete feeds of its surround bus: track i
// (i below the speaker count) plays only to the speaker whose output channel is i
// (matrix mode, 0.5 from each side; the LFE speaker's track only to the LFE),
// named after it with copyNames. Nothing without a surround bus behind those tracks.
void RouteTracksToSurroundBus(ProjektInfo* pi, bool copyNames);
// Reads a panner file (.sur) into the track's panner, then refreshes the displays.
bool LoadSurroundPreset(ProjektInfo* pi, SampleInfo* track, const std::string& path);
