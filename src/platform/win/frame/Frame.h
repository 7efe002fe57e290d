// The pieces of an application's main window: a menu bar drawn inside the
// window (mouse and keyboard: Alt, then a mnemonic), a status bar with panes,
// a multiple-document client whose children live inside the one top-level
// window (minimised ones as icons along its bottom, tiling, cascading, the
// frame's menu swapped with the active child), command routing with update
// handlers behind an overridable OnCmdMsg, and dropped files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

namespace plat::win {

// ---- Menu bar ----
// Gives a window a menu bar (null removes it): a child window at the top of
// its client area, laid out by the window (MenuBarHeight). Returns false for
// an invalid window. The menu stays the caller's.
bool SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
bool DrawMenuBar(HWND hwnd);
HWND GetMenuBarWindow(HWND hwnd);
int32_t MenuBarHeight();
// The rectangle of a bar item in the bar window's client coordinates.
bool GetMenuBarItemRect(HWND hwnd, int position, RECT* out);

// ---- Status bar ----
constexpr const char* STATUSCLASSNAME = "msctls_statusbar32";
constexpr UINT SB_SETTEXT = WM_USER + 1, SB_GETTEXT = WM_USER + 2, SB_GETTEXTLENGTH = WM_USER + 3,
               SB_SETPARTS = WM_USER + 4, SB_GETPARTS = WM_USER + 6, SB_GETRECT = WM_USER + 10;
constexpr uint32_t SBT_NOBORDERS = 0x100, SBT_POPOUT = 0x200;
int32_t StatusBarHeight();
// Pane texts and parts as std::string / vector helpers over the messages.
std::string GetStatusText(HWND bar, int pane);

// ---- Multiple-document client ----
constexpr const char* MDICLIENT_CLASS = "MDIClient";
constexpr UINT WM_MDICREATE = 0x0220, WM_MDIDESTROY = 0x0221, WM_MDIACTIVATE = 0x0222, WM_MDIRESTORE = 0x0223,
               WM_MDINEXT = 0x0224, WM_MDIMAXIMIZE = 0x0225, WM_MDITILE = 0x0226, WM_MDICASCADE = 0x0227,
               WM_MDIICONARRANGE = 0x0228, WM_MDIGETACTIVE = 0x0229, WM_MDISETMENU = 0x0230;
constexpr UINT MDITILE_VERTICAL = 0x0, MDITILE_HORIZONTAL = 0x1, MDITILE_SKIPDISABLED = 0x2;
// WM_MDICREATE's lParam.
struct MDICREATESTRUCT {
    const char* szClass = nullptr;
    const char* szTitle = nullptr;
    int32_t x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
    uint32_t style = 0;
    LPARAM lParam = 0;
};
// Children are created with a caption and a frame inside the client. The frame
// window whose menu WM_MDISETMENU swaps is the client's parent. Minimising a
// child (MdiMinimize or ShowWindow(SW_MINIMIZE) through WM_SYSCOMMAND) turns it
// into an icon of kMdiIconWidth x caption height at the client's bottom left;
// icons follow the client's bottom when it is resized.
constexpr int32_t kMdiIconWidth = 160;
bool MdiMinimize(HWND child);
bool MdiRestore(HWND child);
bool MdiIsMinimized(HWND child);
// The client's children in creation order.
std::vector<HWND> MdiChildren(HWND client);

// ---- Command routing ----
constexpr int CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1;
// What an update handler sets for one command (a menu item or a bare check).
struct CmdUI {
    UINT id = 0;
    HMENU menu = nullptr;  // the menu holding the item, or null
    int index = -1;
    bool enabled = true, handled = false;
    void Enable(bool on = true);
    void SetCheck(int check = 1);
    void SetRadio(bool on = true);
    void SetText(const char* text);
};
// A window that handles commands: WM_COMMAND from a menu or accelerator goes to
// OnCmdMsg(id, CN_COMMAND) after the update handler allowed it (a disabled
// command is dropped); WM_INITMENUPOPUP asks OnCmdMsg(id, CN_UPDATE_COMMAND_UI,
// ui) for every item of the pop-up.
class CommandWindow : public WindowHook {
public:
    // True when handled. Update: ui is filled; a command without an update
    // handler stays enabled.
    virtual bool OnCmdMsg(UINT id, int code, CmdUI* ui) = 0;
    // The update state of a command (enabled when no update handler).
    bool IsCommandEnabled(UINT id);
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
};

// ---- Dropped files ----
struct DropRecord;
using HDROP = DropRecord*;
// Marks a window as accepting files (WS_EX_ACCEPTFILES).
void DragAcceptFiles(HWND hwnd, bool accept);
// index 0xFFFFFFFF: the number of files; otherwise the length of that file's
// name, copied into out when given (at most size - 1 bytes).
UINT DragQueryFile(HDROP drop, UINT index, char* out, UINT size);
std::string DragQueryFileString(HDROP drop, UINT index);
bool DragQueryPoint(HDROP drop, POINT* client);
void DragFinish(HDROP drop);
// Files dropped at a screen point (the SDL backend and tests): posts WM_DROPFILES
// to the window under the point or the first ancestor that accepts files (hwnd
// given: that window or its accepting ancestor). False when none accepts.
bool DropFiles(HWND hwnd, const std::vector<std::string>& files, POINT screen);

namespace detail {
void RegisterFrameClasses();
}

}  // namespace plat::win
