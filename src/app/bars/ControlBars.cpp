// The main frame's control bars: the customizable toolbars and their layouts,
// the workspace toolbar, the button bar, docking and its stored state, and the
// frame commands of toolbars, workspaces, shortcuts and menus.
#include "app/bars/ControlBars.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cstdio>
#include <memory>

#include "app/shell/MainFrame.h"
#include "app/bars/MenuConfig.h"
#include "app/shell/Qor4App.h"
#include "app/settings/ExitSave.h"
#include "app/settings/Settings.h"
#include "app/bars/Shortcuts.h"
#include "app/bars/Workspaces.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectModes.h"
#include "ui/time/SmpteEdit.h"
#include "engine/base/Messages.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/Dialog.h"
#include "engine/memory/GlobalInfo.h"

using namespace plat::win;
namespace gfx = plat::gfx;

// Creates the frame's toolbars, docks them, and stores their buttons and positions per workspace.
// CreateControlBars builds a button table, makes the bars from it, docks them, and then hooks the
// main frame's window procedure, so that size, command, notify and close messages pass through
// here first. Button layouts and docking state go to one toolbar file, the first keyed by bar and
// workspace, the second by a prefix such as W3. The functions share g_bars, g_table and
// g_newStyle, which must be set before a bar is created. ToolbarLayoutChanged is raised by user
// edits, tested by SaveToolbarLayout and cleared by LoadToolbarLayout.
int ToolbarLayoutChanged = 0;

namespace {

// Tests the window's own style bit. IsWindowVisible would also need visible parents, so it would
// report a bar as hidden whenever the frame itself is not on screen.
bool Shown(HWND b) { return IsWindow(b) && (static_cast<uint32_t>(GetWindowLongPtr(b, GWL_STYLE)) & WS_VISIBLE) != 0; }

// Fixed data of one customizable bar: its control id, the number of its default button list, the
// string id of its title with a fallback text, and the command that opens its customize dialog.
struct BarDef {
    int id, resource, title;
    const char* defaultTitle;
    UINT editCommand;
};
// In creation order.
constexpr BarDef kBars[5] = {{kMainToolbarId, 2, 608, "Tools", 33512},
                             {kPunchToolbarId, 211, 611, "Playback/Punch", 33514},
                             {kPositionToolbarId, 3, 609, "Position", 33513},
                             {kRangeToolbarId, 165, 610, "Range", 33516},
                             {kMouseToolbarId, 258, 612, "Mouse mode", 33515}};
// This array, kStripCounts and kImageRanges run in parallel and follow the order of kBars. An
// entry changed in one has to be changed in the others.
constexpr int kStripResources[5] = {2, 211, 3, 165, 258};
constexpr int kMoveStepFieldId = 726;
constexpr int32_t kStripCounts[5] = {30, 13, 31, 19, 23};
// First image of each strip in the control's joined image list, the running sum of kStripCounts:
// 0, 0+30=30, 30+13=43, 43+31=74, 74+19=93. A new count shifts the ranges after it.
constexpr int32_t kImageRanges[5] = {0, 30, 43, 74, 93};

// Default button lists, by command id in display order; 0 stands for a separator. The n-th
// non-zero id takes the n-th image of the strip, so inserting or moving an id here also changes
// which picture the following buttons show.
const std::vector<int32_t> kResource2 = {32907, 32899, 32983, 57603, 0,     57635, 57634, 57637, 32942, 0,
                                         32968, 32969, 0,     33048, 33050, 32921, 32812, 32813, 0,     33562,
                                         33150, 33151, 33160, 33875, 33156, 33183, 34477, 0,     102,   32956,
                                         32957, 32958, 0,     32903, 33217, 33271};
const std::vector<int32_t> kResource211 = {33213, 33214, 33216, 33215, 33212, 0, 33324, 33396, 33326, 33327, 33328, 0, 33398};
const std::vector<int32_t> kResource3 = {32768, 32769, 32770, 32776, 32777, 32778, 0,     32976, 32977, 32978, 32979,
                                         0,     32772, 32774, 32775, 32773, 32771, 0,     33145, 33146, 33147, 33148,
                                         0,     33651, 33652, 33653, 33654, 0,     32794, 32796, 32797, 32795, 0,
                                         33181, 33182};
const std::vector<int32_t> kResource165 = {33024, 33025, 0,     32779, 32780, 0,     32879, 32877, 32880, 32878, 0,
                                           32937, 0,     33392, 33393, 33912, 33913, 33384, 33385};
const std::vector<int32_t> kResource258 = {33351, 33010, 33011, 33012, 33013, 33353, 0,     33578, 33740, 0,     33137,
                                           33139, 33135, 0,     33198, 33302, 0,     33670, 33358, 33080, 33672, 33359,
                                           33360};

// Commands that repeat while their toolbar button is held down. OnFlyByTick posts them again, and
// the frame hook looks here to decide whether a click may be the release that ends a repeat.
constexpr int32_t kAutoRepeat[] = {33912, 33913, 33392, 33393, 33384, 33385, 32779, 32780, 32879, 32877,
                                   32880, 32878, 32769, 32770, 32776, 32777, 32976, 32977, 32978, 32979,
                                   32772, 32774, 32794, 32796, 33181, 33182, 32968, 32969};

// Every button the customizable bars can offer, separators included. Each of those bars copies it
// into full_, so any button can be placed on any of the five.
std::vector<ToolbarButtonEntry> g_table;
int g_droppedClicks = 0;
// True for the bars that can be customized. It is read from the settings in CreateControlBars
// before the first bar is made; in the plain style the bars keep their default buttons, and no
// button layout is loaded or saved.
bool g_newStyle = false;

// Gives the resource string, or def when there is none. def must not be null, as it goes into a
// std::string.
std::string Str(int id, const char* def) {
    const char* s = LoadResString(id, def);
    return s ? s : def;
}

HWND Frame() {
    CMainFrame* f = GetMainFrame();
    return f ? f->Handle() : nullptr;
}

gfx::HFONT BarFont() {
    auto* f = static_cast<gfx::HFONT>(gfx::GetStockObject(gfx::DEFAULT_GUI_FONT));
    return f ? f : static_cast<gfx::HFONT>(gfx::GetStockObject(gfx::ANSI_VAR_FONT));
}

// ---- Customizable toolbar ----
class CUniToolBar : public WindowHook {
public:
    CUniToolBar(int id, int resource) : id_(id), resource_(resource) {}
    int Id() const { return id_; }
    int Resource() const { return resource_; }

