// Start-up wiring of MIDI files and MIDI objects: opening and importing ".MID"
// files, saving MIDI projects as files, and MIDI objects pasted or dropped between
// arrangements getting MIDI projects of their own.
#pragma once

void InstallMidiFileHooks();
// The MIDI engine started and its hooks installed: playback control, the render
// engine's per-buffer jobs, clock and metronome, options, panic and device counts.
void InstallMidiEngineHooks();
// The tempo map (conversions and recomputation after tempo edits), the grid in bars
// following the playing project's tempo, MIDI object glue and trim, and the answers
// about MIDI projects and unusable MIDI outputs.
void InstallMidiTempoAndObjectHooks();
