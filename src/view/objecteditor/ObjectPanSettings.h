// The pan settings dialog of an object ("Object Editor - Pan Settings"): the four
// pan-mode buttons, the pan and width knobs with their value edits, "L<->R",
// "Reset" and play/stop. It writes the object while it is open so that every
// change is heard at once; the caller puts the saved state back unless it ends
// with OK (SaveObjectPanState / RestoreObjectPanState).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Records.h"
#include "ui/widgets/CDIB.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/SmallControls.h"

class CColorButton;

constexpr int kObjectPanSettingsTemplate = 2158;
constexpr int kPanResetButtonId = 308, kPanPlayButtonId = 101;

class CObjectPanSettings : public CBeautyDialog {
public:
    CObjectPanSettings(ProjektInfo* project, PlayListEntry* object, HWND parent);
    ~CObjectPanSettings() override;

    ProjektInfo* project = nullptr;
    PlayListEntry* object = nullptr;
    CVekKnob panKnob, widthKnob;
    CBK_Edit panEdit, widthEdit;

    // Buttons from the object's mode bits; with flag 2 also the knobs' defaults and positions.
    void RefreshButtons(int flags);
    void RefreshTexts();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;

private:
    void OnEntry(bool width);
    CDIB knobFace_;
    std::vector<std::unique_ptr<CColorButton>> buttons_;
    std::string shownPan_, shownWidth_;
};

// What the dialog may change: pan, width and both flag words.
struct ObjectPanState {
    int32_t pan = 0;
    float width = 0;
    uint32_t flags = 0, flags2 = 0;
};
ObjectPanState SaveObjectPanState(const PlayListEntry* o);
void RestoreObjectPanState(PlayListEntry* o, const ObjectPanState& s);

// Runs the dialog modally on the object; unless it ends with OK the saved state is
// put back. Returns the dialog's result (IDOK, IDCANCEL).
intptr_t RunObjectPanSettings(ProjektInfo* project, PlayListEntry* object, HWND parent);
