// Start-up wiring of MIDI files and MIDI objects: opening and importing ".MID"
// files, saving MIDI projects as files, and MIDI objects pasted or dropped between
// arrangements getting MIDI projects of their own.
#pragma once

void InstallMidiFileHooks();
