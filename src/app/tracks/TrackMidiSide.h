// The MIDI side of the track properties dialog: the MIDI playback and record device
// lists of the track, written into the track at once, and the switch that disables
// every MIDI control while MIDI is off.
#pragma once

#include "engine/Records.h"

class CTrackInfo;

// Control ids of the MIDI side.
constexpr int kMidiPlayDevice = 1040, kMidiRecordDevice = 1042;

// Fills and selects the MIDI controls when the dialog is shown.
void ShowTrackMidiSide(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track);
// A command of a MIDI control; true when it was one.
bool TrackMidiSideCommand(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int id, int code);
// Applies one of the record-name schemes 39760..39764 to every track of the project.
void ApplyRecordNameScheme(ProjektInfo* pi, int command);
