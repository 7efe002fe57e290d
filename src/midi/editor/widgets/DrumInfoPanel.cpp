// The drum editor's per-row panels and the map options panel.
#include "midi/editor/widgets/DrumInfoPanel.h"

#include <cmath>
#include <cstdio>

#include "engine/base/Messages.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/QuantizeGrid.h"
#include "ui/custom/SurfaceIni.h"

namespace {
// Moves values between a drum map entry and the row of child widgets that shows it. LayoutPanel
// creates the children from a skin read beforehand, Refresh copies an entry into them without
// raising value reports, and ApplyReport carries one child's new value back into the entry. Child
// ids tie these together: they choose the case in ApplyReport and the text in Tooltip. Positions
// in the key lists bind just as much, since rectangles and weight flags are picked by index. A
// smaller form at the end places the event list switch and the map menu.
const char* const kDrumInfoUnboldKeys[8] = {"DrumInfo_Channel_unbold", "DrumInfo_Pitch_unbold",
                                            "DrumInfo_Name_unbold",    "DrumInfo_Raster_unbold",
                                            "DrumInfo_Length_unbold",  "DrumInfo_DisplayWidth_unbold",
                                            "DrumInfo_Velo_unbold",    "DrumInfo_Options_unbold"};
// Indexes into DrumInfoSkin::unbold, which must keep the order of kDrumInfoUnboldKeys:
// kUnboldRaster is 3, the place of "DrumInfo_Raster_unbold".
enum { kUnboldChannel, kUnboldPitch, kUnboldName, kUnboldRaster, kUnboldLength, kUnboldWidth, kUnboldVelo,
       kUnboldOptions };

void DrumInfoPlace(CDrumControl* w, CDrumBitmap* passive, CDrumBitmap* active, const pg::RECT& box,
                   const pg::RECT* text) {
    w->Create(passive, active, kCursorNormal, kCursorHover, kCursorPressed, &box, text);
}

// A grid menu: "Glo" (a separator after it), then one item per table entry.
void DrumInfoFillGridMenu(KelButtonMenu* m, int globalString, const GridEntry* table, int count) {
    // Item 0 is the global choice, so table entry i becomes item i + 1. Refresh adds that 1 and
    // ApplyReport takes it off again.
    m->AddItem(LoadResString(globalString, ""), "Glo", 1);
    for (int i = 0; i < count; ++i) m->AddItem(table[i].label ? table[i].label : "");
}
}  // namespace

// LayoutPanel picks rectangles by bare index, so a key put in the middle would shift the fields
// after it: key 6 is "DrumInfo_Raster_bbox" and L[6] places the grid menu.
const char* const kDrumInfoLayoutKeys[kDrumInfoLayoutCount] = {
    "DrumInfo_Mute_bbox",          "DrumInfo_Solo_bbox",         "DrumInfo_Channel_bbox",
    "DrumInfo_Channel_Text_bbox",  "DrumInfo_Group_bbox",        "DrumInfo_Group_Text_bbox",
    "DrumInfo_Raster_bbox",        "DrumInfo_Raster_Text_bbox",  "DrumInfo_DisplayWidth_bbox",
    "DrumInfo_DisplayWidth_Text_bbox", "DrumInfo_Length_bbox",   "DrumInfo_Length_Text_bbox",
    "DrumInfo_Name_bbox",          "DrumInfo_Name_Text_bbox",    "DrumInfo_Options_bbox",
    "DrumInfo_Velo_bbox",          "DrumInfo_Velo_Text_bbox",    "DrumInfo_Pitch_bbox",
    "DrumInfo_Pitch_Text_bbox"};

