// The five-band graphic equalizer of the destructive effects: a plain modal
// dialog whose peak bands design the EQ dialogs' shared design, which the
// offline processor then runs over the range. Also its setup files ("Graf-EQ")
// and its preset list.
#pragma once

#include <cstdint>
#include <string>

#include "fxdialogs/FxPresets.h"
#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

constexpr int kGraphEqTemplate = 1538;

// One setting of the graphic equalizer: per band frequency (whole Hz), Q and
// gain (dB); the volume (whole dB).
struct EqParamSet {
    uint16_t frequency[5];
    float Q[5];
    float gain[5];
    int16_t volume;
};
// The setting the last OK left, the one the last setup file held, the
// remembered preset-list index; whether the last OK left values that differ from
// the loaded file, and whether the dialog was never opened.
extern EqParamSet GraphEqUnsavedParams, GraphEqLoadedParams;
extern int32_t GraphEqPresetIndex;
extern int32_t GraphEqUnsavedFlag;
extern int32_t GraphEqFirstOpen;
// The band defaults: 100, 300, 1000, 3000 and 10000 Hz.
extern const float GraphEqDefaultFrequencies[5];

class CGraphEQ : public plat::win::DialogWindow {
public:
    CGraphEQ(ProjektInfo* project, ProjektInfo* wave);

    ProjektInfo* project;
    ProjektInfo* wave;  // the processed wave project, played by Test
    int32_t context = 1;
    int32_t track = -1;
    float gain[5] = {};
    float frequency[5];
    float Q[5];
    int32_t volume = 0;
    int32_t createCopy = 0;

    // Designs the peak bands with a gain into the shared design.
    void Design();
    // Half the project's rate: the frequency limit.
    float FrequencyLimit() const;
    // Setup files ("Graf-EQ" section): 1 when read or written.
    int ReadSetupFile(const std::string& path);
    int WriteSetupFile(const std::string& path) const;
    // 1 when the values differ from GraphEqLoadedParams.
    int DiffersFromLoadedPreset() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ShowValues();
    void SetBars();
    void OnFieldDone(int id);
    void OnScroll(plat::win::HWND bar, int code, int thumb);
    void TakeParams(const EqParamSet& s);
    void FillPresetList();
    void LoadSelectedPreset();
    void DeleteSelectedPreset();
    void LoadSetup();
    void SaveSetup();
    void ShowChosenSetup(const EffectSetupChoice& c);
    void SelectPresetEntry(const std::string& text, bool add);
    // Appends the text when no entry equals it, then selects it.
    void AddAndSelectPresetEntry(const std::string& text);
    // The list's selection change and the Delete button: the selected preset is loaded
    // (after the deletion) and the dialog repainted.
    void OnPresetSelChange();
    void OnDeletePreset();
    bool filling_ = false;
};

// Runs the dialog modally for the window's project and the processed wave; 1 on
// OK (the shared design is set and "Create Copy" stored), 0 otherwise.
int RunGraphEqDialog(ProjektInfo* project, ProjektInfo* wave);