    bool CreateBar(HWND frame, const char* title, bool visible) {
        // A bar that is to start hidden gets the same style with WS_VISIBLE masked out.
        const uint32_t style = 0x50402834u & ~(visible ? 0u : WS_VISIBLE);
        // The bar's tooltips (its style's tooltip bit) are the control's.
        if (!Create(0, TOOLBARCLASSNAME, title, style | 0x8C20 | CCS_NORESIZE | TBSTYLE_TOOLTIPS, 0, 0, 100, 30, frame, id_)) return false;
        SendMessage(Handle(), TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
        // Stored buttons are read only in the new style. The plain style fills in the defaults and
        // passes false, so that start-up does not count as a change made by the user.
        if (g_newStyle) LoadLayout(0);
        else ResetToDefault(false);
        if (resource_ == 165) CreateMoveStepField();
        return true;
    }

    // The range toolbar's field for the first object move step (control 726).
    void CreateMoveStepField() {
        HWND e = CreateWindowEx(0, WC_EDIT, "", 0x50810006u, 0, 0, 128, 20, Handle(), kMoveStepFieldId);
        if (!e) return;
        step_ = std::make_unique<CSmpteEdit>();
        // If the field cannot be attached, both the object and the window go. step_ then stays
        // null, and the code that sizes the bar and handles its commands works as for a bar
        // without the field.
        if (!step_->Attach(e)) {
            step_.reset();
            DestroyWindow(e);
            return;
        }
        step_->Init(nullptr, GetEditSettings().StepWidths[0], 2113, nullptr);
        ShowWindow(e, SW_SHOW);
    }
    CSmpteEdit* MoveStepField() const { return step_.get(); }

    // Rebuilds full_ in the order of g_table. The customize dialog asks for buttons by their
    // position in this array, so the order and the separators have to be kept.
    void FillFullArray() {
        full_.clear();
        for (const ToolbarButtonEntry& e : g_table) {
            TBBUTTON b;
            b.iBitmap = e.image;
            b.idCommand = e.command;
            b.fsState = TBSTATE_ENABLED;
            b.fsStyle = BTNS_BUTTON;
            // These three commands get a drop-down arrow; they are the ones the TBN_DROPDOWN case
            // opens a menu for.
            if (e.command == 32968 || e.command == 32969 || e.command == 57603) b.fsStyle = BTNS_DROPDOWN;
            full_.push_back(b);
        }
    }

    // Adds the five strips in table order, so that the image numbers computed in
    // BuildToolbarButtonTable fit the control's list. TB_ADDBITMAP appends, and deleting buttons
    // leaves the images in place, so it runs once per bar.
    void AddImages() {
        if (bitmapsAdded_) return;
        for (int k = 0; k < 5; ++k)
            SendMessage(Handle(), TB_ADDBITMAP, static_cast<WPARAM>(kStripCounts[k]), reinterpret_cast<LPARAM>(ToolbarStrip(kStripResources[k])));
        bitmapsAdded_ = true;
    }

    // Deletes the first button until none is left, then sets the button and image sizes again for
    // the buttons to come.
    void Clear() {
        while (SendMessage(Handle(), TB_BUTTONCOUNT, 0, 0) > 0) SendMessage(Handle(), TB_DELETEBUTTON, 0, 0);
        SendMessage(Handle(), TB_SETBUTTONSIZE, 0, MAKELPARAM(26, 26));
        SendMessage(Handle(), TB_SETBITMAPSIZE, 0, MAKELPARAM(19, 20));
    }

    // Turns command ids into buttons and adds them in one message. It looks them up in full_, so
    // FillFullArray has to run first; otherwise every id but the separators would count as
    // unknown.
    void AddIds(const std::vector<int32_t>& ids) {
        std::vector<TBBUTTON> add;
        for (int32_t id : ids) {
            // Zero is handled before the lookup, because it means a separator and is not a command
            // to search for.
            if (id == 0) {
                TBBUTTON sep;
                sep.fsStyle = BTNS_SEP;
                sep.iBitmap = 0;
                add.push_back(sep);
                continue;
            }
            auto it = std::find_if(full_.begin(), full_.end(), [&](const TBBUTTON& b) { return b.idCommand == id; });
            if (it != full_.end()) add.push_back(*it);  // unknown ids are skipped
        }
        if (!add.empty()) SendMessage(Handle(), TB_ADDBUTTONS, add.size(), reinterpret_cast<LPARAM>(add.data()));
    }

    // Replaces the buttons by those stored for a workspace, where 0 means the active one. No
    // stored text gives the default list; stored text without a usable id gives a single
    // separator, so that a bar the user emptied does not come back with its defaults.
    void LoadLayout(int32_t workspace) {
        Clear();
        if (workspace == 0) workspace = ActiveWorkspaceID;
        const std::string value = GetQor4App().GetProfileString(ToolbarLayoutSection(id_, workspace).c_str(),
                                                                ToolbarLayoutKey(id_).c_str(), "", ToolbarFilePath().c_str());
        std::vector<int32_t> ids;
        if (!value.empty()) {
            ids = ParseToolbarLayout(value);
            if (ids.empty()) ids.push_back(0);  // a count below 1: one separator
        } else {
            ids = ToolbarResource(resource_);
        }
        // Images and full_ have to be ready before AddIds, which takes the image numbers from
        // full_. Relayout comes last, when the final buttons decide the size.
        AddImages();
        FillFullArray();
        AddIds(ids);
        Relayout();
    }

    void SaveLayout(int32_t workspace) {
        if (workspace == 0) workspace = ActiveWorkspaceID;
        GetQor4App().WriteProfileStringEx(ToolbarLayoutSection(id_, workspace).c_str(), ToolbarLayoutKey(id_).c_str(),
                                          FormatToolbarLayout(Buttons()).c_str(), ToolbarFilePath().c_str());
    }

    // Puts the default buttons back without touching the stored layout. The new state reaches the
    // file only with a later save, for which markChanged raises the flag.
    void ResetToDefault(bool markChanged = true) {
        Clear();
        AddImages();
        FillFullArray();
        AddIds(ToolbarResource(resource_));
        Relayout();
        if (markChanged) ToolbarLayoutChanged = 1;
    }

    // Reads the buttons back from the control itself, so changes made in the customize dialog are
    // included. Separators come back as 0, the form that AddIds and FormatToolbarLayout take.
    std::vector<int32_t> Buttons() const {
        std::vector<int32_t> ids;
        const int n = static_cast<int>(SendMessage(Handle(), TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            TBBUTTON b;
            SendMessage(Handle(), TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
            ids.push_back((b.fsStyle & BTNS_SEP) ? 0 : b.idCommand);
        }
        return ids;
    }

    void Relayout() {
        SendMessage(Handle(), TB_AUTOSIZE, 0, 0);
        // WM_SIZE makes the frame hook run LayoutFrame, which places all bars and the project
        // windows' area again. While the bars are being created the hook is not attached yet, so
        // CreateControlBars calls LayoutFrame itself at its end.
        if (HWND f = Frame()) SendMessage(f, WM_SIZE, 0, 0);
    }

    // Reached in two ways: the frame hook passes on notifications whose sender is this bar, and
    // the bar's own window procedure passes those sent to the bar, such as the requests of its
    // tooltip control.
    LRESULT OnNotify(NMHDR* h) {
        switch (h->code) {
            case TBN_GETBUTTONINFO: {
                auto* nm = reinterpret_cast<NMTOOLBAR*>(h);
                // The control asks for item 0, 1, 2 and so on until it gets 0 back, so this test
                // is also what ends the list of available buttons.
                if (nm->iItem < 0 || static_cast<size_t>(nm->iItem) >= full_.size()) return 0;
                nm->tbButton = full_[static_cast<size_t>(nm->iItem)];
                std::string text;
                if (nm->tbButton.idCommand == 0) nm->tbButton.fsStyle = BTNS_SEP;
                else {
                    const std::string s = Str(nm->tbButton.idCommand, "");
                    // A command string holds a long text and a short one, parted by a line feed:
                    // "Open a file\nOpen" gives "Open". Without a line feed the whole string is
                    // used.
                    const size_t lf = s.find('\n');
                    text = lf == std::string::npos ? s : s.substr(lf + 1);
                }
                if (nm->pszText && nm->cchText > 0) {
                    // One place is kept for the closing zero: with cchText 128 at most 127
                    // characters are copied.
                    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(nm->cchText - 1));
                    std::copy_n(text.data(), n, nm->pszText);
                    nm->pszText[n] = 0;
                }
                return 1;
            }
            // For the two query codes, 1 is the permission to insert or delete at the position
            // asked about; 0 would block the change in the customize dialog.
            case TBN_QUERYINSERT:
            case TBN_QUERYDELETE:
            case TBN_ENDDRAG:
            case TBN_BEGINADJUST: return 1;
            case TBN_BEGINDRAG: dragged_ = reinterpret_cast<NMTOOLBAR*>(h)->iItem; return 1;
            case TBN_ENDADJUST:
                Relayout();
                ToolbarLayoutChanged = 1;
                return 0;
            case TBN_RESET: ToolbarLayoutChanged = 1; return 0;
            case TBN_TOOLBARCHANGE:
                SendMessage(Handle(), TB_SETBUTTONSIZE, 0, MAKELPARAM(26, 26));
                SendMessage(Handle(), TB_SETBITMAPSIZE, 0, MAKELPARAM(19, 20));
                Relayout();
                ToolbarLayoutChanged = 1;
                return 0;
            case TBN_CUSTHELP: MessageBox(Handle(), "Help not implemented!", Str(47, "").c_str(), MB_OK); return 0;
            case TBN_DROPDOWN: {
                auto* nm = reinterpret_cast<NMTOOLBAR*>(h);
                // The button's rectangle is in the bar's client coordinates, while a popup menu is
                // placed in screen coordinates, hence the conversion before the hooks are called.
                POINT at{nm->rcButton.left - 1, nm->rcButton.bottom};
                ClientToScreen(Handle(), &at);
                auto& hooks = GetControlBarHooks();
                if (nm->iItem == 32968 || nm->iItem == 32969) {
                    if (hooks.showUndoHistoryMenu) hooks.showUndoHistoryMenu(nm->iItem == 32968, at);
                } else if (nm->iItem == 57603 && hooks.showPopupMenu) {
                    hooks.showPopupMenu("POPUP_SAVE", at);
                }
                return TBDDRET_DEFAULT;
            }
            case TTN_GETDISPINFO:
            // A toolbar uses the command id as the id of its tooltip, so idFrom can be looked up
            // as a command directly.
            case TTN_GETDISPINFOW: reinterpret_cast<NMTTDISPINFO*>(h)->text = ToolbarTooltipText(static_cast<int>(h->idFrom)); return 0;
            default: return 0;
        }
    }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_RBUTTONDOWN:
                // The click is consumed in both styles, but only the new style opens the customize
                // dialog.
                if (g_newStyle) SendMessage(Handle(), TB_CUSTOMIZE, 0, 0);
                return 0;
            case WM_TIMER:
                if (w == kFlyByTimer) OnFlyByTick();
                return Default(msg, w, l);
            case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(l));
            case WM_COMMAND:
                // The step field gives up the focus: an edited time becomes the first move step.
                if (step_ && LOWORD(static_cast<uint32_t>(w)) == kMoveStepFieldId &&
                    HIWORD(static_cast<uint32_t>(w)) == EN_KILLFOCUS) {
                    if (step_->Edited()) {
                        const int64_t t = step_->GetTime();
                        // A time of 0, a negative one or one beyond the 32-bit range is ignored,
                        // and the earlier step width stays in force.
                        if (t > 0 && t <= INT32_MAX) GetEditSettings().StepWidths[0] = static_cast<int32_t>(t);
                    }
                    return 0;
                }
                return Default(msg, w, l);
            case WM_QUERYBARSIZE: {
                const LRESULT r = Default(msg, w, l);
                // Makes room for the step field at the right end. If the buttons need a width of
                // 400, the field of 128 stands at 397 to 525 and the bar reports 540.
                if (step_ && l) {
                    auto* sz = reinterpret_cast<SIZE*>(l);
                    SetWindowPos(step_->Handle(), nullptr, sz->cx - 3, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                    sz->cx += 140;
                }
                return r;
            }
            default: return Default(msg, w, l);
        }
    }

