// The main frame window: creation, layout of menu bar, client and status bar,
// the frame commands, dropped files, close and the window placements.
#include "app/shell/MainFrame.h"

#include "app/manager/Manager.h"
#include "app/shell/AppShell.h"
#include "app/record/RecordRunWindows.h"
#include "audio/record/RecordNames.h"
#include "edit/destructive/ChannelConvert.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/editing/ClipCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/dialogs/AbortWindow.h"
#include "app/commands/InfoCommands.h"
#include "app/bars/ControlBars.h"
#include "app/shell/FrameColours.h"
#include "app/commands/FrameCommands.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MouseModes.h"
#include "app/shell/PreTranslate.h"
#include "app/shell/RecoveryCopies.h"
#include "app/bars/TimeDisplay.h"
#include "app/shell/Qor4App.h"
#include "app/wiring/transport/RecordFrame.h"
#include "app/shell/Requesters.h"
#include "app/shell/Splash.h"
#include "app/options/SystemOptions.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncControl.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "platform/audio/WaveDevice.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Resources.h"
#include "platform/res/VersionInfo.h"
#include "platform/os/threads/TermSignals.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/time/TimeText.h"
#include "ui/skin/SctrlWindows.h"

using namespace plat::win;

namespace {
// Creates the main window with its menus, client area and status bar, routes commands and
// messages, and keeps window placements, status texts and the progress bar. LoadFrame creates the
// window, whose WM_CREATE runs OnCreate; the parts must exist before Layout can place them.
// Commands pass through OnCmdMsg, where the first handler that returns true ends the search. The
// free functions reach the window through GetMainFrame, which gives null while there is no window,
// and optional features are called through hooks that are tested before use.
CMainFrame* g_mainFrame = nullptr;
constexpr const char* kFrameClass = "QorMainFrame";
constexpr const char* kProjectClass = "QorProjectWnd";
constexpr uint32_t FWS_ADDTOTITLE = 0x8000;
constexpr int kClientId = 0xE900;
constexpr UINT ID_APP_EXIT = 57665, ID_WINDOW_TILE_HORZ = 57651, ID_WINDOW_UNTILE = 33021, ID_FILE_CLOSE = 57602;

// The mixer and the managers follow the project of a project window that became active.
void ShowActiveProjectInMixer(HWND h) {
    // The property is missing while the window's project is not yet known. Activation then does
    // nothing here, and kProjectWindowShown makes up for it later.
    auto* pi = reinterpret_cast<ProjektInfo*>(GetProp(h, "QorProject"));
    if (pi && GetViewHooks().bindMixer) GetViewHooks().bindMixer(pi);
    if (pi) NotifyProjectEvent(pi, 16);
}

// A project window until the views exist: its name and a line about its project.
LRESULT ProjectWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT c{};
            GetClientRect(h, &c);
            dc->FillRect(&c, plat::gfx::GetSysColorBrush(plat::gfx::COLOR_WINDOW));
            HFONT old = dc->SelectObject(static_cast<HFONT>(plat::gfx::GetStockObject(plat::gfx::DEFAULT_GUI_FONT)));
            dc->SetBkMode(plat::gfx::TRANSPARENT);
            RECT t{c.left + 8, c.top + 8, c.right - 8, c.bottom - 8};
            // The text is the copy OpenProjectWindow attached. It is null when a paint comes
            // before that, and then the title stands alone.
            const char* text = reinterpret_cast<const char*>(GetProp(h, "QorProjectText"));
            dc->DrawText(GetWindowString(h) + "\n" + (text ? text : ""), &t, plat::gfx::DT_NOPREFIX | plat::gfx::DT_WORDBREAK);
            dc->SelectObject(old);
            EndPaint(h, &ps);
            return 0;
        }
        // l names the window that becomes active. A window that sees another handle there is
        // losing its place and asks for the default menu.
        case WM_MDIACTIVATE:
            // The frame shows menu 3 while a project window is active, 179 when none is.
            if (CMainFrame* f = GetMainFrame())
                SendMessage(f->Client(), WM_MDISETMENU,
                            reinterpret_cast<WPARAM>(reinterpret_cast<HWND>(l) == h ? f->ProjectMenu() : f->DefaultMenu()), 0);
            // An open mixer shows the project that became active.
            if (reinterpret_cast<HWND>(l) == h) ShowActiveProjectInMixer(h);
            return 0;
        case WM_SYSCOMMAND:
            // No project window closes while the resample and time-stretch editor is up.
            if ((w & 0xFFF0) == SC_CLOSE && GetMainFrameHooks().resampleDialogVisible &&
                GetMainFrameHooks().resampleDialogVisible())
                return 0;
            // Nor while the patcher is open on a file.
            if ((w & 0xFFF0) == SC_CLOSE && GetMainFrameHooks().patcherOpen && GetMainFrameHooks().patcherOpen()) return 0;
            // Opening the system menu: the standard entries, a separator and the
            // arrangement skins (34600 on); choosing one selects that skin.
            if ((w & 0xFFF0) == SC_KEYMENU || (w & 0xFFF0) == SC_MOUSEMENU) {
                // Resetting the menu first throws away the skin entries added at the last opening;
                // without it they would pile up.
                GetSystemMenu(h, true);
                HMENU menu = GetSystemMenu(h, false);
                AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
                FillSkinList(nullptr, 0, 0, 0, menu);
                return DefWindowProc(h, msg, w, l);
            }
            // The skin's index is the distance from the first command, so 34603 selects skin 3.
            // The whole of w is compared here, because masking the low four bits as above would
            // merge neighbouring skins.
            if (w >= kFirstSkinMenuCommand && w < 35400) {
                FillSkinList(nullptr, 0, 0, 1, nullptr, static_cast<int32_t>(w - kFirstSkinMenuCommand));
                return 0;
            }
            if ((w & 0xFFF0) == SC_MINIMIZE) return MdiMinimize(h), 0;
            if ((w & 0xFFF0) == SC_RESTORE) return MdiRestore(h), 0;
            return DefWindowProc(h, msg, w, l);
        case kProjectWindowShown:
            // The window's project is in place and shown (a new window was made active
            // before its project was known).
            SetProp(h, "QorShown", 1);
            if (CMainFrame* f = GetMainFrame();
                f && reinterpret_cast<HWND>(SendMessage(f->Client(), WM_MDIGETACTIVE, 0, 0)) == h)
                ShowActiveProjectInMixer(h);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            SendMessage(GetParent(h), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(h), 0);
            return DefWindowProc(h, msg, w, l);
        case WM_NCDESTROY: {
            // RemoveProp hands back the text and detaches it in one step, so the copy is freed
            // once and no later message can find it.
            delete[] reinterpret_cast<char*>(RemoveProp(h, "QorProjectText"));
            // The parent is read before the default handling ends the window. The count below
            // accepts one remaining child, so the menu also changes back if this window is still
            // in the list.
            HWND client = GetParent(h);
            LRESULT r = DefWindowProc(h, msg, w, l);
            // With the last project window gone the frame shows menu 179 again.
            if (CMainFrame* f = GetMainFrame(); f && client == f->Client() && MdiChildren(client).size() <= 1)
                SendMessage(client, WM_MDISETMENU, reinterpret_cast<WPARAM>(f->DefaultMenu()), 0);
            return r;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

void RegisterShellClasses() {
    WNDCLASS wc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = kFrameClass;
    wc.hbrBackground = plat::gfx::GetSysColorBrush(plat::gfx::COLOR_BTNFACE);
    RegisterClass(&wc);
    wc.lpfnWndProc = &ProjectWndProc;
    wc.lpszClassName = kProjectClass;
    // No background brush is needed, since WM_PAINT fills the whole client area itself.
    wc.hbrBackground = nullptr;
    RegisterClass(&wc);
}
}  // namespace