void DrumInfoSkin::Read() {
    for (int i = 0; i < kDrumInfoLayoutCount; ++i) {
        layout[i] = pg::RECT{0, 0, 1, 1};
        ReadSurfaceRectWithOffset("MidiEditor", kDrumInfoLayoutKeys[i], &layout[i]);
    }
    for (int i = 0; i < 8; ++i) {
        pg::RECT r{0, 0, 0, 0};
        // Just the presence of the key counts; the numbers read into r are dropped.
        unbold[i] = ReadIniRect(GetSurfaceIniPath().c_str(), "MidiEditor", kDrumInfoUnboldKeys[i], &r) != 0;
    }
    ReadSurfaceColor("MidiEditor", "DrumInfo_Color1", &first);
    ReadSurfaceColor("MidiEditor", "DrumInfo_Color2", &second);
    ReadSurfaceColor("MidiEditor", "DrumInfo_BackColor", &back);
}

// Expects menus without items, since it adds to them and does not clear them first.
void DrumInfoCtrl::LayoutPanel(CWidgetOwner* owner, const DrumInfoSkin& skin, CDrumBitmap* back) {
    firstColour = skin.first, secondColour = skin.second, backColour = skin.back;
    back_ = back;
    loaded = true;
    const pg::RECT* L = skin.layout;
    DrumInfoPlace(&mute, passive_, active_, L[0], nullptr);
    DrumInfoPlace(&solo, passive_, active_, L[1], nullptr);
    // Output channel: "all" (value -1), then 1..16 (values 0..15).
    channel.AddItem("all");
    channel.AddNumberItems(1, 16);
    channel.firstValue = -1;
    DrumInfoPlace(&channel, passive_, active_, L[2], &L[3]);
    DrumInfoFillGridMenu(&grid, 63286, RasterTable(), kRasterTableCount);
    DrumInfoPlace(&grid, passive_, active_, L[6], &L[7]);
    DrumInfoFillGridMenu(&length, 63287, LengthTable(), kLengthTableCount);
    DrumInfoPlace(&length, passive_, active_, L[10], &L[11]);
    // Length and display width offer the same table, while the grid menu has its own.
    DrumInfoFillGridMenu(&width, 63288, LengthTable(), kLengthTableCount);
    DrumInfoPlace(&width, passive_, active_, L[8], &L[9]);
    // Item 0 is a command that opens the quantize options. The ten colours follow as items 1..10
    // and are stored in the entry as 0..9.
    options.AddItem(LoadResString(63357, ""));
    for (int c = 1; c <= 10; ++c) {
        char t[16];
        std::snprintf(t, sizeof t, "Color %d", c);
        options.AddItem(t);
    }
    options.drawText = false;
    DrumInfoPlace(&options, passive_, active_, L[14], nullptr);
    name.text = "-";
    DrumInfoPlace(&name, passive_, active_, L[12], &L[13]);
    // A percentage: 200 stands for a velocity factor of 2.0.
    velocity.minimum = 0, velocity.maximum = 200;
    DrumInfoPlace(&velocity, passive_, active_, L[15], &L[16]);
    pitch.minimum = 0, pitch.maximum = 127;
    DrumInfoPlace(&pitch, passive_, active_, L[17], &L[18]);
    for (KelButtonMenu* m : {&channel, &grid, &length, &width, &options}) m->owner = owner, m->textColour = skin.first;
    name.owner = owner, name.textColour = skin.second;
    velocity.owner = pitch.owner = owner;
    velocity.textColour = pitch.textColour = skin.first;
    channel.normalWeight = skin.unbold[kUnboldChannel];
    pitch.normalWeight = skin.unbold[kUnboldPitch];
    name.normalWeight = skin.unbold[kUnboldName];
    grid.normalWeight = skin.unbold[kUnboldRaster];
    length.normalWeight = skin.unbold[kUnboldLength];
    width.normalWeight = skin.unbold[kUnboldWidth];
    velocity.normalWeight = skin.unbold[kUnboldVelo];
    options.normalWeight = skin.unbold[kUnboldOptions];
    // Children are added once they are fully set up. The order decides which child is offered a
    // press first, and the ids must be the ones ApplyReport switches on.
    AddControl(&mute, kDrumInfoMute);
    AddControl(&solo, kDrumInfoSolo);
    AddControl(&channel, kDrumInfoChannel);
    AddControl(&grid, kDrumInfoGrid);
    AddControl(&length, kDrumInfoLength);
    AddControl(&width, kDrumInfoWidth);
    AddControl(&name, kDrumInfoName);
    AddControl(&options, kDrumInfoOptions);
    AddControl(&pitch, kDrumInfoPitch);
    AddControl(&velocity, kDrumInfoVelocity);
}

