// Toolbars and control bars: the toolbar control (buttons from an image strip,
// separators, drop-down arrows, tooltips asked of the parent, fly-by prompts and
// a fly-by timer while the pointer is over it, a customize dialog), the hot-key
// control, and the docking of control bars in rows on the four sides of a frame
// or floating in small windows of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Window.h"

namespace plat::win {

// ---- Toolbar control ----
constexpr const char* TOOLBARCLASSNAME = "ToolbarWindow32";
constexpr uint32_t TBSTYLE_TOOLTIPS = 0x100, TBSTYLE_WRAPABLE = 0x200, TBSTYLE_ALTDRAG = 0x400,
                   TBSTYLE_FLAT = 0x800, TBSTYLE_LIST = 0x1000, TBSTYLE_TRANSPARENT = 0x8000;
constexpr uint32_t CCS_TOP = 0x1, CCS_NORESIZE = 0x4, CCS_ADJUSTABLE = 0x20, CCS_NODIVIDER = 0x40, CCS_VERT = 0x80;
constexpr uint8_t BTNS_BUTTON = 0x0, BTNS_SEP = 0x1, BTNS_CHECK = 0x2, BTNS_DROPDOWN = 0x8;
constexpr uint8_t TBSTATE_CHECKED = 0x1, TBSTATE_PRESSED = 0x2, TBSTATE_ENABLED = 0x4, TBSTATE_HIDDEN = 0x8;
constexpr uint32_t TBSTYLE_EX_DRAWDDARROWS = 0x1;
constexpr UINT TB_ENABLEBUTTON = WM_USER + 1, TB_CHECKBUTTON = WM_USER + 2, TB_PRESSBUTTON = WM_USER + 3,
               TB_ISBUTTONPRESSED = WM_USER + 12, TB_SETSTATE = WM_USER + 17, TB_GETSTATE = WM_USER + 18,
               TB_ADDBITMAP = WM_USER + 19, TB_ADDBUTTONS = WM_USER + 20, TB_INSERTBUTTON = WM_USER + 21,
               TB_DELETEBUTTON = WM_USER + 22, TB_GETBUTTON = WM_USER + 23, TB_BUTTONCOUNT = WM_USER + 24,
               TB_COMMANDTOINDEX = WM_USER + 25, TB_CUSTOMIZE = WM_USER + 27, TB_GETITEMRECT = WM_USER + 29,
               TB_SETBUTTONSIZE = WM_USER + 31, TB_SETBITMAPSIZE = WM_USER + 32, TB_AUTOSIZE = WM_USER + 33,
               TB_GETIMAGECOUNT = WM_USER + 36, TB_SETSEPWIDTH = WM_USER + 37, TB_HITTEST = WM_USER + 69,
               TB_SETEXTENDEDSTYLE = WM_USER + 84, TB_GETEXTENDEDSTYLE = WM_USER + 85, TB_GETSIZE = WM_USER + 99;
// TB_ADDBITMAP: wParam the number of images, lParam a gfx::HBITMAP strip of images of
// the bitmap size side by side (kept by the caller); returns the first new index.
// TB_GETSIZE: lParam a SIZE* that receives the size the buttons need.
struct TBBUTTON {
    int32_t iBitmap = 0;
    int32_t idCommand = 0;
    uint8_t fsState = TBSTATE_ENABLED;
    uint8_t fsStyle = BTNS_BUTTON;
    uintptr_t dwData = 0;
    intptr_t iString = 0;
};
constexpr int32_t TBN_GETBUTTONINFO = -700, TBN_BEGINDRAG = -701, TBN_ENDDRAG = -702, TBN_BEGINADJUST = -703,
                  TBN_ENDADJUST = -704, TBN_RESET = -705, TBN_QUERYINSERT = -706, TBN_QUERYDELETE = -707,
                  TBN_TOOLBARCHANGE = -708, TBN_CUSTHELP = -709, TBN_DROPDOWN = -710;
constexpr LRESULT TBDDRET_DEFAULT = 0;
struct NMTOOLBAR {
    NMHDR hdr{};
    int32_t iItem = 0;
    TBBUTTON tbButton;
    int32_t cchText = 0;
    char* pszText = nullptr;
    RECT rcButton{};
};
// The tooltip text of a button, asked of the toolbar's parent (hdr.idFrom: the command).
constexpr int32_t TTN_GETDISPINFO = -520, TTN_GETDISPINFOW = -530;
struct NMTTDISPINFO {
    NMHDR hdr{};
    std::string text;
};
// The fly-by timer a toolbar runs while the pointer is over it (WM_TIMER to itself).
constexpr uintptr_t kFlyByTimer = 0xE001;
constexpr uint32_t kFlyByMs = 200;
// The customize dialog's controls (our own layout).
constexpr int kCustAvailable = 201, kCustCurrent = 202, kCustAdd = 203, kCustRemove = 204, kCustUp = 205,
              kCustDown = 206, kCustReset = 207, kCustHelp = 208;
// The customize dialog while it runs (tests), else null.
HWND GetToolbarCustomizeDialog();
// The number of buttons and separators the running customize dialog offers.
int GetToolbarCustomizeOffered();

// ---- Hot-key control ----
constexpr const char* HOTKEY_CLASS = "msctls_hotkey32";
constexpr UINT HKM_SETHOTKEY = WM_USER + 1, HKM_GETHOTKEY = WM_USER + 2;
constexpr uint8_t HOTKEYF_SHIFT = 0x1, HOTKEYF_CONTROL = 0x2, HOTKEYF_ALT = 0x4, HOTKEYF_EXT = 0x8;
// Virtual keys and their names as the hot-key control and menus show them.
std::string HotKeyText(UINT vk, uint8_t mods);

// ---- Control bars and docking ----
// A control bar is any child window of a frame that is docked in a row on one side
// or floats in a small window. Its size comes from WM_QUERYBARSIZE (wParam: 1 when
// horizontal; lParam: SIZE* filled by the bar; the toolbar control answers with its
// buttons' size).
constexpr UINT WM_QUERYBARSIZE = 0x036A;
// Sent to the frame after the user floated or docked a bar (wParam: the bar).
constexpr UINT WM_BARDOCKCHANGED = 0x036B;
// The ids of the four dock rows' owners (for the docking state).
constexpr int AFX_IDW_DOCKBAR_TOP = 0xE81B, AFX_IDW_DOCKBAR_LEFT = 0xE81C, AFX_IDW_DOCKBAR_RIGHT = 0xE81D,
              AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
enum DockSide { kDockTop = 0, kDockBottom = 1, kDockLeft = 2, kDockRight = 3 };
// Docks a bar on a side in a new row, or, with a neighbour, in the neighbour's row
// just after it (the neighbour's side wins).
void DockControlBar(HWND frame, HWND bar, int side, HWND after = nullptr);
// Puts a bar in a floating window of its own at a screen point.
void FloatControlBar(HWND frame, HWND bar, POINT screen);
bool IsBarFloating(HWND bar);
// The bars of a frame's dock rows: per side, rows of bars in order.
struct DockLayout {
    std::vector<std::vector<HWND>> rows[4];
};
DockLayout GetDockLayout(HWND frame);
// Replaces the whole docking (bars not named stay where they are).
void SetDockLayout(HWND frame, const DockLayout& layout);
// Places the docked bars of the frame inside `area` (client coordinates) and
// returns what is left for the client.
RECT RepositionBars(HWND frame, RECT area);
// Shows or hides a bar (a floating one with its window) and lays the frame out.
void ShowControlBar(HWND frame, HWND bar, bool show);
// The side of a docked bar, -1 for floating or unknown.
int BarDockSide(HWND bar);
// The floating window of a bar, null when docked.
HWND BarFloatWindow(HWND bar);
// Forgets a frame's docking (the frame is going away).
void ForgetDocking(HWND frame);

namespace detail {
void RegisterToolbarClasses();
}

}  // namespace plat::win
