// The time stretch patcher: a modeless window (template 2197) on one wave project
// in which the stretch algorithm and the file's tempo are chosen and then written
// into the sound file's own tempo record ("vrek": tempo value 0 and the patch
// word at offset 124), after which the file is reopened in place.
#pragma once

#include <string>

#include "engine/Records.h"

namespace plat::win {
struct HWND__;
}

// Opens the patcher on a wave project (offline effect type 23); false when it is
// refused or cannot open.
bool OpenPatcher(ProjektInfo* project);
// Closes the window; whether it was visible.
bool ClosePatcher(bool reactivate);
bool IsPatcherOpen();
ProjektInfo* GetPatcherProject();
// Patches the open window's file (its OK); true when the window is closed after.
bool CommitPatcher();
// The window (null when closed).
plat::win::HWND__* GetPatcherWindow();
// A file that may be patched: not used by other projects (with checkInUse) and
// not on a read-only medium; with `ask` the user may open the patcher anyway.
bool CheckPatchableFile(ProjektInfo* project, bool checkInUse, bool ask);
// A folder counts as a read-only medium when it cannot be written or lies on an
// iso9660 or udf mount.
bool IsReadOnlyMedium(const std::string& localFolder);
