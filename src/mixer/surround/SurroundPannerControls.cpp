// The surround panner's skinned controls: the controls of the window's templates
// bound to the skin under their skin names (buttons by look, labels by kind, the
// value edits with their ranges, steps and formats, the output meter's labels and
// the field's scales). A control that the template lacks is skipped.
#include <algorithm>
#include <string>

#include "mixer/surround/StereoPanner.h"
#include "mixer/surround/SurroundPanner.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
struct PannerButtonRow {
    const char* name;
    int id, look;
};
// The buttons in the order they are registered, with their looks.
constexpr PannerButtonRow kPannerButtonRows[] = {
    {"IDOK", 1, 1}, {"IDCANCEL", 2, 1}, {"ID_HELP", 57670, 1}, {"IDC_PANSUR_PLAY", 546, 1},
    {"IDC_LOAD_SETUP", 190, 3}, {"IDC_SAVE_SETUP", 191, 3}, {"IDC_DEL_SETUP", 194, 3},
    {"IDC_PANSUR_OPENPANSETTINGS", 545, 2}, {"IDC_PANSUR_OPENSUBBASSSETTINGS", 115, 2}, {"IDC_AUX_INFO", 103, 2},
    {"IDC_PANLAW_ALL", 3991, 2}, {"IDC_PANSUR_SURROUNDHALL_EDIT", 547, 2},
    {"IDC_PANSUR_DRAWMOVEMODE", 555, 6},
    {"IDC_PANSUR_LFEONLY", 4483, 6}, {"IDC_PANSURSPEAKER_MUTE", 4393, 6}, {"IDC_PANSUR_AUTOFLAG", 550, 6},
    {"IDC_PANSUR_TRACKSURACTIVEFLAG", 567, 6}, {"IDC_INVERSELEFT", 3989, 6}, {"IDC_INVERSERIGHT", 3990, 6},
    {"IDC_LEFT2RIGHT", 3987, 6}, {"IDC_RIGHT2LEFT", 3988, 6},
    {"IDC_PANSURSPEAKER_SHOWNAME", 554, 8}, {"IDC_PANSURSPEAKER_SHOWRESVOL", 552, 8},
    {"IDC_PANSURSPEAKER_SHOWSOUNDFIELD", 553, 8}, {"IDC_PANSURSPEAKER_SHOWPANDELAY", 4385, 8},
    {"IDC_PANSUR_COPY", 117, 15}, {"IDC_PANSUR_PASTE", 657, 16}};
// The style word of every button but "Draw", which has one bit more.
constexpr int kPannerButtonStyle = static_cast<int>(0xEA00000Au), kPannerDrawButtonStyle = static_cast<int>(0xEA00000Bu);

struct PannerLabelRow {
    const char* name;
    int id, kind;
};
constexpr PannerLabelRow kPannerLabelRows[] = {
    {"IDC_BKS_PRESET", 4270, 1}, {"IDC_BKS_MODUS", 4402, 1}, {"IDC_BKS_PAN", 4404, 1},
    {"IDC_BKS_POSITION", 4399, 1}, {"IDC_BKS_X", 4397, 1}, {"IDC_BKS_Y", 4398, 1},
    {"IDC_BKS_DIVERGENZ", 4388, 1}, {"IDC_BKS_CENTER", 4396, 1}, {"IDC_BKS_LFE", 4386, 1},
    {"IDC_BKS_VOLUME", 4410, 1}, {"IDC_BKS_PANDELAY", 4390, 1}, {"IDC_BKS_L", 4394, 1},
    {"IDC_BKS_R", 4395, 1}, {"IDC_BKS_NR", 4407, 1}, {"IDC_STATIC1", 4484, 1},
    {"IDC_STATIC4", 4487, 1}, {"IDC_STATIC5", 4488, 1}, {"IDC_STATIC6", 4489, 1}, {"IDC_STATIC7", 4490, 1},
    {"IDC_BKS_DIVPERC", 4400, 2}, {"IDC_BKS_CENTERPERC", 4401, 2}, {"IDC_BKS_LFEDB", 4387, 2},
    {"IDC_BKS_INPUT", 4413, 3}, {"IDC_BKS_OUTPUT", 4414, 3},
    {"IDC_BKS_INPUTPEAKS", 4416, 4}};