// The client area of the frame: paints the tile of bitmap 254 where no project window is.
class CMDIClientWnd : public WindowHook {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_ERASEBKGND) {
            HDC dc = reinterpret_cast<HDC>(w);
            RECT c{};
            GetClientRect(Handle(), &c);
            plat::gfx::HBITMAP tile = plat::res::LoadResBitmap(254);
            // Without a usable bitmap the default erasing takes over. This also keeps the loops
            // below from running with a step of zero, which would never end.
            if (!tile || tile->surface.Empty()) return Default(msg, w, l);
            const int32_t tw = tile->surface.Width(), th = tile->surface.Height();
            plat::gfx::DC mem;
            plat::gfx::HBITMAP old = mem.SelectObject(tile);
            for (int32_t y = 0; y < c.bottom; y += th)
                for (int32_t x = 0; x < c.right; x += tw) dc->BitBlt(x, y, tw, th, &mem, 0, 0, plat::gfx::SRCCOPY);
            // The bitmap is taken out of the memory context before that context goes out of scope.
            mem.SelectObject(old);
            // A result other than zero reports the background as erased.
            return 1;
        }
        return Default(msg, w, l);
    }
};

MainFrameHooks& GetMainFrameHooks() {
    static MainFrameHooks hooks;
    return hooks;
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
    // Cleared before the window is destroyed, so that project windows going down with it get null
    // from GetMainFrame and send no menu changes to a frame that is being taken apart.
    if (g_mainFrame == this) g_mainFrame = nullptr;
    // Both hooks capture this object, so they must be gone before its members are.
    if (accelHook_) RemovePreTranslateHook(accelHook_);
    if (activityHook_) RemovePreTranslateHook(activityHook_);
    if (Handle()) DestroyWindow(Handle());
    if (menu179_) DestroyMenu(menu179_);
    if (menu3_) DestroyMenu(menu3_);
}

bool CMainFrame::LoadFrame() {
    RegisterShellClasses();
    // Set before Create, because creation already runs OnCreate, and code called from there may
    // ask for the frame. A failed creation takes the pointer back.
    g_mainFrame = this;
    const char* title = LoadResString(47);
    if (!Create(0, kFrameClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | FWS_ADDTOTITLE, CW_USEDEFAULT, CW_USEDEFAULT,
                800, 600, nullptr, 0)) {
        g_mainFrame = nullptr;
        return false;
    }
    return true;
}

