// The declipping dialog (template 1561): the four values that define clipping
// and the declipper's behaviour, with ".dcl" presets, the level taken from the
// height of the marked range and shown as that height, and the preview.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"
#include "platform/win/dialogs/DialogClass.h"

constexpr int kDeclipTemplate = 1561;

// The values in use for the whole run (changed as the user types).
extern DeclipParameterSet DeclipParameters;

class CDeclip : public plat::win::DialogWindow {
public:
    CDeclip(ProjektInfo* project, int32_t context);
    ProjektInfo* project;
    int32_t context;
    int32_t createCopy = 0, crossfade = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnCancel() override;

private:
    void Show();
    void FillPresetList();
    void PresetFile(bool save);
    void DeletePreset();
    void LevelFromHeight();
    bool filling_ = false;
};

// 1 after OK, 0 otherwise. Context 1 offline (with a project), 6 batch set-up
// (where Cancel gives the values back as they were).
int RunDeclipDialog(ProjektInfo* project, int32_t context);
