// The editor of the multiband dynamics effect (effect 234) on template 1694: per
// band six value edits served by one fader, a characteristic list, Solo and a ratio
// reset; the band count, separation quality, linking, look-ahead, bypass switches,
// output gain, meters, the transfer graph of the current band and the crossover
// graph with three draggable crossover handles; ".mdy" presets. Every control
// writes its parameter into the effect at once.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/EnhancerRecords.h"
#include "DSP/dynamics/MultibandRecords.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_PointField.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

struct EditorRequest;
struct DSPA_ParamLink;

// The rows of the band columns, in the order of the band faders' modes.
enum MbRow : int32_t { kMbGain = 0, kMbRatio, kMbThresh, kMbAttack, kMbRelease, kMbGate, kMbRows };

// The band values when the editor opened (one record for the program); the preset
// list's entry 221 writes them back.
struct MultibandOpeningValuesRecord {
    float attack[4] = {20, 20, 20, 20}, release[4] = {100, 100, 100, 100}, center[4] = {-6, -6, -6, -6};
    float ratio[4] = {2, 2, 2, 2}, threshold[4] = {-100, -100, -100, -100};
    int32_t typ[4] = {1, 1, 1, 1};
    float volband[4] = {0, 0, 0, 0};
};
extern MultibandOpeningValuesRecord MultibandOpeningValues;
extern int32_t MultibandPresetIndex;
extern std::string MultibandLoadFolder, MultibandSaveFolder, MultibandOtherPresetPath;

// A band fader's position for a row's value, and the value of a position ("typ" 3,
// "Limiter", gives the Ratio row twice the range).
int32_t MbFaderPosition(int32_t row, double value, int32_t typ);
double MbFaderValue(int32_t row, int32_t pos, int32_t typ);
// The parameter name of a row.
const char* MbRowName(int32_t row);

// Stores a typed value of a row into band `band` with the row's limits, copies it to
// every band while the bands are linked, and answers the text the edit shows after
// a clamp (empty when the value was taken as typed; Ratio always rewrites).
std::string MbStoreBandValue(DSPA_Engine* e, int32_t row, int32_t band, double typed);
// A value from a band fader or a characteristic: stored, then linked.
void MbStoreLinked(DSPA_Engine* e, int32_t row, int32_t band, double value);

// Keeps "freq1" <= "freq2" <= "freq3" (spaced by the factor k) for the band layout.
void MbOrderCrossovers(DSPA_Engine* e, float k);
// The characteristic of list index 0..5 into the current band ("Band"); linked bands
// take it too, "thresgain" excepted.
void MbApplyCharacteristic(DSPA_Engine* e, int32_t index);

// The multiband editor's display set-up from its dialog (flags 4: at the editor's opening).
void SetupMultibandDisplay(DSPA_Engine* e, plat::win::HWND dialog, uint32_t flags);
// One band's gain display (band 1..4) of the multiband editor in `window` drawn again
// with the display value `db`; flags 16 draws without erasing the background, and
// -90 or 0 with flags 16 shows it empty. Nothing without a window or meter rectangle.
void DrawBandDisplay(DSPA_Engine* e, plat::win::HWND window, const MeterLayout& layout, float db, int32_t band,
                     int32_t flags);
// Designs the crossover filters at `sampleRate` (under the DSP lock), measures the
// crossovers the editor shows as numbers and dotted lines, and, with a window, draws
// the band graph of the layout (the top band of two or three in the fourth slot).
void UpdateMultibandDisplay(DSPA_Engine* e, plat::win::HWND window, int32_t sampleRate, plat::gfx::DC* dc);
// The band graph of up to four band responses (none: the band does not exist), with
// the effect's solo state.
void DrawMultibandGraph(DSPA_Engine* e, plat::win::HWND window, const float* const bands[4], int32_t sampleRate,
                        plat::gfx::DC* dc);
// The current band's values into every band ("thresgain" excepted); with onlyLinked
// only while the bands are linked.
void MbCopyBandToAll(DSPA_Engine* e, bool onlyLinked);
// The band layout of "FilterType" c: the current band moved to one that exists, the
// crossovers above 1 Hz and in order.
void MbSetBandCount(DSPA_Engine* e, int32_t filterType);
// A crossover handle's frequency limits (Hz) and the move of handle i to f, pushing
// its neighbours; false when f lies outside the limits.
bool MbCanMoveCrossover(const CrossoverLimits& l, int32_t i, double f);
void MbMoveCrossover(DSPA_Engine* e, int32_t i, double f);
// A frequency inside crossover i's limits (the axes take logarithms of it).
double MbClampCrossover(const CrossoverLimits& l, int32_t i, double f);

