// The distortion dialog (template 2154): the waveshaper's level and threshold,
// its transfer curve, the preview through the 16-bit processor in mode 6, ".dis"
// presets; offline over the range, or live over a mixer channel's or object's
// dynamics block.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "DSP/dynamics/Compr.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "fxdialogs/dynamics/PaintedControls.h"
#include "ui/controls/input/BK_UniButton.h"

class CBK_DialogSkin;

constexpr int kDistortionTemplate = 2154;

extern DynamicsPreviewSettings DistortionSettings;
extern DynamicsPreviewSettings DistortionLastConfirmed, DistortionAtOpening, DistortionLoadedPreset;

class CDistortion : public CBK_BeautyDialog, public CBK_StaticListener {
public:
    CDistortion(ProjektInfo* project, HWND parent);
    ProjektInfo* project;
    DynamicsBlock* block = nullptr;
    int32_t context = 1, trackIndex = -1;
    int32_t createCopy = 0, crossfade = 0;
    std::function<void(int32_t)> switchSlot;
    DynamicsPreviewSettings* s = &DistortionSettings;

    // Shows the values, rebuilds the table (offline) or prepares the block, and redraws.
    void ValueChanged(int movedFader);
    // The controls registered with the skin, each under its skin key.
    const CIBK_ControlIdentification* SkinnedControl(int id) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;
    // The graph picture asks for its transfer curve.
    void OnPainted(CBK_ControlEvent& event, HDC dc) override;

private:
    void OnPlayStop();
    void OnEditDone(int id);
    void FillPresetList();
    void ApplySelectedPreset();
    void PresetFile(bool save);
    void DeletePreset();
    void SkinControls(CBK_DialogSkin& skin);
    bool filling_ = false;
    CBK_Static statics_[5];
    ListenerPaintedStatic graph_;  // 508, drawn by the dialog as its listener
    DialogPaintedMeter meters_;    // 2417, In and Out
    CBK_ColorFrame frames_[6];  // the last one frames the two value edits
    CBK_UniButton buttons_[14];
    CBK_Edit edits_[2];
    CBK_ComboBox presets_;
    CBK_Fader faders_[2];  // level 1001, threshold 1000
    std::vector<std::pair<int, const CIBK_ControlIdentification*>> skinned_;
};

int RunDistortionDialog(ProjektInfo* project);
// Over a block: OK keeps the new level and threshold, Cancel puts back the old.
int RunDistortionBlockEditor(ProjektInfo* project, DynamicsBlock* block, int32_t context, int32_t track,
                             std::function<void(int32_t)> switchSlot);
