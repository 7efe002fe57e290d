// The four-band parametric equalizer dialog: destructively (modal, designing
// the EQ dialogs' shared design that the offline processor runs) or on an
// object's equalizer (modeless, designed into the object at every change and
// put back by Cancel). Also its compare slots and setup files.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/EqProcessor.h"
#include "engine/Records.h"
#include "ui/controls/BK_BeautyDialog.h"

constexpr int kParaEqTemplate = 153;

// One compare setting: per band frequency (whole Hz), Q, gain; volume (whole dB); types.
struct ParaEqCompareSlot {
    uint32_t frequency[4];
    float Q[4];
    float gain[4];
    int32_t volume;
    int32_t types[4];
};
extern ParaEqCompareSlot ParaEqCompareSlots[3];
// The setting taken from the object editor at opening, and the one the last OK of
// the destructive dialog left; the remembered preset-list index.
extern ParaEqCompareSlot ParaEqMixerParams, ParaEqUnsavedParams;
extern int32_t ParaEqPresetIndex;
extern uint16_t ParaEqCurrentSlot;  // 0 A, 1 B, 2 C
// The default band frequencies (columns low, low mid, high, high mid).
extern const float EqDefaultFrequencies[4];

class CParaEQ : public CBK_BeautyDialog {
public:
    enum Context { kDestructive = 1, kObjectEditor = 2 };
    CParaEQ(int context, ProjektInfo* project, HWND parent);
    ~CParaEQ() override;

    int context;
    ProjektInfo* project;
    PlayListEntry* object = nullptr;
    ObjectEqualizer* target = nullptr;  // the edited equalizer (object context)
    ObjectEqualizer saved{};            // the target as it was at opening
    EqBandParams bands[4];
    float volume = 0.0f;
    bool modeless = false;

    // Fields from the values; the design of the target or of the shared design.
    void FillFields();
    void DesignAndDraw();
    // Half the project's rate (22000 without project): the frequency limit.
    float FrequencyLimit() const;
    // Setup files ("Para-EQ" section): 1 when read or written.
    int ReadSetupFile(const std::string& path);
    int WriteSetupFile(const std::string& path) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    void OnCancel() override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void PostNcDestroy() override;

private:
    void OnFieldDone(int id);
    void OnTypeButton(int band);
    void OnCompareSlot(int slot);
    void StoreSlot(int slot) const;
    void LoadSlot(int slot);
    void ReleaseTarget();
    void DrawResponse(plat::gfx::HDC dc, const RECT& r);
    void FillPresetList();
    void LoadSelectedPreset();
    void DeleteSelectedPreset();
    void TakeParams(const ParaEqCompareSlot& s);
    bool updating_ = false;
};

// Destructive use: runs the dialog modally; 1 on OK (the shared design is set), 0 on Cancel.
int RunParaEqDialog(ProjektInfo* project);
// The object editor's EQ: opens the modeless dialog on the object's equalizer.
void OpenObjectParaEq(ProjektInfo* project, PlayListEntry* object, ObjectEqualizer* eq);
// The open modeless dialog, or none.
CParaEQ* ModelessParaEqDialog();
// Ends the modeless dialog with OK when it edits `eq` (or any equalizer when none is given).
void CloseParaEqFor(const EqualizerBlock* eq);
// The offline processing of the EQ types: runs the shared design over
// [start, start + length) of every track of `target` (or from 0 in a preview copy).
int ProcessEqOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                     int32_t length, double factor, int32_t run);