struct PannerEditRow {
    const char* name;
    int id;
    float minimum, maximum, step;
    const char* format;
};
constexpr PannerEditRow kPannerEditRows[] = {
    {"IDC_PANLAW", 3986, -6.02f, 6.02f, 0.1f, "%.2f"},
    {"IDC_PAN1", 485, -90.0f, 90.0f, 0.1f, "%+.2f"},
    {"IDC_PAN2", 486, 0.0f, 200.0f, 1.0f, "%.0f"},
    {"IDC_PANSURSPEAKER_RESVOL", 527, -90.0f, 10.0f, 1.0f, "%.1f"},
    {"IDC_PANSURSPEAKER_LDELAY", 4391, 0.0f, 44100.0f, 1.0f, "%.0f"},
    {"IDC_PANSURSPEAKER_RDELAY", 4392, 0.0f, 44100.0f, 1.0f, "%.0f"},
    {"IDC_PANSURSPEAKER_POSX", 102, -100.0f, 100.0f, 10.0f, "%.0f"},
    {"IDC_PANSURSPEAKER_POSY", 530, -100.0f, 100.0f, 10.0f, "%.0f"},
    {"IDC_PANSUR_DIV", 4406, 0.0f, 100.0f, 1.0f, "%.1f"},
    {"IDC_PANSUR_CENTER", 114, 0.0f, 100.0f, 1.0f, "%.0f"},
    {"IDC_PANSURSUBBASS_LOKVOL", 532, -90.0f, 10.0f, 1.0f, "%.0f"}};

// The lists: the presets, the panner modes, the source modes, the speakers, the groups.
constexpr std::pair<const char*, int> kPannerComboRows[] = {
    {"IDC_PANSUR_PRESET", 1171}, {"IDC_PANSUR_MODE", 4403}, {"IDC_PANSUR_PAN", 4408},
    {"IDC_PANSURSPEAKER_NAME", 560}, {"IDC_PANSUR_GROUP", 4070}};

}  // namespace

