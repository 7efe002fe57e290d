// The editor of the real-time dynamics effect (effect 236) on template 169: every
// control reads and writes the effect's named parameters, and each change reaches
// the processing at once through the engine's DynamicsBlock. Its preset list reads
// and writes ".dyn" files shared with the compressor dialog.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/dynamics/Compr.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

struct EditorRequest;

// The effect values recorded when the editor opens; the preset list's first entry
// (string 221) writes them back.
struct DynamicsOpeningValuesRecord {
    int16_t typ = 3, threshold = -100;
    float center = -0.2f, ratio = 1.0f, attack = 2.0f, release = 6.0f, volband = 0.0f;
    int32_t DisPrevFlag = 0, PrevLen = 12000;
};
extern DynamicsOpeningValuesRecord DynamicsOpeningValues;

// The editor object the dynamics engine keeps (option bit 5).
struct DynamicsEditorObject : RealtimeEditorObject {
    using RealtimeEditorObject::RealtimeEditorObject;
};

// Where the open dynamics editor shows its graph and level bars (dialog client
// coordinates), filled at every initialisation; the timer keeps the bars' levels.
struct DynamicsEffectDisplayRecord {
    int16_t reset = 0;  // set when Play / Stop starts a preview
    LevelBarRecord inputBar, outputBar, reductionBar{0, 0, -100.0f, 10, 150};
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // the graph
};
extern DynamicsEffectDisplayRecord DynamicsEffectDisplay;

class CCOMPRQOROLD : public CBK_BeautyDialog {
public:
    // Fills DynamicsEffectDisplay from the placements of the graph (508), the level
    // meters (2417) and the gain-reduction bar (1037).
    void PlaceGraphAndMeters();
    CCOMPRQOROLD(DSPA_Engine* engine, DynamicsEditorObject* editor, HWND parent);

    // Reads the edits into the effect in a fixed order (attack, threshold, gain,
    // ratio; an empty ratio stops here; gate, release), limited, then the faders.
    void ApplyEdits();
    // The mode list position's defaults and the controls that mode uses.
    void LoadModeDefaults(int32_t position);
    void EnableGainControls();
    // Reads a ".dyn" file into the effect, then refreshes the dialog.
    void ReadSetupFile(const std::string& path);
    void RefreshAfterSetupRead();
    void ApplySelectedPreset();
    // A preset chosen in the list: applied, the graph redrawn, the edits taken.
    void OnPresetSelected();
    void FillPresetList();
    // The edits, the look-ahead box, the graph and the meters' floors from the effect.
    void Repaint();
    // Copies the settings into the processing and redraws the transfer graph.
    void DrawGraph();
    // What the transfer graph is drawn from: the effect's mode, threshold, ratio and gate.
    DynamicsPreviewSettings GraphSettings() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    float Get(const char* name) const;
    void Set(const char* name, float value, bool notify);
    void SetFader(int id, int pos);
    void SetFadersFromEffect();
    void OnFader(HWND fader);
    void OnValueEdited(int id);
    void OnPlayStop();
    void OnResetPeak();
    // The mode list's choice (its defaults, then the edits applied), "Linear" (ratio 1,
    // gain 0), "Look ahead" and "Bypass".
    void OnModeSelected();
    void OnLinear();
    void OnLookAhead();
    void OnBypass();
    // Load, Save and Delete of the preset buttons.
    void OnLoadSetup();
    void OnSaveSetup();
    void OnDeleteSetup();
    void LoadOrSaveSetup(bool save);
    void SelectModeEntry();
    // Selects (after adding it when missing) the list's entry equal to `text` and
    // remembers its index.
    void AddAndSelectPresetEntry(const std::string& text, int listId);
    void EndEditor(int result);

    void OnSurroundMessage(WPARAM w, LPARAM l);

    DSPA_Engine* engine_;
    DynamicsEditorObject* editor_;
    RealtimeSurroundHost surround_;
    bool filling_ = false;
    float meterIn_ = -100.0f, meterOut_ = -100.0f, reduction_ = 0.0f;
};

// The editor entry of the dynamics effect's engine: 2 without a current project
// (nothing shown; the editor object exists), else the dialog's answer (1 OK, 2 Cancel).
int32_t OpenDynamicsEditor(DSPA_Engine* engine, EditorRequest* request);
// The preparation path: the editor object, and the current project as its mixer
// project when it has none.
void PrepareDynamicsEditor(DSPA_Engine* engine);