    bool PreTranslateMessage(MSG* m) override {
        // Space would otherwise press the focused toolbar button. It goes to the doKeyDown hook
        // instead and is consumed even when no hook is set. In the step field it stays an ordinary
        // key.
        if (m->message == WM_KEYDOWN && m->wParam == VK_SPACE && !(step_ && m->hwnd == step_->Handle())) {
            if (GetControlBarHooks().doKeyDown) GetControlBarHooks().doKeyDown(32);
            return true;
        }
        return false;
    }

    static void OnFlyByTick();

private:
    int id_, resource_;
    std::vector<TBBUTTON> full_;
    bool bitmapsAdded_ = false;
    int dragged_ = -1;
    std::unique_ptr<CSmpteEdit> step_;
};

// Shared by all bars: the button last seen held down, the time of that tick, and a counter. A
// counter of 1 means that a posted repeat is still to pass, 0 that the next click is the release
// to drop, and a negative value that nothing is to be dropped.
struct RepeatState {
    int32_t button = 0;
    uint32_t time = 0;
    int counter = -1;
} g_repeat;

// ---- Workspace toolbar ----
class CWorkSpaceToolBar : public WindowHook {
public:
    bool CreateBar(HWND frame) {
        if (!Create(0, TOOLBARCLASSNAME, Str(59394, "Workspace").c_str(), 0x50402834u | 0x8800 | CCS_NORESIZE, 0, 0, 100, 30,
                    frame, kWorkspaceToolbarId))
            return false;
        // A provisional button is added only to learn where the control puts its first item. The
        // label and the combo box are placed from its rectangle.
        TBBUTTON placeholder;
        placeholder.idCommand = 1098;
        SendMessage(Handle(), TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&placeholder));
        RECT r{};
        SendMessage(Handle(), TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        labelX_ = r.left + 3;
        gfx::DC dc;
        dc.SelectObject(static_cast<gfx::HFONT>(gfx::GetStockObject(gfx::ANSI_VAR_FONT)));
        // The combo box starts 9 pixels after the label's measured width, so a longer translated
        // label pushes it to the right and does not run under it.
        comboX_ = r.left + dc.GetTextExtent(Str(1109, "Workspace:")).cx + 9;
        combo_ = CreateWindowEx(0, WC_COMBOBOX, "", 0x40200243u, comboX_, r.top + 3, 120, 300, Handle(), 1098);
        if (!combo_) return false;
        SendMessage(combo_, WM_SETFONT, reinterpret_cast<WPARAM>(BarFont()), 0);
        brush_ = gfx::CreateSolidBrush(0xFFF0F0);
        // The list has to be filled before Select can find an entry. The workspace chosen here
        // becomes the active one, and the later LoadToolbarLayout call with workspace 0 relies on
        // it.
        Fill(0);
        ActiveWorkspaceID = WorkspaceForProject(CurrentKind());
        Select(ActiveWorkspaceID);
        ShowWindow(combo_, SW_SHOWNA);
        // The placeholder becomes a separator as wide as the combo box.
        SendMessage(Handle(), TB_DELETEBUTTON, 0, 0);
        TBBUTTON sep;
        sep.idCommand = 1098;
        sep.fsStyle = BTNS_SEP;
        sep.iBitmap = 120;
        SendMessage(Handle(), TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&sep));
        return true;
    }
    ~CWorkSpaceToolBar() override {
        if (brush_) gfx::DeleteObject(brush_);
    }
    static int CurrentKind() {
        auto& h = GetWorkspaceHooks();
        return h.currentProjectKind ? h.currentProjectKind() : kNoProject;
    }
    // Lists the workspaces flagged for the given kind: kWsVip for 0, kWsWave for any other value.
    // One with both flags appears in both lists. The workspace id is kept as item data, so the
    // rest of the code does not depend on list positions.
    void Fill(int kind) {
        SendMessage(combo_, CB_RESETCONTENT, 0, 0);
        for (const WorkspaceEntry& e : Workspaces()) {
            if (!(e.flags & (kind == 0 ? kWsVip : kWsWave))) continue;
            const int at = static_cast<int>(SendMessage(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name)));
            SendMessage(combo_, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(e.id));
            SendMessage(combo_, CB_SETITEMHEIGHT, static_cast<WPARAM>(at), 20);
        }
        kind_ = kind;
    }
    // An id that is not in the list leaves the selection as it was. CB_SETCURSEL sends no
    // CBN_SELCHANGE, so selecting from code does not start a workspace switch.
    void Select(int32_t id) {
        const int n = static_cast<int>(SendMessage(combo_, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (static_cast<int32_t>(SendMessage(combo_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == id) {
                SendMessage(combo_, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                return;
            }
    }
    int Kind() const { return kind_; }
    HWND Combo() const { return combo_; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_COMMAND:
                if (LOWORD(w) == 1098 && HIWORD(w) == CBN_SELCHANGE) {
                    const int sel = static_cast<int>(SendMessage(combo_, CB_GETCURSEL, 0, 0));
                    // The list gives -1 when nothing is selected, and then no switch takes place.
                    if (sel >= 0) SelectWorkspace(static_cast<int32_t>(SendMessage(combo_, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
                    return 0;
                }
                return Default(msg, w, l);
            case WM_RBUTTONUP:
            case WM_CONTEXTMENU: {
                POINT p{};
                GetCursorPos(&p);
                ShowWorkspaceMenu(p);
                return 0;
            }
            case WM_PAINT: {
                // The control paints first, then the label and its edge are drawn on top; in the
                // other order the toolbar's own painting would cover them. The edge is left open
                // on the right, where the combo box begins.
                const LRESULT r = Default(msg, w, l);
                if (HDC dc = GetDC(Handle())) {
                    gfx::HFONT old = dc->SelectObject(static_cast<gfx::HFONT>(gfx::GetStockObject(gfx::ANSI_VAR_FONT)));
                    dc->SetBkMode(gfx::TRANSPARENT);
                    dc->SetTextColor(gfx::RGB(0, 0, 0));
                    dc->TextOut(labelX_ + 2, 7, Str(1109, "Workspace:"));
                    RECT e{labelX_ - 2, 3, comboX_, 24};
                    dc->DrawEdge(&e, gfx::BDR_SUNKENOUTER, gfx::BF_TOP | gfx::BF_LEFT | gfx::BF_BOTTOM);
                    dc->SelectObject(old);
                    ReleaseDC(Handle(), dc);
                }
                return r;
            }
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX: {
                HDC dc = reinterpret_cast<HDC>(w);
                dc->SetBkColor(0xFFF0F0);
                // Windows paints with this brush but does not take it over. The bar keeps it for
                // its whole life and deletes it in the destructor.
                return reinterpret_cast<LRESULT>(brush_);
            }
            case WM_QUERYBARSIZE:
                // The width is the start of the combo box, its 120 pixels and a margin of 16.
                if (l) *reinterpret_cast<SIZE*>(l) = SIZE{comboX_ + 136, g_newStyle ? 30 : 35};
                return 1;
            default: return Default(msg, w, l);
        }
    }
    bool PreTranslateMessage(MSG* m) override {
        // As on the other toolbars, space goes to the doKeyDown hook, unless the combo box has the
        // focus and needs the key itself.
        if (m->message == WM_KEYDOWN && m->wParam == VK_SPACE && GetFocus() != combo_) {
            if (GetControlBarHooks().doKeyDown) GetControlBarHooks().doKeyDown(32);
            return true;
        }
        return false;
    }

    // Uses the application's popup menu when the hook is set, and otherwise builds one here. The
    // entries of the built menu are sent to the frame as WM_COMMAND and so arrive in
    // ControlBarCommand.
    static void ShowWorkspaceMenu(POINT p) {
        auto& hooks = GetControlBarHooks();
        if (hooks.showPopupMenu) {
            hooks.showPopupMenu("POPUP_WORKSPACE", p);
            return;
        }
        HMENU m = CreatePopupMenu();
        AppendMenu(m, MF_STRING, 33812, "&New Workspace");
        AppendMenu(m, MF_STRING, 33824, "&Rename Workspace");
        WorkspaceEntry* a = FindWorkspace(ActiveWorkspaceID);
        // Deleting is greyed out when no workspace is active, when the active id is not found, or
        // when the workspace is protected.
        AppendMenu(m, MF_STRING | ((ActiveWorkspaceID != 0 && a && !(a->flags & kWsProtected)) ? 0 : MF_GRAYED), 33813,
                   "&Delete Workspace");
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        AppendMenu(m, MF_STRING | ((a && (a->flags & kWsVip)) ? MF_CHECKED : 0), 33891, "&VIP Workspace");
        AppendMenu(m, MF_STRING | ((a && (a->flags & kWsWave)) ? MF_CHECKED : 0), 33892, "&Wave Project Workspace");
        RemoveHiddenMenuItems(m);
        RefreshMenuShortcuts(m);
        TrackPopupMenu(m, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, Frame());
        DestroyMenu(m);
    }

private:
    HWND combo_ = nullptr;
    gfx::HBRUSH brush_ = nullptr;
    int32_t labelX_ = 5, comboX_ = 60;
    int kind_ = 0;
};

// ---- Button bar ----
class CTextToolBar : public WindowHook {
public:
    bool CreateBar(HWND frame) {
        if (!Create(0, TOOLBARCLASSNAME, Str(59395, "Buttonbar").c_str(), 0x50402834u | TBSTYLE_LIST | CCS_NORESIZE, 0, 0, 480,
                    30, frame, kButtonBarId))
            return false;
        static const struct {
            int id, text;
            const char* def;
        } kButtons[5] = {{32973, 1106, "Object Editor"},
                         {33275, 1110, "Visualization"},
                         {33158, 1107, "Transport"},
                         {33271, 1108, "Mixer"},
                         {34417, 1123, "Manager"}};
        // The buttons are 85 wide at steps of 90, starting at 8+4=12: 12, 102, 192, 282 and 372.
        // The last ends at 457, inside the 478 reported as the bar's width.
        for (int k = 0; k < 5; ++k) {
            HWND b = CreateWindowEx(0, "Button", Str(kButtons[k].text, kButtons[k].def).c_str(), 0x50005002u, kLead + 4 + 90 * k, 3,
                                    85, 21, Handle(), kButtons[k].id);
            if (!b) return false;
            SendMessage(b, WM_SETFONT, reinterpret_cast<WPARAM>(BarFont()), 0);
        }
        return true;
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_COMMAND:
                if (HIWORD(w) == BN_CLICKED) {
                    // A click goes on to the frame with notification code 0 and no window handle,
                    // in the form of a menu command, so the buttons and the menu entries share one
                    // path.
                    if (HWND f = Frame()) SendMessage(f, WM_COMMAND, MAKEWPARAM(LOWORD(w), 0), 0);
                    return 0;
                }
                return Default(msg, w, l);
            case WM_SETFOCUS:
                // The bar does not keep the focus but hands it to the frame, so that key presses
                // do not end up in the toolbar.
                if (HWND f = Frame()) SetFocus(f);
                return 0;
            case WM_QUERYBARSIZE:
                if (l) *reinterpret_cast<SIZE*>(l) = SIZE{kLead + 470, g_newStyle ? 30 : 35};
                return 1;
            default: return Default(msg, w, l);
        }
    }
    bool PreTranslateMessage(MSG* m) override {
        if (m->message == WM_KEYDOWN && m->wParam == VK_SPACE) {
            // Here space calls the mySpace hook, where the other bars call doKeyDown(32).
            if (GetControlBarHooks().mySpace) GetControlBarHooks().mySpace();
            return true;
        }
        return false;
    }

private:
    static constexpr int32_t kLead = 8;  // beside the gripper
};

// ---- The frame's side ----
class ControlBarFrame : public WindowHook {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
};

// Owner of all bars and of the frame hook. A pointer can be null, or its window missing, when
// creation stopped half way, so the lookups test both. frameHook is declared last and is therefore
// destroyed first, before the bars its window procedure looks up.
struct BarSet {
    std::unique_ptr<CUniToolBar> bars[5];
    std::unique_ptr<CWorkSpaceToolBar> workspace;
    std::unique_ptr<CTextToolBar> buttons;
    std::unique_ptr<ControlBarFrame> frameHook;
};
BarSet g_bars;

// Searches only the five customizable bars; BarById also finds the workspace bar and the button
// bar.
CUniToolBar* FindBar(int id) {
    for (auto& b : g_bars.bars)
        if (b && b->Id() == id && b->Handle()) return b.get();
    return nullptr;
}
CUniToolBar* FindBar(HWND h) {
    for (auto& b : g_bars.bars)
        if (b && b->Handle() == h) return b.get();
    return nullptr;
}

// Finds the first repeating button held down on any bar. The first tick, say at 1000 ms, only
// notes button and time and sets the counter to -1. A tick at 1200 sees the same button within 800
// ms, sets the counter to 1 and posts the command again. The command is posted, not sent, so the
// tick returns before it is carried out.
void CUniToolBar::OnFlyByTick() {
    const uint32_t now = ClockNow();
    for (int32_t id : kAutoRepeat) {
        HWND bar = nullptr;
        for (auto& b : g_bars.bars)
            if (b && b->Handle() && SendMessage(b->Handle(), TB_ISBUTTONPRESSED, static_cast<WPARAM>(id), 0)) bar = b->Handle();
        if (!bar) continue;
        // The unsigned difference stays right when the millisecond clock wraps around to 0.
        if (g_repeat.button == id && now - g_repeat.time <= 800) {
            g_repeat.counter = 1;
            if (HWND f = Frame()) PostMessage(f, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), 0), 0);
        } else {
            g_repeat.counter = -1;
        }
        g_repeat.button = id;
        g_repeat.time = now;
        return;
    }
}

// The client area left for the project windows, after menu bar, status bar and bars.
void LayoutFrame(HWND frame) {
    CMainFrame* f = GetMainFrame();
    if (!f || f->Handle() != frame) return;
    RECT c{};
    GetClientRect(frame, &c);
    const int32_t mb = GetMenuBarWindow(frame) ? MenuBarHeight() : 0;
    const int32_t sb = (f->StatusBar() && (static_cast<uint32_t>(GetWindowLongPtr(f->StatusBar(), GWL_STYLE)) & WS_VISIBLE)) ? StatusBarHeight() : 0;
    // In a very low window the bottom is held at the menu bar's edge, so the height never becomes
    // negative.
    RECT area{0, mb, c.right, std::max(mb, c.bottom - sb)};
    area = RepositionBars(frame, area);
    if (f->Client()) MoveWindow(f->Client(), area.left, area.top, area.right - area.left, area.bottom - area.top, true);
}

LRESULT ControlBarFrame::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_SIZE: {
            // The frame's own handling runs first, so that the bars are then laid out on top of
            // its result.
            const LRESULT r = Default(msg, w, l);
            LayoutFrame(Handle());
            return r;
        }
        case WM_COMMAND: {
            const UINT id = LOWORD(w);
            // Commands of the bars, workspaces and menus end here; only the others are checked for
            // a repeat's release click and then go on to the frame.
            if (ControlBarCommand(id)) return 0;
            // The release click after an auto-repeat of a toolbar button is dropped.
            if (std::find(std::begin(kAutoRepeat), std::end(kAutoRepeat), static_cast<int32_t>(id)) != std::end(kAutoRepeat) &&
                IsAutoRepeatClick(static_cast<int>(id))) {
                ++g_droppedClicks;
                return 0;
            }
            return Default(msg, w, l);
        }
        case WM_NOTIFY: {
            auto* h = reinterpret_cast<NMHDR*>(l);
            if (h)
                if (CUniToolBar* b = FindBar(h->hwndFrom)) return b->OnNotify(h);
            return Default(msg, w, l);
        }
        case WM_CLOSE: {
            // The toolbar file and the settings file are written once for the whole
            // exit, at its end; a close that does not end the program writes them now.
            BeginExitSave();
            // Saves only when the layout on screen was loaded for the active workspace. Otherwise
            // the bars of one workspace would be written under the name of another.
            if (LoadedWorkspaceID == ActiveWorkspaceID) {
                SaveToolbarLayout(0, nullptr, 0);
                SaveMenuConfig(ToolbarFilePath(), 0);
            }
            // The default handling can destroy the window, so the handle is kept beforehand for
            // the IsWindow test after it.
            const HWND frame = Handle();
            const LRESULT r = Default(msg, w, l);
            SaveWorkspaces();
            if (IsWindow(frame)) EndExitSave();
            return r;
        }
        case WM_BARDOCKCHANGED:
            // The user moved a bar: the layout is saved at the next switch.
            ToolbarLayoutChanged = 1;
            return 0;
        case WM_DESTROY: ForgetDocking(Handle()); return Default(msg, w, l);
        default: return Default(msg, w, l);
    }
}

// Name of one stored section: prefix W3 and number 0 give W3-Bar0.
std::string DockSection(const std::string& prefix, int n) {
    char b[24];
    std::snprintf(b, sizeof b, "-Bar%d", n);
    return prefix + b;
}
// The docking-state prefix of the active workspace.
std::string DefaultPrefix() {
    char b[24];
    std::snprintf(b, sizeof b, "W%d", static_cast<int>(ActiveWorkspaceID));
    return b;
}
std::string BarKey(size_t i) {
    char b[24];
    std::snprintf(b, sizeof b, "Bar#%d", static_cast<int>(i));
    return b;
}

// Indexed by side number, in the order top, bottom, left, right that the rows of DockLayout and
// BarDockSide use as well. SaveBarState relies on the first two being the horizontal sides. In the
// file these ids tell the section of a dock side from that of a bar.
constexpr int kDockIds[4] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT};

