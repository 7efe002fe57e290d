// The controller lane's panel of tools, slot switches and slot menus.
#include "midi/editor/widgets/CurveForm.h"

#include <cstdio>

#include "engine/base/Messages.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/CurveCtrl.h"
#include "midi/editor/widgets/MidiEventText.h"
#include "ui/custom/SurfaceIni.h"

namespace {
// Builds the panel from skin rectangles and stored preferences, then labels it and supplies its
// tooltips. LayoutCurveControls loads the skin, creates the children with the form's pictures and
// registers them under ids that GetCurveTooltip later turns back into slot numbers. A slot's kind
// is read from the selection of its menu, both for the labels and for the tooltips. SetTool keeps
// the three tool switches in step and stores the choice.
pg::RECT CurveFormRect(const char* format, int n) {
    char key[48];
    std::snprintf(key, sizeof key, format, n);
    pg::RECT r{0, 0, 1, 1};
    ReadSurfaceRectWithOffset("MidiEditor", key, &r);
    return r;
}
}  // namespace

void CurveCtrlsForm::LayoutCurveControls(pg::HDC dc, CWidgetOwner* owner, const pg::RECT& box, pg::COLORREF menuText,
                                         pg::COLORREF labelText) {
    // Runs first because it creates the pictures the children are given. It also sets the form's
    // box from the skin, which the next call replaces with the caller's box.
    LoadSkin(dc, "CurveCtrls");
    SetRects(&box, nullptr);
    labelText_ = labelText;
    for (int i = 0; i < 3; ++i) {
        const pg::RECT r = CurveFormRect("curveTool%d_bbox", i + 1);
        tools[i].Create(passive_, active_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
        AddControl(&tools[i], kCurveFormTool + i);
    }
    const MidiEditorPrefs& prefs = GetMidiEditorPrefs();
    for (int j = 0; j < 4; ++j) {
        const pg::RECT r = CurveFormRect("curveSlot%d_bbox", j + 1);
        slots[j].Create(passive_, active_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
        // Set before AddControl, so on the first layout the form is not yet listening and the
        // change raises no notice.
        slots[j].SetState(prefs.MidiCurveSlotState[j] ? 1 : 0);
        AddControl(&slots[j], kCurveFormSlot + j);
    }
    for (int k = 0; k < 4; ++k) {
        const pg::RECT r = CurveFormRect("curveSlotMenu%d_bbox", k + 1);
        pg::RECT t = r;
        char key[48];
        std::snprintf(key, sizeof key, "curveSlotMenu%d_Text_bbox", k + 1);
        pg::RECT stored{};
        // The first read just tells whether the key exists; CurveFormRect then reads it with the
        // offset applied. Without the key the text takes the whole button.
        if (ReadIniRect(GetSurfaceIniPath().c_str(), "MidiEditor", key, &stored)) t = CurveFormRect("curveSlotMenu%d_Text_bbox", k + 1);
        KelButtonMenu& m = menus[k];
        m.items.clear(), m.shortTexts.clear(), m.itemFlags.clear();
        m.Create(passive_, active_, kCursorNormal, kCursorHover, kCursorPressed, &r, &t);
        m.owner = owner;
        m.textColour = menuText;
        FillCurveSlotMenu(&m);
        // The item index is the slot kind itself, so the menu must list items in kind order: item
        // 10 stands for controller 7.
        m.SetSelection(prefs.MidiCurveSlotId[k], false);
        AddControl(&m, kCurveFormMenu + k);
    }
    SetTool(MidiEditorGetCurveTool());
}

// Sets all three switches on each call; a value other than 0, 1 or 4 turns them all off. A switch
// that is held down ignores SetState, so call this after its release.
void CurveCtrlsForm::SetTool(int32_t tool) {
    tools[0].SetState(tool == kCurveToolModify);
    tools[1].SetState(tool == kCurveToolSelect);
    tools[2].SetState(tool == kCurveToolDraw);
    MidiEditorSetCurveTool(tool);
}

std::string CurveCtrlsForm::SlotLabel(int32_t kind) {
    if (kind == 0) return "Vel";
    if (kind == 1) return "Pb";
    if (kind == 2) return "Aft";
    char t[16];
    std::snprintf(t, sizeof t, "%3d", kind - 3);
    return t;
}

std::string CurveCtrlsForm::GetCurveTooltip() const {
    char text[160];
    if (hoveredChild >= 0 && hoveredChild <= 2) return LoadResString(63292 + hoveredChild, "");
    if (hoveredChild >= kCurveFormSlot && hoveredChild < kCurveFormSlot + 4) {
        const int32_t kind = menus[hoveredChild - kCurveFormSlot].Selection();
        std::string name = kind == 0 ? "Velocity" : kind == 1 ? "Pitchbend" : kind == 2 ? "Aftertouch (Channel Pressure)" : "";
        if (kind >= 3) {
            char c[96];
            std::snprintf(c, sizeof c, "%3d %s", kind - 3, ControllerName(kind - 3));
            name = c;
        }
        // Ids 10..13 become slot numbers 1..4.
        std::snprintf(text, sizeof text, LoadResString(63295, "%d %s"), hoveredChild - 9, name.c_str());
        return text;
    }
    if (hoveredChild >= kCurveFormMenu && hoveredChild < kCurveFormMenu + 4) {
        std::snprintf(text, sizeof text, LoadResString(63296, "%d"), hoveredChild - 19);
        return text;
    }
    return std::string();
}

void CurveCtrlsForm::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    // The base copies its buffer to the target, so labels drawn earlier would be covered. It also
    // refreshes the visible flags tested below.
    CtrlForm::Draw(target, clip);
    if (!target || !target->dc()) return;
    pg::HFONT f = pg::CreateFont(14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    for (int k = 0; k < 4; ++k) {
        if (!slots[k].visible) continue;
        pg::RECT r = slots[k].GetRect();
        // Child rectangles count from the form's corner, but the labels go straight onto the
        // target, so the box origin is added.
        r.left += box_.left + 3, r.right += box_.left, r.top += box_.top, r.bottom += box_.top;
        const std::string label = SlotLabel(menus[k].Selection());
        DrawCenteredText(target, r, label.c_str(), f, labelText_, pg::DT_CENTER);
    }
    pg::DeleteObject(f);
}
