// The editor of the multiband stereo enhancer effect (effect 235) on template 1565:
// the split-frequency graph with its two handles, per band the stereo width, pan and
// gain, solo, the A/B/C setups, ".ste" presets and the phase correlator. Every
// control writes its parameter into the effect at once.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/dynamics/EnhancerRecords.h"
#include "fxdialogs/dynamics/BandGraph.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/input/BK_PointField.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

struct EditorRequest;

// The values the editor was opened with (one set for the program); the preset list's
// entry 221 writes them back.
struct EnhancerOpeningValuesRecord {
    int32_t quality = 2, freq1 = 400, freq2 = 8000, twochannel = 0, mute = 0, mutechannel = 0, dirpan = 0;
    float stereo[3] = {100, 100, 100}, pan[3] = {100, 100, 100}, volume = 0, gain[3] = {0, 0, 0};
};
extern EnhancerOpeningValuesRecord EnhancerOpeningValues;
// Set by OK when the settings differ from the last loaded preset; read and cleared
// when the preset list is next filled.
extern int32_t EnhancerPresetUnsaved;
extern int32_t EnhancerPresetIndex;
extern std::string EnhancerLoadFolder, EnhancerSaveFolder;

// The editor object the enhancer's engine keeps (option bit 19).
struct EnhancerEditorObject : RealtimeEditorObject {
    using RealtimeEditorObject::RealtimeEditorObject;
    plat::win::HWND correlator = nullptr;  // the phase-correlation window, or none
    int32_t firstPaintState = 0;
};

// Reads a ".ste" preset into the engine's preset record and the effect; false when
// the file does not exist (the defaults are applied all the same).
bool ReadEnhancerPresetFile(DSPA_Engine* engine, const std::string& path);
// Writes the effect's settings as a ".ste" preset; false when it cannot be written.
bool WriteEnhancerPresetFile(DSPA_Engine* engine, const std::string& path);

class CDSP10 : public CBK_BeautyDialog, public CIBK_PointFieldInterface {
public:
    CDSP10(DSPA_Engine* engine, EnhancerEditorObject* editor, HWND parent);
    ~CDSP10() override;

    void RefreshControls();
    void UpdateGraph(bool force = false, bool invalidate = false);
    void UpdateKnobs();
    void UpdatePanDisplays();
    void UpdateGainEdits();
    void SyncButtons();
    void UpdateEnabling();
    void SelectQuality(bool show, int32_t value);
    void CheckButton(int id, bool state);
    void SwitchSetup(int32_t index, bool shift);
    void CheckEngineReset();
    void InitPaintState();
    void EnforceSplitOrder();
    void PlaceSplitPoints();
    void PlaceCorrelator(bool first);
    void CloseCorrelator();
    void SyncCorrelatorButton();
    double PixelToFrequency(int32_t x, bool linear) const;
    int32_t FrequencyToPixel(double hz, bool linear) const;
    void LoadPresetFile(const std::string& path);
    void ApplyPresetEntry();
    bool SettingsDifferFromPreset() const;
    // The paint handling's steps without a paint (preset loads and the list).
    void RunPaintSteps();
    CBK_PointField& SplitField() { return field_; }

    // Point field owner.
    void DrawBackground(HWND, plat::gfx::HDC dc) override;
    bool CanMovePoint(int index, const PointFieldValue* value) override;
    bool PointMoved(int index) override;

protected:
    bool OnInitDialog() override;
    void AlignFrames();
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    float Get(const char* name) const;
    float GetId(int32_t id, float* mn = nullptr, float* mx = nullptr, float* df = nullptr) const;
    void Set(const char* name, float value);
    void SetId(int32_t id, float value);
    bool MultiBand() const;
    int32_t SampleRate() const;
    bool OnKnob(int id, int pos);
    void OnEditChanged(int id);
    void SetEditText(int id, const char* fmt, double value);
    void OnSolo(int id);
    void OnReset();
    void OnPlayStop();
    void OnCorrelatorButton();
    void FillPresetList();
    void PresetFile(bool save);
    void DeletePreset();
    void SkinControls(class CBK_DialogSkin& skin);
    void MakeHandleImages(class CBK_DialogSkin& skin);
    void EndEditor(int result);

    DSPA_Engine* engine_;
    EnhancerEditorObject* editor_;
    EnhancerEditorRecords* rec_;
    int refreshDepth_ = 0;
    bool quiet_ = false;  // edits written by the dialog itself
    CBK_PointField field_;
    CBK_DIB handles_[2];
    CBK_UniButton buttons_[40];
    int buttonCount_ = 0;
    CBK_Knob knobs_[9];
    CBK_Edit edits_[6];
    CBK_ColorFrame editFrames_[6];
    CBK_Static statics_[48];
    int staticCount_ = 0;
    CBK_ColorFrame frames_[8];
    CBK_ComboBox combos_[2];
    plat::gfx::Font* freqFont_ = nullptr;
};

// The editor entry of the enhancer's engine: 2 without a current project, else the
// dialog's answer (1 OK, 2 Cancel).
int32_t OpenEnhancerEditor(DSPA_Engine* engine, EditorRequest* request);
// The preparation path: the editor object, and the mixer project when it has none.
void PrepareEnhancerEditor(DSPA_Engine* engine);