void DrumInfoCtrl::Refresh(const DrumMapEntry& e) {
    // Bit 0 of flags is mute and bit 1 is solo; ApplyReport writes the same two bits.
    mute.SetState((e.flags & 1) ? 1 : 0);
    solo.SetState((e.flags & 2) ? 1 : 0);
    name.SetText(e.name, false);
    pitch.SetValue(e.outputPitch, false, false);
    // The cast keeps the sign, so a stored byte of 0xFF reads as -1, the menu's "all".
    channel.SetSelectionByValue(static_cast<int8_t>(e.outputChannel), false);
    // The small addend makes up for float rounding before the cut: 0.53f * 100.0f gives about
    // 52.999996, which would show as 52, but with 1e-4 added it passes 53 and shows 53.
    velocity.SetValue(static_cast<int>(std::trunc(e.velocityFactor * 100.0f + 1e-4f)), false, false);
    options.SetSelection(e.colour + 1, false);
    KelButtonMenu* grids[3] = {&grid, &length, &width};
    // An entry on global settings shows item 0 in all three menus; otherwise its table index plus
    // 1, so index 4 selects item 5.
    for (int k = 0; k < 3; ++k) grids[k]->SetSelection(e.usesGlobal ? 0 : GetGridIndex(e.quantize, k) + 1, false);
}

// Writes one field, chosen by the child's id. With a manager, each path after the null check must
// reach EndViewChange to close the bracket opened here, so do not return from inside the switch.
bool DrumInfoCtrl::ApplyReport(DrumMapEntry* e, int childId, MidiEditorManager* manager) {
    if (!e) return false;
    if (manager) manager->BeginViewChange(1);
    bool quantizeChanged = false;
    KelButtonMenu* grids[3] = {&grid, &length, &width};
    switch (childId) {
        case kDrumInfoChannel: e->outputChannel = static_cast<int8_t>(channel.Value()); break;
        case kDrumInfoPitch: e->outputPitch = static_cast<uint8_t>(pitch.Value()); break;
        case kDrumInfoSolo:
            e->flags = solo.GetState() ? (e->flags | 2u) : (e->flags & ~2u);
            // Run after the flag is written, because the update works on the whole map and has to
            // see this entry's new solo state.
            if (e->owner) UpdateDrumMapSolo(e->owner);
            break;
        case kDrumInfoMute: e->flags = mute.GetState() ? (e->flags | 1u) : (e->flags & ~1u); break;
        case kDrumInfoName: e->name = name.text; break;
        case kDrumInfoGrid:
        case kDrumInfoLength:
        case kDrumInfoWidth: {
            // Relies on grid, length and width having consecutive ids 5, 6 and 7, in the order of
            // grids[] and of the index that GetGridIndex and SetGridIndex take: id 6 gives k = 1,
            // length.
            const int k = childId - kDrumInfoGrid;
            const int sel = grids[k]->Selection();
            // Picking a table value takes the entry off the global settings; item 5 stores index
            // 4.
            if (sel >= 1) {
                e->usesGlobal = 0;
                SetGridIndex(e->quantize, sel - 1, k);
            } else {
                // Picking "Glo" works as a toggle. On an entry that is already global it goes back
                // to the entry's own indexes, and all three menus are set again to match, without
                // raising new reports.
                e->usesGlobal = e->usesGlobal ? 0 : 1;
                for (int j = 0; j < 3; ++j)
                    grids[j]->SetSelection(e->usesGlobal ? 0 : GetGridIndex(e->quantize, j) + 1, false);
            }
            quantizeChanged = true;
            break;
        }
        // Percent back to factor: 150 becomes 1.5.
        case kDrumInfoVelocity: e->velocityFactor = static_cast<float>(velocity.Value() * 0.01); break;
        case kDrumInfoOptions:
            if (options.Selection() >= 1) {
                e->colour = options.Selection() - 1;
            } else {
                // The first item is a command and not a colour, so the menu is put back on the
                // entry's colour before the options open.
                options.SetSelection(e->colour + 1, false);
                if (manager) {
                    const std::string title = e->name + " " + LoadResString(63357, "");
                    manager->ToggleQuantizeOptions(&e->quantize, title.c_str());
                }
                // Reported as a quantize change as soon as the options are toggled, without
                // waiting for an edit there.
                quantizeChanged = true;
            }
            break;
        default: break;
    }
    if (manager) manager->EndViewChange(quantizeChanged ? 2 : 0);
    return quantizeChanged;
}

