// The colour setup of the options window (`CColorSetup`, command 33815): the 22
// display colours, applied at once to every open window, colour profiles (.col
// files) in the effect-preset folder, and the colour options.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/options/SystemOptions.h"

constexpr int kColorSlotCount = 22;
using ColorSlots = std::array<int32_t, kColorSlotCount>;  // COLORREF, -1 unset

// The built-in default of each slot.
extern const ColorSlots kDefaultColorSlots;

// The colours in force into slots; slots made the colours in force (objects that
// carried the old sample foreground or background follow) and every window redrawn.
void ReadColorSlots(ColorSlots* slots);
void ApplyColorSlots(const ColorSlots& slots);
// A .col file loaded over the colours in force (a key it lacks keeps its colour).
bool LoadColorProfile(const std::string& path);
// Writes every colour key of the colours in force to a .col file.
bool SaveColorProfile(const std::string& path);
// The folder of the profiles.
std::string ColorProfileFolder();

// "Semi transparency view": the control library's blended drawing, and dialogs drawn
// slightly see-through (every open one at once and those made later) where the window
// system composes windows.
constexpr uint8_t kSemiTransparentDialogAlpha = 235;
void SetDialogTransparency(bool on);

// The command body: runs the dialog; true on OK. *option is the record check box,
// *chosenCommand the page the dialog closed for (0 none).
bool RunColorSetup(bool* option, int* chosenCommand);

class CColorButton;

class CColorSetup : public plat::win::DialogWindow {
public:
    explicit CColorSetup(plat::win::HWND parent);
    ~CColorSetup() override;

    ColorSlots working{}, atOpening{};
    int nextCommand = 0;
    int recordOption = 0;
    bool changed = false;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    void FillPresets();
    void Repaint();
    void PickColour(int slot);
    void DeletePreset();
    PageBar pageBar_;
    std::unique_ptr<CColorButton> buttons_[kColorSlotCount];
};