// The bars whose windows exist, in creation order. SaveBarState numbers their sections in this
// order; loading goes by the stored bar id, so a changed order does not break older files.
std::vector<HWND> AllBars() {
    std::vector<HWND> v;
    for (auto& b : g_bars.bars)
        if (b && b->Handle()) v.push_back(b->Handle());
    if (g_bars.workspace && g_bars.workspace->Handle()) v.push_back(g_bars.workspace->Handle());
    if (g_bars.buttons && g_bars.buttons->Handle()) v.push_back(g_bars.buttons->Handle());
    return v;
}

HWND BarById(int id) {
    for (HWND h : AllBars())
        if (GetDlgCtrlID(h) == id) return h;
    return nullptr;
}

}  // namespace

ControlBarHooks& GetControlBarHooks() {
    static ControlBarHooks h;
    return h;
}

int32_t GetComCtlVersion() { return 600; }

void UpdateMoveStepField() {
    CSmpteEdit* field = nullptr;
    for (auto& b : g_bars.bars)
        if (b && b->Id() == kRangeToolbarId) field = b->MoveStepField();
    // The project in front gives the time format until one plays.
    ProjektInfo* pi = GetPlayProject();
    // GI can be null, so it is tested before the current project is taken from it. Without any
    // project the field is left as it is.
    if (!pi && GI) pi = GI->gi_CurrentProject;
    if (!field || !pi) return;
    field->SetTimeFormat(pi->pi_TimeFormat, 4, 4);
    field->SetTime(GetEditSettings().StepWidths[0]);
}

