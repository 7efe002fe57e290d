// The elastic audio editor's window: creation from its template and skin, the
// layout of its bars, curve area and panel column, its placement beside the
// arrangement window, OK and Cancel, the commands of its menu and buttons, the
// keys it takes before the dialog, the mouse modes, zoom slots and scrolling,
// and the hooks the rest of the program calls.
#include "fxdialogs/elastic/ElasticEditorWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/projects/VipUndo.h"
#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/ElasticPanels.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "fxdialogs/elastic/PitchDetectionDialog.h"
#include "mixer/MixerWindow.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Sizing.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// The single open editor, or null. OpenElasticEditor sets it before the window is created, and
// PostNcDestroy clears it only while it still points at the window being destroyed. The hooks at
// the end of the file reach the editor through it and do nothing while it is null.
CDSP15* g_ElasticEditor = nullptr;
// The arrangement window's placement a closed editor left to the next one.
pw::WINDOWPLACEMENT g_InheritedPlacement{};
bool g_HaveInheritedPlacement = false;
// The undo copy the object command made just before it opened the editor.
ProjektInfo* g_PendingOpeningUndo = nullptr;

// One mouse mode: the command that gives it to the left button, the command that gives it to the
// right button, the id of its toolbar button, and the tool number handed to the curve control.
struct EditorMouseMode {
    int left, right, button, tool;
};
// The row index is the mode number held in leftMode and rightMode, and also the index into the
// first eight entries of buttons. The command ids of the last two rows are not in ascending order:
// Ctrl+7 posts 34431 and so selects row 7, while Ctrl+8 posts 34432 and selects row 6, the zoom
// mode.
constexpr EditorMouseMode kEditorModes[8] = {
    {34425, 34433, 4249, 4}, {34426, 34434, 4250, 0}, {34427, 34435, 4251, 1}, {34428, 34436, 4252, 7},
    {34429, 34437, 4253, 8}, {34430, 34438, 4344, 2}, {34432, 34440, 4255, 5}, {34431, 34439, 4256, 6},
};
// The row that SetMouseMode always gives to both mouse buttons together.
constexpr int kEditorZoomMode = 6;

// The order of the 23 buttons of the editor.
constexpr int kEditorButtonIds[23] = {4249, 4250, 4251, 4252, 4253, 4344, 4255, 4256, 92,   3964, 3969, 1,
                                      2,    57670, 301, 308,  93,   3965, 4498, 4263, 4262, 4257, 4261};
// Parallel to the statics array: 0 is the label, 1 the hidden edit, 2 and 3 the separators, 4 to 7
// the edges that LayoutEditor stretches around the curve area.
constexpr int kEditorStaticIds[8] = {4259, 4258, 4260, 4264, 4503, 4504, 4505, 4506};

// The current virtual project: the mixer's, else the active window's.
ProjektInfo* ElasticCurrentProject() {
    // The mixer's project wins. The program's current project counts only when it is a virtual
    // one, so the result can be null and callers have to test it.
    if (ProjektInfo* pi = GetMixerProject()) return pi;
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    return pi && IsVirtualProjekt(pi) ? pi : nullptr;
}

// A button's text as drawn: the mnemonic marks left out.
std::string PlainButtonText(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A mark followed by another character is dropped, and the first of a doubled mark is
        // kept. "&Play" becomes "Play" and "A&&B" becomes "A&B". A mark at the very end of the
        // text stays.
        if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
        out += s[i];
    }
    return out;
}

// Gives the position in kEditorButtonIds, which is also the index into buttons, or -1 for an id
// that is no button. The order of that table matters: OnCommand treats indexes 0 to 7 as the mouse
// modes.
int EditorButtonIndex(int id) {
    for (int i = 0; i < 23; ++i)
        if (kEditorButtonIds[i] == id) return i;
    return -1;
}

// The high bit of the key state marks a key that is held, which makes the signed value negative.
// The low bit, the toggle state, is ignored this way.
bool KeyDown(int vk) { return pw::GetKeyState(vk) < 0; }

}  // namespace

// The callbacks through which this window reaches the rest of the program, created on the first
// call. Each may be unset, so the code here tests a callback before it calls it and falls back or
// does nothing.
ElasticEditorServices& GetElasticEditorServices() {
    static ElasticEditorServices s;
    return s;
}

// The settings outlive the windows. The constructor copies them into the new window, PostNcDestroy
// copies them back, and the load and save functions at the end of the file move them from and to
// the INI file. A change made in an open editor is therefore not in here until that editor has
// closed.
ElasticEditorSettings& GetElasticEditorSettings() {
    static ElasticEditorSettings s;
    return s;
}

CDSP15* GetElasticEditor() { return g_ElasticEditor; }

// The folder from the services comes first. A missing callback and an empty answer both lead to
// the program's general bitmap folder.
std::string ElasticBitmapsFolder() {
    ElasticEditorServices& s = GetElasticEditorServices();
    std::string f = s.bitmapsFolder ? s.bitmapsFolder() : std::string();
    return f.empty() ? GetBitmapsFolder() : f;
}

// ---------------------------------------------------------------------------
// Creation

CDSP15::CDSP15(bool inheritedPlacement, HWND parent)
    : CBK_BeautyDialog(kElasticEditorTemplate, parent) {
    // State and curve control point at each other. Both are members of this window, so neither
    // pointer outlives its target, but the window object must not be copied or moved.
    ed.control = &control;
    control.editor = &ed;
    control.tree.Root();
    // Only the vertical part of these two slots is preset, in semitones: slot 7 is the view of
    // relative mode and slot 8 that of direct mode. Slot 0 carries the view over a refresh and
    // takes the range of a detection, and slots 1 to 3 belong to the numeric keypad.
    slots[7].y0 = -4.0f, slots[7].y1 = 4.0f;
    slots[8].y0 = -12.0f, slots[8].y1 = 12.0f;
    const ElasticEditorSettings& s = GetElasticEditorSettings();
    dockVip = s.dockVip != 0, syncVip = s.syncVip != 0, objectZoom = s.objectZoom != 0, grid = s.showXGrid != 0;
    control.autoRefresh = s.autoRefresh != 0 ? 1 : 0;
    undockedRect = s.editorRect, vipRect = s.vipRect;
    // An editor that replaces an open one finds the arrangement window possibly still docked,
    // because the old one is destroyed without undoing the docking. Taking over the placement it
    // had remembered, and marking it valid, keeps PlaceWindow from recording the docked position
    // as the one to return to.
    if (inheritedPlacement) vipPlacement = g_InheritedPlacement, placementValid = true;
    panelBrush = pg::CreateSolidBrush(pg::RGB(62, 67, 81));
    darkBrush = pg::CreateSolidBrush(pg::RGB(91, 98, 117));
}

CDSP15::~CDSP15() {
    if (panelBrush) pg::DeleteObject(panelBrush);
    if (darkBrush) pg::DeleteObject(darkBrush);
    if (menu) pw::DestroyMenu(menu);
}

std::string CDSP15::GetEditorText(int id) const {
    HWND w = Handle() ? pw::GetDlgItem(Handle(), id) : nullptr;
    return w ? pw::GetWindowString(w) : std::string();
}

