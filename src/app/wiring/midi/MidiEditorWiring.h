// Start-up wiring of the MIDI editor's data: the track drum-map menu over the
// project's drum maps, and the program's shared MIDI input table.
#pragma once

void InstallMidiEditorHooks();
// At exit: the shared MIDI input table's devices are closed.
void StopMidiEditorHooks();
