// Start-up wiring of the MIDI input side: MIDI recording, controller curves, remote
// control, the control-surface panel library and the controller dialog.
#pragma once

void InstallMidiInputHooks();
// The main timer's MIDI step: auto-repeat of held surface keys, punch windows and
// input activity while recording, controller input while controllers record.
void TickMidiInput();