// Brings the step field up to date when the playing project or its time format has changed, and
// does nothing otherwise, so it can be called often. While the field has the focus it is left
// alone, as the user may be typing. A changed step width alone is not noticed here.
void RefreshMoveStepField() {
    static ProjektInfo* shownProject = nullptr;
    static int32_t shownFormat = -1;
    HWND field = MoveStepFieldWindow();
    ProjektInfo* pi = GetPlayProject();
    if (!field || !pi || GetFocus() == field) return;
    if (pi == shownProject && pi->pi_TimeFormat == shownFormat) return;
    shownProject = pi;
    shownFormat = pi->pi_TimeFormat;
    UpdateMoveStepField();
}

plat::win::HWND MoveStepFieldWindow() {
    for (auto& b : g_bars.bars)
        if (b && b->Id() == kRangeToolbarId && b->MoveStepField()) return b->MoveStepField()->Handle();
    return nullptr;
}

const int32_t* GetToolbarImageRanges() { return kImageRanges; }

std::vector<int32_t> ToolbarResource(int resource) {
    switch (resource) {
        case 2: return kResource2;
        case 211: return kResource211;
        case 3: return kResource3;
        case 165: return kResource165;
        case 258: return kResource258;
        default: return {};
    }
}

// Builds g_table from the five default lists, and has to run before any bar fills its buttons. The
// images count from the start of each strip: in list 211 the first id, 33213, gets 30+0=30, and
// 33324, the sixth command, gets 35.
int BuildToolbarButtonTable() {
    g_table.clear();
    for (int k = 0; k < 5; ++k) {
        int32_t n = 0;
        for (int32_t id : ToolbarResource(kStripResources[k])) {
            ToolbarButtonEntry e;
            e.first = kImageRanges[k];
            // A separator takes no image and does not advance n. Using kImageRanges instead of one
            // running number matters because a strip can hold more images than its list has
            // commands: strip 211 has 13 images for 11.
            if (id) e.command = id, e.image = kImageRanges[k] + n++;
            g_table.push_back(e);
        }
    }
    return static_cast<int>(g_table.size());
}

