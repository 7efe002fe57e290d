// The undo windows: the "Undo History" dialog (302) of a virtual project, the
// drop-down of undo or redo steps under the toolbar buttons, and the "Undo
// Options" dialog (133).
#pragma once

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// The view's answers to a restore: rebuild the project's window (the track count
// or the CD markers changed) or only redraw it. Either hook may be left empty.
struct UndoWindowHooks {
    void (*rebuildWindow)(ProjektInfo* pi) = nullptr;
    void (*redrawWindow)(ProjektInfo* pi) = nullptr;
};
UndoWindowHooks& GetUndoWindowHooks();

// Runs the modal history; the project follows the selection while it is open and
// Cancel puts the position back. Returns IDOK or IDCANCEL.
int ShowUndoHistory(ProjektInfo* pi, plat::win::HWND owner = nullptr);
// Tracks the undo (redo 0) or redo (redo 1) steps at the screen point and runs the
// chosen step. Returns the command chosen (34600 + k) or 0.
int ShowUndoStepsMenu(ProjektInfo* pi, int redo, int32_t x, int32_t y, plat::win::HWND owner = nullptr);
// The project and kind (1 undo list, 2 redo list) of the last steps menu.
ProjektInfo* UndoStepsMenuProject();
int UndoStepsMenuKind();
// Edits UndoFlags, UndoLevels and PhysicalUndoLevels; IDOK or IDCANCEL.
int ShowUndoOptions(plat::win::HWND owner = nullptr);