int CMainFrame::OnCreate() {
    ShowSplash(Handle());
    menu179_ = plat::res::LoadMenuResource(179);
    menu3_ = plat::res::LoadMenuResource(3);
    accel_ = plat::res::LoadAcceleratorResource(179);
    // Returning -1 from here makes the creation of the window fail, and LoadFrame then returns
    // false. A missing accelerator table is tolerated, missing menus are not.
    if (!menu179_ || !menu3_) return -1;
    SetMenu(Handle(), menu179_);
    // The size of 10 by 10 is provisional; Layout sets the real one. A WM_SIZE that arrives before
    // client and status bar exist is ignored there.
    client_ = CreateWindowEx(0, MDICLIENT_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 10, 10, Handle(), kClientId);
    if (!client_) return -1;
    clientWnd_ = std::make_unique<CMDIClientWnd>();
    clientWnd_->Attach(client_);
    // Status bar: pane 0 stretches, panes 1 and 2 are eleven "W" wide, pane 1 twenty pixels more.
    status_ = CreateWindowEx(0, STATUSCLASSNAME, "", 0x50008200, 0, 0, 10, StatusBarHeight(), Handle(), kStatusBarId);
    if (!status_) return -1;
    {
        // Measured with the default GUI font and kept, so that Layout can reuse the width at each
        // resize.
        plat::gfx::DC dc;
        dc.SelectObject(static_cast<HFONT>(plat::gfx::GetStockObject(plat::gfx::DEFAULT_GUI_FONT)));
        paneW_ = dc.GetTextExtent(LoadResString(21357, "WWWWWWWWWWW")).cx;
    }
    if (accel_)
        accelHook_ = AddPreTranslateHook([this](MSG* m) {
            // Keys are translated for the frame and the windows inside it. A message for another
            // top-level window passes through unchanged, so its keys do not start frame commands.
            if (!Handle() || !m->hwnd || (m->hwnd != Handle() && !IsChild(Handle(), m->hwnd))) return PreTranslate::Continue;
            return TranslateAccelerator(Handle(), accel_, m) ? PreTranslate::Consumed : PreTranslate::Continue;
        });
    // Every message but the timers' and the repaints counts as activity (input, commands,
    // what other threads post): the main timer leaves its resting pace.
    activityHook_ = AddPreTranslateHook(
        [this](MSG* m) {
            // The hook watches and consumes nothing. Timer messages must not count, or the main
            // timer would itself keep the frame from resting.
            if (m->message != WM_TIMER && m->message != WM_PAINT) NoteActivity();
            return PreTranslate::Continue;
        },
        true);
    lastActivity_ = ClockNow();
    DragAcceptFiles(Handle(), true);
    SetRequesterMainWindow(Handle());
    // Client, status bar and pane width are known by now, so this is the first call that can place
    // them.
    Layout();
    // The velocity colours of the MIDI views (computed when the map file does not fit).
    BuildVelocityColourMap(kVelocityMapFile, true, &VelocityColours());
    BuildProgramPalette();
    if (!CreateControlBars(this)) return -1;
    // The timer starts after the bars exist, since its handler works on a finished frame.
    SetTimer(Handle(), kMainTimer, kMainTimerMs, nullptr);
    CSplashWnd::Step(2);
    return 0;
}

void CMainFrame::LockUpdates() { plat::win::LockWindowUpdate(Handle()); }
void CMainFrame::UnlockUpdates() { plat::win::LockWindowUpdate(nullptr); }

// Pane 0 has no width of its own, hence 0; it takes what the other two leave.
int32_t CMainFrame::PaneWidth(int pane) const { return pane == 1 ? paneW_ + 20 : pane == 2 ? paneW_ : 0; }