const std::vector<ToolbarButtonEntry>& ToolbarButtonTable() { return g_table; }

// Bar 700 in workspace 3 gives section 700_3; without a workspace it is just 700. The key is the
// bar id followed by the digit 1, here 7001.
std::string ToolbarLayoutSection(int barId, int32_t workspace) {
    return workspace > 0 ? std::to_string(barId) + "_" + std::to_string(workspace) : std::to_string(barId);
}
std::string ToolbarLayoutKey(int barId) { return std::to_string(barId) + "1"; }

// Reads a count followed by that many ids: "3,32907,0,32899," gives 32907, 0, 32899. Text that is
// empty or does not start with a number gives an empty list, and parsing stops at the first entry
// that is not a number.
std::vector<int32_t> ParseToolbarLayout(const std::string& value) {
    std::vector<int64_t> numbers;
    size_t i = 0;
    // At most 4097 numbers are read, the count and 4096 ids, so damaged text cannot make the list
    // grow without limit.
    while (i < value.size() && numbers.size() < 4097) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
        if (i >= value.size()) break;
        size_t j = i;
        if (value[j] == '-') ++j;
        int64_t v = 0;
        const size_t digits = j;
        while (j < value.size() && std::isdigit(static_cast<unsigned char>(value[j])) && j - digits < 10) v = v * 10 + (value[j++] - '0');
        if (j == digits) {
            // Not a number: the rest of the text is no layout.
            break;
        }
        // At most ten digits are taken, which always fit into 64 bits; anything else up to the
        // next comma is skipped, so "12abc,5" reads as 12 and 5.
        numbers.push_back(value[i] == '-' ? -v : v);
        while (j < value.size() && value[j] != ',') ++j;
        i = j;
    }
    std::vector<int32_t> ids;
    if (numbers.empty()) return ids;
    // The count is bounded by the ids present.
    const int64_t count = std::min<int64_t>(numbers[0], static_cast<int64_t>(numbers.size()) - 1);
    for (int64_t k = 1; k <= count; ++k) ids.push_back(numbers[static_cast<size_t>(k)] >= 0 && numbers[static_cast<size_t>(k)] < 65536
                                                           ? static_cast<int32_t>(numbers[static_cast<size_t>(k)])
                                                           : -1);
    // Ids outside 0 to 65535 were marked -1 above, as a command id has to fit into 16 bits. They
    // are removed here, while 0 stays as a separator.
    ids.erase(std::remove(ids.begin(), ids.end(), -1), ids.end());
    return ids;
}

// Counterpart of ParseToolbarLayout: the ids 32907, 0, 32899 become "3,32907,0,32899,". An empty
// bar gives "0,", which is not empty text and so is not mistaken for a missing layout when read
// back.
std::string FormatToolbarLayout(const std::vector<int32_t>& ids) {
    // Written whole, however long: a cut would end inside a number.
    std::string s = std::to_string(ids.size()) + ",";
    for (int32_t id : ids) s += std::to_string(id) + ",";
    return s;
}

HWND GetControlBar(int id) { return BarById(id); }

void LoadToolbarBarLayout(int barId, int, int32_t workspace) {
    if (CUniToolBar* b = FindBar(barId)) b->LoadLayout(workspace);
}
void SaveToolbarBarLayout(int barId, int, int32_t workspace) {
    if (CUniToolBar* b = FindBar(barId)) b->SaveLayout(workspace);
}
void ResetToolbarToDefault(int barId, int) {
    if (CUniToolBar* b = FindBar(barId)) b->ResetToDefault();
}
std::vector<int32_t> ToolbarButtons(int barId) {
    CUniToolBar* b = FindBar(barId);
    return b ? b->Buttons() : std::vector<int32_t>{};
}

// Takes the part after the last line feed of the command string and adds the shortcuts in
// brackets, if the command has any.
std::string ToolbarTooltipText(int command) {
    std::string s = Str(command, "");
    if (const size_t lf = s.rfind('\n'); lf != std::string::npos) s = s.substr(lf + 1);
    std::string names;
    if (GetShortcutText(names, static_cast<uint32_t>(command)) > 0) s += " [" + names + "]";
    return s;
}

int DroppedAutoRepeatClicks() { return g_droppedClicks; }

// Each call uses up one step of the counter, so it must be called once per click. After a repeat
// the counter is 1: the posted command sees 1 and passes, and the release click sees 0 and is
// reported for dropping. A plain click finds a negative counter and passes. After 800 ms without a
// tick nothing is dropped.
int IsAutoRepeatClick(int command) {
    if (command != g_repeat.button || ClockNow() - g_repeat.time > 800) return 0;
    const int v = g_repeat.counter--;
    return v == 0 ? 1 : 0;
}

void WorkspaceComboFill(int kind) {
    if (g_bars.workspace && g_bars.workspace->Handle()) g_bars.workspace->Fill(kind);
}
void WorkspaceComboSelect(int32_t id) {
    if (g_bars.workspace && g_bars.workspace->Handle()) g_bars.workspace->Select(id);
}
// Without a workspace bar the result is 0, the same value as for the list of kWsVip workspaces.
int WorkspaceComboKind() { return g_bars.workspace && g_bars.workspace->Handle() ? g_bars.workspace->Kind() : 0; }
HWND WorkspaceCombo() { return g_bars.workspace ? g_bars.workspace->Combo() : nullptr; }

