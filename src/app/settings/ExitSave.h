// The program's exit as one save of its settings files: from the main window's close
// to the end of the shut-down every key written waits, and the settings file and the
// toolbar file are each replaced once, at the end.
#pragma once

// Starts the exit's save (nothing when one is running).
void BeginExitSave();
// Writes what the exit's save holds, each file once; nothing when none is running.
void EndExitSave();
