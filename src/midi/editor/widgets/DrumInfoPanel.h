// The drum editor's panel over a key row: mute and solo, output channel, output
// note, instrument name, grid, length and display width, velocity factor and the
// options menu of one drum map entry; edits change the entry at once. Also the map
// options panel's event list switch and drum map menu.
#pragma once

#include <string>

#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/TextWidgets.h"

struct DrumMapEntry;
class MidiEditorManager;

// Child ids of a panel.
enum DrumInfoChild : int {
    kDrumInfoChannel = 0, kDrumInfoPitch = 1, kDrumInfoSolo = 2, kDrumInfoMute = 3, kDrumInfoName = 4,
    kDrumInfoGrid = 5, kDrumInfoLength = 6, kDrumInfoWidth = 7, kDrumInfoVelocity = 9, kDrumInfoOptions = 10
};

// The panels' shared layout: 19 rectangles in panel coordinates (skin keys
// "DrumInfo_..._bbox" in the order of kDrumInfoLayoutKeys), the normal-weight flags of
// the channel, pitch, name, raster, length, display width, velocity and options
// fields, and the three colours.
constexpr int kDrumInfoLayoutCount = 19;
extern const char* const kDrumInfoLayoutKeys[kDrumInfoLayoutCount];
struct DrumInfoSkin {
    pg::RECT layout[kDrumInfoLayoutCount]{};
    bool unbold[8]{};
    pg::COLORREF first = pg::RGB(230, 233, 235), second = pg::RGB(216, 226, 254), back = pg::RGB(55, 57, 72);
    // Reads section "MidiEditor" (missing rectangles give (0, 0, 1, 1), missing colours
    // keep the defaults).
    void Read();
};

class DrumInfoCtrl : public CtrlForm {
public:
    // Creates and adds the children (box and images given to Create before).
    void LayoutPanel(CWidgetOwner* owner, const DrumInfoSkin& skin, CDrumBitmap* back);
    // Shows the entry's values (no value reports).
    void Refresh(const DrumMapEntry& e);
    // A value report of child `childId`: the entry takes the field's value. Returns
    // whether the entry's quantize settings changed; opens the quantize options for
    // the options menu's first item. The manager brackets the change.
    bool ApplyReport(DrumMapEntry* e, int childId, MidiEditorManager* manager);
    // The tooltip of the hovered child ("" over none in piano mode).
    std::string Tooltip(const DrumMapEntry& e) const;

    CDrumSwitch mute, solo;
    KelButtonMenu channel, grid, length, width, options;
    DrumInfoNameEdit name;
    KelNumEdit velocity, pitch;
    pg::COLORREF firstColour = 0, secondColour = 0, backColour = 0;
};

// The map options panel: child 0 the event list switch, child 1 the drum map menu.
class DrumMapOptionsForm : public CtrlForm {
public:
    void LayoutOptions(pg::HDC dc, CWidgetOwner* owner, bool eventListShown, pg::COLORREF menuText);
    std::string GetOptionsTooltip() const;
    CDrumSwitch eventListSwitch;
    DrumMapMenu mapMenu;
};