std::string DrumInfoCtrl::Tooltip(const DrumMapEntry& e) const {
    // Looked up by id, because the string numbers do not follow the order of the child ids.
    static const struct {
        int child, string;
    } kTips[] = {{kDrumInfoChannel, 63276}, {kDrumInfoPitch, 63277}, {kDrumInfoSolo, 63278},
                 {kDrumInfoMute, 63279},    {kDrumInfoName, 63280},  {kDrumInfoGrid, 63281},
                 {kDrumInfoLength, 63282},  {kDrumInfoWidth, 63283}, {kDrumInfoVelocity, 63289},
                 {kDrumInfoOptions, 63284}};
    for (const auto& t : kTips)
        if (t.child == hoveredChild) return LoadResString(t.string, "");
    char text[256];
    // Reached when no listed child is hovered: the text then describes the entry itself. A long
    // name is cut to fit the buffer.
    std::snprintf(text, sizeof text, LoadResString(63275, "%s %d %d"), e.name.c_str(), static_cast<int>(e.pitch),
                  static_cast<int>(e.outputPitch));
    return text;
}

void DrumMapOptionsForm::LayoutOptions(pg::HDC dc, CWidgetOwner* owner, bool eventListShown, pg::COLORREF menuText) {
    LoadSkin(dc, "MapOptions");
    pg::RECT r{0, 0, 1, 1}, t{0, 0, 1, 1};
    ReadSurfaceRectWithOffset("MidiEditor", "eventListOnSwitch_bbox", &r);
    eventListSwitch.Create(passive_, active_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
    eventListSwitch.SetState(eventListShown ? 1 : 0);
    // Reset, so that a missing "MapMenu_bbox" gives the one-pixel default and not the switch's
    // rectangle left from the read above.
    r = pg::RECT{0, 0, 1, 1};
    ReadSurfaceRectWithOffset("MidiEditor", "MapMenu_bbox", &r);
    ReadSurfaceRectWithOffset("MidiEditor", "MapMenu_Text_bbox", &t);
    mapMenu.Create(passive_, active_, kCursorNormal, kCursorHover, kCursorPressed, &r, &t);
    mapMenu.owner = owner;
    mapMenu.textColour = menuText;
    mapMenu.items.clear(), mapMenu.shortTexts.clear(), mapMenu.itemFlags.clear(), mapMenu.mapIds.clear();
    // GetOptionsTooltip tests for these two ids.
    AddControl(&eventListSwitch, 0);
    AddControl(&mapMenu, 1);
}

std::string DrumMapOptionsForm::GetOptionsTooltip() const {
    if (hoveredChild == 0) return LoadResString(63290, "");
    if (hoveredChild == 1) return LoadResString(63291, "");
    return std::string();
}
