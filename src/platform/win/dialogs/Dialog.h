// Dialogs from in-memory templates (dialog units over the template's font),
// the dialog manager (default button on Enter, Escape cancels, Tab and arrow
// navigation by tab stops and groups, mnemonics), the built-in Static and Button
// controls, and message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

namespace plat::win {

// Returns TRUE (non-zero) when it handled the message; a result for the sender
// goes through SetWindowLongPtr(dialog, DWLP_MSGRESULT, ...).
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct DialogItem {
    std::string className;  // "Button", "Static", or any registered class
    std::string text;
    int id = -1;
    uint32_t style = 0;  // WS_CHILD and (unless hidden) WS_VISIBLE are added
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t exStyle = 0;
    bool hidden = false;  // created without WS_VISIBLE
    int imageId = 0;      // a bitmap resource shown by an image static or button
};
// One item of a template built in code.
DialogItem MakeDialogItem(const char* cls, int id, const std::string& text, uint32_t style, int x, int y, int cx,
                          int cy, uint32_t exStyle = 0);

struct DialogTemplate {
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // client size in dialog units
    std::string caption;
    std::string fontFace = "MS Sans Serif";
    int16_t pointSize = 8;
    bool pixelUnits = false;  // coordinates are pixels, not dialog units
    std::vector<DialogItem> items;
};

// Creates the dialog hidden unless WS_VISIBLE is in its style; WM_INITDIALOG gets
// `param`; a TRUE answer focuses the first tab stop.
HWND CreateDialogIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param);
// Runs the dialog modally; returns EndDialog's result (-1 when it cannot be made).
intptr_t DialogBoxIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param);
// Creates a dialog that is about to run modal: one that its WM_INITDIALOG left where
// the template put it (and without DS_CENTER) is centred over its owner's window (the
// screen without one), as the class library does for modal dialogs; then it is kept
// on the screen. DialogBoxIndirectParam creates its dialog so.
HWND CreateModalDialogIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param);
// Moves a top-level window inside the screen, its caption showing, and below the menu
// bar of another visible window (the main window's) where the screen has room.
void KeepWindowOnScreen(HWND window);
bool EndDialog(HWND dialog, intptr_t result);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM w, LPARAM l);

// The Help button of a dialog (IDHELP, or ID_HELP of the class library's dialogs):
// when the dialog's own procedure leaves its click unanswered, the dialog manager
// calls `help` (installed by the program: its help pages) with the dialog.
constexpr int ID_HELP = 57670;
struct DialogHelpHooks {
    void (*help)(HWND dialog) = nullptr;
};
DialogHelpHooks& GetDialogHelpHooks();
bool IsDialogMessage(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
// Dialog units of the dialog's font to pixels.
bool MapDialogRect(HWND dialog, RECT* r);
// Base units (x, y) of a font: average character width and cell height.
SIZE DialogBaseUnits(HFONT font);

bool SetDlgItemText(HWND dialog, int id, const char* text);
std::string GetDlgItemString(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM w, LPARAM l);
bool CheckDlgButton(HWND dialog, int id, uint32_t check);
uint32_t IsDlgButtonChecked(HWND dialog, int id);

// A modal message box (MB_ types, icons, default buttons); the result is the
// IDOK ... IDNO of the chosen button, 0 when it cannot be shown.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// The system's alert sound for a message-box type (MB_ICONxxx, MB_OK, 0xFFFFFFFF for the
// simple beep): the display's bell where it has one. Every call is counted, so that an
// unattended run (and its tests) can tell that the program beeped.
void MessageBeep(UINT type);
uint32_t MessageBeepCount();

}  // namespace plat::win
