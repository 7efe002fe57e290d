// Track MIDI thru routing: each track whose MIDI input is on and whose thru flag is set
// (or that is armed for MIDI recording) passes its input device's notes to its MIDI
// output with its channel and transposition; tracks on the same input and output share
// one route of the device layer (audio/midi/MidiInput). When a route opens, the
// track's bank, program and volume are sent.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Track flag: the track's instrument takes its input live and the track is monitored
// through it (read by the input monitoring).
constexpr uint32_t kTrackInstrumentMonitored = 0x800;

// 0 no route, 1 a route to the track's output device, 2 to its instrument.
int32_t TrackMidiOutKind(SampleInfo* track, bool includeArmed);
// The channel set of the tracks routed from `input` to `output` (bit n: channel n,
// 0x10000: a track on all channels); *mask receives their input channel masks.
uint32_t CollectTrackMidiChannels(ProjektInfo* project, int32_t input, int32_t output, uint16_t* mask);
// The route a track holds open (false: none).
bool TrackMidiRouteOf(const SampleInfo* track, int32_t* input, int32_t* output);
// Applies the channel set and mask of the track's open route again; -1 without one.
int32_t ReapplyTrackMidiThru(ProjektInfo* project, SampleInfo* track);
// Bank (controllers 0 and 32) and program change of a routed track on its channel,
// then its volume controller; the result of the volume step.
int32_t SendTrackProgramChange(ProjektInfo* project, SampleInfo* track);
// Controller 7 from the track's volume curve when the track sends its volume (track
// flag 0x400000) and has an open route; 0, or -1 when nothing was sent.
int32_t SendTrackVolumeController(ProjektInfo* project, SampleInfo* track);
// Closes every route and marks every track's route closed.
void CloseAllTrackMidiThru(ProjektInfo* project);
// Builds the routes of every track after a change of MIDI settings, devices or
// instruments; a route that cannot open clears the track's MIDI flags and sets the
// MIDI status code 21. 0.
int32_t UpdateTrackMidiRouting(ProjektInfo* project, int32_t checkAsio);
