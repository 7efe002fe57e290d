// Opening a document or address with the desktop's handler, and confining the
// mouse cursor to a screen rectangle.
#pragma once

#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

namespace plat::win {

// Starts the opener ("xdg-open" unless replaced) with the target as its one
// argument: an argument vector, never a shell command line, so nothing in the
// target is interpreted. Returns false when the program could not be started;
// does not wait for it.
bool ShellOpen(const std::string& target);
// Starts a program with an argument vector (argv[0] is the program: a path, or a
// name looked up in PATH); nothing passes through a shell. 0 when it started, else
// the system's error number (ENOENT, EACCES, ENOEXEC ...). Does not wait for it.
int SpawnProgram(const std::vector<std::string>& argv);
// Replaces the opener program (tests put a fake there); empty restores xdg-open.
void SetShellOpenProgram(const std::string& program);
// Waits for the openers started so far to end (tests read what they wrote).
void WaitForShellOpeners();

// Confines the cursor to a screen rectangle, or frees it (null). The rectangle is
// recorded for GetClipCursor; the display backends do not hold the pointer in it yet.
bool ClipCursor(const RECT* screen);
// The confining rectangle; false when the cursor is free.
bool GetClipCursor(RECT* out);

}  // namespace plat::win
