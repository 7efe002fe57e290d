// The MIDI side of the track properties dialog: where the track's MIDI plays (a
// MIDI-out device or an instrument), where it records from and which input channels,
// and the channel, transposition, program and bank that playback imposes. Every
// change is written into the track at once and its MIDI routing reopened; the
// "MidiDisable" setting disables every MIDI control.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

class CTrackInfo;

// Control ids of the MIDI side.
constexpr int kMidiPlayDevice = 1040, kMidiPlayAll = 1041, kMidiRecordDevice = 1042, kMidiRecordAll = 1043,
              kMidiInChannel = 1044, kMidiOutChannel = 1045, kMidiTranspose = 1046, kMidiProgram = 1047,
              kMidiBankHigh = 1048, kMidiBankLow = 1049, kMidiThru = 1050, kMidiControllers = 1051,
              kMidiParamsAll = 1052, kMidiInstrumentEditor = 1053, kMidiAutomation = 1054, kMidiGlobalOptions = 1055,
              kMidiBarsBeats = 1056;

// The values as the fields show and store them.
// A typed output channel: 1..16 give 0..15, anything else 255 ("all").
int32_t ParseMidiOutChannel(const char* text);
// A typed transposition clamped to -127..127; its text ("+5", "0", "-3").
int32_t ParseMidiTranspose(const char* text);
std::string MidiTransposeText(int32_t transpose);
// A typed bank number: a non-empty number 0..127 stays, anything else is 255 (none).
int32_t ParseMidiBank(const char* text);
// A typed program number 1..128 gives 0..127, anything else 255 ("no change").
int32_t ParseMidiProgram(const char* text);

// The track's program and bank bytes (255: none).
int32_t TrackMidiProgram(const SampleInfo* track);
int32_t TrackMidiBank(const SampleInfo* track, bool high);
void SetTrackMidiProgram(SampleInfo* track, int32_t program);
void SetTrackMidiBank(SampleInfo* track, bool high, int32_t bank);

// Fills and selects the MIDI controls when the dialog is shown.
void ShowTrackMidiSide(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track);
// Fills the playback list: the MIDI-out devices, the project's instruments, then the
// scanned instruments not yet in the project.
void FillMidiOutputCombo(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track);
// The thru and controller checks after the record type changed ("MIDI Thru active"
// is for MIDI-recording tracks only).
void RefreshTrackMidiChecks(CTrackInfo* dlg, SampleInfo* track);
// A command of a MIDI control; true when it was one.
bool TrackMidiSideCommand(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int id, int code);
// Applies one of the record-name schemes 39760..39764 to every track of the project.
void ApplyRecordNameScheme(ProjektInfo* pi, int command);