void CMainFrame::Layout() {
    // WM_SIZE can come during creation, before the child windows exist.
    if (!Handle() || !client_ || !status_) return;
    RECT c{};
    GetClientRect(Handle(), &c);
    const int32_t mb = GetMenuBarWindow(Handle()) ? MenuBarHeight() : 0, sb = StatusBarHeight();
    if (HWND bar = GetMenuBarWindow(Handle())) MoveWindow(bar, 0, 0, c.right, mb, true);
    MoveWindow(status_, 0, c.bottom - sb, c.right, sb, true);
    // On a frame lower than its two bars the client gets height 0 instead of a negative one.
    MoveWindow(client_, 0, mb, c.right, std::max<int32_t>(0, c.bottom - sb - mb), true);
    // These are the right edges of the panes. With a client width of 800 and a text width of 100,
    // pane 2 is 100 and pane 1 is 120 wide, so the edges are 576 and 698; -1 lets the last pane
    // reach the border.
    const int32_t edges[3] = {std::max<int32_t>(0, c.right - PaneWidth(2) - PaneWidth(1) - 4),
                              std::max<int32_t>(0, c.right - PaneWidth(2) - 2), -1};
    SendMessage(status_, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

HWND CMainFrame::OpenProjectWindow(const std::string& title, const std::string& text, bool minimised, int iconResource) {
    MDICREATESTRUCT cs;
    cs.szClass = kProjectClass;
    cs.szTitle = title.c_str();
    cs.style = minimised ? WS_MINIMIZE : 0;
    HWND h = reinterpret_cast<HWND>(SendMessage(client_, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&cs)));
    if (!h) return nullptr;
    // The property outlives the caller's string, so the window gets its own copy, which
    // WM_NCDESTROY frees.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    SetProp(h, "QorProjectText", reinterpret_cast<intptr_t>(copy));
    // The window's frame resource gives its caption icon.
    SetProp(h, "QorIcon", iconResource);
    SendMessage(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(plat::res::LoadResBitmap(iconResource)));
    // The window may have painted itself during creation, before its text was attached.
    InvalidateRect(h, nullptr, true);
    return h;
}

// Takes over ownership of the given menu; a null menu changes nothing.
void CMainFrame::SetSharedMenu(HMENU menu) {
    if (!menu) return;
    HMENU old = menu3_;
    menu3_ = menu;
    // With no project window open the frame shows the other menu, so the new one is just kept for
    // the next activation.
    if (!MdiChildren(client_).empty()) SendMessage(client_, WM_MDISETMENU, reinterpret_cast<WPARAM>(menu), 0);
    // The old menu goes last, when the client has already been told of the new one. Passing the
    // present menu again must not destroy it.
    if (old && old != menu) DestroyMenu(old);
}

void CMainFrame::Tile() {
    // Each project window's placement is kept for "Untile".
    for (HWND c : MdiChildren(client_)) {
        RECT r{};
        GetWindowRect(c, &r);
        POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // GetWindowRect gives screen coordinates, but Untile places the windows relative to the
        // client area.
        MapWindowPoints(nullptr, client_, p, 2);
        SetProp(c, "QorTileL", p[0].x), SetProp(c, "QorTileT", p[0].y), SetProp(c, "QorTileR", p[1].x),
            SetProp(c, "QorTileB", p[1].y), SetProp(c, "QorTileSaved", 1);
    }
    tiled_ = 1;
    SendMessage(client_, WM_MDITILE, MDITILE_HORIZONTAL, 0);
}

void CMainFrame::Untile() {
    // The mark is not taken back, so the kept placements can be restored again after windows have
    // been moved.
    if (tiled_ != 1) return;
    for (HWND c : MdiChildren(client_)) {
        // A window opened after the tiling has no kept placement and stays where it is. Minimised
        // ones are left alone too.
        if (!GetProp(c, "QorTileSaved") || MdiIsMinimized(c)) continue;
        const int32_t l = static_cast<int32_t>(GetProp(c, "QorTileL")), t = static_cast<int32_t>(GetProp(c, "QorTileT"));
        // Edges were stored, but the call wants a size: left 100 and right 500 give a width of
        // 400.
        SetWindowPos(c, nullptr, l, t, static_cast<int32_t>(GetProp(c, "QorTileR")) - l,
                     static_cast<int32_t>(GetProp(c, "QorTileB")) - t, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CMainFrame::OnCmdMsg(UINT id, int code, CmdUI* ui) {
    // While recording, the commands that open, import or delete projects do nothing and show disabled.
    if (GetMainTimerHooks().isRecording && GetMainTimerHooks().isRecording() && IsRecordingLockedCommand(id, ui)) return true;
    const MainFrameHooks& hooks = GetMainFrameHooks();
    if (hooks.resampleDialogVisible && hooks.resampleDialogVisible() && IsEditorLockedCommand(id, code, ui)) return true;
    // While that field has the focus, commands and their state updates both end here.
    if (hooks.shortcutKeyFieldFocused && hooks.shortcutKeyFieldFocused()) return true;
    // The patcher is offered commands to run but not the queries for their state, which go on to
    // the handlers below.
    if (code != CN_UPDATE_COMMAND_UI && hooks.patcherCommand && hooks.patcherCommand(id, code)) return true;
    if (TimeDisplayCommand(id, code, ui)) return true;
    if (InfoShellCommand(id, code, ui)) return true;
    if (FrameMenuCommand(Handle(), id, code, ui)) return true;
    if (RecordTransportCommand(id, code, ui)) return true;
    auto& project = hooks.projectCommand;
    // State queries take their own way, because mouse modes have separate functions for showing
    // and for choosing a mode, and the switch below would act on a mere query.
    if (code == CN_UPDATE_COMMAND_UI)
        return MouseModeUpdate(id, ui) || FrameOptionCommand(Handle(), id, code, ui) || OptionsCommand(id, code, ui) ||
               (project && project(id, code, ui));
    if (MouseModeCommand(id)) return true;
    if (FrameOptionCommand(Handle(), id, code, ui)) return true;
    if (OptionsCommand(id, code, ui)) return true;
    switch (id) {
        case ID_APP_EXIT: SendMessage(Handle(), WM_CLOSE, 0, 0); return true;
        case ID_WINDOW_TILE_HORZ: Tile(); return true;
        case ID_WINDOW_UNTILE: Untile(); return true;
        case ID_FILE_CLOSE: return true;
        // The project's handler comes last; false tells the caller that the command was not
        // handled.
        default: return project && project(id, code, ui);
    }
}

void CMainFrame::OnDropFiles(HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT n = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    std::vector<std::string> files;
    for (UINT i = 0; i < n; ++i) files.push_back(DragQueryFileString(drop, i));
    // The names are copied out first, since the drop handle is no longer valid after this.
    // Releasing it before the files are opened also keeps it from being held during long loads.
    DragFinish(drop);
    // In the order dropped; each opens as its type says.
    for (const std::string& f : files) OpenDroppedFile(f, 1);
}

void OpenDroppedFile(const std::string& path, int addToRecent) {
    if (path.empty() || !GetMainFrameHooks().openFileByType) return;
    // Dropped on the window (or passed on by a second start): the user's own choice.
    const plat::vst::UserOpensFiles user(plat::os::ToWindowsPath(path));
    // A file enters the recent list after it was opened successfully, not when it was merely
    // tried.
    if (GetMainFrameHooks().openFileByType(path) && addToRecent) AddToRecentFileList(path);
}

void CMainFrame::OnClose() {
    RunFlags2 |= 0x2u;
    // A request to end the program has cancelled what was open. Nobody may be there
    // to answer the questions of the exit (a logout, a service manager that kills
    // what has not ended within seconds): playing and recording stop, each changed
    // project goes into a recovery copy beside its file and closes without asking.
    // The questions of the exit from here on wait for their answer.
    if (plat::os::TerminationRequested()) {
        // The hooks can be unset, so each is tested before its call. Recording and playing are
        // stopped first, so the copies are made of projects that no longer change through them.
        const ViewHooks& vh = GetViewHooks();
        if (vh.isPlaying && vh.isPlaying() && vh.stopPlay) vh.stopPlay();
        if (vh.stopRecord) vh.stopRecord();
        SaveRecoveryCopies();
        NoteProgramExitBegun();
    }
    // Without a hook there is nothing to ask, and the frame may close.
    const bool mayClose = !GetMainFrameHooks().closeAllProjects || GetMainFrameHooks().closeAllProjects();
    // Saved while the window still exists, and also when a project refuses to close.
    SaveWindowPlacement(Handle(), "Main");
    if (!mayClose) return;
    // The managers close while the frame is still there; destroying the frame then leads to
    // WM_DESTROY, which ends the message loop.
    CloseAllManagers();
    RunFlags |= 0x400000u;
    DestroyWindow(Handle());
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    // The sync follower's, the partners' and the devices' messages come here while the frame exists.
    if (intptr_t result = 0; HandleSyncFrameMessage(msg, w, l, &result)) return result;
    if (LRESULT result = 0; HandleFrameMessage(msg, w, l, &result)) return result;
    switch (msg) {
        case plat::audio::MM_WOM_DONE: OnWomDone(w, l); return 1;
        case plat::audio::MM_WOM_OPEN:
        case plat::audio::MM_WOM_CLOSE: return 1;
        case plat::audio::MM_WIM_DATA: HandleRecordFrameMessage(msg, w, l); return 1;
        case WM_CREATE:
            // The base class handles creation first, and its failure is passed on so that no parts
            // are built.
            if (Default(msg, w, l) < 0) return -1;
            return OnCreate();
        case WM_SIZE: Layout(); return Default(msg, w, l);
        case WM_SETFOCUS:
            // The keys belong to the active project window (and so to its view), as
            // in any multi-document frame: the space bar, the arrows and the tools'
            // keys act on the project in front.
            if (client_) {
                // There may be no project window, or one just going away. The focus then stays
                // with the frame through the default handling.
                const HWND active = reinterpret_cast<HWND>(SendMessage(client_, WM_MDIGETACTIVE, 0, 0));
                if (active && IsWindow(active)) {
                    SetFocus(active);
                    return 0;
                }
            }
            break;
        case WM_CLOSE: OnClose(); return 0;
        case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(w)); return 0;
        case WM_TIMER:
            if (w == kMainTimer) {
                OnMainTimer();
                return 0;
            }
            break;
        case 1148:
            // Progress of a worker thread's job: 1 start, 2 end, 3 position.
            if (l) HandleWorkerProgressMessage(w, reinterpret_cast<ProgressRecord*>(l));
            return 0;
        case 1138:
        case 20823:
        case 20825: return 1;
        case 1150: return 0;
        case WM_SHOW_PENDING_MESSAGE:
            // 0: a message a worker thread could not show; 1: a buffer was lost while recording.
            if (l == 0) {
                std::string title;
                bool titled = false;
                const std::string text = TakePendingMessage(&title, &titled);
                if (!text.empty()) {
                    // The message box runs its own message loop. The flag is set for exactly that
                    // time, so code called from the loop can tell that the box is up.
                    RunFlags |= 0x1000000u;
                    MessageBox(Handle(), text.c_str(), titled ? title.c_str() : LoadResString(47), static_cast<UINT>(w));
                    RunFlags &= ~0x1000000u;
                }
            } else if (l == 1 && GetMainTimerHooks().isPlaying && GetMainTimerHooks().isPlaying() &&
                       GetMainFrameHooks().showRecordErrorCount) {
                GetMainFrameHooks().showRecordErrorCount();
            }
            return 0;
        case WM_RUN_MONO_JOIN: {
            // "2 Mono -> LR-Wave": the project activated after the command is the right channel.
            auto* pi = reinterpret_cast<ProjektInfo*>(l);
            // The pointer travelled in a posted message, and its project may be gone by now. It is
            // looked up among the known projects before anything reads it.
            if (pi && IsKnownProjekt(pi, 3)) RunPendingMonoJoin(pi);
            return 0;
        }
        case WM_REDRAW_PROJECT: {
            // A worker thread's redraw of a project that may have closed since.
            auto* pi = reinterpret_cast<ProjektInfo*>(l);
            if (pi && IsKnownProjekt(pi, 3)) UpdateProjectWindow(pi, 1);
            return 0;
        }
        case 1144: {
            // A status text from any thread: the message carries its own copy, freed here.
            char* text = reinterpret_cast<char*>(l);
            // The kind's low word is also the pane number: 0x30002 is a text for pane 2, and the
            // whole value is passed on as its kind.
            SetStatusMessage(text, static_cast<int>(w & 0xFFFF), static_cast<uint32_t>(w));
            delete[] text;
            return 0;
        }
        case WM_INITMENU:
            if (reinterpret_cast<HMENU>(w) == GetMenu(Handle())) LastInputKind = 8;
            break;
        case WM_MENUSELECT: {
            if (LOWORD(w)) LastInputKind = 2;
            // The status prompt of a command is the string with its id (text before the line feed).
            const UINT id = LOWORD(w);
            std::string prompt;
            // A high word of 0xFFFF comes when the menu closes. The prompt then stays empty, and
            // pane 0 is cleared by the same call.
            if (id && HIWORD(w) != 0xFFFF)
                if (const char* s = LoadResString(static_cast<int>(id), "")) prompt = std::string(s).substr(0, std::string(s).find('\n'));
            SendMessage(status_, SB_SETTEXT, 0, reinterpret_cast<LPARAM>(prompt.c_str()));
            break;
        }
        case WM_DESTROY: {
            SetRequesterMainWindow(nullptr);
            // Status texts other threads posted before the window went carry copies
            // nobody else frees.
            MSG pending;
            while (PeekMessage(&pending, Handle(), 1144, 1144, PM_REMOVE)) delete[] reinterpret_cast<char*>(pending.lParam);
            KillTimer(Handle(), kMainTimer);
            // Ends the application's message loop with exit code 0.
            PostQuitMessage(0);
            break;
        }
        default: break;
    }
    return CommandWindow::WindowProc(msg, w, l);
}

// The object can exist before its window and after it, so both are tested.
CMainFrame* GetMainFrame() { return g_mainFrame && g_mainFrame->Handle() ? g_mainFrame : nullptr; }
HWND GetMainFrameClient() { return GetMainFrame() ? GetMainFrame()->Client() : nullptr; }

void InsertPendingTracks() {
    if (!GI) return;
    for (EngineList* list : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(list); pi; pi = NextOf(pi)) {
            if (!(pi->pi_Flags & kProjectTracksPending)) continue;
            // Cleared before the insertion, so that a project is handled once even if the
            // insertion leads back here.
            pi->pi_Flags &= ~kProjectTracksPending;
            SampleInfo* added = InsertNewTracks(pi, INT_APPEND | INT_REDRAW, 1, -1);
            int32_t index = 0;
            // Counts the tracks before the new one: appended behind three tracks it has index 3,
            // which becomes the current track.
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != added; t = NextOf(t)) ++index;
            if (added) SetCurrentTrack(pi, index, -1, 1);
        }
}

std::string GetVersionString(const char* name) {
    unsigned language = 0, codePage = 0;
    if (!name || !*name || !plat::res::QueryVersionTranslation(&language, &codePage)) return {};
    char block[256];
    // The block name joins both numbers as four hex digits each: language 0x0409 and code page
    // 0x04b0 give "040904b0". A name too long for the buffer is cut.
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
    std::string value;
    return plat::res::QueryVersionValue(block, &value) ? value : std::string();
}
LRESULT SendMainFrameMessage(UINT msg, WPARAM w, LPARAM l) {
    // Without a frame the message is dropped, and the 0 cannot be told from a handler's own 0.
    return GetMainFrame() ? SendMessage(GetMainFrame()->Handle(), msg, w, l) : 0;
}

// ---- Window placements ----
namespace {
std::string Key(const char* prefix, const char* name) { return std::string(prefix) + name; }

// Stored edges out of range: a size that is not positive or larger than four times the
// area keeps the current size; the window keeps at least 40 pixels of its width and
// its caption inside the screen (a child window: inside its parent).
void ClampPlacement(HWND hwnd, RECT* r, int32_t currentW, int32_t currentH) {
    RECT area{};
    if (HWND parent = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr)
        GetClientRect(parent, &area);
    else
        area = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    // Worked out in 64 bits, because edges read from the settings can lie so far apart that their
    // difference overflows 32 bits. The minimum of 1 keeps the limits below usable for an empty
    // area.
    const int64_t areaW = std::max<int64_t>(1, area.right - area.left), areaH = std::max<int64_t>(1, area.bottom - area.top);
    int64_t w = static_cast<int64_t>(r->right) - r->left, h = static_cast<int64_t>(r->bottom) - r->top;
    if (w <= 0 || w > 4 * areaW) w = currentW;
    if (h <= 0 || h > 4 * areaH) h = currentH;
    // On a screen from 0 to 1920 a window 800 wide may start between -760 and 1880, which leaves
    // 40 pixels at either side.
    int64_t left = std::clamp<int64_t>(r->left, area.left - w + 40, area.right - 40);
    // The inner maximum keeps the upper limit from falling below the lower one in an area less
    // than 20 pixels high, as clamp requires.
    int64_t top = std::clamp<int64_t>(r->top, area.top, std::max<int64_t>(area.top, area.bottom - 20));
    r->left = static_cast<int32_t>(left);
    r->top = static_cast<int32_t>(top);
    r->right = static_cast<int32_t>(left + w);
    r->bottom = static_cast<int32_t>(top + h);
}
}  // namespace

void SaveWindowPlacement(HWND hwnd, const char* prefix) {
    // The normal position is the one the window returns to, so a maximised window still stores its
    // restored size. The prefix keeps windows apart: "Main" gives keys such as "MainLeftEdge".
    WINDOWPLACEMENT wp;
    if (!IsWindow(hwnd) || !GetWindowPlacement(hwnd, &wp)) return;
    CQor4App& app = GetQor4App();
    const struct {
        const char* name;
        int32_t value;
    } keys[] = {{"LeftEdge", wp.rcNormalPosition.left}, {"TopEdge", wp.rcNormalPosition.top},
                {"RightEdge", wp.rcNormalPosition.right}, {"BottomEdge", wp.rcNormalPosition.bottom},
                {"MaxX", wp.ptMaxPosition.x}, {"MaxY", wp.ptMaxPosition.y}, {"MinX", wp.ptMinPosition.x},
                {"MinY", wp.ptMinPosition.y}, {"ShowCmd", static_cast<int32_t>(wp.showCmd)}};
    for (const auto& k : keys) app.WriteProfileInt("Windows", Key(prefix, k.name).c_str(), k.value);
}

int RestoreWindowPlacement(HWND hwnd, const char* prefix, bool withSize, bool maximisedDefault) {
    WINDOWPLACEMENT wp;
    if (!IsWindow(hwnd) || !GetWindowPlacement(hwnd, &wp)) return SW_SHOWNORMAL;
    CQor4App& app = GetQor4App();
    auto get = [&](const char* name, int32_t def) { return app.GetProfileInt("Windows", Key(prefix, name).c_str(), def); };
    RECT& r = wp.rcNormalPosition;
    // The present size is taken before the edges are overwritten. It serves as the default for
    // missing edges and as the fallback in ClampPlacement.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    r.left = get("LeftEdge", r.left);
    r.top = get("TopEdge", r.top);
    if (withSize) {
        // A missing right edge follows the left edge just read, not the old one. With a stored
        // left of 300 and a present width of 800 it becomes 1100, and the size is kept.
        r.right = get("RightEdge", r.left + w);
        r.bottom = get("BottomEdge", r.top + h);
    } else {
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    wp.ptMaxPosition.x = get("MaxX", wp.ptMaxPosition.x);
    wp.ptMaxPosition.y = get("MaxY", wp.ptMaxPosition.y);
    wp.ptMinPosition.x = get("MinX", wp.ptMinPosition.x);
    wp.ptMinPosition.y = get("MinY", wp.ptMinPosition.y);
    // Clamped after both ways of finding the edges, so a window restored without its size is
    // brought back onto the screen too.
    ClampPlacement(hwnd, &r, w, h);
    const int fallbackShow = maximisedDefault ? SW_SHOWMAXIMIZED : static_cast<int32_t>(wp.showCmd);
    int show = get("ShowCmd", fallbackShow);
    // A show command that is no window state (or would hide the window) takes the default.
    if (show < SW_SHOWNORMAL || show > 11) show = fallbackShow;
    wp.showCmd = static_cast<uint32_t>(show);
    SetWindowPlacement(hwnd, &wp);
    // The caller gets the show command that was applied, after the fallback.
    return show;
}

// ---- Command filter ----
int IsRecordingLockedCommand(UINT id, CmdUI* ui) {
    static const UINT kLocked[] = {32803, 32899, 32908, 32909, 32934, 32984, 32985, 33004, 33058, 33183, 33203, 33236,
                                   33279, 33366, 33367, 33377, 33378, 33504, 33530, 33535, 33538, 33636, 33725, 33743,
                                   33744, 33747, 33871, 33902, 33964, 33975, 34477, 34490, 39687, 39720, 39732, 39748,
                                   39754, 39755, 39790};
    const bool locked = std::find(std::begin(kLocked), std::end(kLocked), id) != std::end(kLocked) ||
                        (id >= 32912 && id <= 32916) || (id >= 33509 && id <= 33511) || (id >= 33558 && id <= 33561) ||
                        (id >= 39750 && id <= 39752) || (id >= 57616 && id <= 57625);
    // ui is null when a command is to be run, so the result alone must carry the lock; greying
    // belongs to the state query.
    if (!locked) return 0;
    if (ui) ui->Enable(false);
    return 1;
}

int IsEditorLockedCommand(UINT id, int code, CmdUI* ui) {
    if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) return 0;
    // The help the dialog's own Help button sends here is shown; every other
    // command stays without effect while the dialog is up.
    if (code == CN_COMMAND && id == 57670) return 0;
    // The exceptions are spared the greying but not the lock. 57665 still looks enabled while the
    // editor is up, yet 1 is returned and choosing it does nothing.
    const bool exception = id == 1098 || (id >= 57664 && id <= 57671);
    if (!exception && ui) ui->Enable(false);
    return 1;
}

// ---- Status texts ----
bool (*StatusPlaybackRunning)() = nullptr;

void CMainFrame::SetStatusMessage(const char* text, int pane, uint32_t kind) {
    if (pane < 0 || pane > 2 || !Handle()) return;
    PaneRecord& p = panes_[pane];
    const uint32_t now = ClockNow();
    // The top byte is not part of the comparison. The age is an unsigned difference, which stays
    // right when the clock wraps past zero.
    const uint32_t current = p.kind & 0xFFFFFF, next = kind & 0xFFFFFF, age = now - p.time;
    const bool playing = StatusPlaybackRunning && StatusPlaybackRunning();
    bool skipHeld = false;
    // Kinds rank against each other. Over 0x30002 a 0x50002 is refused during playback, and a
    // 0x20002 must wait until the text is a second old; after that it also passes the age tests
    // further down.
    if (current == 0x30002) {
        if (playing && next == 0x50002) return;
        if (next == 0x20002) {
            if (age < 1000) return;
            skipHeld = true;
        }
    } else if (current == 0x40002 && next == 0x30002) {
        return;
    }
    // A 0x50002 replaces its own kind at once, other kinds after they have stood for a second, and
    // 0x90002 not at all.
    if (!skipHeld && next == 0x50002) {
        if (current != 0x50002 && age < 1000) return;
        if (current == 0x90002) return;
    }
    std::string t = text ? std::string(text).substr(0, 127) : std::string();
    // A repeated text returns before the time is renewed, so repeating it does not prolong its
    // stay and the bar is not redrawn.
    if (t == p.text) return;
    // These five kinds are held for a second against a different kind; a newer text of the same
    // kind replaces them at once.
    if (!skipHeld && (current == 0x20000 || current == 0x30001 || current == 0x40001 || current == 0x70002 || current == 0x80002) &&
        next != current && age < 1000)
        return;
    // A 0x20001 text is marked temporary, and ExpireStatusTexts removes it when it is more than
    // two seconds old.
    p.kind = kind, p.time = now, p.temporary = next == 0x20001 ? 1 : 0;
    p.text = t;
    SendMessage(status_, SB_SETTEXT, static_cast<WPARAM>(pane) | (next == 0x10001 ? SBT_POPOUT : 0),
                reinterpret_cast<LPARAM>(p.text.c_str()));
}

void CMainFrame::ClearStatusPane(int pane) {
    if (pane < 0 || pane > 2 || !Handle()) return;
    PaneRecord& p = panes_[pane];
    // Clearing skips the holding times of SetStatusMessage. Kind 0 is not one of the held kinds,
    // so most later texts are accepted at once.
    p.kind = 0, p.time = ClockNow(), p.temporary = 0;
    p.text.clear();
    SendMessage(status_, SB_SETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(""));
}

void CMainFrame::NoteActivity() {
    lastActivity_ = ClockNow();
    // This runs for nearly every message, so the timer is set again just when the frame leaves its
    // rest. Restarting it at each message could keep it from ever firing.
    if (!resting_ || !Handle()) return;
    resting_ = false;
    SetTimer(Handle(), kMainTimer, kMainTimerMs, nullptr);
}

void CMainFrame::ExpireStatusTexts() {
    const uint32_t now = ClockNow();
    for (int i = 0; i < 3; ++i) {
        PaneRecord& p = panes_[i];
        // The unsigned difference holds when the clock wraps. Texts without the mark stay until
        // they are replaced or cleared.
        if (p.temporary && now - p.time > 2000) {
            p.temporary = 0;
            p.kind = 0;
            p.text.clear();
            SendMessage(status_, SB_SETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(""));
        }
    }
}

void CMainFrame::ShowMoveConflictHint() {
    // The mark keeps repeated calls from sending the text again, and ClearMoveConflictHint leaves
    // pane 0 alone unless it is set.
    if (moveConflictHint_) return;
    SetStatusMessage(LoadResString(21400, "Move impossible! Conflict between stereo and mono tracks!"), 0, 255);
    moveConflictHint_ = 1;
}

void CMainFrame::ClearMoveConflictHint() {
    if (moveConflictHint_ != 1) return;
    SetStatusMessage("", 0, 0);
    moveConflictHint_ = 0;
}

std::string StatusProgressCaption(const std::string& text, double fraction, uint32_t elapsedMs) {
    // Written as a negated comparison so that a fraction that is not a number becomes 0 as well.
    if (!(fraction >= 0)) fraction = 0;
    fraction = std::min(1.0, fraction);
    std::string suffix;
    // A very small fraction or a very short run would give a wild estimate, so no remaining time
    // is shown yet.
    if (fraction > 0.01 && elapsedMs > 1000) {
        // The total is projected from the part done, and a second is added: a quarter done after
        // 3000 ms gives 12000 - 3000 + 1000 = 10000 ms left.
        const double remaining = elapsedMs / fraction - elapsedMs + 1000;
        const int64_t ms = static_cast<int64_t>(remaining);
        char time[TIME_TEXT_SIZE];
        // At a rate of 1000 one unit is a millisecond. The limit keeps a very long estimate within
        // the 32 bits the function takes.
        FormatSmpteAtRate(1000, static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)), time, 0);
        suffix = std::string("   ") + LoadResString(1087, "Remaining Time") + ": " + time;
    }
    char caption[257];
    std::snprintf(caption, sizeof caption, "%s  %d%% %s", text.c_str(), static_cast<int>(fraction * 100), suffix.c_str());
    return caption;
}