// Binds every button, static and frame object to its dialog item. Each picture cell is read from
// the skin by key, with a default rectangle as text beside it, and the picture buttons are then
// resized to their cell. LayoutEditor measures the controls, so this has to run before the first
// layout.
void CDSP15::SkinControls(CBK_DialogSkin& skin) {
    HWND dlg = Handle();
    auto rect = [&](const char* key, const char* def) {
        RECT r{};
        skin.ReadRect(&r, def, key, "", "", "");
        return r;
    };
    CBK_DIB* normal = skin.DialogBitmap(0);
    CBK_DIB* pressed = skin.DialogBitmap(1);
    auto sizeTo = [&](HWND w, const RECT& r) {
        if (w) pw::SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    };
    // The mouse-mode buttons: normal cell, the left choice (pressed picture) and
    // the right choice (its own row).
    static const char* const kPenDefaults[8] = {"0 30 36 54",    "36 30 70 54",   "70 30 104 54",  "104 30 138 54",
                                                "138 30 172 54", "172 30 206 54", "206 30 240 54", "240 30 274 54"};
    static const char* const kPenRDefaults[8] = {"0 54 36 78",    "36 54 70 78",   "70 54 104 78",  "104 54 138 78",
                                                 "138 54 172 78", "172 54 206 78", "206 54 240 78", "240 54 274 78"};
    for (int i = 0; i < 8; ++i) {
        char key[16], name[16];
        std::snprintf(key, sizeof key, "rcPen%d", i + 1);
        const RECT r = rect(key, kPenDefaults[i]);
        std::snprintf(key, sizeof key, "rcPen%dR", i + 1);
        const RECT rr = rect(key, kPenRDefaults[i]);
        std::snprintf(name, sizeof name, "IDC_PEN%d", i + 1);
        UniButtonSetup t;
        t.mask = 0x10;
        t.normal = normal, t.pressed = pressed, t.placement = r;
        skin.SkinUniButton(name, &buttons[i], kEditorButtonIds[i], 0, 0, 0, 0, &t);
        // Pages 1 and 2 are the faces UpdateEditorButtons selects for the left and the right
        // choice. Page 1 uses the same cell in the pressed bitmap, page 2 a cell of the normal
        // bitmap one row lower, by default rows 54 to 78 instead of 30 to 54.
        buttons[i].SetPicture(1, pressed, &r);
        buttons[i].SetPicture(2, normal, &rr);
        sizeTo(buttons[i].Handle(), r);
    }
    // Text buttons in the skin's default style; Bypass keeps two states.
    const struct {
        int index;
        const char* name;
    } texts[] = {{8, "IDC_STOP"}, {9, "IDC_PLAYSTOP"}, {10, "IDC_PLAYSOLO"}, {11, "IDOK"},      {12, "IDCANCEL"},
                 {13, "ID_HELP"}, {14, "IDC_BYPASS"},   {15, "IDC_Reset"}};
    for (const auto& t : texts) {
        UniButtonSetup s;
        // The setup only holds a pointer into this string, so the string has to stay alive until
        // SkinUniButton has returned.
        const std::string shown = PlainButtonText(pw::GetWindowString(pw::GetDlgItem(dlg, kEditorButtonIds[t.index])));
        s.mask = 0x10;
        s.text = shown.c_str();
        if (t.index == 14 || t.index == 10) s.style = 0x1;  // a switch
        skin.SkinUniButton(t.name, &buttons[t.index], kEditorButtonIds[t.index], 2, 0, 0, 0, &s);
    }
    // Relative and Direct: their own cells with the text font and colours.
    LOGFONT lf{};
    skin.ReadFont(&lf, "Arial", "14 700 0 0", "lfBtnDirect", "lfBtnDirectStyle", "", "", "");
    COLORREF cn = 0, cp = 0, cd = 0;
    skin.ReadColor(&cn, "196 210 223", "crBtnDirectNrm", "", "", "");
    skin.ReadColor(&cp, "255 255 255", "crBtnDirectPrs", "", "", "");
    skin.ReadColor(&cd, "80 96 124", "crBtnDirectDis", "", "", "");
    const struct {
        int index;
        const char* name;
        const char* key;
        const char* def;
    } modes[] = {{16, "IDC_PS_RELATIV", "rcBtnRelativ", "277 30 337 54"}, {17, "IDC_PS_DIRECT", "rcBtnDirect", "337 30 397 54"}};
    for (const auto& m : modes) {
        const RECT r = rect(m.key, m.def);
        UniButtonSetup t;
        const std::string shown = PlainButtonText(pw::GetWindowString(pw::GetDlgItem(dlg, kEditorButtonIds[m.index])));
        t.mask = 0x10 | 0x20 | 0x40;
        t.text = shown.c_str();
        t.normal = normal, t.pressed = pressed, t.placement = r;
        t.font = lf;
        t.textColor = cn, t.pressedColor = cp, t.hoverColor = cn, t.disabledColor = cd;
        skin.SkinUniButton(m.name, &buttons[m.index], kEditorButtonIds[m.index], 0, 0, 0, 0, &t);
        sizeTo(buttons[m.index].Handle(), r);
    }
    // Keyboard and the four view switches.
    const struct {
        int index;
        const char* name;
        const char* key;
        const char* def;
    } pics[] = {{18, "IDC_PS_KEYBOARD", "rcBtnKeyboard", "430 30 464 61"},
                {19, "IDC_GLOBAL_SETTINGS3", "rcGlob3", "97  96 133 122"},
                {20, "IDC_GLOBAL_SETTINGS2", "rcGlob2", "60  96  96 122"},
                {21, "IDC_GLOBAL_SETTINGS0", "rcGlob0", "0   96  30 122"},
                {22, "IDC_GLOBAL_SETTINGS1", "rcGlob1", "31  96  59 122"}};
    for (const auto& p : pics) {
        const RECT r = rect(p.key, p.def);
        UniButtonSetup t;
        t.mask = 0x10;
        t.style = 0x1;
        t.normal = normal, t.pressed = pressed, t.placement = r;
        skin.SkinUniButton(p.name, &buttons[p.index], kEditorButtonIds[p.index], 0, 0, 0, 0, &t);
        sizeTo(buttons[p.index].Handle(), r);
    }
    // Statics: the label, the hidden edit, separators and the curve area's edges.
    {
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        skin.SkinStatic("IDC_PS_STATIC_1", &statics[0], 4259, 1, 0, 0, 0, &t);
        skin.SkinStatic("IDC_PS_EDIT_1", &statics[1], 4258, 1, 0, 0, 0, nullptr);
        pw::ShowWindow(statics[1].Handle(), pw::SW_HIDE);
    }
    const struct {
        int index;
        const char* name;
        const char* key;
        const char* def;
    } edges[] = {{2, "IDC_PS_STATIC_2", "rcStcSep", "171 0 199 28"},    {3, "IDC_PS_STATIC_3", "rcStcSep", "171 0 199 28"},
                 {4, "IDC_PS_UPPEREDGE", "rcStcUpperEdge", "430 30 464 33"}, {5, "IDC_PS_LEFTEDGE", "rcStcLeftEdge", "430 30 433 77"},
                 {6, "IDC_PS_LOWEREDGE", "rcStcLowerEdge", "430 60 464 77"},
                 {7, "IDC_PS_BOTTOMCORNER", "rcStcBottomCorner", "84 79 100 95"}};
    for (const auto& e : edges) {
        StaticSetup t;
        t.mask = 0x10;
        t.picture = normal;
        t.pictureRect = rect(e.key, e.def);
        skin.SkinStatic(e.name, &statics[e.index], kEditorStaticIds[e.index], 0, 0, 0, 0, &t);
        // Only the two separators take the size of their cell. The edges with index 4 to 7 get
        // their length from LayoutEditor, which fits them to the curve area.
        if (e.index <= 3) sizeTo(statics[e.index].Handle(), t.pictureRect);
    }
    // The two bar frames.
    for (int i = 0; i < 2; ++i) {
        ColorFrameSetup t;
        t.mask = 0x20;
        t.frame = normal;
        t.frameRect = rect("rcFrmUpper", "0 0 50 30");
        t.frameMargins = rect("rcFrmUpperMrg", "1 1 1 3");
        skin.SkinColorFrame(i == 0 ? "IDC_PS_UPPER_BG" : "IDC_PS_LOWER_BG", &frames[i], i == 0 ? 4432 : 4341, 0, 0, 0, 0, &t);
        // The frames cover the whole width of the bars, so they go to the bottom of the z-order.
        // Otherwise they would lie over the buttons.
        if (frames[i].Handle()) pw::SetWindowPos(frames[i].Handle(), pw::HWND_BOTTOM, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    }
    (void)dlg;
}

// Builds the window while it is hidden: project, graphics and skin, tips, menu, curve control,
// placement, layout. Without a virtual project it gives up before anything is built. The objects
// are not loaded here but by InitialLoad, once Create has returned.
bool CDSP15::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    pw::ShowWindow(Handle(), pw::SW_HIDE);
    ProjektInfo* pi = ElasticCurrentProject();
    if (!pi) return false;
    ed.project = pi;
    const std::string folder = ElasticBitmapsFolder();
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    curveBackground.Load((dir + "PitchShifterBg.bmp").c_str());
    const bool panelBack = panelBackground.Load((dir + "pitch shifter back.bmp").c_str());
    const bool knobPicture = knobs.Load((dir + "pitch shifter Knobs.bmp").c_str());
    CBK_DialogSkin skin;
    skinOk = skin.Load("Qor-AdvPitchShifter", this, kEffectSkinMode, kDialogSkinIni, dir.c_str(), "v8_style_pitchshifter.bmp",
                       "v8_style_pitchshifter_down.bmp", "", "") != 0;
    if (!skinOk) {
        missingText = "Dialog graphics missing in: " + folder;
        pw::MessageBox(Handle(), missingText.c_str(), nullptr, pw::MB_OK);
    } else {
        skin.ApplyToDialog(this, kEffectSkinFlags);
        SkinControls(skin);
    }
    // The panel background and the knob picture are required just like the skin. With one of them
    // missing skinOk turns false, and InitialLoad, LayoutEditor and the size messages then leave
    // the half-built window alone. A missing curve background is tolerated, since the control is
    // given a null picture instead.
    if (!panelBack || !knobPicture || !skinOk) {
        skinOk = false;
        return true;  // the window stays hidden
    }
    // The buttons' tips.
    tooltip = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, Handle(), 0);
    // Ids without a tip text or without a control are passed over. With TTF_IDISHWND the tool is
    // identified by its window handle rather than a rectangle, so the tips need no update when
    // LayoutEditor moves the buttons.
    for (int id : kEditorButtonIds) {
        const char* text = ControlTooltipText(id);
        if (!tooltip || !*text || !pw::GetDlgItem(Handle(), id)) continue;
        pw::TOOLINFO ti;
        ti.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
        ti.hwnd = Handle();
        ti.uId = reinterpret_cast<uintptr_t>(pw::GetDlgItem(Handle(), id));
        ti.text = text;
        pw::SendMessage(tooltip, pw::TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    menu = plat::res::LoadMenuResource(kElasticEditorMenu);
    if (menu) pw::SetMenu(Handle(), menu);
    // The pitch-curve control on the curve-area placeholder.
    control.AttachDlgItem(Handle(), 4061);
    control.CreateSlider(0, true);
    control.CreateSlider(1, true);
    // The horizontal range reaches to the end of the furthest object, even if that lies behind the
    // project's length. The floor of 1 gives an empty project a range that is not zero wide.
    float lengthInSamples = static_cast<float>(std::max<int32_t>(1, pi->pi_Length));
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            lengthInSamples = std::max(lengthInSamples, static_cast<float>(o->ple_EndZeit));
    control.Setup(nullptr, 0, 0.0f, lengthInSamples, -64.0f, 64.0f, pg::RGB(16, 19, 24),
                  curveBackground.IsEmpty() ? nullptr : &curveBackground, 0, 0, 0, 0);
    control.SetTool(4);
    control.SetSecondaryTool(6);
    control.SetLabelStyle(0, "%2.0f", 1, 1, 2);
    control.SetLabelStyle(1, "%2.0f", 1, 1, 2);
    control.SetBorders(0, 34, 0, nullptr, nullptr, 4);
    control.SetBorders(1, 18, 0, nullptr, nullptr, 4);
    control.SetAutoGrid(0, 10, 20, pg::RGB(40, 46, 56), pg::RGB(90, 60, 60), 0);
    control.SetAutoGrid(1, 12, 30, pg::RGB(40, 46, 56), pg::RGB(90, 60, 60), 0);
    control.colScale[0] = control.colScale[1] = pg::RGB(150, 160, 176);
    control.curveCount = 3;
    control.LoadSkinColors();
    control.waveformMode = 1;
    control.SetWheelOptions(true, 0, 1.0f);
    control.Relayout();
    // These must agree with SetTool and SetSecondaryTool above, which are called directly here:
    // row 0 of kEditorModes has tool 4 and row 7 has tool 6.
    leftMode = 0, rightMode = 7;
    ed.scale.key = 0, ed.scale.scale = 4;
    // A project tuning of 1 Hz or less counts as not set and gives 440 Hz.
    ed.standardPitch = pi->pi_TuningFrequency > 1.0f ? pi->pi_TuningFrequency : 440.0f;
    control.SetReferencePitch(ed.standardPitch);
    // A tenth of a second in samples, 4410 at 44100 Hz. ShowAllObjects leaves this much room on
    // both sides of the objects. An unknown sample rate is taken as 44100.
    margin = static_cast<int32_t>(std::lround((pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100) * 0.1));
    pw::ShowWindow(Handle(), pw::SW_SHOW);
    // Placing comes before the layout, because LayoutEditor derives everything from the client
    // size the window has by then.
    PlaceWindow(pi, 3);
    LayoutEditor();
    pw::SetActiveWindow(Handle());
    return true;
}

// Second half of the opening, run when the window exists. It loads the objects, shows them, opens
// the two panels that both modes have and brings menu and buttons up to date. If OnInitDialog
// could not get its graphics, it does nothing.
void CDSP15::InitialLoad() {
    ProjektInfo* pi = ElasticCurrentProject();
    if (!pi || !skinOk) return;
    control.keepNarrowRange = 0;
    scrollCounter = 0;
    LoadEditorObjects(ed, pi, 0);
    // Read after the load and before the zoom, since the choice between slots 7 and 8 below
    // depends on it.
    mode = ed.directMode;
    ReportAllCurves();
    // The horizontal limits come first: ZoomPreset sets new vertical limits and passes the
    // horizontal ones through as it finds them.
    ShowAllObjects(!objectZoom);
    ZoomPreset(mode ? 8 : 7, false, true);
    OpenViewPanel();
    OpenObjectPanel();
    control.playCursor = pi->pi_RangeInfo.ri_Left;
    FollowVipRange();
    UpdateEditorMenu();
    UpdateEditorButtons();
    ed.refreshPending = 0;
    pw::SetFocus(control.Handle());
}

// Brings the three display curves of the control in line with the edit tree and then asks for one
// repaint. Anything that changes the view or the tree calls this last.
void CDSP15::ReportAllCurves() {
    for (int c = 0; c < 3; ++c) control.SyncCurve(ed, c, 2, nullptr, 0);
    pw::InvalidateRect(control.Handle(), nullptr, false);
}

// ---------------------------------------------------------------------------
// Layout

void CDSP15::LayoutEditor() {
    // Computes all positions from the client area: menu strip, top bar, bottom bar, and between
    // them the curve area with the panel column on its left. It also renews minWidth and
    // minHeight, which the size messages enforce. It can be repeated at any time and is needed
    // after a mode change, because the keyboard button depends on the mode.
    HWND dlg = Handle();
    if (!dlg || !skinOk) return;
    RECT cr{};
    pw::GetClientRect(dlg, &cr);
    // The menu bar is a strip at the top of the client area.
    if (HWND bar = pw::GetDlgItem(dlg, 0xE7FF)) {
        RECT br{};
        pw::GetWindowRect(bar, &br);
        pw::SetWindowPos(bar, pw::HWND_TOP, 0, 0, cr.right, br.bottom - br.top, pw::SWP_NOACTIVATE);
        // From here on cr.top is the lower edge of the menu strip, so everything below is placed
        // relative to it.
        cr.top += br.bottom - br.top;
    }
    const int m = 4;
    auto item = [&](int id) { return pw::GetDlgItem(dlg, id); };
    auto size = [&](HWND w) {
        RECT r{};
        pw::GetWindowRect(w, &r);
        return pg::SIZE{r.right - r.left, r.bottom - r.top};
    };
    auto place = [&](HWND w, int x, int y) {
        if (w) pw::SetWindowPos(w, nullptr, x, y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    };
    // The top bar.
    const int topRow[] = {4259, 93, 3965, 4260, 4249, 4250, 4251, 4252, 4253, 4344, 4256, 4255, 4264, 4263, 4262, 4257, 4261};
    // Two passes: the first finds the tallest control, the second centres each one against it.
    // With a tallest of 26 pixels, a button 24 high is moved down by 1. Controls that do not exist
    // take no room.
    int x = m, tallest = 0;
    for (int id : topRow) {
        HWND w = item(id);
        if (!w) continue;
        tallest = std::max(tallest, static_cast<int>(size(w).cy));
    }
    for (int id : topRow) {
        HWND w = item(id);
        if (!w) continue;
        const pg::SIZE s = size(w);
        place(w, x, cr.top + m + (tallest - s.cy) / 2);
        x += s.cx + (id == 4259 ? 4 : 0);
    }
    const int topRight = x;
    const int topBar = cr.top + tallest + 4 + m;
    if (HWND f = item(4432)) pw::SetWindowPos(f, pw::HWND_BOTTOM, 0, cr.top, cr.right, topBar - cr.top, pw::SWP_NOACTIVATE);
    // The bottom bar.
    int bottomTall = 0;
    for (int id : {92, 3964, 3969, 57670, 2, 1}) bottomTall = std::max(bottomTall, static_cast<int>(size(item(id)).cy));
    const int bottomBar = bottomTall + 4 + m;
    const int by = cr.bottom - m - bottomTall;
    int bx = m;
    for (int id : {92, 3964, 3969}) {
        place(item(id), bx, by);
        bx += size(item(id)).cx + 2;
    }
    int rx = cr.right - m;
    // This group is laid out from the right edge inwards, so OK ends up outermost, then Cancel,
    // then Help.
    for (int id : {1, 2, 57670}) {
        rx -= size(item(id)).cx;
        place(item(id), rx, by);
        rx -= 2;
    }
    const int aboveY = cr.bottom - bottomBar - size(item(308)).cy - 3;
    place(item(308), m, aboveY);
    place(item(301), m + size(item(308)).cx + 3, aboveY);
    if (HWND f = item(4341)) pw::SetWindowPos(f, pw::HWND_BOTTOM, 0, cr.bottom - bottomBar, cr.right, bottomBar, pw::SWP_NOACTIVATE);
    // bx is the right end of the left button group, and cr.right - rx the room the right group
    // takes. Their sum keeps the two from overlapping: 200 and 250 pixels ask for at least 450.
    // The top bar wants 100 pixels to spare, and 180 is where the curve area begins.
    minWidth = std::max({topRight + 100, bx, static_cast<int>(cr.right - rx) + bx, 180});
    minHeight = topBar - cr.top + bottomBar + 300;
    // The curve area and its edges.
    const RECT area{180, topBar + 5, cr.right, cr.bottom - bottomBar - 8};
    // In a very small window the computed width or height could turn negative, so the control gets
    // at least 10 pixels each way. The curves are synchronised again because their screen
    // positions depend on the new plot size.
    if (control.Handle()) {
        pw::MoveWindow(control.Handle(), area.left, area.top, std::max(10, static_cast<int>(area.right - area.left)),
                       std::max(10, static_cast<int>(area.bottom - area.top)), true);
        control.Relayout();
        ReportAllCurves();
    }
    if (HWND w = item(4503)) pw::MoveWindow(w, area.left, area.top - 3, area.right - area.left, 3, true);
    if (HWND w = item(4504)) pw::MoveWindow(w, area.left - 3, area.top, 3, area.bottom - area.top, true);
    if (HWND w = item(4505)) pw::MoveWindow(w, area.left, area.bottom, area.right - area.left, 3, true);
    if (HWND w = item(4506)) pw::MoveWindow(w, area.right - 16, area.bottom, 16, 3, true);
    // The keyboard button lies over the left edge of the curve control and exists only for direct
    // mode. It has to be raised to the top, or the control would cover it.
    if (HWND w = item(4498)) {
        place(w, area.left - 3, area.top);
        pw::ShowWindow(w, mode ? pw::SW_SHOW : pw::SW_HIDE);
        if (mode) pw::SetWindowPos(w, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    }
    // The panel column.
    POINT origin{m, area.top};
    // The origin is kept in screen coordinates, and LayoutPanels turns it back into client
    // coordinates. A layout of the panels that runs after the window was moved, without a new
    // LayoutEditor, thus starts from the old screen position.
    pw::ClientToScreen(dlg, &origin);
    panelOrigin = origin;
    panelWidth = 172;
    panelBottom = area.bottom;
    LayoutPanels();
    pw::InvalidateRect(dlg, nullptr, true);
}

// Stacks the open panels from top to bottom in the order of their kind, with 4 pixels between
// them. It runs after each opening and closing of a panel and at the end of every window layout.
void CDSP15::LayoutPanels() {
    HWND dlg = Handle();
    if (!dlg) return;
    POINT cursor{4, 0};
    {
        POINT o = panelOrigin;
        pw::ScreenToClient(dlg, &o);
        cursor = o;
    }
    const bool minimised = pw::IsIconic(dlg);
    for (CAdvPSSubDlgBasisClass* p : panels) {
        if (!p || !p->Handle()) continue;
        if (minimised) {
            pw::ShowWindow(p->Handle(), pw::SW_HIDE);
            continue;
        }
        const int h = p->panelHeight;
        // A panel that does not fit is told so and takes no room, so a shorter one after it may
        // still dock. With a bottom of 600, a start at 100 and heights 300, 250 and 150, the first
        // ends at 400, the second would reach 654 and stays undocked, and the third ends at 554
        // and docks.
        const bool fits = cursor.y + h <= panelBottom;
        p->Dock(fits, dlg, cursor.x, cursor.y, panelWidth, h);
        if (fits) cursor.y += h + 4;
    }
    layoutCursor = cursor;
}

// Creates a panel of kind 0 to 3 in its slot. One already open there is closed first, so calling
// this again rebuilds the panel; ElasticEditorRefresh uses that kind of rebuild when the track
// list changes.
void CDSP15::OpenPanel(int32_t kind) {
    if (kind < 0 || kind > 3 || !Handle()) return;
    // Kinds 2 and 3 belong to direct mode and are refused in relative mode. A caller that switches
    // modes has to set mode before it opens them.
    if ((kind == 2 || kind == 3) && mode == 0) return;
    ClosePanel(kind);
    CAdvPSSubDlgBasisClass* p = CreateElasticPanel(kind, this);
    if (!p) return;
    panels[kind] = p;
    p->backPointer = &panels[kind];
    // If Create fails, the panel object is still owned here and is deleted. The slot is emptied
    // first, so that nobody finds the deleted panel in it.
    if (!p->Create()) {
        panels[kind] = nullptr;
        delete p;
        return;
    }
    if (!p->Handle()) {
        panels[kind] = nullptr;
        return;
    }
    p->LayoutPanel();
    p->UpdatePanel();
    pw::ShowWindow(p->Handle(), pw::SW_SHOW);
    LayoutPanels();
    UpdateEditorMenu();
}

// The slot is emptied and the panel's pointer to it cut before the window is destroyed, so code
// that runs during the destruction no longer meets the panel. The remaining panels then move up.
// The menu's check marks are left to the caller.
void CDSP15::ClosePanel(int32_t kind) {
    if (kind < 0 || kind > 3 || !panels[kind]) return;
    CAdvPSSubDlgBasisClass* p = panels[kind];
    panels[kind] = nullptr;
    p->backPointer = nullptr;
    p->DestroyWindow();
    LayoutPanels();
}

// Leaves out the panel that caused the change. A number outside 0 to 3 leaves out none.
void CDSP15::RefreshPanelsExcept(int32_t kind) {
    for (int i = 0; i < 4; ++i)
        if (i != kind && panels[i]) panels[i]->RefreshTooltips();
}

// ---------------------------------------------------------------------------
// Placement

void CDSP15::PlaceWindow(ProjektInfo* pi, int32_t how) {
    // The number selects the job: 3 is the first placement, 22 docks the editor above the
    // arrangement window, and 4 undoes the docking. Job 3 goes on to 22 by itself when docking is
    // switched on.
    HWND dlg = Handle();
    ElasticEditorServices& sv = GetElasticEditorServices();
    HWND frame = sv.mainFrame ? sv.mainFrame() : nullptr;
    HWND client = sv.mainClient ? sv.mainClient() : nullptr;
    HWND vip = sv.projectWindow && pi ? sv.projectWindow(pi) : nullptr;
    // The screen area the two windows share: the main client window if there is one, else the
    // client area of the main frame in screen coordinates, else a fixed 1024 by 700. The left edge
    // is never negative.
    auto clientArea = [&]() {
        RECT r{0, 0, 1024, 700};
        if (client) {
            pw::GetWindowRect(client, &r);
        } else if (frame) {
            pw::GetClientRect(frame, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            pw::ClientToScreen(frame, &a);
            pw::ClientToScreen(frame, &b);
            r = RECT{a.x, a.y, b.x, b.y};
        }
        r.left = std::max<int32_t>(r.left, 0);
        return r;
    };
    if (how == 3) {
        RECT r = undockedRect;
        // The settings default to the rectangle 0, 0, 1, 1, which fails the test for 200 pixels,
        // so a first start fills the client area. A stored top more than 100 pixels above the
        // screen is rejected as well.
        if (r.right - r.left < 200 || r.bottom - r.top < 200 || r.top < -100) r = clientArea();
        pw::WINDOWPLACEMENT wp{};
        pw::GetWindowPlacement(dlg, &wp);
        wp.rcNormalPosition = r;
        pw::SetWindowPlacement(dlg, &wp);
        pw::MoveWindow(dlg, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
        // The arrangement window's placement is recorded before docking moves it. An inherited or
        // earlier one stays, since it is the older and therefore the undocked one.
        if (!placementValid && vip) {
            vipPlacement = pw::WINDOWPLACEMENT{};
            pw::GetWindowPlacement(vip, &vipPlacement);
            placementCaptured = true;
            placementValid = true;
        }
        if (dockVip) PlaceWindow(pi, 22);
    } else if (how == 22) {
        RECT now{};
        pw::GetWindowRect(dlg, &now);
        // Taken before the window is moved, so that undocking and the saved settings get back the
        // free position and not the docked one.
        undockedRect = now;
        const RECT area = clientArea();
        // The editor gets the upper three quarters and the arrangement window the rest. For an
        // area from 0 to 800 the line is at 600.
        const int32_t line = area.top + (area.bottom - area.top) * 3 / 4;
        if (pw::IsZoomed(dlg)) pw::ShowWindow(dlg, pw::SW_RESTORE);
        pw::MoveWindow(dlg, area.left, area.top, area.right - area.left, line - area.top, true);
        if (vip) {
            if (!placementValid) {
                pw::GetWindowPlacement(vip, &vipPlacement);
                placementValid = true;
            }
            RECT target{area.left + 40, line, area.right, area.bottom + 25};
            HWND parent = pw::GetParent(vip);
            // The target is in screen coordinates, but a child window is moved in the coordinates
            // of its parent, so both corners are converted first.
            if (parent && (pw::GetWindowLongPtr(vip, pw::GWL_STYLE) & pw::WS_CHILD)) {
                POINT a{target.left, target.top}, b{target.right, target.bottom};
                pw::ScreenToClient(parent, &a);
                pw::ScreenToClient(parent, &b);
                target = RECT{a.x, a.y, b.x, b.y};
            }
            pw::MoveWindow(vip, target.left, target.top, target.right - target.left, target.bottom - target.top, true);
        }
    } else if (how == 4) {
        // Without docking there is nothing to put back. A caller that has already cleared dockVip
        // must set it again for the duration of this call, as the dock command does.
        if (!dockVip) return;
        if (vip) {
            pw::WINDOWPLACEMENT now{};
            pw::GetWindowPlacement(vip, &now);
            vipRect = now.rcNormalPosition;
            if (placementValid) {
                // Done in two steps: first shown as a normal window, so the stored normal
                // rectangle takes effect, then with the original show command. A window that was
                // maximised ends up maximised again and still knows the size to restore to.
                pw::WINDOWPLACEMENT wp = vipPlacement;
                const uint32_t show = wp.showCmd;
                wp.showCmd = pw::SW_SHOWNORMAL;
                pw::SetWindowPlacement(vip, &wp);
                wp.showCmd = show;
                pw::SetWindowPlacement(vip, &wp);
            }
        }
        const RECT r = undockedRect;
        if (r.right - r.left >= 200 && r.bottom - r.top >= 200)
            pw::MoveWindow(dlg, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    }
}

// ---------------------------------------------------------------------------
// Menu and buttons

void CDSP15::UpdateEditorMenu() {
    // Derives the whole menu state from the current fields, so it can be called after any change
    // without knowing what changed. It refreshes the open panels too, even when there is no menu.
    if (menu) {
        auto enable = [&](UINT id, bool on) { pw::EnableMenuItem(menu, id, on ? pw::MF_ENABLED : pw::MF_GRAYED); };
        auto check = [&](UINT id, bool on) { pw::CheckMenuItem(menu, id, on ? pw::MF_CHECKED : pw::MF_UNCHECKED); };
        const bool any = control.selectedCount > 0;
        for (UINT id : {39859u, 39860u, 39861u, 39862u, 39865u, 39848u, 39849u, 39856u}) enable(id, any);
        check(39881, control.waveformMode == 1);
        check(39882, control.referenceShown != 0);
        check(39877, dockVip);
        check(39876, syncVip);
        check(39879, objectZoom);
        check(39880, grid);
        check(39916, control.curvesShown != 0);
        // At most one algorithm is checked. With checkedAlgorithm at -1 none of the entries
        // matches and all are cleared.
        for (int32_t a : {kElasticResample, kElasticMonophonicVoice, kElasticStandard, kElasticSmooth,
                          kElasticBeatMarkerSlicing})
            check(static_cast<UINT>(AlgorithmMenuCommand(a)), a == ed.checkedAlgorithm);
        for (int i = 0; i < 8; ++i) {
            check(static_cast<UINT>(kEditorModes[i].left), i == leftMode);
            check(static_cast<UINT>(kEditorModes[i].right), i == rightMode);
        }
        check(39867, control.editMode == 4);
        // Has to follow the selection test above, because it overrides it: relative mode greys
        // 39849 even with something selected, while direct mode leaves that entry as the selection
        // decided.
        if (mode == 0)
            for (UINT id : {39874u, 39873u, 39867u, 39883u, 34441u, 39849u}) enable(id, false);
        else
            for (UINT id : {39874u, 39873u, 39867u, 39883u, 34441u}) enable(id, true);
        check(39875, panels[0] != nullptr);
        check(39872, panels[1] != nullptr);
        check(39873, panels[2] != nullptr);
        check(39874, panels[3] != nullptr);
    }
    for (CAdvPSSubDlgBasisClass* p : panels)
        if (p) p->UpdatePanel();
}

void CDSP15::UpdateEditorButtons() {
    // A button that is both the left and the right choice, as after picking the zoom mode, shows
    // the left face.
    for (int i = 0; i < 8; ++i) {
        if (!buttons[i].Handle()) continue;
        buttons[i].SetFacePage(i == leftMode ? 1 : i == rightMode ? 2 : 0);
        pw::InvalidateRect(buttons[i].Handle(), nullptr, false);
    }
    // The indexes from here on follow kEditorButtonIds: 8 to 10 are the transport, 16 and 17 the
    // two modes, 18 the keyboard, and 19 to 22 grid, object zoom, synchronising and docking.
    buttons[10].SetCheck(solo);
    buttons[8].SetCheck(false);
    buttons[9].SetCheck(playState == 1);
    buttons[11].SetCheck(false), buttons[12].SetCheck(false), buttons[13].SetCheck(false);
    buttons[16].SetCheck(mode == 0);
    buttons[17].SetCheck(mode == 1);
    buttons[19].SetCheck(grid);
    buttons[20].SetCheck(objectZoom);
    buttons[21].SetCheck(syncVip);
    buttons[22].SetCheck(dockVip);
    if (buttons[18].Handle()) {
        pw::ShowWindow(buttons[18].Handle(), mode ? pw::SW_SHOW : pw::SW_HIDE);
        buttons[18].SetCheck(control.editMode == 4);
    }
    for (CAdvPSSubDlgBasisClass* p : panels)
        if (p) p->UpdatePanel();
}

// ---------------------------------------------------------------------------
// Mouse modes, zoom, scrolling

void CDSP15::SetMouseMode(bool right, int32_t index) {
    if (index < 0 || index > 7) return;
    // Zoom takes both mouse buttons, since a left click zooms in and a right click out. Picking
    // another mode for one button afterwards leaves the other on zoom.
    if (index == kEditorZoomMode) leftMode = rightMode = index;
    else if (right) rightMode = index;
    else leftMode = index;
    control.SetTool(kEditorModes[leftMode].tool);
    control.SetSecondaryTool(kEditorModes[rightMode].tool);
    control.savedTool = control.tool;
    UpdateEditorMenu();
    UpdateEditorButtons();
}

void CDSP15::ZoomPreset(int32_t slot, bool horizontal, bool vertical) {
    // Shows a stored view. Slot 6 is special: it has no stored range, shows the full horizontal
    // limits and ignores both switches. For other slots an axis is touched only if its switch is
    // set and its stored range has a width.
    if (slot < 0 || slot > 9) return;
    if (slot == 6) {
        control.SetView(0, control.limits[0], control.limits[2], true, true);
        ReportAllCurves();
        return;
    }
    // Slots 7 and 8 also change how far one can scroll vertically: 24 semitones either way in
    // relative mode, the default pitch range in direct mode. This comes before the view is set,
    // because the view is cut to these limits.
    if (slot == 7) control.SetLimits(control.limits[0], control.limits[2], -24.0f, 24.0f);
    if (slot == 8) {
        float low = -66.0f, high = 58.0f;
        GetDefaultPitchRange(&low, &high);
        control.SetLimits(control.limits[0], control.limits[2], low, high);
    }
    // The stored range is cut to the limits. With limits of -24 and 24, a slot holding -30 to 10
    // shows -24 to 10.
    const ZoomSlot& z = slots[slot];
    if (horizontal && z.x1 > z.x0)
        control.SetView(0, std::max(z.x0, control.limits[0]), std::min(z.x1, control.limits[2]), true, true);
    if (vertical && z.y1 > z.y0)
        control.SetView(1, std::max(z.y0, control.limits[1]), std::min(z.y1, control.limits[3]), true, true);
    ReportAllCurves();
}

void CDSP15::RunDetection(int32_t flags) {
    RunPitchDetection(ed, flags);
    // After a detection the view spans the tones found (slot 0).
    if (ed.detectedViewSet) {
        // The request is used up at once, so a later detection that asks for no range leaves the
        // view where it is.
        ed.detectedViewSet = 0;
        slots[0].y0 = ed.detectedView[0], slots[0].y1 = ed.detectedView[1];
        ZoomPreset(0, false, true);
    }
}

// The view and limits arrays hold left, low, right, high in this order, so indexes 0 and 2 are
// horizontal and 1 and 3 vertical. The slot's stored mark is not set here; the keypad code does
// that for its own slots.
void CDSP15::StoreZoomPreset(int32_t slot) {
    if (slot < 0 || slot > 9) return;
    slots[slot].x0 = control.view[0], slots[slot].x1 = control.view[2];
    slots[slot].y0 = control.view[1], slots[slot].y1 = control.view[3];
}

// Without force the slot is only widened to include the given range, and then cut to the current
// view. A slot of -4 to 4 with a range of -6 to 2 becomes -6 to 4, and in a view of -5 to 5 it
// ends as -5 to 4. The last step keeps the upper end from falling below the lower.
void CDSP15::ClampZoomPreset(int32_t slot, float low, float high, bool force) {
    if (slot < 0 || slot > 9) return;
    ZoomSlot& z = slots[slot];
    z.y0 = force ? low : std::min(z.y0, low);
    z.y1 = force ? high : std::max(z.y1, high);
    z.y0 = std::clamp(z.y0, control.view[1], control.view[3]);
    z.y1 = std::clamp(z.y1, control.view[1], control.view[3]);
    z.y1 = std::max(z.y1, z.y0);
}

void CDSP15::ShowAllObjects(bool whole) {
    float lo = 0.0f, hi = control.limits[2];
    ProjektInfo* pi = ed.project;
    if (whole) {
        hi = control.limits[2];
    } else {
        // The start values are reversed on purpose: if no track group has entries, a stays above b
        // and the limits keep their defaults. Objects from 44100 to 88200 with a margin of 4410
        // give limits of 39690 to 92610, and the left limit never goes below 0.
        int32_t a = 2147483647, b = -2147483647;
        for (PitchNode* g = control.tree.Root()->head; g; g = g->next)
            if (g->generation == 0 && g->head) a = std::min(a, g->extent.left), b = std::max(b, g->extent.right);
        if (a < b) lo = static_cast<float>(std::max(0, a - margin)), hi = static_cast<float>(b + margin);
    }
    (void)pi;
    control.SetLimits(lo, hi, control.limits[1], control.limits[3]);
    // The view is kept as far as it lies within the new limits. If it has no width afterwards, the
    // whole range is shown instead.
    control.SetView(0, std::max(control.view[0], lo), std::min(std::max(control.view[2], lo + 1), hi), true, true);
    if (control.view[2] <= control.view[0]) control.SetView(0, lo, hi, true, true);
}

// The arrangement leads here and the editor follows; ZoomVipToView is the opposite direction. It
// acts only while synchronising is on.
void CDSP15::FollowVipRange() {
    ProjektInfo* pi = GetEditorProject(ed);
    if (!syncVip || !pi) return;
    // The visible samples of the project's current display section (its first
    // track's view, which the arrangement copies to the others).
    const int32_t section = std::clamp<int32_t>(pi->pi_CurrentDisplay, 0, 5) % 3;
    // A project without tracks has no track view to read, so its own display data serve instead.
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const TrackDisplay& d = first ? first->si_Displays[section] : pi->pi_TrackDisplays[section];
    const int32_t a = d.td_VisibleStart, b = d.td_VisibleEnd;
    // The range is taken only if it has a width and lies wholly within the editor's limits. It is
    // skipped while the editor itself is zooming the arrangement, and when it equals the view in
    // whole samples. These two conditions stop the windows from answering each other endlessly.
    if (a >= control.limits[0] && b <= control.limits[2] && b > a && !zoomingVip &&
        (static_cast<int32_t>(control.view[0]) != a || static_cast<int32_t>(control.view[2]) != b))
        control.SetView(0, static_cast<float>(a), static_cast<float>(b), true, true);
    control.playCursor = pi->pi_RangeInfo.ri_Left;
    ReportAllCurves();
}

// With "Synchronize VIP" on, the arrangement follows the editor's visible range
// (the arrangement's own range changes come back through FollowVipRange, which
// leaves an equal range alone).
void CDSP15::ZoomVipToView() {
    ProjektInfo* pi = GetEditorProject(ed);
    auto zoom = GetElasticEditorServices().zoomProjectToRange;
    if (!syncVip || !pi || !zoom || zoomingVip) return;
    const int32_t a = static_cast<int32_t>(control.view[0]), b = static_cast<int32_t>(control.view[2]);
    if (b <= a) return;
    const int32_t section = std::clamp<int32_t>(pi->pi_CurrentDisplay, 0, 5) % 3;
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const TrackDisplay& d = first ? first->si_Displays[section] : pi->pi_TrackDisplays[section];
    // The arrangement already shows this range, so the exchange between the two windows ends here.
    if (d.td_VisibleStart == a && d.td_VisibleEnd == b) return;
    // Set around the call because the arrangement may report its new range back before the call
    // returns. FollowVipRange then leaves the editor's view alone instead of replacing it with the
    // rounded numbers.
    zoomingVip = true;
    zoom(pi, a, b);
    zoomingVip = false;
}

void CDSP15::ScrollHorizontal(bool left, bool range) {
    ProjektInfo* pi = ed.project;
    // The longer an arrow key is held, the faster it scrolls. n runs 1, 3, 5, 7 and gives divisors
    // of 450, 350, 250 and 150, then 100 up to n = 79 and 40 from there on. A step is the view's
    // width over the divisor. HandleKey resets the counter when a key is released.
    const int32_t n = std::min(scrollCounter + 1, 100);
    scrollCounter += 2;
    scrollDivisor = n < 8 ? 500.0f - 50.0f * n : n < 80 ? 100.0f : 40.0f;
    const float a = control.view[0], b = control.view[2], w = b - a;
    const float lo = control.limits[0], hi = control.limits[2];
    const int32_t dir = left ? -1 : 1;
    // Plain arrows move the play cursor and the left edge of the project's range with it. An empty
    // range stays empty and travels along; one with a length keeps its right edge until the left
    // one passes it. The step is never smaller than a hundredth of the view, so only the last
    // speed-up is felt here.
    if (!range) {
        const int32_t step = std::max(1, static_cast<int32_t>(w / std::min(scrollDivisor, 100.0f)));
        control.playCursor = static_cast<int32_t>(std::clamp<float>(static_cast<float>(control.playCursor + dir * step), lo, hi));
        if (pi) {
            RangeInfo& r = pi->pi_RangeInfo;
            const bool empty = r.ri_Left == r.ri_Right;
            r.ri_Left = control.playCursor;
            if (empty || r.ri_Right < r.ri_Left) r.ri_Right = r.ri_Left;
        }
    } else if (pi) {
        // With Shift the right edge moves and the left one stays. If the right edge crosses it to
        // the left, the left edge and the play cursor are taken along, so the range never runs
        // backwards.
        RangeInfo& r = pi->pi_RangeInfo;
        const int32_t step = std::max(1, static_cast<int32_t>(w / scrollDivisor));
        r.ri_Right += dir * step;
        if (r.ri_Right < r.ri_Left) r.ri_Left = r.ri_Right, control.playCursor = r.ri_Left;
    }
    const float cursor = static_cast<float>(control.playCursor);
    // When the cursor enters the outer tenth of the view, the view turns by 80 percent of its
    // width. From 0 to 1000 with the cursor at 910 it becomes 800 to 1800, and the cursor then
    // stands just outside the opposite tenth, so the view does not turn straight back. At the
    // limits the view keeps its width and moves less.
    if (cursor > b - 0.1f * w) {
        const float end = std::min(b + 0.8f * w, hi);
        control.SetView(0, end - w, end, true, true);
    } else if (cursor < a + 0.1f * w) {
        const float start = std::max(a - 0.8f * w, lo);
        control.SetView(0, start, start + w, true, true);
    }
    // Stays set while the key is held; HandleKey clears it together with the scroll counter.
    control.keepNarrowRange = 1;
    ReportAllCurves();
}

// Moves the cursor by the samples of one pixel, at least one: a view of 88200 samples on 900
// pixels gives 98. If the cursor is out of sight, the view moves by a tenth of its width instead
// and the cursor stays.
void CDSP15::StepCursor(bool left) {
    const float w = control.view[2] - control.view[0];
    if (control.playCursor >= control.view[0] && control.playCursor <= control.view[2]) {
        const int32_t step = std::max(1, static_cast<int32_t>(w / std::max(1, control.plotRect.right - control.plotRect.left)));
        control.playCursor += left ? -step : step;
    } else {
        const float d = (left ? -0.1f : 0.1f) * w;
        const float a = std::clamp(control.view[0] + d, control.limits[0], control.limits[2] - w);
        control.SetView(0, a, a + w, true, true);
    }
    ReportAllCurves();
}

// ---------------------------------------------------------------------------
// Actions

void CDSP15::StoreVerticalView() { ApplyObjectOperation(ed, 23, 0.0f, false); }

// Reads the objects again from the project and keeps the visible part. Without a current virtual
// project everything stays as it was.
void CDSP15::ElasticEditorRefresh() {
    ProjektInfo* pi = ElasticCurrentProject();
    if (!pi) return;
    const int32_t groupsBefore = CountTrackGroups(ed);
    ed.project = pi;
    ed.refreshPending = 0;
    // Slot 0 carries the present view over the reload, and a range stored there earlier is lost.
    // The vertical ranges of slots 7 and 8 are put back afterwards, so the views of the two modes
    // survive a refresh.
    const ZoomSlot keep7 = slots[7], keep8 = slots[8];
    StoreZoomPreset(0);
    LoadEditorObjects(ed, pi, 1);
    ZoomPreset(0, true, true);
    slots[7].y0 = keep7.y0, slots[7].y1 = keep7.y1, slots[8].y0 = keep8.y0, slots[8].y1 = keep8.y1;
    const int32_t groupsAfter = CountTrackGroups(ed);
    // The object panel is rebuilt only if it is open and the number of track groups has crossed
    // the line between one and several. Going from 1 to 3 rebuilds it, going from 2 to 3 does not.
    if ((groupsBefore <= 1) != (groupsAfter <= 1) && panels[1]) {
        trackListChanged = true;
        OpenObjectPanel();
    }
    ReportAllCurves();
}

void CDSP15::ChangeStandardPitch() {
    double value = ed.standardPitch;
    ElasticEditorServices& sv = GetElasticEditorServices();
    if (sv.askNumber && sv.askNumber(&value, "Standard Pitch", "Enter the Frequency of Standard Pitch A3:")) {
        // The entry is held within one octave either side of 440 Hz.
        ed.standardPitch = static_cast<float>(std::clamp(value, 220.0, 880.0));
        control.SetReferencePitch(ed.standardPitch);
        control.SetView(1, control.view[1], control.view[3], true, true);
    }
    // The project gets the value in any case, so the frequency in use is stored with it even if
    // the question was cancelled.
    if (ed.project) ed.project->pi_TuningFrequency = ed.standardPitch;
}

void CDSP15::SwitchToDirect() {
    // The two buttons are set before the early return, so that a click on the mode already active
    // leaves them showing the right state.
    buttons[16].SetCheck(false);
    buttons[17].SetCheck(true);
    if (mode == 1) return;
    StoreVerticalView();
    mode = 1;
    ed.directMode = 1;
    // Saves the relative view before the detection can change it. SwitchToRelative returns to it
    // through slot 7, just as slot 8 keeps the direct view.
    StoreZoomPreset(7);
    RunDetection(2 | 4 | 8);
    ApplyObjectOperation(ed, 19, 0.0f, false);
    control.editMode = 4;
    control.showsTones = 1;
    // The panels come after mode has been set, because OpenPanel refuses the kinds of direct mode
    // while it is 0.
    OpenSlicePanel();
    OpenPitchPanel();
    pw::SetFocus(control.Handle());
    control.ShowReferenceCurve(2);
    UpdateEditorButtons();
    UpdateEditorMenu();
    ZoomPreset(8, false, true);
    LayoutEditor();
}

// The way back from SwitchToDirect: the direct view goes into slot 8, the curves are read from the
// objects again, the panels of direct mode close and the view returns to slot 7.
void CDSP15::SwitchToRelative() {
    control.tree.RecomputeExtents(false);
    buttons[16].SetCheck(true);
    buttons[17].SetCheck(false);
    if (mode == 0) return;
    StoreVerticalView();
    StoreZoomPreset(8);
    mode = 0;
    ed.directMode = 0;
    control.ShowReferenceCurve(3);
    control.tree.RecomputeExtents(false);
    // Only the current track group is treated. Each entry marked as direct gets its edit curve
    // from its object again and loses the mark, and the mark of the group falls with the first of
    // them. An entry whose object can no longer be found is unmarked without a reload.
    if (PitchNode* g = control.tree.GroupAt(ed.currentGroup))
        for (PitchNode* e = g->head; e; e = e->next) {
            if (!(e->entryFlags & kEfDirect)) continue;
            if (PlayListEntry* o = GetEditorObject(ed, e)) LoadObjectCurve(ed, e, o, kCurveEdit);
            e->entryFlags &= ~kEfDirect;
            g->groupFlags &= ~kGfDirect;
        }
    ApplyObjectOperation(ed, 18, 0.0f, false);
    control.editMode = 0;
    control.showsTones = 0;
    ClosePanel(3);
    ClosePanel(2);
    ZoomPreset(7, false, true);
    UpdateEditorMenu();
    UpdateEditorButtons();
    ReportAllCurves();
    LayoutEditor();
}

// Starts from the project's present state if automatic refresh is on, goes to relative mode,
// resets the curves there and finally writes them to the objects. The switch comes first because
// it loads curves from the objects, which would otherwise undo the reset.
void CDSP15::ResetAll() {
    if (control.autoRefresh) ElasticEditorRefresh();
    SwitchToRelative();
    ApplyObjectOperation(ed, 1, 1.0f, false);
    ApplyObjectOperation(ed, 18, 0.0f, false);
    // The upper half of the word is the display curve, here 0, and the lower half the flags, the
    // same layout the control uses in its change message.
    OnCurvesChanged(ed, (0u << 16) | 1u | 0x100u);
    ReportAllCurves();
}

// Sets flag 4 on each loaded object when the button is up and clears it when it is down. Only
// nodes of generation 0 directly under the root are track groups, so others are passed over.
void CDSP15::ToggleBypass(bool down) {
    for (PitchNode* g = control.tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next)
            if (PlayListEntry* o = GetEditorObject(ed, e)) SetObjectTempoPitchFlag(o, 4, !down, kTpfCreate);
    }
}

void CDSP15::ClearSoloFlags() {
    // Only the objects this editor silenced are heard again.
    ProjektInfo* pi = ed.project;
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (std::find(soloSilenced.begin(), soloSilenced.end(), o) != soloSilenced.end()) o->ple_Flags &= ~0x4000u;
    soloSilenced.clear();
}

// For solo, the objects not loaded in the editor are silenced through flag 0x4000. Those already
// silent are not remembered, so ClearSoloFlags leaves them silent, and a second call adds no
// object twice. The loaded objects then have the flag removed so that they are heard.
void CDSP15::PlayObjects() {
    playState = 1;
    ProjektInfo* pi = ed.project;
    if (solo && pi) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (!(o->ple_Flags & 0x4000u) && !IsSelectedObjectLoaded(ed, o)) {
                    o->ple_Flags |= 0x4000u;
                    soloSilenced.push_back(o);
                }
        for (PitchNode* g = control.tree.Root()->head; g; g = g->next)
            if (g->generation == 0)
                for (PitchNode* e = g->head; e; e = e->next)
                    if (PlayListEntry* o = GetEditorObject(ed, e)) o->ple_Flags &= ~0x4000u;
    }
    if (pi) MySpace(pi, 0);
    UpdateEditorButtons();
}

// Stopping also ends solo and gives back their sound to the objects silenced for it. The hook for
// the end of playback takes the same path, so both ways of stopping leave the same state.
void CDSP15::StopPlaying() {
    playState = 3;
    StopPlay(1);
    solo = false;
    ClearSoloFlags();
    UpdateEditorButtons();
}

// ---------------------------------------------------------------------------
// Closing

void CDSP15::CloseAsOk() {
    // Closing can lead back here through messages and hooks, so only the first call acts. The same
    // mark guards Cancel and the closing of the project.
    if (closing_) return;
    closing_ = true;
    StoreVerticalView();
    ProjektInfo* pi = ed.project;
    // Before the undo step is made, so that the silence meant only for solo does not become part
    // of it.
    ClearSoloFlags();
    if (pi) {
        PlaceWindow(pi, 4);
        CreateUndoProjekt(pi, 533, 0, 0);
        ++pi->pi_ChangeCount;
    }
    DestroyWindow();
}

void CDSP15::CloseAsCancel() {
    if (closing_) return;
    closing_ = true;
    ProjektInfo* pi = ed.project;
    // Before the undo, because it finds the silenced objects by their address and the undo may
    // bring other objects into the project.
    ClearSoloFlags();
    if (pi) {
        PlaceWindow(pi, 4);
        // Only the step the opening made is taken back: opened without one (as the
        // effect's editor), Cancel leaves the project's undo history alone.
        if (openingUndo && HeadOf<ProjektInfo>(&pi->pi_UndoList) == openingUndo && UndoProjekt(pi, 0) &&
            GetElasticEditorServices().updateProjectWindow)
            GetElasticEditorServices().updateProjectWindow(pi);
    }
    DestroyWindow();
}

// For a project that is itself going away: no undo step, no change count and no placing of
// windows, just the solo flags and the window.
void CDSP15::CloseForClosingProject() {
    if (closing_) return;
    closing_ = true;
    ClearSoloFlags();
    DestroyWindow();
}

void CDSP15::OnOK() { CloseAsOk(); }
void CDSP15::OnCancel() { CloseAsCancel(); }

// The last call the window gets. It stores the settings, cuts the links to panels still open and
// deletes the object, so nobody may use the editor after DestroyWindow has returned.
void CDSP15::PostNcDestroy() {
    ElasticEditorSettings& s = GetElasticEditorSettings();
    s.dockVip = dockVip, s.syncVip = syncVip, s.objectZoom = objectZoom, s.showXGrid = grid;
    s.autoRefresh = control.autoRefresh;
    s.editorRect = undockedRect, s.vipRect = vipRect;
    if (placementValid) g_InheritedPlacement = vipPlacement;
    for (auto& p : panels)
        if (p) {
            p->backPointer = nullptr;
            p = nullptr;
        }
    if (g_ElasticEditor == this) g_ElasticEditor = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------
// Commands

bool CDSP15::RunCommand(int id, int code) {
    // The mouse modes are looked up first: each has a menu command per mouse button and a toolbar
    // button, whose code 2 means a right click. The switch below handles the rest. The result
    // tells whether the id was known, so that OnCommand can pass on what was not.
    for (int i = 0; i < 8; ++i) {
        if (id == kEditorModes[i].left) return SetMouseMode(false, i), true;
        if (id == kEditorModes[i].right) return SetMouseMode(true, i), true;
        if (id == kEditorModes[i].button) return SetMouseMode(code == 2, i), true;
    }
    auto repaint = [&] { ReportAllCurves(); };
    auto togglePanel = [&](int kind) {
        if (panels[kind]) ClosePanel(kind);
        else OpenPanel(kind);
        UpdateEditorMenu();
    };
    switch (id) {
        case 34442:
            // With or without a snapshot to restore, every entry counts as changed
            // and every curve is reported.
            control.tree.RestoreTrackGroup(ed.currentGroup);
            OnCurvesChanged(ed, 1u | 0x100u);
            repaint();
            return true;
        case 39886: control.SelectAll(control.shownKind), repaint(); return true;
        case 39848: ApplyObjectOperation(ed, 1, 0.0f, true), OnCurvesChanged(ed, 1u | 0x100u), repaint(); return true;
        case 39859: ApplyObjectOperation(ed, 6, 0.0f, true); return true;
        case 39860: ApplyObjectOperation(ed, 7, 0.0f, true); return true;
        case 39861: ApplyObjectOperation(ed, 8, 0.0f, true); return true;
        case 39862: ApplyObjectOperation(ed, 9, 0.0f, true); return true;
        case 39865: ApplyObjectOperation(ed, 11, 0.0f, true); return true;
        case 39849: RunDetection(0), repaint(); return true;
        case 39856: ApplySliceOperation(ed, 1, control.shownKind), OnCurvesChanged(ed, 1u | 0x100u), repaint(); return true;
        case 39883: ApplySliceOperation(ed, 5, control.shownKind), OnCurvesChanged(ed, 1u | 0x100u), repaint(); return true;
        case 34441: ApplySliceOperation(ed, 20, control.shownKind), OnCurvesChanged(ed, 1u | 0x100u), repaint(); return true;
        case 39870: ElasticEditorRefresh(); return true;
        case 39881:
            control.SetWaveformMode(control.waveformMode == 1 ? 0 : 1);
            UpdateEditorMenu(), repaint();
            return true;
        case 39882: control.ShowReferenceCurve(1), UpdateEditorMenu(), repaint(); return true;
        case 39916:
            control.curvesShown = control.curvesShown ? 0 : 1;
            UpdateEditorMenu(), repaint();
            return true;
        case 39880: case 4263:
            grid = !grid;
            // Switching the grid off passes zero for both spacing values and keeps the colours, so
            // switching it on again needs nothing stored.
            control.SetAutoGrid(0, grid ? 10 : 0, grid ? 20 : 0, control.colGrid[0], control.colGrid0[0], 0);
            UpdateEditorMenu(), UpdateEditorButtons(), repaint();
            return true;
        case 39879: case 4262:
            objectZoom = !objectZoom;
            ShowAllObjects(!objectZoom);
            UpdateEditorMenu(), UpdateEditorButtons(), repaint();
            return true;
        case 39876: case 4257:
            syncVip = !syncVip;
            FollowVipRange();
            UpdateEditorMenu(), UpdateEditorButtons();
            return true;
        case 39877: case 4261:
            dockVip = !dockVip;
            if (dockVip) PlaceWindow(ed.project, 22);
            else {
                // The toggle has just cleared the flag, but PlaceWindow undoes a docking only
                // while it is set. It is raised for this one call.
                dockVip = true;
                PlaceWindow(ed.project, 4);
                dockVip = false;
            }
            UpdateEditorMenu(), UpdateEditorButtons();
            return true;
        case 39867: case 4498:
            // Works only in direct mode and only between edit modes 0 and 4; in any other state
            // the command merely refreshes menu and buttons. showsTones must go along with the
            // edit mode.
            if (mode == 1 && (control.editMode == 0 || control.editMode == 4)) {
                control.editMode = control.editMode == 4 ? 0 : 4;
                control.showsTones = control.editMode == 4;
            }
            UpdateEditorMenu(), UpdateEditorButtons(), repaint();
            return true;
        case 39917: ChangeStandardPitch(); return true;
        case 39875: togglePanel(0); return true;
        case 39872: togglePanel(1); return true;
        case 39873: togglePanel(2); return true;
        case 39874: togglePanel(3); return true;
        case 93: SwitchToRelative(); return true;
        case 3965: SwitchToDirect(); return true;
        case 301: ToggleBypass(buttons[14].GetCheck()); return true;
        case 308: ResetAll(); return true;
        case 92: StopPlaying(); return true;
        case 3964: PlayObjects(); return true;
        case 57670:
            if (GetElasticEditorServices().openHelp) GetElasticEditorServices().openHelp();
            return true;
        case 3969: solo = !solo, PlayObjects(); return true;
        default: return false;
    }
}

// Takes commands from the menu, from posted keys and from the buttons. Only a button brings a
// control handle; the others skip the button filter and go to RunCommand.
bool CDSP15::OnCommand(int id, int code, HWND control_) {
    if (id == 1 && code == 0) return CloseAsOk(), true;
    if (id == 2 && code == 0) return CloseAsCancel(), true;
    const int button = EditorButtonIndex(id);
    if (button >= 0 && control_) {
        // Buttons report a click (0) and the right button (2).
        if (code != 0 && code != 2) return true;
        // Only the eight mouse-mode buttons have a meaning for the right button. On all others a
        // right click is swallowed.
        if (button < 8) return RunCommand(id, code == 2 ? 2 : 0);
        if (code == 2) return true;
    }
    if (RunCommand(id, code)) return true;
    return CBK_BeautyDialog::OnCommand(id, code, control_);
}

intptr_t CDSP15::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case kMsgFreehandNotify: {
            *handled = true;
            const uint32_t word = static_cast<uint32_t>(l);
            // The low half being exactly 0x1000 means only the menu needs an update. Otherwise bit
            // 0x4000 makes the arrangement follow the view, and the same word then goes on to
            // OnCurvesChanged, which reads the curve and the remaining flags from it.
            if ((word & 0xFFFF) == 0x1000) {
                UpdateEditorMenu();
                return 1;
            }
            if (word & 0x4000) ZoomVipToView();
            if (OnCurvesChanged(ed, word)) pw::InvalidateRect(control.Handle(), nullptr, false);
            return 1;
        }
        case pw::WM_SIZE:
            if (Handle() && skinOk) {
                RECT r{};
                pw::GetWindowRect(Handle(), &r);
                // A window that is too small is enlarged, which brings another size message. That
                // one does the layout, so this one returns without it. A minimised window is
                // exempt.
                if (!pw::IsIconic(Handle()) && (r.right - r.left < minWidth || r.bottom - r.top < minHeight)) {
                    pw::MoveWindow(Handle(), r.left, r.top, std::max<int32_t>(r.right - r.left, minWidth),
                                   std::max<int32_t>(r.bottom - r.top, minHeight), true);
                    *handled = true;
                    return 0;
                }
                LayoutEditor();
            }
            break;
        case pw::WM_SIZING:
            // A dragged border never makes the window smaller than its minimum; the
            // edges not dragged stay.
            if (auto* r = reinterpret_cast<RECT*>(l); r && skinOk) {
                const int edge = static_cast<int>(w);
                const bool left = edge == pw::WMSZ_LEFT || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_BOTTOMLEFT;
                const bool top = edge == pw::WMSZ_TOP || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_TOPRIGHT;
                // The edge being dragged gives way. With a minimum of 700, dragging the left
                // border to a rectangle of 500 to 1000 sets the left side to 300 and leaves the
                // right one in place.
                if (r->right - r->left < minWidth) {
                    if (left) r->left = r->right - minWidth;
                    else r->right = r->left + minWidth;
                }
                if (r->bottom - r->top < minHeight) {
                    if (top) r->top = r->bottom - minHeight;
                    else r->bottom = r->top + minHeight;
                }
                *handled = true;
                return 1;
            }
            break;
        case kMsgEditorTooltip: {
            // A control asks for its tip at a screen point (x low, y high half): the
            // shared tooltip appears there and reads the text of the id remembered.
            *handled = true;
            const int id = static_cast<int>(w);
            // A second request for the same id clears it to 0, so the requests switch the tip on
            // and off.
            lastTooltipId = lastTooltipId == id ? 0 : id;
            const auto packed = static_cast<uint32_t>(l);
            // The halves are read as signed numbers, because a screen left of or above the main
            // one has negative coordinates: 0xFFF0 is -16.
            if (auto relay = GetElasticEditorServices().relayPanelMouse)
                relay(static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16));
            return 1;
        }
        default:
            break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The keys are taken before the dialog sees them, otherwise Space, the arrows and Escape would go
// to its own keyboard handling.
bool CDSP15::PreTranslateMessage(pw::MSG* msg) {
    if (HandleKey(msg)) return true;
    return CBK_BeautyDialog::PreTranslateMessage(msg);
}

bool CDSP15::HandleKey(const pw::MSG* msg) {
    if (!msg || !Handle()) return false;
    if (msg->message == pw::WM_KEYUP || msg->message == pw::WM_SYSKEYUP) {
        // Releasing any key ends the speed-up of the arrow keys, so the next press starts slowly
        // again.
        if (scrollCounter != 0) {
            control.keepNarrowRange = 0;
            scrollCounter = 0;
        }
        return false;
    }
    if (msg->message != pw::WM_KEYDOWN && msg->message != pw::WM_SYSKEYDOWN) return false;
    const bool ctrl = KeyDown(pw::VK_CONTROL), shift = KeyDown(pw::VK_SHIFT), alt = KeyDown(pw::VK_MENU);
    const int vk = static_cast<int>(msg->wParam);
    // A posted command runs after the key message is finished and arrives without a control
    // handle, so OnCommand treats it like a menu command.
    auto post = [&](int id) { pw::PostMessage(Handle(), pw::WM_COMMAND, static_cast<WPARAM>(id), 0); };
    if (vk == pw::VK_SPACE) {
        RunCommand(ctrl ? 3969 : 3964, 0);
        return true;
    }
    // Ctrl selects all, Alt with Shift toggles panel 0, and the key without Alt refreshes. Alt
    // alone is not taken and goes on to the dialog.
    if (vk == 'A') {
        if (ctrl) RunCommand(39886, 0);
        else if (alt && shift) post(39875);
        else if (!alt) post(39870);
        else return false;
        return true;
    }
    if (shift && !ctrl && !alt && (vk == 'O' || vk == 'F' || vk == 'S')) {
        post(vk == 'O' ? 39872 : vk == 'F' ? 39874 : 39873);
        return true;
    }
    if (vk >= static_cast<int>(pw::VK_NUMPAD0) && vk <= static_cast<int>(pw::VK_NUMPAD0) + 8) {
        const int n = vk - static_cast<int>(pw::VK_NUMPAD0);
        // Keys 4 to 6 stand for slots 1 to 3. Ctrl stores the view, the plain key recalls it if
        // something was stored, and with Alt only the horizontal part is recalled. Key 0 shows the
        // full width. The other keys up to 8 are swallowed without effect.
        if (!ctrl && n >= 4 && n <= 6) {
            ZoomSlot& z = slots[n - 3];
            if (z.stored) ZoomPreset(n - 3, true, !alt);
        } else if (!ctrl && n == 0) {
            ZoomPreset(6, true, false);
        } else if (ctrl && n >= 4 && n <= 6) {
            StoreZoomPreset(n - 3);
            slots[n - 3].stored = true;
            UpdateEditorMenu();
        }
        return true;
    }
    if (vk >= '1' && vk <= '8') {
        const int d = vk - '0';
        // Ctrl chooses the mode for the left mouse button, Ctrl with Shift for the right one:
        // digit 1 posts 34425 or 34433, both row 0 of kEditorModes. Shift alone is swallowed, and
        // a plain digit goes on to the dialog.
        if (ctrl && shift) post(34432 + d);
        else if (ctrl) post(34424 + d);
        else if (!shift) return false;
        return true;
    }
    if (vk == 'P' && alt && shift) return RunCommand(39916, 0), true;
    if (vk == 'C' && !alt) {
        control.LoadSkinColors();
        ReportAllCurves();
        return true;
    }
    if (vk == 'R' && shift && !alt) return ChangeStandardPitch(), true;
    if (vk == 'T' && ctrl && alt) {
        control.drawWaveform = control.drawWaveform ? 0 : 1;
        ReportAllCurves();
        return true;
    }
    if (vk == pw::VK_OEM_2 && !ctrl && !alt) return post(39880), true;
    if ((vk == pw::VK_UP || vk == pw::VK_DOWN) && ctrl) {
        float& f = control.waveHeight;
        // Small heights are doubled or halved and larger ones change by 0.1, so the steps stay
        // noticeable at both ends. Going up from 0.05 gives 0.1, 0.2, 0.4 and then 0.5, the upper
        // limit.
        if (vk == pw::VK_UP) f = f > 0.2f ? f + 0.1f : f * 2.0f;
        else f = f > 0.2f ? f - 0.1f : f * 0.5f;
        f = std::clamp(f, 0.0125f, 0.5f);
        ReportAllCurves();
        // With synchronising on, the key is also passed on after the change.
        return !syncVip;
    }
    if (vk == pw::VK_LEFT || vk == pw::VK_RIGHT) {
        if (ctrl) StepCursor(vk == pw::VK_LEFT);
        else ScrollHorizontal(vk == pw::VK_LEFT, shift);
        return true;
    }
    if (vk == 'Z' && ctrl) return RunCommand(34442, 0), true;
    // Taken without doing anything, so Escape does not reach the dialog, where it would count as
    // Cancel.
    if (vk == pw::VK_ESCAPE) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Entry points

int32_t OpenElasticEditor(CAudioEffect*) {
    // There is one editor at a time: one that is open is destroyed and replaced. The result is 1
    // even if the window could not be created.
    bool inherited = false;
    if (CDSP15* old = g_ElasticEditor) {
        // Copied before DestroyWindow, because the old object deletes itself during that call.
        if (old->placementValid) g_InheritedPlacement = old->vipPlacement, inherited = true;
        old->DestroyWindow();
        g_ElasticEditor = nullptr;
    } else if (g_HaveInheritedPlacement) {
        g_HaveInheritedPlacement = false;
    }
    ElasticEditorServices& sv = GetElasticEditorServices();
    CDSP15* ed = new CDSP15(inherited, sv.mainFrame ? sv.mainFrame() : nullptr);
    g_ElasticEditor = ed;
    // Handed over and cleared at once, so that the undo copy belongs to this one opening only.
    // CloseAsCancel compares it with the newest undo step before it takes anything back.
    ed->openingUndo = g_PendingOpeningUndo;
    g_PendingOpeningUndo = nullptr;
    const bool created = ed->Create();
    if (!created || !ed->Handle()) {
        // If the window got far enough to be destroyed, PostNcDestroy has already deleted the
        // object and cleared the global. Only an editor still registered is deleted here, which
        // avoids deleting it twice.
        if (g_ElasticEditor == ed) {
            g_ElasticEditor = nullptr;
            delete ed;
        }
        return 1;
    }
    pw::SetActiveWindow(ed->Handle());
    ElasticEditorInitialLoad();
    return 1;
}

void ElasticEditorInitialLoad() {
    if (CDSP15* e = g_ElasticEditor) e->InitialLoad();
}

// The newest undo copy is remembered just for the time of ShowEditor, from which the opening
// editor picks it up. Clearing it afterwards keeps a later opening by another way from taking back
// a step that is not its own.
void RunObjectStretchEditor(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || !o) return;
    // The command made its undo copy just before: Cancel takes back that one.
    g_PendingOpeningUndo = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    CAudioEffect* effect = GetObjectPitchEffect(o, true);
    if (effect) effect->ShowEditor(nullptr);
    g_PendingOpeningUndo = nullptr;
}

// Counts the editor and its open panels, but not the controls inside them.
bool IsElasticEditorWindow(HWND hwnd) {
    CDSP15* e = g_ElasticEditor;
    if (!e || !hwnd) return false;
    if (hwnd == e->Handle()) return true;
    for (CAdvPSSubDlgBasisClass* p : e->panels)
        if (p && p->Handle() == hwnd) return true;
    return false;
}

// An id without a text gives an empty string and not null, so callers may test the first character
// directly.
const char* ControlTooltipText(int id) {
    switch (id) {
        case 92: return "Stop playback";
        case 3964: return "Play All";
        case 3969: return "Play Solo";
        case 301: return "Play without Edit";
        case 308: return "Reset all Curves.";
        case 93: return "Relative Mode. \n\nEdit Pitch Shift Curve";
        case 3965: return "Direct Mode \n\nEdit the Pitch Curve (Absolute)";
        case 4249: return "Selection tool \n\nCTRL- multi selection";
        case 4250: return "Pen for free Drawing.\n\nSHIFT- free Drawing and Rotating Lines. \nCRTL - Pasting of Slice Objects";
        case 4251:
            return "Pen for quantisated Drawing\n\n SHIFT- quantized Drawing and Rotating lines \nCRTL - Pasting of Slice "
                   "Objects at Drawing";
        case 4252: return "Curve Bend tool.\n\nWith CTRL- drag the Slice border.";
        case 4253: return "Cut plus add Sliced Objects.";
        case 4344: return "Eraser to Reset the curves";
        case 4255: return "Zoom Tool\n\nLeft Click to Zoom IN, Right Click to Zoom OUT, Left Mouse Zoom to Range";
        case 4256: return "Tool to Navigate";
        case 4498: return "Keyboard view (on/off)";
        case 4263: return "Grid (on/off)";
        case 4262: return "Single Object Mode\n\nmax horizontal zoom level is limited to object edges";
        case 4261: return "Mode \"Docked View\" \n\n VIP and  Rizadiz Idere Editor arrange vertically";
        case 4257: return "Synchronization of VIP and Rizadiz Idere Editor";
        default: return "";
    }
}

void ElasticEditorPlaybackStarted() {
    CDSP15* e = g_ElasticEditor;
    if (!e) return;
    e->playState = 1;
    e->UpdateEditorButtons();
}

// First the editor's playing state and solo end, then the view follows the arrangement, and last
// the cursor goes back to the start of the project's range.
void ElasticEditorPlaybackStopped() {
    CDSP15* e = g_ElasticEditor;
    if (!e) return;
    e->StopPlaying();
    e->FollowVipRange();
    ProjektInfo* pi = ElasticCurrentProject();
    if (pi) ElasticEditorSetPlayPosition(pi, pi->pi_RangeInfo.ri_Left);
}

void ElasticEditorSetPlayPosition(ProjektInfo*, int32_t position) {
    CDSP15* e = g_ElasticEditor;
    if (!e) return;
    e->control.playCursor = position;
    // Inside the view a repaint is enough. Outside it the editor asks for the arrangement's range,
    // which has an effect only while synchronising is on.
    if (position >= e->control.view[0] && position <= e->control.view[2])
        pw::InvalidateRect(e->control.Handle(), nullptr, false);
    else
        e->FollowVipRange();
}

void ElasticEditorFollowRange() {
    if (CDSP15* e = g_ElasticEditor) e->FollowVipRange();
}

void ShowAlgorithmCheck(ElasticEditor& ed) {
    // The state passed in may not belong to the open window, so its address is compared first.
    if (CDSP15* e = g_ElasticEditor; e && &e->ed == &ed) e->UpdateEditorMenu();
}

void ElasticEditorShowRange(ProjektInfo*, int32_t start, int32_t end) {
    CDSP15* e = g_ElasticEditor;
    if (!e || end <= start) return;
    // A range that reaches beyond the editor's limits is ignored and not cut. The vertical view is
    // not touched.
    if (start >= e->control.limits[0] && end <= e->control.limits[2]) {
        e->control.SetView(0, static_cast<float>(start), static_cast<float>(end), true, true);
        e->ReportAllCurves();
    }
}

// If one of the loaded objects is changed elsewhere, the curves held here no longer belong to its
// state. The editor closes as with OK, which keeps the work done so far.
void ElasticEditorObjectChanged(PlayListEntry* o) {
    CDSP15* e = g_ElasticEditor;
    if (e && IsSelectedObjectLoaded(e->ed, o)) e->CloseAsOk();
}

// Events of other projects are ignored; only the project the editor holds closes it.
void ElasticEditorProjectEvent(ProjektInfo* pi) {
    CDSP15* e = g_ElasticEditor;
    if (e && pi && e->ed.project == pi) e->CloseForClosingProject();
}

void ElasticEditorAlgorithmChanged(PlayListEntry* o, int32_t mode) {
    CDSP15* e = g_ElasticEditor;
    if (!e) return;
    RereadObjectAlgorithm(e->ed, o, mode);
    // The VIP-object panel shows the algorithm read back.
    if (mode == 0 && e->panels[1]) e->panels[1]->UpdatePanel();
}

// ---------------------------------------------------------------------------
// Settings

void LoadElasticEditorSettings(const char* iniPath) {
    // A key missing from the file takes the default given beside it. The rectangles default to 1
    // by 1 pixel, which PlaceWindow recognises as too small to be a real position.
    if (!iniPath) return;
    ElasticEditorSettings& s = GetElasticEditorSettings();
    auto get = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt("AdvPitchShifter", key, def, iniPath); };
    s.dockVip = get("AdvPitchShifter_bDockVIP", 0);
    s.syncVip = get("AdvPitchShifter_bSyncVIP", 0);
    s.objectZoom = get("AdvPitchShifter_bObjectZoom", 1);
    s.showXGrid = get("AdvPitchShifter_bShowXGrid", 1);
    s.autoRefresh = get("AdvPitchShifter_bAutoRefresh", 0);
    s.editorRect = RECT{get("AdvPitchShifter_rcAPSWindowLeft", 0), get("AdvPitchShifter_rcAPSWindowTop", 0),
                        get("AdvPitchShifter_rcAPSWindowRight", 1), get("AdvPitchShifter_rcAPSWindowBottom", 1)};
    s.vipRect = RECT{get("AdvPitchShifter_rcVIPWindowLeft", 0), get("AdvPitchShifter_rcVIPWindowTop", 0),
                     get("AdvPitchShifter_rcVIPWindowRight", 1), get("AdvPitchShifter_rcVIPWindowBottom", 1)};
}

void SaveElasticEditorSettings(const char* iniPath) {
    // The section and key names must stay the same as in LoadElasticEditorSettings. Values changed
    // in an editor that is still open are not included, because they reach the settings only in
    // PostNcDestroy.
    if (!iniPath) return;
    const ElasticEditorSettings& s = GetElasticEditorSettings();
    auto put = [&](const char* key, int32_t v) {
        plat::os::WritePrivateProfileString("AdvPitchShifter", key, std::to_string(v).c_str(), iniPath);
    };
    put("AdvPitchShifter_bDockVIP", s.dockVip);
    put("AdvPitchShifter_bSyncVIP", s.syncVip);
    put("AdvPitchShifter_bObjectZoom", s.objectZoom);
    put("AdvPitchShifter_bShowXGrid", s.showXGrid);
    put("AdvPitchShifter_bAutoRefresh", s.autoRefresh);
    put("AdvPitchShifter_rcAPSWindowLeft", s.editorRect.left);
    put("AdvPitchShifter_rcAPSWindowTop", s.editorRect.top);
    put("AdvPitchShifter_rcAPSWindowRight", s.editorRect.right);
    put("AdvPitchShifter_rcAPSWindowBottom", s.editorRect.bottom);
    put("AdvPitchShifter_rcVIPWindowLeft", s.vipRect.left);
    put("AdvPitchShifter_rcVIPWindowTop", s.vipRect.top);
    put("AdvPitchShifter_rcVIPWindowRight", s.vipRect.right);
    put("AdvPitchShifter_rcVIPWindowBottom", s.vipRect.bottom);
}