// ---- Docking state ----
void SaveBarState(const std::string& prefix) {
    HWND frame = Frame();
    if (!frame) return;
    CQor4App& app = GetQor4App();
    const std::string file = ToolbarFilePath();
    auto put = [&](const std::string& sec, const char* key, int32_t v) { app.WriteProfileIntEx(sec.c_str(), key, v, file.c_str()); };
    const DockLayout lay = GetDockLayout(frame);
    int n = 0;
    for (int side = 0; side < 4; ++side) {
        std::vector<int32_t> ids;
        for (const auto& row : lay.rows[side]) {
            // A 0 parts the rows of one side: the rows {a, b} and {c} are stored as a, b, 0, c.
            if (!ids.empty()) ids.push_back(0);
            for (HWND b : row) ids.push_back(GetDlgCtrlID(b));
        }
        const std::string sec = DockSection(prefix, n);
        // A null key deletes the whole section, so that no keys of an earlier, longer list remain.
        // For an empty side n does not advance, and the next section takes the number.
        plat::os::WritePrivateProfileString(sec.c_str(), nullptr, nullptr, file);
        if (ids.empty()) continue;  // an empty dock row is not written
        if (ids.size() > 100) ids.resize(100);
        put(sec, "BarID", kDockIds[side]);
        put(sec, "Visible", 1);
        put(sec, "Horz", side < 2 ? 1 : 0);
        put(sec, "Floating", 0);
        put(sec, "XPos", -1);
        put(sec, "YPos", -1);
        put(sec, "MRUWidth", 32767);
        put(sec, "Docking", 0);
        put(sec, "Bars", static_cast<int32_t>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) put(sec, BarKey(i).c_str(), ids[i]);
        put(sec, "Bars", static_cast<int32_t>(ids.size()));
        ++n;
    }
    for (HWND b : AllBars()) {
        const std::string sec = DockSection(prefix, n);
        plat::os::WritePrivateProfileString(sec.c_str(), nullptr, nullptr, file);
        const int side = BarDockSide(b);
        HWND fw = BarFloatWindow(b);
        RECT r{-1, -1, -1, -1};
        if (fw) GetWindowRect(fw, &r);
        put(sec, "BarID", GetDlgCtrlID(b));
        put(sec, "Visible", Shown(b) ? 1 : 0);
        // Only a bar docked left or right counts as vertical; a floating bar is stored as
        // horizontal.
        put(sec, "Horz", side == kDockLeft || side == kDockRight ? 0 : 1);
        put(sec, "Floating", fw ? 1 : 0);
        put(sec, "XPos", fw ? r.left : -1);
        put(sec, "YPos", fw ? r.top : -1);
        put(sec, "MRUWidth", 32767);
        put(sec, "Docking", 1);
        put(sec, "MRUDockID", side >= 0 ? kDockIds[side] : 0);
        put(sec, "MRUDockLeftPos", 0);
        put(sec, "MRUDockTopPos", 0);
        put(sec, "MRUDockRightPos", 0);
        put(sec, "MRUDockBottomPos", 0);
        put(sec, "MRUFloatStyle", 0);
        put(sec, "MRUFloatXPos", fw ? r.left : 0);
        put(sec, "MRUFloatYPos", fw ? r.top : 0);
        put(sec, "Bars", 0);
        ++n;
    }
    const std::string summary = prefix + "-Summary";
    // The count is what LoadBarState goes by; sections left from an earlier save with higher
    // numbers are not read.
    put(summary, "Bars", n);
    put(summary, "ScreenCX", GetSystemMetrics(SM_CXSCREEN));
    put(summary, "ScreenCY", GetSystemMetrics(SM_CYSCREEN));
}

// Reads what SaveBarState wrote. It first collects docking rows, floating positions and visibility
// from all sections, and applies them afterwards, so that bars missing from the file or from the
// program do not disturb the walk.
void LoadBarState(const std::string& prefix) {
    HWND frame = Frame();
    if (!frame) return;
    CQor4App& app = GetQor4App();
    const std::string file = ToolbarFilePath();
    auto get = [&](const std::string& sec, const char* key, int32_t def) { return app.GetProfileIntEx(sec.c_str(), key, def, file.c_str()); };
    const std::string summary = prefix + "-Summary";
    const int32_t count = get(summary, "Bars", 0);
    // With nothing stored under this prefix the bars stay as they are; at start-up that is the
    // default docking.
    if (count <= 0) return;
    const int32_t cx = get(summary, "ScreenCX", GetSystemMetrics(SM_CXSCREEN)), cy = get(summary, "ScreenCY", GetSystemMetrics(SM_CYSCREEN));
    // Positions scale to the current screen (a stored screen size of 0 or less: as stored).
    auto scale = [](int32_t v, int32_t now, int32_t then) {
        if (then <= 0 || v < 0) return v;
        // An x of 800 stored on a screen 1280 wide becomes 800*1920/1280=1200 on one 1920 wide.
        // The product is formed in 64 bits and the result is capped, so large stored values do not
        // overflow.
        return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(v) * now / then, INT32_MAX));
    };
    auto scaleX = [&](int32_t v) { return scale(v, GetSystemMetrics(SM_CXSCREEN), cx); };
    auto scaleY = [&](int32_t v) { return scale(v, GetSystemMetrics(SM_CYSCREEN), cy); };
    DockLayout lay;
    struct Float {
        HWND bar;
        POINT at;
    };
    std::vector<Float> floats;
    std::vector<std::pair<HWND, bool>> visible;
    // The limit of 256 keeps a damaged count from causing a very long loop.
    for (int32_t n = 0; n < count && n < 256; ++n) {
        const std::string sec = DockSection(prefix, n);
        const int32_t id = get(sec, "BarID", 0);
        if (!id) continue;
        if (const int* d = std::find(std::begin(kDockIds), std::end(kDockIds), id); d != std::end(kDockIds)) {
            const int side = static_cast<int>(d - std::begin(kDockIds));
            const int32_t bars = std::clamp(get(sec, "Bars", 0), 0, 100);
            std::vector<int32_t> ids;
            for (int32_t i = 0; i < bars; ++i) ids.push_back(get(sec, BarKey(static_cast<size_t>(i)).c_str(), 0));
            while (!ids.empty() && ids.back() == 0) ids.pop_back();  // ids after the last non-zero one are dropped
            std::vector<HWND> row;
            for (int32_t bid : ids) {
                if (bid == 0) {
                    // A 0 closes the current row. Rows left empty, because their bars are unknown
                    // or two zeros follow each other, are not passed on.
                    if (!row.empty()) lay.rows[side].push_back(row);
                    row.clear();
                    continue;
                }
                if (HWND b = BarById(bid)) row.push_back(b);  // unknown ids are discarded
            }
            if (!row.empty()) lay.rows[side].push_back(row);
            continue;
        }
        HWND b = BarById(id);
        if (!b) continue;
        visible.emplace_back(b, get(sec, "Visible", 1) != 0);
        if (get(sec, "Floating", 0)) {
            // A floating bar stays reachable: its corner is kept on the desktop.
            const int32_t vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
            // On a desktop 1920 wide the left edge is kept between 0 and 1880, so that at least 40
            // pixels remain to take hold of.
            const int32_t x = std::clamp(scaleX(get(sec, "XPos", 0)), 0, std::max(0, vw - 40));
            const int32_t y = std::clamp(scaleY(get(sec, "YPos", 0)), 0, std::max(0, vh - 20));
            floats.push_back({b, POINT{x, y}});
        }
    }
    // The order matters: the docking rows are set first, then single bars are floated out, and
    // visibility is applied last to bars that are already in place.
    SetDockLayout(frame, lay);
    for (const Float& f : floats) FloatControlBar(frame, f.bar, f.at);
    for (auto& [b, v] : visible) ShowControlBar(frame, b, v);
}

