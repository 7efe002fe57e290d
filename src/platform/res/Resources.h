// The program's resources besides the string table: dialog templates (in
// dialog units), menus, accelerator tables, bitmaps, icons and cursors, written
// in our own text format under res/ui/*.rc and compiled into the program (the
// bitmap files under res/bitmaps/ too). The text is parsed on first use.
//
// Format (one statement a line; '#' starts a comment line; texts are C strings
// in Windows-1252 with \x escapes; ids are decimal, hexadecimal or IDOK/IDCANCEL):
//   DIALOG id "caption" x y cx cy [style words]      FONT pt "face"
//     kind id "text" x y cx cy [flags]               (kinds: ltext rtext ctext icon
//       bitmap frame hline button defbutton odbutton bmpbutton check radio 3state
//       group edit combo listbox listview scrollbar trackbar progress)
//     CONTROL "class" id "text" x y cx cy [flags]
//   END
//   MENU id (or MENU "NAME") / POPUP "text" [flags] ... END / ITEM id "text" [flags] / SEPARATOR / END
//   ACCELERATORS id / "Ctrl+Z" command ... / END
//   BITMAP id "bitmaps/file.bmp"  or  BITMAP id PIXELS w h / PALETTE c RRGGBB ... / "row" ... / END
//   ICON id ... (as BITMAP; magenta is transparent)
//   CURSOR id ARROW|IBEAM|WAIT|CROSS|UPARROW|SIZEWE|SIZENS|SIZEALL|SIZENWSE|SIZENESW|NO|HAND
// Flags are style words (tabstop, group, disabled, hidden, border, vscroll,
// multiline, readonly, number, right, dropdown, sort, notify, ...) or numbers
// (0x... styles, ex:0x... extended styles); an image static or button takes
// "#id" as its text for a bitmap resource.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"

namespace plat::res {

// Parse errors of the compiled resources ("file:line: reason"); empty when all parsed.
const std::vector<std::string>& ResourceErrors();
// The ids of all dialog templates.
std::vector<int> DialogResourceIds();

bool LoadDialogResource(int id, win::DialogTemplate* out);
// Parses resource text (tests); errors go to *errors. Definitions are added to
// the set in use (a later definition of an id replaces the earlier one).
bool ParseResourceText(const std::string& name, const std::string& text, std::vector<std::string>* errors);

// A new menu (the caller destroys it), or null.
win::HMENU LoadMenuResource(int id);
// A menu defined under a name (MENU "NAME"), new for the caller, or null.
win::HMENU LoadNamedMenuResource(const std::string& name);
// The accelerator table of the resource (kept by the resources), or null.
win::HACCEL LoadAcceleratorResource(int id);
// The bitmap or icon of the resource (kept by the resources; never delete it), or null.
gfx::HBITMAP LoadResBitmap(int id);
// The cursor of the resource (its stock shape is registered), or null.
win::HCURSOR LoadCursorResource(int id);

// A resource module of its own (a loaded library's resource text, parsed once per
// module name): its dialogs and menus are kept apart from the program's, so its ids
// may repeat the program's.
bool RegisterResourceModule(const std::string& module, const std::string& text, std::vector<std::string>* errors);
bool LoadModuleDialog(const std::string& module, int id, win::DialogTemplate* out);
win::HMENU LoadModuleMenu(const std::string& module, int id);
// The module's bitmap or icon (kept by the resources; never delete it), or null.
gfx::HBITMAP LoadModuleBitmap(const std::string& module, int id);

// Dialogs from resource templates.
win::HWND CreateDialogParam(int id, win::HWND owner, win::DLGPROC proc, win::LPARAM param);
intptr_t DialogBoxParam(int id, win::HWND owner, win::DLGPROC proc, win::LPARAM param);

}  // namespace plat::res
