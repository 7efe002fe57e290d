// The time stretch patcher: a modeless window (template 2197) on one wave project
// in which the stretch algorithm and the file's tempo are chosen and then written
// into the sound file's own tempo record ("vrek": tempo value 0 and the patch
// word at offset 124), after which the file is reopened in place.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

namespace plat::win {
struct HWND__;
}

// Opens the patcher on a wave project (offline effect type 23); false when it is
// refused or cannot open.
bool OpenPatcher(ProjektInfo* project);
// Program start: the window has no place of its own yet (it opens centred).
void ForgetPatcherPlace();
// Closes the window; whether it was visible.
bool ClosePatcher(bool reactivate);
bool IsPatcherOpen();
ProjektInfo* GetPatcherProject();
// Patches the open window's file (its OK); true when the window is closed after.
bool CommitPatcher();
// The view of `project` got the focus: while the patcher is open on another wave
// project, that file is patched and the patcher moves to this one. A project is
// returned when the patcher stays where it was: the caller makes it current again.
// The project the patcher left less than a second ago does not move it back.
ProjektInfo* PatcherFollowFocus(ProjektInfo* project);
// A command of the main frame (code 0) that one of the patcher's buttons carries,
// sent to the open patcher; true when the patcher took it.
bool RouteCommandToPatcher(uint32_t id, int code);
// The window (null when closed).
plat::win::HWND__* GetPatcherWindow();
// A file that may be patched: not used by other projects (with checkInUse) and
// not on a read-only medium; with `ask` the user may open the patcher anyway.
bool CheckPatchableFile(ProjektInfo* project, bool checkInUse, bool ask);
// A folder counts as a read-only medium when it cannot be written or lies on an
// iso9660 or udf mount.
bool IsReadOnlyMedium(const std::string& localFolder);