// Flag 1 loads the docking state, flag 2 the buttons. Without a prefix the docking state is that
// of the active workspace, whatever the workspace argument says; the argument chooses only the
// button layouts. LoadedWorkspaceID is set only in this case, since a state with its own prefix
// belongs to no workspace.
void LoadToolbarLayout(int32_t workspace, const char* prefix, int flags) {
    const std::string p = prefix ? std::string(prefix) : DefaultPrefix();
    if (!prefix) LoadedWorkspaceID = ActiveWorkspaceID;
    if (flags & 1) LoadBarState(p);
    if (workspace == 0) workspace = ActiveWorkspaceID;
    if (g_newStyle && (flags & 2)) {
        BuildToolbarButtonTable();
        for (const BarDef& d : kBars) LoadToolbarBarLayout(d.id, d.resource, workspace);
    }
    // What is on screen now matches the file, so the changes seen before no longer need saving.
    ToolbarLayoutChanged = 0;
}

// Flag 4 skips the save when nothing has changed; without it the state is always written. As in
// loading, a null prefix stores the docking state under the active workspace, and workspace
// selects the section of the button layouts.
void SaveToolbarLayout(int32_t workspace, const char* prefix, int flags) {
    if ((flags & 4) && !ToolbarLayoutChanged) return;
    // One pass over every key: the toolbar file is replaced once.
    plat::os::ProfileBatch pass;
    SaveBarState(prefix ? std::string(prefix) : DefaultPrefix());
    if (g_newStyle)
        for (const BarDef& d : kBars) SaveToolbarBarLayout(d.id, d.resource, workspace);
}

// ---- Start-up and commands ----
void DockBarBeside(HWND frame, HWND bar, HWND leftNeighbour) {
    if (!frame || !bar || !leftNeighbour) return;
    const int side = BarDockSide(leftNeighbour);
    // When the neighbour is not docked, the bar goes to the top.
    DockControlBar(frame, bar, side < 0 ? kDockTop : side, leftNeighbour);
}

// Builds everything in a fixed order and returns false as soon as one window cannot be made; the
// bars made until then stay in g_bars. It needs a frame that already has its window.
bool CreateControlBars(CMainFrame* frame) {
    if (!frame || !frame->Handle()) return false;
    HWND fh = frame->Handle();
    LoadWorkspaces();
    g_bars = BarSet{};
    // Style and button table have to be known before the first CreateBar, which reads both to
    // choose and fill the buttons.
    g_newStyle = (GetSettings().Flags2 & 0x8) != 0;
    BuildToolbarButtonTable();
    for (int k = 0; k < 5; ++k) {
        g_bars.bars[k] = std::make_unique<CUniToolBar>(kBars[k].id, kBars[k].resource);
        if (!g_bars.bars[k]->CreateBar(fh, Str(kBars[k].title, kBars[k].defaultTitle).c_str(), kBars[k].id != kRangeToolbarId))
            return false;
    }
    g_bars.workspace = std::make_unique<CWorkSpaceToolBar>();
    g_bars.buttons = std::make_unique<CTextToolBar>();
    if (!g_bars.workspace->CreateBar(fh) || !g_bars.buttons->CreateBar(fh)) return false;
    if (g_newStyle) {
        DockControlBar(fh, BarById(kMainToolbarId), kDockTop);
        DockControlBar(fh, BarById(kMouseToolbarId), kDockTop);
        DockBarBeside(fh, BarById(kPunchToolbarId), BarById(kMouseToolbarId));
        DockControlBar(fh, BarById(kWorkspaceToolbarId), kDockBottom);
        DockBarBeside(fh, BarById(kButtonBarId), BarById(kWorkspaceToolbarId));
        DockBarBeside(fh, BarById(kPositionToolbarId), BarById(kButtonBarId));
        DockControlBar(fh, BarById(kRangeToolbarId), kDockBottom);
    } else {
        // The plain bars: main, punch/play and mouse mode in one row at the top;
        // the workspace bar and button bar, then position and range, at the bottom.
        DockControlBar(fh, BarById(kMainToolbarId), kDockTop);
        DockBarBeside(fh, BarById(kPunchToolbarId), BarById(kMainToolbarId));
        DockBarBeside(fh, BarById(kMouseToolbarId), BarById(kPunchToolbarId));
        DockControlBar(fh, BarById(kWorkspaceToolbarId), kDockBottom);
        DockBarBeside(fh, BarById(kButtonBarId), BarById(kWorkspaceToolbarId));
        DockControlBar(fh, BarById(kPositionToolbarId), kDockBottom);
        DockBarBeside(fh, BarById(kRangeToolbarId), BarById(kPositionToolbarId));
    }
    g_bars.frameHook = std::make_unique<ControlBarFrame>();
    // Attached only after all bars exist and are docked, so the frame's messages do not meet a
    // half-built set.
    g_bars.frameHook->Attach(fh);
    // The stored docking state replaces the default docking above, which remains when nothing is
    // stored. In the new style only flag 1 is passed, because each bar has loaded its buttons in
    // CreateBar.
    LoadToolbarLayout(0, nullptr, g_newStyle ? 1 : 3);
    // The stored shortcuts, then the menu configuration of the active workspace.
    LoadAccelerators("");
    LoadMenuConfig(ToolbarFilePath(), 0);
    RemoveHiddenMenuItems(frame->DefaultMenu());
    RemoveHiddenMenuItems(frame->ProjectMenu());
    DrawMenuBar(fh);
    LayoutFrame(fh);
    return true;
}

// Returns true when the command is dealt with here, and the frame then does not see it. In the
// plain style the customize and reset commands show a message and still count as dealt with.
bool ControlBarCommand(unsigned id) {
    HWND frame = Frame();
    auto onlyNewStyle = [&] {
        if (g_newStyle) return true;
        MessageBox(frame, Str(358, "This function is only possible with the new flat toolbar style.").c_str(), Str(47, "").c_str(), MB_OK);
        return false;
    };
    switch (id) {
        case 33311: OpenShortcutEditor(); return true;
        case 33512:
        case 33513:
        case 33514:
        case 33515:
        case 33516:
            if (!onlyNewStyle()) return true;
            for (const BarDef& d : kBars)
                if (d.editCommand == id)
                    if (HWND b = BarById(d.id)) SendMessage(b, TB_CUSTOMIZE, 0, 0);
            return true;
        case 33520:
            if (!onlyNewStyle()) return true;
            for (const BarDef& d : kBars) ResetToolbarToDefault(d.id, d.resource);
            return true;
        case 33522:
        case 33523:
        case 33524:
        case 33525:
        case 33526: {
            if (!onlyNewStyle()) return true;
            // The reset commands 33522 to 33526 run in another order than kBars: 33524 has index 2
            // and means the punch bar, whereas kBars[2] is the position bar.
            static const int kOrder[5] = {kMainToolbarId, kPositionToolbarId, kPunchToolbarId, kRangeToolbarId, kMouseToolbarId};
            ResetToolbarToDefault(kOrder[id - 33522], 0);
            return true;
        }
        case 33812: NewWorkspace(); return true;
        case 33824: RenameWorkspace(); return true;
        case 33813: DeleteWorkspace(ActiveWorkspaceID); return true;
        case 33891: ToggleWorkspaceFlag(kWsVip); return true;
        case 33892: ToggleWorkspaceFlag(kWsWave); return true;
        default: break;
    }
    // The bars' show/hide entries.
    if (id == kMainToolbarId || (id >= 19394 && id <= 19399) || id == kWorkspaceToolbarId || id == kButtonBarId) {
        if (HWND b = BarById(static_cast<int>(id))) {
            const bool shown = Shown(b) || (BarFloatWindow(b) && Shown(BarFloatWindow(b)));
            ShowControlBar(frame, b, !shown);
            ToolbarLayoutChanged = 1;
            return true;
        }
    }
    return false;
}