// ---- Status-bar progress ----
namespace {
struct StatusProgressState {
    bool active = false;
    bool waitCursor = false;  // this progress turned the wait cursor on
    HCURSOR cursorBefore = nullptr;
    int32_t lastX = -1;
    uint32_t start = 0;
} g_progress;
}  // namespace

int BeginStatusProgress(int32_t textId, int32_t, int32_t, int32_t status) {
    // A run still open is ended first, which gives back its cursor before a new one is saved.
    EndStatusProgress();
    // Ending the old run left the bar's left edge here. With -1 the first step of the new run is
    // drawn even at position 0.
    g_progress.lastX = -1;
    CMainFrame* f = GetMainFrame();
    if (f) f->SetStatusMessage(textId ? LoadResString(textId, "") : "", 0, 0);
    g_progress.start = ClockNow();
    // A status other than zero goes straight back to the caller: the text is set, but no run
    // counts as active and the cursor stays.
    if (status) return status;
    g_progress.active = true;
    if (!f) return 0;
    // The wait cursor, unless a progress window shows the run or the cache only preloads.
    if (!GetCurrentProgressWindow() && textId != 1016 && textId != 21373) {
        g_progress.cursorBefore = SetCursor(LoadCursor(IDC_WAIT));
        g_progress.waitCursor = true;
    }
    return 0;
}