// ".mdy" presets: section "MultiDynamics". Reading takes every missing or bad value
// from its default and the effect's limits; false when the file does not exist.
bool ReadMultibandPreset(DSPA_Engine* e, const std::string& path);
bool WriteMultibandPreset(DSPA_Engine* e, const std::string& path);

struct MultibandEditorObject : RealtimeEditorObject {
    using RealtimeEditorObject::RealtimeEditorObject;
    int32_t rememberedRow = 496;  // the band faders' row at the last close (its band-1 edit)
};

class CCOMPRMULTI : public CBK_BeautyDialog, public CIBK_PointFieldInterface {
public:
    CCOMPRMULTI(DSPA_Engine* engine, MultibandEditorObject* editor, HWND parent);
    ~CCOMPRMULTI() override;

    bool IsBandActive(int32_t band) const;
    void RefreshBandEdits();
    void RefreshAllControls();
    // The paint's refresh: a new layout the engine asked for, then every control from
    // the effect.
    void OnPaint();
    void ReinitEngineDisplay();
    void ApplyBandLayout();
    // The crossover settings into the design; with a drawing context the band graph too.
    void ApplyFilterSettings(plat::gfx::HDC dc = nullptr);
    void ShowCutoffFrequencies();
    void SelectBand(int32_t band);
    void SelectRow(int32_t row);
    int32_t CurrentRow() const { return row_; }
    void PlaceCrossoverPoints();
    void RedrawCrossoverField();
    double FrequencyFromX(int32_t x) const;
    int32_t XFromFrequency(double hz) const;
    CBK_PointField& CrossoverField() { return field_; }
    // Whether this opening stopped playback through the effect and started it again.
    bool RestartedPlayback() const { return restart_; }
    // The gain reduction (dB, 0 or below) the meter shows for band 1..4.
    float BandReduction(int32_t band) const { return band >= 1 && band <= 4 ? rec_->bandDisplay[band - 1] : 0.0f; }

