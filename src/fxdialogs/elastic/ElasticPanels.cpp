// The elastic audio editor's panels: the common skinned frame with its caption,
// the routing of control notifications to the panel's handlers, docking in the
// editor's column, and the four panels' controls, layouts and actions.
#include "fxdialogs/elastic/ElasticPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Messages.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "platform/win/controls/Controls.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

bool ParsePanelNumber(const std::string& text, double* value) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str() + first, &end);
    // strtod leaves end at its start when it could read no number; without this test a text such
    // as "abc" would go on with v as 0.
    if (end == text.c_str() + first) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    // strtod also reads "inf" and "nan" and returns infinity on overflow, as for "1e999"; such
    // values must not reach the curve operations.
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Kind picks the panel and also indexes the caption tables in OnInitDialog, which have four
// entries, so an unknown kind gives null here. The panel has to come from new, because
// PostNcDestroy ends with delete this.
CAdvPSSubDlgBasisClass* CreateElasticPanel(int32_t kind, CDSP15* editor) {
    switch (kind) {
        case 0: return new CAdvPSSubDlgView(editor);
        case 1: return new CAdvPSSubDlgPL(editor);
        case 2: return new CAdvPSSubDlgTune(editor);
        case 3: return new CAdvPSSubDlgPDA(editor);
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Base

CAdvPSSubDlgBasisClass::CAdvPSSubDlgBasisClass(int32_t k, CDSP15* e)
    : CBK_BeautyDialog(kElasticPanelTemplate, e ? e->Handle() : nullptr), kind(k), editor(e) {
    // Panels start docked in the editor's column.
    template_.style = (template_.style & ~static_cast<uint32_t>(pw::WS_POPUP)) | pw::WS_CHILD;
}

// The editor pointer may outlive the editor, so it is compared with the current editor before it
// is used; the handlers below repeat this test. When PostNcDestroy deletes the panel, its entry in
// the editor's panel list is already cleared, so this layout no longer finds it there.
CAdvPSSubDlgBasisClass::~CAdvPSSubDlgBasisClass() {
    if (editor && GetElasticEditor() == editor) editor->LayoutPanels();
}

// Keeps the last text fetched for each remainder of id by 8. Ids 4536 and 4544 both use slot 0, so
// the later one replaces the earlier. With no editor the slot's present text is returned
// unchanged.
std::string CAdvPSSubDlgBasisClass::GetEditorText(int id) {
    const int slot = id % 8;
    if (editor) kept_[slot] = editor->GetEditorText(id);
    return kept_[slot];
}

// Skips numbers that a child window already uses, then moves past the one it hands out. Ids taken
// in a row therefore differ even when the first control has not been created yet, which MakeCombo
// relies on for its two ids.
int CAdvPSSubDlgBasisClass::NextId() {
    while (pw::GetDlgItem(Handle(), nextControlId)) ++nextControlId;
    return nextControlId++;
}

int32_t CAdvPSSubDlgBasisClass::Width() const {
    RECT r{};
    pw::GetClientRect(Handle(), &r);
    return r.right - r.left;
}

// The order matters here: the skin is loaded before anything is drawn from it, the frame is made
// before the controls, and the tooltips come last because CreateControls fills the tips list with
// window handles.
bool CAdvPSSubDlgBasisClass::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    const std::string folder = ElasticBitmapsFolder();
    // Bitmap names are joined to the folder directly, so it must end in a slash; an empty folder
    // stays empty and does not turn into the root directory.
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!skin.Load("Qor-AdvPitchShifter", this, kEffectSkinMode, kDialogSkinIni, dir.c_str(), "v8_style_pitchshifter.bmp",
                   "v8_style_pitchshifter_down.bmp", "", "")) {
        // Without its skin the panel ends itself before a single control exists, so later code can
        // meet controls whose handles are null.
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    if (editor && !editor->panelBackground.IsEmpty()) {
        const RECT r{0, 0, editor->panelBackground.Width(), editor->panelBackground.Height()};
        const short stretch = 1;
        SetBackgroundBitmap(&editor->panelBackground, &r, &stretch);
    }
    static const char* const kCaptions[4] = {"view_m_frm_caption", "pl_m_frm_caption", "tune_m_frm_caption",
                                             "pda_m_frm_caption"};
    static const int kCaptionIds[4] = {4553, 4544, 4535, 4550};
    ColorFrameSetup t;
    t.mask = 0x2 | 0x80 | 0x100 | 0x200;
    t.windowRect = RECT{0, 0, 172, 130};
    t.captionHeight = captionHeight;
    t.captionFont = skin.Font("frame_groupbox_font");
    t.captionColor = skin.Color("static_default_activetextcolor");
    // The text is held in a local because the setup stores a bare pointer, which has to stay valid
    // until SkinColorFrame returns.
    const std::string caption = GetEditorText(kCaptionIds[kind]);
    t.text = caption.c_str();
    skin.SkinColorFrame(kCaptions[kind], &frame, NextId(), 3, 0, 0, 0, &t);
    CreateControls();
    // The frame lies under the controls.
    if (frame.Handle()) pw::SetWindowPos(frame.Handle(), pw::HWND_BOTTOM, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    RefreshTooltips();
    return true;
}

// Switches the window between a child in the editor's column and a floating tool window with a
// caption. It returns at once when no window exists. The width and height are those of the client
// area in both states.
void CAdvPSSubDlgBasisClass::Dock(bool dock, HWND editorWindow, int32_t px, int32_t py, int32_t width, int32_t height) {
    HWND h = Handle();
    if (!h) return;
    const intptr_t style = pw::GetWindowLongPtr(h, pw::GWL_STYLE);
    if (dock) {
        pw::SetWindowLongPtr(h, pw::GWL_STYLE, (style & ~static_cast<intptr_t>(pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU)) |
                                                   pw::WS_CHILD);
        pw::SetWindowLongPtr(h, pw::GWL_EXSTYLE, pw::GetWindowLongPtr(h, pw::GWL_EXSTYLE) &
                                                     ~static_cast<intptr_t>(pw::WS_EX_TOOLWINDOW | pw::WS_EX_STATICEDGE));
        if (pw::GetParent(h) != editorWindow) pw::SetParent(h, editorWindow);
        // SWP_FRAMECHANGED is needed after a style change: without it the window would keep the
        // border and caption measurements of its former style.
        pw::SetWindowPos(h, pw::HWND_TOP, px, py, width, height, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW | pw::SWP_FRAMECHANGED);
        docked = true;
    } else {
        // A negative floatX counts as no stored place. The start position steps down by 24 for
        // each kind, so panels floated one after another don't cover each other's captions: kind 2
        // starts at 60 + 48 = 108 in the editor's client area.
        if (floatX < 0) {
            // The first floating place: beside the column, over the curve area.
            POINT p{px + width + 24, 60 + 24 * kind};
            pw::ClientToScreen(editorWindow, &p);
            floatX = p.x, floatY = p.y;
        }
        pw::SetWindowLongPtr(h, pw::GWL_STYLE, (style & ~static_cast<intptr_t>(pw::WS_CHILD)) | pw::WS_POPUP | pw::WS_CAPTION |
                                                   pw::WS_SYSMENU);
        pw::SetWindowLongPtr(h, pw::GWL_EXSTYLE, pw::GetWindowLongPtr(h, pw::GWL_EXSTYLE) | pw::WS_EX_TOOLWINDOW | pw::WS_EX_STATICEDGE);
        // The style variable still holds the value read on entry, so WS_CHILD in it tells that the
        // panel was a child before this call changed the style.
        if (pw::GetParent(h) == editorWindow && (style & pw::WS_CHILD)) pw::SetParent(h, nullptr);
        // The wanted size is grown by the caption and borders, so the client area keeps width by
        // height. The styles are read back from the window, which is why this must follow the two
        // style changes above.
        RECT r{0, 0, width, height};
        pw::AdjustWindowRectEx(&r, static_cast<uint32_t>(pw::GetWindowLongPtr(h, pw::GWL_STYLE)), false,
                               static_cast<uint32_t>(pw::GetWindowLongPtr(h, pw::GWL_EXSTYLE)));
        pw::SetWindowPos(h, pw::HWND_TOP, floatX, floatY, r.right - r.left, r.bottom - r.top,
                         pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW | pw::SWP_FRAMECHANGED);
        docked = false;
    }
    // The frame spans the whole client area and is resized here with the panel; its place beneath
    // the controls is left alone by SWP_NOZORDER.
    if (frame.Handle())
        pw::SetWindowPos(frame.Handle(), nullptr, 0, 0, width, height, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

// Returns the id even if the control could not be created, so the caller's id table stays filled.
// A toggle button gets one more style bit; the other buttons are unchecked again by their click
// handlers.
int CAdvPSSubDlgBasisClass::MakeButton(const char* key, CBK_UniButton* b, const char* text, const RECT& r, bool toggle) {
    const int id = NextId();
    UniButtonSetup t;
    t.mask = 0x2 | 0x4;
    t.windowRect = r;
    t.text = text;
    if (toggle) t.style |= 0x1;
    skin.SkinUniButton(key, b, id, 2, 0, 0, 0, &t);
    if (b->Handle() && text) b->SetText(text);
    return id;
}

int CAdvPSSubDlgBasisClass::MakeStatic(const char* key, CBK_Static* s, const char* text, const RECT& r) {
    const int id = NextId();
    StaticSetup t;
    t.mask = 0x2 | 0x4;
    t.windowRect = r;
    // A label of two lines stands on one line above its control.
    std::string shown = text ? text : "";
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    t.style = 0x1 | 0x10;
    t.text = shown.c_str();
    skin.SkinStatic(key, s, id, 1, 0, 0, 0, &t);
    if (s->Handle()) s->SetText(shown.c_str());
    return id;
}

// A combo box's creation height includes its drop-down list, hence the 140 here; the window is
// then set to the size in r. The control takes two ids, one passed as its own and a second one
// alongside it.
int CAdvPSSubDlgBasisClass::MakeCombo(const char* key, CBK_ComboBox* c, const RECT& r) {
    const int id = NextId();
    ComboBoxSetup t;
    t.mask = 0x2 | 0x4;
    t.windowRect = RECT{r.left, r.top, r.right, r.top + 140};
    t.windowStyle = pw::CBS_DROPDOWNLIST | pw::CBS_OWNERDRAWFIXED | pw::CBS_HASSTRINGS;
    skin.SkinComboBox(key, c, id, NextId(), 1, 0, 0, 0, &t);
    if (c->Handle()) pw::SetWindowPos(c->Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, pw::SWP_NOZORDER);
    return id;
}

// Positions run from 0 to maximum. The picture belongs to the editor and is passed by pointer, so
// the knobs of different panels draw from the same bitmap.
int CAdvPSSubDlgBasisClass::MakeKnob(const char* key, CBK_Knob* k, const RECT& r, int maximum, int pos) {
    const int id = NextId();
    KnobSetup t;
    t.mask = 0x2 | 0x4 | 0x8;
    t.windowRect = r;
    t.style = 0x1 | 0x10;
    t.maximum = maximum, t.pos = pos, t.reference = 0;
    t.picture = editor ? &editor->knobs : nullptr;
    t.sourceRect = RECT{0, 0, 40, 40};
    skin.SkinKnob(key, k, id, 0, 0, 0, 0, &t);
    return id;
}

int CAdvPSSubDlgBasisClass::MakeEdit(const char* key, CBK_Edit* e, const RECT& r, float minimum, float maximum,
                                     const char* format) {
    const int id = NextId();
    // The first edit field gets frame 0 and any later one frame 1, so a third field in a panel
    // would share the second one's frame. The frames are members because the edit setup refers to
    // them by pointer.
    CBK_ColorFrame* f = &editFrames_[std::min(editFramesUsed_++, 1)];
    skin.SkinEditFrame(f);
    EditSetup t;
    t.mask = 0x2 | 0x4 | 0x200;
    t.windowRect = r;
    t.minimum = minimum, t.maximum = maximum, t.step = 0.01f;
    t.frame = f;
    t.format = format;
    skin.SkinEdit(key, e, id, 1, 0, 0, 0, &t);
    return id;
}

// Builds the tooltip window anew from the tips list, destroying an earlier one first, so it can be
// called again after the list has changed. Entries whose control was not created are skipped.
void CAdvPSSubDlgBasisClass::RefreshTooltips() {
    if (!Handle()) return;
    if (tooltip && pw::IsWindow(tooltip)) pw::DestroyWindow(tooltip);
    tooltip = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, Handle(), 0);
    if (!tooltip) return;
    for (const auto& [control, textId] : tips) {
        if (!control) continue;
        pw::TOOLINFO ti;
        // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
        // tooltip watch that control's mouse messages itself, so the panel has no messages to
        // relay for it.
        ti.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
        ti.hwnd = Handle();
        ti.uId = reinterpret_cast<uintptr_t>(control);
        ti.text = LoadResString(textId, "");
        pw::SendMessage(tooltip, pw::TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// Sorts a notification by the window class of its sender. Edit fields report when they lose the
// focus, combo boxes when the selection changes, and other controls with code 0 for a click or 2
// for a right click. Labels can arrive as clicks too, so the click handlers compare the id with
// their own table and ignore the rest.
bool CAdvPSSubDlgBasisClass::OnCommand(int id, int code, HWND control) {
    if (control) {
        char cls[32] = {};
        pw::GetClassName(control, cls, sizeof cls);
        const std::string c = cls;
        if (c == pw::WC_EDIT) {
            if (code == pw::EN_KILLFOCUS) OnEditCommitted(id);
            return true;
        }
        if (c == pw::WC_COMBOBOX) {
            if (code == pw::CBN_SELCHANGE) OnComboChanged(id);
            return true;
        }
        if (code == 2) {
            OnButtonRightClicked(id);
            return true;
        }
        if (code == 0) {
            OnButtonClicked(id);
            return true;
        }
        return true;
    }
    // With no control given, OK and Cancel come from the dialog's keyboard handling; they are
    // swallowed so that they can't end the panel.
    if (id == pw::IDOK || id == pw::IDCANCEL) return true;
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

// Cases that set handled are finished here. The others break out to the base class, which must
// still see WM_WINDOWPOSCHANGED, since Windows derives WM_MOVE and WM_SIZE from its default
// handling.
intptr_t CAdvPSSubDlgBasisClass::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case kMsgKnobChanged:
            *handled = true;
            OnKnobChanged(static_cast<int>(w), static_cast<int>(l));
            return 1;
        case pw::WM_MOVE:
            x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
            // The message carries client coordinates, but Dock places a floating window by its
            // outer corner on the screen, so floatX and floatY are taken from the window
            // rectangle.
            if (!docked) {
                RECT r{};
                pw::GetWindowRect(Handle(), &r);
                floatX = r.left, floatY = r.top;
            }
            break;
        case pw::WM_WINDOWPOSCHANGED:
            if (editor && GetElasticEditor() == editor) editor->RefreshPanelsExcept(kind);
            break;
        case pw::WM_TIMER:
            *handled = true;
            OnTimerTick();
            return 0;
        case pw::WM_MOUSEMOVE:
            if (auto relay = GetElasticEditorServices().relayPanelMouse) relay(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
            if (editor && GetElasticEditor() == editor) editor->lastTooltipId = 0;
            break;
        case kMsgEditorTooltip: {
            // A control's forwarded mouse move: (x << 16 | y) and the control's id. The
            // hovered id the editor's caption reads alternates with each message.
            *handled = true;
            // Each half goes through int16_t so that a position left of or above the origin keeps
            // its sign: 0xFFFB0010 gives -5 and 16, where a plain shift would give 65531 for the
            // first.
            const auto packed = static_cast<uint32_t>(l);
            if (auto relay = GetElasticEditorServices().relayPanelMouse)
                relay(static_cast<int16_t>(packed >> 16), static_cast<int16_t>(packed & 0xFFFF));
            if (editor && GetElasticEditor() == editor)
                editor->lastTooltipId = editor->lastTooltipId == 0 ? static_cast<int32_t>(w) : 0;
            return 1;
        }
        case pw::WM_CLOSE:
            *handled = true;
            // Closing is passed to the editor as a command instead of destroying the window here.
            // The command numbers do not follow the kinds: kind 0 has the highest one, 39875, and
            // kinds 1 to 3 have 39872 to 39874.
            if (editor && GetElasticEditor() == editor) editor->RunCommand(kind == 0 ? 39875 : kind == 1 ? 39872 : kind == 2 ? 39873 : 39874, 0);
            return 0;
        default:
            break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// True means the message is used up. Escape and Enter stop here even inside an edit field, so
// Enter does not commit a number; leaving the field does. The editor's shortcuts are tried before
// the dialog's own key handling.
bool CAdvPSSubDlgBasisClass::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message == pw::WM_KEYDOWN && (msg->wParam == pw::VK_ESCAPE || msg->wParam == pw::VK_RETURN)) return true;
    if (!editor || GetElasticEditor() != editor) return false;
    if (editor->HandleKey(msg)) return true;
    return CBK_BeautyDialog::PreTranslateMessage(msg);
}

// The last call the window makes on its object. The editor's entry is cleared before its menu is
// updated, so the menu no longer counts this panel, and the owner's pointer is cleared before the
// delete. Nothing may touch a member after delete this.
void CAdvPSSubDlgBasisClass::PostNcDestroy() {
    if (editor && GetElasticEditor() == editor) {
        for (auto& p : editor->panels)
            if (p == this) p = nullptr;
        editor->UpdateEditorMenu();
    }
    if (backPointer) *backPointer = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------
// View

void CAdvPSSubDlgView::CreateControls() {
    static const char* const kRectDefaults[8] = {"10 21 94 41", "98 21 163 41", "40 65 129 85", "98 43 163 63",
                                                 "10 43 31 63", "31 43 52 63",  "52 43 73 63",  "73 43 94 63"};
    const std::string texts[8] = {GetEditorText(4554), "", GetEditorText(4556), GetEditorText(4557), "1", "2", "3", "4"};
    for (int i = 0; i < 8; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "rcBtnWnd%d", i);
        RECT r{};
        skin.ReadRect(&r, kRectDefaults[i], key, "", "", "");
        char name[24];
        // The four slot buttons share one skin entry: indexes 4 to 7 all give "view_m_button4",
        // while their rectangles are read under separate keys.
        std::snprintf(name, sizeof name, "view_m_button%d", std::min(i, 4));
        if (i == 1) {
            // The reference switch: a picture cell of the skin, no text.
            RECT cell{};
            skin.ReadRect(&cell, "277 54 344 76", "rcBtnBmp", "", "", "");
            ids[i] = NextId();
            UniButtonSetup t;
            t.mask = 0x2 | 0x4 | 0x10;
            t.windowRect = r;
            t.style = 0x1;
            t.normal = skin.DialogBitmap(0), t.pressed = skin.DialogBitmap(1), t.placement = cell;
            skin.SkinUniButton(name, &buttons[i], ids[i], 0, 0, 0, 0, &t);
            continue;
        }
        ids[i] = MakeButton(name, &buttons[i], texts[i].c_str(), r, i < 2);
    }
    RECT fr{};
    // The frame around the refresh button is taken from the button's real window, converted from
    // screen to client coordinates. A button at 40 65 129 85 gives 39 64 130 87. If the button is
    // absent, the rectangle stays empty.
    if (buttons[2].Handle()) {
        fr = RECT{};
        pw::GetWindowRect(buttons[2].Handle(), &fr);
        POINT a{fr.left, fr.top}, b{fr.right, fr.bottom};
        pw::ScreenToClient(Handle(), &a);
        pw::ScreenToClient(Handle(), &b);
        fr = RECT{a.x - 1, a.y - 1, b.x + 1, b.y + 2};
    }
    MakeStatic("view_m_frame", &refreshFrame, "", fr);
    static const int kViewTips[8] = {63236, 63237, 63241, 63240, 63239, 63102, 63103, 63104};
    for (int i = 0; i < 8; ++i) tips.emplace_back(buttons[i].Handle(), kViewTips[i]);
    timerId = NextId();
    // Ticks every 50 ms to drive the pulsing frame; the base class passes WM_TIMER on to
    // OnTimerTick.
    pw::SetTimer(Handle(), static_cast<uintptr_t>(timerId), 50, nullptr);
}

// Takes the panel's height from the lowest button, since the skin can move the buttons. With the
// default rectangles the refresh button ends at 85, which gives a height of 92.
void CAdvPSSubDlgView::LayoutPanel() {
    if (editor) editor->LayoutPanels();
    int bottom = 0;
    for (auto& b : buttons)
        if (b.Handle()) {
            RECT r{};
            pw::GetWindowRect(b.Handle(), &r);
            POINT p{r.left, r.bottom};
            pw::ScreenToClient(Handle(), &p);
            bottom = std::max(bottom, static_cast<int>(p.y));
        }
    panelHeight = bottom + 7;
}

void CAdvPSSubDlgView::UpdatePanel() {
    if (!editor) return;
    buttons[0].SetCheck(editor->control.GetWaveformMode() == 1);
    // The call with 0 is used here for the state it returns; the click handler passes 2 for a
    // checked button and 3 for an unchecked one.
    buttons[1].SetCheck(editor->control.ShowReferenceCurve(0) != 0);
    if (buttons[1].Handle()) pw::ShowWindow(buttons[1].Handle(), editor->mode == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    // Slots are counted from 1 and their buttons from 4, so slot 1 belongs to button 4 and slot 4
    // to button 7.
    for (int i = 0; i < 4; ++i) buttons[4 + i].SetCheck(editor->slots[1 + i].stored);
}

void CAdvPSSubDlgView::OnButtonClicked(int id) {
    if (!editor || GetElasticEditor() != editor) return;
    CDSP15& e = *editor;
    // The toggles are read after the click has changed them, so GetCheck gives the new state. The
    // refresh and zoom buttons are plain actions and are unchecked again afterwards.
    if (id == ids[0]) {
        e.control.SetWaveformMode(buttons[0].GetCheck() ? 1 : 0);
        e.UpdateEditorMenu();
        e.ReportAllCurves();
    } else if (id == ids[1]) {
        e.control.ShowReferenceCurve(buttons[1].GetCheck() ? 2 : 3);
        e.UpdateEditorMenu();
        e.ReportAllCurves();
    } else if (id == ids[2]) {
        e.ElasticEditorRefresh();
        e.UpdateEditorMenu();
        buttons[2].SetCheck(false);
    } else if (id == ids[3]) {
        e.ZoomPreset(6, true, true);
        buttons[3].SetCheck(false);
    } else {
        for (int n = 1; n <= 4; ++n) {
            if (id != ids[3 + n]) continue;
            const bool shift = pw::GetKeyState(pw::VK_SHIFT) < 0;
            // Ctrl or Alt recalls a stored zoom with the last argument false, which leaves the
            // vertical range alone. Shift turns the click into a store even when the slot is in
            // use; an empty slot stores without it.
            const bool horizontalOnly = pw::GetKeyState(pw::VK_CONTROL) < 0 || pw::GetKeyState(pw::VK_MENU) < 0;
            if (e.slots[n].stored && !shift) {
                e.ZoomPreset(n, true, !horizontalOnly);
            } else {
                e.StoreZoomPreset(n);
                e.slots[n].stored = true;
            }
            e.UpdateEditorMenu();
        }
    }
}

// A right click empties a zoom slot. The checks of all four buttons are then set from the slots,
// so they agree with the stored state whatever the click did to the button.
void CAdvPSSubDlgView::OnButtonRightClicked(int id) {
    if (!editor) return;
    for (int n = 1; n <= 4; ++n)
        if (id == ids[3 + n]) {
            editor->slots[n].stored = false;
            buttons[3 + n].SetCheck(false);
        }
    for (int n = 1; n <= 4; ++n) buttons[3 + n].SetCheck(editor->slots[n].stored);
}

void CAdvPSSubDlgView::OnTimerTick() {
    if (!refreshFrame.Handle() || !editor) return;
    COLORREF c;
    if (editor->ed.refreshPending) {
        // Red moves by 10 a tick and green and blue by 1, so the frame swells in red. The
        // direction turns once red is above 220 or below 30; a swing of 200 takes 20 ticks, about
        // one second.
        if (rising) {
            pulse[0] = static_cast<uint8_t>(pulse[0] + 10), pulse[1] = static_cast<uint8_t>(pulse[1] + 1),
            pulse[2] = static_cast<uint8_t>(pulse[2] + 1);
            if (pulse[0] > 220) rising = false;
        } else {
            pulse[0] = static_cast<uint8_t>(pulse[0] - 10), pulse[1] = static_cast<uint8_t>(pulse[1] - 1),
            pulse[2] = static_cast<uint8_t>(pulse[2] - 1);
            if (pulse[0] < 30) rising = true;
        }
        c = pg::RGB(pulse[0], pulse[1], pulse[2]);
    } else {
        // With no refresh pending the frame is painted in the dialog's background colour, which
        // hides it; the next pulse then begins by rising.
        c = skin.Color("dialog_bkgcolor");
        rising = true;
    }
    // The frame is drawn straight into the window on every tick, not through a paint message. The
    // brush is deleted and the device context released each time, as the timer would otherwise use
    // up drawing handles quickly.
    pg::HDC dc = pw::GetDC(refreshFrame.Handle());
    if (!dc) return;
    RECT r{};
    pw::GetClientRect(refreshFrame.Handle(), &r);
    pg::HBRUSH b = pg::CreateSolidBrush(c);
    dc->FrameRect(&r, b);
    pg::DeleteObject(b);
    pw::ReleaseDC(refreshFrame.Handle(), dc);
}

// ---------------------------------------------------------------------------
// Edit VIP-object

void CAdvPSSubDlgPL::SetKnobMapping(double mn, double middle, double mx) {
    const double range = mx - mn, r = (middle - mn) / range;
    base = ((1 + r) / r) * ((1 + r) / r);
    scale = range / (base - 1);
    minimum = mn;
}

// The factor 0.005 is 1 / 200 and must match the knob's maximum in CreateControls.
double CAdvPSSubDlgPL::KnobToValue(int p) const { return (std::pow(base, p * 0.005) - 1) * scale + minimum; }

// The inverse of KnobToValue. The logarithm needs v above minimum - scale; the minimum itself
// gives 0, and 0.05 gives about 101.3 with the mapping set below.
double CAdvPSSubDlgPL::ValueToKnob(double v) const { return std::log(((v - minimum) / scale) + 1) / std::log(base) * 200; }

void CAdvPSSubDlgPL::CreateControls() {
    // The mapping comes first because both conversions divide or multiply by its values. With one
    // track group or none, the group label and its combo box are not created, and later code
    // checks their handles.
    SetKnobMapping(0, 0.05, 2);
    tracks = editor && CountTrackGroups(editor->ed) > 1;
    const RECT z{7, 0, 100, 16};
    ids[0] = MakeStatic("pl_m_static0", &labels[0], GetEditorText(4545).c_str(), z);
    ids[1] = MakeStatic("pl_m_static1", &labels[1], GetEditorText(4547).c_str(), z);
    if (tracks) ids[2] = MakeStatic("pl_m_static2", &labels[2], GetEditorText(4546).c_str(), z);
    RECT br{};
    skin.ReadRect(&br, "344 54 430 76", "rcBtn0", "", "", "");
    const RECT bsize{0, 0, br.right - br.left, br.bottom - br.top};
    ids[3] = MakeButton("pl_m_button0", &buttons[0], GetEditorText(4548).c_str(), bsize, false);
    ids[4] = MakeButton("pl_m_button1", &buttons[1], GetEditorText(4549).c_str(), bsize, false);
    ids[5] = MakeCombo("pl_m_combobox0", &combos[0], RECT{0, 0, 150, 20});
    // The entries are added in the order of the algorithm numbers, so an entry's index is the
    // value that operation 17 takes and SelectAlgorithm receives.
    for (int i = 0; i <= 4; ++i) pw::SendMessage(combos[0].Handle(), pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AlgorithmName(i)));
    pw::SendMessage(combos[0].Handle(), pw::CB_SETCURSEL, 0, 0);
    if (tracks) {
        ids[6] = MakeCombo("pl_m_combobox1", &combos[1], RECT{0, 0, 150, 20});
        for (int i = 0; i < CountTrackGroups(editor->ed); ++i)
            pw::SendMessage(combos[1].Handle(), pw::CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(TrackGroupName(editor->ed, i).c_str()));
        pw::SendMessage(combos[1].Handle(), pw::CB_SETCURSEL, 0, 0);
    }
    ids[7] = MakeKnob("pl_m_knob0", &knob, RECT{0, 0, 36, 36}, 200, 0);
    MakeEdit("pl_m_edit0", &edit, RECT{0, 0, 50, 20}, 0.05f, 2.0f, "%.3f");
    tips = {{knob.Handle(), 63246}, {edit.Handle(), 63246}};
}

void CAdvPSSubDlgPL::LayoutPanel() {
    if (editor) editor->LayoutPanels();
    // Leaves a margin of 7 on each side. The width is read after the editor has laid out its
    // column, as that call may resize this panel.
    const int W = Width() - 14;
    int yy = captionHeight + 4;
    auto move = [&](HWND h, int px, int py, int w, int hh) {
        if (h) pw::MoveWindow(h, px, py, w, hh, true);
    };
    if (tracks) {
        move(labels[2].Handle(), 7, yy, W, rowHeight);
        yy += rowHeight;
        move(combos[1].Handle(), 7, yy, W, 20);
        yy += 20 + 5;
    }
    move(labels[0].Handle(), 7, yy, W, rowHeight);
    yy += rowHeight;
    move(combos[0].Handle(), 7, yy, W, 20);
    yy += 24;
    move(labels[1].Handle(), 7, yy, W, rowHeight);
    yy += rowHeight + 2;
    // Knob and edit field sit side by side about the middle. With a width of 172, W is 158: the
    // knob starts at 61, the field at 102, and the field's width of 63 takes it to the right
    // margin at 165.
    const int kx = 7 + W / 2 - 25;
    move(knob.Handle(), kx, yy, 36, 36);
    move(edit.Handle(), kx + 36 + 5, yy + 18 - rowHeight / 2 - 5, 7 + W - (kx + 41), static_cast<int>(rowHeight * 1.75));
    yy += 40;
    RECT b{};
    pw::GetWindowRect(buttons[0].Handle(), &b);
    // Both buttons must fit in one row with a gap of 1, so each is cut to half of the width if the
    // skin's button is wider: 86 becomes 78 when W is 158.
    const int bw = std::min<int>(b.right - b.left, (W - 1) / 2), bh = b.bottom - b.top;
    move(buttons[0].Handle(), 7, yy, bw, bh);
    move(buttons[1].Handle(), 7 + bw + 1, yy, bw, bh);
    yy += bh;
    panelHeight = yy + 7;
}

void CAdvPSSubDlgPL::SetSmoothingKnob(float seconds) {
    // The position is cut to a whole step, so the knob can stand slightly below the value: 0.05
    // goes to step 101. The edit field shows the value itself to three decimals.
    knob.SetPos(static_cast<int>(ValueToKnob(seconds)), true);
    pw::EnableWindow(knob.Handle(), true);
}

void CAdvPSSubDlgPL::SetSmoothingText(float seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", static_cast<double>(seconds));
    pw::SetWindowText(edit.Handle(), t);
    pw::EnableWindow(edit.Handle(), true);
}

void CAdvPSSubDlgPL::DisableSmoothingKnob() { pw::EnableWindow(knob.Handle(), false); }

void CAdvPSSubDlgPL::DisableSmoothingText() { pw::EnableWindow(edit.Handle(), false); }

void CAdvPSSubDlgPL::SelectAlgorithm(float value) {
    pw::EnableWindow(combos[0].Handle(), true);
    pw::SendMessage(combos[0].Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(static_cast<int>(value)), 0);
}

void CAdvPSSubDlgPL::DisableAlgorithm() { pw::EnableWindow(combos[0].Handle(), false); }

void CAdvPSSubDlgPL::UpdatePanel() {
    if (!editor) return;
    const float smooth = SyncPanelValues(editor->ed, 1);
    // The value is negative when the selected entries differ or there are none. Knob and field are
    // then disabled, so no single number is shown for a mixed selection; zero is a valid time and
    // keeps them enabled.
    if (smooth >= 0) {
        SetSmoothingKnob(smooth);
        SetSmoothingText(smooth);
    } else {
        DisableSmoothingKnob();
        DisableSmoothingText();
    }
    const float algorithm = SyncPanelValues(editor->ed, 4);
    if (algorithm >= 0) SelectAlgorithm(algorithm);
    else DisableAlgorithm();
    // The flag is cleared here, after the list has been rebuilt, and stays set while this panel
    // has no group combo box. Setting the selection by message sends no CBN_SELCHANGE, so this
    // does not run OnComboChanged.
    if (editor->trackListChanged && combos[1].Handle()) {
        pw::SendMessage(combos[1].Handle(), pw::CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < CountTrackGroups(editor->ed); ++i)
            pw::SendMessage(combos[1].Handle(), pw::CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(TrackGroupName(editor->ed, i).c_str()));
        pw::SendMessage(combos[1].Handle(), pw::CB_SETCURSEL, 0, 0);
        editor->trackListChanged = false;
    }
}

// Runs on each loss of focus, whether or not the text was changed. The first ten characters are
// read as seconds; a text that is no number is left standing and changes nothing. UpdatePanel
// afterwards rewrites field and knob from the value the selection holds.
void CAdvPSSubDlgPL::OnEditCommitted(int) {
    if (!editor || GetElasticEditor() != editor) return;
    double v = 0;
    if (!ParsePanelNumber(pw::GetWindowString(edit.Handle()).substr(0, 10), &v)) return;
    ApplyObjectOperation(editor->ed, 14, static_cast<float>(v), true);
    UpdatePanel();
}

void CAdvPSSubDlgPL::OnKnobChanged(int, int pos) {
    if (!editor || GetElasticEditor() != editor) return;
    ApplyObjectOperation(editor->ed, 14, static_cast<float>(KnobToValue(pos)), true);
    UpdatePanel();
}

void CAdvPSSubDlgPL::OnComboChanged(int id) {
    if (!editor || GetElasticEditor() != editor) return;
    if (id == ids[5]) {
        const int sel = static_cast<int>(pw::SendMessage(combos[0].Handle(), pw::CB_GETCURSEL, 0, 0));
        // CB_GETCURSEL gives -1 when no entry is chosen, and that must not be passed on as an
        // algorithm number.
        if (sel >= 0) ApplyObjectOperation(editor->ed, 17, static_cast<float>(sel), true);
        UpdatePanel();
    }
    // This part also runs after an algorithm change. With one group at most, group 0 is selected
    // again in either case; with several, the group changes just when the group combo box sent the
    // message.
    if (CountTrackGroups(editor->ed) <= 1) {
        SelectTrackGroup(editor->ed, 0);
    } else if (id == ids[6]) {
        const int sel = static_cast<int>(pw::SendMessage(combos[1].Handle(), pw::CB_GETCURSEL, 0, 0));
        if (sel >= 0) SelectTrackGroup(editor->ed, static_cast<float>(sel));
    }
    editor->ReportAllCurves();
}

void CAdvPSSubDlgPL::OnButtonClicked(int id) {
    if (!editor || GetElasticEditor() != editor) return;
    if (id == ids[3]) {
        buttons[0].SetCheck(false);
        OpenAlgorithmOptions(editor->ed);
        UpdatePanel();
    } else if (id == ids[4]) {
        buttons[1].SetCheck(false);
        ApplyObjectOperation(editor->ed, 1, 0.0f, true);
        // The reset alters the curves first, then the change is announced, and the curves are
        // reported last so that the report carries the new state.
        OnCurvesChanged(editor->ed, 1u | 0x100u);
        editor->ReportAllCurves();
    }
}

// ---------------------------------------------------------------------------
// Edit slice-object

void CAdvPSSubDlgTune::CreateControls() {
    const RECT z{7, 0, 100, 16};
    ids[0] = MakeStatic("tune_m_static0", &labels[0], GetEditorText(4537).c_str(), z);
    ids[1] = MakeStatic("tune_m_static1", &labels[1], GetEditorText(4536).c_str(), z);
    ids[2] = MakeStatic("tune_m_static2", &labels[2], GetEditorText(4538).c_str(), z);
    // The array index and the number in the skin key part ways here: labels 3 and 4 use the keys 6
    // and 7, while the separators, labels 5 to 7, use the keys 3 to 5. LayoutPanel goes by the
    // array index.
    ids[3] = MakeStatic("tune_m_static6", &labels[3], GetEditorText(4542).c_str(), z);
    ids[4] = MakeStatic("tune_m_static7", &labels[4], GetEditorText(4543).c_str(), z);
    RECT sep{};
    skin.ReadRect(&sep, "100 78 253 85", "rcStatic345", "", "", "");
    const RECT ssize{0, 0, sep.right - sep.left, sep.bottom - sep.top};
    for (int i = 0; i < 3; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "tune_m_static%d", 3 + i);
        ids[5 + i] = MakeStatic(key, &labels[5 + i], "", ssize);
    }
    ids[8] = MakeCombo("tune_m_combobox0", &combos[0], RECT{0, 0, 80, 20});
    for (int k = 0; k < 12; ++k)
        pw::SendMessage(combos[0].Handle(), pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(63358 + k, "")));
    pw::SendMessage(combos[0].Handle(), pw::CB_SETCURSEL, 0, 0);
    ids[9] = MakeCombo("tune_m_combobox1", &combos[1], RECT{0, 0, 120, 20});
    for (int k = 0; k < 5; ++k)
        pw::SendMessage(combos[1].Handle(), pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(62075 + k, "")));
    pw::SendMessage(combos[1].Handle(), pw::CB_SETCURSEL, 4, 0);
    // One knob step is 0.5 ms, so 200 steps reach 100 ms and the starting position 20 stands for
    // 10 ms. The edit field beside it works in milliseconds, from 10 to 100.
    ids[10] = MakeKnob("tune_m_knob0", &knob, RECT{0, 0, 36, 36}, 200, 20);
    ids[11] = MakeEdit("tune_m_edit0", &edit, RECT{0, 0, 50, 20}, 10.0f, 100.0f, "%.2f");
    RECT br{};
    skin.ReadRect(&br, "344 54 430 76", "rcBtn0", "", "", "");
    const RECT bsize{0, 0, br.right - br.left, br.bottom - br.top};
    ids[12] = MakeButton("tune_m_button0", &buttons[0], GetEditorText(4539).c_str(), bsize, false);
    ids[13] = MakeButton("tune_m_button1", &buttons[1], GetEditorText(4540).c_str(), bsize, false);
    ids[14] = MakeButton("tune_m_button2", &buttons[2], GetEditorText(4541).c_str(), bsize, false);
    tips = {{combos[0].Handle(), 63247}, {combos[1].Handle(), 63249}, {knob.Handle(), 63248},  {edit.Handle(), 63248},
            {buttons[0].Handle(), 63250}, {buttons[1].Handle(), 63251}, {buttons[2].Handle(), 63252}};
}

void CAdvPSSubDlgTune::LayoutPanel() {
    if (editor) editor->LayoutPanels();
    const int W = Width() - 14;
    int yy = captionHeight + 4;
    auto move = [&](HWND h, int px, int py, int w, int hh) {
        if (h) pw::MoveWindow(h, px, py, w, hh, true);
    };
    RECT b{};
    pw::GetWindowRect(buttons[0].Handle(), &b);
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    RECT s{};
    pw::GetWindowRect(labels[5].Handle(), &s);
    // A separator keeps a height of at least 2, even when the skin's rectangle is flat or its
    // label was not created.
    const int sh = std::max(2, static_cast<int>(s.bottom - s.top));
    move(labels[0].Handle(), 7, yy, W / 2, 20);
    // Taking W - W / 2 instead of W / 2 gives the odd pixel to the combo box, so the row still
    // ends at the right margin.
    move(combos[0].Handle(), 7 + W / 2, yy, W - W / 2, 20);
    yy += 22;
    move(labels[1].Handle(), 7, yy, W / 4, 20);
    move(combos[1].Handle(), 7 + W / 4, yy, W - W / 4, 20);
    yy += 22;
    move(labels[5].Handle(), 7, yy, W, sh);
    yy += sh;
    const int tuneW = static_cast<int>(0.3 * W);
    move(labels[3].Handle(), 7, yy + 4, static_cast<int>(0.7 * W), rowHeight);
    move(buttons[0].Handle(), 7 + W - tuneW, yy, tuneW, bh);
    // The label is set 4 lower than the button beside it, so the row is as high as the taller of
    // the button and the label with that offset.
    yy += std::max(bh, rowHeight + 4);
    move(labels[2].Handle(), 7, yy, W, rowHeight);
    yy += rowHeight + 2;
    const int kx = 7 + W / 2 - 25;
    move(knob.Handle(), kx, yy, 36, 36);
    move(edit.Handle(), kx + 36 + 5, yy + 18 - rowHeight / 2 - 5, 7 + W - (kx + 41), static_cast<int>(rowHeight * 1.75));
    yy += 38;
    move(labels[6].Handle(), 7, yy, W, sh);
    yy += sh;
    move(labels[4].Handle(), 7, yy + 4, static_cast<int>(0.7 * W), rowHeight);
    move(buttons[1].Handle(), 7 + W - tuneW, yy, tuneW, bh);
    yy += std::max(bh, rowHeight + 4);
    move(labels[7].Handle(), 7, yy, W, sh);
    yy += sh + 2;
    move(buttons[2].Handle(), 7 + (W - bw) / 2, yy, bw, bh);
    yy += bh;
    panelHeight = yy + 7;
}

void CAdvPSSubDlgTune::SetTuneTimeKnob(float seconds) {
    // Seconds to knob steps of 0.5 ms: 0.025 s goes to step 50. OnKnobChanged undoes this with
    // 0.0005, so the two factors must change together.
    knob.SetPos(static_cast<int>(seconds * 2000.0f), true);
    pw::EnableWindow(knob.Handle(), true);
}

void CAdvPSSubDlgTune::SetTuneTimeText(float seconds) {
    char t[32];
    // The selection holds seconds and the field shows milliseconds, so 0.025 appears as "25.00";
    // OnEditCommitted multiplies by 0.001 on the way back.
    std::snprintf(t, sizeof t, "%.2f", static_cast<double>(seconds) * 1000.0);
    pw::SetWindowText(edit.Handle(), t);
    pw::EnableWindow(edit.Handle(), true);
}

void CAdvPSSubDlgTune::DisableTuneTimeKnob() { pw::EnableWindow(knob.Handle(), false); }

void CAdvPSSubDlgTune::DisableTuneTimeText() { pw::EnableWindow(edit.Handle(), false); }

void CAdvPSSubDlgTune::SelectComboEntry(int combo, float value) {
    // A negative value, for a mixed or empty selection, leaves the combo box on its last entry and
    // enabled, so the user can still choose a key or scale for the whole selection.
    if (combo < 0 || combo > 1 || value < 0 || !combos[combo].Handle()) return;
    pw::SendMessage(combos[combo].Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(static_cast<int>(value)), 0);
}

void CAdvPSSubDlgTune::UpdatePanel() {
    if (!editor) return;
    const float tune = SyncPanelValues(editor->ed, 0);
    if (tune >= 0) {
        SetTuneTimeKnob(tune);
        SetTuneTimeText(tune);
    } else {
        DisableTuneTimeKnob();
        DisableTuneTimeText();
    }
    SelectComboEntry(0, SyncPanelValues(editor->ed, 2));
    SelectComboEntry(1, SyncPanelValues(editor->ed, 117));
    buttons[0].SetCheck(false), buttons[1].SetCheck(false);
}

// As in the smoothing field, a text that is no number changes nothing. The typed milliseconds are
// turned into seconds first, so 25 is applied as 0.025.
void CAdvPSSubDlgTune::OnEditCommitted(int) {
    if (!editor || GetElasticEditor() != editor) return;
    double v = 0;
    if (!ParsePanelNumber(pw::GetWindowString(edit.Handle()).substr(0, 10), &v)) return;
    ApplyObjectOperation(editor->ed, 13, static_cast<float>(v * 0.001), true);
    UpdatePanel();
}

void CAdvPSSubDlgTune::OnKnobChanged(int, int pos) {
    if (!editor || GetElasticEditor() != editor) return;
    ApplyObjectOperation(editor->ed, 13, static_cast<float>(pos * 0.0005), true);
    UpdatePanel();
}

void CAdvPSSubDlgTune::OnComboChanged(int id) {
    if (!editor || GetElasticEditor() != editor) return;
    if (id == ids[8]) {
        const int sel = static_cast<int>(pw::SendMessage(combos[0].Handle(), pw::CB_GETCURSEL, 0, 0));
        if (sel >= 0) SetScaleSetting(editor->ed, 15, static_cast<float>(sel));
        // The entry is set again from the value the selection now holds, so the combo box shows
        // the outcome of the setting and not merely the user's choice.
        SelectComboEntry(0, SyncPanelValues(editor->ed, 2));
    } else if (id == ids[9]) {
        const int sel = static_cast<int>(pw::SendMessage(combos[1].Handle(), pw::CB_GETCURSEL, 0, 0));
        if (sel >= 0) SetScaleSetting(editor->ed, 16, static_cast<float>(sel));
        SelectComboEntry(1, SyncPanelValues(editor->ed, 117));
    }
}

void CAdvPSSubDlgTune::OnButtonClicked(int id) {
    if (!editor || GetElasticEditor() != editor) return;
    // Maps the three buttons to their slice operations: 5 for the pitch contour, 20 for the tone
    // quantization and 1 for the reset. Any other id gives 0 and is dropped.
    const int op = id == ids[12] ? 5 : id == ids[13] ? 20 : id == ids[14] ? 1 : 0;
    if (!op) return;
    for (auto& b : buttons) b.SetCheck(false);
    // The contour's tune time as the selection holds it.
    if (op == 5) UpdatePanel();
    ApplySliceOperation(editor->ed, op, -1);
    OnCurvesChanged(editor->ed, 1u | 0x100u);
    editor->ReportAllCurves();
}

// ---------------------------------------------------------------------------
// Pitch

void CAdvPSSubDlgPDA::CreateControls() {
    RECT br{};
    skin.ReadRect(&br, "344 54 430 76", "rcBtn0", "", "", "");
    // The button takes just its size from the skin's rectangle, 86 by 22 by default; its place
    // comes from LayoutPanel.
    id = MakeButton("pda_m_button0", &button, GetEditorText(4551).c_str(), RECT{0, 0, br.right - br.left, br.bottom - br.top}, false);
    tips = {{button.Handle(), 63238}};
}

void CAdvPSSubDlgPDA::LayoutPanel() {
    if (editor) editor->LayoutPanels();
    RECT b{};
    pw::GetWindowRect(button.Handle(), &b);
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    const int yy = captionHeight + 4;
    // Centred in the client width: a button of 86 in a panel of 172 starts at 43.
    if (button.Handle()) pw::MoveWindow(button.Handle(), (Width() - bw) / 2, yy, bw, bh, true);
    panelHeight = yy + bh + 7;
}

void CAdvPSSubDlgPDA::UpdatePanel() { button.SetCheck(false); }

void CAdvPSSubDlgPDA::OnButtonClicked(int clicked) {
    // Labels and other controls reach this handler too, so a foreign id must not start a
    // detection.
    if (clicked != id || !editor || GetElasticEditor() != editor) return;
    button.SetCheck(false);
    // Detection runs before the report, so the curves reported afterwards include what it found.
    editor->RunDetection(20);
    editor->ReportAllCurves();
}
