// The controller lane's panel: the three curve tools (modify, select, draw), four
// switches that show or hide the lane's slots and four menus that choose the
// controller each slot shows.
#pragma once

#include <string>

#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/TextWidgets.h"

// Child ids: tools 0..2, slot switches 10..13, slot menus 20..23.
constexpr int kCurveFormTool = 0, kCurveFormSlot = 10, kCurveFormMenu = 20;

class CurveCtrlsForm : public CtrlForm {
public:
    // Reads the skin "CurveCtrls" and places the children; the slot switches and menus
    // take the stored slot states and controller kinds. `box` is where the form goes.
    void LayoutCurveControls(pg::HDC dc, CWidgetOwner* owner, const pg::RECT& box, pg::COLORREF menuText,
                             pg::COLORREF labelText);
    // Switch 0 for modify (0), 1 for select (4), 2 for draw (1); the tool is stored.
    void SetTool(int32_t tool);
    std::string GetCurveTooltip() const;
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    // The short label of a slot's kind: "Vel", "Pb", "Aft" or the controller number.
    static std::string SlotLabel(int32_t kind);

    CDrumSwitch tools[3], slots[4];
    KelButtonMenu menus[4];

private:
    pg::COLORREF labelText_ = 0;
};