    // Point field owner.
    void DrawBackground(HWND, plat::gfx::HDC dc) override { DrawCrossoverLines(dc); }
    bool CanMovePoint(int index, const PointFieldValue* value) override {
        return !value || CanMoveCrossoverPoint(index, value->x);
    }
    bool PointMoved(int index) override {
        OnCrossoverPointMoved(index);
        return true;
    }
    // The crossover handles: may handle i go to x (within its crossover's limits), and
    // a handle moved (its crossover set, the neighbours pushed apart).
    bool CanMoveCrossoverPoint(int index, double x);
    void OnCrossoverPointMoved(int index);
    // The band graph with the crossovers' dotted lines (the point field's background).
    void DrawCrossoverLines(plat::gfx::HDC dc);
    // The message handlers: "Bypass All" sets "bypflag"; "Create Copy" the copy choice;
    // the surround strip's message 1384; the faders' scroll messages; the first showing
    // (caption, preset list, the chain limiter's state).
    void OnBypassAll();
    void OnCreateCopy();
    int32_t OnSubFormMessage(WPARAM w, LPARAM l);
    void OnVScroll(int32_t code, int32_t position, HWND source);
    void OnHScroll(int32_t code, int32_t position, HWND source);
    intptr_t OnShowWindow(WPARAM w, LPARAM l, bool* handled);
    // The window menu's commands (close, move, minimise): the dialog's default
    // handling, nothing of the editor's own.
    intptr_t OnSysCommand(WPARAM w, LPARAM l, bool* handled);
    // A combined band fader's conversion between an edit's value and its position
    // (message 36904): 1 for a request, 0 for a wParam without 100 in its high word or
    // without a request.
    intptr_t OnValueConversion(WPARAM w, LPARAM l);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    float Band(const char* name, int32_t band) const;
    float Filter(const char* name) const;
    void SetFilter(const char* name, float v);
    int32_t CurrentBand() const;
    void SetText(int id, const std::string& text);
    void OnEditDone(int id);
    // The band selection and layout handlers: a band edit left (its value stored) or
    // entered (its band made current), the band radios, the "/" and Solo buttons, the
    // band count, the band separation, the axis scales and the mute channel.
    void OnBandEditKillFocus(int id);
    void OnBandEditSetFocus(int32_t band);
    void OnBandRadio(int id);
    void OnRatioReset(int32_t band);
    void OnSolo(int32_t band);
    void SetBandCount(int32_t filterType);
    void SetQuality(float quality);
    void SetAxisScale(int id);
    void SetMuteChannel(int32_t channel);
    // The output and transport handlers: "Bypass Dyn.", "Look ahead", "Link Bands",
    // "Preview", the chain limiter's "Limiter" and "Edit", and the band displays
    // redrawn (command 310) with the meters reset.
    void OnBypassDynamics();
    void OnLookAhead();
    void OnLinkBands();
    void OnPreview();
    void OnLimiter();
    void OnEditLimiter();
    void RedrawBandDisplays();
    void DrawBandDisplays(float db = 0.0f);
    void OnBandFader(int32_t band, int32_t pos);
    // The band faders' positions for the current row; the crossovers kept in order.
    void SyncFadersAndCrossovers();
    // The band controls' exchanges: with toControl the control shows the value (and is
    // enabled for a band that exists), else the control's value (or `text`) is stored.
    // 0 for a band outside 1..4.
    int32_t ExchangeBandValue(int32_t row, bool toControl, int32_t band, const char* text);
    int32_t ExchangeGain(bool toControl, int32_t band, const char* text);
    int32_t ExchangeRatio(bool toControl, int32_t band, const char* text);
    int32_t ExchangeThreshold(bool toControl, int32_t band, const char* text);
    int32_t ExchangeAttack(bool toControl, int32_t band, const char* text);
    int32_t ExchangeRelease(bool toControl, int32_t band, const char* text);
    int32_t ExchangeGate(bool toControl, int32_t band, const char* text);
    int32_t ExchangeRatioReset(bool toControl, int32_t band);
    int32_t ExchangeSolo(bool toControl, int32_t band, bool withCheck);
    int32_t EnableBandButton(bool toControl, int32_t band);
    int32_t ExchangeBandMode(bool toControl, int32_t band, int32_t typ);
    int32_t ExchangeBandCount(bool toControl, int32_t value);
    int32_t ExchangeQuality(bool toControl, int32_t value);
    void OnPlayStop();
    void FillPresetList();
    void ApplyPresetSelection();
    void OnPresetSelChange();
    void PresetFile(bool save);
    void OnLoadPreset();
    void OnSavePreset();
    void OnDeletePreset();
    void OnBandModeSelChange(int32_t band);
    void CopyBandToAll();
    void SyncLinkedBands();
    void OnLookAheadKillFocus();
    void OnOutLevelKillFocus();
    void ResetMeters();
    void EndEditor(int result);
    void CheckInGroup(int id, bool state);
    void MakeHandleImages(class CBK_DialogSkin& skin);
    void SkinControls(class CBK_DialogSkin& skin);
    // A static control of the dialog reports that it is to be drawn: the transfer
    // graph static draws the displayed band's transfer curve; others are ignored.
    void OnStaticEvent(HWND control, plat::gfx::HDC dc, const plat::gfx::RECT& r);
    void DrawBandGraph(plat::gfx::HDC dc, const plat::gfx::RECT& r);
    void PaintReduction(plat::gfx::HDC dc, const plat::gfx::RECT& r);
    void PaintInOut(plat::gfx::HDC dc, const plat::gfx::RECT& r);

    bool levelMarked_ = false;  // a change marked a gate or threshold level
    DSPA_Engine* engine_;
    MultibandEditorObject* editor_;
    RealtimeSurroundHost surround_;
    EnhancerEditorRecords* graph_;
    MultibandEditorRecords* rec_;
    int32_t row_ = kMbGain;
    int quiet_ = 0;
    bool placed_ = false;   // the crossover handles stand at their frequencies
    bool painting_ = false;  // the paint's refresh runs
    bool restart_ = false;  // playback stopped by the opening, restarted after it
    float inDb_ = -100.0f, outDb_ = -100.0f;
    // The reduction meter's bar colours ("crBand1".."crBand4"), taken when blending is
    // available; without it the bars keep the meter's own colour.
    plat::gfx::COLORREF bandColour_[4] = {};
    bool bandColoured_ = false;
    CBK_PointField field_;
    CBK_DIB handles_[3];
    CBK_UniButton buttons_[48];
    int buttonCount_ = 0;
    CBK_Edit edits_[26];
    CBK_ColorFrame editFrames_[26];
    int editCount_ = 0;
    CBK_Static statics_[40];
    int staticCount_ = 0;
    CBK_ColorFrame frames_[12];
    CBK_ComboBox combos_[7];
};

// The editor entry of the multiband dynamics engine: 2 without a current project,
// else the dialog's answer (1 OK, 2 Cancel).
int32_t OpenMultibandEditor(DSPA_Engine* engine, EditorRequest* request);
// The preparation path: the editor object, and the mixer project when it has none.
void PrepareMultibandEditor(DSPA_Engine* engine);