void EndStatusProgress() {
    if (CMainFrame* f = GetMainFrame()) {
        f->ClearStatusPane(0);
        RECT r{};
        SendMessage(f->StatusBar(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
        // A position still at the start then falls on the remembered column, so SetStatusProgress
        // draws nothing for it.
        g_progress.lastX = r.left + 1;
    }
    // Restored only when this progress had changed it; the arrow stands in when there was no
    // earlier cursor.
    if (g_progress.waitCursor) SetCursor(g_progress.cursorBefore ? g_progress.cursorBefore : LoadCursor(IDC_ARROW));
    g_progress.waitCursor = false;
    g_progress.active = false;
}

void SetStatusProgress(int32_t position, int32_t from, int32_t to, int32_t textId, bool background) {
    CMainFrame* f = GetMainFrame();
    // A background job leaves the pane to a run that was begun with BeginStatusProgress.
    if (!f || (background && g_progress.active)) return;
    RECT r{};
    SendMessage(f->StatusBar(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    int64_t span = static_cast<int64_t>(to) - from, pos = static_cast<int64_t>(position) - from;
    // A range may count downwards: from 100 to 0 at position 75 the span becomes 100 and the
    // position 25, a quarter done.
    if (span < 0) span = -span, pos = -pos;
    // An empty range would otherwise divide by zero.
    if (span == 0) span = 1;
    int32_t x = static_cast<int32_t>(r.left + 1 + (r.right - r.left - 2) * pos / span);
    x = std::min(x, r.right - 2);
    // Work is done only when the bar's end moves to another pixel. In a pane with 200 usable
    // pixels, 1000 steps cause about 200 redraws.
    if (x == g_progress.lastX) return;
    g_progress.lastX = x;
    const uint32_t now = ClockNow();
    // A text just put into the pane gets three seconds before background progress covers it.
    if (background && now - f->Pane(0).time < 3000) return;
    double fraction = static_cast<double>(pos) / static_cast<double>(span);
    if (!(fraction >= 0)) fraction = 0;
    fraction = std::min(1.0, fraction);
    // Without a text id the pane's recorded text is used, which is the one BeginStatusProgress
    // set.
    const std::string text = textId ? LoadResString(textId, "") : f->Pane(0).text;
    const std::string caption = StatusProgressCaption(text, fraction, now - g_progress.start);
    // The caption is the pane's text; the bar is drawn over the pane's left part.
    SendMessage(f->StatusBar(), SB_SETTEXT, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(caption.c_str()));
    // The caption must be painted now. Left pending, that repaint would come later and wipe out
    // the bar drawn below.
    UpdateWindow(f->StatusBar());
    if (HDC dc = GetDC(f->StatusBar())) {
        // The width follows the limited fraction and not the raw position, so a position outside
        // the range cannot draw beyond the pane.
        RECT bar{r.left + 1, r.top + 1, r.left + 1 + static_cast<int32_t>((r.right - r.left - 2) * fraction), r.bottom - 1};
        dc->FillSolidRect(&bar, background ? plat::gfx::RGB(0x8C, 0xB4, 0x8C) : plat::gfx::RGB(0xDC, 0x8C, 0x8C));
        RECT t{r.left + 4, r.top, r.right - 2, r.bottom};
        dc->SetBkMode(plat::gfx::TRANSPARENT);
        dc->SelectObject(static_cast<HFONT>(plat::gfx::GetStockObject(plat::gfx::DEFAULT_GUI_FONT)));
        // The fill has covered part of the caption, so it is drawn again on top of the bar.
        dc->DrawText(caption, &t, plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER | plat::gfx::DT_NOPREFIX);
        ReleaseDC(f->StatusBar(), dc);
    }
}
