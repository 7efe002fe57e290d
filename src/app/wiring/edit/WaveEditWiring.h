// The start-up of the editing of wave files behind objects: opening a file the way
// the file-open commands do, the remove-unused margin setting, the playback state
// the stretch-mode choice asks for, and the global effect run state.
#pragma once

void InstallWaveEditHooks();
// Resets the global effect run state at exit.
void StopWaveEditHooks();
