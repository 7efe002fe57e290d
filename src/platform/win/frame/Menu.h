// Menus and accelerator tables: a menu model (command ids, texts with '&'
// mnemonics and a tab before the shortcut text, check marks, disabled items,
// separators, pop-ups, owner-drawn items), pop-up menus tracked at a point in a
// modal loop of their own, and accelerator tables that turn keys into commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

namespace plat::win {

struct Menu;
using HMENU = Menu*;

constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_UNCHECKED = 0x0, MF_BYCOMMAND = 0x0, MF_GRAYED = 0x1,
               MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40,
               MF_HILITE = 0x80, MF_OWNERDRAW = 0x100, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800,
               MF_DEFAULT = 0x1000, MF_RADIOCHECK = 0x200;
constexpr UINT TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_LEFTALIGN = 0x0, TPM_CENTERALIGN = 0x4,
               TPM_RIGHTALIGN = 0x8, TPM_TOPALIGN = 0x0, TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20,
               TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
// The class of pop-up menu windows.
constexpr const char* WC_MENU = "#32768";

HMENU CreateMenu();
HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);  // with its pop-ups
bool IsMenu(HMENU menu);
// idOrPopup is the command id, or the HMENU of a pop-up with MF_POPUP.
bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text);
bool InsertMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char* text);
bool ModifyMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char* text);
bool RemoveMenu(HMENU menu, UINT item, UINT flags);  // a pop-up is kept
bool DeleteMenu(HMENU menu, UINT item, UINT flags);  // a pop-up is destroyed
// Returns the previous check state (MF_CHECKED or 0), -1 when there is no such item.
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Returns the previous state (MF_GRAYED | MF_DISABLED bits), -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
// Highlights (MF_HILITE) or clears the highlight of (MF_UNHILITE) an item of the
// owner's menu; a pop-up menu opens with its highlighted item as the current one
// (drawn selected, chosen by Enter). False when there is no such item.
constexpr UINT MF_UNHILITE = 0x0;
bool HiliteMenuItem(HWND owner, HMENU menu, UINT item, UINT flags);
// The item's flags, (UINT)-1 when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// The command id of the item at a position; (UINT)-1 for a pop-up or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
std::string GetMenuString(HMENU menu, UINT item, UINT flags);
// The data of an owner-drawn item (the text argument of AppendMenu for MF_OWNERDRAW).
uintptr_t GetMenuItemData(HMENU menu, UINT item, UINT flags);
// Finds a command id in a menu and its pop-ups: the menu holding it and its position.
bool FindMenuCommand(HMENU menu, UINT id, HMENU* owner, int* position);

// Shows the menu at the screen point and runs its modal loop: the owner gets
// WM_INITMENUPOPUP, WM_MENUSELECT, owner-draw calls and, unless TPM_RETURNCMD,
// the chosen command posted as WM_COMMAND. With TPM_RETURNCMD the command id is
// returned (0 when none was chosen); otherwise non-zero when the menu was shown.
int TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner);
// Closes the tracked menu (0 chosen).
bool EndMenu();
// The innermost pop-up menu window while a menu is tracked (null otherwise), and
// the screen rectangle of one of its items.
HWND GetTrackedMenuWindow();
bool GetTrackedMenuItemRect(int position, RECT* screen);

// ---- System menu ----
// The window's system menu: with revert false its own copy (made from the
// standard entries Restore, Minimize, Maximize, a separator and Close on first
// use) that the caller may change; with revert true the copy is dropped, the
// window goes back to the standard entries and null is returned. The window
// shows it when its caption icon is clicked (WM_SYSCOMMAND SC_MOUSEMENU) or for
// SC_KEYMENU; a chosen entry comes back as WM_SYSCOMMAND with its id.
HMENU GetSystemMenu(HWND hwnd, bool revert);

// ---- Accelerators ----
constexpr uint8_t FVIRTKEY = 0x1, FNOINVERT = 0x2, FSHIFT = 0x4, FCONTROL = 0x8, FALT = 0x10;
struct ACCEL {
    uint8_t fVirt = 0;
    uint16_t key = 0;
    uint16_t cmd = 0;
};
struct AccelTable;
using HACCEL = AccelTable*;
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
bool DestroyAcceleratorTable(HACCEL table);
std::vector<ACCEL> GetAcceleratorEntries(HACCEL table);
// For a key-down that matches an entry, sends WM_COMMAND (id, 1) to the window
// and returns 1; 0 otherwise.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);
// "Ctrl+Shift+Z", "F5", "Alt+Enter", "Del", "Space", "'a'" (a character) ...;
// false for an unknown key name.
bool ParseAccelerator(const std::string& text, ACCEL* out);
// The text of an accelerator as menus show it ("Ctrl+Shift+Z").
std::string FormatAccelerator(const ACCEL& a);

}  // namespace plat::win