void CPANSUR::RegisterPannerControls(CBK_DialogSkin& skin) {
    for (const PannerButtonRow& row : kPannerButtonRows) {
        if (!Item(row.id) || buttonCount >= static_cast<int>(std::size(buttons))) continue;
        CBK_UniButton& b = buttons[buttonCount];
        const int style = row.id == kPannerAutomationDraw ? kPannerDrawButtonStyle : kPannerButtonStyle;
        if (!skin.SkinUniButton(row.name, &b, row.id, row.look, style, 0, 0, nullptr)) continue;
        ++buttonCount;
        // The skinned buttons draw their text as it stands: no mnemonic marks.
        std::string text = b.GetText() ? b.GetText() : "";
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        b.SetText(text.c_str());
    }
    // The record indicator: a picture button cut from the skin's dialog pictures.
    if (Item(kPannerRecordIndicator) && buttonCount < static_cast<int>(std::size(buttons))) {
        UniButtonSetup t;
        t.mask = 0x10;
        t.normal = skin.DialogBitmap(0);
        t.pressed = skin.DialogBitmap(1);
        t.placement = skinValues.recordButton;
        if (skin.SkinUniButton("IDC_PANSUR_AUTORECORD", &buttons[buttonCount], kPannerRecordIndicator, 0,
                               kPannerButtonStyle, 0, 0, &t))
            ++buttonCount;
    }
    for (const PannerLabelRow& row : kPannerLabelRows) {
        if (!Item(row.id) || labelCount >= static_cast<int>(std::size(labels))) continue;
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        if (skin.SkinStatic(row.name, &labels[labelCount], row.id, row.kind, 0, 0, 0, &t)) ++labelCount;
    }
    // The output meter's labels and the two scales: small labels drawn by themselves.
    if (Item(kPannerOutputLabels)) {
        StaticSetup t;
        t.style = 0x1 | 0x10;
        skin.SkinStatic("IDC_BKS_OUTPUTPEAKS", &outputLabels, kPannerOutputLabels, 4, 0, 0, 0, &t);
    }
    const struct {
        const char* name;
        int id, kind;
        CPansurBKLabel* control;
    } legends[2] = {{"IDC_LEGEND_X", kPannerLegendX, 0, &legendX}, {"IDC_LEGEND_Y", kPannerLegendY, 1, &legendY}};
    for (const auto& l : legends) {
        if (!Item(l.id)) continue;
        StaticSetup t;
        t.style = 0x10;
        if (!skin.SkinStatic(l.name, l.control, l.id, 4, 0, 0, 0, &t)) continue;
        l.control->SetKind(l.kind);
        l.control->SetDivisions(4);
        l.control->SetFillColour(kPannerFieldBackground);
        l.control->SetColor(skinValues.colours.legend, 1);
    }
    // The stereo panner's knobs: 0..200 about their centre 100.
    const std::pair<const char*, int> knobRows[2] = {{"IDC_PAN_1", kStereoPanKnob}, {"IDC_PAN_2", kStereoWidthKnob}};
    for (int i = 0; i < 2; ++i) {
        if (!Item(knobRows[i].second)) continue;
        KnobSetup kt;
        kt.mask = 0x10;
        kt.style = 0x1 | 0x10;
        kt.maximum = 200;
        kt.reference = 100;
        kt.pos = 100;
        kt.pointerColor = skin.Color("static_default_activetextcolor");
        kt.neutralPointerColor = skin.Color("button_default_focuscolor");
        HWND place = Item(knobRows[i].second);
        RECT was{};
        pw::GetWindowRect(place, &was);
        kt.style |= 0x20;  // as large as its picture
        if (!skin.SkinKnob(knobRows[i].first, &knobs[i], knobRows[i].second, 1, 0, 0, 0, &kt)) continue;
        // The knob takes the middle of the template's place.
        RECT now{};
        pw::GetWindowRect(place, &now);
        POINT at{(was.left + was.right - (now.right - now.left)) / 2, was.top};
        pw::ScreenToClient(Handle(), &at);
        pw::SetWindowPos(place, nullptr, at.x, at.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    for (const auto& row : kPannerComboRows) {
        if (!Item(row.second) || comboCount >= static_cast<int>(std::size(combos))) continue;
        CPansurComboBox& c = combos[comboCount];
        if (!skin.SkinComboBox(row.first, &c, row.second, FindFreeControlId(Handle()), 1, 0, 0, 0, nullptr)) continue;
        ++comboCount;
        c.SetFocusHome(Item(kPannerPlayStop));
        // The drop buttons are reached by the mouse (and their menus by the keys), never
        // by Tab: the focus stays on the push buttons, so Return presses one of them.
        if (CBK_UniButton* b = c.GetDropButton(); b && b->Handle())
            pw::SetWindowLongPtr(b->Handle(), pw::GWL_STYLE,
                                 static_cast<intptr_t>(pw::GetWindowLongPtr(b->Handle(), pw::GWL_STYLE) & ~pw::WS_TABSTOP));
    }
    for (const PannerEditRow& row : kPannerEditRows) {
        if (!Item(row.id) || editCount >= static_cast<int>(std::size(edits))) continue;
        skin.SkinEditFrame(&editFrames[editCount]);
        EditSetup t;
        t.mask = 0x200;
        t.minimum = row.minimum, t.maximum = row.maximum, t.step = row.step;
        t.frame = &editFrames[editCount];
        t.format = row.format;
        CBK_Edit& e = edits[editCount];
        if (!skin.SkinEdit(row.name, &e, row.id, 1, 0, 0, 0, &t)) continue;
        e.AddListener(this);
        ++editCount;
    }
}

void CPANSUR::OnEditChange(CBK_ControlEvent& e) {
    if (closing) return;
    const int id = e.controlId;
    if (track && (id == kStereoPanEdit || id == kStereoWidthEdit || id == kStereoDampingEdit)) {
        // A stereo value stepped or confirmed in its edit is taken as on leaving it.
        if (id == kStereoDampingEdit) StereoCommand(id, pw::EN_CHANGE);
        StereoCommand(id, pw::EN_KILLFOCUS);
        return;
    }
    if (stereo) return;
    TakeEdit(id);
}

const CBK_UniButton* CPANSUR::SkinnedButton(int id) const {
    for (int i = 0; i < buttonCount; ++i)
        if (buttons[i].Handle() && pw::GetDlgCtrlID(buttons[i].Handle()) == id) return &buttons[i];
    return nullptr;
}

const CBK_Static* CPANSUR::SkinnedLabel(int id) const {
    for (int i = 0; i < labelCount; ++i)
        if (labels[i].Handle() && pw::GetDlgCtrlID(labels[i].Handle()) == id) return &labels[i];
    return nullptr;
}

void CPansurComboBox::OnReleased(CBK_ControlEvent& event, UINT keys, const POINT* pt) {
    CBK_ComboBox::OnReleased(event, keys, pt);
    if (focusHome && pw::IsWindow(focusHome) && GetDropButton() && pw::GetFocus() == GetDropButton()->Handle())
        pw::SetFocus(focusHome);
}

CPansurComboBox* CPANSUR::SkinnedCombo(int id) {
    for (int i = 0; i < comboCount; ++i)
        if (combos[i].Handle() && pw::GetDlgCtrlID(combos[i].Handle()) == id && combos[i].GetDropButton()) return &combos[i];
    return nullptr;
}

void CPANSUR::ShowPannerControl(int id, bool show) {
    if (CPansurComboBox* c = SkinnedCombo(id)) {
        c->Show(show ? pw::SW_SHOW : pw::SW_HIDE);
        return;
    }
    if (HWND c = Item(id)) pw::ShowWindow(c, show ? pw::SW_SHOW : pw::SW_HIDE);
}

const CBK_Edit* CPANSUR::SkinnedEdit(int id) const {
    for (int i = 0; i < editCount; ++i)
        if (edits[i].Handle() && pw::GetDlgCtrlID(edits[i].Handle()) == id) return &edits[i];
    return nullptr;
}
